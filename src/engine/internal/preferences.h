#pragma once

// The seven device preferences, kept in the device settings store, and the
// eight integration switches, read from the remote configuration. Without a
// store the preferences keep their defaults; without an identity service every
// switch is off; offline, the export switches keep their last answer.

#include "engine/ipreferences.h"

namespace varnhold {

class IConnectivity;
class IDeviceSettingsStore;
class IIdentityService;

class Preferences : public IPreferences {
    Q_OBJECT

public:
    Preferences(IDeviceSettingsStore* store, IIdentityService* identity, IConnectivity* connectivity,
                QObject* parent = nullptr);

    QCoro::Task<> loadAllPreferences() override;
    QCoro::Task<> savePreference(const QString& key, Json value) override;
    QCoro::Task<> savePreferenceOrThrow(const QString& key, Json value) override;

    bool showFactionFolders() const override { return m_showFactionFolders; }
    bool unitCardsStartExpanded() const override { return m_unitCardsStartExpanded; }
    bool selectionGroupsStartExpanded() const override { return m_selectionGroupsStartExpanded; }
    double fontSizeMultiplier() const override { return m_fontSizeMultiplier; }
    QString playerName() const override { return m_playerName; }
    QString teamName() const override { return m_teamName; }
    bool swipeToCopyEnabled() const override { return m_swipeToCopyEnabled; }

    QCoro::Task<> checkIntegrationConfig(Integration integration) override;
    QCoro::Task<> refreshExportVisibility() override;
    bool isIntegrationVisible(Integration integration) const override;
    void setIntegrationTimeoutMs(int ms) override { m_integrationTimeoutMs = ms; }

private:
    void resetPreferencesToDefaults();
    void refreshAllPreferences();
    void setFlag(Integration integration, bool visible);

    IDeviceSettingsStore* m_store;
    IIdentityService* m_identity;
    IConnectivity* m_connectivity;

    bool m_showFactionFolders = false;
    bool m_unitCardsStartExpanded = true;
    bool m_selectionGroupsStartExpanded = true;
    double m_fontSizeMultiplier = 1.0;
    QString m_playerName;
    QString m_teamName;
    bool m_swipeToCopyEnabled = true;
    bool m_flags[8] = {};
    int m_integrationTimeoutMs = 4000;
};

} // namespace varnhold
