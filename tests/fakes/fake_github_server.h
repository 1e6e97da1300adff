#pragma once

// FakeGitHubServer: a loopback peer speaking the code-hosting REST API that the
// game-data download uses — latest commit, repository, recursive tree and blob
// — over FakeHttpServer (plain or self-signed TLS).
//
// Repositories are scripted in memory or read from a folder. Access rules:
// tokens listed with rejectToken() answer 401 (or the status given); with
// rateLimit() every request answers 403 with x-ratelimit-remaining "0" and a
// reset time; forbidWithoutRateLimitHeaders() answers 403 without them. An
// unknown repository, branch or blob answers 404.

#include "fakes/fake_http_server.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <optional>

namespace varnhold::test {

class FakeGitHubServer : public QObject {
public:
    struct File {
        QString path;
        QByteArray content;
    };

    explicit FakeGitHubServer(FakeHttpServer::Tls tls = FakeHttpServer::Tls::Off, QObject* parent = nullptr);

    FakeHttpServer& http() { return m_http; }
    QString baseUrl() const { return m_http.baseUrl(); }

    // Adds or replaces a branch; its commit SHA is given.
    void setBranch(const QString& owner, const QString& repository, const QString& branch, const QString& commitSha,
                   const QList<File>& files);
    // Adds a tree entry of another type (a folder, a submodule) to a branch.
    void addTreeEntry(const QString& owner, const QString& repository, const QString& branch, const QString& type,
                      const QString& path);
    // Reads every file below `folder` (paths relative to it); returns how many.
    int setBranchFromFolder(const QString& owner, const QString& repository, const QString& branch,
                            const QString& commitSha, const QString& folder);
    void setCommit(const QString& owner, const QString& repository, const QString& branch, const QString& commitSha);
    void removeBranch(const QString& owner, const QString& repository, const QString& branch);

    // A blob's reply replaced (by file path): a status, or a body served as is.
    void overrideBlob(const QString& path, FakeReply reply);

    void rejectToken(const QString& token, int status = 401);
    void rateLimit(bool on, qint64 resetEpochSeconds = 1741338300);
    void forbidWithoutRateLimitHeaders(bool on) { m_plainForbidden = on; }

    // The git blob SHA-1 of some content.
    static QString blobSha(const QByteArray& content);
    // GitHub's base64 form: lines of 60 characters ending in "\n".
    static QByteArray wrappedBase64(const QByteArray& content);

    // The Authorization header of every request, in order ("" when none).
    QStringList authorizations() const;
    int requestCount() const { return m_http.requestCount(); }

private:
    struct Branch {
        QString commitSha;
        QList<File> files;
        QList<QPair<QString, QString>> otherEntries; // type, path
    };
    struct Repository {
        QMap<QString, Branch> branches;
    };

    FakeReply handle(const RecordedRequest& request);
    static FakeReply json(int status, const QByteArray& body);

    FakeHttpServer m_http;
    QHash<QString, Repository> m_repositories;
    QHash<QString, QByteArray> m_blobs;        // sha → content
    QHash<QString, QString> m_blobPaths;       // sha → path
    QHash<QString, FakeReply> m_blobOverrides; // path → reply
    QHash<QString, int> m_rejected;            // token → status
    bool m_rateLimited = false;
    qint64 m_resetAt = 0;
    bool m_plainForbidden = false;
};

} // namespace varnhold::test
