#pragma once

#include <QObject>

class QQmlEngine;

namespace varnhold {

class AppColors;
class FrameContext;
class NavigationService;
class Notifier;
class PlatformService;
class QmlSaveFileDialog;
class ScreenRegistry;
class UIUtils;
class UpdateDialogs;

// The objects the frame's QML reads, made once by the composition root (or a
// test) and handed to an engine as context values.
struct FrameQmlObjects {
    FrameContext* frame = nullptr;
    NavigationService* navigation = nullptr;
    PlatformService* platform = nullptr;
    QmlSaveFileDialog* saveDialog = nullptr;
    AppColors* colors = nullptr;
    Notifier* notifier = nullptr;
    ScreenRegistry* screens = nullptr;
    UIUtils* uiUtils = nullptr;
    UpdateDialogs* updateDialogs = nullptr;
};

void installFrameQml(QQmlEngine& engine, const FrameQmlObjects& objects);

} // namespace varnhold
