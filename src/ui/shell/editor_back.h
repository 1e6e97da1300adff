#pragma once

#include <QObject>

#include <functional>

namespace varnhold {

// The open roster editor registers how it is left. A system back (Esc, the
// mouse's back button) on the editor then goes the same way as its back
// arrow: it saves first and stays, with the edit, when the save fails.
class EditorBack {
public:
    static void registerEditor(QObject* editor, std::function<void()> leave);
    static void unregisterEditor(QObject* editor);
    // Leaves the open editor its own way; false when none is open.
    static bool leave();
};

} // namespace varnhold
