#pragma once

// Every QNetworkAccessManager of the process is made here, so that each one
// carries the certificate-failure hook: a server certificate that fails the
// standard verification is refused, and the refusal logs the host.
//
// The `.env` setting VARNHOLD_TRUSTED_CA_FILE names a PEM file of certificate
// authorities trusted besides the system's, for services run privately or on
// this machine; verification itself is never relaxed.

#include <QSslCertificate>
#include <QString>

class QNetworkAccessManager;
class QObject;

namespace varnhold {

class HttpClientFactory {
public:
    // A new manager owned by `parent` (or by the caller when null).
    static QNetworkAccessManager* create(QObject* parent = nullptr);

    // Called only for certificates that failed verification: logs warning
    // "SSL override: rejecting bad certificate for untrusted host: <host>" and
    // gives false (never accept).
    static bool validateCertificate(const QSslCertificate& certificate, const QString& host,
                                    int port);

    // Adds the authorities of VARNHOLD_TRUSTED_CA_FILE to the default TLS
    // configuration, once per file; a file that holds none is logged and ignored.
    static void trustConfiguredAuthorities();
};

} // namespace varnhold
