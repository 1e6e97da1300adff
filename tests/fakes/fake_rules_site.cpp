/*
 * Serves a small web site to tests: an HTML page at the root, stored script bundles at other
 * paths, and byte ranges of those bundles. The server calls pageReply or bundleReply, each of
 * which prepares the normal answer and passes it through scripted, where per-path overrides are
 * laid over it. Replies are built from the current members at request time, so a setter affects
 * the requests that come after it.
 */
#include "fakes/fake_rules_site.h"

#include <QRegularExpression>

namespace varnhold::test {

FakeRulesSite::FakeRulesSite()
{
    setPageWithoutBundle();
    // The page route is registered last so that it wins over the catch-all.
    m_server.on("GET", QStringLiteral("/*"),
                [this](const RecordedRequest& request) { return bundleReply(request); });
    m_server.on("GET", QStringLiteral("/"),
                [this](const RecordedRequest& request) { return pageReply(request); });
}

void FakeRulesSite::setBundleReference(const QString& reference)
{
    m_pageHtml = "<!doctype html><html><head><script type=\"module\" crossorigin src=\""
        + reference.toUtf8()
        + "\"></script><link rel=\"stylesheet\" href=\"/assets/index-1.css\"></head>"
          "<body><div id=\"root\"></div></body></html>";
}

void FakeRulesSite::setPageWithoutBundle()
{
    m_pageHtml = "<!doctype html><html><head><script src=\"/assets/vendor.js\"></script></head>"
                 "<body></body></html>";
}

QStringList FakeRulesSite::requestedPaths() const
{
    QStringList paths;
    for (const RecordedRequest& request : m_server.requests()) {
        paths.append(request.path);
    }
    return paths;
}

// Takes the prepared reply by value and overrides it by path. A status replaces code and body but
// keeps the prepared headers, so a bundle scripted to 500 still carries its JavaScript content
// type.
FakeReply FakeRulesSite::scripted(const QString& path, FakeReply reply) const
{
    if (m_silent.value(path)) {
        reply.neverAnswer = true;
    }
    if (m_statuses.contains(path)) {
        reply.status = m_statuses.value(path);
        reply.body = "scripted status";
    }
    reply.delay = m_delays.value(path, std::chrono::milliseconds(0));
    return reply;
}

FakeReply FakeRulesSite::pageReply(const RecordedRequest& request) const
{
    return scripted(request.path, {200, {{"Content-Type", "text/html; charset=utf-8"}}, m_pageHtml});
}

FakeReply FakeRulesSite::bundleReply(const RecordedRequest& request) const
{
    const auto found = m_bundles.constFind(request.path);
    if (found == m_bundles.constEnd()) {
        return scripted(request.path, {404, {{"Content-Type", "text/plain"}}, "not found"});
    }
    const QByteArray& body = *found;
    const FakeHeaders type = {{"Content-Type", "application/javascript"}};
    static const QRegularExpression range(QStringLiteral(R"(^bytes=(\d+)-(\d*)$)"));
    // Only a single range with a start matches; "bytes=-5" or no header gets the whole body with
    // 200.
    const auto match = range.match(QString::fromLatin1(request.header("Range")));
    if (!match.hasMatch()) {
        return scripted(request.path, {200, type, body});
    }
    const qint64 first = match.captured(1).toLongLong();
    qint64 last = match.captured(2).isEmpty() ? body.size() - 1 : match.captured(2).toLongLong();
    // Both ends are inclusive and the end is cut to the body: for 100 bytes, "bytes=90-200" sends
    // 90-99, ten bytes, while "bytes=100-" starts past 99 and gets 416.
    last = std::min<qint64>(last, body.size() - 1);
    if (first > last) {
        return scripted(request.path, {416, {{"Content-Range", "bytes */" + QByteArray::number(body.size())}}, {}});
    }
    FakeHeaders headers = type;
    headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                                         + '/' + QByteArray::number(body.size())});
    return scripted(request.path, {206, headers, body.mid(first, last - first + 1)});
}

} // namespace varnhold::test
