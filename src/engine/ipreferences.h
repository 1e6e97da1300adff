#pragma once

// The device preferences (faction folders, expanded cards and groups, font
// size, player and team names, swipe to copy) and the integration switches
// read from the remote configuration.

#include "core/json.h"
#include "engine/integration.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace varnhold {

class IPreferences : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QCoro::Task<> loadAllPreferences() = 0;
    // Logs a failed store write and goes on.
    virtual QCoro::Task<> savePreference(const QString& key, Json value) = 0;
    // The same, but a failed store write reaches the caller as an exception
    // and leaves the value as it was.
    virtual QCoro::Task<> savePreferenceOrThrow(const QString& key, Json value) = 0;

    virtual bool showFactionFolders() const = 0;
    virtual bool unitCardsStartExpanded() const = 0;
    virtual bool selectionGroupsStartExpanded() const = 0;
    virtual double fontSizeMultiplier() const = 0;
    virtual QString playerName() const = 0;
    virtual QString teamName() const = 0;
    virtual bool swipeToCopyEnabled() const = 0;

    virtual QCoro::Task<> checkIntegrationConfig(Integration integration) = 0;
    virtual QCoro::Task<> refreshExportVisibility() = 0;
    virtual bool isIntegrationVisible(Integration integration) const = 0;
    // Limit, shortened by tests.
    virtual void setIntegrationTimeoutMs(int ms) = 0;

signals:
    void showFactionFoldersChanged();
    void unitCardsStartExpandedChanged();
    void selectionGroupsStartExpandedChanged();
    void fontSizeMultiplierChanged();
    void playerNameChanged();
    void teamNameChanged();
    void swipeToCopyEnabledChanged();
    void integrationVisibilityChanged(varnhold::Integration integration);
};

} // namespace varnhold
