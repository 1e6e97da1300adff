#pragma once

// FakeRulesSite: the outside rules web application on loopback. Its root page
// names a script bundle in a `src` attribute; bundles are served whole, or in
// part with 206 for a "Range: bytes=a-b" request. Statuses and delays can be
// scripted per path, and every request is recorded.
//
//   FakeRulesSite site;
//   site.setBundle("/assets/index-1.js", bundleBytes);
//   site.setBundleReference("/assets/index-1.js");
//   … point the code at site.rootUrl() …

#include "fakes/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace varnhold::test {

class FakeRulesSite {
public:
    FakeRulesSite();

    // "http://127.0.0.1:<port>", no trailing "/".
    QString rootUrl() const { return m_server.baseUrl(); }
    FakeHttpServer& server() { return m_server; }

    // The page: a script element with this `src`, or a page without any.
    void setBundleReference(const QString& reference);
    void setPageWithoutBundle();
    void setPageHtml(const QByteArray& html) { m_pageHtml = html; }

    void setBundle(const QString& path, const QByteArray& body) { m_bundles.insert(path, body); }

    // A scripted answer for one path ("/" is the page): its status (with an
    // empty body), a delay before answering, or no answer at all.
    void setStatus(const QString& path, int status) { m_statuses.insert(path, status); }
    void clearStatus(const QString& path) { m_statuses.remove(path); }
    void setDelay(const QString& path, std::chrono::milliseconds delay) { m_delays.insert(path, delay); }
    void setSilent(const QString& path) { m_silent.insert(path, true); }

    QList<RecordedRequest> requests() const { return m_server.requests(); }
    QStringList requestedPaths() const;

private:
    FakeReply pageReply(const RecordedRequest& request) const;
    FakeReply bundleReply(const RecordedRequest& request) const;
    FakeReply scripted(const QString& path, FakeReply reply) const;

    FakeHttpServer m_server;
    QByteArray m_pageHtml;
    QHash<QString, QByteArray> m_bundles;
    QHash<QString, int> m_statuses;
    QHash<QString, std::chrono::milliseconds> m_delays;
    QHash<QString, bool> m_silent;
};

} // namespace varnhold::test
