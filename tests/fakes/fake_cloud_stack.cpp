#include "fakes/fake_cloud_stack.h"

namespace varnhold::test {

FakeCloudStack::FakeCloudStack(FakeHttpServer::Tls backendTls)
    : backend(backendTls)
{
}

void FakeCloudStack::addAccount(const QString& email, const QString& password, const QString& userId,
                                const QString& username)
{
    identity.addAccount(email, password, userId);
    documents.setDocument(QStringLiteral("users/") + userId, FakeJson{{"username", {{"stringValue", username.toStdString()}}}});
}

QString FakeCloudStack::certificateFile()
{
    return QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/fakes/tls/test_only_cert.pem");
}

QStringList FakeCloudStack::envLines() const
{
    return {
        QStringLiteral("FIREBASE_API_KEY=") + apiKey(),
        QStringLiteral("FIREBASE_PROJECT_ID=varnhold"),
        QStringLiteral("VARNHOLD_IDENTITY_URL=") + identity.baseUrl(),
        QStringLiteral("VARNHOLD_SECURE_TOKEN_URL=") + identity.baseUrl(),
        QStringLiteral("VARNHOLD_DOCUMENT_STORE_URL=") + documents.baseUrl(),
        QStringLiteral("VARNHOLD_BACKEND_URL=") + backend.baseUrl(),
        QStringLiteral("VARNHOLD_SHARE_SITE_URL=") + backend.baseUrl(),
        QStringLiteral("VARNHOLD_ONLINE_CHECK_HOST=localhost"),
        QStringLiteral("VARNHOLD_TRUSTED_CA_FILE=") + certificateFile(),
    };
}

} // namespace varnhold::test
