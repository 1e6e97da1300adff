#include "press_actions.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace varnhold {
namespace {

PressActions* relay = nullptr;

// QObject::receivers, named where it may be.
struct Receivers : QObject {
    using QObject::receivers;
};

// A control's Accessible object, a child of it once made.
QObject* accessibleOf(QObject* item)
{
    for (QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            return child;
        }
    }
    return nullptr;
}

// Asked for each object a screen reader meets, before Qt Quick's own factory
// makes its interface: wires the press, and leaves the making to Qt Quick.
QAccessibleInterface* wirePress(const QString& className, QObject* object)
{
    static const QString kButton = QStringLiteral("QQuickAbstractButton");
    static const char* const kWired = "varnholdPressWired";
    if (className != kButton || !object || !relay) {
        return nullptr;
    }
    // Only an item a screen reader is shown (a running reader gives each
    // control its Accessible object).
    QObject* accessible = accessibleOf(object);
    if (!accessible || accessible->property(kWired).toBool()) {
        return nullptr;
    }
    accessible->setProperty(kWired, true);
    int (QObject::*receivers)(const char*) const = &Receivers::receivers;
    if ((accessible->*receivers)(SIGNAL(pressAction())) == 0) {
        QObject::connect(accessible, SIGNAL(pressAction()), relay, SLOT(press()));
    }
    // A checkable button's toggle is its click too: Qt's own would set
    // `checked` past the button's handlers and its binding.
    if (object->property("checkable").toBool() && (accessible->*receivers)(SIGNAL(toggleAction())) == 0) {
        QObject::connect(accessible, SIGNAL(toggleAction()), relay, SLOT(press()));
    }
    return nullptr;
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
    QQuickItem* own = popupBoxOf(item);
    const QList<QObject*> objects = window->findChildren<QObject*>();
    for (QObject* object : objects) {
        if (!object->inherits("QQuickPopup") || !object->property("visible").toBool()
            || !object->property("modal").toBool()) {
            continue;
        }
        auto* content = object->property("contentItem").value<QQuickItem*>();
        QQuickItem* box = content ? popupBoxOf(content) : nullptr;
        if (!box || box == own) {
            continue;
        }
        // A mouse reaches nothing under a modal popup but what is drawn over it.
        if (!own || above(box, own)) {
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
    QAccessible::installFactory(&wirePress);
}

void PressActions::press()
{
    const QPointer<QObject> button = sender() ? sender()->parent() : nullptr;
    if (!button || !button->property("enabled").toBool() || behindModal(qobject_cast<QQuickItem*>(button.data()))) {
        return;
    }
    // As a click: a checkable button toggles first (an exclusive one that is
    // checked stays so), then says it was clicked.
    if (button->property("checkable").toBool()
        && !(button->property("checked").toBool() && button->property("autoExclusive").toBool())) {
        button->setProperty("checked", !button->property("checked").toBool());
        QMetaObject::invokeMethod(button, "toggled");
    }
    if (button) {
        QMetaObject::invokeMethod(button, "clicked");
    }
}

} // namespace varnhold
