#include "ui/roster/import_dialog_state.h"

#include "engine/iusernotifier.h"
#include "ui/widgets/ui_log.h"

#include <QImage>

namespace varnhold {

namespace {

const QString kNoCamera = QStringLiteral(
    "No camera was found on this device, so QR codes cannot be scanned here. Paste the share link or code above instead.");

} // namespace

ImportDialogState::ImportDialogState(ImportDialogServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

void ImportDialogState::setShareCode(const QString& code)
{
    if (code != m_shareCode) {
        m_shareCode = code;
        emit shareCodeChanged();
    }
}

bool ImportDialogState::cameraAvailable() const
{
    return m_services.cameraAvailable && m_services.cameraAvailable();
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
    if (!cameraAvailable()) {
        m_scannerMessage = kNoCamera;
        emit scannerMessageChanged();
    }
}

void ImportDialogState::scanImage(const QString& path)
{
    if (m_busy) {
        return;
    }
    importImage(QImage(path));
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
