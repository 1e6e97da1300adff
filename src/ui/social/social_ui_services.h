#pragma once

// What the community screens work with, given by the composition root (or a
// test). A screen made before the services are attached loads nothing.

#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class FaviconCache;
class Notifier;
class PublicProfileApiService;
class SessionEvents;

struct SocialUiServices {
    // The social client; null while none can be made (no identity client).
    std::function<std::shared_ptr<PublicProfileApiService>()> api;
    // The signed-in user's record (localId, username, isAnonymous), or nothing.
    std::function<QCoro::Task<std::optional<QVariantMap>>()> currentUser;
    // Says when the signed-in account changes (sign-in, sign-out); may be null.
    SessionEvents* session = nullptr;
    std::function<void(const QString& route, const QVariant& arguments)> navigate;
    Notifier* notifier = nullptr;
    // Opens an address in the outside browser; false when the system cannot.
    std::function<bool(const QUrl&)> openUrl;
    FaviconCache* favicons = nullptr;
    // Host of the public share site, whose profile pages are /p/<username>.
    QString shareSiteHost;
    // A posted roster: fetched by its share id, checked against the downloaded
    // game systems, then made current and shown in the play view.
    std::function<QCoro::Task<ArmyListPtr>(QString shareId)> loadSharedList;
    std::function<QCoro::Task<QStringList>()> downloadedGameSystems;
    std::function<void(ArmyListPtr roster, QString shareId)> showRoster;
    // Refresh of profiles, posts and the bell; the search pause.
    int pollIntervalMs = 10000;
    int searchDelayMs = 400;
};

} // namespace varnhold
