/*
 * Turns the backend's JSON answers into records and the request records into JSON. Each fromJson
 * reads its fields through small helpers built on member, which refuses anything but an object and
 * treats null as missing. The helpers differ in strictness: required ones throw when a value is
 * missing, optional ones only when it has the wrong type, and lenient ones also take numbers
 * written as text. Some fields are read and their result dropped, which still makes a malformed
 * answer fail. A throw inside a list ends the reading of the whole answer.
 */
#include "social/social_records.h"

#include <QUrl>

#include <cmath>
#include <limits>

namespace varnhold {

namespace {

// Never returns, so callers may use the value right after their check. The message names the
// field, as in "postId: expected a number".
[[noreturn]] void fail(const char* key, const char* expected)
{
    throw SocialRecordError(std::string(key) + ": expected " + expected);
}

// The member, or null when it is missing or null.
const Json* member(const Json& json, const char* key)
{
    // This is what makes an empty or unreadable answer fail even for records whose fields are all
    // optional.
    if (!json.is_object()) {
        throw SocialRecordError("the record is not a JSON object");
    }
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return nullptr;
    }
    // Points into the caller's document, so it must not outlive it.
    return &*it;
}

// The value must be text, else the JSON library throws its own error type; callers test is_string
// first.
QString textOf(const Json& value) { return QString::fromStdString(value.get_ref<const std::string&>()); }

// A JSON number truncated toward zero; fails outside the 64-bit range.
std::optional<qint64> truncated(const Json& value)
{
    if (value.is_number_integer()) {
        // Values above the signed maximum, such as 9223372036854775808, would turn negative in the
        // conversion, so they are refused.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // The bounds lie a little inside the 64-bit range, because converting a double outside it
        // is undefined. NaN and infinity are refused as well.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) {
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

// Null fails like a missing field, but empty text is accepted.
QString requiredText(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    if (!v || !v->is_string()) {
        fail(key, "text");
    }
    return textOf(*v);
}

// Tolerates absence, not a wrong type: a number where text belongs throws.
std::optional<QString> optionalText(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        fail(key, "text");
    }
    return textOf(*v);
}

QString textOrEmpty(const Json& json, const char* key) { return optionalText(json, key).value_or(QString()); }

// Text is taken as it is and other values in their JSON form, so 5 gives "5" and true gives
// "true".
QString textFormOf(const Json& v) { return v.is_string() ? textOf(v) : QString::fromStdString(v.dump()); }

// Used for times, which may thus arrive as text or as a number without failing the record.
std::optional<QString> textForm(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    if (!v) {
        return std::nullopt;
    }
    return textFormOf(*v);
}

// A number written as text, such as "12", fails here; lenientId is the reader that accepts it.
qint64 requiredNumber(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    const auto n = v ? truncated(*v) : std::nullopt;
    if (!n) {
        fail(key, "a number");
    }
    return *n;
}

// A present value that is no number, or too large for 64 bits, throws and is not taken as missing.
std::optional<qint64> optionalNumber(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    if (!v) {
        return std::nullopt;
    }
    const auto n = truncated(*v);
    if (!n) {
        fail(key, "a number");
    }
    return n;
}

qint64 numberOr0(const Json& json, const char* key) { return optionalNumber(json, key).value_or(0); }

std::optional<bool> optionalFlag(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        fail(key, "a flag");
    }
    return v->get<bool>();
}

bool flagOrFalse(const Json& json, const char* key) { return optionalFlag(json, key).value_or(false); }

// optionalFlag already throws for a wrong type, so the test here catches a missing or null flag.
bool requiredFlag(const Json& json, const char* key)
{
    const auto f = optionalFlag(json, key);
    if (!f) {
        fail(key, "a flag");
    }
    return *f;
}

// The whole text must be a number that fits in 64 bits: "12" gives 12, while "12a" and empty text
// give nothing.
std::optional<qint64> parsedDecimal(const QString& text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// 12, 12.7 and "12" all give 12. An unreadable value gives nothing and does not throw, so callers
// cannot tell it from a missing one.
std::optional<qint64> lenientOptionalId(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    if (!v) {
        return std::nullopt;
    }
    if (v->is_number()) {
        return truncated(*v);
    }
    return parsedDecimal(textFormOf(*v));
}

// An id that is missing or cannot be read throws, so no record gets a made-up 0 as its id.
qint64 lenientId(const Json& json, const char* key)
{
    if (!member(json, key)) {
        fail(key, "an id");
    }
    const auto id = lenientOptionalId(json, key);
    if (!id) {
        fail(key, "an id");
    }
    return *id;
}

// Never fails: none is 0, a number is truncated, other values' text is parsed.
qint64 lenientInt(const Json& json, const char* key)
{
    // The object test comes first because member would throw for anything else, and this reader
    // must not.
    const Json* v = json.is_object() ? member(json, key) : nullptr;
    if (!v) {
        return 0;
    }
    if (v->is_number()) {
        return truncated(*v).value_or(0);
    }
    return parsedDecimal(textFormOf(*v)).value_or(0);
}

// A missing list is an empty one. One element that is no object, or that its own fromJson refuses,
// fails the whole list; nothing is skipped.
template <typename Record>
QList<Record> recordList(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    QList<Record> out;
    if (!v) {
        return out;
    }
    if (!v->is_array()) {
        fail(key, "a list");
    }
    out.reserve(static_cast<qsizetype>(v->size()));
    for (const Json& element : *v) {
        if (!element.is_object()) {
            fail(key, "a list of records");
        }
        out.append(Record::fromJson(element));
    }
    return out;
}

// The values are not kept. The call is there for its throw when a present limit or offset is not a
// number.
void checkPage(const Json& json)
{
    optionalNumber(json, "limit");
    optionalNumber(json, "offset");
}

} // namespace

// The post number, share id and author must be there, while missing counts become 0 and missing
// flags false. The number has to be a JSON number, unlike the postId of a notification.
PostFeedItem PostFeedItem::fromJson(const Json& json)
{
    PostFeedItem p;
    p.postId = requiredNumber(json, "postId");
    p.shareId = requiredText(json, "shareId");
    p.localId = optionalText(json, "localId");
    p.caption = optionalText(json, "caption");
    p.postedAt = textForm(json, "postedAt");
    p.isPinned = flagOrFalse(json, "isPinned");
    p.userId = requiredText(json, "userId");
    p.username = requiredText(json, "username");
    p.displayName = optionalText(json, "displayName");
    p.avatarUrl = optionalText(json, "avatarUrl");
    p.listName = textOrEmpty(json, "listName");
    p.gameSystem = optionalText(json, "gameSystem");
    p.catalogue = optionalText(json, "catalogue");
    p.points = optionalNumber(json, "points");
    p.detachment = optionalText(json, "detachment");
    p.totalLikes = numberOr0(json, "totalLikes");
    p.totalFollowers = numberOr0(json, "totalFollowers");
    p.commentCount = numberOr0(json, "commentCount");
    p.likedByMe = flagOrFalse(json, "likedByMe");
    return p;
}

PostFeedResponse PostFeedResponse::fromJson(const Json& json)
{
    PostFeedResponse r;
    r.items = recordList<PostFeedItem>(json, "items");
    checkPage(json);
    // Checked for its type only; the record does not keep it.
    optionalText(json, "sort");
    return r;
}

ProfileLink ProfileLink::fromJson(const Json& json)
{
    return {textOrEmpty(json, "url"), textOrEmpty(json, "label")};
}

// Both fields are written even when empty, so a link without a label is sent with "".
Json ProfileLink::toJson() const
{
    Json j = Json::object();
    j["url"] = url;
    j["label"] = label;
    return j;
}

// The user id, profile address and version must be present although they are not kept, so an
// answer without them is refused.
ProfileMetadata ProfileMetadata::fromJson(const Json& json)
{
    ProfileMetadata m;
    requiredText(json, "userId");
    m.username = requiredText(json, "username");
    m.displayName = optionalText(json, "displayName");
    m.bio = optionalText(json, "bio");
    optionalText(json, "avatarUrl");
    requiredText(json, "profileUrl");
    requiredText(json, "profileVersion");
    m.totalLists = numberOr0(json, "totalLists");
    m.totalFollowers = numberOr0(json, "totalFollowers");
    m.totalFollowing = numberOr0(json, "totalFollowing");
    optionalNumber(json, "totalLikes");
    optionalFlag(json, "isPublished");
    optionalText(json, "createdAt");
    optionalText(json, "updatedAt");
    m.lastPublished = optionalText(json, "lastPublished");
    m.links = recordList<ProfileLink>(json, "links");
    // Stays optional, so an answer that says nothing differs from one that says false.
    m.followedByMe = optionalFlag(json, "followedByMe");
    return m;
}

// The enum value is the index, so the names must stay in the order of the enumerators, and a new
// enumerator needs its name here.
QString toString(LinkSiteType type)
{
    static const char* const kNames[] = {"youtube", "patreon", "twitter", "instagram", "tiktok",
                                         "twitch",  "discord", "reddit",  "other"};
    return QStringLiteral("LinkSiteType.") + QLatin1String(kNames[static_cast<int>(type)]);
}

LinkSiteType detectSiteType(const QString& url)
{
    const QUrl parsed(url.toLower(), QUrl::StrictMode);
    if (!parsed.isValid()) {
        return LinkSiteType::other;
    }
    const QString host = parsed.host();
    if (host.isEmpty()) {
        return LinkSiteType::other;
    }
    struct Site {
        LinkSiteType type;
        const char* hosts[2];
    };
    // Contained anywhere in the host, in this order.
    static const Site kSites[] = {
        {LinkSiteType::youtube, {"youtube.com", "youtu.be"}},
        {LinkSiteType::patreon, {"patreon.com", nullptr}},
        {LinkSiteType::twitter, {"twitter.com", "x.com"}},
        {LinkSiteType::instagram, {"instagram.com", nullptr}},
        {LinkSiteType::tiktok, {"tiktok.com", nullptr}},
        {LinkSiteType::twitch, {"twitch.tv", nullptr}},
        {LinkSiteType::discord, {"discord.gg", "discord.com"}},
        {LinkSiteType::reddit, {"reddit.com", nullptr}},
    };
    for (const Site& site : kSites) {
        for (const char* name : site.hosts) {
            // Sites with a single host name have null in the second place, which is skipped here.
            if (name && host.contains(QLatin1String(name))) {
                return site.type;
            }
        }
    }
    return LinkSiteType::other;
}

// As with the site types, the names are indexed by the enum value and must follow its order.
QString toString(ProfileNotificationType type)
{
    static const char* const kNames[] = {"like", "follow", "comment", "reply", "mention", "unknown"};
    return QStringLiteral("ProfileNotificationType.") + QLatin1String(kNames[static_cast<int>(type)]);
}

// Ids may come as numbers or as text here. An unreadable postId leaves the notification without a
// post, but an unreadable id refuses it.
ProfileNotification ProfileNotification::fromJson(const Json& json)
{
    ProfileNotification n;
    n.id = lenientId(json, "id");
    optionalText(json, "recipientId");
    n.actorId = textOrEmpty(json, "actorId");
    n.actorUsername = textOrEmpty(json, "actorUsername");
    const QString type = optionalText(json, "type").value_or(QString());
    static const std::pair<const char*, ProfileNotificationType> kTypes[] = {
        {"like", ProfileNotificationType::like},       {"follow", ProfileNotificationType::follow},
        {"comment", ProfileNotificationType::comment}, {"reply", ProfileNotificationType::reply},
        {"mention", ProfileNotificationType::mention},
    };
    // The comparison is exact, so "Like" does not match. A type not in the table leaves the
    // record's default in place and does not fail the list.
    for (const auto& [name, value] : kTypes) {
        if (type == QLatin1String(name)) {
            n.type = value;
        }
    }
    n.commentText = optionalText(json, "commentText");
    n.profileId = textOrEmpty(json, "profileId");
    n.postId = lenientOptionalId(json, "postId");
    n.isRead = flagOrFalse(json, "isRead");
    n.createdAt = textForm(json, "createdAt");
    return n;
}

NotificationsResponse NotificationsResponse::fromJson(const Json& json)
{
    NotificationsResponse r;
    r.items = recordList<ProfileNotification>(json, "items");
    // Taken from the answer and not counted from the items, which are only one page.
    r.unreadCount = numberOr0(json, "unreadCount");
    checkPage(json);
    return r;
}

// profileId must be present but is not kept. A parentCommentId that cannot be read comes out as no
// parent.
ProfileComment ProfileComment::fromJson(const Json& json)
{
    ProfileComment c;
    c.id = lenientId(json, "id");
    requiredText(json, "profileId");
    c.userId = requiredText(json, "userId");
    c.commenterUsername = requiredText(json, "commenterUsername");
    c.commentText = requiredText(json, "commentText");
    c.parentCommentId = lenientOptionalId(json, "parentCommentId");
    c.createdAt = textForm(json, "createdAt");
    textForm(json, "updatedAt");
    return c;
}

CommentsListResponse CommentsListResponse::fromJson(const Json& json)
{
    CommentsListResponse r;
    r.items = recordList<ProfileComment>(json, "items");
    // lenientInt does not throw, so an odd limit or offset leaves the comments readable, where
    // checkPage would refuse the page.
    lenientInt(json, "limit");
    lenientInt(json, "offset");
    return r;
}

FollowUser FollowUser::fromJson(const Json& json)
{
    FollowUser u;
    u.userId = requiredText(json, "userId");
    u.username = requiredText(json, "username");
    u.displayName = optionalText(json, "displayName");
    // Checked but not kept, unlike in UserSearchItem, which stores the picture's address.
    optionalText(json, "avatarUrl");
    return u;
}

FollowListResponse FollowListResponse::fromJson(const Json& json)
{
    FollowListResponse r;
    r.items = recordList<FollowUser>(json, "items");
    checkPage(json);
    return r;
}

UserSearchItem UserSearchItem::fromJson(const Json& json)
{
    UserSearchItem u;
    u.userId = requiredText(json, "userId");
    u.username = requiredText(json, "username");
    u.displayName = optionalText(json, "displayName");
    u.avatarUrl = optionalText(json, "avatarUrl");
    return u;
}

UserSearchResponse UserSearchResponse::fromJson(const Json& json)
{
    UserSearchResponse r;
    r.items = recordList<UserSearchItem>(json, "items");
    checkPage(json);
    return r;
}

// The flag is required, so an answer without it throws and is not read as a free or a taken name.
CheckUsernameResponse CheckUsernameResponse::fromJson(const Json& json)
{
    return {requiredFlag(json, "available")};
}

// Fields that are not set are left out, but set and empty ones are sent as "" or an empty list.
// The keys use underscores here, while the answers are read with camel-case keys.
Json PublishProfileRequest::toJson() const
{
    Json j = Json::object();
    j["username"] = username;
    if (displayName) {
        j["display_name"] = *displayName;
    }
    if (bio) {
        j["bio"] = *bio;
    }
    if (lists) {
        j["lists"] = Json(*lists);
    }
    if (links) {
        Json array = Json::array();
        for (const ProfileLink& link : *links) {
            array.push_back(link.toJson());
        }
        j["links"] = std::move(array);
    }
    return j;
}

// Only checks the answer; the record itself carries nothing. A success answer without one of the
// four texts still throws.
PublishProfileResponse PublishProfileResponse::fromJson(const Json& json)
{
    requiredText(json, "userId");
    requiredText(json, "username");
    requiredText(json, "profileVersion");
    requiredText(json, "profileUrl");
    optionalNumber(json, "totalLists");
    return {};
}

// All flags are optional, so {} passes; a flag of the wrong type or an answer that is no object
// throws. LikeResponse works the same way.
FollowResponse FollowResponse::fromJson(const Json& json)
{
    optionalFlag(json, "following");
    optionalFlag(json, "alreadyFollowing");
    optionalFlag(json, "removed");
    return {};
}

LikeResponse LikeResponse::fromJson(const Json& json)
{
    optionalFlag(json, "liked");
    optionalFlag(json, "alreadyLiked");
    return {};
}

Json PostCommentRequest::toJson() const
{
    Json j = Json::object();
    j["text"] = text;
    j["commenter_username"] = commenterUsername;
    // Written only for a reply to another comment, while post_id is sent with each comment.
    if (parentCommentId) {
        j["parent_comment_id"] = *parentCommentId;
    }
    j["post_id"] = postId;
    return j;
}

} // namespace varnhold
