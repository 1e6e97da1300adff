#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace varnhold {

// Tells a running screen reader about a message that came up by itself (a
// snackbar, an error under a form): the item, named with the message and in
// the role of an alert, is read out without the player moving to it.
class Announcer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Announcer(QObject* parent = nullptr);

    Q_INVOKABLE void announce(QObject* item);

signals:
    // What was read out, as the item's name said it.
    void announced(const QString& text);
};

} // namespace varnhold
