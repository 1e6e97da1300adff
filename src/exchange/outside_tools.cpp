/*
 * Turns the configured base of each outside tool into addresses, checks addresses against that
 * base, and reads the replies of the two tools that answer. Building and checking both start from
 * configuredBase, so an address made here and one taken from a reply can be held to the same host.
 * Nothing is kept between calls. A failed reply leaves as std::runtime_error, carrying the tool's
 * own message where it gave one.
 */
#include "exchange/outside_tools.h"

#include <stdexcept>

namespace varnhold {

// The switch has no default, so a compiler can warn when a new tool lacks its case; configuredBase
// needs the same addition.
OutsideToolTexts outsideToolTexts(OutsideTool tool)
{
    switch (tool) {
    case OutsideTool::War40k:
        // What follows '#' is a URL fragment, which a browser keeps to itself and does not send to
        // the server.
        return {QStringLiteral("WAR 40K"), QStringLiteral("/WAR_40k/#varnhold-json/"),
                QStringLiteral("Failed to export encoded JSON: ")};
    case OutsideTool::GameDatacards:
        return {QStringLiteral("Game Datacards"), QStringLiteral("/#/varnhold/"),
                QStringLiteral("Failed to export to Game Datacards: ")};
    case OutsideTool::AdeptusMinimus:
        return {QStringLiteral("Adeptus Minimus"), QStringLiteral("/Adeptus-Minimus/#/varnhold-json/"),
                QStringLiteral("Failed to export encoded JSON: ")};
    case OutsideTool::Daimon:
        return {QStringLiteral("Daimon (UnitCrunch)"), QStringLiteral("/daimon/#/varnhold-json/"),
                QStringLiteral("Failed to export to Daimon (UnitCrunch): ")};
    case OutsideTool::ArmyAssist:
        return {QStringLiteral("Army Assist"), QStringLiteral("/varnhold/"),
                QStringLiteral("Failed to export to Army Assist: ")};
    case OutsideTool::AuspexArray:
        return {QStringLiteral("Auspex Array"), QStringLiteral("/api/share-roster"),
                QStringLiteral("Failed to export to Auspex Array: ")};
    case OutsideTool::YellowScribe:
        return {QStringLiteral("YellowScribe"), QStringLiteral("/makeArmyAndReturnCode"),
                QStringLiteral("Failed to export to YellowScribe: ")};
    }
    return {};
}

QString configuredBase(const Endpoints& e, OutsideTool tool)
{
    switch (tool) {
    case OutsideTool::War40k: return e.war40k;
    case OutsideTool::GameDatacards: return e.gameDatacards;
    case OutsideTool::AdeptusMinimus: return e.adeptusMinimus;
    case OutsideTool::Daimon: return e.daimon;
    case OutsideTool::ArmyAssist: return e.armyAssist;
    case OutsideTool::AuspexArray: return e.auspexArray;
    case OutsideTool::YellowScribe: return e.yellowScribe;
    }
    // An empty base has no host, so isAllowedToolAddress refuses any address for it.
    return {};
}

QUrl toolAddress(const Endpoints& endpoints, OutsideTool tool, const QString& pathAndPayload)
{
    // Only the host and port of the base are used; its scheme and path are dropped. A base with
    // port 8080 and path /x, called with /varnhold/abc, gives the host, then :8080/varnhold/abc.
    const QUrl base(configuredBase(endpoints, tool));
    QString authority = base.host(QUrl::FullyEncoded);
    if (base.port() > 0) {
        authority += QLatin1Char(':') + QString::number(base.port());
    }
    // Strict parsing does not repair bad characters but gives an invalid QUrl, so the payload must
    // arrive already encoded for a URL.
    return QUrl(QStringLiteral("https://") + authority + pathAndPayload, QUrl::StrictMode);
}

bool isAllowedToolAddress(const Endpoints& endpoints, OutsideTool tool, const QUrl& address)
{
    const QUrl base(configuredBase(endpoints, tool));
    if (!address.isValid() || address.scheme() != u"https" || base.host().isEmpty()) {
        return false;
    }
    // Text before an '@' can pass for the host to a reader, so user info is refused even when the
    // real host matches.
    if (!address.userInfo().isEmpty()) {
        return false;
    }
    if (address.host().compare(base.host(), Qt::CaseInsensitive) != 0) {
        return false;
    }
    // An address without a port counts as 443: a base with port 8443 refuses it, a base with port
    // 443 accepts it. When the base names no port, any port passes.
    return base.port() <= 0 || address.port(443) == base.port();
}

QString scriptStringLiteral(const QString& text)
{
    QString json = QString::fromStdString(Json(text.toStdString()).dump());
    QString out;
    out.reserve(json.size());
    for (const QChar c : json) {
        switch (c.unicode()) {
        case u'<': out += QStringLiteral("\\u003c"); break;
        case u'>': out += QStringLiteral("\\u003e"); break;
        case u'&': out += QStringLiteral("\\u0026"); break;
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        default: out += c;
        }
    }
    return out;
}

QByteArray redirectPage(const QString& address)
{
    return (QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>Redirecting...</title>\n</head>\n<body>\n<script>\nconst target = ")
            + scriptStringLiteral(address)
            + QStringLiteral(";\nwindow.location.replace(target);\n</script>\n</body>\n</html>\n"))
        .toUtf8();
}

Json auspexRequestBody(const QString& fileName, const QString& json, const QString& opponentFileName,
                       const QString& opponentJson)
{
    // The roster JSON travels as one text under "contents", not as a nested object.
    Json body{{"attacker", Json{{"filename", fileName}, {"contents", json}, {"encoding", "utf8"}}}};
    if (!opponentFileName.isEmpty() && !opponentJson.isEmpty()) {
        body["defender"] = Json{{"filename", opponentFileName}, {"contents", opponentJson}, {"encoding", "utf8"}};
    }
    return body;
}

namespace {

Json objectOrEmpty(const QByteArray& body)
{
    // With exceptions off, a body that does not parse gives a discarded value, which is no object
    // either. Callers can therefore look up keys without checking first.
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

QString textOf(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    // An error given as an object or number is still shown, as its JSON text.
    return value.is_null() ? QString() : QString::fromStdString(value.dump());
}

} // namespace

QUrl parseAuspexReply(int status, const QByteArray& body)
{
    const Json reply = objectOrEmpty(body);
    if (status < 200 || status > 299) {
        const auto it = reply.find("error");
        const QString error = it != reply.end() ? textOf(*it) : QString();
        // A 500 with an HTML body has no "error" to read and reports "HTTP 500"; an empty or null
        // error does the same.
        throw std::runtime_error((error.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : error).toStdString());
    }
    const QString url = jsonString(reply, "url");
    if (url.isEmpty()) {
        throw std::runtime_error("Missing share URL from Auspex Array.");
    }
    return QUrl(url, QUrl::StrictMode);
}

QString parseYellowScribeReply(int status, const QByteArray& body)
{
    // Unlike the Auspex Array reply, 200 alone counts as success here, and the raw body goes into
    // the message.
    if (status != 200) {
        throw std::runtime_error(("Failed to upload roster: " + QString::fromUtf8(body)).toStdString());
    }
    const Json reply = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!reply.is_object()) {
        throw std::runtime_error("The YellowScribe answer is not a JSON object");
    }
    // A 200 reply can still carry a failure; "err": null counts as none.
    if (const auto err = reply.find("err"); err != reply.end() && !err->is_null()) {
        throw std::runtime_error(textOf(*err).toStdString());
    }
    const auto code = reply.find("code");
    // A numeric code is refused rather than converted.
    if (code == reply.end() || !code->is_string()) {
        throw std::runtime_error("The YellowScribe code is not a text");
    }
    return QString::fromStdString(code->get<std::string>());
}

} // namespace varnhold
