/*
 * Saves a generated file where the user chooses, and moves text to and from the clipboard. A share
 * works out a name, waits as a coroutine for the dialog's answer, then copies the file and reports
 * the outcome through the notifier and the returned value. The dialog half turns a pair of signals
 * into one awaitable answer: one signal asks the window, the other resumes the waiting coroutine.
 * Both halves may be destroyed while they wait, so each checks a guarded pointer before touching
 * its members again.
 */
#include "ui/widgets/platform_service.h"

#include "core/atomic_file.h"
#include "core/text_sanitization_utils.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/ui_log.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <QCoroSignal>

#include <stdexcept>

namespace varnhold {

namespace {
// Splits at the last dot and keeps that dot with the extension: "/tmp/report.tar.gz" gives
// "report.tar" and ".gz", while ".profile" gives ".profile" and an empty extension.
void splitName(const QString& path, QString& stem, QString& extension)
{
    const QString baseName = QFileInfo(path).fileName();
    const qsizetype dot = baseName.lastIndexOf(QLatin1Char('.'));
    // A name whose only dot is its first character has no extension.
    if (dot > 0) {
        stem = baseName.left(dot);
        extension = baseName.mid(dot);
    } else {
        stem = baseName;
        extension.clear();
    }
}

void copyUnchanged(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(in.errorString().toStdString());
    }
    // The files shared are exports of a few megabytes at most: read whole, then
    // written beside the target and renamed, so a failed copy leaves what was there.
    const QByteArray bytes = in.readAll();
    // readAll() returns whatever it got even when reading breaks off, so only this check keeps a
    // truncated file from being written as a good copy.
    if (in.error() != QFileDevice::NoError) {
        throw std::runtime_error(in.errorString().toStdString());
    }
    writeFileWholeOrThrow(target, bytes);
}
} // namespace

QCoro::Task<std::optional<QString>> QmlSaveFileDialog::chooseSavePath(QString suggestedName, QString filterLabel,
                                                                      QString extension)
{
    // One question at a time: every waiting call listens to the same finished() signal, so a
    // second one would take the first one's answer. The exception reaches the caller when it
    // awaits the task.
    if (m_open) {
        throw std::runtime_error("a save dialog is already open");
    }
    m_open = true;
    QPointer<QmlSaveFileDialog> self(this);
    m_chooser.start(suggestedName, filterLabel, extension);
    // For "Files" and "pdf" the filter reads "Files (*.pdf)". The answer is heard only once the
    // wait below has begun, so finish() has to come after this emit returns.
    emit requested(suggestedName, {QStringLiteral("%1 (*.%2)").arg(filterLabel, extension)});
    const auto answer = co_await qCoro(this, &QmlSaveFileDialog::finished);
    if (self) {
        m_open = false;
    }
    const auto& [accepted, path] = answer;
    // An accepted dialog with an empty path counts as a cancel.
    if (!accepted || path.isEmpty()) {
        co_return std::nullopt;
    }
    co_return path;
}

void QmlSaveFileDialog::finish(bool accepted, const QUrl& path)
{
    emit finished(accepted, path.isLocalFile() ? path.toLocalFile() : path.toString());
}

// The dialog is held by plain pointer and not owned, so it must outlive its use here; the notifier
// may go first, as its pointer then turns null.
PlatformService::PlatformService(ISaveFileDialog* dialog, Notifier* notifier, QObject* parent)
    : QObject(parent), m_dialog(dialog), m_notifier(notifier)
{
}

QString PlatformService::suggestedNameFor(const QString& path, const QString& defaultExtension,
                                          QString* filterExtension)
{
    QString stem;
    QString extension;
    splitName(path, stem, extension);
    if (extension.isEmpty()) {
        extension = defaultExtension;
    }
    // The filter pattern supplies its own dot, so ".pdf" is handed out as "pdf".
    if (filterExtension) {
        *filterExtension = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    }
    return stem + extension;
}

QCoro::Task<ShareOutcome> PlatformService::shareFiles(QStringList files, QString defaultExtension)
{
    if (files.isEmpty()) {
        co_return ShareOutcome::NothingToShare;
    }
    QPointer<PlatformService> self(this);
    const QString source = files.first();
    QString stem;
    QString extension;
    splitName(source, stem, extension);
    UiLog::info(QStringLiteral("File name: ") + stem);
    UiLog::info(QStringLiteral("Extension: ") + extension);
    if (extension.isEmpty()) {
        UiLog::info(QStringLiteral("No extension detected, using default extension: ") + defaultExtension);
    }
    QString filterExtension;
    const QString suggested = suggestedNameFor(source, defaultExtension, &filterExtension);
    UiLog::info(QStringLiteral("File name with extension: ") + suggested);

    QString failure;
    QString savedTo;
    bool saved = false;
    try {
        if (!m_dialog) {
            throw std::runtime_error("no save dialog available");
        }
        const std::optional<QString> target =
            co_await m_dialog->chooseSavePath(suggested, QStringLiteral("Files"), filterExtension);
        // A cancel returns from inside the try block, past both notices, and clears the error an
        // earlier share left.
        if (!target) {
            if (self) {
                self->m_lastError.clear();
            }
            co_return ShareOutcome::Cancelled;
        }
        copyUnchanged(source, *target);
        savedTo = *target;
        saved = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // With the service gone, only locals of the coroutine may be used: the outcome is still
    // returned, but nothing is stored or shown.
    if (!self) {
        co_return saved ? ShareOutcome::Saved : ShareOutcome::Failed;
    }
    // Empty after a successful copy, so this also wipes an older error.
    m_lastError = failure;
    if (saved) {
        if (m_notifier) {
            // Where it went: the dialog that chose the place is gone.
            m_notifier->show(QStringLiteral("Success"), QStringLiteral("File saved successfully to ")
                                                            + QDir::toNativeSeparators(savedTo));
        }
        co_return ShareOutcome::Saved;
    }
    if (m_notifier) {
        m_notifier->show(QStringLiteral("Error"), QStringLiteral("Failed to save file: ") + failure);
    }
    co_return ShareOutcome::Failed;
}

void PlatformService::shareText(const QString& text) { emit textShareRequested(text); }

QString PlatformService::clipboardText(int maxLength)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || maxLength <= 0) {
        return {};
    }
    return leftWhole(clipboard->text(), maxLength);
}

void PlatformService::copyToClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
    if (m_notifier) {
        m_notifier->show(QStringLiteral("Copied"), QStringLiteral("Content copied to clipboard"));
    }
}

} // namespace varnhold
