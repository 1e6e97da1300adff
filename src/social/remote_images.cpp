/*
 * Downloads one picture per call: fetch asks refusal first and sends nothing if that gives a
 * reason, then hands over the body only of a complete, non-empty success answer. Refusals and
 * failed downloads are told apart only in the debug log.
 */
#include "social/remote_images.h"

#include "core/http.h"
#include "core/logging_service.h"

#include <QHostAddress>
#include <QUrl>

namespace varnhold {

RemoteImageLoader::RemoteImageLoader(RemoteImagePolicy policy)
    : m_policy(policy)
    , m_client(std::make_unique<HttpClient>())
{
}

RemoteImageLoader::~RemoteImageLoader() = default;

QString RemoteImageLoader::refusal(const QString& address) const
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return QStringLiteral("not an address");
    }
    if (url.scheme() == u"https") {
        return {};
    }
    if (url.scheme() == u"http" && m_policy.allowLoopbackHttp
        && (url.host() == u"localhost" || QHostAddress(url.host()).isLoopback())) {
        return {};
    }
    return QStringLiteral("only HTTPS pictures are fetched");
}

QCoro::Task<std::optional<QByteArray>> RemoteImageLoader::fetch(QString address)
{
    if (const QString why = refusal(address); !why.isEmpty()) {
        LoggingService::debug(QStringLiteral("Remote picture refused (%1)").arg(why));
        co_return std::nullopt;
    }
    HttpRequest request("GET", QUrl(address));
    request.followRedirects = false; // a redirect could lead off HTTPS
    request.responseTimeout = m_policy.limit;
    // One byte above the limit, so a picture of exactly the allowed size, 2097152 bytes by
    // default, stays below the cap.
    request.maxBodyBytes = m_policy.maxBytes + 1;
    auto send = m_client->send(std::move(request));
    HttpResponse response = co_await std::move(send);
    if (!response.isSuccess() || response.truncated || response.body.isEmpty()) {
        LoggingService::debug(QStringLiteral("Remote picture not loaded: status %1%2")
                                  .arg(response.status)
                                  .arg(response.truncated ? QStringLiteral(", too large") : QString()));
        co_return std::nullopt;
    }
    std::optional<QByteArray> bytes = std::move(response.body);
    co_return bytes;
}

} // namespace varnhold
