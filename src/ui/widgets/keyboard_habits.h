#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace varnhold {

// Desktop keyboard habits the controls lack: Enter (and the keypad's Enter)
// presses the focused button as Space does, on every screen and dialog.
class KeyboardHabits : public QObject {
    Q_OBJECT
public:
    // Watches `window`'s keys for as long as both live.
    static void install(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardHabits(QQuickWindow* window);
    QQuickItem* focusedButton() const;

    QQuickWindow* m_window;
    // The button an Enter went down on, pressed until the Enter goes up.
    QPointer<QQuickItem> m_pressed;
};

} // namespace varnhold
