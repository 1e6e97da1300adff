/*
 * Finds a site's icon by host, first in memory, then on disk, then from the lookup service, and
 * remembers the answer, "no icon" included, for the life of the object. For each host one
 * coroutine at a time runs fetch, while others in iconFor wait for the resolved signal. The cache
 * may be destroyed while a coroutine is suspended, so iconFor checks a guarded pointer before it
 * touches members again.
 */
#include "social/favicon_cache.h"

#include "core/atomic_file.h"
#include "core/http.h"
#include "core/logging_service.h"
#include "social/community_texts.h"
#include "social/public_profile_api_service.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <utility>

namespace varnhold {

FaviconCache::FaviconCache(QString serviceBase, QString folder, QObject* parent)
    : QObject(parent), m_service(std::move(serviceBase)), m_folder(std::move(folder))
{
}

FaviconCache::~FaviconCache() = default;

bool FaviconCache::looksLikeIcon(const QByteArray& body)
{
    // The lengths are given because the ICO signature contains zero bytes, at which a plain C
    // string would end.
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray ico("\x00\x00\x01\x00", 4);
    return body.startsWith(png) || (body.size() > 6 && body.startsWith(ico));
}

// The outer optional tells whether the host has been settled, the inner one whether it has an
// icon. A first lookup still in flight reads as not settled.
std::optional<std::optional<QString>> FaviconCache::known(const QString& host) const
{
    if (!m_memory.contains(host)) {
        return std::nullopt;
    }
    return m_memory.value(host);
}

QCoro::Task<std::optional<QString>> FaviconCache::iconFor(QString url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString host = parsed.isValid() ? parsed.host() : QString();
    if (host.isEmpty()) {
        co_return std::nullopt;
    }
    QPointer<FaviconCache> self(this);
    // The signal fires for any host, so the set is checked again after each wake-up.
    while (m_inFlight.contains(host)) {
        co_await qCoro(this, &FaviconCache::resolved);
        if (!self) {
            co_return std::nullopt;
        }
    }
    if (m_memory.contains(host)) {
        std::optional<QString> file = m_memory.value(host);
        co_return file;
    }
    m_inFlight.insert(host);
    auto lookup = fetch(host);
    std::optional<QString> file = co_await std::move(lookup);
    if (!self) {
        co_return file;
    }
    // Memory is filled and the mark removed before the signal, because waiters that resume on it
    // test both.
    m_memory.insert(host, file);
    m_inFlight.remove(host);
    emit resolved(host);
    co_return file;
}

QCoro::Task<std::optional<QString>> FaviconCache::fetch(QString host)
{
    // An exception leaving here would skip the removal of the in-flight mark in iconFor, so
    // failures become "no icon".
    try {
        if (!QDir().mkpath(m_folder)) {
            co_return std::nullopt;
        }
        if (!std::exchange(m_leftoversCleared, true)) {
            // Icons are written whole; what a killed write left is never one.
            removeUnfinishedWritesIn(m_folder, [](const QString& name) { return name.endsWith(QLatin1String(".png")); });
        }
        const QString path = QDir(m_folder).filePath(community::faviconFileName(host));
        if (QFileInfo::exists(path)) {
            std::optional<QString> found = path;
            co_return found;
        }
        HttpRequest request("GET", QUrl(m_service + QStringLiteral("/s2/favicons?domain=") +
                                            PublicProfileApiService::encodeComponent(host) + QStringLiteral("&sz=32"),
                                        QUrl::StrictMode));
        request.followRedirects = false;
        // One byte above the limit, 65537, lets an oversized body be told from one of exactly
        // 65536 bytes, which is still accepted.
        request.maxBodyBytes = kMaxIconBytes + 1;
        request.setTimeout(m_limit);
        if (!m_client) {
            m_client = std::make_unique<HttpClient>();
        }
        auto exchange = m_client->send(std::move(request));
        const HttpResponse response = co_await std::move(exchange);
        // Nothing from here on reads a member, so the cache may be gone by now. With redirects
        // off, a redirect answer fails the 200 test.
        if (!response.ok() || response.status != 200 || response.truncated ||
            response.body.size() > kMaxIconBytes || !looksLikeIcon(response.body)) {
            co_return std::nullopt;
        }
        if (writeFileWhole(path, response.body)) {
            co_return std::nullopt;
        }
        std::optional<QString> written = path;
        co_return written;
    } catch (const std::exception& e) {
        LoggingService::debug(QStringLiteral("Favicon lookup failed for ") + host + QStringLiteral(": ") +
                              QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

} // namespace varnhold
