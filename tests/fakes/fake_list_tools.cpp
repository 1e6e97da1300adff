/*
 * Three fixed routes are installed in the constructor, and their handlers choose a canned reply
 * from the mode members each time a request arrives. A test can therefore change the mode between
 * two requests without registering a route again. The request body has no influence on the answer;
 * it is only kept in the server's record for the test to inspect.
 */
#include "fakes/fake_list_tools.h"

namespace varnhold::test {

namespace {

FakeReply jsonReply(int status, const QByteArray& body)
{
    return FakeReply{status, {{"Content-Type", "application/json"}}, body};
}

// A tool that takes the request and never answers.
FakeReply hang()
{
    // The status and body are placeholders that are not sent, because neverAnswer makes the server
    // return before writing.
    FakeReply reply = jsonReply(200, "{}");
    reply.neverAnswer = true;
    return reply;
}

} // namespace

FakeListTools::FakeListTools(QObject* parent)
    : QObject(parent)
{
    m_http.on("POST", QStringLiteral("/api/share-roster"), [this](const RecordedRequest&) {
        switch (m_auspex) {
        case Auspex::Url:
            return jsonReply(200, "{\"url\":\"" + sharedAddress().toUtf8() + "\"}");
        case Auspex::MissingUrl:
            return jsonReply(200, R"({"id":"r1"})");
        case Auspex::BadGateway:
            return FakeReply{502, {{"Content-Type", "text/html"}}, "<html>bad gateway</html>"};
        case Auspex::ToolError:
            return jsonReply(413, R"({"error":"Roster too large"})");
        case Auspex::ForeignUrl:
            return jsonReply(200, R"({"url":"https://evil.test/phish"})");
        case Auspex::PlainHttpUrl:
            // Same host and port as the server but with the http scheme, unlike sharedAddress(),
            // so only the scheme sets this case apart from the Url case.
            return jsonReply(200, "{\"url\":\"" + m_http.baseUrl().toUtf8() + "/r/1\"}");
        case Auspex::Hang:
            return hang();
        }
        // Reached only for a value outside the enum, as each named case returns.
        return jsonReply(500, "{}");
    });
    m_http.on("POST", QStringLiteral("/makeArmyAndReturnCode"), [this](const RecordedRequest&) {
        switch (m_scribe) {
        case Scribe::Code:
            return jsonReply(200, R"({"code":"XK29","err":null})");
        case Scribe::Err:
            return jsonReply(200, R"({"err":"Unknown faction"})");
        case Scribe::ServerError:
            return FakeReply{500, {{"Content-Type", "text/plain"}}, "upload store down"};
        case Scribe::CodeNotText:
            return jsonReply(200, R"({"code":42})");
        case Scribe::Hang:
            return hang();
        }
        return jsonReply(500, "{}");
    });
    m_http.on("GET", QStringLiteral("/health"), [this](const RecordedRequest&) {
        return jsonReply(m_health, m_health == 200 ? R"({"status":"ok"})" : R"({"status":"down"})");
    });
}

QString FakeListTools::sharedAddress() const
{
    // The port is read on each call, so the address follows the server if listenOn() moves it to
    // another port.
    return QStringLiteral("https://127.0.0.1:%1/shared/r1").arg(m_http.port());
}

} // namespace varnhold::test
