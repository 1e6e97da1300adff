#pragma once

// The texts the community screens show for posts, comments, profiles,
// notifications and links, worked out from the social records alone.

#include "social/social_records.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace varnhold::community {

// None or empty gives ""; a name without " - " stays; else the part after the last " - ".
QString simplifiedFaction(const std::optional<QString>& name);
// The catalogue (or the game system when there is no catalogue), simplified,
// then " - " and the trimmed detachment when there is one.
QString postFactionLine(const PostFeedItem& post);
// Two letters for the author's avatar: display name first, else the username.
QString postInitials(const PostFeedItem& post);
// Initials of a profile's name; nothing when the name has no word.
std::optional<QString> profileInitials(const QString& name);
// Initials of a follow-list entry: "?" when the name has no word.
QString followInitials(const QString& name);
// A commenter's avatar: the first two letters upper-cased, "?" when empty.
QString commenterInitials(const QString& username);

// Age of a post or comment: "now", "5m", "3h", "2d", "1mo", "1y"; "" when no date.
QString shortTimeAgo(const std::optional<QString>& iso, const QDateTime& now);
// Age of a notification: "just now", "5m ago", "3h ago", "2d ago", else dd/MM/yyyy.
QString notificationTime(const std::optional<QString>& iso, const QDateTime& now);
QString notificationText(const ProfileNotification& notification);
// The bell's pill: "" for none, the count up to 99, then "99+".
QString badgeText(qint64 unread);

// "Faction", "1 faction", "2 factions".
QString filterChipLabel(const QString& empty, const QString& noun, int count);
// The game system a posted roster needs downloaded: "_main" appended when the name has no "_".
QString requiredGameSystemName(const QString& name);
// A reply's text without the "@name " prefix the reply button put in front of it.
QString commentWithoutReplyPrefix(const QString& text, const std::optional<QString>& replyTo);

// The host of an address a player may open: http or https with a host; nothing otherwise.
std::optional<QString> openableLinkHost(const QString& url);
QString siteName(LinkSiteType type);
// The chip's label: the link's label, else the site's name, else the address's host.
QString linkLabel(const ProfileLink& link);
// The host with every character but letters, digits, "." and "-" made "_", plus ".png".
QString faviconFileName(const QString& host);

} // namespace varnhold::community
