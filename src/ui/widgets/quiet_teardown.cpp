#include "quiet_teardown.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QSet>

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
    auto* rootItem = qobject_cast<QQuickItem*>(root);
    if (rootItem) {
        rootItem->setVisible(false);
    }
    // What the root owns (a closed dialog's box and contents belong to the
    // page yet sit in no item of it), and every item placed under what it
    // owns: the rows of a ListView or a Repeater belong to their delegate
    // model, not to the page, and come apart with it all the same. An item
    // merely shown above the page (a popup's box in the overlay) is in
    // neither, and is not the page's to hide.
    QSet<QQuickItem*> seen;
    QList<QQuickItem*> pending = root->findChildren<QQuickItem*>();
    if (rootItem) {
        pending.append(rootItem->childItems());
    }
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (seen.contains(item)) {
            continue;
        }
        seen.insert(item);
        item->setVisible(false);
        pending.append(item->childItems());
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
