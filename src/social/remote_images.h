#pragma once

// Pictures named by other users (avatars, site icons) come from addresses
// nobody here chose: they are fetched only over HTTPS, without redirects,
// within a time limit and up to a size; anything else gives no picture.

#include "cloud/cloud_settings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace varnhold {

class HttpClient;

struct RemoteImagePolicy {
    bool allowLoopbackHttp = false; // the loopback fakes only
    std::chrono::milliseconds limit{std::chrono::seconds(15)};
    qint64 maxBytes = 2 * 1024 * 1024;
};

class RemoteImageLoader {
public:
    explicit RemoteImageLoader(RemoteImagePolicy policy = {});
    ~RemoteImageLoader();

    // Why an address is not fetched; empty when it may be.
    QString refusal(const QString& address) const;
    // The picture's bytes, or nothing (refused address, failure, too large).
    QCoro::Task<std::optional<QByteArray>> fetch(QString address);

private:
    RemoteImagePolicy m_policy;
    std::unique_ptr<HttpClient> m_client;
};

} // namespace varnhold
