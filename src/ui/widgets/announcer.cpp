#include "announcer.h"

#include <QAccessible>

namespace varnhold {

Announcer::Announcer(QObject* parent) : QObject(parent) {}

void Announcer::announce(QObject* item)
{
    if (!item) {
        return;
    }
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
    if (!node) {
        return;
    }
    // Without a reader running the system drops both events.
    // The name may have changed with the message; a reader that keeps names
    // learns the new one before it is told to read it.
    QAccessibleEvent named(item, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent alert(item, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit announced(node->text(QAccessible::Name));
}

} // namespace varnhold
