/*
 * Takes one roster out of the app as text, JSON, a zipped roster, a PDF, a shared link with a QR
 * image, or an address that opens it in an outside tool. The file exports build bytes, write them
 * into an export folder, pass text or path to the prompts and then remove the file. The tool
 * exports ask for consent, then pack the roster into an address or post it and use the reply. The
 * flows that use the prompts watch the service's lifetime, because it may be destroyed while they
 * are suspended. Their failures end in one error snackbar while the service lives.
 */
#include "exchange/export_service.h"

#include "cloud/cloud_ids.h"
#include "cloud/firebase_rest_service.h"
#include "core/atomic_file.h"
#include "core/http.h"
#include "exchange/export_files.h"
#include "exchange/internal/exchange_log.h"
#include "exchange/pdf_export.h"
#include "exchange/roster_json.h"
#include "exchange/roster_rewrite.h"
#include "gamedata/army_list_parser.h"
#include "gamedata/catalogue.h"
#include "rules/stratagem_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <stdexcept>

namespace varnhold {

namespace {

using Alive = std::weak_ptr<const void>;

// Thrown after an await that the service did not outlive: the export ends
// there, and no handler touches the service or its prompts.
class ServiceGone : public std::runtime_error {
public:
    // Being a std::exception, it reaches the same outer handlers as other failures, and they
    // recognise the case by the expired watch rather than by this type. openAddress is the one
    // place that catches it by type.
    ServiceGone() : std::runtime_error("The export service is gone") {}
};

// Call it after a co_await and before the next use of a member. The watch has to be a local taken
// before that await: asking m_lifetime for one afterwards would already read the destroyed
// service.
void stopIfGone(const Alive& alive)
{
    if (alive.expired()) {
        throw ServiceGone();
    }
}

// The progress dialog while an outside tool is waited for, gone on every way
// out while the service that showed it is there.
class ProgressShown {
public:
    // Shows the dialog at once, so the scope of the object is the time the dialog is up. If
    // showProgress throws, the destructor does not run and hideProgress is not called.
    ProgressShown(IExportPrompts& prompts, Alive alive, const QString& line, const QString& detail)
        : m_prompts(prompts)
        , m_alive(std::move(alive))
    {
        m_prompts.showProgress(line, detail);
    }
    ~ProgressShown()
    {
        // When stopIfGone throws inside the scope, unwinding still runs this destructor. The
        // reference to the prompts may dangle by then, so the watch decides whether it may be
        // used.
        if (!m_alive.expired()) {
            m_prompts.hideProgress();
        }
    }
    // A copy would call hideProgress a second time when it is destroyed.
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;

private:
    // Not owned, and the reference cannot tell whether its target still exists; the watch beside
    // it answers that.
    IExportPrompts& m_prompts;
    Alive m_alive;
};

// Messages taken from a QString reach exceptions through toStdString, which writes UTF-8, so
// reading them back as UTF-8 keeps accented letters intact.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    writeFileWholeOrThrow(path, bytes);
}

// Removes the file and, when nothing else is in it, its export folder.
void removeExportFile(const QString& path)
{
    // Works from the path alone and touches no service state, so callers may run it after a dialog
    // without looking at the watch first.
    QFile::remove(path);
    // The folder can come from m_deps.exportFolder and hold other files, in which case it stays.
    // It also stays when the file could not be removed, since it is then not empty.
    QDir folder = QFileInfo(path).dir();
    if (folder.isEmpty()) {
        folder.removeRecursively();
    }
}

QString jsonFileName(const ArmyList& roster)
{
    return exportFileName(roster.name, QStringLiteral(".json"));
}

// The pointers are taken by value so that the coroutine frame owns them across both awaits. That
// matters most for sources, which is handed on as a raw pointer while the payload is being built.
QCoro::Task<QString> createShareWith(std::shared_ptr<FirebaseRestService> client,
                                     std::shared_ptr<ISharePayloadSources> sources, ArmyListPtr roster)
{
    // The share carries the roster as it is in memory, unlike the .rosz and YellowScribe exports,
    // which read the stored file.
    const QString xml = ArmyListParser::generateXml(*roster);
    auto building = SharedArmyList::fromArmyList(roster, xml, sources.get());
    SharedArmyList payload = co_await std::move(building);
    auto creation = client->createSharedList(payload);
    QString link = co_await std::move(creation);
    kExchangeLog.info(QStringLiteral("[ExportService] Web link generated successfully"));
    co_return link;
}

} // namespace

ExportService::ExportService(ExportServiceDeps deps)
    : m_deps(std::move(deps))
    , m_http(std::make_unique<HttpClient>())
{
    // The prompts are dereferenced everywhere without a test, so their absence is refused here.
    // The callbacks in the deps are optional and are tested where they are called.
    if (!m_deps.prompts) {
        throw std::invalid_argument("ExportService needs its prompts");
    }
    kExchangeLog.info(QStringLiteral("[ExportService] Initializing service..."));
}

// Defined where HttpClient is a complete type, which the unique_ptr needs in order to delete it.
ExportService::~ExportService() = default;

TextExportContext ExportService::textContext() const
{
    TextExportContext context = m_deps.textContext ? m_deps.textContext() : TextExportContext{};
    // Whatever link maker the context came with is replaced by the service's own. It is empty when
    // createShare is not set.
    context.makeWebLink = m_deps.createShare;
    return context;
}

// More than a getter: each call asks for a folder or makes a fresh one and records it in
// m_lastFolder. Call it once per file and keep the path. As it uses members, it belongs after
// stopIfGone when an await came before.
QString ExportService::exportFolder()
{
    m_lastFolder = m_deps.exportFolder ? m_deps.exportFolder() : freshExportFolder();
    return m_lastFolder;
}

// Logs and shows the same text. It uses the prompts, so a handler must find the watch unexpired
// before calling it.
void ExportService::fail(const QString& title, const QString& prefix, const std::exception& e)
{
    kExchangeLog.error(QStringLiteral("[ExportService] ") + prefix + errorText(e));
    m_deps.prompts->notify(title, prefix + errorText(e), true);
}

QCoro::Task<QString> ExportService::generateTextExport(ArmyListPtr roster, QString behavior, TextExportOptions options)
{
    // The namespace is needed because the member of the same name hides the free function. The
    // context is gathered before the await and no member is read after it, so checking the
    // lifetime is left to the caller.
    auto task = varnhold::generateTextExport(roster, behavior, options, textContext());
    QString text = co_await std::move(task);
    co_return text;
}

Json ExportService::buildRosterJson(const ArmyList& roster) const
{
    // Without a sharedGroups callback the JSON is built with an empty list of groups instead of
    // failing.
    return varnhold::buildRosterJson(roster, m_deps.sharedGroups ? m_deps.sharedGroups() : QList<SelectionEntryGroup>{});
}

QCoro::Task<> ExportService::exportText(ArmyListPtr roster, QString behavior, bool includeUndeployed)
{
    const Alive alive = m_lifetime.watch();
    try {
        TextExportOptions options;
        options.includeUndeployed = includeUndeployed;
        auto task = generateTextExport(roster, behavior, options);
        const QString text = co_await std::move(task);
        // Building the text may have suspended, and exportFolder below writes a member.
        stopIfGone(alive);
        const QString path = QDir(exportFolder()).filePath(exportFileName(roster->name, QStringLiteral(".txt")));
        writeFile(path, text.toUtf8());
        // The dialog receives the text itself; the file lies beside it in the export folder until
        // the dialog ends.
        auto dialog = m_deps.prompts->showText(roster->name, text);
        co_await std::move(dialog);
        removeExportFile(path);
    } catch (const std::exception& e) {
        if (!alive.expired()) {
            fail(QStringLiteral("Export Failed"), QStringLiteral("Failed to export roster text: "), e);
        }
    }
}

QCoro::Task<> ExportService::exportRosterJson(ArmyListPtr roster)
{
    const Alive alive = m_lifetime.watch();
    try {
        // Everything up to the save dialog runs without suspending, so the first await is saveAs
        // and no check is needed before it.
        const QByteArray bytes = indentedJson(buildRosterJson(*roster));
        const QString path = QDir(exportFolder()).filePath(jsonFileName(*roster));
        writeFile(path, bytes);
        auto save = m_deps.prompts->saveAs(path, QStringLiteral(".json"));
        // The dialog was given the path, so the file has to exist until this task finishes. What
        // follows removes the file without using the service.
        co_await std::move(save);
        removeExportFile(path);
    } catch (const std::exception& e) {
        if (!alive.expired()) {
            fail(QStringLiteral("Export Failed"), QStringLiteral("Failed to export roster JSON: "), e);
        }
    }
}

// Takes the roster by reference and reads its id again after the await, so the caller must keep
// the roster alive until the task ends. The callers here do so by holding an ArmyListPtr in their
// own frame. No member is read after the await.
QCoro::Task<QString> ExportService::storedRosterXml(const ArmyList& roster)
{
    // The id becomes part of a file path below, so its shape is tested before any path is built. A
    // bad id, an absent callback and an unreadable file give the same message.
    if (!isRosterIdShape(roster.id) || !m_deps.dataDir) {
        throw std::runtime_error("Roster file not found");
    }
    auto folder = m_deps.dataDir();
    const QString dataDir = co_await std::move(folder);
    QFile file(QDir(dataDir).filePath(QStringLiteral("army_lists/") + roster.id + QStringLiteral(".xml")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Roster file not found");
    }
    QString xml = QString::fromUtf8(file.readAll());
    co_return xml;
}

// Exports the XML last stored under the roster's id, so a change that exists in memory alone is
// not in the archive. A roster with no stored file ends in the error snackbar.
QCoro::Task<> ExportService::exportRoszFile(ArmyListPtr roster)
{
    const Alive alive = m_lifetime.watch();
    try {
        auto reading = storedRosterXml(*roster);
        const QString xml = co_await std::move(reading);
        stopIfGone(alive);
        // Archive and entry share the sanitised name and differ in extension: "Alpha/Beta" gives
        // Alpha_Beta.rosz with the entry Alpha_Beta.ros. Each name is cut to length for its own
        // extension.
        const QByteArray archive = zipSingleEntry(exportFileName(roster->name, QStringLiteral(".ros")), xml.toUtf8());
        const QString path = QDir(exportFolder()).filePath(exportFileName(roster->name, QStringLiteral(".rosz")));
        writeFile(path, archive);
        auto save = m_deps.prompts->saveAs(path, QStringLiteral(".rosz"));
        co_await std::move(save);
        removeExportFile(path);
    } catch (const std::exception& e) {
        if (!alive.expired()) {
            fail(QStringLiteral("Export Failed"), QStringLiteral("Failed to export roster: "), e);
        }
    }
}

QCoro::Task<> ExportService::exportPdf(ArmyListPtr roster)
{
    const Alive alive = m_lifetime.watch();
    try {
        // Kept in a local because the renderer gets a raw pointer from it, which must stay valid
        // for the whole call.
        const TextExportContext context = textContext();
        const QByteArray pdf = renderRosterPdf(*roster, context.currentRoster.get());
        const QString path = QDir(exportFolder()).filePath(exportFileName(roster->name, QStringLiteral(".pdf")));
        writeFile(path, pdf);
        auto save = m_deps.prompts->saveAs(path, QStringLiteral(".pdf"));
        co_await std::move(save);
        removeExportFile(path);
    } catch (const std::exception& e) {
        if (!alive.expired()) {
            fail(QStringLiteral("Export Failed"), QStringLiteral("Failed to export PDF: "), e);
        }
    }
}

// Tries the browser, then a local redirect page if allowed, then the clipboard, and stops at the
// first that works. It throws for an address off the tool's site and leaves the reporting to the
// caller's handler, so await it inside a try block.
QCoro::Task<> ExportService::openAddress(QUrl address, OutsideTool tool, bool allowLocalRedirect)
{
    const Alive alive = m_lifetime.watch();
    const QString prefix = QStringLiteral("[ExportService] ") + outsideToolTexts(tool).name;
    if (!isAllowedToolAddress(m_deps.endpoints, tool, address)) {
        // Only the tool's own site over HTTPS is ever opened.
        throw std::runtime_error("The address is not on the tool's site");
    }
    kExchangeLog.info(prefix + QStringLiteral(" Attempting to launch URL: ") + address.toString());
    auto opening = m_deps.prompts->openUrl(address);
    const bool opened = co_await std::move(opening);
    // The steps below use the prompts again, and the redirect also needs exportFolder.
    stopIfGone(alive);
    kExchangeLog.info(prefix + QStringLiteral(" Launch result (external): ") + (opened ? QStringLiteral("true") : QStringLiteral("false")));
    if (opened) {
        co_return;
    }
    kExchangeLog.error(prefix + QStringLiteral(" Failed to open URL: Failed to open URL"));
    // exportToAuspexArray passes true and exportPayloadTool passes false, so a payload address
    // goes straight from a refused launch to the clipboard.
    if (allowLocalRedirect) {
        // Declared outside the try block so that it is still false after an exception and the
        // clipboard step gets its turn.
        bool redirected = false;
        try {
            // The time in milliseconds keeps pages from separate attempts apart when they share a
            // folder. The page is not removed here, since a successful launch does not mean the
            // browser has finished reading it.
            const QString page = QDir(exportFolder())
                                     .filePath(QStringLiteral("auspex_redirect_%1.html")
                                                   .arg(QDateTime::currentMSecsSinceEpoch()));
            writeFile(page, redirectPage(address.toString(QUrl::FullyEncoded)));
            auto local = m_deps.prompts->openUrl(QUrl::fromLocalFile(page));
            redirected = co_await std::move(local);
            stopIfGone(alive);
            kExchangeLog.info(prefix + QStringLiteral(" Local redirect launch result: ")
                              + (redirected ? QStringLiteral("true") : QStringLiteral("false")));
        } catch (const ServiceGone&) {
            // This handler has to stand before the general one, which would swallow the exception
            // and let the clipboard step use the prompts of a destroyed service.
            throw;
        } catch (const std::exception& e) {
            // A failed redirect is logged and not rethrown, because the clipboard is still left to
            // try.
            kExchangeLog.error(prefix + QStringLiteral(" Local redirect failed: ") + errorText(e));
        }
        if (redirected) {
            co_return;
        }
    }
    // Fully encoded, so the pasted text holds no blanks or non-ASCII characters that could cut the
    // address short.
    m_deps.prompts->copyToClipboard(address.toString(QUrl::FullyEncoded));
    m_deps.prompts->notify(QStringLiteral("URL Copied"),
                           QStringLiteral("Export URL copied to clipboard. Please paste it in your browser."), false);
}

// The common path of four tools that take the roster inside the address itself: compact JSON,
// compressed, appended to the tool's path. The tool decides the texts and the address, so a
// further tool of this kind needs a wrapper like those below and its own entry in the tool tables.
QCoro::Task<> ExportService::exportPayloadTool(ArmyListPtr roster, OutsideTool tool)
{
    const Alive alive = m_lifetime.watch();
    // Fetched before the try block because the handler needs the failure prefix.
    const OutsideToolTexts texts = outsideToolTexts(tool);
    try {
        const QString payload = compressToEncodedURIComponent(QString::fromUtf8(compactJson(buildRosterJson(*roster))));
        // An empty payload would open the tool without any roster.
        if (payload.isEmpty()) {
            throw std::runtime_error("Failed to compress JSON data");
        }
        // The address is built before the question, so a roster that cannot be packed fails
        // without the person being asked first. Up to the confirmation nothing has left the app.
        const QUrl address = toolAddress(m_deps.endpoints, tool, texts.addressPath + payload);
        if (!address.isValid()) {
            throw std::runtime_error("Invalid URL");
        }
        auto asking = m_deps.prompts->confirm(
            QStringLiteral("Open ") + texts.name,
            QStringLiteral("This will open your army list in ") + texts.name
                + QStringLiteral(" in your default browser. Do you want to continue?"),
            QStringLiteral("Open"));
        const bool agreed = co_await std::move(asking);
        stopIfGone(alive);
        if (!agreed) {
            co_return;
        }
        auto opening = openAddress(address, tool, false);
        co_await std::move(opening);
    } catch (const std::exception& e) {
        if (!alive.expired()) {
            fail(QStringLiteral("Export Failed"), texts.failurePrefix, e);
        }
    }
}

// Despite "Test" in its name this is an ordinary export, the same flow as the three below with
// War40k as the tool. Like them it is not a coroutine: it returns the inner task, whose frame
// takes over the roster pointer.
QCoro::Task<> ExportService::exportRosterJsonEncodedTest(ArmyListPtr roster)
{
    return exportPayloadTool(std::move(roster), OutsideTool::War40k);
}

QCoro::Task<> ExportService::exportToGameDatacards(ArmyListPtr roster)
{
    return exportPayloadTool(std::move(roster), OutsideTool::GameDatacards);
}

QCoro::Task<> ExportService::exportToAdeptusMinimus(ArmyListPtr roster)
{
    return exportPayloadTool(std::move(roster), OutsideTool::AdeptusMinimus);
}

QCoro::Task<> ExportService::exportToDaimonUnitCrunch(ArmyListPtr roster)
{
    return exportPayloadTool(std::move(roster), OutsideTool::Daimon);
}

// Follows the same steps as exportPayloadTool but packs the detailed text instead of JSON, and has
// a second address form to try before it falls back to the clipboard.
QCoro::Task<> ExportService::exportToArmyAssist(ArmyListPtr roster)
{
    const Alive alive = m_lifetime.watch();
    const OutsideToolTexts texts = outsideToolTexts(OutsideTool::ArmyAssist);
    try {
        TextExportOptions options;
        // The text is requested without a web link, as this runs before the person has agreed to
        // anything.
        options.skipWebLink = true;
        auto task = generateTextExport(roster, QStringLiteral("detailed"), options);
        const QString text = co_await std::move(task);
        stopIfGone(alive);
        kExchangeLog.info(QStringLiteral("[ExportService] Input text length: %1").arg(text.size()));
        const QString payload = compressToEncodedURIComponent(text);
        if (payload.isEmpty()) {
            throw std::runtime_error("Failed to compress text data");
        }
        const QUrl address = toolAddress(m_deps.endpoints, OutsideTool::ArmyAssist, texts.addressPath + payload);
        const QString addressText = address.toString(QUrl::FullyEncoded);
        kExchangeLog.info(QStringLiteral("[ExportService] Army Assist URL length: %1").arg(addressText.size()));
        // The limit is a warning and does not stop the export. It counts the whole encoded
        // address, not the payload alone: 8000 characters pass silently, 8001 are logged.
        if (addressText.size() > 8000) {
            kExchangeLog.warning(QStringLiteral("[ExportService] Army Assist URL is very long (%1 chars), may cause issues")
                                     .arg(addressText.size()));
        }
        auto asking = m_deps.prompts->confirm(
            QStringLiteral("Open Army Assist"),
            QStringLiteral("This will open your army list in Army Assist in your default browser. Do you want to continue?"),
            QStringLiteral("Open"));
        const bool agreed = co_await std::move(asking);
        stopIfGone(alive);
        if (!agreed) {
            co_return;
        }
        // Tested after consent and before the first launch; a refusal goes to the handler below
        // and is shown as a failed export.
        if (!isAllowedToolAddress(m_deps.endpoints, OutsideTool::ArmyAssist, address)) {
            throw std::runtime_error("The address is not on the tool's site");
        }
        auto opening = m_deps.prompts->openUrl(address);
        const bool opened = co_await std::move(opening);
        stopIfGone(alive);
        if (opened) {
            co_return;
        }
        // Some handlers refuse the raw Base64 characters: try them percent-encoded.
        kExchangeLog.info(QStringLiteral("[ExportService] canLaunchUrl returned false, trying alternative approach"));
        // Percent-encoding changes the three Base64 characters that have a meaning in addresses:
        // "ab+/c=" becomes "ab%2B%2Fc%3D". Letters and digits stay as they are.
        const QUrl alternative = toolAddress(m_deps.endpoints, OutsideTool::ArmyAssist,
                                             texts.addressPath + QString::fromLatin1(QUrl::toPercentEncoding(payload)));
        auto second = m_deps.prompts->openUrl(alternative);
        const bool openedSecond = co_await std::move(second);
        stopIfGone(alive);
        if (openedSecond) {
            co_return;
        }
        kExchangeLog.warning(QStringLiteral("[ExportService] All URL launch attempts failed, copying to clipboard"));
        // The clipboard gets the first form of the address, not the percent-encoded alternative.
        m_deps.prompts->copyToClipboard(addressText);
        m_deps.prompts->notify(QStringLiteral("URL Copied"),
                               QStringLiteral("Army Assist URL copied to clipboard. Please paste it in your browser manually."),
                               false);
    } catch (const std::exception& e) {
        if (!alive.expired()) {
            kExchangeLog.error(QStringLiteral("[ExportService] Army Assist export failed: ") + errorText(e));
            fail(QStringLiteral("Export Failed"), texts.failurePrefix, e);
        }
    }
}

// Posts the roster, and the opponent's if there is one, and returns the address read from the
// reply. Empty opponent strings stand for no opponent. After the await it works on the response
// alone, so the caller checks the lifetime. Call it after consent, since the send happens here.
QCoro::Task<QUrl> ExportService::createAuspexArrayShareUrl(QString json, QString fileName, QString opponentJson,
                                                           QString opponentFileName)
{
    const QUrl address(configuredBase(m_deps.endpoints, OutsideTool::AuspexArray) + QStringLiteral("/api/share-roster"));
    HttpRequest request("POST", address);
    request.setTimeout(m_deps.outsideToolLimit);
    request.setJsonBody(auspexRequestBody(fileName, json, opponentFileName, opponentJson));
    kExchangeLog.info(QStringLiteral("[ExportService] Auspex Array share POST: ") + address.toString());
    auto sending = m_http->send(request);
    const HttpResponse response = co_await std::move(sending);
    // ok() does not judge the status: a reply such as 404 gets past this test, and
    // parseAuspexReply receives the status along with the body.
    if (!response.ok()) {
        throw std::runtime_error(response.error.toStdString());
    }
    // The log takes at most the first 500 characters of the body, so a long error page does not
    // flood it.
    kExchangeLog.info(QStringLiteral("[ExportService] Auspex Array share response: %1 ").arg(response.status)
                      + response.text().left(500));
    QUrl url = parseAuspexReply(response.status, response.body);
    co_return url;
}

QCoro::Task<> ExportService::exportToAuspexArray(ArmyListPtr roster)
{
    const Alive alive = m_lifetime.watch();
    const OutsideToolTexts texts = outsideToolTexts(OutsideTool::AuspexArray);
    try {
        // Stays null when nothing is stored or the XML cannot be parsed. The inner try block makes
        // the opponent optional: trouble with that list is logged, and the roster is exported
        // without it.
        ArmyListPtr opponent;
        try {
            const QString xml = m_deps.opponentRosterXml ? m_deps.opponentRosterXml() : QString();
            if (!xml.isEmpty()) {
                opponent = ArmyListParser::parseArmyList(xml);
            }
        } catch (const std::exception& e) {
            kExchangeLog.warning(QStringLiteral("[ExportService] Failed to load opponent list: ") + errorText(e));
        }
        // Nothing leaves for the tool, the opponent's list included, before the person agrees.
        QString message = QStringLiteral(
            "This will open your army list in Auspex Array in your default browser. Do you want to continue?");
        // The question names the opponent's list, so the person knows that two rosters will be
        // sent.
        if (opponent) {
            message += QStringLiteral("\n\nYour stored opponent list \"") + opponent->name
                     + QStringLiteral("\" will be sent too.");
        }
        auto asking = m_deps.prompts->confirm(QStringLiteral("Open Auspex Array"), message, QStringLiteral("Open"));
        const bool agreed = co_await std::move(asking);
        stopIfGone(alive);
        if (!agreed) {
            co_return;
        }
        const QString json = QString::fromUtf8(compactJson(buildRosterJson(*roster)));
        // Both stay empty without an opponent, which is how createAuspexArrayShareUrl learns that
        // there is none.
        QString opponentJson;
        QString opponentName;
        if (opponent) {
            opponentJson = QString::fromUtf8(compactJson(buildRosterJson(*opponent)));
            opponentName = jsonFileName(*opponent);
        }
        QUrl address;
        {
            // The inner block ends the progress dialog before the browser opens or a snackbar
            // appears; the address is declared outside so that it survives the block. On an
            // exception, unwinding hides the dialog before the handler shows the error.
            const ProgressShown waiting(*m_deps.prompts, alive, QStringLiteral("Sending to Auspex Array..."),
                                        roster->name);
            auto creating = createAuspexArrayShareUrl(json, jsonFileName(*roster), opponentJson, opponentName);
            address = co_await std::move(creating);
            stopIfGone(alive);
        }
        // This address comes from the tool's reply and not from the endpoints, so the site test in
        // openAddress matters here. The redirect page is allowed.
        auto opening = openAddress(address, OutsideTool::AuspexArray, true);
        co_await std::move(opening);
    } catch (const std::exception& e) {
        if (!alive.expired()) {
            fail(QStringLiteral("Export Failed"), texts.failurePrefix, e);
        }
    }
}

// Starts from the stored XML like the .rosz export, but rewrites it before zipping and posts the
// archive as the raw request body. Failures are thrown to the caller, which also owns the consent
// question and the progress dialog.
QCoro::Task<QString> ExportService::generateYellowScribeCode(ArmyListPtr roster)
{
    const Alive alive = m_lifetime.watch();
    auto reading = storedRosterXml(*roster);
    const QString xml = co_await std::move(reading);
    // The request below reads the endpoints, the time limit and the HTTP client from the service.
    stopIfGone(alive);
    const QString rewritten = rewriteRosterXml(xml);
    const QByteArray archive = zipSingleEntry(exportFileName(roster->name, QStringLiteral(".ros")), rewritten.toUtf8());
    QUrl address(configuredBase(m_deps.endpoints, OutsideTool::YellowScribe) + QStringLiteral("/makeArmyAndReturnCode"));
    QUrlQuery query;
    // Encoded by hand because QUrlQuery leaves a bare plus sign as it is and many servers read
    // that as a blank: "A+B.rosz" is passed as "A%2BB.rosz".
    query.addQueryItem(QStringLiteral("filename"), QString::fromLatin1(QUrl::toPercentEncoding(exportFileName(roster->name, QStringLiteral(".rosz")))));
    address.setQuery(query);
    HttpRequest request("POST", address);
    request.setTimeout(m_deps.outsideToolLimit);
    request.setHeader("Content-Type", "application/octet-stream");
    request.body = archive;
    auto sending = m_http->send(request);
    const HttpResponse response = co_await std::move(sending);
    if (!response.ok()) {
        throw std::runtime_error(response.error.toStdString());
    }
    // Logs the start of the body for diagnosis and goes on; what the reply means is left to
    // parseYellowScribeReply, which gets the status too.
    if (response.status != 200) {
        kExchangeLog.error(QStringLiteral("YellowScribe API error: ") + response.text().left(500));
    }
    QString code = parseYellowScribeReply(response.status, response.body);
    co_return code;
}

QCoro::Task<> ExportService::exportToYellowScribe(ArmyListPtr roster)
{
    const Alive alive = m_lifetime.watch();
    const OutsideToolTexts texts = outsideToolTexts(OutsideTool::YellowScribe);
    try {
        auto asking = m_deps.prompts->confirm(
            QStringLiteral("Send to YellowScribe"),
            QStringLiteral("This will upload your army list to YellowScribe to get a code. Do you want to continue?"),
            QStringLiteral("Send"));
        // Consent comes before the stored file is read and before anything is uploaded.
        const bool agreed = co_await std::move(asking);
        stopIfGone(alive);
        if (!agreed) {
            co_return;
        }
        QString code;
        {
            // Closes with the block, so the progress dialog is gone before the code is shown. The
            // lifetime check stays inside, where the destructor copes with an expired watch.
            const ProgressShown waiting(*m_deps.prompts, alive, QStringLiteral("Sending to YellowScribe..."),
                                        roster->name);
            auto task = generateYellowScribeCode(roster);
            code = co_await std::move(task);
            stopIfGone(alive);
        }
        auto dialog = m_deps.prompts->showCode(code);
        co_await std::move(dialog);
    } catch (const std::exception& e) {
        if (!alive.expired()) {
            fail(QStringLiteral("Export Failed"), texts.failurePrefix, e);
        }
    }
}

// Answers with false instead of throwing, so the caller can show a notice rather than an error. No
// member is read after the await.
QCoro::Task<bool> ExportService::backendReachable()
{
    HttpRequest request("GET", QUrl(m_deps.endpoints.backend + QStringLiteral("/health")));
    request.setHeader("User-Agent", "Varnhold/1.0");
    // Has its own short limit, as the person waits for this probe before any progress dialog is
    // up.
    request.setTimeout(std::chrono::seconds(5));
    auto sending = m_http->send(request);
    const HttpResponse response = co_await std::move(sending);
    if (!response.ok() || response.status != 200) {
        // Tells two cases apart in the log: a request that failed gives its own error text, while
        // a reply with another status, such as 503, gives the fixed sentence.
        const QString failure = response.ok() ? QStringLiteral("Share service endpoint not reachable") : response.error;
        kExchangeLog.warning(QStringLiteral("[ExportService] Share service connectivity test failed: ") + failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> ExportService::showWebSharingDialog(ArmyListPtr roster)
{
    kExchangeLog.info(QStringLiteral("[ExportService] Starting web sharing process for army list: ") + roster->name);
    const Alive alive = m_lifetime.watch();
    // True exactly while the progress dialog is up, so that the handler knows whether it has one
    // to hide.
    bool progress = false;
    try {
        // The id names the QR image file: only the app's own id shape may, and a
        // roster that cannot have one is not shared at all.
        if (!isRosterIdShape(roster->id)) {
            throw std::runtime_error("The roster id is not valid");
        }
        // Without an isOnline callback the device counts as online and the probe below decides.
        if (m_deps.isOnline && !m_deps.isOnline()) {
            auto notice = m_deps.prompts->notice(
                QStringLiteral("No Internet Connection"),
                QStringLiteral("Web sharing requires an internet connection. Please connect to the internet and try again."));
            co_await std::move(notice);
            co_return;
        }
        // Asked before the upload, so an unreachable backend ends in a plain notice and no share
        // is begun.
        auto probe = backendReachable();
        const bool reachable = co_await std::move(probe);
        stopIfGone(alive);
        if (!reachable) {
            auto notice = m_deps.prompts->notice(
                QStringLiteral("Connection Issue"),
                QStringLiteral("Unable to connect to web sharing services. Please check your internet connection and try again."));
            co_await std::move(notice);
            co_return;
        }
        if (!m_deps.createShare) {
            throw std::runtime_error("Sharing is not available");
        }
        m_deps.prompts->showProgress(QStringLiteral("Generating shareable link..."),
                                     QStringLiteral("Preparing army list: ") + roster->name);
        // Set once showProgress has returned; had that call thrown, there would be no dialog to
        // hide.
        progress = true;
        auto creating = m_deps.createShare(roster);
        const QString link = co_await std::move(creating);
        stopIfGone(alive);
        // Hidden before the QR image is made, and the flag is cleared with it, so a later failure
        // does not hide the dialog twice.
        m_deps.prompts->hideProgress();
        progress = false;
        const QImage image = qrImage(link);
        // qrImage returns a null image for a link too long for its error correction level. The
        // share has been created by then, but the person gets the error instead of the dialog.
        if (image.isNull()) {
            throw std::runtime_error("Failed to generate QR code image");
        }
        const QString path = QDir(exportFolder()).filePath(QStringLiteral("qr_") + roster->id + QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            throw std::runtime_error("Cannot write the QR code image");
        }
        auto dialog = m_deps.prompts->showShare(QStringLiteral("Share ") + roster->name, link, path);
        const IExportPrompts::ShareDialogEnd end = co_await std::move(dialog);
        // Only the file is touched: the service may be gone by now.
        if (end == IExportPrompts::ShareDialogEnd::Closed) {
            // After Dismissed the image and its folder stay on disk.
            removeExportFile(path);
        }
    } catch (const std::exception& e) {
        // Tested before anything else in the handler, since both hiding the progress dialog and
        // the snackbar need the prompts.
        if (alive.expired()) {
            co_return;
        }
        kExchangeLog.error(QStringLiteral("[ExportService] Error during sharing process: ") + errorText(e));
        if (progress) {
            m_deps.prompts->hideProgress();
        }
        m_deps.prompts->notify(QStringLiteral("Share Failed"),
                               QStringLiteral("Failed to generate shareable content: ") + errorText(e), true);
    }
}

// The rules service is not owned and has to outlive this object. It may be null, and the three
// rule queries then give empty arrays.
ExportSharePayloadSources::ExportSharePayloadSources(StratagemService* rules,
                                                     std::function<TextExportContext()> textContext)
    : m_rules(rules)
    , m_textContext(std::move(textContext))
{
}

// The result is a JSON array in every case, empty when there is no rules service or nothing is
// found, so the payload needs no null case.
QCoro::Task<Json> ExportSharePayloadSources::stratagemsOf(QString detachment)
{
    Json out = Json::array();
    if (m_rules) {
        auto query = m_rules->getStratagemsByDetachment(detachment);
        const QList<Stratagem> found = co_await std::move(query);
        for (const auto& s : found) {
            // These keys become part of the shared payload, so renaming one changes the data that
            // readers of a share receive.
            out.push_back(Json{{"name", s.name},
                               {"cpCost", s.cpCost},
                               {"whenRules", s.whenRules},
                               {"targetRules", s.targetRules},
                               {"effectRules", s.effectRules},
                               {"restrictionRules", s.restrictionRules},
                               {"key", s.key}});
        }
    }
    co_return out;
}

QCoro::Task<Json> ExportSharePayloadSources::detachmentRulesOf(QString detachment)
{
    Json out = Json::array();
    if (m_rules) {
        auto query = m_rules->getDetachmentRules(detachment);
        const QList<DetachmentRule> found = co_await std::move(query);
        for (const auto& r : found) {
            out.push_back(Json{{"name", r.name}, {"description", r.description}});
        }
    }
    co_return out;
}

QCoro::Task<Json> ExportSharePayloadSources::armyRulesOf(QString detachment)
{
    Json out = Json::array();
    if (m_rules) {
        auto query = m_rules->getArmyRules(detachment);
        const QList<ArmyRule> found = co_await std::move(query);
        for (const auto& r : found) {
            out.push_back(Json{{"name", r.name}, {"description", r.description}});
        }
    }
    co_return out;
}

QCoro::Task<QString> ExportSharePayloadSources::textExport(ArmyListPtr roster, QString style)
{
    TextExportOptions options;
    // This text goes into the payload of a share whose link does not exist yet, so it cannot
    // contain one, and asking for one here would start another share.
    options.skipWebLink = true;
    const TextExportContext context = m_textContext ? m_textContext() : TextExportContext{};
    QString text = generateTextExportNow(*roster, style, options, context);
    co_return text;
}

// Produces the function meant for the service's createShare. The client and the sources live as
// long as any copy of that function or any share still running.
std::function<QCoro::Task<QString>(ArmyListPtr)> shareCreator(std::shared_ptr<FirebaseRestService> client,
                                                              std::shared_ptr<ISharePayloadSources> sources)
{
    // The lambda is deliberately no coroutine: it passes copies of its captures to
    // createShareWith, whose frame owns them. A coroutine lambda would read its captures through
    // the closure, which may be destroyed while the share is suspended.
    return [client, sources](ArmyListPtr roster) { return createShareWith(client, sources, std::move(roster)); };
}

} // namespace varnhold
