#include "pointer_moves.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace varnhold {

PointerMoves::PointerMoves(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

bool PointerMoves::eventFilter(QObject* watched, QEvent* event)
{
    // Moves the window system reports; the hovering that a page change causes
    // under a resting pointer comes to the items without one.
    if (event->type() != QEvent::MouseMove || !watched->isWindowType()) {
        return false;
    }
    const quint64 move = ++m_moves;
    if (!m_moving) {
        m_moving = true;
        emit movingChanged();
    }
    emit moved();
    // Runs once this move has reached every item it makes hovered.
    QTimer::singleShot(0, this, [this, move] {
        if (move == m_moves && m_moving) {
            m_moving = false;
            emit movingChanged();
        }
    });
    return false;
}

} // namespace varnhold
