/*
 * Relays a few AppController values and change signals through the narrow IAppControllerState
 * interface. The getters read the controller live and cache nothing, so they stay usable after it
 * is destroyed and then give fallbacks: not ready, scale 1.0, empty roster texts.
 */
#pragma once

#include "engine/app_controller.h"
#include "ui/shell/iapp_controller_state.h"

#include <QPointer>

namespace varnhold {

// The hub controller as the frame reads it.
class AppControllerFrameState : public IAppControllerState {
    Q_OBJECT

public:
    explicit AppControllerFrameState(AppController* controller, QObject* parent = nullptr)
        : IAppControllerState(parent), m_controller(controller)
    {
        // Signal to signal: a listener connected to the interface hears the controller's changes
        // without knowing its class.
        connect(controller, &AppController::isDataReadyChanged, this, &IAppControllerState::isDataReadyChanged);
        connect(controller, &AppController::fontSizeMultiplierChanged, this,
                &IAppControllerState::fontSizeMultiplierChanged);
    }

    bool isDataReady() const override { return m_controller && m_controller->isDataReady(); }
    double fontSizeMultiplier() const override { return m_controller ? m_controller->fontSizeMultiplier() : 1.0; }
    QString currentRosterId() const override
    {
        // A living controller may still have no current list, so both are tested.
        return m_controller && m_controller->currentArmyList() ? m_controller->currentArmyList()->id : QString();
    }
    QString currentRosterName() const override
    {
        return m_controller && m_controller->currentArmyList() ? m_controller->currentArmyList()->name : QString();
    }

private:
    QPointer<AppController> m_controller;
};

} // namespace varnhold
