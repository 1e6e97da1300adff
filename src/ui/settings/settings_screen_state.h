#pragma once

// The settings page: the device preferences, the player information, the
// colour theme, the downloaded game systems and the administrator's upload.
// The account, list-sync and overlay cards keep their own state objects.

#include "core/json.h"
#include "rules/reference_models.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace varnhold {

class AppController;
class Notifier;
class OverlayService;

// What the settings page works with; the composition root fills it in and
// installs it on the QML engine. Every member may be missing: the page then
// shows what it can.
struct SettingsUiServices {
    AppController* controller = nullptr;
    Notifier* notifier = nullptr;
    // "<day> <Mon> <year> <HH>:<MM>", "Never" or "Unknown"; never fails.
    std::function<QCoro::Task<QString>(QString)> lastDownloadedTime;
    // Deletes the game system's folder; throws when it is missing or stays.
    std::function<QCoro::Task<>(QString)> deleteGameSystem;
    // The generic stratagems of the rules database; empty on any failure.
    std::function<QCoro::Task<QList<Stratagem>>()> genericStratagems;
    // Uploads the records with the signed-in user's token; throws on failure.
    std::function<QCoro::Task<>(Json)> uploadGenericStratagems;
    // The administrator's e-mail address; empty means nobody.
    std::function<QString()> adminEmail;
    // The streaming overlay's server and stored looks, for the overlay card.
    std::shared_ptr<OverlayService> overlay;
};

class SettingsScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool showFactionFolders READ showFactionFolders NOTIFY preferencesChanged)
    Q_PROPERTY(bool unitCardsStartExpanded READ unitCardsStartExpanded NOTIFY preferencesChanged)
    Q_PROPERTY(bool selectionGroupsStartExpanded READ selectionGroupsStartExpanded NOTIFY preferencesChanged)
    Q_PROPERTY(bool swipeToCopyEnabled READ swipeToCopyEnabled NOTIFY preferencesChanged)
    // The slider's position; applied only by applyFontSize.
    Q_PROPERTY(double fontSizeMultiplier READ fontSizeMultiplier WRITE setFontSizeMultiplier NOTIFY
                   fontSizeMultiplierChanged)
    Q_PROPERTY(QString fontSizeLabel READ fontSizeLabel NOTIFY fontSizeMultiplierChanged)
    Q_PROPERTY(QString playerName READ playerName NOTIFY playerInfoChanged)
    Q_PROPERTY(QString teamName READ teamName NOTIFY playerInfoChanged)
    Q_PROPERTY(QString selectedTheme READ selectedTheme NOTIFY selectedThemeChanged)
    // One map per downloaded game system: id, name and lastUpdated (empty
    // until its time has been read).
    Q_PROPERTY(QVariantList gameSystems READ gameSystems NOTIFY gameSystemsChanged)
    Q_PROPERTY(bool gameSystemsLoading READ gameSystemsLoading NOTIFY gameSystemsLoadingChanged)
    // The signed-in user's e-mail, given by the account card.
    Q_PROPERTY(QString userEmail READ userEmail WRITE setUserEmail NOTIFY userEmailChanged)
    Q_PROPERTY(bool adminToolsVisible READ adminToolsVisible NOTIFY userEmailChanged)

public:
    static constexpr int kMaxNameLength = 100;
    static constexpr double kMinFontSize = 0.5;
    static constexpr double kMaxFontSize = 2.0;
    static constexpr int kFontSizeSteps = 30;

    // Made by QML: takes the services installed on its engine.
    explicit SettingsScreenState(QObject* parent = nullptr);
    explicit SettingsScreenState(const SettingsUiServices& services, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override;

    bool showFactionFolders() const;
    bool unitCardsStartExpanded() const;
    bool selectionGroupsStartExpanded() const;
    bool swipeToCopyEnabled() const;
    double fontSizeMultiplier() const { return m_fontSizeMultiplier; }
    void setFontSizeMultiplier(double multiplier);
    QString fontSizeLabel() const;
    QString playerName() const { return m_playerName; }
    QString teamName() const { return m_teamName; }
    QString selectedTheme() const { return m_selectedTheme; }
    QVariantList gameSystems() const;
    bool gameSystemsLoading() const;
    QString userEmail() const { return m_userEmail; }
    void setUserEmail(const QString& email);
    bool adminToolsVisible() const;

    // Reads the stored values and the game systems, as the page opens.
    Q_INVOKABLE void load() { loadAsync(); }
    // A display switch; the key is the stored one ("showFactionFolders", ...).
    // A value the store refuses is said, and the page shows the stored one.
    Q_INVOKABLE void setPreference(const QString& key, bool value) { setPreferenceAsync(key, value); }
    Q_INVOKABLE void applyFontSize();
    // One field submitted: cleaned, written back when it changed, stored; no message.
    Q_INVOKABLE void savePlayerField(const QString& key, const QString& text) { savePlayerFieldAsync(key, text); }
    // The button: both fields, with a message.
    Q_INVOKABLE void savePlayerInfo(const QString& playerName, const QString& teamName)
    {
        savePlayerInfoAsync(playerName, teamName);
    }
    // Applied at once; a theme the store refuses is said and stays applied.
    Q_INVOKABLE void handleThemeChange(const QString& themeId) { changeThemeAsync(themeId); }
    Q_INVOKABLE void deleteGameSystem(const QString& id) { deleteGameSystemAsync(id); }
    Q_INVOKABLE QString gameSystemName(const QString& id) const;
    Q_INVOKABLE void updateGenericStratagems() { updateGenericStratagemsAsync(); }

    QCoro::Task<> loadAsync();
    QCoro::Task<> savePlayerFieldAsync(QString key, QString text);
    QCoro::Task<> savePlayerInfoAsync(QString playerName, QString teamName);
    QCoro::Task<> deleteGameSystemAsync(QString id);
    QCoro::Task<> changeThemeAsync(QString themeId);
    QCoro::Task<> setPreferenceAsync(QString key, bool value);
    QCoro::Task<> applyFontSizeAsync();
    QCoro::Task<> updateGenericStratagemsAsync();

    // Control characters out, line breaks to spaces, at most 100 UTF-16 units,
    // no trailing blanks.
    static QString sanitizeText(const QString& text);
    // The upload record of one stratagem, keys in their fixed order.
    static Json stratagemRecord(const Stratagem& stratagem);

signals:
    void preferencesChanged();
    void fontSizeMultiplierChanged();
    void playerInfoChanged();
    void selectedThemeChanged();
    void gameSystemsChanged();
    void gameSystemsLoadingChanged();
    void userEmailChanged();

private:
    void attachController();
    // A new list from the controller's ids: each time is read once here.
    void rebuildGameSystems();
    QCoro::Task<> readLastDownloaded(QString id, int generation);
    void notify(const QString& title, const QString& message);
    // Stores one device preference; a refusal is logged and said. True when stored.
    QCoro::Task<bool> storePreference(QString key, Json value);

    struct Row {
        QString id;
        QString name;
        QString lastUpdated;
    };

    SettingsUiServices m_services;
    QPointer<AppController> m_controller;
    double m_fontSizeMultiplier = 1.0;
    QString m_playerName;
    QString m_teamName;
    QString m_selectedTheme = QStringLiteral("standard_dark");
    QString m_userEmail;
    QList<Row> m_rows;
    int m_rowsGeneration = 0;
};

} // namespace varnhold
