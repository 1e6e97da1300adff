/*
 * Holds one process-wide record of the current play view and its lock. A newly registered view
 * starts unlocked and replaces the former one, whose later calls are ignored.
 */
#include "ui/shell/play_view_lock.h"

namespace varnhold {

namespace {
struct LockState {
    QPointer<QObject> view;
    bool locked = false;
};
LockState& lockState()
{
    static LockState s_state;
    return s_state;
}
} // namespace

void PlayViewLock::registerView(QObject* view)
{
    lockState().view = view;
    lockState().locked = false;
}

void PlayViewLock::unregisterView(QObject* view)
{
    if (lockState().view == view) {
        lockState() = {};
    }
}

void PlayViewLock::setLocked(QObject* view, bool locked)
{
    if (lockState().view == view) {
        lockState().locked = locked;
    }
}

// The weak pointer becomes null when the view is destroyed, which ends the lock even without
// unregisterView.
bool PlayViewLock::isLiveAndLocked() { return lockState().view && lockState().locked; }

void PlayViewLock::resetForTests() { lockState() = {}; }

} // namespace varnhold
