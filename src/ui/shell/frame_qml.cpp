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
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("frame"), objects.frame);
    context->setContextProperty(QStringLiteral("navigation"), objects.navigation);
    context->setContextProperty(QStringLiteral("platform"), objects.platform);
    context->setContextProperty(QStringLiteral("saveDialogBridge"), objects.saveDialog);
    context->setContextProperty(QStringLiteral("appColors"), AppColors::instance());
    context->setContextProperty(QStringLiteral("notifier"), Notifier::instance());
    context->setContextProperty(QStringLiteral("screens"), ScreenRegistry::instance());
    context->setContextProperty(QStringLiteral("uiUtils"), UIUtils::instance());
    context->setContextProperty(QStringLiteral("updateDialogs"), UpdateDialogs::instance());
}

} // namespace varnhold
