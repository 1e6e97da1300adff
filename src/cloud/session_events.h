#pragma once

// Tells screens that the signed-in account changed (a sign-in or a sign-out
// ended), so that each follows at once instead of at its next showing.

#include <QObject>
#include <QString>

namespace varnhold {

class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // What every screen says of a sign-in the server refused.
    static QString refusedTitle() { return QStringLiteral("Signed Out"); }
    static QString refusedMessage()
    {
        return QStringLiteral("Your sign-in is no longer accepted. Please sign in again to continue syncing.");
    }

signals:
    void sessionChanged();
    // The server no longer accepts the stored sign-in: the session ended
    // without a sign-out, and the player must sign in again (sessionChanged
    // comes too).
    void signInRefused();
};

} // namespace varnhold
