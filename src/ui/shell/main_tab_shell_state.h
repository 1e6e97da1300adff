#pragma once

#include "ui/shell/navigator_model.h"

#include <QObject>
#include <QPointer>

namespace varnhold {

class FrameContext;
class MainTabShellController;

// The state of the shell page of route "/": the three tab navigators (alive
// while the shell lives, whichever tab is shown) and the system back handling.
class MainTabShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject CONSTANT)
    Q_PROPERTY(QObject* buildNavigator READ buildNavigator CONSTANT)
    Q_PROPERTY(QObject* referenceNavigator READ referenceNavigator CONSTANT)
    Q_PROPERTY(QObject* profileNavigator READ profileNavigator CONSTANT)

public:
    explicit MainTabShellState(FrameContext* context, QObject* parent = nullptr);

    NavigatorModel* navigator(int tabIndex) const { return m_navigators[tabIndex]; }
    QObject* buildNavigator() const { return m_navigators[0]; }
    QObject* referenceNavigator() const { return m_navigators[1]; }
    QObject* profileNavigator() const { return m_navigators[2]; }
    QObject* controllerObject() const;

    bool isHandlingBack() const { return m_isHandlingBack; }
    Q_INVOKABLE void handleSystemBack();

private:
    RouteTable tabTable(int tabIndex);

    QPointer<FrameContext> m_context;
    MainTabShellController* m_controller = nullptr;
    NavigatorModel* m_navigators[3] = {nullptr, nullptr, nullptr};
    bool m_isHandlingBack = false;
};

// The state of the first tab's root page: it holds the loading view until the
// data is ready, releases the held first frame, and checks for an update 2 s
// after it appears.
class HomeScreenWrapperState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dataReady READ isDataReady NOTIFY dataReadyChanged)

public:
    static constexpr int kUpdateCheckDelayMs = 2000;

    explicit HomeScreenWrapperState(FrameContext* context, QObject* parent = nullptr);

    bool isDataReady() const;

signals:
    void dataReadyChanged();

private:
    void refresh();
    void checkForUpdates();

    QPointer<FrameContext> m_context;
};

} // namespace varnhold
