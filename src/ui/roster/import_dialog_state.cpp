/*
 * Turns a share code, a QR picture or pasted text into a roster for the store function, and keeps
 * the state that the dialog shows meanwhile. Codes and QR texts go through importCode, which
 * fetches and stores in one run. Pasted text goes through importPastedText, which only leaves a
 * roster in m_pending; storePendingImport saves it once it is confirmed. These are coroutines that
 * suspend while they fetch, read or store, and m_busy marks that span. The pending roster, the
 * catalogue choices and the shown result belong to one reading and are dropped together by
 * clearResult.
 */
#include "ui/roster/import_dialog_state.h"

#include "core/logging_service.h"
#include "core/text_sanitization_utils.h"
#include "engine/iusernotifier.h"
#include "exchange/text_import_service.h"
#include "ui/widgets/ui_log.h"

#include <QCoroFuture>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

namespace varnhold {

namespace {

QString points(qint64 value)
{
    // The locale is fixed to match the English messages: 100000 reads "100,000" whatever the
    // system is set to.
    return QLocale(QLocale::English).toString(value);
}

const QString kImportFailed = QStringLiteral("Import Failed");

const QString kNoCamera = QStringLiteral(
    "No camera was found on this device, so QR codes cannot be scanned here. Paste the share link or code above, or open a picture of the QR code.");

} // namespace

ImportDialogState::ImportDialogState(ImportDialogServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (IQrCamera* camera = m_services.camera) {
        connect(camera, &IQrCamera::frameCaptured, this, [this](const QImage& frame) {
            // A frame that still arrives after the scanner closed, or while an import runs, is
            // dropped here.
            if (m_scanning && !m_busy) {
                m_decoder.offer(frame);
            }
        });
        // A camera that cannot start is reported as such and the scanner stops.
        connect(camera, &IQrCamera::failed, this, [this, camera](const QString& message) {
            UiLog::error(QStringLiteral("QR scanner error: ") + message);
            camera->stop();
            setScanning(false);
            notify(QStringLiteral("Camera Error"),
                   QStringLiteral("Failed to start camera. Please check camera permissions and try again."), 3000);
        });
    }
    connect(&m_decoder, &QrFrameDecoder::decoded, this, [this](const QString& text) {
        closeScanner();
        // The field keeps the text only up to its limit, while importCode gets it whole.
        setShareCode(text);
        // The task is not kept: a QCoro task starts at once and runs on without its handle, and
        // the user learns the outcome from the notices.
        importCode(text, true);
    });
}

void ImportDialogState::setShareCode(const QString& code)
{
    const QString kept = leftWhole(code, kMaxShareCodeLength);
    if (kept != m_shareCode) {
        m_shareCode = kept;
        emit shareCodeChanged();
    }
}

QString ImportDialogState::shareCodeNotice() const
{
    // The kept text does not tell whether anything was cut, so reaching the limit decides: 999
    // characters give no notice, 1,000 give one.
    if (m_shareCode.size() < kMaxShareCodeLength) {
        return {};
    }
    return QStringLiteral("A share code or link has at most %1 characters; the rest was left out.")
        .arg(points(kMaxShareCodeLength));
}

QString ImportDialogState::pastedTextNotice() const
{
    if (m_pastedText.size() < kMaxPastedTextLength) {
        return {};
    }
    return QStringLiteral("A list can be at most %1 characters long; the rest was left out.")
        .arg(points(kMaxPastedTextLength));
}

void ImportDialogState::setSelectedTab(int tab)
{
    // Out-of-range values land on the nearest tab, so 5 becomes 1 and -1 becomes 0.
    tab = std::clamp(tab, 0, 1);
    if (tab != m_selectedTab) {
        m_selectedTab = tab;
        emit selectedTabChanged();
    }
}

void ImportDialogState::setPastedText(const QString& text)
{
    const QString kept = leftWhole(text, kMaxPastedTextLength);
    if (kept != m_pastedText) {
        m_pastedText = kept;
        emit pastedTextChanged();
        // What was read from the earlier text no longer stands for this one.
        if (m_pending || !m_catalogueChoices.isEmpty()) {
            // A failure report has neither a pending roster nor choices, so it stays on show while
            // the text is edited.
            clearResult();
        }
    }
}

void ImportDialogState::submitText()
{
    if (m_busy || m_pastedText.trimmed().isEmpty()) {
        return;
    }
    importPastedText(m_pastedText);
}

bool ImportDialogState::cameraAvailable() const
{
    if (m_services.camera) {
        return m_services.camera->available();
    }
    // With neither a camera object nor a function to ask, the answer is no.
    return m_services.cameraAvailable && m_services.cameraAvailable();
}

void ImportDialogState::setScanning(bool scanning)
{
    if (scanning != m_scanning) {
        m_scanning = scanning;
        emit scanningChanged();
    }
}

void ImportDialogState::setScannerMessage(const QString& message)
{
    if (message != m_scannerMessage) {
        m_scannerMessage = message;
        emit scannerMessageChanged();
    }
}

void ImportDialogState::setBusy(bool busy)
{
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void ImportDialogState::notify(const QString& title, const QString& message, int durationMs)
{
    if (m_services.notifier) {
        m_services.notifier->showSnackbar(title, message, durationMs, IUserNotifier::Placement::Bottom);
    }
}

void ImportDialogState::submit()
{
    if (m_busy || m_shareCode.isEmpty()) {
        return;
    }
    importCode(m_shareCode, false);
}

void ImportDialogState::openScanner()
{
    // Both tests are needed: without a camera object cameraAvailable may still say yes through the
    // function, and there would be nothing to start.
    if (!m_services.camera || !cameraAvailable()) {
        setScannerMessage(kNoCamera);
        return;
    }
    setScannerMessage({});
    // After a find the decoder refuses frames until it is reset, so a second scan would see
    // nothing without this.
    m_decoder.reset();
    // Set before the camera starts, because start may emit failed at once. The handler then sets
    // scanning to false; in the other order the scanner would stay marked as open.
    setScanning(true);
    m_services.camera->start();
}

void ImportDialogState::closeScanner()
{
    if (m_services.camera) {
        m_services.camera->stop();
    }
    setScanning(false);
}

void ImportDialogState::scanImage(const QString& path)
{
    if (m_busy) {
        return;
    }
    // A file dialog hands over a URL.
    const QUrl url(path);
    importImage(QImage(url.isLocalFile() ? url.toLocalFile() : path));
}

void ImportDialogState::showResult(const QString& title, const QStringList& warnings)
{
    // resultChanged also announces the summary, the choices and awaitingConfirmation, so callers
    // set those members before they call this.
    m_resultTitle = title;
    m_resultWarnings = warnings;
    emit resultChanged();
}

void ImportDialogState::clearResult()
{
    m_pending.reset();
    m_resultSummary.clear();
    m_catalogueChoices.clear();
    showResult({}, {});
}

void ImportDialogState::reset()
{
    // A running import goes on using these members after it resumes, so they are left alone until
    // it ends.
    if (m_busy) {
        return;
    }
    closeScanner();
    setShareCode({});
    setPastedText({});
    setScannerMessage({});
    clearResult();
}

QCoro::Task<bool> ImportDialogState::importImage(QImage image)
{
    const auto text = decodeQrText(image);
    if (!text) {
        notify(QStringLiteral("No QR Code"), QStringLiteral("No QR code was found in this picture."), 3000);
        co_return false;
    }
    setShareCode(*text);
    auto task = importCode(*text, true);
    const bool stored = co_await std::move(task);
    co_return stored;
}

namespace {

// Brings the worker's answer back as one value. After an exception import keeps its default state
// and error holds the reason.
struct TextOutcome {
    FolderTextImport import;
    // What the player is told under "Import Failed", and the log keeps.
    QString error;
};

// What the import found beside what the text announced, in plain words.
QStringList summaryLines(const FolderTextImport& import)
{
    const TextImportSummary& s = import.summary;
    QStringList lines;
    lines << QStringLiteral("Army: ") + import.catalogueName;
    lines << QStringLiteral("Units: %1 found of %2 in the text").arg(s.unitsFound).arg(s.unitsAnnounced);
    // A missing total is told apart from a total of zero: with 1995 found and 2000 announced the
    // line reads "Points: 1,995 found of 2,000 in the text".
    lines << (s.pointsAnnounced ? QStringLiteral("Points: %1 found of %2 in the text")
                                      .arg(points(s.pointsFound), points(*s.pointsAnnounced))
                                : QStringLiteral("Points: %1 found (the text gives no total)").arg(points(s.pointsFound)));
    // Each one is named in the notes below, which scroll.
    if (!s.unmatched.isEmpty()) {
        lines << QStringLiteral("Not matched: %1 (listed below)").arg(s.unmatched.size());
    }
    if (!s.leftOut.isEmpty()) {
        lines << QStringLiteral("Left out: %1 (listed below)").arg(s.leftOut.size());
    }
    if (!s.repaired.isEmpty()) {
        lines << QStringLiteral("Repaired: %1 (listed below)").arg(s.repaired.size());
    }
    return lines;
}

} // namespace

void ImportDialogState::accept(const QString& chosenCatalogue)
{
    // On the text tab each press moves one stage on: read the text, choose a catalogue if asked,
    // then save. A reading clears both m_pending and the choices and then fills at most one of
    // them, so the stages do not overlap.
    if (m_selectedTab != 1) {
        submit();
    } else if (m_pending) {
        confirmImport();
    } else if (!m_catalogueChoices.isEmpty()) {
        importWithCatalogue(chosenCatalogue);
    } else {
        submitText();
    }
}

void ImportDialogState::confirmImport()
{
    if (!m_busy && m_pending) {
        storePendingImport();
    }
}

void ImportDialogState::cancelImport()
{
    if (!m_busy) {
        clearResult();
    }
}

void ImportDialogState::importWithCatalogue(const QString& catalogue)
{
    if (!m_busy && m_catalogueChoices.contains(catalogue)) {
        // The choices were made for m_readText, so that text is read again. A name that is not
        // among them does nothing.
        importPastedText(m_readText, catalogue);
    }
}

// Both parameters are taken by value because the coroutine outlives the call, and clearResult
// empties the list that the catalogue name may have come from.
QCoro::Task<bool> ImportDialogState::importPastedText(QString text, std::optional<QString> catalogue)
{
    if (m_busy || !m_services.gameDataFolder) {
        co_return false;
    }
    // setPastedText already cuts to the limit, so this meets text handed in directly. It comes
    // before setBusy, which leaves no busy state to undo.
    if (text.size() > kMaxPastedTextLength) {
        const QString reason = QStringLiteral("This text is too long to be a list: at most %1 characters can be "
                                              "imported, and it has %2.")
                                   .arg(points(kMaxPastedTextLength), points(text.size()));
        UiLog::error(QStringLiteral("Text import error: ") + reason);
        // Drops an earlier reading too; otherwise accept could still save its roster beneath this
        // failure report.
        clearResult();
        showResult(kImportFailed, {reason});
        notify(kImportFailed, reason, 4000);
        co_return false;
    }
    if (text.trimmed().isEmpty()) {
        co_return false;
    }
    // Set before the first suspension, so a second press during the folder lookup is refused.
    setBusy(true);
    clearResult();
    m_readText = text;
    // The dialog may be destroyed while this is suspended. The pointer then turns null, and
    // members must not be touched after a co_await until it has been checked; locals and
    // parameters live on in the coroutine.
    QPointer<ImportDialogState> self(this);
    auto locating = m_services.gameDataFolder();
    const QString folder = co_await std::move(locating);
    if (!self) {
        co_return false;
    }
    // The worker gets copies and no pointer to the dialog, so it can finish after the dialog is
    // gone.
    QFuture<TextOutcome> reading = QtConcurrent::run([folder, text, catalogue]() {
        TextOutcome out;
        // Exceptions become text here, so the await yields an ordinary value and the code after it
        // gets to clear m_busy.
        try {
            out.import = TextImportService(folder).importText(text, catalogue);
        } catch (const TextImportFormatError& e) {
            out.error = e.text;
        } catch (const std::exception& e) {
            out.error = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
        }
        return out;
    });
    const TextOutcome outcome = co_await reading;
    if (!self) {
        co_return false;
    }
    setBusy(false);
    // Tested before the roster, so that a question about the army is not reported as a failed
    // import.
    if (!outcome.import.catalogueChoices.isEmpty()) {
        m_catalogueChoices = outcome.import.catalogueChoices;
        showResult(QStringLiteral("Which army is this list for?"),
                   {QStringLiteral("The text names no army this game data knows. Choose its catalogue, then import again.")});
        co_return false;
    }
    if (!outcome.import.result.armyList) {
        UiLog::error(QStringLiteral("Text import error: ") + logExcerpt(outcome.error));
        // The snackbar may cut a long reason short; the dialog holds it whole.
        showResult(kImportFailed, {outcome.error});
        notify(kImportFailed, outcome.error, 4000);
        co_return false;
    }
    // Nothing is saved before the player has seen what was found and what was lost.
    m_pending = outcome.import.result.armyList;
    m_resultSummary = summaryLines(outcome.import);
    // Every warning is the player's to see, the rules the roster still breaks
    // included; the list scrolls when long. The log keeps them too.
    for (const QString& warning : outcome.import.result.warnings) {
        UiLog::info(QStringLiteral("Text import: ") + logExcerpt(warning));
    }
    showResult(QStringLiteral("Check \u201c%1\u201d before it is saved").arg(m_pending->name),
               outcome.import.result.warnings);
    co_return true;
}

QCoro::Task<bool> ImportDialogState::storePendingImport()
{
    if (m_busy || !m_pending) {
        co_return false;
    }
    // Held separately because clearResult empties m_pending before the last notice needs the name.
    const ArmyListPtr roster = m_pending;
    setBusy(true);
    QPointer<ImportDialogState> self(this);
    try {
        if (m_services.store) {
            auto storing = m_services.store(roster);
            co_await std::move(storing);
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return false;
        }
        const QString reason = QString::fromUtf8(e.what());
        UiLog::error(QStringLiteral("Import army list error: ") + reason);
        // m_pending is kept on failure, so accepting again retries the save without reading the
        // text again.
        setBusy(false);
        notify(QStringLiteral("Import Failed"), QStringLiteral("Could not import list: ") + reason, 4000);
        co_return false;
    }
    if (!self) {
        // The dialog is gone but the store call has finished, so the answer is still yes.
        co_return true;
    }
    setBusy(false);
    clearResult();
    notify(QStringLiteral("Imported"), roster->name + QStringLiteral(" added to your lists"), 2000);
    emit closeRequested();
    co_return true;
}

QCoro::Task<bool> ImportDialogState::importCode(QString text, bool fromQrCode)
{
    // Without an isOnline function the check is skipped and the fetch is tried.
    if (m_services.sources.isOnline && !m_services.sources.isOnline()) {
        notify(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."), 2000);
        co_return false;
    }
    setBusy(true);
    // The flag is set on a copy, so it holds for this import alone.
    ShareImportSources sources = m_services.sources;
    sources.fromQrCode = fromQrCode;
    auto fetching = importSharedList(sources, text);
    const ShareImportOutcome outcome = co_await std::move(fetching);
    if (!outcome.roster) {
        setBusy(false);
        const ShareImportNotice n = outcome.notice.value_or(ShareImportNotice{});
        // Failures stay for 4 seconds and other notices for 2. The title text decides, so it must
        // match exactly.
        notify(n.title, n.message, n.title == u"Import Failed" ? 4000 : 2000);
        co_return false;
    }
    try {
        if (m_services.store) {
            // Unlike pasted text, a fetched roster is stored without asking for confirmation.
            auto storing = m_services.store(outcome.roster);
            co_await std::move(storing);
        }
    } catch (const std::exception& e) {
        UiLog::error(QStringLiteral("Import list error: ") + QString::fromUtf8(e.what()));
        setBusy(false);
        notify(QStringLiteral("Import Failed"), QStringLiteral("Failed to import list"), 4000);
        co_return false;
    }
    setBusy(false);
    notify(QStringLiteral("Imported"), outcome.roster->name + QStringLiteral(" added to your lists"), 2000);
    emit closeRequested();
    co_return true;
}

} // namespace varnhold
