#pragma once

// Tells screens that the signed-in account changed (a sign-in or a sign-out
// ended), so that each follows at once instead of at its next showing.

#include <QObject>

namespace varnhold {

class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void sessionChanged();
};

} // namespace varnhold
