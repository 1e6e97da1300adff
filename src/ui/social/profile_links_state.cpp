/*
 * Turns the links of a profile into rows that QML can draw, and passes an address to the browser
 * only after community::openableLinkHost accepts it. setLinks fills the list; chips, confirmText
 * and open then read it, the last two by row number, so a row is valid only until the next
 * setLinks. Icon and colour are worked out from the address on every read. Each chip's fetched
 * icon is loaded separately by a FaviconIconState, which reports once when its lookup ends.
 */
#include "profile_links_state.h"

#include "social/community_texts.h"
#include "social/favicon_cache.h"
#include "social/social_records.h"

namespace varnhold {

namespace {

// The icon of the app's set and the colour drawn for each kind of site
// while its favicon is not there.
struct SiteLook {
    const char* icon;
    const char* color;
};

SiteLook lookOf(LinkSiteType type)
{
    switch (type) {
    case LinkSiteType::youtube: return {"youtube-play", "#E53935"};
    case LinkSiteType::patreon: return {"heart", "#FB8C00"};
    case LinkSiteType::twitter: return {"twitter", "#1E88E5"};
    case LinkSiteType::instagram: return {"instagram", "#D81B60"};
    case LinkSiteType::tiktok: return {"music-note", "#00897B"};
    case LinkSiteType::twitch: return {"twitch", "#8E24AA"};
    case LinkSiteType::discord: return {"discord", "#3949AB"};
    case LinkSiteType::reddit: return {"reddit", "#F4511E"};
    case LinkSiteType::other: break;
    }
    // Reached for other and for a value no case names, so a chip has an icon and a colour whatever
    // the site.
    return {"link-variant", "#9E9E9E"};
}

} // namespace

ProfileLinksState::ProfileLinksState(SocialUiServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

void ProfileLinksState::setLinks(const QVariantList& links)
{
    m_links.clear();
    for (const QVariant& row : links) {
        const QVariantMap map = row.toMap();
        m_links.append({map.value(QStringLiteral("url")).toString(), map.value(QStringLiteral("label")).toString()});
    }
    emit changed();
}

QVariantList ProfileLinksState::chips() const
{
    QVariantList rows;
    for (const Link& link : m_links) {
        const LinkSiteType type = detectSiteType(link.url);
        const SiteLook look = lookOf(type);
        rows << QVariantMap{{QStringLiteral("url"), link.url},
                            {QStringLiteral("label"), community::linkLabel({link.url, link.label})},
                            {QStringLiteral("icon"), QString::fromLatin1(look.icon)},
                            {QStringLiteral("color"), QString::fromLatin1(look.color)}};
    }
    return rows;
}

// A row out of range and an address without an openable host both give "", so the view can take ""
// as "do not ask".
QString ProfileLinksState::confirmText(int row) const
{
    if (row < 0 || row >= m_links.size()) {
        return {};
    }
    const Link& link = m_links.at(row);
    const auto host = community::openableLinkHost(link.url);
    if (!host) {
        return {};
    }
    return QStringLiteral("Open \"%1\" (%2) in your browser?")
        .arg(community::linkLabel({link.url, link.label}), *host);
}

bool ProfileLinksState::open(int row)
{
    if (row < 0 || row >= m_links.size() || !m_services.openUrl) {
        return false;
    }
    // The check is made here again, whatever confirmText said. It runs on the same trimmed text
    // that is opened, and StrictMode keeps QUrl from repairing a malformed address into a
    // different one.
    const QString url = m_links.at(row).url.trimmed();
    if (!community::openableLinkHost(url)) {
        return false;
    }
    return m_services.openUrl(QUrl(url, QUrl::StrictMode));
}

FaviconIconState::FaviconIconState(SocialUiServices services, QString url, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_url(std::move(url))
{
}

void FaviconIconState::start() { runLoad(); }

QCoro::Task<> FaviconIconState::runLoad()
{
    // The chip may be destroyed while the lookup waits, so no member is touched after co_await
    // until self is checked.
    QPointer<FaviconIconState> self(this);
    std::optional<QString> file;
    if (m_services.favicons && community::openableLinkHost(m_url)) {
        auto lookup = m_services.favicons->iconFor(m_url);
        file = co_await std::move(lookup);
    }
    if (!self) {
        co_return;
    }
    if (file) {
        m_source = QUrl::fromLocalFile(*file);
    }
    // Set even when no icon was found: source then stays empty and the view can settle on the
    // drawn icon.
    m_loaded = true;
    emit changed();
}

} // namespace varnhold
