#include "ui/roster/import_dialog_state.h"

#include "engine/iusernotifier.h"
#include "exchange/text_import_service.h"
#include "ui/widgets/ui_log.h"

#include <QCoroFuture>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

namespace varnhold {

namespace {

const QString kNoCamera = QStringLiteral(
    "No camera was found on this device, so QR codes cannot be scanned here. Paste the share link or code above, or open a picture of the QR code.");

} // namespace

ImportDialogState::ImportDialogState(ImportDialogServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (IQrCamera* camera = m_services.camera) {
        connect(camera, &IQrCamera::frameCaptured, this, [this](const QImage& frame) {
            if (m_scanning && !m_busy) {
                m_decoder.offer(frame);
            }
        });
        connect(camera, &IQrCamera::failed, this, [this](const QString& message) {
            setScanning(false);
            setScannerMessage(message);
        });
    }
    connect(&m_decoder, &QrFrameDecoder::decoded, this, [this](const QString& text) {
        closeScanner();
        setShareCode(text);
        importCode(text, true);
    });
}

void ImportDialogState::setShareCode(const QString& code)
{
    if (code != m_shareCode) {
        m_shareCode = code;
        emit shareCodeChanged();
    }
}

void ImportDialogState::setSelectedTab(int tab)
{
    tab = std::clamp(tab, 0, 1);
    if (tab != m_selectedTab) {
        m_selectedTab = tab;
        emit selectedTabChanged();
    }
}

void ImportDialogState::setPastedText(const QString& text)
{
    if (text != m_pastedText) {
        m_pastedText = text;
        emit pastedTextChanged();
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
    if (!m_services.camera || !cameraAvailable()) {
        setScannerMessage(kNoCamera);
        return;
    }
    setScannerMessage({});
    m_decoder.reset();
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
    m_resultTitle = title;
    m_resultWarnings = warnings;
    emit resultChanged();
}

void ImportDialogState::clearResult()
{
    showResult({}, {});
}

void ImportDialogState::reset()
{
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

struct TextOutcome {
    TextImportResult result;
    QString error;
};

} // namespace

QCoro::Task<bool> ImportDialogState::importPastedText(QString text)
{
    if (m_busy || text.trimmed().isEmpty() || !m_services.gameDataFolder) {
        co_return false;
    }
    setBusy(true);
    clearResult();
    QPointer<ImportDialogState> self(this);
    auto locating = m_services.gameDataFolder();
    const QString folder = co_await std::move(locating);
    if (!self) {
        co_return false;
    }
    QFuture<TextOutcome> reading = QtConcurrent::run([folder, text]() {
        TextOutcome out;
        try {
            out.result = TextImportService(folder).importText(text).result;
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
    if (!outcome.result.armyList) {
        UiLog::error(QStringLiteral("Text import error: ") + outcome.error);
        setBusy(false);
        showResult(QStringLiteral("This text could not be imported"), {outcome.error});
        notify(QStringLiteral("Import Failed"), QStringLiteral("This text could not be imported"), 4000);
        co_return false;
    }
    try {
        if (m_services.store) {
            auto storing = m_services.store(outcome.result.armyList);
            co_await std::move(storing);
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return false;
        }
        UiLog::error(QStringLiteral("Import list error: ") + QString::fromUtf8(e.what()));
        setBusy(false);
        notify(QStringLiteral("Import Failed"), QStringLiteral("Failed to import list"), 4000);
        co_return false;
    }
    if (!self) {
        co_return true;
    }
    setBusy(false);
    const QString name = outcome.result.armyList->name;
    notify(QStringLiteral("Imported"), name + QStringLiteral(" added to your lists"), 2000);
    if (outcome.result.warnings.isEmpty()) {
        emit closeRequested();
    } else {
        // What could not be placed stays in view until the player has read it.
        showResult(QStringLiteral("Imported \u201c%1\u201d with %2 note(s)").arg(name).arg(outcome.result.warnings.size()),
                   outcome.result.warnings);
    }
    co_return true;
}

QCoro::Task<bool> ImportDialogState::importCode(QString text, bool fromQrCode)
{
    if (m_services.sources.isOnline && !m_services.sources.isOnline()) {
        notify(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."), 2000);
        co_return false;
    }
    setBusy(true);
    ShareImportSources sources = m_services.sources;
    sources.fromQrCode = fromQrCode;
    auto fetching = importSharedList(sources, text);
    const ShareImportOutcome outcome = co_await std::move(fetching);
    if (!outcome.roster) {
        setBusy(false);
        const ShareImportNotice n = outcome.notice.value_or(ShareImportNotice{});
        notify(n.title, n.message, n.title == u"Import Failed" ? 4000 : 2000);
        co_return false;
    }
    try {
        if (m_services.store) {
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
