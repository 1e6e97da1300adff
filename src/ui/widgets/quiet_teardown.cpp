#include "quiet_teardown.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>

namespace varnhold {

void QuietTeardown::install(QObject* owner)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(new QuietTeardown(owner));
    }
}

QuietTeardown::QuietTeardown(QObject* owner) : QObject(owner) {}

void QuietTeardown::hideOwnedItems(QObject* root)
{
    if (!root) {
        return;
    }
    // The root first: its tree goes out of view while every part of it lives,
    // and the rest is then hidden without a change anyone sees.
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        item->setVisible(false);
    }
    // By ownership, not by the item tree: a closed dialog's box and contents
    // belong to the page yet sit in no item of it, and an item merely placed
    // inside (a popup's box in the overlay) is not the page's to hide.
    const QList<QQuickItem*> owned = root->findChildren<QQuickItem*>();
    for (QQuickItem* item : owned) {
        item->setVisible(false);
    }
}

bool QuietTeardown::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete) {
        hideOwnedItems(watched);
    }
    return false;
}

} // namespace varnhold
