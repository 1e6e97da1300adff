// The streaming overlay over two real 2,000-point Space Marines rosters (the
// player's with two leaders attached and one unit open, the opponent a
// second build of the same list): building and serialising the state that
// every "/api/state" answer carries, beside the bare serialisation of a state
// already built; and the play view's frame (its models rebuilt plus the
// event loop's pending work) while a client polls the server at 14 state
// requests a second, as seven open pages do, beside the same frame without
// polling. A frame should stay within one 60 Hz frame (16.7 ms).

#include "../tests/engine/pool_context.h"
#include "../tests/engine/real_roster.h"
#include "bench_support.h"
#include "engine/app_controller.h"
#include "play/overlay_feed.h"
#include "play/overlay_service.h"
#include "play/play_view_state.h"
#include "play/profile_grouping.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace varnhold;

namespace {

// Every call generates new ids for the roster and its force, so two rosters built from the same
// unit list stay distinct. The context is local to the call: its pools only have to last as long
// as the builder that draws on them.
ArmyListPtr build(const test::RealGameData& data, const QString& name)
{
    test::PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), name);
    auto force = Force::create();
    force->id = generateUniqueId();
    for (const auto& unit : realdata::spaceMarineUnits()) {
        builder.addUnit(*force, unit);
    }
    roster->addForce(force);
    return roster;
}

// Members are destroyed in reverse order, so the feed goes before the service, state and
// controller it was given, and the temporary directory goes last. When the game data cannot be
// loaded the constructor returns early and `player` stays null; each benchmark tests that before
// touching anything else here.
struct Game {
    QTemporaryDir dir;
    ArmyListPtr player;
    ArmyListPtr opponent;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<IniPlayStore> store;
    std::unique_ptr<PlayViewState> state;
    std::shared_ptr<OverlayService> service;
    std::unique_ptr<OverlayPlayFeed> feed;
    int port = 0;

    Game()
    {
        // Set before any application object is made, so a data directory taken from the
        // environment is the temporary one.
        qputenv("VARNHOLD_DATA_DIR", dir.path().toUtf8());
        const auto data = realdata::loadSpaceMarines(bench::benchDataDir());
        if (!data.catalogue) {
            return;
        }
        player = build(data, QStringLiteral("Strike Force"));
        opponent = build(data, QStringLiteral("Second Company"));
        SelectionPtr captain, lieutenant, squad;
        // The `!squad` test keeps the first Intercessor Squad when the list holds several. Both
        // leaders are then attached to that one squad through its id, which gives the overlay a
        // unit with two leaders to describe.
        for (const auto& s : player->forces().first()->selections) {
            if (s->name == u"Captain") captain = s;
            if (s->name == u"Lieutenant") lieutenant = s;
            if (s->name == u"Intercessor Squad" && !squad) squad = s;
        }
        captain->attached = squad->id;
        lieutenant->attached = squad->id;
        controller = std::make_unique<AppController>();
        store = std::make_unique<IniPlayStore>(dir.filePath(QStringLiteral("prefs.ini")));
        state = std::make_unique<PlayViewState>(*controller, *store);
        state->open(player);
        state->setOpponentRoster(opponent);
        // Listening on port 0 makes the system choose a free port. The probe is closed before
        // startServer runs, because the service has to bind the same number, and `port` keeps it
        // for the clients below.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        service = std::make_shared<OverlayService>();
        service->startServer(port);
        // Made once the state holds both rosters and the service exists. The unit opened is the
        // squad with the two leaders.
        feed = std::make_unique<OverlayPlayFeed>(*state, service, *controller);
        feed->setExpandedUnits({squad->id});
    }
};

// A function-local static is built on the first call, which comes after main has made the
// QCoreApplication, and not during static initialisation. All benchmarks here share it, so the
// rosters are built and the server started once per run.
Game& game()
{
    static Game g;
    return g;
}

void BM_BuildAndSerialiseState(benchmark::State& s)
{
    Game& g = game();
    if (!g.player) {
        s.SkipWithError("no game data");
        return;
    }
    size_t bytes = 0;
    for (auto _ : s) {
        // currentState() is called inside the loop so that building the state counts as well; the
        // two floors below call it once before their loops.
        const std::string body = g.service->currentState().toJson().dump();
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    s.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_BuildAndSerialiseState)->Unit(benchmark::kMillisecond);

// Floor: the records of a state already built, written as JSON text.
void BM_Floor_SerialiseBuiltState(benchmark::State& s)
{
    Game& g = game();
    if (!g.player) {
        s.SkipWithError("no game data");
        return;
    }
    const OverlayState state = g.service->currentState();
    for (auto _ : s) {
        const std::string body = state.toJson().dump();
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_Floor_SerialiseBuiltState)->Unit(benchmark::kMillisecond);

// Floor below that: only the text of a JSON document already built.
void BM_Floor_DumpBuiltJson(benchmark::State& s)
{
    Game& g = game();
    if (!g.player) {
        s.SkipWithError("no game data");
        return;
    }
    const Json json = g.service->currentState().toJson();
    for (auto _ : s) {
        const std::string body = json.dump();
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_Floor_DumpBuiltJson)->Unit(benchmark::kMillisecond);

// What the play view draws in a frame.
qsizetype buildModels(const PlayViewState& state, const Force& force)
{
    // The count has no meaning of its own: it gives the caller a result that depends on every
    // card, to pass to DoNotOptimize so that the work is not dropped.
    qsizetype rows = 0;
    for (const auto& tile : state.categoryTiles(force)) {
        for (const auto& unit : tile.units) {
            const GroupedProfiles cards = groupProfiles(*unit.selection);
            rows += cards.unit.size() + cards.weapons.size() + cards.other.size();
        }
    }
    return rows;
}

// Seven pages' state polls: 14 requests a second from another thread.
class Poller {
public:
    explicit Poller(int port)
        : m_thread([this, port] {
              // A fixed schedule, so a slow answer does not lower the rate.
              const auto period = std::chrono::microseconds(1'000'000 / 14);
              auto next = std::chrono::steady_clock::now();
              while (!m_stop) {
                  // The due time advances by 71,428 µs whatever the last answer took. If one takes
                  // 100 ms, the request due at 71.4 ms starts at 100 ms, because sleep_until
                  // returns at once for a time gone by, and the one due at 142.9 ms is on schedule
                  // again.
                  next += period;
                  // Only the blocking waitFor calls are used, so this thread needs no event loop
                  // of its own.
                  QTcpSocket socket;
                  socket.connectToHost(QHostAddress::LocalHost, quint16(port));
                  if (socket.waitForConnected(1000)) {
                      socket.write("GET /api/state HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port)
                                   + "\r\nConnection: close\r\n\r\n");
                      // The server keeps the connection open: read up to the body's length.
                      QByteArray all;
                      // -1 means that the length is not known yet, so reading goes on until the
                      // headers are in, then until `need` bytes are, or until a second passes
                      // without data.
                      qsizetype need = -1;
                      while ((need < 0 || all.size() < need) && socket.waitForReadyRead(1000)) {
                          all += socket.readAll();
                          const qsizetype end = all.indexOf("\r\n\r\n");
                          const qsizetype at = all.toLower().indexOf("content-length:");
                          // The header counts only if it stands before the blank line; the same
                          // words inside a body are ignored.
                          if (end >= 0 && at >= 0 && at < end) {
                              const qsizetype eol = all.indexOf("\r\n", at);
                              // 15 is the length of "content-length:" and 4 that of the blank
                              // line's bytes. With the headers ending at 120 and a length of 200,
                              // need is 120 + 4 + 200 = 324 bytes.
                              need = end + 4 + all.mid(at + 15, eol - at - 15).trimmed().toLongLong();
                          }
                      }
                      // Only whole answers are counted, so a request that timed out or was cut
                      // short lowers the reported rate.
                      if (need >= 0 && all.size() >= need) {
                          ++answered;
                      }
                  }
                  std::this_thread::sleep_until(next);
              }
          })
    {
    }
    // The flag is read once per request, so the join waits for the request and the sleep under
    // way. A std::thread destroyed without being joined would end the program.
    ~Poller()
    {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int> answered{0};

private:
    std::atomic<bool> m_stop{false};
    // Declared last because the thread starts as soon as this member is initialised, and it reads
    // `m_stop` and `answered` straight away.
    std::thread m_thread;
};

// The server's share of the work is done in processEvents, so requests that have come in since the
// last frame are answered inside the timed frame. The poller lives until the function returns, and
// so covers the whole loop.
void frames(benchmark::State& s, bool polling)
{
    Game& g = game();
    if (!g.player) {
        s.SkipWithError("no game data");
        return;
    }
    const ForcePtr force = g.player->forces().first();
    std::unique_ptr<Poller> poller;
    if (polling) {
        poller = std::make_unique<Poller>(g.port);
    }
    double worst = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : s) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buildModels(*g.state, *force));
        QCoreApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The benchmark reports a mean, which would hide the few frames that had to answer a
        // request; the worst one is kept beside it.
        worst = std::max(worst, ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.counters["worst_frame_ms"] = worst;
    if (poller) {
        // Shows whether the load really came near 14 a second during the measurement.
        s.counters["state_requests_per_s"] = poller->answered / seconds;
    }
}

void BM_PlayFrameWhilePagesPoll(benchmark::State& s) { frames(s, true); }
// Three seconds hold about 42 polls at 14 a second, enough for many frames to meet one.
BENCHMARK(BM_PlayFrameWhilePagesPoll)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Floor_PlayFrameWithoutPolling(benchmark::State& s) { frames(s, false); }
BENCHMARK(BM_Floor_PlayFrameWithoutPolling)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Eight keep-alive connections from another thread, each asking for the state
// again as soon as its answer is in; counts the answers until told to stop.
class Hammer {
public:
    Hammer(int port, int connections)
        : m_thread([this, port, connections] { run(port, connections); })
    {
    }
    // poll() waits 10 ms at most, so an idle thread notices the flag soon and the join is short.
    ~Hammer()
    {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<qint64> answered{0};

private:
    void run(int port, int connections)
    {
        // Without a "Connection: close" header, HTTP/1.1 keeps the connection open for the next
        // request.
        const QByteArray ask = "GET /api/state HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n\r\n";
        std::vector<pollfd> fds;
        // pending[i] collects the bytes read from fds[i]. The indexes match because the loop below
        // stops at the first connection that fails and never leaves a gap; the run then goes on
        // with those already made.
        std::vector<QByteArray> pending(connections);
        for (int i = 0; i < connections; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(quint16(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                break;
            }
            // Turns off Nagle's algorithm, so that a small request is sent at once and not held
            // back to be joined with later data. The first request follows here; each later one is
            // sent when an answer is complete, so a connection has one request outstanding at a
            // time.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::send(fd, ask.constData(), size_t(ask.size()), 0);
            fds.push_back({fd, POLLIN, 0});
        }
        char buffer[1 << 16];
        while (!m_stop && !fds.empty()) {
            if (::poll(fds.data(), nfds_t(fds.size()), 10) <= 0) {
                continue;
            }
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) {
                    continue;
                }
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // Zero means that the server closed the connection, a negative value an error.
                // Either ends the whole thread, not just this connection.
                if (n <= 0) {
                    m_stop = true;
                    break;
                }
                QByteArray& in = pending[i];
                in.append(buffer, n);
                const qsizetype end = in.indexOf("\r\n\r\n");
                // The first letter is left out so that both "Content-Length:" and
                // "content-Length:" match; hence 14 characters are skipped below.
                const qsizetype at = in.indexOf("ontent-Length:");
                if (end < 0 || at < 0 || at > end) {
                    continue;
                }
                const qsizetype eol = in.indexOf("\r\n", at);
                const qsizetype need = end + 4 + in.mid(at + 14, eol - at - 14).trimmed().toLongLong();
                if (in.size() >= need) {
                    // Takes out just the finished answer; bytes after it would be the start of the
                    // next one.
                    in.remove(0, need);
                    ++answered;
                    ::send(fds[i].fd, ask.constData(), size_t(ask.size()), 0);
                }
            }
        }
        for (const pollfd& p : fds) {
            ::close(p.fd);
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The answers a second on eight connections within a window, the server's
// event loop running on this thread.
double requestsPerSecond(int port, double seconds)
{
    // The requests come from the hammer's thread while this one runs the event loop, so the
    // overlay's server and the bare one are measured under the same conditions.
    Hammer hammer(port, 8);
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Read before the hammer is stopped, so answers that arrive during the join do not count. The
    // division uses the time that really passed, as the last processEvents can run past the end of
    // the window.
    const qint64 answered = hammer.answered;
    return double(answered) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The overlay's state answers beside a bare server in the same process answering
// the same body, in windows taken in turns; `ratio` is the overlay's time per
// answer over the bare server's.
void BM_OverlayStateRequestsBesideBareServer(benchmark::State& s)
{
    Game& g = game();
    if (!g.player) {
        s.SkipWithError("no game data");
        return;
    }
    OverlayRequest ask;
    ask.path = QStringLiteral("/api/state");
    ask.host = "localhost:" + QByteArray::number(g.port);
    // Taken once, so the bare server sends the same body, type and headers and the difference left
    // is the work done per request. The route holds it by reference, which works because it is
    // declared before `bare` and so outlives it.
    const OverlayAnswer same = g.service->answer(ask);
    QHttpServer bare;
    auto* tcp = new QTcpServer(&bare);
    if (!tcp->listen(QHostAddress::LocalHost, 0)) {
        s.SkipWithError("no port for the bare server");
        return;
    }
    bare.route(QStringLiteral("/api/state"), [&same] {
        QHttpServerResponse response(same.contentType, same.body);
        for (const auto& [name, value] : same.headers) {
            response.addHeader(name, value);
        }
        return response;
    });
    bare.bind(tcp);
    const int barePort = tcp->serverPort();
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    bool overlayFirst = false;
    double overlayRate = 0;
    double bareRate = 0;
    // Turns a rate into the time of one answer: 2,000 a second gives 0.5 ms. A window without
    // answers counts as one second, which avoids a division by zero.
    const auto perAnswer = [](double rate) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(rate > 0 ? 1.0 / rate : 1.0));
    };
    for (auto _ : s) {
        const auto took = turns.run(
            overlayFirst,
            [&] {
                const double r = requestsPerSecond(barePort, 0.5);
                bareRate += r;
                return perAnswer(r);
            },
            [&] {
                const double r = requestsPerSecond(g.port, 0.5);
                overlayRate += r;
                return perAnswer(r);
            });
        // Swapping the order each time lets each server go first in three of the six iterations,
        // so a drift of the machine does not favour one of them.
        overlayFirst = !overlayFirst;
        s.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    // The rates were summed, one window per iteration, so this is their mean.
    s.counters["overlay_per_s"] = overlayRate / double(s.iterations());
    s.counters["bare_per_s"] = bareRate / double(s.iterations());
    turns.report(s, "ratio_overlay_first");
}
// The iteration count is fixed because the time set comes from single answers, while an iteration
// really takes about a second for its two windows. Left to reach a minimum time, the library would
// ask for thousands of iterations.
BENCHMARK(BM_OverlayStateRequestsBesideBareServer)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(6);

} // namespace

// The application object must exist before the benchmarks run, since the servers, their sockets
// and processEvents depend on it.
int main(int argc, char** argv)
{
    bench::setUpAllocator();
    QCoreApplication app(argc, argv);
    return ::varnhold::bench::runBenchmarks(argc, argv);
}
