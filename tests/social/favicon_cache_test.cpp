#include "social/favicon_cache.h"

#include "fakes/fake_http_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'p');
const QByteArray kIco = QByteArray("\x00\x00\x01\x00\x01\x00", 6) + QByteArray(40, 'i');

struct IconFixture {
    IconFixture() : cache(service.baseUrl(), QDir(dir.path()).filePath(QStringLiteral("favicons"))) {}

    void answer(int status, QByteArray body, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        FakeReply reply{status, {{"Content-Type", "image/png"}}, std::move(body)};
        reply.delay = delay;
        service.on("GET", QStringLiteral("/s2/favicons"), reply);
    }
    std::optional<QString> icon(const QString& url) { return run(cache.iconFor(url)); }

    QTemporaryDir dir;
    FakeHttpServer service;
    FaviconCache cache;
};

} // namespace

// Several icons of one host, also asked while the first answer is on its way,
// cost one request; the file is named from the host.
TEST(FaviconCache, OneRequestPerHost)
{
    IconFixture f;
    f.answer(200, kPng, std::chrono::milliseconds(100));
    std::optional<QString> first;
    std::optional<QString> second;
    auto a = [&]() -> QCoro::Task<> { first = co_await f.cache.iconFor(QStringLiteral("https://www.example.org/a")); };
    auto b = [&]() -> QCoro::Task<> { second = co_await f.cache.iconFor(QStringLiteral("https://www.example.org/b")); };
    auto ta = a();
    auto tb = b();
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_EQ(f.icon(QStringLiteral("http://www.example.org/c")), first);
    EXPECT_EQ(f.service.requestCount(), 1);
    const auto request = f.service.requests().first();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("domain")), QStringLiteral("www.example.org"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("sz")), QStringLiteral("32"));
    EXPECT_EQ(*first, QDir(f.dir.path()).filePath(QStringLiteral("favicons/www.example.org.png")));
    QFile file(*first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kPng);
}

// Only PNG or ICO bodies within the size limit become files; a refused host
// is not asked again in this run.
TEST(FaviconCache, KeepsOnlySmallPngOrIco)
{
    const struct {
        const char* name;
        int status;
        QByteArray body;
        bool kept;
    } cases[] = {
        {"png", 200, kPng, true},
        {"ico", 200, kIco, true},
        {"html", 200, QByteArray("<html><script>x</script></html>"), false},
        {"svg", 200, QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), false},
        {"too large", 200, kPng + QByteArray(FaviconCache::kMaxIconBytes, 'x'), false},
        {"not found", 404, kPng, false},
        {"empty", 200, QByteArray(), false},
    };
    for (const auto& c : cases) {
        IconFixture f;
        f.answer(c.status, c.body);
        const auto file = f.icon(QStringLiteral("https://site.example/x"));
        EXPECT_EQ(file.has_value(), c.kept) << c.name;
        EXPECT_EQ(QDir(f.dir.filePath(QStringLiteral("favicons"))).entryList(QDir::Files).size(), c.kept ? 1 : 0)
            << c.name;
        EXPECT_EQ(f.icon(QStringLiteral("https://site.example/y")), file) << c.name;
        EXPECT_EQ(f.service.requestCount(), 1) << c.name;
    }
}

// A host that is not made of plain characters names a file inside the cache
// folder all the same; an icon already on disk is not fetched again.
TEST(FaviconCache, FileNamesStayInTheFolder)
{
    IconFixture f;
    f.answer(200, kPng);
    const auto file = f.icon(QStringLiteral("http://[::1]:8080/x"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(QFileInfo(*file).fileName(), QStringLiteral("__1.png"));
    EXPECT_EQ(QFileInfo(*file).absolutePath(), QDir(f.dir.path()).filePath(QStringLiteral("favicons")));

    FaviconCache later(f.service.baseUrl(), QDir(f.dir.path()).filePath(QStringLiteral("favicons")));
    EXPECT_EQ(run(later.iconFor(QStringLiteral("https://[::1]/y"))), file);
    EXPECT_EQ(f.service.requestCount(), 1);
    EXPECT_EQ(run(later.iconFor(QStringLiteral("no host at all"))), std::nullopt);
    EXPECT_EQ(f.service.requestCount(), 1);
}

// An icon write a kill stopped left its temporary file; the next start's
// cache removes it and nothing else of the folder.
TEST(FaviconCache, LeftoversOfAKilledWriteGoAtTheFirstLookup)
{
    IconFixture f;
    f.answer(200, kPng);
    const QDir folder(QDir(f.dir.path()).filePath(QStringLiteral("favicons")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QStringList kept{QStringLiteral("old.example.png"), QStringLiteral("notes.txt.Ab12Cd"),
                           QStringLiteral("old.example.png.Ab12C")};
    for (const QString& name : kept + QStringList{QStringLiteral("old.example.png.Ab12Cd")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPng.left(5));
    }
    ASSERT_TRUE(f.icon(QStringLiteral("https://new.example/")).has_value());
    QStringList expected = kept + QStringList{QStringLiteral("new.example.png")};
    expected.sort();
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), expected);
}
