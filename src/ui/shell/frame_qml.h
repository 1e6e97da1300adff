#pragma once

#include <QJSEngine>
#include <QObject>

class QQmlEngine;

namespace varnhold {

class AppColors;
struct CalculatorServices;
class ExportDialogs;
class FrameContext;
struct GameDataUiServices;
class NavigationService;
class Notifier;
class OwnProfileState;
class PlatformService;
class RosterScreens;
class ReferenceScreens;
class SocialScreens;
class QmlSaveFileDialog;
class ScreenRegistry;
class UIUtils;
class UpdateDialogs;

// The objects the frame's QML reads, made once by the composition root (or a
// test) and handed to an engine. QML sees each as a singleton of the
// "varnhold" module: AppFrame, Navigation, Platform, SaveDialogBridge,
// AppColors, Notifier, Screens, UiUtils, UpdateDialogsState, ExportDialogsState
// and RosterScreens.
// The game-data services are no singleton: the dialogs' controllers QML makes
// read them.
struct AccountUiServices;
struct SettingsUiServices;
struct AboutUiServices;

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
    GameDataUiServices* gameData = nullptr;
    RosterScreens* rosterScreens = nullptr;
    AccountUiServices* account = nullptr;
    ExportDialogs* exportDialogs = nullptr;
    ReferenceScreens* referenceScreens = nullptr;
    SettingsUiServices* settings = nullptr;
    AboutUiServices* about = nullptr;
    SocialScreens* socialScreens = nullptr;
    OwnProfileState* ownProfile = nullptr;
    // What the calculator page QML makes works with.
    CalculatorServices* calculator = nullptr;
};

// Makes the "varnhold" module importable and keeps the objects with the
// engine, for the singletons it creates.
void installFrameQml(QQmlEngine& engine, const FrameQmlObjects& objects);

// The objects installed on an engine; none before installFrameQml.
const FrameQmlObjects* frameQmlObjects(const QQmlEngine* engine);

// A singleton's object for an engine. The object belongs to whoever made it,
// never to the engine.
template <typename T>
T* frameQmlSingleton(const QQmlEngine* engine, T* FrameQmlObjects::*member)
{
    const FrameQmlObjects* objects = frameQmlObjects(engine);
    T* object = objects ? objects->*member : nullptr;
    if (object) {
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    }
    return object;
}

} // namespace varnhold
