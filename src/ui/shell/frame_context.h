#pragma once

#include "ui/shell/iapp_controller_state.h"
#include "ui/shell/navigator_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace varnhold {

class MainTabShellController;
class Notifier;

// What the frame's views share: the root navigator, the shell controller
// (made on the shell's first build and kept for the rest of the process), the
// hub controller's state, the held first frame, the hooks the platform fills
// and the app's snackbar queue.
class FrameContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rootNavigator READ rootNavigatorObject CONSTANT)
    Q_PROPERTY(bool splashReleased READ isSplashReleased NOTIFY splashReleased)
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)

public:
    explicit FrameContext(Notifier* notifier, QObject* parent = nullptr);
    ~FrameContext() override;

    Notifier* notifier() const;

    NavigatorModel* rootNavigator() const { return m_rootNavigator; }
    QObject* rootNavigatorObject() const { return m_rootNavigator; }

    // None until the shell is first built.
    MainTabShellController* shellController() const { return m_shellController; }
    MainTabShellController* ensureShellController();

    void setAppController(IAppControllerState* controller);
    IAppControllerState* appController() const { return m_appController; }

    // The text-scale factor of every page: the user's multiplier, 1.0 without
    // a controller or when the value is unusable.
    double textScale() const;

    // The first frame is held until the first tab releases it; releasing twice
    // does nothing.
    bool isSplashReleased() const { return m_splashReleased; }
    void releaseSplash();

    // Runs fn after the next frame is drawn; without a window, on the next event turn.
    void afterNextFrame(std::function<void()> fn);
    void setFrameScheduler(std::function<void(std::function<void()>)> scheduler);

    // The application update check that the first tab starts 2 s after it
    // appears: it answers whether an update is available; showUpdateDialog
    // then offers it.
    struct UpdateHooks {
        std::function<QCoro::Task<bool>()> checkForUpdates;
        std::function<void()> showUpdateDialog;
    };
    void setUpdateHooks(UpdateHooks hooks) { m_updateHooks = std::move(hooks); }
    const UpdateHooks& updateHooks() const { return m_updateHooks; }

signals:
    void splashReleased();
    void textScaleChanged();
    void shellControllerCreated();

private:
    PageContent buildShellPage();

    QPointer<Notifier> m_notifier;
    NavigatorModel* m_rootNavigator = nullptr;
    MainTabShellController* m_shellController = nullptr;
    QPointer<IAppControllerState> m_appController;
    QMetaObject::Connection m_scaleWatch;
    bool m_splashReleased = false;
    std::function<void(std::function<void()>)> m_frameScheduler;
    UpdateHooks m_updateHooks;
};

} // namespace varnhold
