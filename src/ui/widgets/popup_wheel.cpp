#include "popup_wheel.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>

namespace varnhold {
namespace {

QQuickItem* overlayOf(QQuickWindow* window)
{
    for (QQuickItem* child : window->contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay")) {
            return child;
        }
    }
    return nullptr;
}

// The child of `item` drawn topmost at `at` (in the scene), as the pointer meets it.
QQuickItem* topChildAt(QQuickItem* item, QPointF at)
{
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem* child = *it;
        if (child->isVisible() && child->isEnabled() && child->contains(child->mapFromScene(at))) {
            return child;
        }
    }
    return nullptr;
}

bool modalShown(const QObject* popup)
{
    return popup && popup->inherits("QQuickPopup") && popup->property("visible").toBool()
           && popup->property("modal").toBool();
}

} // namespace

void PopupWheel::install(QObject* owner)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(new PopupWheel(owner));
    }
}

PopupWheel::PopupWheel(QObject* owner) : QObject(owner) {}

bool PopupWheel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel) {
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(watched);
    QQuickItem* overlay = window ? overlayOf(window) : nullptr;
    if (!overlay || !overlay->isVisible()) {
        return false;
    }
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF at = wheel->position();
    // The popup's box under the pointer, drawn over every other.
    QQuickItem* box = topChildAt(overlay, at);
    QObject* popup = box ? box->parent() : nullptr;
    if (!popup || !popup->inherits("QQuickPopup") || modalShown(popup)) {
        return false;
    }
    // Only where Qt would hold the wheel back: a modal popup is shown below.
    const QList<QQuickItem*> boxes = overlay->childItems();
    const bool overModal = std::any_of(boxes.begin(), boxes.end(), [box](QQuickItem* other) {
        return other != box && modalShown(other->parent());
    });
    if (!overModal) {
        return false;
    }
    // The innermost view under the pointer rolls, as the wheel rolls it anywhere else.
    QQuickItem* view = nullptr;
    for (QQuickItem* item = box; item; item = topChildAt(item, at)) {
        if (item->inherits("QQuickFlickable")) {
            view = item;
        }
    }
    if (!view) {
        return false;
    }
    // At the point as the window has it: the view maps it to its own.
    QWheelEvent rolled(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                       wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
    rolled.setTimestamp(wheel->timestamp());
    QCoreApplication::sendEvent(view, &rolled);
    return true;
}

} // namespace varnhold
