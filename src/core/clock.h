#pragma once

#include <chrono>

namespace varnhold {

// The time source of code that waits for time to pass, so that tests can move it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace varnhold
