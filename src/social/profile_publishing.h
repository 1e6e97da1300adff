#pragma once

// Publishing the signed-in user's rosters on the public profile: the user-name
// rule, the content hash that tells a changed roster from an unchanged one,
// the stored share cache, and the sharing of the chosen rosters. The own
// profile screen and automatic republishing both work through it, so an
// unchanged roster keeps its share wherever the publish starts.

#include "cloud/shared_army_list.h"
#include "core/json.h"
#include "social/social_records.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace varnhold {

class FirebaseRestService;
class IRosterRepository;
class SecureStorageService;

// MD5 of the XML's UTF-8 bytes, 32 lower-case hex digits.
QString rosterContentHash(const QString& xml);

// 3 to 30 of ASCII letters, digits, "_", "." and "-".
bool isValidUsername(const QString& username);
// What the user typed, trimmed, without one leading "@".
QString usernameFromField(const QString& text);
// An account's user name as the field starts with it: trimmed, spaces as "_".
QString repairUsername(const QString& accountName);

struct ShareCacheEntry {
    QString shareId;
    QString contentHash;
    bool operator==(const ShareCacheEntry&) const = default;
};
// By roster id; entries are only added or replaced.
using ShareCache = QMap<QString, ShareCacheEntry>;

Json shareCacheToJson(const ShareCache& cache);
ShareCache shareCacheFromJson(const Json& json);

// The share id of a created share: the last path segment of its address.
// Empty when the address has none.
QString shareIdFromAddress(const QString& address);

// The texts of the messages a publish shows (title "Profile").
namespace publish_texts {
inline const QString usernameRequired = QStringLiteral("Username is required");
inline const QString usernameRule = QStringLiteral("Username must be 3-30 characters: letters, numbers, _ . -");
inline const QString usernameTakenField = QStringLiteral("Username already taken — try a different one");
inline const QString noShares = QStringLiteral("Could not create shares. Check your connection.");
inline const QString failed = QStringLiteral("Failed to update. Try again later.");
inline const QString conflict = QStringLiteral("That username is already taken. Choose a different one.");
inline const QString updated = QStringLiteral("Updated");
} // namespace publish_texts

// What sharing the chosen rosters gave: the published list entries in the
// order of the roster summaries, and the names of the rosters left out.
struct SharedRosters {
    std::vector<Json> entries;
    QStringList skipped;
    int created = 0;  // new shares made
    int publicCount = 0;
};

class ProfilePublisher {
public:
    struct Deps {
        std::shared_ptr<FirebaseRestService> identity;
        IRosterRepository* rosters = nullptr;
        std::shared_ptr<SecureStorageService> store;
        // The rules and text exports of each share; none leaves them out.
        std::shared_ptr<ISharePayloadSources> sources;
    };

    explicit ProfilePublisher(Deps deps);

    // An empty cache when none is stored or it cannot be read (logged).
    QCoro::Task<ShareCache> loadCache(QString failurePrefix);
    // Throws when the store refuses.
    QCoro::Task<> saveCache(ShareCache cache);

    // A new share of the roster's current XML; throws on any failure, also
    // for an address without a share id.
    QCoro::Task<QString> createShare(QString rosterId, QString xml);

    // Every chosen roster with a share of its current content: unchanged
    // rosters reuse their cached share, the others get a new one and their
    // cache entry is replaced. Never fails; a roster that cannot be shared is
    // logged and named in `skipped`.
    QCoro::Task<SharedRosters> shareChosenRosters(std::shared_ptr<ShareCache> cache);

private:
    Deps m_deps;
};

} // namespace varnhold
