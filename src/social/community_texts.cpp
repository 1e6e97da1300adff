/*
 * Turns social records, names, dates and addresses into short display strings from its arguments
 * alone, which is why callers pass in the current time as well. Most initials functions split a
 * name into words and share one two-letter rule, while both age functions share one date parser
 * and give an empty string for a date it cannot read. The link helpers check or name an address,
 * and the favicon cache stores its icons under the file name built here from a host.
 */
#include "social/community_texts.h"

#include <QRegularExpression>
#include <QUrl>

namespace varnhold::community {

namespace {

QStringList words(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

// The list must not be empty, since both branches read the first element; callers test that
// beforehand. One word gives its first two letters, "ana" to "AN". With more, the first two words
// count and the rest are ignored, "Ana Maria Lee" to "AM".
QString twoLetterInitials(const QStringList& pieces)
{
    if (pieces.size() == 1) {
        return pieces.first().left(2).toUpper();
    }
    return (pieces.at(0).left(1) + pieces.at(1).left(1)).toUpper();
}

// Absent, empty and unreadable text all come back as nothing, so callers have one case to handle.
// The second format is tried only when the first fails.
std::optional<QDateTime> parseIso(const std::optional<QString>& iso)
{
    if (!iso || iso->isEmpty()) {
        return std::nullopt;
    }
    QDateTime when = QDateTime::fromString(*iso, Qt::ISODateWithMs);
    if (!when.isValid()) {
        when = QDateTime::fromString(*iso, Qt::ISODate);
    }
    if (!when.isValid()) {
        return std::nullopt;
    }
    return when;
}

} // namespace

QString simplifiedFaction(const std::optional<QString>& name)
{
    if (!name || name->isEmpty()) {
        return {};
    }
    // The 3 is the length of " - ": in "Chaos - Daemons" the match is at 5 and the result starts
    // at 8.
    const qsizetype at = name->lastIndexOf(QLatin1String(" - "));
    return at < 0 ? *name : name->mid(at + 3);
}

QString postFactionLine(const PostFeedItem& post)
{
    QString line = simplifiedFaction(post.catalogue ? post.catalogue : post.gameSystem);
    const QString detachment = post.detachment.value_or(QString()).trimmed();
    if (!detachment.isEmpty()) {
        line += QStringLiteral(" - ") + detachment;
    }
    return line;
}

QString postInitials(const PostFeedItem& post)
{
    const QString display = post.displayName.value_or(QString()).trimmed();
    const QStringList pieces = words(display.isEmpty() ? post.username : display);
    if (pieces.isEmpty()) {
        return post.username.isEmpty() ? QStringLiteral("?") : post.username.left(1).toUpper();
    }
    return twoLetterInitials(pieces);
}

std::optional<QString> profileInitials(const QString& name)
{
    const QStringList pieces = words(name);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    return twoLetterInitials(pieces);
}

QString followInitials(const QString& name) { return profileInitials(name.trimmed()).value_or(QStringLiteral("?")); }

// Takes the letters straight from the username without splitting it into words, unlike the other
// initials: "ana lee" gives "AN", not "AL".
QString commenterInitials(const QString& username)
{
    return username.isEmpty() ? QStringLiteral("?") : username.left(2).toUpper();
}

QString shortTimeAgo(const std::optional<QString>& iso, const QDateTime& now)
{
    const auto when = parseIso(iso);
    if (!when) {
        return {};
    }
    // Each unit is a whole-number division of the same seconds, tested from the largest down, so
    // 7300 seconds is "2h". The day comparisons are strict: 30 days stays "30d", 31 becomes "1mo",
    // 365 is still "12mo" and 366 turns into "1y". A date in the future leaves no positive unit
    // and ends as "now".
    const qint64 seconds = when->secsTo(now);
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60;
    if (days > 365) {
        return QString::number(days / 365) + QStringLiteral("y");
    }
    if (days > 30) {
        return QString::number(days / 30) + QStringLiteral("mo");
    }
    if (days > 0) {
        return QString::number(days) + QStringLiteral("d");
    }
    if (hours > 0) {
        return QString::number(hours) + QStringLiteral("h");
    }
    if (minutes > 0) {
        return QString::number(minutes) + QStringLiteral("m");
    }
    return QStringLiteral("now");
}

QString notificationTime(const std::optional<QString>& iso, const QDateTime& now)
{
    const auto when = parseIso(iso);
    if (!when) {
        return {};
    }
    // Minutes are the base for the larger units, 60 to the hour and 1440 to the day, so the last
    // relative text is "29d ago" and 43200 minutes, 30 days, shows the date. A time still to come
    // counts as below 1 and reads "just now".
    const qint64 minutes = when->toUTC().secsTo(now.toUTC()) / 60;
    if (minutes < 1) {
        return QStringLiteral("just now");
    }
    if (minutes < 60) {
        return QStringLiteral("%1m ago").arg(minutes);
    }
    if (minutes / 60 < 24) {
        return QStringLiteral("%1h ago").arg(minutes / 60);
    }
    if (minutes / 1440 < 30) {
        return QStringLiteral("%1d ago").arg(minutes / 1440);
    }
    // A date read as local time keeps its own day, any other is shown by its UTC day: 01:00 at
    // +02:00 on the 5th prints the 4th.
    const QDate date = when->timeSpec() == Qt::LocalTime ? when->date() : when->toUTC().date();
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QString notificationText(const ProfileNotification& n)
{
    switch (n.type) {
    case ProfileNotificationType::like:
        return n.actorUsername + QStringLiteral(" liked your post");
    case ProfileNotificationType::follow:
        return n.actorUsername + QStringLiteral(" started following you");
    case ProfileNotificationType::reply:
        return n.actorUsername + QStringLiteral(" replied to your comment");
    case ProfileNotificationType::mention:
        return n.actorUsername + QStringLiteral(" mentioned you in a comment");
    case ProfileNotificationType::comment:
    case ProfileNotificationType::unknown:
        break;
    }
    return n.actorUsername + QStringLiteral(": ") + n.commentText.value_or(QStringLiteral("commented"));
}

QString badgeText(qint64 unread)
{
    if (unread <= 0) {
        return {};
    }
    return unread >= 100 ? QStringLiteral("99+") : QString::number(unread);
}

QString filterChipLabel(const QString& empty, const QString& noun, int count)
{
    if (count <= 0) {
        return empty;
    }
    return QString::number(count) + QLatin1Char(' ') + noun + (count >= 2 ? QStringLiteral("s") : QString());
}

QString requiredGameSystemName(const QString& name)
{
    return name.contains(QLatin1Char('_')) ? name : name + QStringLiteral("_main");
}

QString commentWithoutReplyPrefix(const QString& text, const std::optional<QString>& replyTo)
{
    // Trimming first lets the prefix match at the very start. The blank belongs to the prefix, so
    // a reply to "ana" keeps "@anabel hi" whole, while "@Ana  thanks" becomes "thanks".
    QString result = text.trimmed();
    if (replyTo) {
        const QString prefix = QLatin1Char('@') + *replyTo + QLatin1Char(' ');
        if (result.startsWith(prefix, Qt::CaseInsensitive)) {
            result = result.mid(prefix.size()).trimmed();
        }
    }
    return result;
}

std::optional<QString> openableLinkHost(const QString& url)
{
    // Strict parsing refuses a malformed address instead of repairing it, and an address without a
    // scheme, such as "example.com", fails the http test below.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    const QString host = parsed.host();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return host;
}

QString siteName(LinkSiteType type)
{
    switch (type) {
    case LinkSiteType::youtube: return QStringLiteral("YouTube");
    case LinkSiteType::patreon: return QStringLiteral("Patreon");
    case LinkSiteType::twitter: return QStringLiteral("Twitter");
    case LinkSiteType::instagram: return QStringLiteral("Instagram");
    case LinkSiteType::tiktok: return QStringLiteral("TikTok");
    case LinkSiteType::twitch: return QStringLiteral("Twitch");
    case LinkSiteType::discord: return QStringLiteral("Discord");
    case LinkSiteType::reddit: return QStringLiteral("Reddit");
    case LinkSiteType::other: break;
    }
    return {};
}

QString linkLabel(const ProfileLink& link)
{
    if (!link.label.isEmpty()) {
        return link.label;
    }
    const LinkSiteType type = detectSiteType(link.url);
    if (type != LinkSiteType::other) {
        return siteName(type);
    }
    const QUrl parsed(link.url, QUrl::TolerantMode);
    return parsed.isValid() ? parsed.host() : QStringLiteral("Link");
}

QString faviconFileName(const QString& host)
{
    QString name = host;
    for (QChar& c : name) {
        // Plain ranges instead of a Unicode letter test replace accented letters as well:
        // "bücher.example" becomes "b_cher.example.png".
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('-');
        if (!plain) {
            c = QLatin1Char('_');
        }
    }
    return name + QStringLiteral(".png");
}

} // namespace varnhold::community
