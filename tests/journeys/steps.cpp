/*
 * Drives the app's window through steps that journeys share, by clicks and keys, and reads back
 * what the app has stored or drawn. useStandIns and storeRosters prepare the environment and the
 * data folder, while startWithCaptain chains the start, createRoster and addUnit, and createRoster
 * in turn relies on choose and editorShows. The functions share no state but the Journey passed
 * in, so a step needs the screen that the step before it left. A failed ASSERT ends only the
 * function it stands in, so callers check HasFatalFailure before they go on.
 */
#include "steps.h"

#include "fakes/fake_cloud_stack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>

namespace varnhold::test {

void useStandIns(Journey& j, const FakeCloudStack& stack)
{
    for (const QString& line : stack.envLines()) {
        // Only the first equals sign splits a line, so a value may hold more of them: "A=b=c" sets
        // A to "b=c".
        j.setEnv(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    j.setOnline(true);
}


// The stored roster files' texts.
QStringList storedRosters(const Journey& j)
{
    QStringList texts;
    // The files come in no promised order and subfolders are not entered. A missing folder gives
    // an empty list, and a file that cannot be opened is left out.
    QDirIterator files(j.dataFile(QStringLiteral("army_lists")), {QStringLiteral("*.xml")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            texts.append(QString::fromUtf8(file.readAll()));
        }
    }
    return texts;
}

QString storedRosterId(int n)
{
    // Padded with zeros to seven digits, so 12 gives "r0000012-aa-bb". The same id serves as the
    // file's name and as the roster's id attribute, and journeys search stored files for it.
    return QStringLiteral("r%1-aa-bb").arg(n, 7, 10, QLatin1Char('0'));
}

void storeRosters(const Journey& j, int count)
{
    QDir().mkpath(j.dataFile(QStringLiteral("army_lists")));
    for (int n = 0; n < count; ++n) {
        const QString id = storedRosterId(n);
        QFile file(j.dataFile(QStringLiteral("army_lists/") + id + QStringLiteral(".xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The markers are filled in order: for n = 3 the id is r0000003-aa-bb, the name "Roster 3"
        // and the points 1003. A file already there under that id is overwritten.
        file.write(QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<roster id=\"%1\" name=\"Roster %2\" gameSystemId=\"sys-352e-adc2-7639-d6a9\" "
                       "gameSystemName=\"wh40k-10e_main\" gameSystemRevision=\"1\" battleScribeVersion=\"2.03\" "
                       "catalogue=\"Imperium - Space Marines\" points=\"%3\"><forces/><costLimits/></roster>\n")
                       .arg(id)
                       .arg(n)
                       .arg(1000 + n)
                       .toUtf8());
    }
}

void startWithCaptain(Journey& j, const QString& name)
{
    j.start();
    // A fatal failure inside start() returns only from start(), so without this check the next
    // steps would click in a window that never came up.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    createRoster(j, name, QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
}

// Picks `choice` from the combo box named `combo`: open it, roll the list
// until the choice shows, click it.
void choose(Journey& j, const QString& combo, const QString& choice)
{
    QQuickItem* box = j.item(combo);
    ASSERT_NE(box, nullptr);
    j.click(box);
    auto* popup = box->property("popup").value<QObject*>();
    // Until the popup has fully opened, its list may still be moving and a click could miss the
    // entry.
    ASSERT_TRUE(j.waitFor([&] { return popup && popup->property("opened").toBool(); }));
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    // Rolled into view as a player drags or wheels the list; keys would move the
    // highlight, which the list glides after at its own pace.
    QQuickItem* entry = j.scrollTo(choice, list);
    ASSERT_NE(entry, nullptr) << choice.toStdString() << " is not offered";
    j.click(entry);
    // The box's own text proves that the click chose the entry, not merely that it landed
    // somewhere in the list.
    ASSERT_TRUE(j.waitFor([&] { return box->property("displayText").toString() == choice; }))
        << combo.toStdString() << " shows " << box->property("displayText").toString().toStdString();
}

// From the home screen: the create sheet, the form, and the new roster's editor.
void createRoster(Journey& j, const QString& name, const QString& catalogue)
{
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Roster")));
    j.item(QStringLiteral("create-roster-page"));
    j.typeInto(j.item(QStringLiteral("roster-name-field")), name);
    choose(j, QStringLiteral("catalogue-combo"), catalogue);
    choose(j, QStringLiteral("force-entry-combo"), QStringLiteral("Army Roster"));
    j.shot(QStringLiteral("create-roster-form"));
    j.click(j.item(QStringLiteral("create-roster-button")));
    // editorShows records a miss as a non-fatal failure that lists the texts on screen. The ASSERT
    // makes it fatal, which is what startWithCaptain's check looks for.
    ASSERT_TRUE(editorShows(j, name));
}

// Returns a bool because gtest's ASSERT macros need a void function; the caller decides whether a
// miss ends the test.
bool editorShows(Journey& j, const QString& roster)
{
    j.item(QStringLiteral("edit-roster-page"));
    const bool shown = j.waitFor([&] {
        QQuickItem* title = j.findItem(QStringLiteral("roster-title"));
        return title && title->property("text").toString() == roster;
    });
    if (!shown) {
        ADD_FAILURE() << "the editor does not show " << roster.toStdString() << "; on screen: "
                      << j.visibleTexts().join(QStringLiteral(" | ")).toStdString();
    }
    return shown;
}

void addUnit(Journey& j, const QString& category, const QString& entry)
{
    QQuickItem* body = j.item(QStringLiteral("editor-body"));
    ASSERT_NE(body, nullptr);
    QQuickItem* block = j.findItem(QStringLiteral("category-") + category);
    // A category out of view may not be found at first, so its title is rolled into view and the
    // block is looked up once more.
    if (!block) {
        j.scrollTo(category, body);
        block = j.findItem(QStringLiteral("category-") + category);
    }
    ASSERT_NE(block, nullptr) << "no category " << category.toStdString();
    // Searched within the block, since every category has a button of this name.
    j.click(j.item(QStringLiteral("add-unit-button"), block));
    QQuickItem* list = j.item(QStringLiteral("entry-picker-list"));
    ASSERT_NE(list, nullptr);
    QQuickItem* tile = j.scrollTo(entry, list);
    ASSERT_NE(tile, nullptr);
    j.click(tile);
    // While the picker is still up it could take the clicks of the next step.
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("entry-picker-list")); }));
}

void rosterMenu(Journey& j, const QString& roster, const QString& entry)
{
    QQuickItem* name = j.text(roster);
    ASSERT_NE(name, nullptr);
    j.click(j.besides(name, QStringLiteral("tile-menu-button")));
    j.click(j.text(entry));
}

void answer(Journey& j, const QString& text)
{
    QQuickItem* field = j.item(QStringLiteral("text-input-field"));
    ASSERT_NE(field, nullptr);
    // Keys go to whichever item has the focus, so typing before the field has it would lose the
    // text or send it elsewhere.
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest() && field->hasActiveFocus(); }))
        << "the dialog's field never took the keyboard";
    // Selects what the field already offers, so that the typed text replaces it instead of being
    // added to it.
    j.key(Qt::Key_A, Qt::ControlModifier);
    j.type(text);
    j.key(Qt::Key_Return);
}

void clickUntil(Journey& j, const std::function<QQuickItem*()>& target, const std::function<bool()>& done)
{
    // When the outcome already holds, nothing is clicked. Both callbacks are polled many times, so
    // they should only look and change nothing.
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
        // Stays null when done() ends the wait before target() is asked; the second done() in the
        // condition below then leaves the loop before the null item can be clicked.
        QQuickItem* item = nullptr;
        // Gone from the screen after a click means the click took: wait for its outcome.
        if (!j.waitFor([&] { return done() || (item = target()) != nullptr; }) || done()) {
            break;
        }
        j.click(item);
        j.waitFor(done, std::chrono::seconds(5));
    }
    // Reached on every way out of the loop, so an outcome that comes late, after the last click or
    // after the target has gone, still counts.
    ASSERT_TRUE(j.waitFor(done)) << "three clicks and nothing followed";
}

bool sectionOpen(Journey& j, const QString& title)
{
    for (QQuickItem* item : j.visibleItems()) {
        // Other items can have a title too; only one with an "expanded" property counts as a
        // section. False therefore means closed or not on screen, and the answer comes without
        // waiting.
        if (item->property("title").toString() == title && item->property("expanded").isValid()) {
            return item->property("expanded").toBool();
        }
    }
    return false;
}

void openSection(Journey& j, const QString& title)
{
    // The home screen remakes its sections when one opens: look again each time.
    auto find = [&]() -> QQuickItem* {
        for (QQuickItem* item : j.visibleItems()) {
            if (item->property("title").toString() == title && item->property("expanded").isValid()) {
                return item;
            }
        }
        return nullptr;
    };
    QQuickItem* section = nullptr;
    ASSERT_TRUE(j.waitFor([&] { return (section = find()) != nullptr; })) << "no section " << title.toStdString();
    // A click on the header of an open section would close it, so an open one is left alone.
    if (!section->property("expanded").toBool()) {
        j.click(j.text(title, section));
        ASSERT_TRUE(j.waitFor([&] {
            QQuickItem* now = find();
            return now && now->property("expanded").toBool();
        }));
    }
}

QStringList symbolTexts(const Journey& j)
{
    // Marks that belong to the text itself: the rule texts' square bullet, copyright and trade marks.
    static const QString typography = QStringLiteral("\u25A0\u00A9\u00AE");
    QStringList found;
    for (QQuickItem* item : j.visibleItems()) {
        const QVariant value = item->property("text");
        // An item without a text property yields an invalid value, which is skipped here as well.
        if (value.metaType().id() != QMetaType::QString) {
            continue;
        }
        const QString text = value.toString();
        for (const QChar c : text) {
            // The arrows need a range of their own because Unicode counts some of them, such as
            // U+2192, as mathematical symbols, which the Symbol_Other test would miss.
            const bool arrow = c.unicode() >= 0x2190 && c.unicode() <= 0x21FF;
            if ((arrow || c.category() == QChar::Symbol_Other) && !typography.contains(c)) {
                found << text;
                // One symbol is enough, so a text with several is listed once for its item.
                break;
            }
        }
    }
    return found;
}

bool drawsColour(const Journey& j, QQuickItem* item, const QColor& colour)
{
    if (!item || !j.window()) {
        return false;
    }
    const QImage frame = j.window()->grabWindow();
    const qreal ratio = frame.devicePixelRatio();
    // The grabbed image is in device pixels: at a ratio of 2, an item at (10, 10) sized 30 by 20
    // is read from (20, 20), 60 by 40. Clipping to the frame keeps pixelColor in range, and an
    // item wholly outside leaves an empty box, hence false.
    const QRect box = QRectF(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).topLeft() * ratio,
                             QSizeF(item->width(), item->height()) * ratio)
                          .toRect()
                          .intersected(frame.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor drawn = frame.pixelColor(x, y);
            // Each channel may differ by up to 8, so a wanted red of 100 accepts 92 to 108; alpha
            // is not compared.
            if (std::abs(drawn.red() - colour.red()) <= 8 && std::abs(drawn.green() - colour.green()) <= 8
                && std::abs(drawn.blue() - colour.blue()) <= 8) {
                return true;
            }
        }
    }
    return false;
}

// A tab of the bottom bar, by its label.
void openTab(Journey& j, const QString& label)
{
    QQuickItem* tab = nullptr;
    ASSERT_TRUE(j.waitFor([&] {
        tab = nullptr;
        for (QQuickItem* item : j.visibleItems()) {
            // The same label can also stand in the page, so only items that start in the window's
            // lowest 70 units count: below y = 730 in a window 800 high. If several match, the
            // last one is clicked.
            const bool inBar = item->mapToScene(QPointF(0, 0)).y() > j.window()->height() - 70;
            if (inBar && item->property("text").toString() == label) {
                tab = item;
            }
        }
        return tab != nullptr;
    })) << "no tab " << label.toStdString();
    j.click(tab);
}

} // namespace varnhold::test
