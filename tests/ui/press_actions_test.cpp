#include "ui/widgets/press_actions.h"

#include "support/qt_printers.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <memory>

using namespace varnhold;

namespace {

// A chip that answers a reader itself, a button, a tick, and a modal popup
// with a button of its own; each counts what reached its handler.
const QByteArray kScene = R"QML(
import QtQuick
import QtQuick.Controls
Item {
    width: 400
    height: 400
    property int chipPresses: 0
    property int buttonClicks: 0
    property int tickToggles: 0
    property int insideClicks: 0
    ComboBox { objectName: "folders"; y: 200; Accessible.name: "Folder"; model: ["Crusade", "Arena"] }
    Popup { objectName: "summary"; property string spokenName: "Export summary"; width: 100; height: 100 }
    Loader {
        objectName: "later"
        active: false
        sourceComponent: Page {
            width: 300; height: 200
            TextField { objectName: "password"; placeholderText: "Password"; echoMode: TextInput.Password }
        }
    }
    Drawer { objectName: "sheet"; edge: Qt.BottomEdge; width: 400; height: 100; property string title: "New post"; Label { text: "Caption" } }
    ItemDelegate { objectName: "section"; y: 160; text: "All Lists"; property bool expanded: true; onClicked: expanded = !expanded }
    Rectangle {
        objectName: "chip"
        width: 80; height: 30
        Accessible.role: Accessible.Button
        Accessible.name: "Chip"
        Accessible.onPressAction: parent.chipPresses++
    }
    Button { objectName: "button"; y: 40; text: "Behind"; onClicked: parent.buttonClicks++ }
    CheckBox { objectName: "tick"; y: 100; text: "Tick"; onToggled: parent.tickToggles++ }
    Popup {
        objectName: "modal"
        modal: true
        x: 200; width: 150; height: 100
        Button { objectName: "inside"; text: "Inside"; onClicked: insideClicks++ }
    }
}
)QML";

struct Scene {
    // The reader starts once the scene is up, as one mostly does.
    Scene()
    {
        PressActions::install();
        window.resize(400, 400);
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/varnhold/ui/PressActionsProbe.qml")));
        // Built in the window, as the app's screens are.
        root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        error = component.errorString();
        if (root) {
            root->setParentItem(window.contentItem());
            component.completeCreate();
            window.show();
            QCoreApplication::processEvents();
            QAccessible::setActive(true);
            QCoreApplication::processEvents();
        }
    }
    ~Scene() { QAccessible::setActive(false); }

    QQuickItem* item(const char* name) const { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    int count(const char* name) const { return root->property(name).toInt(); }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QString error;
};

QAccessibleActionInterface* actionsOf(QObject* object)
{
    QAccessibleInterface* node = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return node ? node->actionInterface() : nullptr;
}

} // namespace

// Each of the scene's controls offers each action once, and a press or a
// toggle runs its handler as a click does; under an open modal popup none
// acts, as a click there reaches nothing, while the popup's own button does.
TEST(PressActions, ActAsAClickAndNothingUnderAModalPopup)
{
    Scene scene;
    ASSERT_TRUE(scene.root) << qPrintable(scene.error);
    struct Case {
        const char* item;
        QString action;
        const char* counter;
    };
    const Case cases[] = {
        {"chip", QAccessibleActionInterface::pressAction(), "chipPresses"},
        {"button", QAccessibleActionInterface::pressAction(), "buttonClicks"},
        {"tick", QAccessibleActionInterface::toggleAction(), "tickToggles"},
        {"tick", QAccessibleActionInterface::pressAction(), "tickToggles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.action.toStdString());
        QAccessibleActionInterface* actions = actionsOf(scene.item(c.item));
        ASSERT_NE(actions, nullptr);
        const QStringList offered = actions->actionNames();
        EXPECT_EQ(offered.count(c.action), 1) << offered.join(", ").toStdString();
        const int before = scene.count(c.counter);
        actions->doAction(c.action);
        EXPECT_EQ(scene.count(c.counter), before + 1);
    }
    EXPECT_FALSE(scene.item("tick")->property("checked").toBool()) << "toggled then pressed: as it began";

    QObject* modal = scene.root->findChild<QObject*>(QStringLiteral("modal"));
    ASSERT_NE(modal, nullptr);
    QMetaObject::invokeMethod(modal, "open");
    QCoreApplication::processEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("under the popup: ") + c.item + " " + c.action.toStdString());
        const int before = scene.count(c.counter);
        actionsOf(scene.item(c.item))->doAction(c.action);
        EXPECT_EQ(scene.count(c.counter), before);
    }
    EXPECT_FALSE(scene.item("tick")->property("checked").toBool()) << "ticked under the popup";
    auto* inside = modal->findChild<QQuickItem*>(QStringLiteral("inside"));
    ASSERT_NE(inside, nullptr);
    actionsOf(inside)->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(scene.count("insideClicks"), 1);
}

// A row that opens and closes says which it is, before and after a press.
TEST(PressActions, ARowSaysWhetherItIsOpen)
{
    Scene scene;
    ASSERT_TRUE(scene.root) << qPrintable(scene.error);
    QQuickItem* section = scene.item("section");
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(section);
    ASSERT_NE(node, nullptr);
    const auto open = [&] {
        const QAccessible::State state = node->state();
        return state.expandable && state.expanded && !state.collapsed;
    };
    EXPECT_TRUE(open());
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(open());
    EXPECT_TRUE(node->state().expandable && node->state().collapsed);
}

// A bottom sheet is named by its title, and follows it when it changes.
TEST(PressActions, ASheetIsNamedByItsTitle)
{
    Scene scene;
    ASSERT_TRUE(scene.root) << qPrintable(scene.error);
    QObject* sheet = scene.root->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    QMetaObject::invokeMethod(sheet, "open");
    QCoreApplication::processEvents();
    QQuickItem* box = sheet->property("contentItem").value<QQuickItem*>()->parentItem();
    ASSERT_NE(box, nullptr);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Dialog);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("New post"));
    sheet->setProperty("title", QStringLiteral("Edit post"));
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Edit post"));
}

// The box of an open popup of the scene.
QQuickItem* boxOf(QObject* popup)
{
    auto* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

// What a screen reader's bridge does: it turns accessibility on through the
// platform, and meets each object an event names as the event comes.
struct Bridge {
    Bridge()
    {
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) { event->accessibleInterface(); });
        turn(true);
    }
    ~Bridge()
    {
        turn(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    static void turn(bool on)
    {
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility()) {
            platform->setActive(on);
        } else {
            QAccessible::setActive(on);
        }
    }
};

// A popup that shows no title is named by its `spokenName`, and a drop-down's
// open list by the drop-down.
TEST(PressActions, APopupWithoutATitleIsNamedAsItShows)
{
    Bridge bridge;
    Scene scene;
    ASSERT_TRUE(scene.root) << qPrintable(scene.error);
    QObject* list = scene.item("folders")->property("popup").value<QObject*>();
    QObject* summary = scene.root->findChild<QObject*>(QStringLiteral("summary"));
    const std::pair<QObject*, QString> cases[] = {{list, QStringLiteral("Folder")}, {summary, QStringLiteral("Export summary")}};
    for (const auto& [popup, name] : cases) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NE(popup, nullptr);
        QMetaObject::invokeMethod(popup, "open");
        QCoreApplication::processEvents();
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(boxOf(popup));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(QAccessible::Name), name);
        QMetaObject::invokeMethod(popup, "close");
        QCoreApplication::processEvents();
    }
}

// A popup named by what it shows (a progress line) is named anew as that changes while it is shown.
TEST(PressActions, ASpokenNameFollowsWhatThePopupShows)
{
    Bridge bridge;
    Scene scene;
    ASSERT_TRUE(scene.root) << qPrintable(scene.error);
    QObject* summary = scene.root->findChild<QObject*>(QStringLiteral("summary"));
    ASSERT_NE(summary, nullptr);
    QMetaObject::invokeMethod(summary, "open");
    QCoreApplication::processEvents();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(boxOf(summary));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->text(QAccessible::Name), QStringLiteral("Export summary"));
    summary->setProperty("spokenName", QStringLiteral("Uploading list..."));
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Uploading list..."));
}

// The nodes of the window's tree with this role.
int nodesOfRole(QAccessibleInterface* node, QAccessible::Role role, int depth = 0)
{
    if (!node || depth > 40) {
        return 0;
    }
    int found = node->role() == role ? 1 : 0;
    for (int i = 0; i < node->childCount(); ++i) {
        found += nodesOfRole(node->child(i), role, depth + 1);
    }
    return found;
}

// A page without a title made while a reader listens reads as its content,
// not as a nameless tab over it; its password field is named by its placeholder.
TEST(PressActions, APageMadeWhileAReaderListensReadsAsItsContent)
{
    Bridge bridge;
    Scene scene;
    ASSERT_TRUE(scene.root) << qPrintable(scene.error);
    scene.item("later")->setProperty("active", true);
    QCoreApplication::processEvents();
    auto* field = scene.root->findChild<QQuickItem*>(QStringLiteral("password"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(nodesOfRole(QAccessible::queryAccessibleInterface(&scene.window), QAccessible::PageTab), 0);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->state().passwordEdit);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Password"));
}
