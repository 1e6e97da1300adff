/*
 * Declares the value types that carry feeds, profiles, notifications, comments, follows and
 * searches between JSON and the rest of the program. Answers come in through a static fromJson,
 * and the list answers hold a QList of an item type that has its own reader; requests go out
 * through toJson. ProfileLink has both directions, because links are part of a profile that is
 * read and of one that is published. An optional member can say "no value", while plain numbers
 * and flags start from the defaults written here.
 */
#pragma once

// The records the social API sends and receives. Readers take a decoded JSON
// object and fail (SocialRecordError) on the first key that breaks its rule;
// nothing is defaulted beyond what each field's rule allows. Their keys and
// fallbacks are the wire format.

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace varnhold {

// Being a std::runtime_error, it is also caught by handlers for std::exception; catch it by this
// type first where a malformed record must be told from other failures.
class SocialRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PostFeedItem {
    qint64 postId = 0;
    QString shareId;
    std::optional<QString> localId;
    std::optional<QString> caption;
    std::optional<QString> postedAt;
    bool isPinned = false;
    QString userId;
    QString username;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    QString listName;
    std::optional<QString> gameSystem;
    std::optional<QString> catalogue;
    // Unset and 0 are different states here, unlike the counters below, which start at 0 and
    // cannot say "not given".
    std::optional<qint64> points;
    std::optional<QString> detachment;
    qint64 totalLikes = 0;
    qint64 totalFollowers = 0;
    qint64 commentCount = 0;
    bool likedByMe = false;

    static PostFeedItem fromJson(const Json& json);
    // Compares all members, so two readings of one post differ as soon as totalLikes or likedByMe
    // changes. Equality means "nothing to redraw", not "same post"; postId is the field for that.
    bool operator==(const PostFeedItem&) const = default;
};

struct PostFeedResponse {
    QList<PostFeedItem> items;
    static PostFeedResponse fromJson(const Json& json);
};

struct ProfileLink {
    QString url;
    QString label;

    static ProfileLink fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ProfileLink&) const = default;
};

struct ProfileMetadata {
    QString username;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    qint64 totalLists = 0;
    qint64 totalFollowers = 0;
    qint64 totalFollowing = 0;
    std::optional<QString> lastPublished;
    QList<ProfileLink> links;
    // Three states: unset, false and true. Testing the optional itself is true for a stored false,
    // so look at the value as well.
    std::optional<bool> followedByMe;

    static ProfileMetadata fromJson(const Json& json);
};

enum class LinkSiteType { youtube, patreon, twitter, instagram, tiktok, twitch, discord, reddit, other };
// "LinkSiteType.<name>", for logs.
QString toString(LinkSiteType type);
// The kind of site a link points to, by its host; `other` when unknown or unparsable.
LinkSiteType detectSiteType(const QString& url);

enum class ProfileNotificationType { like, follow, comment, reply, mention, unknown };
QString toString(ProfileNotificationType type);

struct ProfileNotification {
    qint64 id = 0;
    QString actorId;
    QString actorUsername;
    ProfileNotificationType type = ProfileNotificationType::unknown;
    std::optional<QString> commentText;
    QString profileId;
    std::optional<qint64> postId;
    bool isRead = false;
    std::optional<QString> createdAt;

    static ProfileNotification fromJson(const Json& json);
};

struct NotificationsResponse {
    QList<ProfileNotification> items;
    // A number of its own: nothing in this type ties it to how many items have isRead false.
    qint64 unreadCount = 0;
    static NotificationsResponse fromJson(const Json& json);
};

struct ProfileComment {
    qint64 id = 0;
    QString userId;
    QString commenterUsername;
    QString commentText;
    // Replies are not nested in their parent. The list stays flat, and this id is the one link
    // from a reply to the comment it answers.
    std::optional<qint64> parentCommentId;
    std::optional<QString> createdAt;

    static ProfileComment fromJson(const Json& json);
};

struct CommentsListResponse {
    QList<ProfileComment> items;
    static CommentsListResponse fromJson(const Json& json);
};

struct FollowUser {
    QString userId;
    QString username;
    std::optional<QString> displayName;
    static FollowUser fromJson(const Json& json);
};

struct FollowListResponse {
    QList<FollowUser> items;
    static FollowListResponse fromJson(const Json& json);
};

struct UserSearchItem {
    QString userId;
    QString username;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    static UserSearchItem fromJson(const Json& json);
};

struct UserSearchResponse {
    QList<UserSearchItem> items;
    static UserSearchResponse fromJson(const Json& json);
};

struct CheckUsernameResponse {
    bool available = false;
    static CheckUsernameResponse fromJson(const Json& json);
};

struct PublishProfileRequest {
    QString username;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    // Elements are ready JSON values, so their shape is the caller's responsibility. Unset and an
    // empty vector are distinct states.
    std::optional<std::vector<Json>> lists;
    std::optional<QList<ProfileLink>> links;
    Json toJson() const;
};

// The answers below keep nothing; their readers only check the keys.
struct PublishProfileResponse {
    static PublishProfileResponse fromJson(const Json& json);
};
struct FollowResponse {
    static FollowResponse fromJson(const Json& json);
};
struct LikeResponse {
    static LikeResponse fromJson(const Json& json);
};

struct PostCommentRequest {
    QString text;
    QString commenterUsername;
    std::optional<qint64> parentCommentId;
    qint64 postId = 0;
    Json toJson() const;
};

} // namespace varnhold
