// The overlay server on a real loopback port: the request table, the refusal
// of foreign hosts and origins, the pages' escaping of request texts, and
// starting and stopping.

#include "engine/internal/roster_store.h"
#include "play/internal/overlay_pages.h"
#include "play/overlay_service.h"

#include "support/test_env.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#endif

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Listening on port 0 lets the system choose an unused port. The probe closes when it goes out of
// scope, so the caller can bind the returned number itself.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An answer split at the first blank line: the head keeps the status line and headers without the
// closing blank line, and the body is whatever followed it.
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
                  const QByteArray& origin = {}, const QByteArray& moreHeaders = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    // The socket changes state only while Qt events are processed on this thread, so every step
    // here is a wait on a condition rather than a blocking call.
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    if (!origin.isEmpty()) {
        text += "Origin: " + origin + "\r\n";
    }
    text += moreHeaders + "\r\n";
    socket.write(text);
    QByteArray all;
    // Reading stops once the body is as long as Content-Length says, or when the connection ends.
    // With the head ending at 100 and a length of 41, that takes 100 + 4 + 41 = 145 bytes. A
    // missing length reads as 0, so such an answer is complete at its blank line.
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
    // The second word of "HTTP/1.1 200 OK" is the status. If nothing arrived there is no second
    // word and the status is 0, which fails any comparison with a real one.
    a.status = a.head.split(' ').value(1).toInt();
    return a;
}

// Gives each test a server of its own on a free port. The service is a member, so it lives as long
// as the test body, and a failed start in SetUp keeps the body from running at all.
class OverlayServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = freePort();
        ASSERT_TRUE(service.startServer(port));
        // The port belongs in the Host value: the server answers 403 to a bare "localhost".
        host = "localhost:" + QByteArray::number(port);
    }

    OverlayService service;
    int port = 0;
    QByteArray host;
};

// Runs each row as a separate request on its own connection, with the server's own host and no
// Origin, so a row can fail only over its method or target.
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
    // An empty cacheControl skips that check, and an empty contentType or bodyHas accepts
    // anything, since every byte array starts with and contains the empty one. The rows also pin
    // that a query does not change which page or image is found, while a trailing slash does.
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
        // Only the start is compared, so a charset after the media type is allowed.
        EXPECT_TRUE(a.header("Content-Type").startsWith(c.contentType)) << a.header("Content-Type").toStdString();
        if (!c.cacheControl.isEmpty()) {
            EXPECT_EQ(a.header("Cache-Control"), c.cacheControl);
        }
        // Preflight answers and unknown paths must carry neither a body nor caching rules,
        // whatever the row itself leaves unchecked.
        if (c.method == "OPTIONS" || c.status == 404) {
            EXPECT_TRUE(a.body.isEmpty());
            EXPECT_TRUE(a.header("Cache-Control").isEmpty());
        }
        // Checked outside the conditions, so a 404 must carry this header as well.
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
        // An accepted origin is echoed back exactly as sent. A request without an Origin, or one
        // refused here, must get no such header, which header() reports as an empty value.
        EXPECT_EQ(a.header("Access-Control-Allow-Origin"), c.allowOrigin);
        if (c.status == 403) {
            EXPECT_TRUE(a.body.isEmpty());
        }
    }
}

TEST_F(OverlayServer, RequestTextsReachThePagesOnlyEscaped)
{
    // The path tries to close the page's script element and open another, and the side value tries
    // to end a quoted string. The side also carries U+2028, percent-encoded as its UTF-8 bytes E2
    // 80 A8.
    const QByteArray hostile = "/overlay-x%3C%2Fscript%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E.html"
                               "?side=%22%3B%20alert(2)%3B%20%22%E2%80%A8%3C%2Fscript%3E";
    const RawAnswer a = request(port, "GET", hostile, host);
    ASSERT_EQ(a.status, 200);
    const QString page = QString::fromUtf8(a.body);
    EXPECT_FALSE(page.contains(QStringLiteral("<script>alert")));
    EXPECT_FALSE(page.contains(QStringLiteral("alert(2)\"")));
    // The one closing tag is the page's own; a tag copied raw from the path or the query would
    // raise the count.
    EXPECT_EQ(page.count(QStringLiteral("</script>")), 1);
    // Older JavaScript treats U+2028 as a line end, which breaks a string literal holding it.
    EXPECT_FALSE(page.contains(QChar(0x2028)));
    // The title takes the name between "overlay-" and ".html", decoded first and then escaped for
    // HTML.
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Varnhold Overlay - x&lt;&#47;script&gt;&lt;script&gt;alert(1)&lt;&#47;script&gt;</title>")));
}

TEST(OverlayPageEscapes, HtmlAndScriptStringTable)
{
    // The second row catches a wrong order of replacements: if the ampersand were replaced after
    // the quotes, the result would hold "&amp;quot;" instead of "&quot;".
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

// Walks one service through a failed start, a good start, a second start while running and two
// stops. The order matters, since each step checks what the one before it left behind.
TEST(OverlayServerLifecycle, StartStopAndPortsInUse)
{
    OverlayService service;
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.port(), 8080);
    EXPECT_TRUE(service.logoVersion().isEmpty());
    EXPECT_FALSE(service.lastState().has_value());
    EXPECT_FALSE(service.hasStateProvider());

    // The holder keeps listening to the end of the test, so the start on its port has to fail.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const int taken = holder.serverPort();
    EXPECT_FALSE(service.startServer(taken));
    EXPECT_FALSE(service.isRunning());
    // A failed start still leaves the requested port in the URL, although nothing is running
    // there.
    EXPECT_EQ(service.serverUrl(), QStringLiteral("http://localhost:%1").arg(taken));

    const int port = freePort();
    ASSERT_TRUE(service.startServer(port));
    EXPECT_FALSE(service.logoVersion().isEmpty());
    // Starting a running server succeeds without moving it: the next line still sees the first
    // port, not the new one.
    EXPECT_TRUE(service.startServer(freePort()));
    EXPECT_EQ(service.port(), port);
    service.stopServer();
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.logoVersion().isEmpty());
    // Stopping twice must do no harm.
    service.stopServer();
    QTcpServer again;
    // Listening on the same port again proves that stopping released it.
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, quint16(port)));
}

// The state comes from the provider if there is one and it succeeds, otherwise from the last
// stored state. The three reads cover no provider, a provider that throws, and one that works.
TEST(OverlayServerState, AFailingProviderFallsBackToTheLastStoredState)
{
    OverlayService service;
    OverlayListData side;
    side.name = QStringLiteral("Stored");
    service.setLastState(OverlayState{side, std::nullopt});
    EXPECT_EQ(service.currentState().playerList->name, QStringLiteral("Stored"));
    // The exception must not leave currentState(); the caller gets the stored state instead.
    service.setStateProvider([]() -> OverlayState { throw std::runtime_error("view broke"); });
    EXPECT_EQ(service.currentState().playerList->name, QStringLiteral("Stored"));
    service.setStateProvider([] {
        OverlayListData live;
        live.name = QStringLiteral("Live");
        return OverlayState{live, std::nullopt};
    });
    // A working provider wins over the stored state, which is still there.
    EXPECT_EQ(service.currentState().playerList->name, QStringLiteral("Live"));
}

// The state is built once and answered until a new state or provider arrives;
// the settings and pages until the settings change.
TEST_F(OverlayServer, AnswersAreKeptUntilTheStateOrTheSettingsChange)
{
    // The number of builds is also written into the name, so an answer shows which build it came
    // from: three requests all saying "Live 1" came from a single call of the provider.
    int built = 0;
    service.setStateProvider([&] {
        OverlayListData live;
        live.name = QStringLiteral("Live %1").arg(++built);
        return OverlayState{live, std::nullopt};
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(request(port, "GET", "/api/state", host).body.contains("Live 1"));
    }
    EXPECT_EQ(built, 1);
    // Storing a state drops the kept answer but does not replace the provider. The next answer is
    // therefore "Live 2", freshly built, and not the empty state stored here.
    service.setLastState(OverlayState{});
    EXPECT_TRUE(request(port, "GET", "/api/state", host).body.contains("Live 2"));
    EXPECT_EQ(built, 2);

    EXPECT_TRUE(request(port, "GET", "/api/settings", host).body.contains(R"("fontFamily":"Roboto")"));
    // The page is fetched before the change so that a kept copy exists; without this request the
    // later check could not tell a dropped copy from a first build.
    EXPECT_TRUE(request(port, "GET", "/overlay-units.html?side=player1", host).body.contains("Roboto"));
    OverlaySettings settings = service.settings();
    settings.fontFamily = QStringLiteral("Lato");
    // The update is a coroutine, so the test waits for it to finish before asking again.
    QCoro::waitFor(service.updateSettings(settings));
    EXPECT_TRUE(request(port, "GET", "/api/settings", host).body.contains(R"("fontFamily":"Lato")"));
    const QByteArray page = request(port, "GET", "/overlay-units.html?side=player1", host).body;
    EXPECT_TRUE(page.contains("Lato"));
    EXPECT_FALSE(page.contains("Roboto"));
}

// A request that asks for the connection to be closed has it closed once it is
// answered, long before the connection's time limits, also when it follows
// other requests on the connection; so does an HTTP/1.0 request that does not
// ask to keep it. A request that does not ask keeps it open.
TEST(OverlayServerConnections, AConnectionIsClosedOnceTheRequestThatAskedIsAnswered)
{
    OverlayService service;
    // Both times are ten minutes in milliseconds, so a connection that closes during the test was
    // closed because of its request and not by a limit.
    service.setConnectionLimits({64, 600000, 600000});
    const int port = freePort();
    ASSERT_TRUE(service.startServer(port));
    const QByteArray host = "localhost:" + QByteArray::number(port);
    // Builds one request without a body. An empty connection argument leaves the Connection header
    // out altogether, which is what tells the HTTP/1.0 and HTTP/1.1 defaults apart.
    const auto get = [&](const QByteArray& target, const QByteArray& connection,
                         const QByteArray& version = "HTTP/1.1") {
        QByteArray text = "GET " + target + " " + version + "\r\nHost: " + host + "\r\n";
        if (!connection.isEmpty()) {
            text += "Connection: " + connection + "\r\n";
        }
        return text + "\r\n";
    };
    // The requests of a row are written in one go, so the server must answer them in turn on the
    // same connection, and a close asked for by the last one must not cut off the answers before
    // it. "keep-alive, Close" checks that the header is read as a list and in any letter case.
    const struct {
        const char* name;
        QByteArray requests;
        int answers;
        bool closed;
    } cases[] = {
        {"a page asking", get("/overlay.html", "close"), 1, true},
        {"the state asking among other options", get("/api/state", "keep-alive, Close"), 1, true},
        {"the last of three on one connection", get("/api/state", {}) + get("/api/settings", "keep-alive")
                                                    + get("/overlay-units.html", "close"), 3, true},
        {"a refused path asking", get("/nothing", "close"), 1, true},
        {"no one asking", get("/api/state", {}) + get("/overlay.html", "keep-alive"), 2, false},
        {"HTTP/1.0 without a Connection header", get("/api/state", {}, "HTTP/1.0"), 1, true},
        {"HTTP/1.0 with another option", get("/overlay.html", "TE", "HTTP/1.0"), 1, true},
        {"HTTP/1.0 after one kept", get("/api/state", "Keep-Alive", "HTTP/1.0") + get("/api/settings", {}, "HTTP/1.0"),
         2, true},
        {"HTTP/1.0 after HTTP/1.1", get("/api/state", {}) + get("/nothing", {}, "HTTP/1.0"), 2, true},
        {"HTTP/1.0 asking to keep it", get("/api/state", "keep-alive", "HTTP/1.0"), 1, false},
        {"HTTP/1.1 after HTTP/1.0 kept", get("/api/state", "keep-alive", "HTTP/1.0") + get("/api/settings", {}), 2,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(c.requests);
        QByteArray all;
        // Counts the complete answers received so far by stepping from head to head. An answer at
        // 0 with its head ending at 100 and a length of 41 puts the next at 145; if fewer bytes
        // have arrived, it is not counted yet.
        const auto answersIn = [&] {
            qsizetype at = 0;
            int whole = 0;
            for (;;) {
                const qsizetype end = all.indexOf("\r\n\r\n", at);
                if (end < 0) {
                    return whole;
                }
                const RawAnswer head{0, all.mid(at, end - at), {}};
                const qsizetype next = end + 4 + head.header("Content-Length").toLongLong();
                if (next > all.size()) {
                    return whole;
                }
                ++whole;
                at = next;
            }
        };
        EXPECT_TRUE(waitUntil([&] {
            all += socket.readAll();
            return answersIn() == c.answers;
        })) << all.left(300).constData();
        if (c.closed) {
            EXPECT_TRUE(waitUntil([&] {
                all += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            }));
            // Counted again after the close, because bytes read while waiting for it must not add
            // another answer.
            EXPECT_EQ(answersIn(), c.answers);
        } else {
            // That a connection stays open can only be seen by giving the server time to close it.
            QTest::qWait(300);
            EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
            // Exactly one also means that the connections of earlier rows, whose sockets were
            // destroyed at the end of their turn, are no longer held.
            EXPECT_EQ(service.openConnections(), 1);
        }
    }
}

// A flood of connections that never finish a request, while the process has
// descriptors for the flood's own ends and a save but not for a server holding
// every connection: the server holds at most its limit open and as many waiting
// their turn, a roster save beside the flood succeeds, every connection is closed after the idle time, and the pages
// are answered again.
TEST(OverlayServerFlood, IdleAndHalfSentConnectionsAreLimitedAndClosedAndASaveSucceeds)
{
    OverlayService service;
    // Sixteen connections at most, and 300 ms of idle time so that the flood drains quickly.
    service.setConnectionLimits({16, 300});
    const int port = freePort();
    ASSERT_TRUE(service.startServer(port));
    const QByteArray host = "localhost:" + QByteArray::number(port);
    constexpr int kFlood = 1000;

#ifdef Q_OS_UNIX
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Counts the descriptors in use now. On a Unix without /proc the list is empty, the count is 0
    // and the limit below stays as it is.
    const rlim_t inUse = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    rlimit lowered = before;
    // Each flooded connection needs a descriptor for its client end and, if accepted, another for
    // the server's end, all in this process. With 20 in use the limit becomes 20 + 1000 + 64 =
    // 1084, far short of the 2000 that both ends would take. The limit is only ever lowered.
    if (inUse > 0 && inUse + kFlood + 64 < before.rlim_cur) {
        lowered.rlim_cur = inUse + kFlood + 64;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    // The deleter runs even for a null pointer, so the old limit comes back however the test ends,
    // including by a failed assertion. Only the soft limit was changed, so raising it again needs
    // no privilege.
    const std::shared_ptr<void> restore(nullptr, [before](void*) { setrlimit(RLIMIT_NOFILE, &before); });
#endif

    // In waves no larger than the listening queue, so that every connection
    // reaches the server at once instead of waiting in the kernel to be retried.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    flood.reserve(kFlood);
    // While any socket is still connecting, this reports the whole flood size, so the wait below
    // cannot succeed before each connection has been either taken or refused.
    const auto heldOpen = [&] {
        int connected = 0;
        for (const auto& s : flood) {
            if (s->state() == QAbstractSocket::HostLookupState || s->state() == QAbstractSocket::ConnectingState) {
                return kFlood;
            }
            connected += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        }
        return connected;
    };
    for (int i = 0; i < kFlood; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, quint16(port));
        // Even-numbered connections stay silent and odd ones send half a request, so both kinds
        // fill the places.
        if (i % 2 == 1) {
            // Half a request: the head never ends.
            QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [s = socket.get(), host] {
                s->write("GET /api/state HTTP/1.1\r\nHost: " + host + "\r\n");
            });
        }
        // Moving the pointer does not move the socket, so the raw pointer captured by the handler
        // above stays valid.
        flood.push_back(std::move(socket));
        if (flood.size() % 25 == 0) {
            // Twice the limit covers the 16 open connections and the 16 waiting their turn, which
            // look connected from the client side as well.
            ASSERT_TRUE(waitUntil([&] { return heldOpen() <= 2 * 16; })) << flood.size() << " opened";
            EXPECT_LE(service.openConnections(), 16);
        }
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("roster.xml"));
    const QByteArray roster = "<roster id=\"a1b2c3-d4-e5\" name=\"Flooded\"/>";
    // Writing needs a free descriptor, so it would throw if the server had used up those left
    // beside the flood.
    EXPECT_NO_THROW(writeFileAtomically(path, roster));
    EXPECT_EQ(readWholeFile(path), roster);

    // Looks at both ends: each client socket must have seen the close, and the server must have
    // let go of its places.
    const auto allClosed = [&] {
        for (const auto& s : flood) {
            if (s->state() != QAbstractSocket::UnconnectedState) {
                return false;
            }
        }
        return service.openConnections() == 0;
    };
    EXPECT_TRUE(waitUntil(allClosed, std::chrono::seconds(30)));
    // Frees the client ends before the final request.
    flood.clear();

    const RawAnswer a = request(port, "GET", "/api/state", host);
    EXPECT_EQ(a.status, 200);
}

// Half-sent requests kept topped up from the same machine, more of them than
// the server holds: each one closed or given up is opened again at once.
class SlowClients {
public:
    SlowClients(int port, QByteArray host, int count)
        : m_port(port)
        , m_host(std::move(host))
    {
        for (int i = 0; i < count; ++i) {
            open();
        }
    }
    // The flag and the disconnect both come before the abort, since aborting a connected socket
    // emits disconnected, and that handler would open a replacement while the object is being torn
    // down. The sockets themselves are deleted with their owner.
    ~SlowClients()
    {
        m_stopped = true;
        for (QTcpSocket* s : m_owner.findChildren<QTcpSocket*>()) {
            s->disconnect();
            s->abort();
        }
    }
    // Counts closed and refused connections alike; the first round of opens is not included.
    int reopened() const { return m_reopened; }

private:
    // Opens one client that sends half a request and arranges its own replacement. One of two
    // handlers does this, depending on whether the connection was established or failed before
    // that, so the number of clients stays constant.
    void open()
    {
        auto* socket = new QTcpSocket(&m_owner);
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, host = m_host] {
            socket->write("GET /api/state HTTP/1.1\r\nHost: " + host + "\r\n");
        });
        QObject::connect(socket, &QTcpSocket::disconnected, &m_owner, [this, socket] {
            // The socket is still emitting the signal here, so it may only be deleted later, from
            // the event loop.
            socket->deleteLater();
            if (!m_stopped) {
                ++m_reopened;
                open();
            }
        });
        // A refused connection may fail before it ever counts as connected.
        QObject::connect(socket, &QTcpSocket::errorOccurred, &m_owner, [this, socket] {
            // Errors are also reported while a connection is still up, for example when the other
            // end closes it. Those are left to the disconnected handler; only a socket already
            // unconnected is replaced here.
            if (socket->state() == QAbstractSocket::UnconnectedState && !m_stopped) {
                // Cuts the other handler off, so that one socket cannot be replaced twice.
                socket->disconnect();
                socket->deleteLater();
                ++m_reopened;
                open();
            }
        });
        socket->connectToHost(QHostAddress::LocalHost, quint16(m_port));
    }

    int m_port;
    QByteArray m_host;
    QObject m_owner;
    bool m_stopped = false;
    int m_reopened = 0;
};

// Every place taken by slow clients that keep coming back, and more of them
// waiting: the pages are still answered, each one, within a request time or two.
TEST(OverlayServerSlowClients, PagesAreAnsweredWhileSlowClientsHoldEveryPlace)
{
    OverlayService service;
    // The places as they are; a shorter request time only keeps the test quick.
    constexpr int kMax = OverlayConnectionLimits{}.maxConnections;
    // An idle time of ten seconds against a request time of half a second: places come free
    // through the request time.
    service.setConnectionLimits({kMax, 10000, 500});
    const int port = freePort();
    ASSERT_TRUE(service.startServer(port));
    const QByteArray host = "localhost:" + QByteArray::number(port);

    // The 36 beyond the limit keep pressing for a place, so one that comes free is contested at
    // once.
    SlowClients slow(port, host, kMax + 36);
    // The pages are asked for only once every place is taken; otherwise the first could slip into
    // an empty one.
    ASSERT_TRUE(waitUntil([&] { return service.openConnections() == kMax; }));
    const QByteArray pages[] = {"/overlay-units.html?side=player1", "/overlay-rules.html?side=player2",
                                "/api/state", "/api/settings", "/overlay-title.html"};
    for (const QByteArray& page : pages) {
        EXPECT_EQ(request(port, "GET", page, host).status, 200) << page.constData();
    }
    EXPECT_LE(service.openConnections(), kMax);
    // Shows that slow clients really were closed and came back, so the pages were not answered
    // merely because the pressure had ended.
    EXPECT_GT(slow.reopened(), 0);
}

// A connection that sends nothing, or half a request, is closed once the request
// time is over, long before the idle time; one that keeps asking stays open.
TEST(OverlayServerSlowClients, ConnectionsWithoutAWholeRequestAreClosedSoon)
{
    OverlayService service;
    // The request time is 300 ms and the idle time a minute, so a close within the three seconds
    // allowed at the end can only come from the request time.
    service.setConnectionLimits({64, 60000, 300});
    const int port = freePort();
    ASSERT_TRUE(service.startServer(port));
    const QByteArray host = "localhost:" + QByteArray::number(port);

    QTcpSocket silent;
    QTcpSocket halfSent;
    QTcpSocket asking;
    for (QTcpSocket* s : {&silent, &halfSent, &asking}) {
        s->connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    ASSERT_TRUE(waitUntil([&] {
        return silent.state() == QAbstractSocket::ConnectedState && halfSent.state() == QAbstractSocket::ConnectedState
               && asking.state() == QAbstractSocket::ConnectedState;
    }));
    halfSent.write("GET /api/state HTTP/1.1\r\nHost: " + host + "\r\n");

    // The asking one polls as the pages do, over the same connection, past the request time.
    QElapsedTimer clock;
    clock.start();
    int answers = 0;
    // Five times the request time, so the polling connection would be closed if that time ran from
    // its opening and not afresh for each request.
    while (clock.elapsed() < 1500) {
        asking.write("GET /api/state HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        // Starts empty in each round, which works because the loop waits for the whole answer
        // before sending the next request.
        QByteArray all;
        ASSERT_TRUE(waitUntil([&] {
            all += asking.readAll();
            const int end = all.indexOf("\r\n\r\n");
            if (end < 0) {
                return false;
            }
            const RawAnswer head{0, all.left(end), {}};
            return all.size() - end - 4 >= head.header("Content-Length").toLongLong();
        }, std::chrono::seconds(2)));
        EXPECT_TRUE(all.startsWith("HTTP/1.1 200"));
        ++answers;
        QTest::qWait(100);
    }
    // With a pause of 100 ms a round, about 15 would fit; five leaves room for a slow machine.
    EXPECT_GE(answers, 5);
    EXPECT_EQ(asking.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(waitUntil([&] {
        return silent.state() == QAbstractSocket::UnconnectedState
               && halfSent.state() == QAbstractSocket::UnconnectedState;
    }, std::chrono::seconds(3)));
}

#ifdef Q_OS_LINUX

// This process's resident memory, in bytes.
qint64 residentBytes()
{
    // The line looks like "VmRSS:   1234 kB": the part after the six-character label is trimmed,
    // its first word taken and multiplied by 1024. An unreadable file or a missing line gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

struct Streamed {
    QByteArray answer;
    // Includes the head, so the body's share is this minus the head's size.
    qint64 sent = 0;
    // The server closed the connection (an end or a reset), rather than leaving it open.
    bool closed = false;
};

// Blocking, for a thread of its own: sends the head, then the piece again and
// again up to `total` bytes of body or until the server stops taking them,
// then reads until the connection ends.
Streamed streamBody(int port, const QByteArray& head, const QByteArray& piece, qint64 total)
{
    Streamed out;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return out;
    }
    // Closes the descriptor on every return below, since the deleter runs even though the pointer
    // is null.
    const std::shared_ptr<void> closer(nullptr, [fd](void*) { ::close(fd); });
    // Five seconds for each send and receive, so a server that neither reads nor closes makes the
    // call fail instead of blocking the thread for good.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return out;
    }
    const auto sendAll = [&](const QByteArray& bytes) {
        for (qsizetype done = 0; done < bytes.size();) {
            // Without MSG_NOSIGNAL, sending to a connection the server has closed would raise
            // SIGPIPE and by default end the whole test process. A send may also take only part of
            // the bytes, hence the loop.
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += n;
            out.sent += n;
        }
        return true;
    };
    if (sendAll(head)) {
        // The total is checked before each piece, so the last may run past it. With pieces of 1
        // MiB and a total of 64 MiB, at most 64 are sent.
        while (out.sent - head.size() < total && sendAll(piece)) {
        }
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            out.answer.append(buffer, n);
            continue;
        }
        // Closing a socket with unread data commonly shows up as a reset, so that counts as closed
        // too. A receive that times out sets another error and leaves this false, which is how a
        // connection left open is told apart.
        out.closed = n == 0 || errno == ECONNRESET;
        return out;
    }
}

#endif

// A request that announces a body, by its length or in chunks, is answered
// 413 and closed as soon as its head is in, and none of the body is kept
// however much is streamed; a request whose head never ends is answered 400
// once it is past any page's. Requests without a body, also one that says
// its length is zero, are answered as before, on the same connection too.
TEST_F(OverlayServer, RequestsWithABodyAreRefusedBeforeTheBodyIsRead)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the client and the memory measure are Linux's";
#else
    const QByteArray mib(1024 * 1024, 'x');
    constexpr qint64 kStreamed = 64LL * 1024 * 1024;
    // A server that kept the streamed body would grow by up to 64 MiB, well past this bound, while
    // 16 MiB leaves room for ordinary buffers.
    constexpr qint64 kGrowthBound = 16LL * 1024 * 1024;
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray piece;
        QByteArray status;
    };
    // 536870912 is 512 × 1024 × 1024, far more than is ever sent, so the answer cannot depend on
    // the body being complete. The chunk size 100000 is hexadecimal for 1048576, exactly the 1 MiB
    // that follows it.
    const Case cases[] = {
        {"a length of 512 MiB", "POST /api/settings HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 536870912\r\n\r\n",
         mib, "413"},
        {"chunks", "POST /api/state HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n",
         "100000\r\n" + mib + "\r\n", "413"},
        {"after a request without one, on the same connection",
         "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\n\r\nPUT /overlay.html HTTP/1.1\r\nHost: " + host
             + "\r\ncontent-length:  1\r\n\r\n",
         mib, "413"},
        {"a head that never ends", "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nX-Padding: ", mib, "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = residentBytes();
        qint64 peak = before;
        // The client blocks, while the server needs this thread's events to be processed, so the
        // client must run on a thread of its own.
        auto client = std::async(std::launch::async, streamBody, port, c.head, c.piece, kStreamed);
        // Each pass of the wait also samples the memory, so a peak during the streaming is seen
        // even if it is gone by the end.
        ASSERT_TRUE(waitUntil([&] {
            peak = std::max(peak, residentBytes());
            return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }, std::chrono::seconds(60)));
        const Streamed streamed = client.get();
        // Searched for anywhere in the answer, because in the third case the 200 for the first
        // request comes before the 413.
        EXPECT_TRUE(streamed.answer.contains("HTTP/1.1 " + c.status)) << streamed.answer.left(300).constData();
        EXPECT_TRUE(streamed.answer.contains("Connection: close"));
        // Like every answer of the server, so a page's script can read it.
        EXPECT_TRUE(streamed.answer.contains("\r\nAccess-Control-Allow-Origin: *\r\n"))
            << streamed.answer.left(300).constData();
        EXPECT_TRUE(streamed.closed);
        EXPECT_LT(peak - before, kGrowthBound) << streamed.sent << " bytes sent";
        // The next case takes its memory baseline only after this connection is gone.
        EXPECT_TRUE(waitUntil([&] { return service.openConnections() == 0; }));
    }

    EXPECT_EQ(request(port, "GET", "/api/state", host).status, 200);
    // A POST that states a length of zero has no body and must get the settings as usual, not a
    // 413.
    const RawAnswer empty = request(port, "POST", "/api/settings", host, {}, "Content-Length: 0\r\n");
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.contains(R"("fontFamily":"Roboto")"));
#endif
}

} // namespace
