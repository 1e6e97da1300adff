#pragma once

#include "cloud/cloud_settings.h"
#include "core/http.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace varnhold::cloud {

// The body as strict UTF-8; nothing when it holds a malformed sequence.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// The body as a JSON object; throws std::runtime_error otherwise.
Json jsonObjectOf(const HttpResponse& response);

// Throws a KindedError of kind Network when no complete answer arrived.
void requireAnswer(const HttpResponse& response);

// Why the payload address may not be fetched under the policy; empty when it may.
QString payloadAddressRefusal(const QUrl& address, const PayloadPolicy& policy);

// A plain GET of a payload address under the policy: no headers, no
// redirects, the policy's limit and size cap. Throws KindedError on a refused
// address, a failure or an oversized body; any status is returned.
QCoro::Task<HttpResponse> fetchPayload(HttpClient& client, QUrl address, PayloadPolicy policy);

// "***" for any address, "empty" for none: e-mail addresses never reach the log.
QString maskEmail(const QString& email);

// An identity token counts only when longer than 100 characters.
bool isUsableToken(const std::optional<QString>& token);

// The claims of a JSON Web Token (its second part); nothing with fewer than
// two parts; throws when that part is not base64url JSON.
std::optional<Json> tokenClaims(const QString& token);

// The error text cut to 200 characters and "..." when longer.
QString truncErr(const QString& text);

} // namespace varnhold::cloud
