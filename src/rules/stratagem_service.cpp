/*
 * Fetches the rules database from the web application, keeps it in memory and mirrors it in a
 * cache file. A fetch reads the site's page for the script bundle's address, checks that address,
 * downloads the bundle and decodes it; storeData then swaps the document in and advances the
 * generation. Queries go through loadedData, which reads the cache file when memory is empty. The
 * version check compares data_version numbers and runs a full fetch only when they differ. Since
 * the object can be destroyed while a coroutine is suspended, members are guarded by a QPointer
 * after many of the awaits.
 */
#include "rules/stratagem_service.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/error.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/regular_file.h"
#include "rules/internal/bundle_repair.h"
#include "rules/internal/rules_log.h"
#include "rules/internal/rules_rows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <stdexcept>

namespace varnhold {

namespace {

const QString& kPrefix = rules::kLogPrefix;
// Used when the page answers but names no bundle that passes allowedBundleAddress.
const QString kFallbackBundlePath = QStringLiteral("/assets/index-25d2d753.js");
// The cache file's version is looked for in this many leading bytes only, which is why
// encodeCacheDocument puts data_version first.
constexpr qint64 kVersionProbeBytes = 4096;
// Upper bounds for the connect and idle phases; get() lowers them to the request's own timeout
// when that is shorter.
constexpr std::chrono::milliseconds kConnectTimeout{std::chrono::seconds(10)};
constexpr std::chrono::milliseconds kIdleTimeout{std::chrono::seconds(30)};

std::runtime_error failure(const QString& message)
{
    return std::runtime_error(message.toStdString());
}

using rules::messageOf;

// Throws on malformed input instead of substituting replacement characters. Use it for complete
// bodies only, since a body cut inside a multi-byte character would fail too.
QString decodeStrict(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw failure(QStringLiteral("Malformed UTF-8 in response"));
    }
    return text;
}

// Replaces malformed bytes instead of failing, as the version check needs: its inputs can be cut
// in the middle of a character.
QString decodeLenient(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

// Callers append a path that begins with a slash, so each trailing slash has to go or the address
// would contain a double one.
QString siteRootWithoutSlash(QString root)
{
    while (root.endsWith(u'/')) {
        root.chop(1);
    }
    return root;
}

} // namespace

StratagemServiceOptions StratagemServiceOptions::fromEndpoints()
{
    StratagemServiceOptions options;
    options.siteRoot = Endpoints::current().rulesWebApp;
    return options;
}

// The HTTP client is a child of this object and is destroyed with it.
StratagemService::StratagemService(StratagemServiceOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_http(new HttpClient(this))
{
}

StratagemService::~StratagemService() = default;

QString StratagemService::cleanText(const QString& text) { return rules::cleanText(text); }

void StratagemService::setCurrentCatalogueNameProvider(std::function<QString()> provider)
{
    m_currentCatalogueName = std::move(provider);
}

// ---- HTTP ------------------------------------------------------------------

QCoro::Task<StratagemService::Response> StratagemService::get(QUrl url,
                                                              std::chrono::milliseconds timeout,
                                                              bool followRedirects, QByteArray range)
{
    HttpRequest request("GET", url);
    // With the default options a bundle request gets 10 s to connect, 30 s of idle time and 120 s
    // for the response, while a version check gets 10 s for all three.
    request.connectTimeout = std::min(timeout, kConnectTimeout);
    request.idleTimeout = std::min(timeout, kIdleTimeout);
    request.responseTimeout = timeout;
    request.followRedirects = followRedirects;
    if (!range.isEmpty()) {
        request.setHeader("Range", range);
    }
    const HttpResponse response = co_await m_http->send(std::move(request));
    // A failed request is thrown as a Network error, the kind fetchAndProcessData uses to tell
    // being offline from bad data. Callers judge the returned status themselves.
    if (!response.ok()) {
        throw KindedError(response.error.isEmpty() ? QStringLiteral("Request to %1 failed").arg(url.toString())
                                                   : response.error,
                          ErrorKind::Network);
    }
    co_return Response{response.status, response.body};
}

std::optional<QUrl> StratagemService::allowedBundleAddress(const QString& address) const
{
    // The bundle is followed only to the configured rules site, over its scheme.
    const QUrl url(address, QUrl::StrictMode);
    const QUrl root(m_options.siteRoot);
    // Scheme, host and port must all match the configured root, and an address carrying user
    // information is refused. Missing ports are filled in with 443 for https and 80 otherwise, so
    // a root without a port equals the same https host with ":443".
    if (!url.isValid() || !url.userInfo().isEmpty()
        || url.scheme().compare(root.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(root.host(), Qt::CaseInsensitive) != 0
        || url.port(url.scheme() == u"https" ? 443 : 80)
               != root.port(root.scheme() == u"https" ? 443 : 80)) {
        return std::nullopt;
    }
    return url;
}

// Falls back to the fixed path when the status is not 200, the page has no bundle reference or the
// reference leads elsewhere. A failed request or malformed UTF-8 throws instead, so the fallback
// does not hide being offline.
QCoro::Task<QString> StratagemService::bundleAddressFromPage()
{
    QPointer<StratagemService> self(this);
    const QString root = siteRootWithoutSlash(m_options.siteRoot);
    kRulesLog.debug(QStringLiteral("Fetching stratagem data"));
    const Response page = co_await get(QUrl(root + u'/'), m_options.pageTimeout, true);
    // root is a local copy, so it can still be returned after the service has gone.
    if (!self) {
        co_return root + kFallbackBundlePath;
    }
    kRulesLog.debug(QStringLiteral("Response Status Code: %1").arg(page.status));
    if (page.status == 200) {
        kRulesLog.debug(QStringLiteral("Looking for index.js file in HTML"));
        const auto reference = rules::findBundleReference(decodeStrict(page.body));
        if (reference) {
            const QString address = rules::resolveBundleAddress(*reference, root);
            if (allowedBundleAddress(address)) {
                kRulesLog.debug(QStringLiteral("Found stratagem data file: ") + address);
                co_return address;
            }
            kRulesLog.warning(kPrefix + QStringLiteral("Ignoring bundle address outside the rules site: ")
                              + address);
        }
    }
    co_return root + kFallbackBundlePath;
}

// ---- Acquisition -------------------------------------------------------------

QCoro::Task<std::shared_ptr<const Json>> StratagemService::fetchAndProcessData()
{
    // Queries made while the fetch runs read the cache file meanwhile.
    m_data.reset();
    // Each await below may outlive the service, so self is tested before the next request and
    // before the result is stored.
    QPointer<StratagemService> self(this);
    try {
        const QString address = co_await bundleAddressFromPage();
        if (!self) {
            throw failure(QStringLiteral("The rules database has closed"));
        }
        kRulesLog.debug(QStringLiteral("Fetching stratagem data"));
        // Redirects stay off because only this address was checked; a redirect target would bypass
        // allowedBundleAddress.
        const Response bundle = co_await get(QUrl(address), m_options.bundleTimeout, false);
        if (bundle.status != 200) {
            throw failure(QStringLiteral("Error fetching data: %1").arg(bundle.status));
        }
        kRulesLog.debug(QStringLiteral("Stratagem data fetched successfully"));
        m_unreachableReported = false;
        // Decoded from the bytes as they came: the UTF-8 check is the decode's own.
        std::shared_ptr<const Json> document = rules::decodeBundle(QByteArrayView(bundle.body));
        // The data is stored before the signal goes out, so a slot that asks for data() or
        // dataGeneration() already sees the new document. If the service has gone, the caller
        // still receives the document.
        if (self) {
            storeData(document);
            emit dataReplaced();
        }
        co_return document;
    } catch (const std::exception& e) {
        const auto* kinded = dynamic_cast<const KindedError*>(&e);
        const QString text = QStringLiteral("Error processing data: ") + messageOf(e);
        if (kinded && kinded->kind() == ErrorKind::Network) {
            kRulesLog.lasting(m_unreachableReported, text); // offline is expected: said once, until a fetch gets through
        } else {
            kRulesLog.error(text);
        }
        // The kind is carried over to the new error, so callers can still recognise a network
        // failure; other exceptions become Unknown.
        throw KindedError(QStringLiteral("Failed to process data: ") + messageOf(e),
                          kinded ? kinded->kind() : ErrorKind::Unknown);
    }
}

// Every replacement of the document must pass through here, because the derived values and the
// generation have to change together with it. Readers that hold the old shared pointer keep a
// valid, unchanged document.
void StratagemService::storeData(std::shared_ptr<const Json> document)
{
    m_data = std::move(document);
    // Values derived from older data go with it.
    m_coreRulesPublicationId.reset();
    m_unitsByFaction.clear();
    ++m_generation;
}

QCoro::Task<> StratagemService::refetchRulesDatabase()
{
    // If the fetch throws, the existing cache file is left as it was. The two calls after it are
    // static, so no member is touched once the fetch has returned.
    const auto document = co_await fetchAndProcessData();
    writeCacheFile(co_await cacheFilePath(), *document);
}

// ---- Cache file --------------------------------------------------------------

QCoro::Task<QString> StratagemService::cacheFilePath()
{
    const QString appData = co_await getAppDataDirectory();
    co_return QDir(appData).filePath(QStringLiteral("39voradata/processed_data.json"));
}

QByteArray StratagemService::encodeCacheDocument(const Json& document)
{
    // A document that is not an object has no keys to reorder and is dumped as it is;
    // loadCachedData would refuse such a file.
    if (!document.is_object()) {
        return QByteArray::fromStdString(
            document.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    std::string out = "{";
    bool first = true;
    // Builds the object by hand to control key order: {"a":1,"data_version":7} is written as
    // {"data_version":7,"a":1}. Invalid UTF-8 inside a value is replaced, where the default dump
    // would throw.
    const auto append = [&out, &first](const std::string& key, const Json& value) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += Json(key).dump();
        out += ':';
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    const auto version = document.find("data_version");
    if (version != document.end()) {
        append("data_version", *version);
    }
    for (auto it = document.begin(); it != document.end(); ++it) {
        // data_version is already written, so it is skipped here to avoid a duplicate key.
        if (it.key() != "data_version") {
            append(it.key(), it.value());
        }
    }
    out += '}';
    return QByteArray::fromStdString(out);
}

void StratagemService::writeCacheFile(const QString& path, const Json& document)
{
    // mkpath also succeeds when the folder already exists, so this fails only if the folder cannot
    // be made.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw failure(QStringLiteral("Could not create the folder of ") + path);
    }
    const QByteArray bytes = encodeCacheDocument(document);
    if (const auto failed = writeFileWhole(path, bytes)) {
        throw failure(failed->message);
    }
}

QCoro::Task<> StratagemService::loadCachedData()
{
    QPointer<StratagemService> self(this);
    m_coreRulesPublicationId.reset();
    // Taken before the await, so that a fetch finishing during the suspension shows up as a
    // changed number.
    const quint64 generation = m_generation;
    const QString path = co_await cacheFilePath();
    if (!self) {
        co_return;
    }
    // Its writes happen on this thread, none of them is under way here.
    removeUnfinishedWrites(path);
    if (!QFileInfo::exists(path)) {
        const QString text = kPrefix + QStringLiteral("ERROR: Stratagems data file not found at: ") + path;
        // The first miss is logged as an error and repeats at debug level; finding the file resets
        // the flag, so a later loss is reported as an error again.
        if (m_missingReported) {
            kRulesLog.debug(text);
        } else {
            m_missingReported = true;
            kRulesLog.error(text);
        }
        // Thrown outside the try block below, so a missing file is not also logged as a parsing
        // error.
        throw rules::DatabaseMissing("Stratagems data file not found");
    }
    m_missingReported = false;
    try {
        QFile file(path);
        QString why;
        if (!openRegularFile(file, QIODevice::ReadOnly, &why)) {
            throw failure(why);
        }
        const QByteArray bytes = file.readAll();
        auto document = std::make_shared<Json>(Json::parse(bytes.constBegin(), bytes.constEnd()));
        if (!document->is_object()) {
            throw failure(QStringLiteral("Rules database is not a JSON object"));
        }
        // A missing or non-array entry counts as 0, so an odd document affects the log line but
        // not the load.
        const auto count = [&document](const char* name) {
            const auto it = document->find(name);
            return it != document->end() && it->is_array() ? it->size() : 0;
        };
        kRulesLog.info(kPrefix + QStringLiteral("Loaded data: %1 stratagems, %2 detachments")
                                     .arg(count("stratagem"))
                                     .arg(count("detachment")));
        // A fetch that stored newer data meanwhile wins over the file.
        if (m_generation == generation || !m_data) {
            storeData(std::move(document));
        }
    } catch (const std::exception& e) {
        kRulesLog.error(kPrefix + QStringLiteral("ERROR parsing JSON: ") + messageOf(e));
        throw;
    }
}

// Unlike loadCachedData, a missing file gives the caller's warning and false rather than an
// exception; unreadable or malformed files still throw. True means the file was read, even if
// newer data in memory was kept instead.
QCoro::Task<bool> StratagemService::loadCacheDirectly(const QString& missingWarning)
{
    QPointer<StratagemService> self(this);
    const quint64 generation = m_generation;
    const QString path = co_await cacheFilePath();
    if (!self) {
        co_return false;
    }
    if (!QFileInfo::exists(path)) {
        kRulesLog.warning(missingWarning);
        co_return false;
    }
    QFile file(path);
    QString why;
    if (!openRegularFile(file, QIODevice::ReadOnly, &why)) {
        throw failure(why);
    }
    const QByteArray bytes = file.readAll();
    auto document = std::make_shared<Json>(Json::parse(bytes.constBegin(), bytes.constEnd()));
    if (!document->is_object()) {
        throw failure(QStringLiteral("Rules database is not a JSON object"));
    }
    if (m_generation == generation || !m_data) {
        storeData(std::move(document));
    }
    co_return true;
}

QCoro::Task<std::shared_ptr<const Json>> StratagemService::loadedData()
{
    QPointer<StratagemService> self(this);
    // The cache file is read only while memory is empty, so later queries cost no file access.
    if (!m_data) {
        co_await loadCachedData();
        if (!self) {
            throw failure(QStringLiteral("The rules database has closed"));
        }
    }
    if (!m_data) {
        throw failure(QStringLiteral("Rules database is not loaded"));
    }
    // A copy: the task's result would otherwise be moved out of the member.
    std::shared_ptr<const Json> current = m_data;
    co_return current;
}

// ---- Version check -------------------------------------------------------------

QCoro::Task<std::optional<long long>> StratagemService::localDataVersion()
{
    // The document in memory takes precedence over the file. Without an integer data_version
    // there, the lookup goes on to the file.
    if (m_data && m_data->is_object()) {
        const auto it = m_data->find("data_version");
        if (it != m_data->end() && it->is_number_integer()) {
            co_return it->get<long long>();
        }
    }
    const QString path = co_await cacheFilePath();
    QFile file(path);
    if (!file.exists() || !openRegularFile(file, QIODevice::ReadOnly)) {
        co_return std::nullopt;
    }
    // Reads at most 4096 bytes rather than parsing the whole database, and decodes them leniently
    // because the cut may split a character.
    const QByteArray head = file.read(std::min(file.size(), kVersionProbeBytes));
    file.close();
    const auto marker = rules::findDataVersion(decodeLenient(head), true);
    if (!marker) {
        co_return std::nullopt;
    }
    bool ok = false;
    const long long version = marker->digits.toLongLong(&ok);
    // Digits too large for a long long count as no version, not as a wrong number.
    co_return ok ? std::optional<long long>(version) : std::nullopt;
}

// Returns true only after new data has been fetched and written to the cache file. Exceptions are
// logged as a warning and turned into false, so a failed check does not reach the caller as an
// error.
QCoro::Task<bool> StratagemService::checkForRemoteVersionUpdate()
{
    QPointer<StratagemService> self(this);
    try {
        const std::optional<long long> local = co_await localDataVersion();
        if (!self) {
            co_return false;
        }
        const QString root = siteRootWithoutSlash(m_options.siteRoot);
        const Response page = co_await get(QUrl(root + u'/'), m_options.versionCheckTimeout, true);
        if (!self) {
            co_return false;
        }
        if (page.status != 200) {
            kRulesLog.debug(kPrefix + QStringLiteral("Version check: main page HTTP %1, skipping")
                                          .arg(page.status));
            co_return false;
        }
        const auto reference = rules::findBundleReference(decodeLenient(page.body));
        const QString address =
            reference ? rules::resolveBundleAddress(*reference, root) : QString();
        // The fixed bundle path is not used here: without an accepted address from the page the
        // check is skipped.
        if (!reference || !allowedBundleAddress(address)) {
            kRulesLog.debug(kPrefix + QStringLiteral("Version check: no index.js URL found, skipping"));
            co_return false;
        }
        // The range is inclusive, so it asks for 102400 bytes, enough to look for the version
        // without downloading the whole bundle.
        const Response head =
            co_await get(QUrl(address), m_options.versionCheckTimeout, false, "bytes=0-102399");
        if (!self) {
            co_return false;
        }
        // 206 is the partial answer to the range request; 200 comes from a server that ignores the
        // range and sends the full body. Both can be searched.
        if (head.status != 200 && head.status != 206) {
            kRulesLog.debug(kPrefix + QStringLiteral("Version check: range GET HTTP %1, skipping")
                                          .arg(head.status));
            co_return false;
        }
        const auto marker = rules::findDataVersion(decodeLenient(head.body));
        if (!marker) {
            kRulesLog.warning(kPrefix + QStringLiteral("Version check: no data_version in first 100KB of ")
                              + address);
            co_return false;
        }
        bool ok = false;
        const long long remote = marker->digits.toLongLong(&ok);
        if (!ok) {
            co_return false;
        }
        const QString localText = local ? QString::number(*local) : QStringLiteral("null");
        // Any difference triggers a refresh, including a lower remote number: local 12 and remote
        // 11 refetch. An unknown local version also counts as changed.
        if (local && *local == remote) {
            kRulesLog.debug(kPrefix + QStringLiteral("39vora data_version unchanged (%1)").arg(localText));
            co_return false;
        }
        kRulesLog.info(kPrefix + QStringLiteral("39vora data_version changed: local=%1, remote=%2 — refreshing")
                                     .arg(localText)
                                     .arg(remote));
        // This starts again from the page and downloads the complete bundle, since the bytes read
        // above were only meant for the version number.
        const auto document = co_await fetchAndProcessData();
        writeCacheFile(co_await cacheFilePath(), *document);
        kRulesLog.info(kPrefix + QStringLiteral("39vora data refreshed to version %1").arg(remote));
        co_return true;
    } catch (const std::exception& e) {
        kRulesLog.warning(kPrefix + QStringLiteral("39vora version check failed (non-fatal): ")
                          + messageOf(e));
        co_return false;
    }
}

} // namespace varnhold
