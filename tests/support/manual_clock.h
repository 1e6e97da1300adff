#pragma once

#include "core/clock.h"

#include <atomic>

namespace varnhold::test {

// A clock that moves only when told to; safe to read from another thread.
class ManualClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_ticks.load()));
    }
    void advance(std::chrono::steady_clock::duration by) { m_ticks += by.count(); }

private:
    std::atomic<std::chrono::steady_clock::rep> m_ticks{0};
};

} // namespace varnhold::test
