#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace varnhold {

// What the roster engine needs of the identity and document-store client: the
// signed-in user, the periodic token refresh and the remote integration switches.
// The cloud layer fills it at start-up; without one the controller behaves as if
// nobody is signed in and every integration is hidden.
class IIdentityService {
public:
    virtual ~IIdentityService() = default;

    // The current user (keys such as localId, email, isAnonymous), or nothing when signed out.
    virtual QCoro::Task<std::optional<QVariantMap>> getCurrentUser() = 0;
    // A fresh identity token, or nothing when the refresh failed.
    virtual QCoro::Task<std::optional<QString>> refreshIdToken() = 0;
    // Lets the next calls go to the network again.
    virtual void resetOfflineFlag() = 0;
    // The server refused the stored sign-in and nobody has signed in since: the
    // player must sign in again, and what waits to be synced is kept meanwhile.
    virtual bool sessionRefused() const { return false; }
    // The boolean field `visible` of the document config/<documentId>; false on any failure.
    virtual QCoro::Task<bool> isConfigVisible(const QString& documentId) = 0;
};

} // namespace varnhold
