#pragma once

// For plain (non-QObject) classes whose coroutines may outlive them: a member
// token a coroutine watches to learn, after an await, whether its object is
// still there.

#include <memory>

namespace varnhold {

class LifetimeToken {
public:
    LifetimeToken() = default;
    // A copy is another object with a life of its own.
    LifetimeToken(const LifetimeToken&) : LifetimeToken() {}
    LifetimeToken& operator=(const LifetimeToken&) { return *this; }

    // Expires when the owning object is destroyed.
    std::weak_ptr<const void> watch() const { return m_alive; }

private:
    std::shared_ptr<const void> m_alive = std::make_shared<char>();
};

} // namespace varnhold
