/*
 * Answers the repository, commit, tree and blob requests of a GitHub client from memory. The
 * setters fill a map of repositories and their branches, plus one blob table keyed by content hash
 * and shared by all repositories. A client follows the chain from branch to commit, then to the
 * tree, then to blobs by the hashes the tree gave, and handle() serves each of these steps.
 * Refusals are checked before the path is looked at, so a rate limit or a rejected token hides
 * whether a repository exists.
 */
#include "fakes/fake_github_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <nlohmann/json.hpp>

namespace varnhold::test {

FakeGitHubServer::FakeGitHubServer(FakeHttpServer::Tls tls, QObject* parent) : QObject(parent), m_http(tls)
{
    // One wildcard route takes all repository paths; handle() tells them apart by their number of
    // parts.
    m_http.on("GET", QStringLiteral("/repos/*"), [this](const RecordedRequest& r) { return handle(r); });
}

QString FakeGitHubServer::blobSha(const QByteArray& content)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Git hashes a header before the content: "blob ", the size in bytes, and one zero byte. For
    // the content hello the input is "blob 5", a zero byte, then "hello", so the result equals
    // git's own blob id.
    hash.addData("blob " + QByteArray::number(content.size()) + '\0');
    hash.addData(content);
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray FakeGitHubServer::wrappedBase64(const QByteArray& content)
{
    const QByteArray flat = content.toBase64();
    QByteArray out;
    out.reserve(flat.size() + flat.size() / 60 + 1);
    // Breaks the text into lines of 60 characters, each ended by a newline, so clients must cope
    // with line breaks inside the base64. 50 bytes encode to 68 characters, giving lines of 60 and
    // 8 and 70 bytes in all. Empty content gives an empty result.
    for (qsizetype i = 0; i < flat.size(); i += 60) {
        out += flat.mid(i, 60);
        out += '\n';
    }
    return out;
}

void FakeGitHubServer::setBranch(const QString& owner, const QString& repository, const QString& branch,
                                 const QString& commitSha, const QList<File>& files)
{
    Branch b;
    b.commitSha = commitSha;
    b.files = files;
    for (const File& f : files) {
        const QString sha = blobSha(f.content);
        m_blobs.insert(sha, f.content);
        // Files with equal content share one hash, and the path of the last one stays. An override
        // for such a blob has to name that path.
        m_blobPaths.insert(sha, f.path);
    }
    // The whole branch is replaced, including entries from addTreeEntry(), so add those
    // afterwards. Blobs of the earlier files stay in the table and can still be fetched by hash.
    m_repositories[owner + QLatin1Char('/') + repository].branches.insert(branch, b);
}

void FakeGitHubServer::addTreeEntry(const QString& owner, const QString& repository, const QString& branch,
                                    const QString& type, const QString& path)
{
    // The lookups create the repository and branch when they are absent, so an entry can be added
    // before any files are set.
    m_repositories[owner + QLatin1Char('/') + repository].branches[branch].otherEntries << qMakePair(type, path);
}

int FakeGitHubServer::setBranchFromFolder(const QString& owner, const QString& repository, const QString& branch,
                                          const QString& commitSha, const QString& folder)
{
    QList<File> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext()) {
        paths << it.next();
    }
    // The iterator promises no order; sorting keeps the tree, and the path kept for files of equal
    // content, the same from run to run.
    paths.sort();
    const QDir root(folder);
    for (const QString& p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly)) {
            // Paths are stored relative to the folder: with /data as the folder, /data/a/b.xml is
            // served as a/b.xml. A file that cannot be opened is left out of both the branch and
            // the returned count.
            files << File{root.relativeFilePath(p), f.readAll()};
        }
    }
    setBranch(owner, repository, branch, commitSha, files);
    return static_cast<int>(files.size());
}

void FakeGitHubServer::setCommit(const QString& owner, const QString& repository, const QString& branch,
                                 const QString& commitSha)
{
    // Moves the branch to another commit and leaves its files alone, so a client sees a new commit
    // whose blobs have the old hashes.
    m_repositories[owner + QLatin1Char('/') + repository].branches[branch].commitSha = commitSha;
}

void FakeGitHubServer::removeBranch(const QString& owner, const QString& repository, const QString& branch)
{
    // The repository itself still answers 200 and its blobs remain; only the commit and tree
    // requests for this branch turn into 404.
    m_repositories[owner + QLatin1Char('/') + repository].branches.remove(branch);
}

// Keyed by path alone, so the reply applies to that path in whichever repository or branch it
// occurs.
void FakeGitHubServer::overrideBlob(const QString& path, FakeReply reply) { m_blobOverrides.insert(path, reply); }

// Takes the bare token, without the "token " scheme that precedes it in the header.
void FakeGitHubServer::rejectToken(const QString& token, int status) { m_rejected.insert(token, status); }

void FakeGitHubServer::rateLimit(bool on, qint64 resetEpochSeconds)
{
    m_rateLimited = on;
    m_resetAt = resetEpochSeconds;
}

QStringList FakeGitHubServer::authorizations() const
{
    QStringList out;
    for (const auto& r : m_http.requests()) {
        out << QString::fromUtf8(r.header("Authorization"));
    }
    return out;
}

FakeReply FakeGitHubServer::json(int status, const QByteArray& body)
{
    return FakeReply{status, {{"Content-Type", "application/json; charset=utf-8"}}, body};
}

FakeReply FakeGitHubServer::handle(const RecordedRequest& request)
{
    // Comes first, so that even a request with a rejected token sees the limit. The two headers
    // set this 403 apart from the plain one below.
    if (m_rateLimited) {
        FakeReply reply = json(403, R"({"message":"API rate limit exceeded"})");
        reply.headers << qMakePair(QByteArray("x-ratelimit-remaining"), QByteArray("0"))
                      << qMakePair(QByteArray("x-ratelimit-reset"), QByteArray::number(m_resetAt));
        return reply;
    }
    if (m_plainForbidden) {
        return json(403, R"({"message":"Forbidden"})");
    }
    const QByteArray auth = request.header("Authorization");
    if (auth.startsWith("token ")) {
        // Drops the six characters of "token ", so "token abc" is looked up as abc. Requests with
        // another scheme or an unlisted token go on unrefused.
        const QString token = QString::fromUtf8(auth.mid(6));
        if (m_rejected.contains(token)) {
            return json(m_rejected.value(token), R"({"message":"Bad credentials"})");
        }
    }

    // /repos/{owner}/{repo}[/commits/{branch} | /git/trees/{branch} | /git/blobs/{sha}]
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The leading "repos" counts as a part: /repos/ada/lists/git/trees/main gives six, with the
    // owner at 1, the repository at 2 and the branch at 5.
    if (parts.size() < 3) {
        return json(404, R"({"message":"Not Found"})");
    }
    const QString key = parts.at(1) + QLatin1Char('/') + parts.at(2);
    if (!m_repositories.contains(key)) {
        return json(404, R"({"message":"Not Found"})");
    }
    // The check above matters because operator[] would otherwise create the repository that was
    // asked for.
    const Repository& repo = m_repositories[key];
    if (parts.size() == 3) {
        nlohmann::json j = {{"full_name", key.toStdString()}};
        return json(200, QByteArray::fromStdString(j.dump()));
    }
    if (parts.size() == 5 && parts.at(3) == QLatin1String("commits")) {
        if (!repo.branches.contains(parts.at(4))) {
            return json(404, R"({"message":"No commit found for SHA"})");
        }
        nlohmann::json j = {{"sha", repo.branches.value(parts.at(4)).commitSha.toStdString()}};
        return json(200, QByteArray::fromStdString(j.dump()));
    }
    if (parts.size() == 6 && parts.at(3) == QLatin1String("git") && parts.at(4) == QLatin1String("trees")) {
        if (!repo.branches.contains(parts.at(5))) {
            return json(404, R"({"message":"Not Found"})");
        }
        const Branch& b = repo.branches[parts.at(5)];
        nlohmann::json tree = nlohmann::json::array();
        // These entries carry the hash "0", which matches no stored blob, as real hashes have 40
        // hex digits.
        for (const auto& other : b.otherEntries) {
            tree.push_back({{"path", other.second.toStdString()}, {"type", other.first.toStdString()}, {"sha", "0"}});
        }
        // The hash is computed just as setBranch() computes its table key, so a blob request made
        // from this listing finds its content.
        for (const File& f : b.files) {
            tree.push_back({{"path", f.path.toStdString()},
                            {"mode", "100644"},
                            {"type", "blob"},
                            {"sha", blobSha(f.content).toStdString()},
                            {"size", f.content.size()}});
        }
        nlohmann::json j = {{"sha", b.commitSha.toStdString()}, {"tree", tree}, {"truncated", false}};
        return json(200, QByteArray::fromStdString(j.dump()));
    }
    if (parts.size() == 6 && parts.at(3) == QLatin1String("git") && parts.at(4) == QLatin1String("blobs")) {
        const QString sha = parts.at(5);
        // The override is looked up through the blob's path and wins over the stored content.
        if (m_blobOverrides.contains(m_blobPaths.value(sha))) {
            return m_blobOverrides.value(m_blobPaths.value(sha));
        }
        if (!m_blobs.contains(sha)) {
            return json(404, R"({"message":"Not Found"})");
        }
        const QByteArray content = m_blobs.value(sha);
        // The size is that of the raw content, not of the encoded text: 50 bytes are reported as
        // 50 although the content field holds 70 characters.
        nlohmann::json j = {{"sha", sha.toStdString()},
                            {"size", content.size()},
                            {"content", wrappedBase64(content).toStdString()},
                            {"encoding", "base64"}};
        return json(200, QByteArray::fromStdString(j.dump()));
    }
    return json(404, R"({"message":"Not Found"})");
}

} // namespace varnhold::test
