#pragma once

// What the exports ask of the person and show them. The UI implements it with
// its dialogs and snackbars; tests answer with a scripted fake.

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace varnhold {

class IExportPrompts {
public:
    virtual ~IExportPrompts() = default;

    // A modal question with "Cancel" and the confirm button; true on confirm.
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) = 0;
    // A notice with a single "OK".
    virtual QCoro::Task<> notice(QString title, QString message) = 0;
    // The copy-text dialog.
    virtual QCoro::Task<> showText(QString title, QString text) = 0;
    // "YellowScribe Code": the code with copy and share buttons.
    virtual QCoro::Task<> showCode(QString code) = 0;

    enum class ShareDialogEnd { Closed, Dismissed };
    // The share dialog with the link and its QR image; "Share" saves the image itself.
    virtual QCoro::Task<ShareDialogEnd> showShare(QString title, QString link, QString qrImagePath) = 0;

    // A progress dialog that a click outside does not close.
    virtual void showProgress(QString line, QString detail) = 0;
    virtual void hideProgress() = 0;

    // Offers the file through the save-as dialog, which reports its own outcome.
    virtual QCoro::Task<> saveAs(QString filePath, QString defaultExtension) = 0;
    // Opens the address in the default browser; false when it could not.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
    virtual void copyToClipboard(QString text) = 0;
    // A snackbar: error colours when `error`, card colours otherwise.
    virtual void notify(QString title, QString message, bool error) = 0;
};

} // namespace varnhold
