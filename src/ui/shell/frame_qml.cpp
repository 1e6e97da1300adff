/*
 * Publishes the frame's shared objects to QML as properties of the engine's root context, where
 * components created in that engine find them by name.
 */
#include "ui/shell/frame_qml.h"

#include "ui/shell/frame_context.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/screen_registry.h"
#include "ui/update/update_dialogs.h"
#include "ui/widgets/app_colors.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"
#include "ui/widgets/ui_utils.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace varnhold {

void installFrameQml(QQmlEngine& engine, const FrameQmlObjects& objects)
{
    // The context takes no ownership, so the objects must outlive their use by the engine. Call
    // this before loading QML: names are resolved when bindings run, and adding properties later
    // makes existing bindings evaluate again.
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("frame"), objects.frame);
    context->setContextProperty(QStringLiteral("navigation"), objects.navigation);
    context->setContextProperty(QStringLiteral("platform"), objects.platform);
    context->setContextProperty(QStringLiteral("saveDialogBridge"), objects.saveDialog);
    context->setContextProperty(QStringLiteral("appColors"), objects.colors);
    context->setContextProperty(QStringLiteral("notifier"), objects.notifier);
    context->setContextProperty(QStringLiteral("screens"), objects.screens);
    context->setContextProperty(QStringLiteral("uiUtils"), objects.uiUtils);
    context->setContextProperty(QStringLiteral("updateDialogs"), objects.updateDialogs);
}

} // namespace varnhold
