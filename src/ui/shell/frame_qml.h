#pragma once

#include <QObject>

class QQmlEngine;

namespace varnhold {

class FrameContext;
class NavigationService;
class PlatformService;
class QmlSaveFileDialog;

// The objects the frame's QML reads, handed to an engine as context values.
struct FrameQmlObjects {
    FrameContext* frame = nullptr;
    NavigationService* navigation = nullptr;
    PlatformService* platform = nullptr;
    QmlSaveFileDialog* saveDialog = nullptr;
};

void installFrameQml(QQmlEngine& engine, const FrameQmlObjects& objects);

} // namespace varnhold
