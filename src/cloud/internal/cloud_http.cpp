/*
 * Checks what the network hands back and limits which payload addresses are fetched. fetchPayload
 * tests the address before anything is sent, then that an answer arrived, and only then whether
 * the body was cut off. Refused or failed fetches surface as KindedError, malformed UTF-8 as an
 * empty optional. No state is kept between calls.
 */
#include "cloud/internal/cloud_http.h"

#include "core/error.h"

#include <QHostAddress>
#include <QStringDecoder>

#include <stdexcept>

namespace varnhold::cloud {

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // decode() converts lazily, during the assignment to QString, so the error flag means
    // something only from here on. Stateless makes a sequence cut off at the end count as an
    // error.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

Json jsonObjectOf(const HttpResponse& response)
{
    Json json = response.json();
    if (!json.is_object()) {
        throw std::runtime_error("the answer is not a JSON object");
    }
    return json;
}

void requireAnswer(const HttpResponse& response)
{
    if (!response.ok()) {
        throw KindedError(response.error.isEmpty() ? QStringLiteral("no answer") : response.error, ErrorKind::Network);
    }
}

QString payloadAddressRefusal(const QUrl& address, const PayloadPolicy& policy)
{
    if (!address.isValid() || address.host().isEmpty()) {
        return QStringLiteral("not an absolute address");
    }
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https") {
        return {};
    }
    if (scheme == u"http" && policy.allowLoopbackHttp) {
        const QString host = address.host().toLower();
        if (host == u"localhost" || QHostAddress(host).isLoopback()) {
            return {};
        }
    }
    return QStringLiteral("only HTTPS payload addresses are fetched");
}

// The client is held by reference across the wait, so it must outlive the task.
QCoro::Task<HttpResponse> fetchPayload(HttpClient& client, QUrl address, PayloadPolicy policy)
{
    if (const QString why = payloadAddressRefusal(address, policy); !why.isEmpty()) {
        throw KindedError(QStringLiteral("Refused payload address: %1").arg(why));
    }
    HttpRequest request("GET", address);
    // A redirect target would not have gone through payloadAddressRefusal, so a 3xx answer goes
    // back to the caller as it is.
    request.followRedirects = false;
    request.responseTimeout = policy.limit;
    request.maxBodyBytes = policy.maxBytes + 1;
    HttpResponse response = co_await client.send(std::move(request));
    requireAnswer(response);
    if (response.truncated) {
        throw KindedError(QStringLiteral("Payload larger than %1 bytes").arg(policy.maxBytes));
    }
    co_return response;
}

QString maskEmail(const QString& email)
{
    return email.isEmpty() ? QStringLiteral("empty") : QStringLiteral("***");
}

bool isUsableToken(const std::optional<QString>& token)
{
    return token && token->size() > 100;
}

std::optional<Json> tokenClaims(const QString& token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2) {
        return std::nullopt;
    }
    QByteArray part = parts.at(1).toLatin1();
    // Token parts come without base64 padding: one of 10 characters gets two '=' to reach 12.
    while (part.size() % 4 != 0) {
        part.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(part,
                                                        QByteArray::Base64UrlEncoding
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw std::runtime_error("token claims are not base64url");
    }
    const QByteArray& bytes = decoded.decoded;
    Json claims = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    if (!claims.is_object()) {
        throw std::runtime_error("token claims are not an object");
    }
    return claims;
}

QString truncErr(const QString& text)
{
    return text.size() > 200 ? text.left(200) + QStringLiteral("...") : text;
}

} // namespace varnhold::cloud
