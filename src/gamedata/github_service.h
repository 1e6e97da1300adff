#pragma once

// The code-hosting client from which game-data repositories are downloaded:
// requests with a pool of access tokens, rate-limit detection, HTTP clients
// recreated after certificate failures, and on top of it the download of one
// branch into the local library, the download records and the update run.
//
// Token values never reach the log: log lines name a token only as "present"
// or "empty".

#include "core/atomic_file.h"
#include "core/http.h"
#include "core/time_utils.h"
#include "gamedata/repository_info.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

namespace varnhold {

class IDownloadNotifier;
class IGithubTokenSource;
class IHostLookup;
class IRulesDatabaseRefresher;

class GitHubService : public std::enable_shared_from_this<GitHubService> {
public:
    using Progress = std::function<void(const QString&)>;
    // Renames a folder; the error the system gave, none when it was renamed.
    using RenameFunction = std::function<std::error_code(const QString& from, const QString& to)>;

    // Handed in by the owner. Without a token source only the GITHUB_TOKEN
    // variable's token is used; without a rules database or a notifier nothing
    // is refreshed or shown; without a host lookup the platform's own is used.
    struct Collaborators {
        std::shared_ptr<IGithubTokenSource> tokenSource;
        std::shared_ptr<IHostLookup> hostLookup;
        std::shared_ptr<IRulesDatabaseRefresher> rulesDatabase;
        std::shared_ptr<IDownloadNotifier> notifier;
    };

    static constexpr int kStrategyCount = 4;
    static constexpr int kMaxCertificateRetries = 5;

    explicit GitHubService(Collaborators collaborators = {});
    // The token source is the identity client, made after this service; it is
    // asked on every request.
    void setTokenSource(std::shared_ptr<IGithubTokenSource> source) { m_collaborators.tokenSource = std::move(source); }
    ~GitHubService();
    GitHubService(const GitHubService&) = delete;
    GitHubService& operator=(const GitHubService&) = delete;

    // ---- Client layer -------------------------------------------------------------------
    QCoro::Task<QString> getLatestCommit(QString owner, QString repository, QString branch);
    QCoro::Task<HttpResponse> _getWithRateLimit(QUrl url);
    static QString _cleanRepositoryName(const QString& repository);
    QCoro::Task<> _loadGithubTokens();
    QCoro::Task<> _refreshTokensIfNeeded();
    static bool _isRateLimited(const HttpResponse& response);
    // Local time, written "yyyy-MM-dd HH:mm:ss.zzz".
    static std::optional<QString> _getRateLimitResetTime(const HttpResponse& response);
    HttpClient* _getHttpClient(bool forceRecreate = false, bool tryNextStrategy = false);
    QCoro::Task<HttpResponse> _executeWithCertificateRetry(std::function<QCoro::Task<HttpResponse>()> request);
    void _resetHttpClientOnCertificateError();
    static bool _isCertificateError(const std::exception_ptr& error);

    // ---- Download and update --------------------------------------------------------------
    QCoro::Task<> downloadAndCacheRepository(QString owner, QString repository, Progress progress,
                                             QString branch = QStringLiteral("main"));
    QCoro::Task<QMap<QString, QStringList>> checkAndUpdateRepositories(Progress progress);
    QCoro::Task<QList<RepositoryInfo>> getStoredRepositories();
    QCoro::Task<> saveRepositoryInfo(RepositoryInfo info);
    QCoro::Task<QString> _getRepositoryInfoPath();
    QCoro::Task<> _handleSpecialRepository(QString repository);

    // ---- State, for the owner and tests ------------------------------------------------------
    QString token() const { return m_token; }
    QStringList tokens() const { return m_tokens; }
    int currentTokenIndex() const { return m_currentTokenIndex; }
    bool tokensLoaded() const { return m_tokensLoaded; }
    int currentStrategy() const { return m_currentStrategy; }
    int certificateErrorCount() const { return m_certificateErrorCount; }
    bool isDownloadInProgress(const QString& key) const { return m_downloadInProgress.contains(key); }
    QString baseUrl() const { return m_baseUrl; }
    QString webBaseUrl() const { return m_webBaseUrl; }

    // The waits between certificate retries are count × this unit (500 ms).
    void setRetryDelayUnit(std::chrono::milliseconds unit) { m_retryDelayUnit = unit; }
    // Renames a folder; tests make it fail.
    void setRenameFunction(RenameFunction rename) { m_rename = std::move(rename); }
    // How downloaded files are written; tests make the disk fill up.
    void setFileWriteOptions(FileWriteOptions options) { m_fileWriteOptions = std::move(options); }
    // Pretends the last pool load happened at `when` (tests of the 5-minute reload).
    void setLastTokenRefresh(std::optional<TimePoint> when) { m_lastTokenRefresh = when; }

    // The name of the installed version while an update moves it aside.
    static QString setAsideFolderName(const QString& folderName);
    // Puts back every installed version an update moved aside and never
    // replaced (a process killed between its two renames): a game system is
    // never left without its folder. Only where no swap of this process is
    // under way (swaps run whole on the UI thread). Returns how many came back.
    static int restoreSetAsideGameSystems(const QString& library);

    static const QString kUpdatedKey;
    static const QString kAlreadyUpToDateKey;
    static const QString kRemovedBranchesKey;

private:
    struct Attempt;
    enum class TokenPass { First, Retry };

    QCoro::Task<HttpResponse> sendOnce(QUrl url, QString token);
    QCoro::Task<HttpResponse> sendWithToken(QUrl url, QString token);
    // One round over the token pool: the first answer 200, or nothing when every
    // token failed. A rate limit or a refused certificate ends the request.
    QCoro::Task<std::optional<HttpResponse>> tryEachToken(QUrl url, TokenPass pass, QStringList* notes);
    QCoro::Task<HttpResponse> tryUnauthenticated(QUrl url);
    [[noreturn]] void failureAfterAllAttempts(const std::exception_ptr& failure);
    void advanceTokenIndex();
    void logCertificateReport(bool duringRetry) const;
    [[noreturn]] void failWithCertificateError(const QString& error, bool duringRetry);
    HttpClient* createClient(int strategy);
    QUrl apiUrl(const QString& path, const QString& query = {}) const;

    std::shared_ptr<IGithubTokenSource> tokenSource() const;
    std::shared_ptr<IRulesDatabaseRefresher> rulesDatabase() const;
    std::shared_ptr<IDownloadNotifier> notifier() const;

    // Download steps.
    QCoro::Task<> recordDownloadStart(QString owner, QString repository, QString branch);
    QCoro::Task<> checkOnline();
    QCoro::Task<bool> downloadFiles(QString owner, QString repository, QString branch, QString tempDir,
                                    Progress progress);
    QCoro::Task<bool> downloadOneFile(QString owner, QString repository, QString sha, QString path,
                                      QString tempDir);
    void swapIntoPlace(const QString& tempDir, const QString& finalDir);
    QCoro::Task<> writeRecords(QList<RepositoryInfo> records);
    QCoro::Task<> dropRecordsWithUrl(QString url);
    QString repositoryWebUrl(const QString& owner, const QString& repository) const;

    Collaborators m_collaborators;
    QString m_baseUrl;
    QString m_webBaseUrl;
    QString m_onlineCheckHost;
    const QString m_token;
    QStringList m_tokens;
    int m_currentTokenIndex = 0;
    bool m_tokensLoaded = false;
    std::optional<TimePoint> m_lastTokenRefresh;
    QPointer<HttpClient> m_httpClient;
    bool m_httpClientIsShared = false;
    int m_certificateErrorCount = 0;
    int m_currentStrategy = 0;
    QSet<int> m_triedStrategies;
    QSet<QString> m_downloadInProgress;
    std::chrono::milliseconds m_retryDelayUnit{500};
    RenameFunction m_rename;
    FileWriteOptions m_fileWriteOptions;
};

} // namespace varnhold
