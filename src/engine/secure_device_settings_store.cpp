/*
 * Passes device settings between the IDeviceSettingsStore interface and the secure storage,
 * turning a JSON null into no value on reading.
 */
#include "engine/secure_device_settings_store.h"

#include "core/secure_storage_service.h"

namespace varnhold {

SecureDeviceSettingsStore::SecureDeviceSettingsStore(std::shared_ptr<SecureStorageService> storage)
    : m_storage(std::move(storage))
{
}

QCoro::Task<std::optional<Json>> SecureDeviceSettingsStore::readDeviceSetting(const QString& key)
{
    // Held for the whole read: the store must outlive the call.
    std::shared_ptr<SecureStorageService> storage = m_storage;
    Json value = co_await storage->getDeviceSetting(key);
    // Only null counts as unset; false, 0 and an empty string are returned as values.
    if (value.is_null()) {
        co_return std::nullopt;
    }
    co_return std::optional<Json>(std::move(value));
}

QCoro::Task<> SecureDeviceSettingsStore::writeDeviceSetting(const QString& key, const Json& value)
{
    // As in readDeviceSetting, the copy keeps the storage alive across co_await.
    std::shared_ptr<SecureStorageService> storage = m_storage;
    co_await storage->saveDeviceSetting(key, value);
}

} // namespace varnhold
