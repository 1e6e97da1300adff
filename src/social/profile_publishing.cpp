/*
 * Makes shares of rosters for a public profile and works with a cache from roster id to share id
 * and content hash, so that an unchanged roster is not shared again. createShare parses the XML,
 * builds the payload, sends it and takes the id from the returned address. shareChosenRosters does
 * this for the public rosters the cache cannot answer, collecting a JSON entry for each success
 * and the names of those that fail. Loading and saving the cache are separate steps left to the
 * caller.
 */
#include "social/profile_publishing.h"

#include "cloud/firebase_rest_service.h"
#include "core/error.h"
#include "core/logging_service.h"
#include "core/secure_storage_service.h"
#include "engine/irosterrepository.h"
#include "gamedata/army_list_parser.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace varnhold {

// The hex MD5 of the UTF-8 text, used to notice changes and not as protection. Stored hashes are
// compared as strings, so another form or algorithm would make cached rosters look changed and
// share them again.
QString rosterContentHash(const QString& xml)
{
    return QString::fromLatin1(QCryptographicHash::hash(xml.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool isValidUsername(const QString& username)
{
    static const QRegularExpression rule(QStringLiteral("^[a-zA-Z0-9_.\\-]{3,30}$"));
    return rule.match(username).hasMatch();
}

QString usernameFromField(const QString& text)
{
    // Trimming first lets an "@" after blanks be found. At most one is removed and the result is
    // not checked: "@@ana" gives "@ana", which isValidUsername refuses.
    QString name = text.trimmed();
    if (name.startsWith(QLatin1Char('@'))) {
        name.remove(0, 1);
    }
    return name;
}

QString repairUsername(const QString& accountName)
{
    // Outer blanks are dropped before inner ones are replaced, so " Ana Lee " becomes "Ana_Lee"
    // without underscores at the ends.
    return accountName.trimmed().replace(QLatin1Char(' '), QLatin1Char('_'));
}

Json shareCacheToJson(const ShareCache& cache)
{
    Json out = Json::object();
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        out[it.key().toStdString()] = Json{{"shareId", it->shareId.toStdString()},
                                           {"contentHash", it->contentHash.toStdString()}};
    }
    return out;
}

ShareCache shareCacheFromJson(const Json& json)
{
    ShareCache cache;
    if (!json.is_object()) {
        return cache;
    }
    for (auto it = json.begin(); it != json.end(); ++it) {
        // One entry of the wrong shape discards the whole cache, which costs new shares but raises
        // no error.
        if (!it->is_object()) {
            return {};
        }
        const auto text = [&](const char* key) {
            auto member = it->find(key);
            // Missing or null members read as empty text and other types as their JSON text, the
            // number 42 as "42". An empty share id is later treated as no share.
            if (member == it->end() || member->is_null()) {
                return QString();
            }
            return member->is_string() ? QString::fromStdString(member->get<std::string>())
                                       : QString::fromStdString(member->dump());
        };
        cache.insert(QString::fromStdString(it.key()), ShareCacheEntry{text("shareId"), text("contentHash")});
    }
    return cache;
}

QString shareIdFromAddress(const QString& address)
{
    // Works on the path alone, so a query is ignored, and a trailing slash yields no empty
    // segment: "/lists/abc/" gives "abc".
    const QStringList segments = QUrl(address).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

ProfilePublisher::ProfilePublisher(Deps deps)
    : m_deps(std::move(deps))
{
}

// A missing store or a failed read gives an empty cache, since the loss merely means sharing
// again. saveCache throws without a store instead.
QCoro::Task<ShareCache> ProfilePublisher::loadCache(QString failurePrefix)
{
    ShareCache cache;
    if (!m_deps.store) {
        co_return cache;
    }
    try {
        auto read = m_deps.store->getProfileShareCache();
        const Json stored = co_await std::move(read);
        cache = shareCacheFromJson(stored);
    } catch (const std::exception& e) {
        LoggingService::debug(failurePrefix + errorText(e));
    }
    co_return cache;
}

QCoro::Task<> ProfilePublisher::saveCache(ShareCache cache)
{
    if (!m_deps.store) {
        throw KindedError(QStringLiteral("no secure store"));
    }
    auto write = m_deps.store->setProfileShareCache(shareCacheToJson(cache));
    co_await std::move(write);
}

QCoro::Task<QString> ProfilePublisher::createShare(QString rosterId, QString xml)
{
    ArmyListPtr roster = ArmyListParser::parseArmyList(xml);
    // An unreadable roster stops here, before anything is sent.
    if (!roster) {
        throw KindedError(QStringLiteral("the roster %1 cannot be read").arg(rosterId));
    }
    auto build = SharedArmyList::fromArmyList(roster, xml, m_deps.sources.get());
    SharedArmyList payload = co_await std::move(build);
    auto create = m_deps.identity->createProfileShare(std::move(payload));
    const QString address = co_await std::move(create);
    const QString shareId = shareIdFromAddress(address);
    if (shareId.isEmpty()) {
        throw KindedError(QStringLiteral("the share address %1 names no share").arg(address));
    }
    co_return shareId;
}

// The cache is shared with the caller, which sees the additions made here; nothing in this method
// saves it.
QCoro::Task<SharedRosters> ProfilePublisher::shareChosenRosters(std::shared_ptr<ShareCache> cache)
{
    SharedRosters out;
    IRosterRepository* rosters = m_deps.rosters;
    const QStringList ids = rosters->publicListIds();
    const QSet<QString> chosen(ids.cbegin(), ids.cend());
    const QVariantMap captions = rosters->publicListCaptions();
    // A copy: the summaries may be replaced while the shares are made.
    const QList<ArmyListMetadata> summaries = rosters->armyListMetadata();
    for (const ArmyListMetadata& summary : summaries) {
        if (!chosen.contains(summary.id)) {
            continue;
        }
        // Counted before the attempt, so it covers failures too: four public rosters, one cached,
        // two newly shared and one unreadable, give 4 here, three entries, 2 created and one
        // skipped.
        ++out.publicCount;
        Json entry = {{"id", summary.id.toStdString()},
                      {"name", summary.name.toStdString()},
                      {"points", summary.points},
                      {"gameSystem", summary.gameSystemName.toStdString()},
                      {"catalogue", summary.catalogue.toStdString()}};
        if (summary.detachment) {
            entry["detachment"] = summary.detachment->toStdString();
        }
        const QString caption = captions.value(summary.id).toString();
        if (!caption.isEmpty()) {
            entry["caption"] = caption.toStdString();
        }
        try {
            auto read = rosters->getRosterXml(summary.id);
            const QString xml = co_await std::move(read);
            const QString hash = rosterContentHash(xml);
            const auto cached = cache->constFind(summary.id);
            if (cached != cache->constEnd() && cached->contentHash == hash && !cached->shareId.isEmpty()) {
                entry["shareId"] = cached->shareId.toStdString();
                out.entries.push_back(std::move(entry));
                continue;
            }
            auto create = createShare(summary.id, xml);
            const QString shareId = co_await std::move(create);
            entry["shareId"] = shareId.toStdString();
            out.entries.push_back(std::move(entry));
            cache->insert(summary.id, ShareCacheEntry{shareId, hash});
            ++out.created;
        } catch (const std::exception& e) {
            LoggingService::debug(QStringLiteral("Could not create R2 share for %1: %2").arg(summary.id, errorText(e)));
            out.skipped.append(summary.name);
        }
    }
    co_return out;
}

} // namespace varnhold
