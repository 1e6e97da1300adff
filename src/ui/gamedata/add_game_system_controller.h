#pragma once

// The state and flow of the "Add Game System" dialog: the address field's
// check, the predefined game systems of the manifest, and the add itself with
// its follow-up messages. The QML dialog binds to it and shows each message
// it asks for; the flow goes on once the message is acknowledged.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace varnhold {

class AppController;
class IGameSystemDownloads;

// What the controllers QML makes work with, found through their QML engine
// (FrameQmlObjects::gameData). The composition root fills it in as the
// services come up.
struct GameDataUiServices {
    std::shared_ptr<IGameSystemDownloads> library;
    QPointer<AppController> appController;
};

struct PredefinedGameSystem {
    QString name;
    QString url;
};

class AddGameSystemController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QVariantList predefinedSystems READ predefinedSystemsVariant NOTIFY predefinedSystemsChanged)
    // Why the predefined systems could not be loaded (with what to do); empty when they were.
    Q_PROPERTY(QString predefinedError READ predefinedError NOTIFY predefinedErrorChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY validationMessageChanged)

public:
    // Without a library the one of its QML engine's game-data services is used;
    // made by QML, it also joins those services' roster controller.
    explicit AddGameSystemController(QObject* parent = nullptr);
    AddGameSystemController(std::shared_ptr<IGameSystemDownloads> library, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    // Shares the roster controller's loading flag (read and written) and, unless
    // a success callback is set, reloads its game systems after a download.
    void attachAppController(AppController* controller);

    void setSuccessCallback(std::function<void()> callback) { m_onSuccess = std::move(callback); }
    // Mirrors the loading flag into the roster controller's flag.
    void setLoadingHook(std::function<void(bool)> hook) { m_loadingHook = std::move(hook); }
    void setManifestUrl(const QString& url) { m_manifestUrl = url; }
    void setWebBaseUrl(const QString& url) { m_webBaseUrl = url; }
    // The wait before the dialog closes after a download (500 ms).
    void setCloseDelay(int ms) { m_closeDelayMs = ms; }

    QString statusText() const { return m_statusText; }
    QList<PredefinedGameSystem> predefinedSystems() const { return m_predefined; }
    QVariantList predefinedSystemsVariant() const;
    QString predefinedError() const { return m_predefinedError; }
    // On while an add runs here or the roster controller is busy.
    bool isLoading() const;
    QString validationMessage() const { return m_validationMessage; }

    Q_INVOKABLE void loadPredefinedSystems();
    Q_INVOKABLE void add(const QString& address);
    // The user closed the message shown last.
    Q_INVOKABLE void acknowledgeMessage();

    QCoro::Task<> _loadPredefinedSystems();
    QCoro::Task<> _handleAddButtonPress(QString address);

    static PredefinedGameSystem predefinedFromJson(const QByteArray& objectJson);

signals:
    void statusTextChanged();
    void predefinedSystemsChanged();
    void predefinedErrorChanged();
    void loadingChanged();
    void validationMessageChanged();
    // A message dialog with one "OK" button.
    void messageRequested(const QString& title, const QString& text);
    void messageAcknowledged();
    // The "Add Game System" dialog closes.
    void closeRequested();
    // A download ended well (after the success callback ran).
    void downloadSucceeded();

private:
    QCoro::Task<> showMessage(QString title, QString text);
    void setLoading(bool on);
    void setStatusText(const QString& text);
    void setPredefinedError(const QString& text);
    std::shared_ptr<IGameSystemDownloads> library() const;

    std::shared_ptr<IGameSystemDownloads> m_library;
    // The QML engine's, living as long as the application.
    const GameDataUiServices* m_services = nullptr;
    QPointer<AppController> m_appController;
    std::function<void()> m_onSuccess;
    std::function<void(bool)> m_loadingHook;
    QString m_manifestUrl;
    QString m_webBaseUrl;
    int m_closeDelayMs = 500;
    QString m_statusText;
    QList<PredefinedGameSystem> m_predefined;
    QString m_predefinedError;
    bool m_loading = false;
    QString m_validationMessage;
};

} // namespace varnhold
