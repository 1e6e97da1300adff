/*
 * Turns an export's questions into dialog state and back into awaited results. A prompt stores its
 * texts, raises its flag, emits changed() and suspends on a signal; the matching answer method
 * lowers the flag and emits that signal, which resumes the export. Sharing, copying and snackbars
 * go straight to the platform service or the notifier and wait for no view.
 */
#include "ui/exchange/export_dialogs.h"

#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <QCoroSignal>

namespace varnhold {

ExportDialogs::ExportDialogs(PlatformService* platform, Notifier* notifier, UrlOpener opener, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_notifier(notifier)
    , m_opener(std::move(opener))
{
}

QCoro::Task<bool> ExportDialogs::confirm(QString title, QString message, QString confirmLabel)
{
    if (m_confirmOpen) {
        // One question at a time: a second export waits for no answer and does nothing.
        co_return false;
    }
    // The texts are stored before changed() is emitted, so a view that opens on the flag already
    // reads the new question.
    m_confirmTitle = title;
    m_confirmMessage = message;
    m_confirmLabel = confirmLabel;
    m_confirmOpen = true;
    emit changed();
    // The wait starts after changed() has returned, so a view has to answer later, from a user
    // action, and not from its changed() handler.
    auto answer = qCoro(this, &ExportDialogs::confirmAnswered);
    const bool accepted = co_await std::move(answer);
    co_return accepted;
}

void ExportDialogs::answerConfirm(bool accepted)
{
    if (!m_confirmOpen) {
        return;
    }
    // The flag falls before confirmAnswered() resumes the export, which may ask its next question
    // at once; confirm() would refuse it with false while the flag is still up.
    m_confirmOpen = false;
    emit changed();
    emit confirmAnswered(accepted);
}

QCoro::Task<> ExportDialogs::notice(QString title, QString message)
{
    m_noticeTitle = title;
    m_noticeMessage = message;
    m_noticeOpen = true;
    emit changed();
    auto closed = qCoro(this, &ExportDialogs::noticeClosed);
    co_await std::move(closed);
}

void ExportDialogs::closeNotice()
{
    // A repeated close does nothing, so one opened notice gives one noticeClosed().
    if (!m_noticeOpen) {
        return;
    }
    m_noticeOpen = false;
    emit changed();
    emit noticeClosed();
}

// Opens no dialog: the text goes to the platform's share function and the task ends without
// suspending. The title is not used.
QCoro::Task<> ExportDialogs::showText(QString, QString text)
{
    if (m_platform) {
        m_platform->shareText(text);
    }
    co_return;
}

QCoro::Task<> ExportDialogs::showCode(QString code)
{
    m_code = code;
    m_codeOpen = true;
    emit changed();
    auto closed = qCoro(this, &ExportDialogs::codeClosed);
    co_await std::move(closed);
}

void ExportDialogs::copyCode()
{
    copyToClipboard(m_code);
    notify(QStringLiteral("Copied"), QStringLiteral("Code copied to clipboard"), false);
}

void ExportDialogs::shareCode()
{
    if (m_platform) {
        m_platform->shareText(m_code);
    }
}

void ExportDialogs::closeCode()
{
    if (!m_codeOpen) {
        return;
    }
    m_codeOpen = false;
    emit changed();
    emit codeClosed();
}

QCoro::Task<IExportPrompts::ShareDialogEnd> ExportDialogs::showShare(QString title, QString link, QString qrImagePath)
{
    m_shareTitle = title;
    m_shareLink = link;
    // Kept as a file URL for the view's image; saveQrImage() turns it back into a path.
    m_shareImage = QUrl::fromLocalFile(qrImagePath);
    m_shareOpen = true;
    emit changed();
    auto closed = qCoro(this, &ExportDialogs::shareClosed);
    const bool dismissed = co_await std::move(closed);
    co_return dismissed ? ShareDialogEnd::Dismissed : ShareDialogEnd::Closed;
}

void ExportDialogs::copyLink()
{
    copyToClipboard(m_shareLink);
    notify(QStringLiteral("Copied"), QStringLiteral("Link copied to clipboard"), false);
}

void ExportDialogs::saveQrImage()
{
    // An empty URL is not a local file, so nothing is shared before showShare() has set an image.
    if (m_platform && m_shareImage.isLocalFile()) {
        m_platform->shareFiles({m_shareImage.toLocalFile()}, QStringLiteral(".png"));
    }
}

void ExportDialogs::closeShare(bool dismissed)
{
    if (!m_shareOpen) {
        return;
    }
    m_shareOpen = false;
    emit changed();
    emit shareClosed(dismissed);
}

void ExportDialogs::showProgress(QString line, QString detail)
{
    m_progressLine = line;
    m_progressDetail = detail;
    m_progressOpen = true;
    emit changed();
}

void ExportDialogs::hideProgress()
{
    m_progressOpen = false;
    emit changed();
}

QCoro::Task<> ExportDialogs::saveAs(QString filePath, QString defaultExtension)
{
    // Throws where the other platform calls are skipped, so the export learns that nothing was
    // saved. As this is a coroutine, the exception reaches the caller when it awaits the task.
    if (!m_platform) {
        throw std::runtime_error("No save dialog");
    }
    auto saving = m_platform->shareFiles({filePath}, defaultExtension);
    co_await std::move(saving);
}

QCoro::Task<bool> ExportDialogs::openUrl(QUrl url)
{
    co_return m_opener ? m_opener(url) : QDesktopServices::openUrl(url);
}

void ExportDialogs::copyToClipboard(QString text)
{
    if (m_platform) {
        m_platform->copyToClipboard(text);
    }
}

void ExportDialogs::notify(QString title, QString message, bool error)
{
    if (m_notifier) {
        // An error stays for the notifier's default time, other messages for 5000 ms: "Copied"
        // passes false and gets 5000.
        m_notifier->show(title, message, error ? Notifier::kDefaultDurationMs : 5000);
    }
}

} // namespace varnhold
