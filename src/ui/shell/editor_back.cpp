#include "ui/shell/editor_back.h"

#include <QPointer>

namespace varnhold {

namespace {
struct Registered {
    QPointer<QObject> editor;
    std::function<void()> leave;
};
Registered& registered()
{
    // Never destroyed: an editor that outlives it (one held in a static) still
    // unregisters at exit. A destroyed QPointer assigned to again releases its
    // tracking data twice, which corrupts the heap when the editor goes.
    static Registered* const s_registered = new Registered;
    return *s_registered;
}
} // namespace

void EditorBack::registerEditor(QObject* editor, std::function<void()> leave)
{
    registered() = {editor, std::move(leave)};
}

void EditorBack::unregisterEditor(QObject* editor)
{
    if (registered().editor == editor) {
        registered() = {};
    }
}

bool EditorBack::leave()
{
    const Registered now = registered();
    if (!now.editor || !now.leave) {
        return false;
    }
    now.leave();
    return true;
}

} // namespace varnhold
