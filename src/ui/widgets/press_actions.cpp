#include "press_actions.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuickTemplates2/private/qquickoverlay_p.h>
#include <QtQuickTemplates2/private/qquickpopup_p.h>
#include <QtQuickTemplates2/private/qquickpopupitem_p_p.h>

namespace varnhold {
namespace {

PressActions* relay = nullptr;

// QObject::receivers, named where it may be.
struct Receivers : QObject {
    using QObject::receivers;
};

// Whether the item's Accessible object answers `action` itself, in QML.
bool answersItself(QQuickItem* item, const QString& action)
{
    QObject* accessible = QQuickAccessibleAttached::attachedProperties(item);
    if (!accessible) {
        return false;
    }
    const char* signal = action == QAccessibleActionInterface::pressAction() ? SIGNAL(pressAction())
                                                                              : SIGNAL(toggleAction());
    int (QObject::*receivers)(const char*) const = &Receivers::receivers;
    return (accessible->*receivers)(signal) > 0;
}

// What a click on `button` does: a checkable one toggles first (an exclusive
// one that is checked stays so), then says it was clicked.
void click(QQuickItem* button)
{
    const QPointer<QQuickItem> held = button;
    if (button->property("checkable").toBool()
        && !(button->property("checked").toBool() && button->property("autoExclusive").toBool())) {
        button->setProperty("checked", !button->property("checked").toBool());
        QMetaObject::invokeMethod(button, "toggled");
    }
    if (held) {
        QMetaObject::invokeMethod(held, "clicked");
    }
}

// Qt Quick's own interface of an item, whose press and toggle do what a
// click does and are listed once each.
class ClickableItem : public QAccessibleQuickItem {
public:
    explicit ClickableItem(QQuickItem* item)
        : QAccessibleQuickItem(item)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        QString said = QAccessibleQuickItem::text(kind);
        // A reader started after the window was built finds a button whose
        // content is drawn by the app without the name Qt gives it from its text.
        if (kind == QAccessible::Name && said.isEmpty() && isButton()) {
            said = item()->property("text").toString();
        }
        // A drop-down's own field, met by such a reader, is the drop-down's.
        QQuickItem* holder = item()->parentItem();
        if (kind == QAccessible::Name && said.isEmpty() && item()->inherits("QQuickTextInput") && holder
            && holder->inherits("QQuickComboBox")) {
            if (QAccessibleInterface* box = QAccessible::queryAccessibleInterface(holder)) {
                said = box->text(QAccessible::Name);
            }
        }
        // Qt hides a password field's name, lest it be the password; its
        // placeholder says what goes in it.
        if (kind == QAccessible::Name && said.isEmpty() && item()->inherits("QQuickTextInput")
            && QAccessibleQuickItem::state().passwordEdit) {
            said = item()->property("placeholderText").toString();
        }
        return said;
    }

    QAccessible::State state() const override
    {
        QAccessible::State said = QAccessibleQuickItem::state();
        // A row that opens and closes (its `expanded`) says which it is.
        const QVariant open = item()->property("expanded");
        if (open.typeId() == QMetaType::Bool) {
            said.expandable = true;
            said.expanded = open.toBool();
            said.collapsed = !open.toBool();
        }
        return said;
    }

    QStringList actionNames() const override
    {
        // Qt lists its role's actions, then each one a handler answers: the
        // same action may come twice.
        QStringList names = QAccessibleQuickItem::actionNames();
        if (isButton()) {
            if (!names.contains(pressAction())) {
                names.prepend(pressAction());
            }
            if (item()->property("checkable").toBool() && !names.contains(toggleAction())) {
                names.prepend(toggleAction());
            }
        }
        names.removeDuplicates();
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action != pressAction() && action != toggleAction()) {
            QAccessibleQuickItem::doAction(action);
            return;
        }
        QQuickItem* target = item();
        if (!target->isEnabled() || PressActions::behindModal(target)) {
            return;
        }
        // A checkable button's toggle is its click too: Qt's own would set
        // `checked` past the button's handlers and its binding.
        if (isButton() && !answersItself(target, action)) {
            click(target);
            return;
        }
        QAccessibleQuickItem::doAction(action);
    }

private:
    bool isButton() const { return item()->inherits("QQuickAbstractButton"); }
};

// The popup whose box `box` is.
QQuickPopup* popupOf(QQuickItem* box)
{
    return static_cast<QQuickPopupItemPrivate*>(QQuickItemPrivate::get(box))->popup;
}

// A popup's box, named by the popup's `title` where it has no name: Qt names
// a dialog so only when a reader was on before the dialog was made, and a
// drawer never.
void nameBox(QQuickItem* box)
{
    static const char* const kNamed = "varnholdTitle";
    QQuickPopup* popup = popupOf(box);
    auto* accessible = QQuickAccessibleAttached::attachedProperties(box);
    QObject* marks = accessible;
    // A name of the app's own (or Qt's) stays; one taken from an earlier title follows it.
    if (!popup || !accessible
        || (!accessible->name().isEmpty() && accessible->name() != marks->property(kNamed).toString())) {
        return;
    }
    QString title = popup->property("title").toString();
    // A popup that shows no title is named by its `spokenName`, if given; a
    // drop-down's list by its drop-down.
    if (title.isEmpty()) {
        title = popup->property("spokenName").toString();
    }
    if (title.isEmpty() && popup->parentItem() && popup->parentItem()->inherits("QQuickComboBox")) {
        if (auto* box = QQuickAccessibleAttached::attachedProperties(popup->parentItem())) {
            title = box->name();
        }
    }
    if (!title.isEmpty()) {
        accessible->setName(title);
        marks->setProperty(kNamed, title);
    }
}

// A reader started after the window was built finds each page a "page tab"
// with no name, where one started before finds the page's content alone: the
// page is set back out of its way.
void contentNotTab(QQuickItem* page)
{
    auto* accessible = QQuickAccessibleAttached::attachedProperties(page);
    // A page made while a reader listens is met as its Accessible object is
    // being made, before it is found: the name it will take is its title.
    const QString name = accessible ? accessible->name() : page->property("title").toString();
    // The role from the item itself: asking for its interface here would
    // come back into the factory that is making it.
    if (name.isEmpty() && QQuickItemPrivate::get(page)->accessibleRole() == QAccessible::PageTab) {
        QQuickItemPrivate::get(page)->isAccessible = false;
    }
}

// Sets right what Qt Quick leaves wrong of `item` when a reader starts late.
void tidy(QQuickItem* item)
{
    if (item->inherits("QQuickPopupItem")) {
        nameBox(item);
        if (QQuickPopup* popup = popupOf(item)) {
            // Its Accessible object may come only as it shows.
            QObject::connect(popup, SIGNAL(aboutToShow()), relay, SLOT(nameSheet()), Qt::UniqueConnection);
            QObject::connect(popup, SIGNAL(opened()), relay, SLOT(nameSheet()), Qt::UniqueConnection);
            if (popup->metaObject()->indexOfSignal("titleChanged()") >= 0) {
                QObject::connect(popup, SIGNAL(titleChanged()), relay, SLOT(nameSheet()), Qt::UniqueConnection);
            }
            // A name that follows what the dialog shows (a progress line) follows it while shown.
            if (popup->metaObject()->indexOfSignal("spokenNameChanged()") >= 0) {
                QObject::connect(popup, SIGNAL(spokenNameChanged()), relay, SLOT(nameSheet()), Qt::UniqueConnection);
            }
        }
    } else if (item->inherits("QQuickPage")) {
        contentNotTab(item);
    }
}

// Told when a screen reader starts or stops.
class ReaderStart : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        // After every control has taken its role and name for the reader.
        if (active) {
            QMetaObject::invokeMethod(relay, "tidyAll", Qt::QueuedConnection);
        }
    }
};

// Asked for each object a screen reader meets, before Qt Quick's own
// factories: makes the interface of a plain item (Qt Quick's own, with the
// actions of a click) and names a sheet's box. Pages keep Qt's.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    // Only at the most derived class, before Qt's factories meet the object.
    if (!item || !relay || className != QLatin1String(object->metaObject()->className())
        || !QQuickItemPrivate::get(item)->isAccessible) {
        return nullptr;
    }
    if (item->inherits("QQuickPage")) {
        tidy(item);
        return nullptr;
    }
    // A popup made while a reader listens (a menu has no name from Qt) is
    // named once made: naming it here would ask for the interface being made.
    if (item->inherits("QQuickPopupItem")) {
        QMetaObject::invokeMethod(
            relay, [box = QPointer<QQuickItem>(item)] {
                if (box) {
                    tidy(box);
                }
            },
            Qt::QueuedConnection);
    }
    if (item->metaObject()->indexOfSignal("expandedChanged()") >= 0) {
        QObject::connect(item, SIGNAL(expandedChanged()), relay, SLOT(tellOpened()), Qt::UniqueConnection);
    }
    return new ClickableItem(item);
}

// The box of the popup that shows `item`, its child in the window's overlay;
// null for an item of the page.
QQuickItem* popupBoxOf(QQuickItem* item)
{
    while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay")) {
        item = item->parentItem();
    }
    return item && item->parentItem() ? item : nullptr;
}

// Whether `box` is drawn over `other`, both children of the overlay.
bool above(QQuickItem* box, QQuickItem* other)
{
    if (box->z() != other->z()) {
        return box->z() > other->z();
    }
    const QList<QQuickItem*> order = box->parentItem()->childItems();
    return order.indexOf(box) > order.indexOf(other);
}

} // namespace

bool PressActions::behindModal(QQuickItem* item)
{
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window) {
        return false;
    }
    // Every open popup's box is a child of the window's overlay.
    QQuickItem* own = popupBoxOf(item);
    const QList<QQuickItem*> boxes = QQuickOverlay::overlay(window)->childItems();
    for (QQuickItem* box : boxes) {
        if (box == own || !box->isVisible() || !box->inherits("QQuickPopupItem")) {
            continue;
        }
        QQuickPopup* popup = popupOf(box);
        // A mouse reaches nothing under a modal popup but what is drawn over it.
        if (popup && popup->isModal() && popup->isVisible() && (!own || above(box, own))) {
            return true;
        }
    }
    return false;
}

void PressActions::install()
{
    if (relay) {
        return;
    }
    relay = new PressActions();
    QAccessible::installFactory(&accessibleFor);
    static ReaderStart start;
    QAccessible::installActivationObserver(&start);
}

void PressActions::tidyAll()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
            // The drawn tree: a page a StackView made is not its QObject child.
            QList<QQuickItem*> items{quick->contentItem()};
            while (!items.isEmpty()) {
                QQuickItem* item = items.takeLast();
                tidy(item);
                items += item->childItems();
            }
            const QList<QQuickPopup*> popups = quick->findChildren<QQuickPopup*>();
            for (QQuickPopup* popup : popups) {
                if (popup->contentItem() && popup->contentItem()->parentItem()) {
                    tidy(popup->contentItem()->parentItem());
                }
            }
        }
    }
}

void PressActions::tellOpened()
{
    // Only a row a reader has met is connected here.
    if (!sender()) {
        return;
    }
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(sender(), changed);
    QAccessible::updateAccessibility(&event);
}

void PressActions::nameSheet()
{
    auto* popup = qobject_cast<QQuickPopup*>(sender());
    QQuickItem* box = popup && popup->contentItem() ? popup->contentItem()->parentItem() : nullptr;
    if (box && box->inherits("QQuickPopupItem")) {
        nameBox(box);
    }
}

} // namespace varnhold
