/*
 * Pins the short texts derived from community data: faction lines, initials, ages, notification
 * lines, chip labels, link hosts and icon file names. The tests pass literal values to free
 * functions and compare the returned text, mostly through tables whose rows are named in the
 * failure message. Functions that depend on the current time take it as an argument, so results do
 * not vary with the clock. The tests share no state apart from a constant for an absent optional.
 */
#include "social/community_texts.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::community;

namespace {

// Sets just the three fields the faction line is built from; the rest of the item keeps its
// defaults.
PostFeedItem post(std::optional<QString> catalogue, std::optional<QString> gameSystem, std::optional<QString> detachment)
{
    PostFeedItem p;
    p.catalogue = std::move(catalogue);
    p.gameSystem = std::move(gameSystem);
    p.detachment = std::move(detachment);
    return p;
}

// An absent value, which is not the same as a present but empty QString(); the faction rows below
// give different results for the two.
const std::optional<QString> none;

} // namespace

TEST(CommunityTexts, PostFactionLine)
{
    // The line takes the last part of the name after " - ", then adds the trimmed detachment, so
    // "Imperium - Adeptus Astartes - Space Wolves" with "  Saga  " gives "Space Wolves - Saga". A
    // detachment without a faction keeps the leading separator, and a blank one adds nothing.
    const struct {
        PostFeedItem post;
        QString line;
    } cases[] = {
        {post(QStringLiteral("Xenos - Orks"), none, none), QStringLiteral("Orks")},
        {post(QStringLiteral("Imperium - Adeptus Astartes - Space Wolves"), none, QStringLiteral("  Saga  ")),
         QStringLiteral("Space Wolves - Saga")},
        {post(QStringLiteral("Necrons"), QStringLiteral("WH40k"), none), QStringLiteral("Necrons")},
        // No catalogue: the game system; an empty catalogue does not fall back.
        {post(none, QStringLiteral("Games - 40k"), none), QStringLiteral("40k")},
        {post(QString(), QStringLiteral("40k"), none), QString()},
        {post(none, none, QStringLiteral("War Horde")), QStringLiteral(" - War Horde")},
        {post(none, none, QStringLiteral("   ")), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(postFactionLine(c.post), c.line) << qPrintable(c.line);
    }
}

TEST(CommunityTexts, InitialsOfAuthorsProfilesAndFollowers)
{
    // Display name and user name go in together, because the result depends on which of them is
    // usable.
    const auto author = [](std::optional<QString> display, QString username) {
        PostFeedItem p;
        p.displayName = std::move(display);
        p.username = std::move(username);
        return postInitials(p);
    };
    // The first two words count, not the first and last: "ada b cole" gives AB, not AC. A blank or
    // absent display name falls back to the user name, a single word gives its first two letters,
    // and "?" stands for no name at all.
    EXPECT_EQ(author(QStringLiteral("ada b cole"), QStringLiteral("x")), QStringLiteral("AB"));
    EXPECT_EQ(author(QStringLiteral("   "), QStringLiteral("rook")), QStringLiteral("RO"));
    EXPECT_EQ(author(none, QStringLiteral("q")), QStringLiteral("Q"));
    EXPECT_EQ(author(none, QString()), QStringLiteral("?"));

    EXPECT_EQ(profileInitials(QStringLiteral("ada lovelace")), QStringLiteral("AL"));
    EXPECT_EQ(profileInitials(QStringLiteral("bob")), QStringLiteral("BO"));
    EXPECT_EQ(profileInitials(QStringLiteral("x")), QStringLiteral("X"));
    // A blank profile name yields no value, so the caller has to choose a placeholder; the
    // follower and commenter versions below return "?" themselves.
    EXPECT_EQ(profileInitials(QStringLiteral("  ")), std::nullopt);

    EXPECT_EQ(followInitials(QStringLiteral("Ada Lovelace")), QStringLiteral("AL"));
    // An underscore does not separate words, so this counts as one word and gives its first two
    // letters.
    EXPECT_EQ(followInitials(QStringLiteral("rook_7")), QStringLiteral("RO"));
    EXPECT_EQ(followInitials(QStringLiteral("   ")), QStringLiteral("?"));
    EXPECT_EQ(commenterInitials(QStringLiteral("b")), QStringLiteral("B"));
    EXPECT_EQ(commenterInitials(QString()), QStringLiteral("?"));
}

TEST(CommunityTexts, ShortAgeOfPostsAndComments)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2025-06-01T12:00:00Z"), Qt::ISODate);
    // A negative argument gives a time in the future, which one row uses to show that such a time
    // reads "now".
    const auto ago = [&](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODate); };
    // Months fit a length of 30 days rounded down: 31 days is 1mo and 365 days is 12mo, while 366
    // days turns into 1y. Text that is not a date, or no text, gives an empty string instead of an
    // error.
    const struct {
        std::optional<QString> when;
        const char* text;
    } cases[] = {
        {ago(45), "now"},           {ago(5 * 60), "5m"},        {ago(3 * 3600), "3h"},
        {ago(2 * 86400), "2d"},     {ago(31 * 86400), "1mo"},   {ago(365 * 86400), "12mo"},
        {ago(366 * 86400), "1y"},   {ago(-3600), "now"},        {QStringLiteral("not a date"), ""},
        {none, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortTimeAgo(c.when, now), QLatin1String(c.text)) << qPrintable(c.when.value_or("none"));
    }
}

TEST(CommunityTexts, NotificationTextsTimesAndBadge)
{
    const auto note = [](ProfileNotificationType type, std::optional<QString> text) {
        ProfileNotification n;
        n.actorUsername = QStringLiteral("ann");
        n.type = type;
        n.commentText = std::move(text);
        return notificationText(n);
    };
    EXPECT_EQ(note(ProfileNotificationType::like, none), QStringLiteral("ann liked your post"));
    EXPECT_EQ(note(ProfileNotificationType::follow, none), QStringLiteral("ann started following you"));
    EXPECT_EQ(note(ProfileNotificationType::reply, none), QStringLiteral("ann replied to your comment"));
    EXPECT_EQ(note(ProfileNotificationType::mention, none), QStringLiteral("ann mentioned you in a comment"));
    // A comment shows its own text after the name. Without text, or with an unknown type, the word
    // "commented" takes its place, so the line never ends at the colon.
    EXPECT_EQ(note(ProfileNotificationType::comment, QStringLiteral("gg")), QStringLiteral("ann: gg"));
    EXPECT_EQ(note(ProfileNotificationType::comment, none), QStringLiteral("ann: commented"));
    EXPECT_EQ(note(ProfileNotificationType::unknown, none), QStringLiteral("ann: commented"));

    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-04-10T12:00:00Z"), Qt::ISODate);
    const auto ago = [&](qint64 seconds) { return std::optional<QString>(now.addSecs(-seconds).toString(Qt::ISODate)); };
    EXPECT_EQ(notificationTime(ago(59), now), QStringLiteral("just now"));
    EXPECT_EQ(notificationTime(ago(61), now), QStringLiteral("1m ago"));
    // Units are rounded down: 23 hours and 59 minutes is still 23h.
    EXPECT_EQ(notificationTime(ago(23 * 3600 + 59 * 60), now), QStringLiteral("23h ago"));
    EXPECT_EQ(notificationTime(ago(29 * 86400), now), QStringLiteral("29d ago"));
    // This is 36 days before now, past the range counted in days, so the date itself is shown with
    // the day before the month.
    EXPECT_EQ(notificationTime(QStringLiteral("2024-03-05T10:00:00Z"), now), QStringLiteral("05/03/2024"));
    EXPECT_EQ(notificationTime(QStringLiteral("garbage"), now), QString());
    EXPECT_EQ(notificationTime(none, now), QString());

    // Zero and negative counts give no badge text; 99 is the last exact number.
    const struct {
        qint64 unread;
        const char* text;
    } badges[] = {{0, ""}, {-1, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const auto& b : badges) {
        EXPECT_EQ(badgeText(b.unread), QLatin1String(b.text)) << b.unread;
    }
}

TEST(CommunityTexts, ChipsRepliesAndGameSystems)
{
    // With nothing chosen the chip shows its title; otherwise the count and the second argument,
    // with an "s" from two upwards.
    EXPECT_EQ(filterChipLabel(QStringLiteral("Faction"), QStringLiteral("faction"), 0), QStringLiteral("Faction"));
    EXPECT_EQ(filterChipLabel(QStringLiteral("Faction"), QStringLiteral("faction"), 1), QStringLiteral("1 faction"));
    EXPECT_EQ(filterChipLabel(QStringLiteral("Faction"), QStringLiteral("faction"), 2), QStringLiteral("2 factions"));

    // The two names differ just in the underscore: without one "_main" is appended, with one the
    // name stays as it is.
    EXPECT_EQ(requiredGameSystemName(QStringLiteral("wh40k10e")), QStringLiteral("wh40k10e_main"));
    EXPECT_EQ(requiredGameSystemName(QStringLiteral("wh40k_10e")), QStringLiteral("wh40k_10e"));

    const std::optional<QString> bob = QStringLiteral("Bob");
    // The mention is matched without regard to case. It stays when nothing else would remain, so a
    // comment is not emptied, and without a name to reply to the text is merely trimmed.
    EXPECT_EQ(commentWithoutReplyPrefix(QStringLiteral("@bob  nice list "), bob), QStringLiteral("nice list"));
    EXPECT_EQ(commentWithoutReplyPrefix(QStringLiteral("@Bob "), bob), QStringLiteral("@Bob"));
    EXPECT_EQ(commentWithoutReplyPrefix(QStringLiteral(" @Bob hi "), none), QStringLiteral("@Bob hi"));
}

// Only web addresses with a host may be opened; the host is what the question names.
TEST(CommunityTexts, LinksThatMayOpenAndTheirLabels)
{
    // Scheme and host are compared without regard to case, and the host comes back in lower case.
    // An absent result means the address must not be opened.
    const struct {
        const char* url;
        std::optional<QString> host;
    } cases[] = {
        {"https://www.youtube.com/@me", QStringLiteral("www.youtube.com")},
        {"http://example.org/a?b=c", QStringLiteral("example.org")},
        {"HTTPS://Example.ORG", QStringLiteral("example.org")},
        {"javascript:alert(1)", none},
        {"file:///etc/passwd", none},
        {"ftp://example.org/x", none},
        {"mailto:a@b.c", none},
        {"https://", none},
        {"https:///path-only", none},
        {"example.org", none},
        {"", none},
        {"data:text/html,hi", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openableLinkHost(QString::fromLatin1(c.url)), c.host) << c.url;
    }

    // A title given by the user wins. Without one a known site gets its proper name, another
    // address shows its host, and text without a host gives an empty label.
    EXPECT_EQ(linkLabel({QStringLiteral("https://youtube.com/@me"), QStringLiteral("My channel")}),
              QStringLiteral("My channel"));
    EXPECT_EQ(linkLabel({QStringLiteral("https://youtube.com/@me"), QString()}), QStringLiteral("YouTube"));
    EXPECT_EQ(linkLabel({QStringLiteral("https://my.site.example/x"), QString()}), QStringLiteral("my.site.example"));
    EXPECT_EQ(linkLabel({QStringLiteral("word"), QString()}), QString());
}

TEST(CommunityTexts, IconFileNamesKeepOnlyPlainCharacters)
{
    // Dots stay but both kinds of slash become "_", so "../../etc/passwd" turns into one plain
    // file name that cannot lead to another folder. Replacement goes by character, not by byte:
    // the two UTF-8 bytes of the accented letter give a single "_".
    const struct {
        const char* host;
        const char* file;
    } cases[] = {
        {"www.example-site.org", "www.example-site.org.png"},
        {"::1", "__1.png"},
        {"../../etc/passwd", ".._.._etc_passwd.png"},
        {"a/b\\c:d", "a_b_c_d.png"},
        {"h\xc3\xa9llo", "h_llo.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(faviconFileName(QString::fromUtf8(c.host)), QLatin1String(c.file)) << c.host;
    }
}
