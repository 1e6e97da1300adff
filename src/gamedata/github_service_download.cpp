// Download of one branch into the local library, the download records and
// the update run of every downloaded repository.

#include "core/app_paths.h"
#include "core/async.h"
#include "core/atomic_file.h"
#include "gamedata/github_names.h"
#include "gamedata/github_service.h"
#include "gamedata/idownload_notifier.h"
#include "gamedata/ihost_lookup.h"
#include "gamedata/internal/gamedata_log.h"
#include "gamedata/irulesdatabase.h"
#include "gamedata/service_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace varnhold {

namespace {

// The name shown to the user and the mark for repositories already handled in an update run.
// Branch "main" is left out: "repo" on "main" gives "repo", on "dev" it gives "repo_dev". Folder
// names keep the branch in both cases, so the two must not be swapped for each other.
QString displayName(const QString& repository, const QString& branch)
{
    return branch == QLatin1String("main") ? repository : repository + QLatin1Char('_') + branch;
}

// A game system's folder the system would not rename, in the words a file the
// disk would not save is told in.
FileSystemError renameFailure(const std::error_code& error, const QString& folder)
{
    FileWriteProblem problem = FileWriteProblem::Other;
    // Each comparison is with a portable std::errc condition, so the system's own error numbers
    // match on every platform. A code that fits none of them stays Other, and the system's text is
    // passed along either way.
    if (error == std::errc::no_space_on_device) {
        problem = FileWriteProblem::DiskFull;
    } else if (error == std::errc::read_only_file_system) {
        problem = FileWriteProblem::ReadOnly;
    } else if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
        problem = FileWriteProblem::NoPermission;
    }
    return FileSystemError(fileWriteMessage(problem, folder, QString::fromStdString(error.message())), QString());
}

// One decimal, so 1 of 3 gives "33.3". The total must not be zero; the caller's loop body does not
// run for an empty list, which keeps that rule.
QString percentText(int done, int total)
{
    return QString::number(static_cast<double>(done) / total * 100.0, 'f', 1);
}

// The body as text by the charset of its content type (ISO-8859-1 when none is named).
QByteArray bodyAsUtf8(const HttpResponse& response)
{
    // Lower-casing the header makes the search for "charset=" independent of the server's
    // spelling. For "application/json; charset=utf-8" the match is at 18, and the 8 characters of
    // "charset=" are skipped to leave "utf-8".
    const QByteArray type = response.header("Content-Type").toLower();
    const int at = type.indexOf("charset=");
    if (at < 0) {
        return QString::fromLatin1(response.body).toUtf8();
    }
    QByteArray charset = type.mid(at + 8).trimmed();
    // Parameters after the charset are cut off at the next semicolon, and quotes are dropped
    // below, because the decoder looks up the bare name.
    if (const int end = charset.indexOf(';'); end >= 0) {
        charset.truncate(end);
    }
    charset.replace('"', "");
    QStringDecoder decoder(charset.constData());
    // A charset name Qt does not know is treated like a missing one, as Latin-1, where every byte
    // maps to a character and decoding cannot fail.
    if (!decoder.isValid()) {
        return QString::fromLatin1(response.body).toUtf8();
    }
    return QString(decoder.decode(response.body)).toUtf8();
}

} // namespace

// The update run takes such URLs apart again by position: split at "/", the owner is part 3 and
// the repository part 4. A change to this layout has to be made there too.
QString GitHubService::repositoryWebUrl(const QString& owner, const QString& repository) const
{
    return m_webBaseUrl + QLatin1Char('/') + owner + QLatin1Char('/') + repository;
}

// ---- Records -----------------------------------------------------------------------------------

QCoro::Task<QString> GitHubService::_getRepositoryInfoPath()
{
    const QString dir = co_await getAppDataDirectory();
    co_return dir + QStringLiteral("/repository_info.json");
}

// Reads the whole record file. A missing file is a normal first start and gives an empty list; a
// file that cannot be opened or parsed is logged and gives an empty list too, so callers get no
// exception from the reading itself.
QCoro::Task<QList<RepositoryInfo>> GitHubService::getStoredRepositories()
{
    QList<RepositoryInfo> records;
    const QString path = co_await _getRepositoryInfoPath();
    // Its writes happen on this thread, none of them is under way here.
    removeUnfinishedWrites(path);
    try {
        QFile file(path);
        if (!file.exists()) {
            co_return records;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(("Cannot open " + path + ": " + file.errorString()).toStdString());
        }
        const QByteArray bytes = file.readAll();
        const Json json = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!json.is_array()) {
            throw std::runtime_error("repository_info.json does not hold a list");
        }
        for (const Json& element : json) {
            records << RepositoryInfo::fromJson(element);
        }
    } catch (const std::exception& e) {
        kGamedataLog.error(QStringLiteral("Error reading repository info: ") + serviceErrorText(e));
        // Elements read before the failure are dropped as well: the caller gets the full list or
        // an empty one, not a part of it.
        records.clear();
    }
    co_return records;
}

// Replaces the whole file with the given list, so a caller has to read the stored records first
// and hand back those it wants to keep.
QCoro::Task<> GitHubService::writeRecords(QList<RepositoryInfo> records)
{
    const QString path = co_await _getRepositoryInfoPath();
    // An explicit array, so that an empty list is written as "[]". A default Json value would be
    // written as "null", which getStoredRepositories rejects as not being a list.
    Json list = Json::array();
    for (const RepositoryInfo& r : records) {
        list.push_back(r.toJson());
    }
    const QByteArray bytes = QByteArray::fromStdString(list.dump());
    if (const auto failed = writeFileWhole(path, bytes)) {
        throw FileSystemError(QStringLiteral("Cannot write file: ") + failed->message, path);
    }
}

// Read, change and write back. Records with the new record's key are removed first, then a
// remaining one with the same URL is overwritten in place; otherwise the record is appended. A
// record replaced by its key therefore moves to the end of the list.
QCoro::Task<> GitHubService::saveRepositoryInfo(RepositoryInfo info)
{
    QList<RepositoryInfo> records = co_await getStoredRepositories();
    const QString key = info.key();
    // An empty key identifies nothing: removing by it would also drop unrelated records whose key
    // is empty. Such a record is matched by its URL alone.
    if (!key.isEmpty()) {
        records.removeIf([&](const RepositoryInfo& r) { return r.key() == key; });
    }
    auto same = std::find_if(records.begin(), records.end(), [&](const RepositoryInfo& r) { return r.url == info.url; });
    if (same != records.end()) {
        *same = info;
        kGamedataLog.debug(QStringLiteral("Updated existing repository info: ") + info.url);
    } else {
        records << info;
        kGamedataLog.debug(QStringLiteral("Added new repository info: ") + info.url);
    }
    auto write = writeRecords(records);
    // settle hands a failure back as outcome.error instead of throwing, which lets it be logged
    // here and then passed on unchanged to the caller.
    auto outcome = co_await detail::settle(write);
    if (outcome.error) {
        kGamedataLog.error(QStringLiteral("Error saving repository info: ") + serviceErrorText(outcome.error));
        std::rethrow_exception(outcome.error);
    }
}

// Reads the file afresh instead of taking a list from the caller: the update run works on the list
// it read at its start, and writing that back would undo records saved since. Every record with
// exactly this URL goes.
QCoro::Task<> GitHubService::dropRecordsWithUrl(QString url)
{
    QList<RepositoryInfo> records = co_await getStoredRepositories();
    records.removeIf([&](const RepositoryInfo& r) { return r.url == url; });
    co_await writeRecords(records);
}

// ---- The main data repository ------------------------------------------------------------------

QCoro::Task<> GitHubService::_handleSpecialRepository(QString repository)
{
    // The rules database is tied to this one repository, compared exactly and with case. For it, a
    // missing database or a failed refresh is logged and not thrown, so the download or update run
    // that called goes on.
    if (repository != QLatin1String("wh40k-10e")) {
        co_return;
    }
    auto rules = rulesDatabase();
    if (!rules) {
        kGamedataLog.error(QStringLiteral("Error refreshing the rules database: the rules database is not available"));
        co_return;
    }
    auto refetch = rules->refetchRulesDatabase();
    auto outcome = co_await detail::settle(refetch);
    if (outcome.error) {
        kGamedataLog.error(QStringLiteral("Error refreshing the rules database: ") + serviceErrorText(outcome.error));
        co_return;
    }
    kGamedataLog.info(QStringLiteral("Rules database refreshed and cached"));
}

// ---- Download ------------------------------------------------------------------------------------

QCoro::Task<> GitHubService::recordDownloadStart(QString owner, QString repository, QString branch)
{
    // The commit itself is not used, but the request has to succeed: if it throws, for instance
    // because the branch does not exist, the download ends here and no record is written for it.
    const QString sha = co_await getLatestCommit(owner, repository, branch);
    Q_UNUSED(sha);
    // The commit is recorded only once the files are in place: a record that
    // already exists keeps its commit, and a new one starts without any, so a
    // download that fails is tried again by the next update run.
    RepositoryInfo info;
    info.url = repositoryWebUrl(owner, repository);
    info.branch = branch;
    const QString key = info.key();
    const QList<RepositoryInfo> records = co_await getStoredRepositories();
    // The comparison is by key and not by URL, because the URL built here lacks the "/tree/" and
    // branch that a finished download records.
    const bool known = std::any_of(records.begin(), records.end(), [&](const RepositoryInfo& r) { return r.key() == key; });
    if (!known) {
        info.lastDownloaded = nowMicros();
        co_await saveRepositoryInfo(info);
    }
}

// Looks up one host name before any file is requested. An empty answer or a null first address
// counts as offline; the user is told if there is a notifier, and the error carries the Network
// kind, which the update run counts as unreachable.
QCoro::Task<> GitHubService::checkOnline()
{
    // Holds the service alive while the lookup is awaited, since its owner may let go meanwhile.
    // The pointer is null when no shared_ptr owns the service, and then the caller has to keep it
    // alive.
    auto keep = weak_from_this().lock();
    const QList<QHostAddress> addresses = co_await m_collaborators.hostLookup->lookup(m_onlineCheckHost);
    if (addresses.isEmpty() || addresses.first().isNull()) {
        if (auto n = notifier()) {
            n->showError(QStringLiteral("Network Error"),
                         QStringLiteral("No internet connection. Please check your connection and try again."), 4000);
        }
        throw ServiceError(QStringLiteral("No internet connection"), ErrorKind::Network);
    }
}

// Fetches one blob by its sha, decodes it and writes it below tempDir. Content that is not valid
// base64 gives false; a failed request, a refused path or a failed write throws. downloadFiles
// handles both ways.
QCoro::Task<bool> GitHubService::downloadOneFile(QString owner, QString repository, QString sha, QString path,
                                                 QString tempDir)
{
    const QUrl url = apiUrl(QStringLiteral("/repos/%1/%2/git/blobs/%3")
                                .arg(encodePathSegment(owner), encodePathSegment(repository), encodePathSegment(sha)));
    const HttpResponse response = co_await _getWithRateLimit(url);
    const QByteArray text = bodyAsUtf8(response);
    const Json body = Json::parse(text.constData(), text.constData() + text.size());
    QByteArray content = jsonString(body, "content").toUtf8();
    // The API breaks the base64 text into lines. The strict decoding below stops at any character
    // outside the alphabet, so the line breaks have to go first.
    content.replace('\n', QByteArray());
    const auto decoded = QByteArray::fromBase64Encoding(content, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        // Raw text in place of a file would be a corrupt catalogue: the file fails.
        kGamedataLog.error(QStringLiteral("Error decoding file content: invalid base64 in ") + path);
        co_return false;
    }

    // The path comes from the repository's listing. It is cleaned and then checked against tempDir
    // before mkpath runs, because mkpath would already create folders at the wrong place.
    const QString relative = cleanRepositoryFilePath(path);
    const QString localPath = tempDir + QLatin1Char('/') + relative;
    if (relative.isEmpty() || !isInsideFolder(localPath, tempDir)) {
        throw ServiceError(QStringLiteral("Refusing a file path outside the game-system folder: ") + path);
    }
    // The listing is recursive, so a file may sit in subfolders that do not exist yet. mkpath also
    // succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(localPath).absolutePath())) {
        throw FileSystemError(QStringLiteral("Creation failed"), QFileInfo(localPath).absolutePath());
    }
    // Checked to the last byte: a catalogue cut short must never be swapped into place.
    if (const auto failed = writeFileWhole(localPath, decoded.decoded, m_fileWriteOptions)) {
        throw FileSystemError(failed->message, QString()); // the message names the file
    }
    co_return true;
}

// Lists the branch and fetches its catalogue files one after another, stopping at the first that
// fails. True means that every listed file was written; the caller swaps the folder into place on
// nothing less.
QCoro::Task<bool> GitHubService::downloadFiles(QString owner, QString repository, QString branch, QString tempDir,
                                               Progress progress)
{
    const QString repoPath = QStringLiteral("/repos/%1/%2").arg(encodePathSegment(owner), encodePathSegment(repository));
    // The answer is not used; an error thrown by this request ends the download before the tree is
    // asked for.
    co_await _getWithRateLimit(apiUrl(repoPath));
    // With recursive=1 the listing includes the contents of subfolders, so one request replaces a
    // walk from folder to folder.
    const HttpResponse treeResponse = co_await _getWithRateLimit(
        apiUrl(repoPath + QStringLiteral("/git/trees/") + encodePathSegment(branch), QStringLiteral("recursive=1")));
    const Json tree = treeResponse.json().value("tree", Json::array());

    struct Entry {
        QString path;
        QString sha;
    };
    QList<Entry> files;
    if (tree.is_array()) {
        for (const Json& item : tree) {
            const QString path = jsonString(item, "path");
            // Folders are listed as "tree" entries and are skipped here. The two endings are
            // compared with case, so "A.CAT" is not fetched.
            if (jsonString(item, "type") == QLatin1String("blob")
                && (path.endsWith(QLatin1String(".cat")) || path.endsWith(QLatin1String(".gst")))) {
                files << Entry{path, jsonString(item, "sha")};
            }
        }
    }
    const int total = static_cast<int>(files.size());
    if (progress) {
        progress(QStringLiteral("Found %1 files to download").arg(total));
    }
    for (int i = 0; i < total; ++i) {
        // The reference stays valid across the awaits below because the list lives in this
        // coroutine and is not changed once the loop has begun.
        const Entry& entry = files.at(i);
        auto one = downloadOneFile(owner, repository, entry.sha, entry.path, tempDir);
        auto outcome = co_await detail::settle(one);
        if (outcome.error) {
            kGamedataLog.error(QStringLiteral("Error downloading file %1: %2").arg(entry.path, serviceErrorText(outcome.error)));
            // The stored exception is rethrown only to learn its type. A disk error leaves with
            // its own message; everything else is already logged and becomes false, which the
            // caller reports as an incomplete download.
            try {
                std::rethrow_exception(outcome.error);
            } catch (const FileSystemError&) {
                throw; // a full disk is said in its own words
            } catch (...) {
            }
            co_return false;
        }
        if (!*outcome.value) {
            co_return false;
        }
        if (progress) {
            // Counted from one, after the file is written: with 8 files the second gives
            // "Downloaded 2 of 8 files (25.0%)".
            progress(QStringLiteral("Downloaded %1 of %2 files (%3%)").arg(i + 1).arg(total).arg(percentText(i + 1, total)));
        }
    }
    co_return true;
}

// Works on a bare name, on a full path as in swapIntoPlace, and on an empty string to get the
// suffix alone. The swap and the restore both go through it and so agree on the name: "repo_main"
// becomes "repo_main_previous_temp".
QString GitHubService::setAsideFolderName(const QString& folderName)
{
    return folderName + QStringLiteral("_previous_temp");
}

int GitHubService::restoreSetAsideGameSystems(const QString& library)
{
    const QString suffix = setAsideFolderName(QString());
    int restored = 0;
    const QDir folder(library);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        // A folder named exactly like the suffix would leave an empty name to restore, so it is
        // passed over.
        if (!name.endsWith(suffix) || name.size() == suffix.size()) {
            continue;
        }
        const QString installed = name.chopped(suffix.size());
        // exists() follows links and is false for one whose target is gone, yet such a link still
        // occupies the name. It is therefore asked about separately.
        if (QFileInfo::exists(folder.filePath(installed)) || QFileInfo(folder.filePath(installed)).isSymLink()) {
            continue; // the new version went in: what was set aside is a leftover
        }
        if (QDir().rename(folder.filePath(name), folder.filePath(installed))) {
            kGamedataLog.info(QStringLiteral("Restored the game system an interrupted update had set aside: ") + installed);
            ++restored;
        } else {
            // The folder stays under its set-aside name, is not counted, and the loop goes on with
            // the next one.
            kGamedataLog.error(QStringLiteral("Failed to restore the previous folder: ") + folder.filePath(name));
        }
    }
    return restored;
}

// Puts the finished download in the place of the installed version. It has no await, so no other
// task on this thread can run between the two renames; restoreSetAsideGameSystems relies on that,
// as it would take a folder just moved aside for one left by an interrupted update.
void GitHubService::swapIntoPlace(const QString& tempDir, const QString& finalDir)
{
    // The previous folder is moved aside first and deleted only once the new
    // one is in place, so a failed rename never loses the game system (and a
    // kill between the renames is mended at the next start).
    const QString aside = setAsideFolderName(finalDir);
    const bool hadPrevious = QFileInfo(finalDir).isDir();
    if (hadPrevious) {
        // A leftover from an earlier swap would be in the way of the rename. The installed version
        // is present at this point, so the leftover is not needed any more.
        if (QFileInfo::exists(aside)) {
            QDir(aside).removeRecursively();
        }
        if (const std::error_code refused = m_rename(finalDir, aside)) {
            kGamedataLog.error(QStringLiteral("Failed to rename temp directory: Cannot move the previous folder aside: ")
                               + finalDir + QStringLiteral(": ") + QString::fromStdString(refused.message()));
            throw renameFailure(refused, finalDir);
        }
    }
    if (const std::error_code refused = m_rename(tempDir, finalDir)) {
        const FileSystemError error = renameFailure(refused, finalDir);
        kGamedataLog.error(QStringLiteral("Failed to rename temp directory: ") + tempDir + QStringLiteral(": ")
                           + QString::fromStdString(refused.message()));
        kGamedataLog.error(QStringLiteral("Stack trace: ") + QStringLiteral("GitHubService::swapIntoPlace"));
        // The rename function returns an error code, so a true result means that putting the old
        // folder back failed. The caller gets the first error in either case, since that is why
        // the update did not go in.
        if (hadPrevious && m_rename(aside, finalDir)) {
            kGamedataLog.error(QStringLiteral("Failed to restore the previous folder: ") + aside);
        }
        throw error;
    }
    if (hadPrevious) {
        // The result is not checked: a folder that could not be deleted is skipped by the restore
        // while the new version exists, and the next swap tries to remove it again.
        QDir(aside).removeRecursively();
    }
}

// Checks the names, makes sure a record exists, fetches everything into a temporary folder, swaps
// it in and last records the commit. Errors from these steps are logged here and thrown on to the
// caller.
QCoro::Task<> GitHubService::downloadAndCacheRepository(QString owner, QString repository, Progress progress,
                                                        QString branch)
{
    auto keep = weak_from_this().lock();
    repository = _cleanRepositoryName(repository);
    co_await _handleSpecialRepository(repository);

    // These parts go into request URLs and into the path of a folder that is later deleted and
    // renamed, so the check has to come before either is built.
    if (!isValidRepositoryPart(owner) || !isValidRepositoryPart(repository) || !isValidBranchName(branch)) {
        const ServiceError error(QStringLiteral("Invalid repository or branch name"));
        kGamedataLog.error(QStringLiteral("GitHubService: Error in downloadAndCacheRepository: ") + error.text());
        throw error;
    }

    {
        auto start = recordDownloadStart(owner, repository, branch);
        auto outcome = co_await detail::settle(start);
        if (outcome.error) {
            kGamedataLog.error(QStringLiteral("GitHubService: Error in downloadAndCacheRepository: ")
                               + serviceErrorText(outcome.error));
            std::rethrow_exception(outcome.error);
        }
    }

    const QString downloadKey = owner + QLatin1Char('/') + repository + QLatin1Char('/') + branch;
    // A second call for the same owner, repository and branch returns without error and does not
    // wait for the first. No await may come between this check and the insert, or two calls could
    // both pass and share one temporary folder.
    if (m_downloadInProgress.contains(downloadKey)) {
        kGamedataLog.debug(QStringLiteral("Download already in progress for ") + downloadKey);
        co_return;
    }
    m_downloadInProgress.insert(downloadKey);

    // A coroutine lambda reads its captures from the lambda object, not from its own frame. body
    // must therefore outlive the run, which it does as a local awaited below.
    auto body = [this, owner, repository, branch, progress]() -> QCoro::Task<> {
        co_await checkOnline();
        const QString library = (co_await getAppDataDirectory()) + QStringLiteral("/BSData");
        const QString finalDir = library + QLatin1Char('/') + repository + QLatin1Char('_') + branch;
        // Next to the final folder, so that the swap is a rename within one directory and not a
        // copy.
        const QString tempDir = finalDir + QStringLiteral("_temp");
        // What an earlier failed download left must go first: a file since deleted from the
        // repository would otherwise be swapped in with the new ones.
        if (QFileInfo::exists(tempDir)) {
            QDir(tempDir).removeRecursively();
        }
        if (!QDir().mkpath(tempDir)) {
            throw FileSystemError(QStringLiteral("Creation failed"), tempDir);
        }
        // A file the disk refused throws its own words; the installed version
        // stays as it was. What a failed download wrote stays in the temporary
        // folder until the next download of this branch or the start's clean-up.
        const bool complete = co_await downloadFiles(owner, repository, branch, tempDir, progress);
        if (!complete) {
            throw ServiceError(QStringLiteral("Not all files downloaded successfully"));
        }
        swapIntoPlace(tempDir, finalDir);

        RepositoryInfo info;
        info.url = repositoryWebUrl(owner, repository) + QStringLiteral("/tree/") + branch;
        // Recorded after the swap. If this request fails, the new files are in place but the
        // record keeps its old commit or none, and the next update run sees a difference and
        // downloads again.
        info.lastCommitSha = co_await getLatestCommit(owner, repository, branch);
        info.lastDownloaded = nowMicros();
        info.branch = branch;
        co_await saveRepositoryInfo(info);
    };
    auto run = body();
    auto outcome = co_await detail::settle(run);
    // Done before the error is looked at, so success and failure both release the key. A key left
    // behind would make each later download of this branch return at once without doing anything.
    m_downloadInProgress.remove(downloadKey);
    if (outcome.error) {
        kGamedataLog.error(QStringLiteral("GitHubService: Error in downloadAndCacheRepository: ") + serviceErrorText(outcome.error));
        std::rethrow_exception(outcome.error);
    }
}

// ---- Update run ---------------------------------------------------------------------------------------

QCoro::Task<QMap<QString, QStringList>> GitHubService::checkAndUpdateRepositories(Progress progress)
{
    // One pass over the stored records, each sorted into updated, up to date or removed, or logged
    // as failed. One failing record does not stop the others; whether the run as a whole failed is
    // decided after the loop.
    auto keep = weak_from_this().lock();
    const QString library = (co_await getAppDataDirectory()) + QStringLiteral("/BSData");
    // A folder an interrupted update set aside is the installed version, not a missing one.
    restoreSetAsideGameSystems(library);
    const QList<RepositoryInfo> records = co_await getStoredRepositories();
    QStringList updated;
    QStringList upToDate;
    QStringList removed;
    QSet<QString> handled;
    bool mainRepositoryUpdated = false;
    int unreachable = 0;
    std::exception_ptr notWritten; // the first download the disk refused

    for (const RepositoryInfo& record : records) {
        const QStringList parts = record.url.split(QLatin1Char('/'));
        // Split at "/", a URL gives the scheme, an empty part, the host, the owner and the
        // repository, so 5 parts are the least that can be used. The branch comes from the record,
        // not from the URL.
        if (parts.size() < 5) {
            kGamedataLog.error(QStringLiteral("[GitHubService] Invalid repository URL: ") + record.url);
            continue;
        }
        // A coroutine of its own for each record: co_return means "next record", and an exception
        // ends up in outcome below. Capturing by reference works because it is awaited within the
        // same pass of the loop.
        auto one = [&]() -> QCoro::Task<> {
            const QString owner = parts.at(3);
            const QString repository = parts.at(4);
            const QString branch = record.branch;
            const QString name = displayName(repository, branch);
            const QString folderName = repository + QLatin1Char('_') + branch;
            const QString folder = library + QLatin1Char('/') + folderName;
            const bool safeFolder = isValidRepositoryPart(repository) && isValidBranchName(branch);

            // The user has deleted the folder, or the stored names fail the check: the record is
            // dropped without asking the server. Checking the names first also keeps them from
            // reaching the recursive delete further down.
            if (!safeFolder || !QFileInfo(folder).isDir()) {
                kGamedataLog.info(QStringLiteral("[GitHubService] Local directory does not exist for: ") + name);
                removed << folderName;
                co_await dropRecordsWithUrl(record.url);
                co_return;
            }
            if (handled.contains(name)) {
                kGamedataLog.debug(QStringLiteral("[GitHubService] Skipping already processed repo: ") + name);
                co_return;
            }
            handled.insert(name);

            auto latest = getLatestCommit(owner, repository, branch);
            auto outcome = co_await detail::settle(latest);
            if (outcome.error) {
                // For a branch other than "main", NotFound is taken as the branch having been
                // deleted, and its folder and record go. For "main" the error is passed on and
                // only logged, so the local files stay.
                if (errorKind(outcome.error) == ErrorKind::NotFound && branch != QLatin1String("main")) {
                    kGamedataLog.info(QStringLiteral("[GitHubService] Branch no longer exists: ") + folderName);
                    removed << folderName;
                    QDir(folder).removeRecursively();
                    co_await dropRecordsWithUrl(record.url);
                    co_return;
                }
                std::rethrow_exception(outcome.error);
            }
            const QString sha = *outcome.value;
            // A record without a commit, as a first download that failed leaves it, does not match
            // here and is downloaded again.
            if (sha == record.lastCommitSha) {
                kGamedataLog.debug(QStringLiteral("No update needed for %1 (%2) - commits match").arg(repository, branch));
                upToDate << name;
                co_return;
            }
            kGamedataLog.info(QStringLiteral("Update needed for %1 (%2) - commits don't match").arg(repository, branch));
            // Captures by value, since the download keeps its own copy of the callback. It accepts
            // an empty progress, so the download can be handed a callback in every case.
            const Progress prefixed = [progress, name](const QString& text) {
                if (progress) {
                    progress(QStringLiteral("Updating ") + name + QStringLiteral(": ") + text);
                }
            };
            co_await downloadAndCacheRepository(owner, repository, prefixed, branch);
            RepositoryInfo info;
            info.url = record.url;
            info.lastDownloaded = nowMicros();
            // The commit asked for before the files were fetched. If another one lands during the
            // download, the stored value differs from it at the next run, which then updates
            // again.
            info.lastCommitSha = sha;
            info.branch = branch;
            co_await saveRepositoryInfo(info);
            updated << name;
            if (repository == QLatin1String("wh40k-10e")) {
                mainRepositoryUpdated = true;
            }
        };
        auto task = one();
        auto outcome = co_await detail::settle(task);
        if (outcome.error) {
            if (errorKind(outcome.error) == ErrorKind::NotFound) {
                kGamedataLog.error(QStringLiteral("Repository not found: ") + record.url);
            } else {
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const FileSystemError&) {
                    // Only the first disk error is kept, to be thrown after the loop if nothing
                    // was updated; later ones appear in the log.
                    if (!notWritten) {
                        notWritten = outcome.error;
                    }
                } catch (...) {
                }
                unreachable += errorKind(outcome.error) == ErrorKind::Network ? 1 : 0;
                kGamedataLog.error(QStringLiteral("Error updating ") + record.url + QStringLiteral(": ")
                                   + serviceErrorText(outcome.error));
            }
        }
    }

    // Nothing could be asked: the run says so rather than report no updates.
    if (unreachable > 0 && updated.isEmpty() && upToDate.isEmpty() && removed.isEmpty()) {
        throw ServiceError(unreachableText(QStringLiteral("GitHub")), ErrorKind::Network);
    }
    // An update the disk could not take, and none that went in: the run failed.
    if (notWritten && updated.isEmpty()) {
        std::rethrow_exception(notWritten);
    }

    // downloadAndCacheRepository refreshes the rules before it fetches files; this refresh comes
    // once the new files are in place. If the repository is stored but was not updated, a check of
    // the remote version is enough, and its failure does not fail the run.
    if (mainRepositoryUpdated) {
        co_await _handleSpecialRepository(QStringLiteral("wh40k-10e"));
    } else if (std::any_of(records.begin(), records.end(),
                           [](const RepositoryInfo& r) { return r.url.contains(QLatin1String("/wh40k-10e")); })) {
        if (auto rules = rulesDatabase()) {
            auto check = rules->checkForRemoteVersionUpdate();
            auto outcome = co_await detail::settle(check);
            if (outcome.error) {
                kGamedataLog.warning(QStringLiteral("Rules database version check failed (non-fatal): ")
                                     + serviceErrorText(outcome.error));
            }
        }
    }

    // All three keys are present even when their lists are empty. Removed entries are folder names
    // such as "repo_main", while the other two lists hold display names such as "repo".
    QMap<QString, QStringList> result;
    result.insert(kUpdatedKey, updated);
    result.insert(kAlreadyUpToDateKey, upToDate);
    result.insert(kRemovedBranchesKey, removed);
    co_return result;
}

} // namespace varnhold
