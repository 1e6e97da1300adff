#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "ui/widgets/file_chooser.h"

#include <optional>

namespace varnhold {

class Notifier;

// The platform's save-file dialog: the chosen path, or none when the user
// cancels. Throws when the dialog cannot be shown.
class ISaveFileDialog {
public:
    virtual ~ISaveFileDialog() = default;
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString filterLabel,
                                                               QString extension) = 0;
};

// The save dialog drawn by the root window: it asks through a signal and the
// window answers with finish(). The window's dialog browses with `chooser`,
// set up with the suggested name and kind of file before each ask.
class QmlSaveFileDialog : public QObject, public ISaveFileDialog {
    Q_OBJECT
    Q_PROPERTY(QObject* chooser READ chooser CONSTANT)

public:
    using QObject::QObject;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString filterLabel,
                                                       QString extension) override;
    Q_INVOKABLE void finish(bool accepted, const QUrl& path);
    FileChooser* chooser() { return &m_chooser; }

signals:
    void requested(const QString& suggestedName, const QStringList& nameFilters);
    void finished(bool accepted, const QString& path);

private:
    bool m_open = false;
    FileChooser m_chooser;
};

// How a save-as ended, told to the caller as it is.
enum class ShareOutcome { Saved, Cancelled, Failed, NothingToShare };

// Hands generated output to the user: save-as of a file, and a dialog from
// which a text can be copied.
class PlatformService : public QObject {
    Q_OBJECT

public:
    PlatformService(ISaveFileDialog* dialog, Notifier* notifier, QObject* parent = nullptr);

    // Offers the first file through the save dialog and copies it, unchanged,
    // where the user chooses. The user sees "Success" only when the copy was
    // written; a failure shows "Error"; a cancel is silent.
    QCoro::Task<ShareOutcome> shareFiles(QStringList files, QString defaultExtension = QStringLiteral(".pdf"));
    QString lastError() const { return m_lastError; }

    // Shows the copy-text dialog; completes once it is shown.
    Q_INVOKABLE void shareText(const QString& text);
    Q_INVOKABLE void copyToClipboard(const QString& text);
    // The clipboard's text, at most `maxLength` characters of it: what a field
    // with a limit takes of a paste, before anything reaches its layout.
    Q_INVOKABLE static QString clipboardText(int maxLength);

    // The suggested name and the filter extension for a file, as offered.
    static QString suggestedNameFor(const QString& path, const QString& defaultExtension,
                                    QString* filterExtension = nullptr);

signals:
    void textShareRequested(const QString& text);

private:
    ISaveFileDialog* m_dialog;
    QPointer<Notifier> m_notifier;
    QString m_lastError;
};

} // namespace varnhold
