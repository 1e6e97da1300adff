#pragma once

// The create-roster form's state: the offered game systems, catalogues, force
// entries and folders, the user's choices with their automatic choices, and
// the creation itself.

#include "gamedata/army_list.h"
#include "gamedata/game_system.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>

namespace varnhold {

class AppController;
class Notifier;
class IRosterRepository;

struct CreateRosterServices {
    // Replaces the tab's routes with one route.
    std::function<void(const QString& route, const QVariant& arguments)> replaceRoutes;
    std::function<void()> back;
    Notifier* notifier = nullptr;
};

class CreateRosterState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList gameSystems READ gameSystemList NOTIFY offersChanged)
    Q_PROPERTY(QStringList catalogues READ catalogueList NOTIFY offersChanged)
    Q_PROPERTY(QVariantList forceEntries READ forceEntryList NOTIFY offersChanged)
    Q_PROPERTY(QVariantList folders READ folderList NOTIFY offersChanged)
    Q_PROPERTY(QString gameSystemId READ gameSystemId NOTIFY choicesChanged)
    Q_PROPERTY(QString catalogue READ catalogue NOTIFY choicesChanged)
    Q_PROPERTY(QString forceEntryId READ forceEntryId NOTIFY choicesChanged)
    Q_PROPERTY(QString folderId READ folderId NOTIFY choicesChanged)
    Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)
    Q_PROPERTY(QString gameSystemHint READ gameSystemHint NOTIFY offersChanged)

public:
    CreateRosterState(AppController& controller, CreateRosterServices services, QObject* parent = nullptr);
    ~CreateRosterState() override;

    QVariantList gameSystemList() const;
    QStringList catalogueList() const;
    QVariantList forceEntryList() const;
    QVariantList folderList() const;
    QString gameSystemId() const { return m_gameSystemId.value_or(QString()); }
    QString catalogue() const { return m_catalogue.value_or(QString()); }
    QString forceEntryId() const { return m_forceEntry ? m_forceEntry->id : QString(); }
    QString folderId() const { return m_folderId.value_or(QString()); }
    bool creating() const { return m_creating; }
    // Why the game-system list is empty and what to do; empty while it offers any.
    QString gameSystemHint() const;

    // The form opened: choices cleared, the game systems read again, the
    // automatic choices watching from now on. Closing stops them.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    Q_INVOKABLE void chooseGameSystem(const QString& gameSystemId);
    Q_INVOKABLE void chooseCatalogue(const QString& catalogue);
    Q_INVOKABLE void chooseForceEntry(const QString& forceEntryId);
    // An empty id is "None".
    Q_INVOKABLE void chooseFolder(const QString& folderId);
    Q_INVOKABLE void create(const QString& name);
    Q_INVOKABLE void cancel();

    // The roster made and stored, or null when the form refused or failed.
    QCoro::Task<ArmyListPtr> createRoster(QString name);

signals:
    void offersChanged();
    void choicesChanged();
    void creatingChanged();

private:
    void reportCreationFailure(const QString& text);
    void watch();
    void unwatch();
    void onGameSystemsChanged();
    void onCataloguesChanged();
    void onCurrentGameSystemChanged();
    void setCreating(bool on);
    void showMessage(const QString& title, const QString& message);
    QCoro::Task<> loadChosenGameData(QString gameSystemId, QString catalogue);

    AppController& m_controller;
    IRosterRepository& m_repository;
    CreateRosterServices m_services;
    std::optional<QString> m_gameSystemId;
    std::optional<QString> m_catalogue;
    std::optional<ForceEntry> m_forceEntry;
    std::optional<QString> m_folderId;
    bool m_creating = false;
    QList<QMetaObject::Connection> m_watchers;
};

} // namespace varnhold
