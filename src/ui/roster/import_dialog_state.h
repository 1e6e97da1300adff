#pragma once

// The home screen's "Import List" dialog: a share code or link typed or pasted,
// or a QR code read from the camera or a picture, becomes a roster of the user's.

#include "exchange/share_import.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace varnhold {

class IUserNotifier;

struct ImportDialogServices {
    ShareImportSources sources;
    // Stores the roster in the library and reloads the summaries.
    std::function<QCoro::Task<>(ArmyListPtr)> store;
    IUserNotifier* notifier = nullptr;
    // Whether a camera can feed the scanner; without one the dialog says so.
    std::function<bool()> cameraAvailable;
};

class ImportDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedTab READ selectedTab CONSTANT)
    Q_PROPERTY(QString shareCode READ shareCode WRITE setShareCode NOTIFY shareCodeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    Q_PROPERTY(QString scannerMessage READ scannerMessage NOTIFY scannerMessageChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QStringList resultWarnings READ resultWarnings NOTIFY resultChanged)

public:
    explicit ImportDialogState(ImportDialogServices services, QObject* parent = nullptr);

    int selectedTab() const { return 0; }
    QString shareCode() const { return m_shareCode; }
    void setShareCode(const QString& code);
    bool busy() const { return m_busy; }
    bool cameraAvailable() const;
    QString scannerMessage() const { return m_scannerMessage; }
    QString resultTitle() const { return m_resultTitle; }
    QStringList resultWarnings() const { return m_resultWarnings; }

    Q_INVOKABLE void submit();
    // A picture of a QR code (a file chosen or a camera still) is read and imported.
    Q_INVOKABLE void scanImage(const QString& path);
    Q_INVOKABLE void openScanner();
    // What an import left to tell: shown under the title until dismissed.
    Q_INVOKABLE void showResult(const QString& title, const QStringList& warnings);
    Q_INVOKABLE void clearResult();

    // Ends in whether a roster was stored.
    QCoro::Task<bool> importCode(QString text, bool fromQrCode);
    QCoro::Task<bool> importImage(QImage image);

signals:
    void shareCodeChanged();
    void busyChanged();
    void scannerMessageChanged();
    void resultChanged();
    void closeRequested();

private:
    void notify(const QString& title, const QString& message, int durationMs);
    void setBusy(bool busy);

    ImportDialogServices m_services;
    QString m_shareCode;
    bool m_busy = false;
    QString m_scannerMessage;
    QString m_resultTitle;
    QStringList m_resultWarnings;
};

} // namespace varnhold
