#include "core/async.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace varnhold {

AsyncMutex::~AsyncMutex()
{
    *m_alive = false;
}

bool AsyncMutex::tryLock()
{
    if (m_locked) {
        return false;
    }
    m_locked = true;
    return true;
}

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // The lock passes straight to the next waiter: nobody can slip in between.
    auto next = m_waiters.front();
    m_waiters.pop_front();
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [next, alive] {
            if (auto a = alive.lock(); a && *a) {
                next.resume();
            }
        },
        Qt::QueuedConnection);
}

} // namespace varnhold
