#pragma once

// Which of the user's rosters were submitted to tournaments of the outside
// tournament service the backend integrates, and the notice to the backend
// when such a roster is deleted here. Switched by the Pellward integration
// flag: while it is off nothing is sent.

#include "cloud/cloud_settings.h"
#include "core/http.h"
#include "core/json.h"
#include "engine/engine_hooks.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class HttpClient;

struct TournamentSubmission {
    qint64 id = 0;
    QString shareId;
    QString tournamentId;
    QString tournamentName;
    std::optional<QString> tournamentStart;
    std::optional<QString> tournamentEnd;
    bool isLocked = false;
    std::optional<QString> lockedAt;
    std::optional<qint64> resultRank;
    std::optional<qint64> resultWins;
    std::optional<qint64> resultLosses;
    std::optional<qint64> resultDraws;
    std::optional<QString> resultReceivedAt;
    QString createdAt;
    QString listName;
    std::optional<QString> catalogue;
    qint64 points = 0;
    std::optional<QString> detachment;
    std::optional<QString> sourceListId;

    // Fails (std::runtime_error) on a value of the wrong kind.
    static TournamentSubmission fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const TournamentSubmission&) const = default;
};

class TournamentApiException : public std::runtime_error {
public:
    TournamentApiException(int statusCode, QString message);
    int statusCode() const { return m_status; }
    QString message() const { return m_message; }

private:
    int m_status;
    QString m_message;
};

class TournamentApiService : public QObject, public IRosterDeletionListener {
    Q_OBJECT

public:
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    // The Pellward integration flag, read at every call.
    using EnabledFlag = std::function<bool()>;

    TournamentApiService(CloudSettings settings, TokenSource tokens, EnabledFlag enabled, QObject* parent = nullptr);
    ~TournamentApiService() override;

    const QList<TournamentSubmission>& submissions() const { return m_submissions; }

    // One request at a time: callers during a fetch share its end, callers
    // within 5 s after one send nothing. Never fails.
    QCoro::Task<> fetchMySubmissions();
    // Never fails.
    QCoro::Task<> notifyListDeleted(QString sourceListId);

    // A sign-in or sign-out: the previous account's submissions go at once,
    // and the next fetch asks anew.
    void forgetAccount();

    // A roster deleted here: the backend is told (not awaited) when one of the
    // submissions came from it, and those submissions leave the list.
    void rosterDeleted(QString armyListId) override;

signals:
    void submissionsChanged();
    // A fetch ended, whatever its outcome.
    void fetchEnded();
    // A deletion notice ended, whatever its outcome.
    void deletionNoticeEnded(const QString& sourceListId);

private:
    QCoro::Task<> doFetchMySubmissions();
    QCoro::Task<std::optional<HttpHeaders>> authHeaders();
    HttpClient& client();

    CloudSettings m_settings;
    TokenSource m_tokens;
    EnabledFlag m_enabled;
    std::unique_ptr<HttpClient> m_client;
    QList<TournamentSubmission> m_submissions;
    bool m_inFlight = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastFetchAt;
};

} // namespace varnhold
