#include "keyboard_habits.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace varnhold {

namespace {

bool isEnter(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// The control presses on Space: the same key, sent to it alone.
void sendSpace(QQuickItem* item, QEvent::Type type)
{
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &space);
}

} // namespace

void KeyboardHabits::install(QQuickWindow* window)
{
    if (!window) {
        return;
    }
    auto* habits = new KeyboardHabits(window);
    window->installEventFilter(habits);
    // Shortcuts (a dialog's Enter) are asked before the window sees the key;
    // on a focused button the button's own press comes first.
    qApp->installEventFilter(habits);
}

KeyboardHabits::KeyboardHabits(QQuickWindow* window) : QObject(window), m_window(window) {}

QQuickItem* KeyboardHabits::focusedButton() const
{
    QQuickItem* item = m_window->activeFocusItem();
    if (item && item->inherits("QQuickAbstractButton") && item->isEnabled() && item->isVisible()) {
        return item;
    }
    return nullptr;
}

bool KeyboardHabits::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isEnter(key)) {
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Claims the key for the button, so that no shortcut takes it.
        if (watched == m_window->activeFocusItem() && focusedButton()) {
            event->accept();
            return true;
        }
        return false;
    }
    if (watched != m_window) {
        return false;
    }
    if (type == QEvent::KeyPress) {
        QQuickItem* button = focusedButton();
        if (!button) {
            return false;
        }
        if (!key->isAutoRepeat()) {
            m_pressed = button;
            sendSpace(button, QEvent::KeyPress);
        }
        return true;
    }
    if (m_pressed) {
        QPointer<QQuickItem> button = m_pressed;
        m_pressed.clear();
        if (!key->isAutoRepeat()) {
            sendSpace(button, QEvent::KeyRelease);
        }
        return true;
    }
    return false;
}

} // namespace varnhold
