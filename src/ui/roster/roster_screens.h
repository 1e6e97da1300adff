#pragma once

#include <QObject>
#include <QPointer>

namespace varnhold {

class CreateRosterState;
class HomeScreenState;

// The roster tab's screen states as QML finds them (the "RosterScreens"
// singleton). Made with the frame, before the controller exists; the
// composition root attaches the states once it does. Until then both are null.
class RosterScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* home READ home NOTIFY attached)
    Q_PROPERTY(QObject* createRoster READ createRoster NOTIFY attached)

public:
    using QObject::QObject;

    void attach(HomeScreenState* home, CreateRosterState* createRoster);
    QObject* home() const;
    QObject* createRoster() const;

signals:
    void attached();

private:
    QPointer<HomeScreenState> m_home;
    QPointer<CreateRosterState> m_createRoster;
};

} // namespace varnhold
