#include "core/internal/core_log.h"
#include "core/internal/http_client_factory.h"


#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>

namespace varnhold {

QNetworkAccessManager* HttpClientFactory::create(QObject* parent)
{
    auto* manager = new QNetworkAccessManager(parent);
    QObject::connect(manager, &QNetworkAccessManager::sslErrors, manager,
                     [](QNetworkReply* reply, const QList<QSslError>& errors) {
                         // Not calling ignoreSslErrors() is the refusal.
                         const QSslCertificate cert =
                             errors.isEmpty() ? QSslCertificate() : errors.first().certificate();
                         validateCertificate(cert, reply->url().host(), reply->url().port(443));
                     });
    return manager;
}

bool HttpClientFactory::validateCertificate(const QSslCertificate&, const QString& host, int)
{
    kCoreLog.warning(
        QStringLiteral("SSL override: rejecting bad certificate for untrusted host: ") + host);
    return false;
}

} // namespace varnhold
