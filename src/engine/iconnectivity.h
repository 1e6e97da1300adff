#pragma once

namespace varnhold {

// Whether the device has any connection; tests say online or offline through it.
class IConnectivity {
public:
    virtual ~IConnectivity() = default;
    virtual bool isOnline() const = 0;
};

} // namespace varnhold
