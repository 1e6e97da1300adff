// The overlay server on a real loopback port: the request table, the refusal
// of foreign hosts and origins, the pages' escaping of request texts, and
// starting and stopping.

#include "play/internal/overlay_pages.h"
#include "play/overlay_service.h"

#include "support/test_env.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;

    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                return line.mid(colon + 1).trimmed();
            }
        }
        return {};
    }
};

// One request written by hand, so the Host and Origin are exactly as given.
RawAnswer request(int port, const QByteArray& method, const QByteArray& target, const QByteArray& host,
                  const QByteArray& origin = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    if (!origin.isEmpty()) {
        text += "Origin: " + origin + "\r\n";
    }
    text += "\r\n";
    socket.write(text);
    QByteArray all;
    waitUntil([&] {
        all += socket.readAll();
        const int end = all.indexOf("\r\n\r\n");
        if (end < 0) {
            return socket.state() == QAbstractSocket::UnconnectedState;
        }
        const QByteArray head = all.left(end);
        RawAnswer probe{0, head, {}};
        const qsizetype length = probe.header("Content-Length").toLongLong();
        return all.size() - end - 4 >= length || socket.state() == QAbstractSocket::UnconnectedState;
    });
    RawAnswer a;
    const int end = all.indexOf("\r\n\r\n");
    a.head = all.left(end);
    a.body = all.mid(end + 4);
    a.status = a.head.split(' ').value(1).toInt();
    return a;
}

class OverlayServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = freePort();
        ASSERT_TRUE(service.startServer(port));
        host = "localhost:" + QByteArray::number(port);
    }

    OverlayService service;
    int port = 0;
    QByteArray host;
};

TEST_F(OverlayServer, RequestTable)
{
    struct Case {
        QByteArray method;
        QByteArray target;
        int status;
        QByteArray contentType;
        QByteArray cacheControl;
        QByteArray bodyHas;
    };
    const Case cases[] = {
        {"OPTIONS", "/api/state", 200, "", "", ""},
        {"GET", "/api/state", 200, "application/json", "no-cache, no-store, must-revalidate",
         R"({"playerList":null,"opponentList":null})"},
        {"GET", "/api/settings", 200, "application/json", "no-cache, no-store, must-revalidate", R"("fontFamily":"Roboto")"},
        {"POST", "/api/settings", 200, "application/json", "no-cache, no-store, must-revalidate", R"("scaleFactor":1.0)"},
        {"GET", "/overlay.html", 200, "text/html", "no-cache, no-store, must-revalidate", "<title>Varnhold Overlay</title>"},
        {"GET", "/overlay-units.html", 200, "text/html", "no-cache, no-store, must-revalidate", "id=\"playerPanel\""},
        {"GET", "/overlay-units.html?side=player1", 200, "text/html", "", "id=\"playerPanel\""},
        {"GET", "/overlay-units.html?side=player2", 200, "text/html", "", "id=\"opponentPanel\""},
        {"GET", "/overlay-rules.html?side=anything", 200, "text/html", "", "id=\"opponentPanel\""},
        {"GET", "/overlay-nothing.html", 200, "text/html", "", ".section { width: 800px; height: 600px;"},
        {"GET", "/overlay-title.html", 200, "text/html", "", ".section { width: 600px; height: 180px;"},
        {"GET", "/logo-overlay.png?v=123", 200, "image/png", "public, max-age=3600", "PNG"},
        {"GET", "/logo.png", 200, "image/png", "public, max-age=3600", "PNG"},
        {"GET", "/overlay.html/", 404, "", "", ""},
        {"GET", "/favicon.ico", 404, "", "", ""},
        {"GET", "/", 404, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.method + " " + c.target).toStdString());
        const RawAnswer a = request(port, c.method, c.target, host);
        EXPECT_EQ(a.status, c.status);
        EXPECT_TRUE(a.header("Content-Type").startsWith(c.contentType)) << a.header("Content-Type").toStdString();
        if (!c.cacheControl.isEmpty()) {
            EXPECT_EQ(a.header("Cache-Control"), c.cacheControl);
        }
        if (c.method == "OPTIONS" || c.status == 404) {
            EXPECT_TRUE(a.body.isEmpty());
            EXPECT_TRUE(a.header("Cache-Control").isEmpty());
        }
        EXPECT_EQ(a.header("Access-Control-Allow-Methods"), "GET, OPTIONS");
        EXPECT_TRUE(a.body.contains(c.bodyHas));
    }
}

TEST_F(OverlayServer, ForeignHostsAndOriginsAreRefusedAndOnlyLoopbackOriginsMayRead)
{
    const QByteArray portText = QByteArray::number(port);
    struct Case {
        QByteArray host;
        QByteArray origin;
        int status;
        QByteArray allowOrigin;
    };
    const Case cases[] = {
        {"localhost:" + portText, "", 200, ""},
        {"127.0.0.1:" + portText, "", 200, ""},
        {"127.0.0.1:" + portText, "http://localhost:" + portText, 200, "http://localhost:" + portText},
        {"localhost:" + portText, "http://127.0.0.1:" + portText, 200, "http://127.0.0.1:" + portText},
        {"evil.example:" + portText, "", 403, ""},
        {"localhost", "", 403, ""},
        {"localhost:1", "", 403, ""},
        {"localhost:" + portText, "http://evil.example", 403, ""},
        {"localhost:" + portText, "null", 403, ""},
        {"localhost:" + portText, "http://localhost:1", 403, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.host + " / " + c.origin).toStdString());
        const RawAnswer a = request(port, "GET", "/api/state", c.host, c.origin);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.header("Access-Control-Allow-Origin"), c.allowOrigin);
        if (c.status == 403) {
            EXPECT_TRUE(a.body.isEmpty());
        }
    }
}

TEST_F(OverlayServer, RequestTextsReachThePagesOnlyEscaped)
{
    const QByteArray hostile = "/overlay-x%3C%2Fscript%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E.html"
                               "?side=%22%3B%20alert(2)%3B%20%22%E2%80%A8%3C%2Fscript%3E";
    const RawAnswer a = request(port, "GET", hostile, host);
    ASSERT_EQ(a.status, 200);
    const QString page = QString::fromUtf8(a.body);
    EXPECT_FALSE(page.contains(QStringLiteral("<script>alert")));
    EXPECT_FALSE(page.contains(QStringLiteral("alert(2)\"")));
    EXPECT_EQ(page.count(QStringLiteral("</script>")), 1);
    EXPECT_FALSE(page.contains(QChar(0x2028)));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Varnhold Overlay - x&lt;&#47;script&gt;&lt;script&gt;alert(1)&lt;&#47;script&gt;</title>")));
}

TEST(OverlayPageEscapes, HtmlAndScriptStringTable)
{
    const std::pair<QString, QString> html[] = {
        {"x</script><script>alert(1)</script>", "x&lt;&#47;script&gt;&lt;script&gt;alert(1)&lt;&#47;script&gt;"},
        {"a & \"b\" 'c'", "a &amp; &quot;b&quot; &#39;c&#39;"},
        {"Plain name", "Plain name"},
    };
    for (const auto& [in, out] : html) {
        EXPECT_EQ(escapeHtmlText(in), out);
    }
    const std::pair<QString, QString> script[] = {
        {"units", "units"},
        {"\"</script>", "\\u0022\\u003c\\u002fscript\\u003e"},
        {QStringLiteral("a\u2028b\u2029c\n\\&'"), "a\\u2028b\\u2029c\\u000a\\u005c\\u0026\\u0027"},
    };
    for (const auto& [in, out] : script) {
        EXPECT_EQ(escapeScriptString(in), out);
    }
}

TEST(OverlayServerLifecycle, StartStopAndPortsInUse)
{
    OverlayService service;
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.port(), 8080);
    EXPECT_TRUE(service.logoVersion().isEmpty());
    EXPECT_FALSE(service.lastState().has_value());
    EXPECT_FALSE(service.hasStateProvider());

    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const int taken = holder.serverPort();
    EXPECT_FALSE(service.startServer(taken));
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.serverUrl(), QStringLiteral("http://localhost:%1").arg(taken));

    const int port = freePort();
    ASSERT_TRUE(service.startServer(port));
    EXPECT_FALSE(service.logoVersion().isEmpty());
    EXPECT_TRUE(service.startServer(freePort()));
    EXPECT_EQ(service.port(), port);
    service.stopServer();
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.logoVersion().isEmpty());
    service.stopServer();
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, quint16(port)));
}

TEST(OverlayServerState, AFailingProviderFallsBackToTheLastStoredState)
{
    OverlayService service;
    OverlayListData side;
    side.name = QStringLiteral("Stored");
    service.setLastState(OverlayState{side, std::nullopt});
    EXPECT_EQ(service.currentState().playerList->name, QStringLiteral("Stored"));
    service.setStateProvider([]() -> OverlayState { throw std::runtime_error("view broke"); });
    EXPECT_EQ(service.currentState().playerList->name, QStringLiteral("Stored"));
    service.setStateProvider([] {
        OverlayListData live;
        live.name = QStringLiteral("Live");
        return OverlayState{live, std::nullopt};
    });
    EXPECT_EQ(service.currentState().playerList->name, QStringLiteral("Live"));
}

} // namespace
