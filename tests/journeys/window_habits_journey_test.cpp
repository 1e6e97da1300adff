// Journeys through what a player meets at the edges: messages that say what
// happened and what to do, the keyboard and pointer habits of a desktop
// window, what a screen reader hears, and a large library.

#include "journey.h"
#include "steps.h"

#include "fakes/fake_cloud_stack.h"

#include "ui/widgets/announcer.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>

#include <QTest>
#include <QWheelEvent>
#include <QtGui/private/qguiapplication_p.h>
#include <QtQml/private/qqmlproperty_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace varnhold::test {
namespace {

// Whether the two items' boxes overlap in the window.
bool overlap(const QQuickItem* a, const QQuickItem* b)
{
    const QRectF ra = a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
    const QRectF rb = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
    return ra.intersects(rb);
}

// The texts of a tool tip the window draws now; empty when none shows.
QString shownToolTip(const Journey& j)
{
    for (QQuickItem* item : j.visibleItems()) {
        if (item->parent() && item->parent()->inherits("QQuickToolTip")) {
            return item->parent()->property("text").toString();
        }
    }
    return {};
}

// Every item under `root` named `objectName`, shown or not: what the window built.
int builtItems(QQuickItem* root, const QString& objectName)
{
    int n = root->objectName() == objectName ? 1 : 0;
    for (QQuickItem* child : root->childItems()) {
        n += builtItems(child, objectName);
    }
    return n;
}

// The SEVERE records of the app's log files.
QStringList severeLines(const Journey& j)
{
    QStringList lines;
    QDirIterator files(j.dataFile(QStringLiteral("logs")), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.contains("SEVERE")) {
                lines << QString::fromUtf8(line);
            }
        }
    }
    return lines;
}

// Offline, each place that cannot do its work says what happened and what to
// do, and the log notes each expected offline condition once, not as a failure.
TEST(WindowHabitsJourney, MessagesSayWhatHappenedAndWhatToDo)
{
    Journey j;
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    // No game system: the form says why its lists are empty and where to get one.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Roster")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("No game system is installed yet.")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Add Game System")));
    j.typeInto(j.item(QStringLiteral("roster-name-field")), QStringLiteral("First list"));
    QQuickItem* create = j.item(QStringLiteral("create-roster-button"));
    j.click(create);
    ASSERT_TRUE(j.waitForText(QStringLiteral("Please fill in all fields")));
    // The message leaves the button it answers free to press again.
    QQuickItem* bar = j.item(QStringLiteral("snackbar"));
    ASSERT_TRUE(j.waitFor([&] { return !overlap(bar, create); })) << "the snackbar covers Create Roster";
    // Nor does it cover the page's title.
    auto* header = j.item(QStringLiteral("create-roster-page"))->property("header").value<QQuickItem*>();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(j.waitFor([&] { return !overlap(bar, header); })) << "the snackbar covers the page's title";
    j.shot(QStringLiteral("create-roster-without-game-system"));
    j.click(j.item(QStringLiteral("create-roster-back")));
    j.item(QStringLiteral("home-page"));

    // A share code while the backend cannot be reached: a network error, and what to do.
    j.setOnline(true);
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Import List")));
    j.typeInto(j.item(QStringLiteral("import-code-field")), QStringLiteral("abc123"));
    j.click(j.item(QStringLiteral("import-accept")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Network error. Please check your connection and try again.")))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_FALSE(j.showsText(QStringLiteral("Failed to import list")));
    j.shot(QStringLiteral("share-code-unreachable"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("import-code-field")) && j.popupsAtRest(); }));

    // With game data, an update check that reaches nothing says so, never "No Updates".
    j.stop();
    // The log of the next start is read below.
    QDir(j.dataFile(QStringLiteral("logs"))).removeRecursively();
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    {
        // The record a download leaves beside the game data.
        QFile record(j.dataFile(QStringLiteral("repository_info.json")));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(R"([{"url":"https://github.com/BSData/wh40k-10e","lastDownloaded":"2026-01-01T00:00:00.000Z",)"
                     R"("lastCommitSha":"abc","branch":"main"}])");
    }
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("update-game-systems-button")));
    j.click(j.text(QStringLiteral("Continue")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("GitHub could not be reached. Check your internet connection")))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_FALSE(j.showsText(QStringLiteral("No updates could be checked")));
    j.shot(QStringLiteral("update-check-unreachable"));

    // Offline is expected: in a start that met it everywhere above, no
    // condition of it is logged as a failure again and again.
    j.stop();
    const QStringList severe = severeLines(j);
    QHash<QString, int> repeats;
    for (const QString& line : severe) {
        // The message without its time and numbers.
        QString message = line.section(QStringLiteral("SEVERE"), 1);
        message.replace(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("#"));
        ++repeats[message];
    }
    for (auto it = repeats.cbegin(); it != repeats.cend(); ++it) {
        EXPECT_LE(it.value(), 1) << "logged as SEVERE " << it.value() << " times:" << it.key().toStdString();
    }
    EXPECT_LE(severe.size(), 8) << severe.join('\n').toStdString();
}

// Enter presses the focused button, Esc closes Add Game System, Add to Folder
// can be cancelled, a pressed button's tip does not stay over what it opened.
TEST(WindowHabitsJourney, KeysAndPointerBehaveAsOnADesktop)
{
    Journey j;
    storeRosters(j, 1);
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    // Enter on the focused Create Roster button presses it.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Roster")));
    j.typeInto(j.item(QStringLiteral("roster-name-field")), QStringLiteral("By keyboard"));
    QQuickItem* create = j.item(QStringLiteral("create-roster-button"));
    for (int i = 0; i < 10 && j.window()->activeFocusItem() != create; ++i) {
        j.key(Qt::Key_Tab);
    }
    ASSERT_EQ(j.window()->activeFocusItem(), create) << "Tab never reached Create Roster";
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitForText(QStringLiteral("Please fill in all fields")));
    j.shot(QStringLiteral("enter-pressed-create-roster"));
    j.click(j.item(QStringLiteral("create-roster-back")));
    j.item(QStringLiteral("home-page"));

    // Add Game System: the button's tip does not show over the dialog it
    // opened, and Esc closes the dialog.
    j.setOnline(true);
    j.click(j.item(QStringLiteral("add-game-system-button")));
    j.item(QStringLiteral("add-game-system-address"));
    EXPECT_FALSE(j.waitFor([&] { return !shownToolTip(j).isEmpty(); }, std::chrono::milliseconds(1500)))
        << "a tip shows over the dialog: " << shownToolTip(j).toStdString();
    j.shot(QStringLiteral("add-game-system-open"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("add-game-system-address")) && j.popupsAtRest(); }));
    j.setOnline(false);

    // A folder, then Add to Folder cancelled: the roster stays where it was.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Folder")));
    answer(j, QStringLiteral("Crusade"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Crusade")));
    openSection(j, QStringLiteral("All Lists"));
    rosterMenu(j, QStringLiteral("Roster 0"), QStringLiteral("Add to Folder"));
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* dialog = j.item(QStringLiteral("move-dialog"));
    ASSERT_NE(dialog, nullptr);
    j.shot(QStringLiteral("add-to-folder-with-cancel"));
    j.click(j.text(QStringLiteral("Cancel"), dialog));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("move-dialog")) && j.popupsAtRest(); }));
    QFile folders(j.dataFile(QStringLiteral("folders.json")));
    ASSERT_TRUE(folders.open(QIODevice::ReadOnly));
    EXPECT_FALSE(folders.readAll().contains("r0000000-aa-bb")) << "cancel filed the roster";

    // The About page opened under a resting pointer: the tip of the button
    // that opened it stays with the Settings page. Then its Check for Updates
    // stays free of its own answer.
    j.click(j.item(QStringLiteral("settings-button")));
    j.click(j.item(QStringLiteral("settings-about-button")));
    QQuickItem* check = j.item(QStringLiteral("check-for-updates-button"));
    EXPECT_FALSE(j.waitFor([&] { return !shownToolTip(j).isEmpty(); }, std::chrono::milliseconds(1500)))
        << "a tip shows over the About page: " << shownToolTip(j).toStdString();
    j.click(check);
    QQuickItem* bar = nullptr;
    ASSERT_TRUE(j.waitFor([&] {
        bar = j.findItem(QStringLiteral("snackbar"));
        return bar && j.findText(QStringLiteral("Error"), bar) && j.showsText(QStringLiteral("Failed to check for updates"));
    })) << j.visibleTexts().join(" | ").toStdString();
    const bool free = j.waitFor([&] { return bar->isVisible() && !overlap(bar, check); });
    j.shot(QStringLiteral("check-for-updates-answered"));
    EXPECT_TRUE(free) << "the snackbar covers Check for Updates";

    // Back on Settings, the pointer brought to rest on About shows its tip.
    j.click(j.item(QStringLiteral("about-back-button")));
    QQuickItem* about = j.item(QStringLiteral("settings-about-button"));
    ASSERT_NE(about, nullptr);
    j.hover(about);
    EXPECT_TRUE(j.waitFor([&] { return shownToolTip(j) == QStringLiteral("About"); }))
        << "no tip under the resting pointer: " << shownToolTip(j).toStdString();
}

// Ada's account on the stand-ins, the app started against them, and signed in
// to it from Settings.
void startSignedInAsAda(Journey& j, FakeCloudStack& stack)
{
    stack.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("loopback-pass"), QStringLiteral("ada-0001"),
                     QStringLiteral("Ada"));
    useStandIns(j, stack);
    j.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.click(j.item(QStringLiteral("settings-button")));
    QQuickItem* email = j.item(QStringLiteral("account-email"));
    ASSERT_TRUE(j.waitFor([&] { return email->isEnabled(); }));
    j.typeInto(email, QStringLiteral("ada@example.org"));
    j.typeInto(j.item(QStringLiteral("account-password")), QStringLiteral("loopback-pass"));
    j.click(j.item(QStringLiteral("account-log-in")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Successfully logged in")));
}

// A sign-out right after a sign-in: its message comes next, and the earlier
// "Successfully logged in" does not show after it.
TEST(WindowHabitsJourney, LaterMessagesSupersedeEarlierOnes)
{
    FakeCloudStack stack;
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startSignedInAsAda(j, stack);
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("account-log-out")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Successfully logged out"), std::chrono::seconds(3)))
        << "the sign-out's message waited behind earlier ones";
    j.shot(QStringLiteral("signed-out-message"));
    // From then on the earlier message never comes back.
    EXPECT_FALSE(j.waitFor([&] { return j.showsText(QStringLiteral("Successfully logged in")); },
                           std::chrono::seconds(4)));
}

// What a screen reader meets in the window as it is now.
struct Heard {
    // The controls a player acts on, named or not.
    int controls = 0;
    // Controls without a name, and clickable areas no named control holds.
    QStringList unnamed;
    // Controls that hide their state: checkable ones that do not say whether
    // they are checked, choices that say neither checked nor selected.
    QStringList stateless;
    // Names that are an icon font's glyph.
    QStringList glyphs;
    // Fields a player types in that have no name.
    QStringList unnamedFields;
    // Drop-downs that do not say what they show, or are named by it, not by their label.
    QStringList valueless;
    // Rows of lists that a screen reader cannot press.
    QStringList unpressable;
    // Controls that offer one action twice ("Press, Press").
    QStringList doubled;
    // Dialogs and sheets shown without a name.
    QStringList unnamedDialogs;
    // Pages read as a tab without a name.
    QStringList namelessPages;
    // Rows that open and close (a chevron that turns) without saying whether they are open.
    QStringList unsaidOpen;
    // Menus read as a "popup menu" and nothing more.
    QStringList namelessMenus;
    // Every name and value read out.
    QStringList said;
};

bool privateUse(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; });
}

// The roles of what a player presses, ticks, slides or picks.
bool actedOn(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::ColorChooser:
    // A row of a list that opens, toggles or picks something when clicked.
    case QAccessible::ListItem:
        return true;
    default:
        return false;
    }
}

// Whether the node is a control: a role a player acts on, or any button
// (rows of lists are buttons whatever role they report).
bool isControl(QAccessibleInterface* node)
{
    return actedOn(node->role()) || (node->object() && node->object()->inherits("QQuickAbstractButton"));
}

// An item as a failure message names it: its name or type, and its parent's.
QString describe(const QObject* object)
{
    if (!object) {
        return QStringLiteral("?");
    }
    const auto one = [](const QObject* o) {
        return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
    };
    const auto* item = qobject_cast<const QQuickItem*>(object);
    return item && item->parentItem() ? one(object) + QStringLiteral(" in ") + one(item->parentItem()) : one(object);
}

// What the node hides of its state, empty when nothing.
QString hiddenState(QAccessibleInterface* node)
{
    const QAccessible::State state = node->state();
    const QObject* object = node->object();
    if (object && object->inherits("QQuickAbstractButton") && object->property("checkable").toBool()) {
        if (!state.checkable) {
            return QStringLiteral("checkable, not said");
        }
        if (bool(state.checked) != object->property("checked").toBool()) {
            return QStringLiteral("checked, said otherwise");
        }
    }
    switch (node->role()) {
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
        if (!state.checkable && !state.selectable) {
            return QStringLiteral("a choice that says neither checked nor selected");
        }
        break;
    default:
        break;
    }
    return {};
}

// The clickable areas a player can see: enabled MouseAreas taking the left
// button, and the items of enabled tap handlers.
QList<QQuickItem*> clickableAreas(const Journey& j)
{
    QList<QQuickItem*> areas;
    for (QQuickItem* item : j.visibleItems()) {
        // A MouseArea's own "enabled" is not the item's.
        if (item->inherits("QQuickMouseArea") && item->isEnabled() && item->property("enabled").toBool()
            && (item->property("acceptedButtons").value<Qt::MouseButtons>() & Qt::LeftButton)) {
            areas << item;
        }
        for (const QObject* child : item->children()) {
            if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()) {
                areas << item;
                break;
            }
        }
    }
    return areas;
}

// Whether the property of `object` is bound, not set once.
bool bound(QObject* object, const char* property)
{
    return QQmlPropertyPrivate::binding(QQmlProperty(object, QString::fromLatin1(property))) != nullptr;
}

// The control a screen reader meets for what `item` draws: the item or the
// nearest holder of it that is a control; null when none is.
QQuickItem* controlHolding(QQuickItem* item)
{
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(up);
        if (node && isControl(node)) {
            return up;
        }
    }
    return nullptr;
}

// The rows shown that open and close without saying whether they are open:
// a chevron icon whose name follows a state (a binding, where a fixed one
// only points the way) marks a row that opens, and the control holding it
// must say it is expandable.
QStringList rowsOpeningUnsaid(const Journey& j)
{
    QStringList unsaid;
    QSet<QQuickItem*> seen;
    for (QQuickItem* icon : j.visibleItems()) {
        const QString glyph = icon->property("name").toString();
        if (!icon->inherits("QQuickLabel") || !glyph.startsWith(QStringLiteral("chevron-"))) {
            continue;
        }
        QQuickItem* control = controlHolding(icon);
        if (!control || seen.contains(control)) {
            continue;
        }
        // An icon button's glyph is its `iconName`: that is what follows a state or not.
        QObject* named = icon;
        for (QQuickItem* up = icon->parentItem(); up && named == icon; up = up == control ? nullptr : up->parentItem()) {
            if (up->property("iconName").toString() == glyph) {
                named = up;
            }
        }
        if (!bound(named, named == icon ? "name" : "iconName")) {
            continue;
        }
        seen.insert(control);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
        if (!node || !node->state().expandable) {
            unsaid << QStringLiteral("%1 (\"%2\")").arg(describe(control), node ? node->text(QAccessible::Name) : QString());
        }
    }
    return unsaid;
}

// Walks the window's accessibility tree: each control shown, its name and its
// state. A clickable area must be a named control or lie within one, or the
// screen reader never reaches it.
Heard listen(const Journey& j)
{
    Heard heard;
    QSet<const QObject*> named;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 80 || node->state().invisible) {
            return;
        }
        const QString name = node->text(QAccessible::Name);
        const QString value = node->text(QAccessible::Value);
        heard.said << name << value;
        if (privateUse(name) || privateUse(value)) {
            heard.glyphs << QStringLiteral("%1 (%2)").arg(name, describe(node->object()));
        }
        // A field a screen reader meets, a drop-down's own text among them, says what goes in it.
        if (node->role() == QAccessible::EditableText && name.trimmed().isEmpty()) {
            heard.unnamedFields << describe(node->object());
        }
        if (node->role() == QAccessible::Dialog && name.trimmed().isEmpty()) {
            heard.unnamedDialogs << describe(node->object());
        }
        if (node->role() == QAccessible::PopupMenu && name.trimmed().isEmpty()) {
            heard.namelessMenus << describe(node->object());
        }
        // A page read as a tab without a name covers its content with nothing to say.
        if (node->role() == QAccessible::PageTab && name.trimmed().isEmpty() && node->object()
            && node->object()->inherits("QQuickPage")) {
            heard.namelessPages << describe(node->object());
        }
        if (QAccessibleActionInterface* actions = node->actionInterface()) {
            const QStringList offered = actions->actionNames();
            if (QSet<QString>(offered.begin(), offered.end()).size() != offered.size()) {
                heard.doubled << QStringLiteral("%1 (%2)").arg(name.isEmpty() ? describe(node->object()) : name, offered.join(", "));
            }
        }
        if (isControl(node)) {
            ++heard.controls;
            if (name.trimmed().isEmpty()) {
                heard.unnamed << describe(node->object());
            } else {
                named.insert(node->object());
            }
            if (const QString hidden = hiddenState(node); !hidden.isEmpty()) {
                heard.stateless << QStringLiteral("%1 (%2)").arg(describe(node->object()), hidden);
            }
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i), depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(j.window()), 0);
    // Every button shown without a text of its own (rows of lists whose text
    // is only in their child labels) must be reached by name.
    for (QQuickItem* item : j.visibleItems()) {
        if (item->inherits("QQuickAbstractButton") && item->property("text").toString().isEmpty()
            && !named.contains(item)) {
            heard.unnamed << QStringLiteral("button ") + describe(item);
        }
    }
    for (QQuickItem* item : j.visibleItems()) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        const QString name = node ? node->text(QAccessible::Name) : QString();
        // What a player types in (a drop-down's own text is the drop-down's).
        if ((item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) && !item->property("readOnly").toBool()
            && !(item->parentItem() && item->parentItem()->inherits("QQuickComboBox")) && name.trimmed().isEmpty()) {
            heard.unnamedFields << describe(item);
        }
        if (item->inherits("QQuickComboBox")) {
            const QString shown = item->property("displayText").toString();
            const QString said = node ? node->text(QAccessible::Value) + QLatin1Char('\n') + node->text(QAccessible::Description) : QString();
            if (name.trimmed().isEmpty()) {
                heard.unnamed << QStringLiteral("drop-down ") + describe(item);
            } else if (!shown.isEmpty() && name == shown) {
                heard.valueless << QStringLiteral("%1 (named by what it shows, \"%2\")").arg(describe(item), shown);
            }
            if (!shown.isEmpty() && !said.contains(shown)) {
                heard.valueless << QStringLiteral("%1 (\"%2\" not said)").arg(describe(item), shown);
            }
        }
        // A flat button drawn highlighted among plain siblings is the chosen one
        // of a group of choices (a filter chip): it says so, as checked or
        // selected. (A raised highlighted button is a dialog's main action.)
        if (item->inherits("QQuickAbstractButton") && item->property("flat").toBool() && item->property("highlighted").toBool()) {
            const QList<QQuickItem*> siblings = item->parentItem() ? item->parentItem()->childItems() : QList<QQuickItem*>();
            const bool amongPlain = std::any_of(siblings.begin(), siblings.end(), [](const QQuickItem* other) {
                return other->isVisible() && other->inherits("QQuickAbstractButton") && !other->property("highlighted").toBool();
            });
            if (amongPlain && !(node && (node->state().selected || node->state().checked))) {
                heard.stateless << QStringLiteral("%1 (chosen, said neither selected nor checked)").arg(describe(item));
            }
        }
        // A row of a list: a screen reader's press must reach it.
        if (item->inherits("QQuickItemDelegate") && item->isEnabled()) {
            QAccessibleActionInterface* actions = node ? node->actionInterface() : nullptr;
            if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
                heard.unpressable << describe(item);
            }
        }
    }
    for (QQuickItem* item : clickableAreas(j)) {
        bool reached = false;
        int up = 0;
        for (const QQuickItem* holder = item; holder && up < 4 && !reached; holder = holder->parentItem(), ++up) {
            reached = named.contains(holder);
        }
        if (!reached) {
            heard.unnamed << QStringLiteral("clickable ") + describe(item);
        }
    }
    heard.unsaidOpen = rowsOpeningUnsaid(j);
    return heard;
}

// Listens to the window on `screen`: some controls, each named, no glyphs.
void expectEveryControlNamed(const Journey& j, const QString& screen)
{
    SCOPED_TRACE(screen.toStdString());
    const Heard heard = listen(j);
    EXPECT_GT(heard.controls, 0);
    EXPECT_TRUE(heard.glyphs.isEmpty()) << heard.glyphs.join(", ").toStdString();
    EXPECT_TRUE(heard.unnamed.isEmpty()) << heard.unnamed.join(", ").toStdString();
    EXPECT_TRUE(heard.stateless.isEmpty()) << heard.stateless.join(", ").toStdString();
    EXPECT_TRUE(heard.unnamedFields.isEmpty()) << "fields without a name: " << heard.unnamedFields.join(", ").toStdString();
    EXPECT_TRUE(heard.valueless.isEmpty()) << "drop-downs: " << heard.valueless.join(", ").toStdString();
    EXPECT_TRUE(heard.unpressable.isEmpty()) << "rows without a press action: " << heard.unpressable.join(", ").toStdString();
    EXPECT_TRUE(heard.doubled.isEmpty()) << "actions offered twice: " << heard.doubled.join("; ").toStdString();
    EXPECT_TRUE(heard.unnamedDialogs.isEmpty()) << "dialogs without a name: " << heard.unnamedDialogs.join(", ").toStdString();
    EXPECT_TRUE(heard.namelessMenus.isEmpty()) << "menus without a name: " << heard.namelessMenus.join(", ").toStdString();
    EXPECT_TRUE(heard.namelessPages.isEmpty()) << "pages read as a nameless tab: " << heard.namelessPages.join(", ").toStdString();
    EXPECT_TRUE(heard.unsaidOpen.isEmpty()) << "rows that open without saying whether they are open: "
                                            << heard.unsaidOpen.join(", ").toStdString();
    // A sideways scroll bar with nothing to scroll is unseen, yet takes the
    // clicks meant for what lies under it at the foot of its view.
    QStringList deadStrips;
    for (QQuickItem* item : j.visibleItems()) {
        if (item->inherits("QQuickScrollBar") && item->property("orientation").toInt() == Qt::Horizontal
            && item->property("interactive").toBool() && item->property("size").toReal() >= 1.0) {
            deadStrips << describe(item->parentItem());
        }
    }
    EXPECT_TRUE(deadStrips.isEmpty()) << "sideways scroll bars over nothing to scroll in " << deadStrips.join(", ").toStdString();
}

// The name a screen reader says for the item.
QString spokenName(QObject* item)
{
    QAccessibleInterface* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return node ? node->text(QAccessible::Name) : QString();
}

QAccessible::State spokenState(QObject* item)
{
    QAccessibleInterface* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return node ? node->state() : QAccessible::State();
}

// Presses the item as a screen reader does, through its press action; false
// when it offers none.
bool pressAsReader(Journey& j, QQuickItem* item)
{
    QAccessibleInterface* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    QAccessibleActionInterface* actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
        return false;
    }
    actions->doAction(QAccessibleActionInterface::pressAction());
    j.settle();
    return true;
}

// What a screen reader's action did to a button: whether the button said it
// was clicked or toggled (its own handlers ran, as for a click), and whether
// it is drawn ticked otherwise than before.
struct ReaderAction {
    bool offered = false;
    bool handled = false;
    bool redrawn = false;
};

ReaderAction actAsReader(Journey& j, QQuickItem* button, const QString& action)
{
    ReaderAction done;
    QAccessibleInterface* node = button ? QAccessible::queryAccessibleInterface(button) : nullptr;
    QAccessibleActionInterface* actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action)) {
        return done;
    }
    done.offered = true;
    const QPointer<QQuickItem> held = button;
    const bool checked = button->property("checked").toBool();
    QSignalSpy clicked(button, SIGNAL(clicked()));
    QSignalSpy toggled(button, SIGNAL(toggled()));
    actions->doAction(action);
    j.settle();
    done.handled = !clicked.isEmpty() || !toggled.isEmpty();
    done.redrawn = held && held->property("checked").toBool() != checked;
    return done;
}

// The checkable buttons shown and enabled.
QList<QPointer<QQuickItem>> checkableButtons(const Journey& j)
{
    QList<QPointer<QQuickItem>> found;
    for (QQuickItem* item : j.visibleItems()) {
        if (item->inherits("QQuickAbstractButton") && item->property("checkable").toBool() && item->isEnabled()) {
            found << item;
        }
    }
    return found;
}

// Each checkable button shown, toggled and then pressed as a screen reader
// does (so it ends as it began): its own handlers run, as for a click, or
// nothing changes. A tick drawn without them is a change nothing else saw.
void expectTogglesActAsClicks(Journey& j, const QString& screen)
{
    SCOPED_TRACE(screen.toStdString());
    const QList<QPointer<QQuickItem>> buttons = checkableButtons(j);
    EXPECT_FALSE(buttons.isEmpty()) << "nothing to tick";
    QStringList drawnOnly;
    QStringList unoffered;
    for (const QPointer<QQuickItem>& button : buttons) {
        for (const QString& action : {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
            if (!button || !button->isVisible()) {
                break;
            }
            const QString name = spokenName(button).isEmpty() ? describe(button) : spokenName(button);
            const ReaderAction done = actAsReader(j, button, action);
            if (!done.offered) {
                unoffered << QStringLiteral("%1 (%2)").arg(name, action);
            } else if (done.redrawn && !done.handled) {
                drawnOnly << QStringLiteral("%1 (%2)").arg(name, action);
            }
        }
    }
    EXPECT_TRUE(unoffered.isEmpty()) << "no such action: " << unoffered.join(", ").toStdString();
    EXPECT_TRUE(drawnOnly.isEmpty()) << "ticked past their handlers: " << drawnOnly.join(", ").toStdString();
}

// With the modal `dialog` open, a press through the accessibility interface
// on a button behind it does nothing, as a click there reaches nothing.
void expectNothingBehindActs(Journey& j, QQuickItem* dialog, const QString& screen)
{
    SCOPED_TRACE(screen.toStdString());
    ASSERT_NE(dialog, nullptr);
    const auto within = [dialog](const QQuickItem* item) {
        for (; item; item = item->parentItem()) {
            if (item == dialog) {
                return true;
            }
        }
        return false;
    };
    // The dialog's box in the overlay, which holds its header and buttons too.
    QQuickItem* box = dialog;
    while (box->parentItem() && !box->parentItem()->inherits("QQuickOverlay")) {
        box = box->parentItem();
    }
    QList<QPointer<QQuickItem>> behind;
    for (QQuickItem* item : j.visibleItems()) {
        if (item->inherits("QQuickAbstractButton") && item->isEnabled() && !within(item)) {
            bool inBox = false;
            for (const QQuickItem* up = item; up && !inBox; up = up->parentItem()) {
                inBox = up == box;
            }
            if (!inBox) {
                behind << item;
            }
        }
    }
    ASSERT_FALSE(behind.isEmpty()) << "nothing behind the dialog";
    for (const QPointer<QQuickItem>& button : behind) {
        if (!button || !button->isVisible()) {
            continue;
        }
        const QString name = spokenName(button).isEmpty() ? describe(button) : spokenName(button);
        const ReaderAction done = actAsReader(j, button, QAccessibleActionInterface::pressAction());
        if (done.handled || done.redrawn) {
            ADD_FAILURE() << name.toStdString() << " behind the dialog acted on a press";
            return;
        }
    }
}

// The row of a list (or the button) that holds `item`.
QQuickItem* rowOf(QQuickItem* item)
{
    while (item && !item->inherits("QQuickAbstractButton")) {
        item = item->parentItem();
    }
    return item;
}

// The shown nodes of the window with this role, in the tree's order.
QList<QAccessibleInterface*> nodesOfRole(const Journey& j, QAccessible::Role role)
{
    QList<QAccessibleInterface*> found;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 80 || node->state().invisible) {
            return;
        }
        if (node->role() == role) {
            found << node;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i), depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(j.window()), 0);
    return found;
}

// What the app told a screen reader to read out by itself, from `listen` on.
class ReadOut {
public:
    void listen(const Journey& j)
    {
        QQmlEngine* engine = qmlEngine(j.window());
        auto* announcer = engine ? engine->singletonInstance<Announcer*>(qmlTypeId("varnhold", 1, 0, "Announcer")) : nullptr;
        ASSERT_NE(announcer, nullptr);
        QObject::connect(announcer, &Announcer::announced, &m_context, [this](const QString& text) { heard << text; });
    }
    QStringList heard;

private:
    QObject m_context;
};

// Keeps the accessibility of the app on for one journey, from the start or
// from `begin`: a reader on Linux mostly starts after the window is built (its
// bus answers late), and meets what Qt Quick made before it as it then stands.
// It turns accessibility on as a reader's bridge does, through the platform
// (so the app's items see it on, as they do under a reader), and asks for
// what each event names as the event comes, as a bridge does, keeping it.
struct ScreenReader {
    enum Start { WithTheApp, AfterTheWindow };
    explicit ScreenReader(Start start = WithTheApp)
    {
        if (start == WithTheApp) {
            begin();
        }
    }
    void begin()
    {
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) { event->accessibleInterface(); });
        turn(true);
    }
    ~ScreenReader()
    {
        turn(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    static void turn(bool on)
    {
        QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        if (platform) {
            platform->setActive(on);
        } else {
            QAccessible::setActive(on);
        }
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;
};

// A screen reader hears each control's name, and never an icon font's glyph,
// on each screen without game data: home with Add to Folder's choices, the create menu and form,
// settings with its colour picker, about, the Reference and Profile tabs.
TEST(WindowHabitsJourney, ScreenReadersHearNamesNotGlyphs)
{
    ScreenReader reader(ScreenReader::AfterTheWindow);
    Journey j;
    storeRosters(j, 2);
    j.start();
    reader.begin();
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Folder")));
    j.item(QStringLiteral("text-input-field"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("new folder"));
    answer(j, QStringLiteral("Crusade"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Crusade")));
    openSection(j, QStringLiteral("All Lists"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Roster 1")));
    expectEveryControlNamed(j, QStringLiteral("home"));
    // The menus are named: Sort's, and a roster's options.
    const auto namedMenu = [&](QQuickItem* opener, const QString& menu, const QString& name) {
        j.click(opener);
        j.item(menu);
        ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
        expectEveryControlNamed(j, menu);
        EXPECT_EQ(spokenName(j.item(menu)), name);
        j.key(Qt::Key_Escape);
        ASSERT_TRUE(j.waitFor([&] { return !j.findItem(menu) && j.popupsAtRest(); }));
    };
    namedMenu(j.item(QStringLiteral("sort-button")), QStringLiteral("sort-menu"), QStringLiteral("Sort"));
    namedMenu(j.besides(j.text(QStringLiteral("Roster 1")), QStringLiteral("tile-menu-button")), QStringLiteral("roster-menu"),
              QStringLiteral("Roster options"));
    // A list of choices is named by its title.
    rosterMenu(j, QStringLiteral("Roster 1"), QStringLiteral("Add to Folder"));
    ASSERT_FALSE(HasFatalFailure());
    j.item(QStringLiteral("move-dialog"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("add to folder"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("move-dialog"))), QStringLiteral("Add to Folder"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("move-dialog")) && j.popupsAtRest(); }));
    // A section's header, pressed as a screen reader presses it, closes and opens it as a click does.
    // It says whether it is open.
    const auto heardOpen = [&] {
        const QAccessible::State state = spokenState(rowOf(j.text(QStringLiteral("All Lists"))));
        return state.expandable ? (state.expanded && !state.collapsed ? "expanded" : !state.expanded && state.collapsed ? "collapsed" : "?")
                                : "not expandable";
    };
    EXPECT_STREQ(heardOpen(), "expanded");
    ASSERT_TRUE(pressAsReader(j, rowOf(j.text(QStringLiteral("All Lists"))))) << "a section's header offers no press";
    EXPECT_TRUE(j.waitFor([&] { return !sectionOpen(j, QStringLiteral("All Lists")); }));
    EXPECT_STREQ(heardOpen(), "collapsed");
    ASSERT_TRUE(pressAsReader(j, rowOf(j.text(QStringLiteral("All Lists")))));
    EXPECT_TRUE(j.waitFor([&] { return sectionOpen(j, QStringLiteral("All Lists")); }));
    EXPECT_STREQ(heardOpen(), "expanded");
    {
        const QStringList said = listen(j).said;
        for (const QString& tab : {QStringLiteral("Ostrel"), QStringLiteral("Reference"), QStringLiteral("Profile")}) {
            EXPECT_TRUE(said.contains(tab)) << "no tab named " << tab.toStdString();
        }
    }

    j.click(j.item(QStringLiteral("create-button")));
    j.text(QStringLiteral("Create Roster"));
    expectEveryControlNamed(j, QStringLiteral("create menu"));
    // An entry of the menu, pressed as a screen reader presses it, opens its form.
    ASSERT_TRUE(pressAsReader(j, rowOf(j.text(QStringLiteral("Create Roster"))))) << "the menu's entry offers no press";
    j.item(QStringLiteral("create-roster-button"));
    expectEveryControlNamed(j, QStringLiteral("create roster"));
    // An entry of a drop-down, pressed so, is chosen: the drop-down says its label and the choice.
    {
        QQuickItem* folders = j.item(QStringLiteral("folder-combo"));
        j.click(folders);
        auto* popup = folders->property("popup").value<QObject*>();
        ASSERT_TRUE(j.waitFor([&] { return popup && popup->property("opened").toBool() && j.popupsAtRest(); }));
        // Its open list is named by the drop-down.
        expectEveryControlNamed(j, QStringLiteral("create roster, the folder list open"));
        ASSERT_TRUE(pressAsReader(j, rowOf(j.text(QStringLiteral("Crusade"), popup->property("contentItem").value<QQuickItem*>()))))
            << "the drop-down's entry offers no press";
        EXPECT_TRUE(j.waitFor([&] { return folders->property("displayText").toString() == QStringLiteral("Crusade"); }));
        ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(folders);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Folder"));
        EXPECT_TRUE((node->text(QAccessible::Value) + node->text(QAccessible::Description)).contains(QStringLiteral("Crusade")))
            << "the choice is not heard";
        expectEveryControlNamed(j, QStringLiteral("create roster, a folder chosen"));
    }
    // The drop-downs are named by their labels before anything is chosen.
    for (const auto& [combo, label] : {std::pair{"game-system-combo", "Game System"}, std::pair{"catalogue-combo", "Catalogue"},
                                       std::pair{"force-entry-combo", "Force Entry"}, std::pair{"folder-combo", "Folder"}}) {
        EXPECT_EQ(spokenName(j.item(QString::fromLatin1(combo))), QString::fromLatin1(label));
    }
    j.click(j.item(QStringLiteral("create-roster-back")));
    j.item(QStringLiteral("home-page"));

    // Import List: the share code's field, then the pasted text's.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Import List")));
    j.item(QStringLiteral("import-code-field"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("import, share code"));
    // A tab, pressed as a screen reader presses it, shows its page.
    ASSERT_TRUE(pressAsReader(j, rowOf(j.text(QStringLiteral("Text"))))) << "the Text tab offers no press";
    j.item(QStringLiteral("import-text-field"));
    expectEveryControlNamed(j, QStringLiteral("import, text"));
    expectNothingBehindActs(j, j.item(QStringLiteral("import-text-field")), QStringLiteral("import"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("import-text-field")) && j.popupsAtRest(); }));

    // Settings, down to the themes; the overlay's colours and their picker.
    j.click(j.item(QStringLiteral("settings-button")));
    QQuickItem* scroll = j.item(QStringLiteral("settings-scroll"));
    expectEveryControlNamed(j, QStringLiteral("settings"));
    ASSERT_NE(j.scrollToItem(QStringLiteral("switch-showFactionFolders"), scroll), nullptr);
    expectTogglesActAsClicks(j, QStringLiteral("settings"));
    ASSERT_NE(j.scrollTo(QStringLiteral("Choose your preferred color theme for the app."), scroll), nullptr);
    expectEveryControlNamed(j, QStringLiteral("settings, themes"));
    j.click(j.scrollToItem(QStringLiteral("overlay-enable"), scroll));
    QQuickItem* colour = j.scrollToItem(QStringLiteral("overlay-p2-text"), scroll);
    ASSERT_NE(colour, nullptr);
    expectEveryControlNamed(j, QStringLiteral("settings, overlay"));
    j.click(colour);
    j.item(QStringLiteral("overlay-colour-dialog"));
    for (int kind : {0, 1, 2, 3}) {
        j.click(j.item(QStringLiteral("overlay-colour-kind-%1").arg(kind)));
        ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
        expectEveryControlNamed(j, QStringLiteral("colour picker %1").arg(kind));
    }
    j.shot(QStringLiteral("colour-picker-wheel"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("overlay-colour-dialog")) && j.popupsAtRest(); }));

    j.click(j.scrollToItem(QStringLiteral("settings-about-button"), scroll));
    j.item(QStringLiteral("join-discord-button"));
    expectEveryControlNamed(j, QStringLiteral("about"));

    openTab(j, QStringLiteral("Reference"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Retry")));
    expectEveryControlNamed(j, QStringLiteral("reference"));
    openTab(j, QStringLiteral("Profile"));
    j.settle();
    expectEveryControlNamed(j, QStringLiteral("profile"));
}

// With a roster: its editor, a unit's editor, the shared text, the play view
// and the calculator with its help and summary dialogs; each control and dialog
// named, the shared text read out.
TEST(WindowHabitsJourney, ScreenReadersHearEveryControlOfARoster)
{
    ScreenReader reader(ScreenReader::AfterTheWindow);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithCaptain(j, QStringLiteral("Heard"));
    ASSERT_FALSE(HasFatalFailure());
    reader.begin();
    ReadOut readOut;
    readOut.listen(j);
    ASSERT_FALSE(HasFatalFailure());
    // The roster's tile on the home screen, pressed as a screen reader presses it, opens it.
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
    openSection(j, QStringLiteral("All Lists"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pressAsReader(j, rowOf(j.text(QStringLiteral("Heard"))))) << "a roster's tile offers no press";
    ASSERT_TRUE(editorShows(j, QStringLiteral("Heard")));
    expectEveryControlNamed(j, QStringLiteral("roster editor"));

    // The unit's row, pressed as a screen reader presses it, opens its editor.
    ASSERT_TRUE(pressAsReader(j, rowOf(j.text(QStringLiteral("Captain"))))) << "the unit's row offers no press";
    j.item(QStringLiteral("selection-editor-page"));
    j.item(QStringLiteral("selection-editor-body"));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("selection-editor-spinner")); }));
    j.settle();
    expectEveryControlNamed(j, QStringLiteral("unit editor"));
    // A message without a title is read as its message alone.
    j.click(j.item(QStringLiteral("reference-button")));
    ASSERT_TRUE(j.waitFor([&] {
        return std::any_of(readOut.heard.begin(), readOut.heard.end(),
                           [](const QString& s) { return s.contains(QStringLiteral("No reference found for Captain")); });
    })) << readOut.heard.join(" | ").toStdString();
    for (const QString& said : readOut.heard) {
        EXPECT_FALSE(said.startsWith(QLatin1Char(':'))) << said.toStdString();
        EXPECT_FALSE(said.trimmed().isEmpty());
    }
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("edit-roster-page"));

    j.click(j.item(QStringLiteral("share-button")));
    j.click(j.text(QStringLiteral("Text")));
    j.click(j.text(QStringLiteral("Simple Text")));
    j.item(QStringLiteral("share-text-dialog"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("share content"));
    expectNothingBehindActs(j, j.item(QStringLiteral("share-text-dialog")), QStringLiteral("share content"));
    {
        const QStringList said = listen(j).said;
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const QString& s) { return s.contains(QStringLiteral("Captain")); }))
            << "the shared text is not read out";
    }
    j.click(j.text(QStringLiteral("Close")));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("share-text-dialog")) && j.popupsAtRest(); }));

    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    expectEveryControlNamed(j, QStringLiteral("play view"));
    // The Captain's tile open: each tracking button names the ability it marks.
    j.click(j.besides(j.text(QStringLiteral("Captain")), QStringLiteral("unit-expand")));
    {
        QQuickItem* record = j.scrollToItem(QStringLiteral("use-record"), j.item(QStringLiteral("view-roster-scroll")));
        ASSERT_NE(record, nullptr);
        expectEveryControlNamed(j, QStringLiteral("play view, a unit open"));
        EXPECT_EQ(spokenName(record), QStringLiteral("Mark one use of Finest Hour"));
        j.click(record);
        QQuickItem* back = j.scrollToItem(QStringLiteral("use-give-back"), j.item(QStringLiteral("view-roster-scroll")));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(spokenName(back), QStringLiteral("Take back one use of Finest Hour"));
        j.click(back);
        ASSERT_NE(j.scrollToItem(QStringLiteral("use-record"), j.item(QStringLiteral("view-roster-scroll"))), nullptr);
    }

    j.click(j.besides(j.scrollTo(QStringLiteral("Captain"), j.item(QStringLiteral("view-roster-scroll"))), QStringLiteral("unit-calculator")));
    j.item(QStringLiteral("calculator-page"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Master-crafted bolter")));
    expectEveryControlNamed(j, QStringLiteral("calculator"));
    // Each target's weapon toggle names its target.
    {
        ASSERT_NE(j.scrollToItem(QStringLiteral("target-expand"), j.item(QStringLiteral("calculator-scroll"))), nullptr);
        QStringList names;
        QStringList unnamedTarget;
        for (QQuickItem* item : j.visibleItems()) {
            if (item->objectName() != QStringLiteral("target-expand")) {
                continue;
            }
            names << spokenName(item);
            QQuickItem* row = item;
            while (row && row->objectName() != QStringLiteral("target-row")) {
                row = row->parentItem();
            }
            const QString target = spokenName(row);
            if (target.isEmpty() || !spokenName(item).endsWith(QStringLiteral(" of ") + target)) {
                unnamedTarget << spokenName(item);
            }
        }
        EXPECT_GT(names.size(), 1);
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(", ").toStdString();
        EXPECT_TRUE(unnamedTarget.isEmpty()) << "toggles that do not name their target: " << unnamedTarget.join(", ").toStdString();
    }
    // A target's row, pressed as a screen reader presses it, shows its weapons and says it is open.
    {
        QQuickItem* row = j.scrollToItem(QStringLiteral("target-row"), j.item(QStringLiteral("calculator-scroll")));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(spokenState(row).expandable);
        EXPECT_FALSE(spokenState(row).expanded);
        ASSERT_TRUE(pressAsReader(j, row)) << "a target's row offers no press";
        ASSERT_TRUE(j.waitForText(QStringLiteral("Failed Saves")));
        EXPECT_TRUE(spokenState(row).expanded) << "the row opened, not said so";
        expectEveryControlNamed(j, QStringLiteral("calculator, a target open"));
        ASSERT_TRUE(pressAsReader(j, row));
        EXPECT_TRUE(j.waitFor([&] { return !spokenState(row).expanded; }));
    }
    // The help dialog shows no heading: it is named as its button is.
    j.click(j.item(QStringLiteral("calculator-help")));
    j.item(QStringLiteral("calculator-help-dialog"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("calculator help"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("calculator-help-dialog"))), QStringLiteral("Help"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("calculator-help-dialog")) && j.popupsAtRest(); }));
    // The summary dialog is named.
    j.click(j.item(QStringLiteral("calculator-export")));
    j.item(QStringLiteral("summary-dialog"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("export summary"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("summary-dialog"))), QStringLiteral("Export summary"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("summary-dialog")) && j.popupsAtRest(); }));
    // The results' pill holds its whole label.
    QQuickItem* scroll = j.item(QStringLiteral("calculator-scroll"));
    QQuickItem* add = j.scrollToItem(QStringLiteral("add-custom-target"), scroll);
    ASSERT_NE(add, nullptr);
    QQuickItem* label = j.text(QStringLiteral("Add Custom Target"), add);
    ASSERT_NE(label, nullptr);
    const QRectF pill = add->mapRectToScene(QRectF(0, 0, add->width(), add->height()));
    const QRectF text = label->mapRectToScene(QRectF(0, 0, label->implicitWidth(), label->height()));
    EXPECT_LE(pill.left(), text.left());
    EXPECT_GE(pill.right(), text.right()) << "the label runs past its button";
    j.shot(QStringLiteral("calculator-add-custom-target"));
}

// The rows and choices of a roster's screens, each named and saying its state:
// the editor's categories, units, notes and counters, the entry picker, Attach,
// Export with its offline notice, the play view with Set Opponent's modes, the
// calculator's target menu, the Monte Carlo view's tabs and its image's dialog,
// and the custom target's keywords.
TEST(WindowHabitsJourney, ScreenReadersHearTheRowsAndChoicesOfARoster)
{
    ScreenReader reader(ScreenReader::AfterTheWindow);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithCaptain(j, QStringLiteral("Heard Rows"));
    ASSERT_FALSE(HasFatalFailure());
    reader.begin();
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* body = j.item(QStringLiteral("editor-body"));

    // The picker of the Configuration block, then a note and a counter from it.
    j.click(j.item(QStringLiteral("add-unit-button"), j.item(QStringLiteral("category-Configuration"))));
    j.item(QStringLiteral("entry-picker-list"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("entry picker"));
    j.click(j.scrollToItem(QStringLiteral("configuration-notes"), j.item(QStringLiteral("entry-picker-list"))));
    j.typeInto(j.item(QStringLiteral("note-title-field")), QStringLiteral("Plan"));
    j.click(j.item(QStringLiteral("note-save")));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("note-edit-dialog")) && j.popupsAtRest(); }));
    j.click(j.item(QStringLiteral("add-unit-button"), j.item(QStringLiteral("category-Configuration"))));
    // A row of the picker, pressed as a screen reader presses it, does what its click does.
    ASSERT_TRUE(pressAsReader(j, j.scrollToItem(QStringLiteral("configuration-counters"), j.item(QStringLiteral("entry-picker-list")))))
        << "the picker's row offers no press";
    j.typeInto(j.item(QStringLiteral("counter-name-field")), QStringLiteral("Command Points"));
    j.click(j.item(QStringLiteral("counter-save")));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("counter-edit-dialog")) && j.popupsAtRest(); }));
    ASSERT_NE(j.scrollTo(QStringLiteral("Command Points"), body), nullptr);
    expectEveryControlNamed(j, QStringLiteral("notes and counters"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("note-row"))), QStringLiteral("Plan"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("counter-row"))), QStringLiteral("Command Points"));
    ASSERT_NE(j.scrollTo(QStringLiteral("Intercessor Squad"), body), nullptr);
    expectEveryControlNamed(j, QStringLiteral("roster editor"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("category-header"), j.item(QStringLiteral("category-Battleline")))),
              QStringLiteral("Battleline"));
    // A category's header, pressed so, folds its units away and back, and says which.
    {
        QQuickItem* header = j.item(QStringLiteral("category-header"), j.item(QStringLiteral("category-Battleline")));
        const auto heardOpen = [&] {
            const QAccessible::State state = spokenState(header);
            return !state.expandable ? "not expandable"
                   : state.expanded && !state.collapsed ? "expanded"
                   : !state.expanded && state.collapsed ? "collapsed"
                                                        : "?";
        };
        EXPECT_STREQ(heardOpen(), "expanded");
        ASSERT_TRUE(pressAsReader(j, header)) << "the category's header offers no press";
        EXPECT_TRUE(j.waitForNoText(QStringLiteral("Intercessor Squad")));
        EXPECT_STREQ(heardOpen(), "collapsed") << "the header folded its units without saying so";
        expectEveryControlNamed(j, QStringLiteral("roster editor, a category folded"));
        j.shot(QStringLiteral("category-folded"));
        ASSERT_TRUE(pressAsReader(j, header));
        EXPECT_TRUE(j.waitForText(QStringLiteral("Intercessor Squad")));
        EXPECT_STREQ(heardOpen(), "expanded");
    }
    // Each unit's menu button names its unit, and the menu is named.
    {
        QStringList named;
        for (QQuickItem* item : j.visibleItems()) {
            if (item->objectName() == QStringLiteral("unit-menu-button")) {
                named << spokenName(item);
            }
        }
        named.sort();
        EXPECT_EQ(named, (QStringList{QStringLiteral("Unit actions: Captain"), QStringLiteral("Unit actions: Intercessor Squad")}));
        j.click(j.besides(j.scrollTo(QStringLiteral("Captain"), body), QStringLiteral("unit-menu-button")));
        j.item(QStringLiteral("unit-menu-attach"));
        ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
        expectEveryControlNamed(j, QStringLiteral("unit menu"));
        j.key(Qt::Key_Escape);
        ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("unit-menu-attach")) && j.popupsAtRest(); }));
    }

    // The Captain's Attach: one row per unit it can lead.
    j.click(j.besides(j.scrollTo(QStringLiteral("Captain"), body), QStringLiteral("unit-menu-button")));
    j.click(j.item(QStringLiteral("unit-menu-attach")));
    QQuickItem* sheet = j.item(QStringLiteral("leader-sheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("attach"));
    j.click(j.text(QStringLiteral("Cancel"), sheet));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("leader-sheet")) && j.popupsAtRest(); }));

    // Export's categories.
    j.click(j.item(QStringLiteral("share-button")));
    j.text(QStringLiteral("Export Options"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("export"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("section-header"), j.item(QStringLiteral("export-category-Files")))),
              QStringLiteral("Files"));
    // Offline, the web link's export answers with a notice, named by its title.
    j.click(j.text(QStringLiteral("Interactive")));
    j.click(j.item(QStringLiteral("export-tile-web")));
    j.item(QStringLiteral("export-notice-dialog"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("export notice"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("export-notice-dialog"))), QStringLiteral("No Internet Connection"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] {
        return !j.findItem(QStringLiteral("export-notice-dialog")) && !j.findText(QStringLiteral("Export Options")) && j.popupsAtRest();
    }));

    // The play view, and Set Opponent: the chosen mode, and only it, reads as selected.
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    expectEveryControlNamed(j, QStringLiteral("play view"));
    // A unit's tile, pressed so, opens as a click opens it.
    {
        QQuickItem* expander = j.besides(j.text(QStringLiteral("Captain")), QStringLiteral("unit-expand"));
        ASSERT_NE(expander, nullptr);
        QQuickItem* tile = expander;
        while (tile && !tile->objectName().startsWith(QStringLiteral("play-unit-"))) {
            tile = tile->parentItem();
        }
        ASSERT_NE(tile, nullptr);
        const qreal closed = tile->height();
        ASSERT_TRUE(pressAsReader(j, expander)) << "the unit's tile offers no press";
        EXPECT_TRUE(j.waitFor([&] { return tile->height() > closed; })) << "the tile did not open";
        ASSERT_TRUE(pressAsReader(j, expander));
        EXPECT_TRUE(j.waitFor([&] { return tile->height() == closed; })) << "the tile did not close";
    }
    j.click(j.item(QStringLiteral("view-roster-vs")));
    j.item(QStringLiteral("set-opponent-dialog"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    for (int mode : {1, 2, 1}) {
        // One of them chosen as a screen reader chooses.
        if (mode == 2) {
            ASSERT_TRUE(pressAsReader(j, j.item(QStringLiteral("opponent-mode-%1").arg(mode)))) << "a mode offers no press";
        } else {
            j.click(j.item(QStringLiteral("opponent-mode-%1").arg(mode)));
        }
        j.settle();
        SCOPED_TRACE(mode);
        expectEveryControlNamed(j, QStringLiteral("set opponent"));
        for (int other : {0, 1, 2}) {
            if (QQuickItem* button = j.findItem(QStringLiteral("opponent-mode-%1").arg(other))) {
                EXPECT_EQ(bool(spokenState(button).selected), other == mode) << "mode " << other;
                EXPECT_TRUE(spokenState(button).selectable);
            }
        }
    }
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("set-opponent-dialog")) && j.popupsAtRest(); }));

    // The calculator: the first target row's menu offers no move up.
    j.click(j.besides(j.text(QStringLiteral("Captain")), QStringLiteral("unit-calculator")));
    j.item(QStringLiteral("calculator-page"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Master-crafted bolter")));
    QQuickItem* scroll = j.item(QStringLiteral("calculator-scroll"));
    QQuickItem* first = j.scrollToItem(QStringLiteral("target-row"), scroll);
    ASSERT_NE(first, nullptr);
    j.rightClick(first);
    j.item(QStringLiteral("target-row-menu-down"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    EXPECT_EQ(j.findItem(QStringLiteral("target-row-menu-up")), nullptr) << "the first row offers Move up";
    expectEveryControlNamed(j, QStringLiteral("first target's menu"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("target-row-menu-down")) && j.popupsAtRest(); }));
    // The last row's menu offers no move down.
    QQuickItem* last = j.besides(j.scrollTo(QStringLiteral("Titanic Vehicle"), scroll), QStringLiteral("target-row"));
    ASSERT_NE(last, nullptr);
    j.rightClick(last);
    j.item(QStringLiteral("target-row-menu-up"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    EXPECT_EQ(j.findItem(QStringLiteral("target-row-menu-down")), nullptr) << "the last row offers Move down";
    j.shot(QStringLiteral("last-target-menu"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("target-row-menu-up")) && j.popupsAtRest(); }));
    // The Monte Carlo view: six tabs, the one shown checked.
    first = j.scrollToItem(QStringLiteral("target-row"), scroll);
    ASSERT_NE(first, nullptr);
    j.rightClick(first);
    j.click(j.item(QStringLiteral("target-row-menu-simulate")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Damage Distribution"), std::chrono::seconds(30)));
    expectEveryControlNamed(j, QStringLiteral("monte carlo"));
    {
        const QStringList steps = {QStringLiteral("Attacks"), QStringLiteral("Hits"), QStringLiteral("Wounds"),
                                   QStringLiteral("Failed Saves"), QStringLiteral("Damage"), QStringLiteral("Models Killed")};
        QStringList heardTabs;
        QStringList checked;
        for (QAccessibleInterface* tab : nodesOfRole(j, QAccessible::PageTab)) {
            const QString name = tab->text(QAccessible::Name);
            if (!steps.contains(name)) {
                continue;
            }
            heardTabs << name;
            EXPECT_TRUE(tab->state().checkable) << name.toStdString();
            if (tab->state().checked) {
                checked << name;
            }
        }
        EXPECT_EQ(heardTabs, steps);
        EXPECT_EQ(checked.size(), 1) << checked.join(", ").toStdString();
    }
    j.shot(QStringLiteral("monte-carlo-heard"));
    // Its summary image's dialog shows no title of its own: it is named by the image's.
    j.click(j.item(QStringLiteral("monte-carlo-share")));
    j.item(QStringLiteral("monte-carlo-export-dialog"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("monte carlo export"));
    EXPECT_EQ(spokenName(j.item(QStringLiteral("monte-carlo-export-dialog"))), QStringLiteral("Simulation Results"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("monte-carlo-export-dialog")) && j.popupsAtRest(); }));
    j.click(j.item(QStringLiteral("monte-carlo-back")));
    ASSERT_TRUE(j.waitForNoText(QStringLiteral("Damage Distribution")));

    // The custom target's editor: its keywords are check boxes that say whether they are ticked.
    QQuickItem* add = j.scrollToItem(QStringLiteral("add-custom-target"), j.item(QStringLiteral("calculator-scroll")));
    ASSERT_NE(add, nullptr);
    j.click(add);
    j.item(QStringLiteral("custom-target-name"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    expectEveryControlNamed(j, QStringLiteral("custom target"));
    // The editor's own check boxes, not the calculator's behind it.
    const auto popupOf = [](QQuickItem* item) {
        while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay")) {
            item = item->parentItem();
        }
        return item;
    };
    QQuickItem* editor = popupOf(j.item(QStringLiteral("custom-target-name")));
    const auto boxes = nodesOfRole(j, QAccessible::CheckBox);
    QAccessibleInterface* keyword = nullptr;
    for (QAccessibleInterface* box : boxes) {
        auto* item = qobject_cast<QQuickItem*>(box->object());
        if (item && popupOf(item) == editor && j.visibleItems().contains(item) && !box->state().checked) {
            keyword = box;
            break;
        }
    }
    ASSERT_NE(keyword, nullptr) << "no keyword heard as a check box";
    EXPECT_TRUE(keyword->state().checkable);
    auto* chip = qobject_cast<QQuickItem*>(keyword->object());
    const QString chipName = keyword->text(QAccessible::Name);
    j.click(chip);
    EXPECT_TRUE(j.waitFor([&] { return bool(spokenState(chip).checked); })) << chipName.toStdString() << " not heard ticked";
    j.shot(QStringLiteral("custom-target-keyword-ticked"));
}

// An option of the unit editor ticked as a screen reader ticks it is chosen
// as a click chooses it: the points follow and the roster file keeps it; a
// press takes it off again. So does every other tick of the editor.
TEST(WindowHabitsJourney, ScreenReadersChooseAnOptionAsAClickDoes)
{
    ScreenReader reader(ScreenReader::AfterTheWindow);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithCaptain(j, QStringLiteral("Ticked"));
    ASSERT_FALSE(HasFatalFailure());
    reader.begin();
    j.click(j.text(QStringLiteral("Captain")));
    j.item(QStringLiteral("selection-editor-page"));
    QQuickItem* body = j.item(QStringLiteral("selection-editor-body"));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("selection-editor-spinner")); }));
    // A group's header says whether it is open, and a press as a screen reader presses it closes and opens it.
    {
        const auto header = [&] { return controlHolding(j.scrollTo(QStringLiteral("Enhancements"), body)); };
        ASSERT_NE(header(), nullptr);
        expectEveryControlNamed(j, QStringLiteral("unit editor, its options"));
        EXPECT_TRUE(spokenState(header()).expandable) << "the group's header does not say it opens";
        const bool open = spokenState(header()).expanded;
        ASSERT_TRUE(pressAsReader(j, header()));
        EXPECT_TRUE(j.waitFor([&] { return bool(spokenState(header()).expanded) != open; })) << "the header says no change";
        ASSERT_TRUE(pressAsReader(j, header()));
        EXPECT_TRUE(j.waitFor([&] { return bool(spokenState(header()).expanded) == open; }));
    }
    const QString option = QStringLiteral("Artificer Armour");
    const auto box = [&] { return j.besides(j.scrollTo(option, body), QStringLiteral("option-checkbox")); };
    ASSERT_NE(box(), nullptr) << "no check box for " << option.toStdString();
    const auto total = [&] { return j.item(QStringLiteral("roster-total"))->property("text").toString(); };
    const QString before = total();
    const auto kept = [&] {
        const QStringList rosters = storedRosters(j);
        return rosters.size() == 1 && rosters.first().contains(option);
    };

    const ReaderAction ticked = actAsReader(j, box(), QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(ticked.offered) << "the check box offers no toggle";
    EXPECT_TRUE(ticked.handled) << "the toggle passed the check box's handler";
    EXPECT_TRUE(j.waitFor([&] { return total() != before; })) << "the points stay " << before.toStdString();
    EXPECT_TRUE(j.waitFor(kept)) << "the roster file does not keep " << option.toStdString();
    EXPECT_TRUE(box()->property("checked").toBool());
    j.shot(QStringLiteral("option-ticked-by-reader"));

    const ReaderAction pressed = actAsReader(j, box(), QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(pressed.offered) << "the check box offers no press";
    EXPECT_TRUE(j.waitFor([&] { return total() == before; })) << "the points stay " << total().toStdString();
    EXPECT_TRUE(j.waitFor([&] { return !kept(); })) << "the roster file keeps " << option.toStdString();
    EXPECT_FALSE(box()->property("checked").toBool());

    // Every other tick of the editor in view does what a click does too.
    ASSERT_NE(j.scrollTo(QStringLiteral("Warlord"), body), nullptr);
    expectTogglesActAsClicks(j, QStringLiteral("unit editor"));
}

// A Settings switch turned as a screen reader turns it changes the preference
// as a click does: the home screen follows it, and a restart keeps it.
TEST(WindowHabitsJourney, ScreenReadersTurnASettingAsAClickDoes)
{
    ScreenReader reader(ScreenReader::AfterTheWindow);
    Journey j;
    storeRosters(j, 1);
    j.start();
    reader.begin();
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("settings-button")));
    QQuickItem* scroll = j.item(QStringLiteral("settings-scroll"));
    QQuickItem* folders = j.scrollToItem(QStringLiteral("switch-showFactionFolders"), scroll);
    ASSERT_NE(folders, nullptr);
    const bool was = folders->property("checked").toBool();
    const ReaderAction turned = actAsReader(j, folders, QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(turned.offered) << "the switch offers no toggle";
    EXPECT_TRUE(turned.handled) << "the toggle passed the switch's handler";
    EXPECT_NE(folders->property("checked").toBool(), was);

    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("settings-button")));
    folders = j.scrollToItem(QStringLiteral("switch-showFactionFolders"), j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(folders, nullptr);
    EXPECT_NE(folders->property("checked").toBool(), was) << "the preference did not change";
    // And pressed, it turns back as a second click does.
    const ReaderAction pressed = actAsReader(j, folders, QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(pressed.offered) << "the switch offers no press";
    EXPECT_TRUE(pressed.handled);
    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("settings-button")));
    folders = j.scrollToItem(QStringLiteral("switch-showFactionFolders"), j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->property("checked").toBool(), was) << "the press did not change it back";
}

// Messages that come by themselves are read out as they come, each once: a
// refused sign-in's error stands under the form and comes as a snackbar, and
// is read out once. The create button keeps one name from the first start on.
TEST(WindowHabitsJourney, ScreenReadersHearMessagesAsTheyCome)
{
    ScreenReader reader(ScreenReader::AfterTheWindow);
    FakeCloudStack stack;
    stack.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("loopback-pass"), QStringLiteral("ada-0001"),
                     QStringLiteral("Ada"));
    Journey j;
    useStandIns(j, stack);
    j.start();
    reader.begin();
    ASSERT_FALSE(HasFatalFailure());
    ReadOut readOut;
    readOut.listen(j);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(spokenName(j.item(QStringLiteral("create-button"))), QStringLiteral("Create"));

    j.click(j.item(QStringLiteral("settings-button")));
    QQuickItem* email = j.item(QStringLiteral("account-email"));
    ASSERT_TRUE(j.waitFor([&] { return email->isEnabled(); }));
    j.typeInto(email, QStringLiteral("ada@example.org"));
    j.typeInto(j.item(QStringLiteral("account-password")), QStringLiteral("not-the-password"));
    j.click(j.item(QStringLiteral("account-log-in")));
    QQuickItem* error = nullptr;
    ASSERT_TRUE(j.waitFor([&] { return (error = j.findItem(QStringLiteral("account-error"))); }));
    const QString message = error->property("text").toString();
    EXPECT_FALSE(message.isEmpty());
    const auto tellings = [&] {
        return std::count_if(readOut.heard.begin(), readOut.heard.end(), [&](const QString& s) { return s.contains(message); });
    };
    EXPECT_TRUE(j.waitFor([&] { return readOut.heard.contains(QStringLiteral("Error: ") + message); }))
        << readOut.heard.join(" | ").toStdString();
    // Nothing tells it again while it shows.
    EXPECT_FALSE(j.waitFor([&] { return tellings() > 1; }, std::chrono::seconds(2))) << readOut.heard.join(" | ").toStdString();
    EXPECT_EQ(spokenName(error), message);
    j.shot(QStringLiteral("sign-in-error-heard"));

    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(spokenName(j.item(QStringLiteral("create-button"))), QStringLiteral("Create")) << "another name after a restart";
}

// The sign-in form's password field is named, with the reader on from the
// start and started after the window: Qt hides a password field's name.
TEST(WindowHabitsJourney, ScreenReadersHearThePasswordFieldNamed)
{
    for (const ScreenReader::Start start : {ScreenReader::WithTheApp, ScreenReader::AfterTheWindow}) {
        SCOPED_TRACE(start == ScreenReader::WithTheApp ? "on from the start" : "started after the window");
        ScreenReader reader(start);
        Journey j;
        j.start();
        if (start == ScreenReader::AfterTheWindow) {
            reader.begin();
        }
        ASSERT_FALSE(HasFatalFailure());
        j.click(j.item(QStringLiteral("settings-button")));
        QQuickItem* password = j.item(QStringLiteral("account-password"));
        j.settle();
        EXPECT_EQ(spokenName(password), QStringLiteral("Password"));
        expectEveryControlNamed(j, QStringLiteral("settings"));
    }
}

// The feed's sort and filter chips say which is chosen; a chip pressed as a
// screen reader presses it is chosen as a click chooses it.
TEST(WindowHabitsJourney, ScreenReadersHearWhichFeedChipIsChosen)
{
    for (const ScreenReader::Start start : {ScreenReader::WithTheApp, ScreenReader::AfterTheWindow}) {
        SCOPED_TRACE(start == ScreenReader::WithTheApp ? "on from the start" : "started after the window");
        ScreenReader reader(start);
        FakeCloudStack stack;
        Journey j;
        VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
        startSignedInAsAda(j, stack);
        ASSERT_FALSE(HasFatalFailure());
        if (start == ScreenReader::AfterTheWindow) {
            reader.begin();
        }
        openTab(j, QStringLiteral("Profile"));
        j.click(j.item(QStringLiteral("profile-leading-button")));
        j.item(QStringLiteral("profile-feed-page"));
        j.settle();
        expectEveryControlNamed(j, QStringLiteral("feed"));

        QQuickItem* newest = j.item(QStringLiteral("feed-sort-new"));
        ASSERT_TRUE(pressAsReader(j, newest)) << "a chip offers no press";
        ASSERT_TRUE(j.waitFor([&] { return newest->property("highlighted").toBool(); })) << "the press did not choose New";
        EXPECT_TRUE(spokenState(newest).selectable);
        EXPECT_TRUE(spokenState(newest).selected) << "New is chosen, not said so";
        for (const char* other : {"feed-sort-following", "feed-sort-hot"}) {
            EXPECT_FALSE(spokenState(j.item(QString::fromLatin1(other))).selected) << other;
        }
        expectEveryControlNamed(j, QStringLiteral("feed, New chosen"));
        j.shot(QStringLiteral("feed-chip-chosen-heard"));
    }
}

// Imports a text that names no army, up to the dialog's choice of army.
void importUpToTheChoiceOfArmy(Journey& j)
{
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Import List")));
    j.click(j.text(QStringLiteral("Text")));
    QQuickItem* area = j.item(QStringLiteral("import-text-field"));
    const QString text = QStringLiteral("Somebody - Nobody Knows - Anything (500 Points)\n\nBattleline:\nBoyz (85 pts)\n");
    j.click(area);
    QGuiApplication::clipboard()->setText(text);
    j.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(j.waitFor([&] { return area->property("text").toString() == text; }));
    j.click(j.item(QStringLiteral("import-accept")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Which army is this list for?")));
}

// Import's choice of army, asked for a text that names none: named by its
// label, what it shows said with it.
TEST(WindowHabitsJourney, ScreenReadersHearTheImportsChoiceOfArmy)
{
    ScreenReader reader(ScreenReader::AfterTheWindow);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    reader.begin();
    ASSERT_FALSE(HasFatalFailure());
    importUpToTheChoiceOfArmy(j);
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* army = j.item(QStringLiteral("import-catalogue-choice"));
    j.settle();
    EXPECT_EQ(spokenName(army), QStringLiteral("Catalogue"));
    expectEveryControlNamed(j, QStringLiteral("import, choice of army"));
}

// Rolls the mouse wheel down over the middle of `over`, one notch.
void wheelDown(Journey& j, QQuickItem* over)
{
    // A view reads the speed of a roll from the times of its notches, a
    // tenth of a second apart as a player's finger turns it.
    static ulong stamp = ulong(QDateTime::currentMSecsSinceEpoch());
    stamp += 100;
    const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
    QWheelEvent notch(at, j.window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    notch.setTimestamp(stamp);
    QGuiApplication::sendEvent(j.window(), &notch);
    // The view glides after each notch; the next comes once it rests.
    j.waitFor([&] { return !over->property("moving").toBool(); }, std::chrono::seconds(3));
}

// The import's choice of army, a drop-down of a dialog, rolls with the mouse
// wheel down to an army far down its list, which a click then chooses.
TEST(WindowHabitsJourney, TheImportsChoiceOfArmyRollsWithTheWheel)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    importUpToTheChoiceOfArmy(j);
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* army = j.item(QStringLiteral("import-catalogue-choice"));
    j.click(army);
    auto* popup = army->property("popup").value<QObject*>();
    ASSERT_TRUE(j.waitFor([&] { return popup && popup->property("opened").toBool() && j.popupsAtRest(); }));
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    const QString wanted = QStringLiteral("Imperium - Space Marines");
    const auto entry = [&]() -> QQuickItem* {
        QQuickItem* label = j.findText(wanted, list);
        if (!label) {
            return nullptr;
        }
        const QRectF shown = label->mapRectToItem(list, QRectF(0, 0, label->width(), label->height()));
        return shown.top() >= 0 && shown.bottom() <= list->height() ? label : nullptr;
    };
    ASSERT_EQ(entry(), nullptr) << "already in view: nothing to roll";
    for (int notch = 0; notch < 100 && !entry(); ++notch) {
        wheelDown(j, list);
    }
    ASSERT_NE(entry(), nullptr) << "the wheel did not roll the list down to " << wanted.toStdString();
    j.shot(QStringLiteral("army-rolled-by-wheel"));
    j.click(entry());
    EXPECT_TRUE(j.waitFor([&] { return army->property("displayText").toString() == wanted; }))
        << army->property("displayText").toString().toStdString();
}

// The Reference tab over a rules database on this device: its search field is
// named, and a faction's row, pressed as a screen reader presses it, opens it.
TEST(WindowHabitsJourney, ScreenReadersHearTheReference)
{
    ScreenReader reader(ScreenReader::AfterTheWindow);
    Journey j;
    QDir().mkpath(j.dataFile(QStringLiteral("39voradata")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/rules/fixtures/reference_db.json"),
                            j.dataFile(QStringLiteral("39voradata/processed_data.json"))));
    j.start();
    reader.begin();
    ASSERT_FALSE(HasFatalFailure());
    openTab(j, QStringLiteral("Reference"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Space Marines"))) << j.visibleTexts().join(" | ").toStdString();
    j.item(QStringLiteral("reference-search-box"));
    expectEveryControlNamed(j, QStringLiteral("reference"));
    ASSERT_TRUE(pressAsReader(j, rowOf(j.text(QStringLiteral("Space Marines"))))) << "a faction's row offers no press";
    EXPECT_TRUE(j.waitForText(QStringLiteral("Gladius Task Force"))) << j.visibleTexts().join(" | ").toStdString();
    expectEveryControlNamed(j, QStringLiteral("reference, a faction"));
}

// The colour picker keeps its place as its kinds change: the next click on a
// kind lands where the player aims.
TEST(WindowHabitsJourney, TheColourPickerKeepsStillAsItsKindsChange)
{
    Journey j;
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("settings-button")));
    QQuickItem* scroll = j.item(QStringLiteral("settings-scroll"));
    j.click(j.scrollToItem(QStringLiteral("overlay-enable"), scroll));
    j.click(j.scrollToItem(QStringLiteral("overlay-p1-bg"), scroll));
    QQuickItem* dialog = j.item(QStringLiteral("overlay-colour-dialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF first = box(dialog);
    // The wheel, back to the swatches, a swatch's shades, and the wheel again.
    for (const QString& step : {QStringLiteral("overlay-colour-kind-3"), QStringLiteral("overlay-colour-kind-2"),
                                QStringLiteral("overlay-colour-kind-1"), QStringLiteral("overlay-colour-swatch-4"),
                                QStringLiteral("overlay-colour-kind-0"), QStringLiteral("overlay-colour-kind-3")}) {
        j.click(j.item(step));
        j.settle();
        ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
        EXPECT_EQ(box(dialog), first) << "the picker moved after " << step.toStdString();

    }
    j.shot(QStringLiteral("colour-picker-still"));
}

// A page that comes under a resting pointer shows no tip of the button now
// beneath it until the pointer moves: Settings opens with its back button
// where the Settings button was.
TEST(WindowHabitsJourney, ATipWaitsForThePointerToMoveAfterAPageChange)
{
    Journey j;
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* settings = j.item(QStringLiteral("settings-button"));
    const QPoint at = settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint();
    j.click(settings);
    j.item(QStringLiteral("settings-page"));
    QQuickItem* back = j.item(QStringLiteral("back-button"));
    ASSERT_TRUE(back->mapRectToScene(QRectF(0, 0, back->width(), back->height())).contains(at))
        << "the back button does not come under the pointer that opened Settings";
    ASSERT_TRUE(j.waitFor([&] { return back->property("hovered").toBool(); }));
    EXPECT_FALSE(j.waitFor([&] { return !shownToolTip(j).isEmpty(); }, std::chrono::milliseconds(1500)))
        << "a tip shows over the new page: " << shownToolTip(j).toStdString();
    j.shot(QStringLiteral("settings-under-a-resting-pointer"));
    // The pointer moves on the button: its tip shows.
    QTest::mouseMove(j.window(), at + QPoint(2, 1));
    EXPECT_TRUE(j.waitFor([&] { return !shownToolTip(j).isEmpty() && shownToolTip(j) == back->property("tip").toString(); }))
        << "no tip once the pointer moved: " << shownToolTip(j).toStdString();
}

// A large library: the home list builds the rows that show, not every tile.
TEST(WindowHabitsJourney, ALargeLibraryBuildsOnlyTheRowsInView)
{
    Journey j;
    storeRosters(j, 400);
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    // The listing arrives after the first frame; the sections are remade then.
    QQuickItem* home = j.item(QStringLiteral("home-page"));
    ASSERT_TRUE(j.waitFor([&] {
        auto* state = home->property("homeState").value<QObject*>();
        return state && state->property("rosterCount").toInt() == 400;
    }));
    j.settle();
    openSection(j, QStringLiteral("All Lists"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Roster ")));
    j.shot(QStringLiteral("large-library"));
    const int built = builtItems(j.window()->contentItem(), QStringLiteral("tile-menu-button"));
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 60) << "tiles built for 400 stored rosters";
    // Scrolling down brings later rosters in.
    QQuickItem* list = j.item(QStringLiteral("home-sections"));
    j.dragScrollBar(list, 5);
    ASSERT_TRUE(j.waitFor([&] {
        for (const QString& text : j.visibleTexts()) {
            if (text.startsWith(QStringLiteral("Roster ")) && text.mid(7).toInt() > 40) {
                return true;
            }
        }
        return false;
    })) << j.visibleTexts().join(" | ").toStdString();
    j.shot(QStringLiteral("large-library-scrolled"));
}

} // namespace
} // namespace varnhold::test
