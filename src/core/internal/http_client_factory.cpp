/*
 * Hands out network managers whose failed TLS checks end in a logged refusal, and adds extra
 * authorities from a PEM file to the process-wide default TLS configuration. create() adds the
 * authorities first, then connects sslErrors to validateCertificate(). The result of that call is
 * dropped there, because the connection is refused simply by leaving the errors unignored.
 */
#include "core/internal/core_log.h"
#include "core/internal/http_client_factory.h"


#include "core/env.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>

namespace varnhold {

QNetworkAccessManager* HttpClientFactory::create(QObject* parent)
{
    // Done before the manager is handed out, so its first request already starts from the widened
    // default configuration.
    trustConfiguredAuthorities();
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

void HttpClientFactory::trustConfiguredAuthorities()
{
    static QMutex guard;
    static QString applied;
    const QString path = Env::value(QStringLiteral("VARNHOLD_TRUSTED_CA_FILE"));
    QMutexLocker lock(&guard);
    if (path.isEmpty() || path == applied) {
        return;
    }
    // Recorded before the file is read, so a file without certificates is warned about once and
    // not read again on every create().
    applied = path;
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(path, QSsl::Pem);
    if (authorities.isEmpty()) {
        kCoreLog.warning(QStringLiteral("No certificate authority could be read from VARNHOLD_TRUSTED_CA_FILE: ") + path);
        return;
    }
    // This is a copy; the additions take effect only through setDefaultConfiguration().
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(config);
    kCoreLog.info(QStringLiteral("Trusting %1 more certificate authorities from %2").arg(authorities.size()).arg(path));
}

} // namespace varnhold
