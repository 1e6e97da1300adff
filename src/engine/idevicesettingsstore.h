#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace varnhold {

// The per-device settings map (`device_settings` of the secure store) as the
// controller reads and writes it. Reads give nothing for a missing key; both
// throw when the store fails.
class IDeviceSettingsStore {
public:
    virtual ~IDeviceSettingsStore() = default;
    virtual QCoro::Task<std::optional<Json>> readDeviceSetting(const QString& key) = 0;
    virtual QCoro::Task<> writeDeviceSetting(const QString& key, const Json& value) = 0;
};

} // namespace varnhold
