#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace varnhold {

// Whether the player is moving the pointer now. Items that a page change
// brings under a resting pointer are hovered as well; a tool tip waits for
// the pointer to move, so that it never covers the page that just came.
class PointerMoves : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // True while a move of the pointer is being handed out, until the events
    // it caused have been dealt with.
    Q_PROPERTY(bool moving READ isMoving NOTIFY movingChanged)

public:
    explicit PointerMoves(QObject* parent = nullptr);

    bool isMoving() const { return m_moving; }

signals:
    // Each move of the pointer over a window of the app, before the window gets it.
    void moved();
    void movingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_moving = false;
    quint64 m_moves = 0;
};

} // namespace varnhold
