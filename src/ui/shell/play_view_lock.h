#pragma once

#include <QObject>
#include <QPointer>

namespace varnhold {

// The live play view registers itself here while it exists; the shell asks
// whether it is live and locked before it pops anything.
class PlayViewLock {
public:
    static void registerView(QObject* view);
    static void unregisterView(QObject* view);
    static void setLocked(QObject* view, bool locked);
    static bool isLiveAndLocked();
    static void resetForTests();
};

} // namespace varnhold
