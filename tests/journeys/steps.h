#pragma once

// Steps many journeys take, each as a player takes it through the window.

#include "journey.h"

#include <QColor>
#include <QString>
#include <functional>
#include <QStringList>

namespace varnhold::test {

class FakeCloudStack;

// The app pointed at the stand-ins' addresses, with the connection check saying online.
void useStandIns(Journey& j, const FakeCloudStack& stack);

// The texts of the roster files in the data folder.
QStringList storedRosters(const Journey& j);

// `count` rosters written into the data folder as the app stores them, the
// n-th named "Roster <n>", of 1000 + n points, with the id storedRosterId(n).
void storeRosters(const Journey& j, int count);
QString storedRosterId(int n);

// Picks `choice` from the combo box named `combo`: opens it, arrows down until
// the choice shows, clicks it.
void choose(Journey& j, const QString& combo, const QString& choice);

// From the home screen: the create sheet, the form (name, catalogue, "Army
// Roster") and the new roster's editor, waited for.
void createRoster(Journey& j, const QString& name, const QString& catalogue);

// The app started, a Space Marines roster named `name` made and a Captain
// added: its editor is on screen.
void startWithCaptain(Journey& j, const QString& name);

// The roster editor is on screen with this roster's title (a miss fails the test).
bool editorShows(Journey& j, const QString& roster);

// In the roster editor: the category's "+" and, in the picker, a tap on the
// entry (rolled into view); waits for the picker to close.
void addUnit(Journey& j, const QString& category, const QString& entry);

// On the home screen: the "⋮" of the roster's tile, then the menu's entry.
void rosterMenu(Journey& j, const QString& roster, const QString& entry);

// In the text dialog just opened: the text typed over what it offers, then Enter.
void answer(Journey& j, const QString& text);

// Opens the section (home screen, play view) with this title unless it is open.
void openSection(Journey& j, const QString& title);

// The visible texts that draw a symbol character (a smiley, an envelope, a
// ring, an arrow) where an icon of the app's set belongs: the app's fonts
// draw those as boxes or odd marks.
QStringList symbolTexts(const Journey& j);

// Whether some pixel of the item's box, as the window draws it, has this
// colour (within a small tolerance).
bool drawsColour(const Journey& j, QQuickItem* item, const QColor& colour);

// Clicks what `target` finds until `done` holds, at most three times: a click that
// lands while a page or tab is still changing under it is given again.
void clickUntil(Journey& j, const std::function<QQuickItem*()>& target, const std::function<bool()>& done);

// A tab of the bottom bar, by its label.
void openTab(Journey& j, const QString& label);

// Whether the section (home screen, play view) with this title shows open.
bool sectionOpen(Journey& j, const QString& title);

} // namespace varnhold::test
