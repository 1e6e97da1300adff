#pragma once

// The client of the backend's sync API: the manifest of the user's lists,
// list uploads (with or without version checks), details, deletion, folder
// uploads, and the download of stored roster XML. It never throws: every
// failure becomes an empty result and one "[ListSyncApi]" log line. The
// list detail tells "the server does not hold this list" (NotFound) apart
// from "the request failed", so a flaky connection is never taken for a
// deleted list; it and the manifest tell "no answer came" (Network) apart
// from a wrong answer.

#include "cloud/cloud_settings.h"
#include "cloud/sync_records.h"
#include "core/error.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class FirebaseRestService;
class HttpClient;
struct HttpResponse;

class ListSyncApiService : public std::enable_shared_from_this<ListSyncApiService> {
public:
    // The identity token, or nothing when nobody is signed in.
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    static std::shared_ptr<ListSyncApiService> create(CloudSettings settings, TokenSource tokens);
    // The tokens of the signed-in identity client; none once it is gone.
    static TokenSource tokensOf(std::weak_ptr<FirebaseRestService> identity);
    // A client of the same backend whose requests carry only tokens of
    // `account` once it is set (empty: any): a sync engine's, so that the
    // engine of an account that signed out never acts for the next one.
    std::shared_ptr<ListSyncApiService> boundTo(std::weak_ptr<FirebaseRestService> identity,
                                                std::shared_ptr<const QString> account) const;
    ~ListSyncApiService();

    // The manifest, or why there is none (a kind Network when no answer came).
    QCoro::Task<Result<SyncManifest>> getManifest();
    QCoro::Task<std::vector<SyncUpsertResult>> batchUpsert(std::vector<Json> records);
    QCoro::Task<std::vector<ListUpsertResult>> batchUpsertWithOcc(std::vector<Json> records);
    QCoro::Task<std::optional<SyncUpsertResult>> upsertList(QString id, Json record);
    QCoro::Task<std::optional<ListUpsertResult>> upsertListWithOcc(QString id, Json record);
    // NotFound for a list the server does not hold; Network or Unknown otherwise.
    QCoro::Task<Result<SyncedListDetail>> getListDetail(QString id);
    QCoro::Task<bool> deleteList(QString id);
    QCoro::Task<std::optional<FolderSyncResult>> updateFolders(std::vector<Json> folders,
                                                               std::optional<qint64> baseVersion);
    // A plain GET of a payload address (HTTPS only, capped, no token).
    QCoro::Task<std::optional<QString>> downloadRosterXml(QString address);

    // Closes the shared client; the next request makes a new one.
    void onClose();

private:
    // The per-list answers of one batch upload; none when it failed (logged under `operation`).
    QCoro::Task<std::optional<Json>> putLists(std::vector<Json> records, QString operation);
    struct Reply {
        int status = 0;
        QString body;
    };

    ListSyncApiService(CloudSettings settings, TokenSource tokens);
    HttpClient& client();
    QCoro::Task<std::optional<QList<QPair<QByteArray, QByteArray>>>> authHeaders();
    QCoro::Task<Reply> request(QByteArray method, QString path, std::optional<Json> body,
                               QList<QPair<QByteArray, QByteArray>> headers, std::chrono::milliseconds limit);
    QString listPath(const QString& id) const;

    CloudSettings m_settings;
    TokenSource m_tokens;
    std::unique_ptr<HttpClient> m_client;
};

} // namespace varnhold
