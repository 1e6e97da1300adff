/*
 * Backs the export prompts with plain fields and signals. A prompt method writes its fields, the
 * views reread them on changed(), and an invokable method reports the user's choice through a
 * signal that ends the wait. Question, notice, progress, code and share each have their own flag,
 * so one can be open over another. Progress differs from the rest: the export itself opens and
 * hides it, and nothing waits for it.
 */
#pragma once

// What the exports ask and show, as state for the export dialogs' views
// (ExportDialogs.qml): a question, a notice, the progress dialog, the code
// dialog and the share dialog open and close with its flags, and each awaited
// question completes when the view answers.

#include "exchange/export_prompts.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace varnhold {

class Notifier;
class PlatformService;

// QObject has to stay the first base class, as moc requires with multiple inheritance.
class ExportDialogs : public QObject, public IExportPrompts {
    Q_OBJECT
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
    Q_PROPERTY(bool noticeOpen READ noticeOpen NOTIFY changed)
    Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY changed)
    Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY changed)
    Q_PROPERTY(bool progressOpen READ progressOpen NOTIFY changed)
    Q_PROPERTY(QString progressLine READ progressLine NOTIFY changed)
    Q_PROPERTY(QString progressDetail READ progressDetail NOTIFY changed)
    Q_PROPERTY(bool codeOpen READ codeOpen NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool shareOpen READ shareOpen NOTIFY changed)
    Q_PROPERTY(QString shareTitle READ shareTitle NOTIFY changed)
    Q_PROPERTY(QString shareLink READ shareLink NOTIFY changed)
    Q_PROPERTY(QUrl shareImage READ shareImage NOTIFY changed)

public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // Without an opener, addresses open with the desktop's default handler.
    ExportDialogs(PlatformService* platform, Notifier* notifier, UrlOpener opener = {}, QObject* parent = nullptr);

    // Gives the user's answer, or false at once while another question is still open.
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) override;
    QCoro::Task<> notice(QString title, QString message) override;
    QCoro::Task<> showText(QString title, QString text) override;
    QCoro::Task<> showCode(QString code) override;
    // Suspends until closeShare() and maps its argument: true gives Dismissed, false gives Closed.
    QCoro::Task<ShareDialogEnd> showShare(QString title, QString link, QString qrImagePath) override;
    // May be called again while the dialog is open; it then just replaces both lines.
    void showProgress(QString line, QString detail) override;
    void hideProgress() override;
    // Throws std::runtime_error through the task when there is no platform service.
    QCoro::Task<> saveAs(QString filePath, QString defaultExtension) override;
    // The result is what the opener returned or, without one, what QDesktopServices returned.
    QCoro::Task<bool> openUrl(QUrl url) override;
    void copyToClipboard(QString text) override;
    void notify(QString title, QString message, bool error) override;

    // The views' answers.
    Q_INVOKABLE void answerConfirm(bool accepted);
    Q_INVOKABLE void closeNotice();
    // Leaves the code dialog open; closeCode() alone ends the wait in showCode().
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void shareCode();
    Q_INVOKABLE void closeCode();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void saveQrImage();
    // `dismissed`: a click outside, which leaves the image file.
    Q_INVOKABLE void closeShare(bool dismissed);

    // The texts below keep their last values after a flag falls, so a view can still show them
    // while it closes.
    bool confirmOpen() const { return m_confirmOpen; }
    QString confirmTitle() const { return m_confirmTitle; }
    QString confirmMessage() const { return m_confirmMessage; }
    QString confirmLabel() const { return m_confirmLabel; }
    bool noticeOpen() const { return m_noticeOpen; }
    QString noticeTitle() const { return m_noticeTitle; }
    QString noticeMessage() const { return m_noticeMessage; }
    bool progressOpen() const { return m_progressOpen; }
    QString progressLine() const { return m_progressLine; }
    QString progressDetail() const { return m_progressDetail; }
    bool codeOpen() const { return m_codeOpen; }
    QString code() const { return m_code; }
    bool shareOpen() const { return m_shareOpen; }
    QString shareTitle() const { return m_shareTitle; }
    QString shareLink() const { return m_shareLink; }
    QUrl shareImage() const { return m_shareImage; }

signals:
    // Shared by all the properties, so one emission makes QML reread each bound value; a setter of
    // a new field has to emit it too.
    void changed();
    // These four resume the waiting prompts. The answer methods emit them last, after the flag is
    // down and changed() has gone out.
    void confirmAnswered(bool accepted);
    void noticeClosed();
    void codeClosed();
    void shareClosed(bool dismissed);

private:
    // Neither service is owned. Both pointers turn null when their object is destroyed, so each
    // use tests them first.
    QPointer<PlatformService> m_platform;
    QPointer<Notifier> m_notifier;
    // May be empty, which openUrl() tests before calling it.
    UrlOpener m_opener;
    bool m_confirmOpen = false;
    QString m_confirmTitle;
    QString m_confirmMessage;
    QString m_confirmLabel;
    bool m_noticeOpen = false;
    QString m_noticeTitle;
    QString m_noticeMessage;
    bool m_progressOpen = false;
    QString m_progressLine;
    QString m_progressDetail;
    bool m_codeOpen = false;
    QString m_code;
    bool m_shareOpen = false;
    QString m_shareTitle;
    QString m_shareLink;
    QUrl m_shareImage;
};

} // namespace varnhold
