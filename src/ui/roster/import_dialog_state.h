#pragma once

// The home screen's "Import List" dialog: a share code or link typed or pasted,
// or a QR code read from the camera or a picture, becomes a roster of the user's.

#include "exchange/share_import.h"
#include "exchange/text_import.h"
#include "ui/roster/qr_camera.h"
#include "ui/widgets/file_chooser.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace varnhold {

class IUserNotifier;

struct ImportDialogServices {
    ShareImportSources sources;
    // Stores the roster in the library and reloads the summaries.
    std::function<QCoro::Task<>(ArmyListPtr)> store;
    IUserNotifier* notifier = nullptr;
    // The live scanner's camera (may be null); without one, or when it finds no
    // device, the dialog says so.
    IQrCamera* camera = nullptr;
    // Asked when there is no camera object.
    std::function<bool()> cameraAvailable;
    // The folder of the tenth-edition game data that pasted text is read against;
    // the reading runs on a worker thread over data of its own.
    std::function<QCoro::Task<QString>()> gameDataFolder;
};

class ImportDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(QString pastedText READ pastedText WRITE setPastedText NOTIFY pastedTextChanged)
    Q_PROPERTY(bool textImportAvailable READ textImportAvailable CONSTANT)
    Q_PROPERTY(QString shareCode READ shareCode WRITE setShareCode NOTIFY shareCodeChanged)
    // The most each field takes: typing and pasting stop there, and the notice says so.
    Q_PROPERTY(int maxPastedTextLength READ maxPastedTextLength CONSTANT)
    Q_PROPERTY(int maxShareCodeLength READ maxShareCodeLength CONSTANT)
    Q_PROPERTY(QString pastedTextNotice READ pastedTextNotice NOTIFY pastedTextChanged)
    Q_PROPERTY(QString shareCodeNotice READ shareCodeNotice NOTIFY shareCodeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    Q_PROPERTY(QObject* camera READ cameraObject CONSTANT)
    // The file dialog that a picture of a QR code is chosen with.
    Q_PROPERTY(QObject* pictures READ pictures CONSTANT)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(QString scannerMessage READ scannerMessage NOTIFY scannerMessageChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QStringList resultWarnings READ resultWarnings NOTIFY resultChanged)
    Q_PROPERTY(QStringList resultSummary READ resultSummary NOTIFY resultChanged)
    // A text read into a roster that waits for the player's word before it is saved.
    Q_PROPERTY(bool awaitingConfirmation READ awaitingConfirmation NOTIFY resultChanged)
    // The catalogues to choose from when the text names none.
    Q_PROPERTY(QStringList catalogueChoices READ catalogueChoices NOTIFY resultChanged)

public:
    explicit ImportDialogState(ImportDialogServices services, QObject* parent = nullptr);

    // 0: share code, link or QR code; 1: pasted text.
    int selectedTab() const { return m_selectedTab; }
    void setSelectedTab(int tab);
    QString pastedText() const { return m_pastedText; }
    // Text past the limit is left out.
    void setPastedText(const QString& text);
    bool textImportAvailable() const { return bool(m_services.gameDataFolder); }
    QString shareCode() const { return m_shareCode; }
    // Text past the field's limit is left out.
    void setShareCode(const QString& code);
    static int maxPastedTextLength() { return int(kMaxPastedTextLength); }
    static int maxShareCodeLength() { return int(kMaxShareCodeLength); }
    // Said while a field is full: what was typed or pasted beyond it was left out.
    QString pastedTextNotice() const;
    QString shareCodeNotice() const;
    bool busy() const { return m_busy; }
    bool cameraAvailable() const;
    QObject* cameraObject() const { return m_services.camera; }
    FileChooser* pictures() { return &m_pictures; }
    bool scanning() const { return m_scanning; }
    QString scannerMessage() const { return m_scannerMessage; }
    QString resultTitle() const { return m_resultTitle; }
    QStringList resultWarnings() const { return m_resultWarnings; }
    QStringList resultSummary() const { return m_resultSummary; }
    bool awaitingConfirmation() const { return bool(m_pending); }
    QStringList catalogueChoices() const { return m_catalogueChoices; }

    // The dialog's accept button: the share code, or on the text tab the text read,
    // read again for the chosen catalogue, or saved once the player has seen it.
    Q_INVOKABLE void accept(const QString& chosenCatalogue = {});
    Q_INVOKABLE void submit();
    Q_INVOKABLE void submitText();
    // A picture of a QR code (a path or file URL) is read and imported.
    Q_INVOKABLE void scanImage(const QString& path);
    // Starts the camera; the first QR code it sees is imported.
    Q_INVOKABLE void openScanner();
    Q_INVOKABLE void closeScanner();
    // What an import left to tell: shown under the title until dismissed.
    Q_INVOKABLE void showResult(const QString& title, const QStringList& warnings);
    Q_INVOKABLE void clearResult();
    // The dialog opens empty: no code, text, result or scanner message of a
    // previous import (an import still running keeps its own).
    Q_INVOKABLE void reset();
    // Saves the roster read from the text, or drops it and leaves the text to edit.
    Q_INVOKABLE void confirmImport();
    Q_INVOKABLE void cancelImport();
    // Reads the text again for the catalogue the player chose.
    Q_INVOKABLE void importWithCatalogue(const QString& catalogue);

    // Pasted text longer than this is refused unread: the longest real lists run
    // to a few thousand characters, and reading takes time and memory in step
    // with the text.
    static constexpr qsizetype kMaxPastedTextLength = 100'000;
    // A share code is a few characters, a share link under a hundred.
    static constexpr qsizetype kMaxShareCodeLength = 1'000;

    // Ends in whether a roster was stored.
    QCoro::Task<bool> importCode(QString text, bool fromQrCode);
    QCoro::Task<bool> importImage(QImage image);
    // The text is read off the UI thread (a text longer than the limit is refused
    // before); ends in whether a roster waits for the
    // player's word, with what was found and what could not be placed on show.
    // Without a catalogue named by the text, the choices are shown instead.
    QCoro::Task<bool> importPastedText(QString text, std::optional<QString> catalogue = std::nullopt);
    // Ends in whether the waiting roster was stored.
    QCoro::Task<bool> storePendingImport();

signals:
    void shareCodeChanged();
    void selectedTabChanged();
    void pastedTextChanged();
    void busyChanged();
    void scannerMessageChanged();
    void scanningChanged();
    void resultChanged();
    void closeRequested();

private:
    void notify(const QString& title, const QString& message, int durationMs);
    void setBusy(bool busy);
    void setScanning(bool scanning);
    void setScannerMessage(const QString& message);

    ImportDialogServices m_services;
    QString m_shareCode;
    int m_selectedTab = 0;
    QString m_pastedText;
    bool m_busy = false;
    QString m_scannerMessage;
    bool m_scanning = false;
    QrFrameDecoder m_decoder;
    FileChooser m_pictures;
    QString m_resultTitle;
    QStringList m_resultWarnings;
    QStringList m_resultSummary;
    QStringList m_catalogueChoices;
    ArmyListPtr m_pending;
    QString m_readText;
};

} // namespace varnhold
