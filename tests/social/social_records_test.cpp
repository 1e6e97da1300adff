/*
 * Passes JSON built in memory to the record readers and checks the resulting fields or the
 * SocialRecordError, then checks the text that request records produce. The helpers build a record
 * that reads without error, and a case changes or erases a key in it, so a failure points at that
 * key. Strictness is decided field by field: some values are converted, some unusable ones become
 * nothing, and others fail the whole record. Requests are compared as dumped text, which fixes key
 * names and key order too.
 */
#include "social/social_records.h"

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Keys in extra replace those of the base or are added to it, so post({{"shareId", 5}}) is a good
// record with one wrong field. A key cannot be removed this way; that takes erase on the result.
Json post(Json extra = Json::object())
{
    Json j = {{"postId", 3}, {"shareId", "s1"}, {"userId", "u1"}, {"username", "castellan"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        j[it.key()] = it.value();
    }
    return j;
}

Json metadata()
{
    return {{"userId", "u1"}, {"username", "castellan"}, {"profileUrl", "https://x/u"}, {"profileVersion", "v1"}};
}

} // namespace

TEST(SocialRecords, PostReadingFollowsEachFieldsRule)
{
    const PostFeedItem plain = PostFeedItem::fromJson(post());
    EXPECT_EQ(plain.listName, QString());
    EXPECT_EQ(plain.totalLikes, 0);
    EXPECT_FALSE(plain.points);
    EXPECT_FALSE(plain.isPinned);

    // A fraction is cut off toward zero: 1995.0 gives 1995 and -12.7 gives -12, not -13.
    EXPECT_EQ(PostFeedItem::fromJson(post({{"points", 1995.0}})).points, 1995);
    EXPECT_EQ(PostFeedItem::fromJson(post({{"points", -12.7}})).points, -12);
    EXPECT_EQ(PostFeedItem::fromJson(post({{"postedAt", 1700000000}})).postedAt, QStringLiteral("1700000000"));
    // An explicit null reads the same as a missing key.
    EXPECT_EQ(PostFeedItem::fromJson(post({{"caption", nullptr}})).caption, std::nullopt);

    // Nothing is converted for these fields: "12" is not a number, true is not a count, and 1e300
    // is a number but far beyond a 64-bit integer.
    const Json broken[] = {
        post({{"postId", "12"}}),   post({{"shareId", 5}}),      post({{"points", "12"}}),
        post({{"isPinned", "yes"}}), post({{"totalLikes", true}}), post({{"points", 1e300}}),
    };
    for (const Json& j : broken) {
        EXPECT_THROW(PostFeedItem::fromJson(j), SocialRecordError) << j.dump();
    }
    Json missing = post();
    missing.erase("username");
    EXPECT_THROW(PostFeedItem::fromJson(missing), SocialRecordError);
    // One unreadable item fails the whole page. A page without items is merely empty, but a limit
    // that is present must be a number.
    EXPECT_THROW(PostFeedResponse::fromJson(Json{{"items", Json::array({1})}}), SocialRecordError);
    EXPECT_THROW(PostFeedResponse::fromJson(Json{{"items", Json::array()}, {"limit", "30"}}), SocialRecordError);
    EXPECT_EQ(PostFeedResponse::fromJson(Json::object()).items.size(), 0);
}

TEST(SocialRecords, NotificationsCommentsAndLenientIds)
{
    const auto notification = [](Json extra) {
        Json j = {{"id", 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            j[it.key()] = it.value();
        }
        return ProfileNotification::fromJson(j);
    };
    // The notification's own id may be digits in a string, but it must be there and readable.
    // postId is only a reference, so "x" becomes nothing, and 9.9 is cut to 9.
    EXPECT_EQ(notification({{"id", "42"}}).id, 42);
    EXPECT_THROW(notification({{"id", "x"}}), SocialRecordError);
    EXPECT_THROW(ProfileNotification::fromJson(Json::object()), SocialRecordError);
    EXPECT_EQ(notification({{"postId", "x"}}).postId, std::nullopt);
    EXPECT_EQ(notification({{"postId", 9.9}}).postId, 9);
    // Type names match by exact case, so "Like" is unknown. A missing type is unknown too, while a
    // value that is not a string throws.
    EXPECT_EQ(notification({{"type", "Like"}}).type, ProfileNotificationType::unknown);
    EXPECT_EQ(notification({{"type", "reply"}}).type, ProfileNotificationType::reply);
    // The empty braces make a null Json, over which the loop runs zero times, leaving just
    // {"id":1}.
    EXPECT_EQ(notification({}).type, ProfileNotificationType::unknown);
    EXPECT_THROW(notification({{"type", 3}}), SocialRecordError);
    EXPECT_EQ(toString(ProfileNotificationType::mention), QStringLiteral("ProfileNotificationType.mention"));

    Json comment = {{"id", 1},           {"profileId", "p"}, {"userId", "u"},
                    {"commenterUsername", "c"}, {"commentText", "hi"}, {"parentCommentId", "7"}};
    EXPECT_EQ(ProfileComment::fromJson(comment).parentCommentId, 7);
    Json noText = comment;
    noText.erase("commentText");
    EXPECT_THROW(ProfileComment::fromJson(noText), SocialRecordError);
    // The comments page never fails on its paging numbers.
    EXPECT_EQ(CommentsListResponse::fromJson(Json{{"items", Json::array({comment})}, {"limit", "abc"}}).items.size(),
              1);
}

TEST(SocialRecords, MetadataAndRequestsOnTheWire)
{
    const ProfileMetadata m = ProfileMetadata::fromJson(metadata());
    EXPECT_TRUE(m.links.isEmpty());
    // Three states are kept apart: absent means the server did not say, which differs from an
    // explicit false.
    EXPECT_EQ(m.followedByMe, std::nullopt);
    Json followed = metadata();
    followed["followedByMe"] = false;
    EXPECT_EQ(ProfileMetadata::fromJson(followed).followedByMe, false);
    for (const char* key : {"userId", "profileUrl", "profileVersion"}) {
        Json j = metadata();
        j.erase(key);
        EXPECT_THROW(ProfileMetadata::fromJson(j), SocialRecordError) << key;
    }
    EXPECT_THROW(CheckUsernameResponse::fromJson(Json::object()), SocialRecordError);
    EXPECT_THROW(PublishProfileResponse::fromJson(Json{{"userId", "u"}, {"username", "n"}, {"profileUrl", "x"}}),
                 SocialRecordError);

    // Optional members that are unset are left out of the body, not written as null.
    EXPECT_EQ(PublishProfileRequest{QStringLiteral("castellan")}.toJson().dump(), R"({"username":"castellan"})");
    PublishProfileRequest full{QStringLiteral("n"), QStringLiteral("N"), QStringLiteral("b"),
                               std::vector<Json>{Json{{"id", "r1"}}},
                               QList<ProfileLink>{{QStringLiteral("https://a"), QString()}}};
    // A link with a null label still gets the key, with an empty string.
    EXPECT_EQ(full.toJson().dump(),
              R"({"username":"n","display_name":"N","bio":"b","lists":[{"id":"r1"}],"links":[{"url":"https://a","label":""}]})");
    EXPECT_EQ((PostCommentRequest{QStringLiteral("hi"), QStringLiteral("c"), std::nullopt, 5}.toJson().dump()),
              R"({"text":"hi","commenter_username":"c","post_id":5})");
    EXPECT_EQ((PostCommentRequest{QStringLiteral("hi"), QStringLiteral("c"), 2, 5}.toJson().dump()),
              R"({"text":"hi","commenter_username":"c","parent_comment_id":2,"post_id":5})");
}

TEST(SocialRecords, SiteTypesByHost)
{
    // The host has to come from a parsed URL: "youtube.com/path" has no scheme, so all of it is
    // path and the result is other, as for an empty or malformed address. Case does not matter,
    // and subdomains such as mobile. and old. count.
    const std::pair<const char*, LinkSiteType> cases[] = {
        {"https://www.youtube.com/@chapter", LinkSiteType::youtube},
        {"https://youtu.be/abc", LinkSiteType::youtube},
        {"HTTPS://WWW.PATREON.COM/x", LinkSiteType::patreon},
        {"https://x.com/someone", LinkSiteType::twitter},
        {"https://mobile.twitter.com/someone", LinkSiteType::twitter},
        {"https://discord.gg/invite", LinkSiteType::discord},
        {"https://old.reddit.com/r/x", LinkSiteType::reddit},
        {"https://www.twitch.tv/x", LinkSiteType::twitch},
        {"https://notinstagram.com.example/x", LinkSiteType::instagram},
        {"youtube.com/path", LinkSiteType::other},
        {"", LinkSiteType::other},
        {"http://[broken", LinkSiteType::other},
        {"https://example.org", LinkSiteType::other},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(detectSiteType(QString::fromUtf8(url)), expected) << url;
    }
    EXPECT_EQ(toString(LinkSiteType::youtube), QStringLiteral("LinkSiteType.youtube"));
}
