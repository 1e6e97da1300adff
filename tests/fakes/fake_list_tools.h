#pragma once

// Loopback peers of the outside list tools, on one FakeHttpServer:
//   Auspex Array's share-roster service (POST /api/share-roster): answers the
//     address to open, on its own host over HTTPS, or one of its failures;
//   YellowScribe's upload (POST /makeArmyAndReturnCode): answers a code or
//     one of its failures;
//   the backend's health probe (GET /health).

#include "fakes/fake_http_server.h"

namespace varnhold::test {

class FakeListTools : public QObject {
public:
    enum class Auspex { Url, MissingUrl, BadGateway, ToolError, ForeignUrl, PlainHttpUrl, Hang };
    enum class Scribe { Code, Err, ServerError, CodeNotText, Hang };

    explicit FakeListTools(QObject* parent = nullptr);

    FakeHttpServer& http() { return m_http; }
    QString baseUrl() const { return m_http.baseUrl(); }
    // The address the share-roster service answers with.
    QString sharedAddress() const;

    void setAuspex(Auspex answer) { m_auspex = answer; }
    void setScribe(Scribe answer) { m_scribe = answer; }
    void setHealthStatus(int status) { m_health = status; }

    QList<RecordedRequest> auspexRequests() const { return m_http.requestsTo(QStringLiteral("/api/share-roster")); }
    QList<RecordedRequest> scribeRequests() const { return m_http.requestsTo(QStringLiteral("/makeArmyAndReturnCode")); }
    QList<RecordedRequest> healthRequests() const { return m_http.requestsTo(QStringLiteral("/health")); }

private:
    FakeHttpServer m_http;
    Auspex m_auspex = Auspex::Url;
    Scribe m_scribe = Scribe::Code;
    int m_health = 200;
};

} // namespace varnhold::test
