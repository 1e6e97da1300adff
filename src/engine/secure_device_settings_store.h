#pragma once

#include "engine/idevicesettingsstore.h"

#include <memory>

namespace varnhold {

class SecureStorageService;

// The device preferences kept in the secure store's `device_settings` map.
class SecureDeviceSettingsStore final : public IDeviceSettingsStore {
public:
    explicit SecureDeviceSettingsStore(std::shared_ptr<SecureStorageService> storage);

    QCoro::Task<std::optional<Json>> readDeviceSetting(const QString& key) override;
    QCoro::Task<> writeDeviceSetting(const QString& key, const Json& value) override;

private:
    std::shared_ptr<SecureStorageService> m_storage;
};

} // namespace varnhold
