/*
 * Maps QML singleton names to C++ objects that already exist. When QML first uses a name, the
 * engine calls that struct's create(), which goes through frameQmlSingleton to the FrameQmlObjects
 * installed on the engine and returns one member of it. The structs hold no state and serve only
 * as registration records, so installation has to come before the first use of a name.
 */
#pragma once

// The frame's objects as singletons of the "varnhold" QML module. Each one
// stands for the object installed on the engine (installFrameQml). They are
// declared here rather than on the classes: QML would make a default-
// constructible class itself instead of asking for the installed object.

#include "ui/exchange/export_dialogs.h"
#include "ui/reference/reference_screens.h"
#include "ui/roster/roster_screens.h"
#include "ui/social/social_screens.h"
#include "ui/shell/frame_context.h"
#include "ui/shell/frame_qml.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/screen_registry.h"
#include "ui/social/own_profile_state.h"
#include "ui/update/update_dialogs.h"
#include "ui/widgets/app_colors.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/platform_service.h"
#include "ui/widgets/ui_utils.h"

#include <QtQml/qqml.h>

namespace varnhold::qml {

struct AppFrameSingleton {
    // Q_GADGET makes moc process the struct; without it the QML macros below would not register
    // anything.
    Q_GADGET
    QML_FOREIGN(varnhold::FrameContext)
    QML_NAMED_ELEMENT(AppFrame)
    QML_SINGLETON

public:
    // Qt looks for a public static create() with these two parameters. The second stays unnamed
    // because the lookup needs only the first.
    static FrameContext* create(QQmlEngine* engine, QJSEngine*)
    {
        // The member pointer fixes the return type: naming a member of another class here does not
        // compile.
        return frameQmlSingleton(engine, &FrameQmlObjects::frame);
    }
};

struct NavigationSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::NavigationService)
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON

public:
    static NavigationService* create(QQmlEngine* engine, QJSEngine*)
    {
        // Null when nothing is installed on the engine or the member was left unset.
        return frameQmlSingleton(engine, &FrameQmlObjects::navigation);
    }
};

struct PlatformSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::PlatformService)
    QML_NAMED_ELEMENT(Platform)
    QML_SINGLETON

public:
    static PlatformService* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::platform);
    }
};

// The QML name differs from the class name here. QML files depend on the former, so renaming the
// C++ class alone leaves them working.
struct SaveDialogBridgeSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::QmlSaveFileDialog)
    QML_NAMED_ELEMENT(SaveDialogBridge)
    QML_SINGLETON

public:
    static QmlSaveFileDialog* create(QQmlEngine* engine, QJSEngine*)
    {
        // frameQmlSingleton marks the object as C++ owned before it is returned; otherwise the
        // engine could delete an object that its maker still holds.
        return frameQmlSingleton(engine, &FrameQmlObjects::saveDialog);
    }
};

struct AppColorsSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::AppColors)
    QML_NAMED_ELEMENT(AppColors)
    QML_SINGLETON

public:
    // Called once per engine. Two engines given the same FrameQmlObjects share one object, which
    // then has to outlive both.
    static AppColors* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::colors);
    }
};

struct NotifierSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::Notifier)
    QML_NAMED_ELEMENT(Notifier)
    QML_SINGLETON

public:
    static Notifier* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::notifier);
    }
};

struct ScreensSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::ScreenRegistry)
    QML_NAMED_ELEMENT(Screens)
    QML_SINGLETON

public:
    static ScreenRegistry* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::screens);
    }
};

// QML spells it UiUtils, the class UIUtils; QML names are case-sensitive.
struct UiUtilsSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::UIUtils)
    QML_NAMED_ELEMENT(UiUtils)
    QML_SINGLETON

public:
    static UIUtils* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::uiUtils);
    }
};

// Not "ExportDialogs": that name is the dialogs' view, ExportDialogs.qml.
struct ExportDialogsStateSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::ExportDialogs)
    QML_NAMED_ELEMENT(ExportDialogsState)
    QML_SINGLETON

public:
    static ExportDialogs* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::exportDialogs);
    }
};

// Not "UpdateDialogs": that name is the dialogs' view, UpdateDialogs.qml.
struct UpdateDialogsStateSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::UpdateDialogs)
    QML_NAMED_ELEMENT(UpdateDialogsState)
    QML_SINGLETON

public:
    static UpdateDialogs* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::updateDialogs);
    }
};

struct RosterScreensSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::RosterScreens)
    QML_NAMED_ELEMENT(RosterScreens)
    QML_SINGLETON

public:
    static RosterScreens* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::rosterScreens);
    }
};

struct ReferenceScreensSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::ReferenceScreens)
    QML_NAMED_ELEMENT(ReferenceScreens)
    QML_SINGLETON

public:
    // The conversion to QObject* inside frameQmlSingleton needs the complete class, so a forward
    // declaration in place of the header would not be enough.
    static ReferenceScreens* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::referenceScreens);
    }
};

struct SocialScreensSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::SocialScreens)
    QML_NAMED_ELEMENT(SocialScreens)
    QML_SINGLETON

public:
    static SocialScreens* create(QQmlEngine* engine, QJSEngine*)
    {
        return frameQmlSingleton(engine, &FrameQmlObjects::socialScreens);
    }
};

// The own profile page's state; null when no social client is wired.
struct OwnProfileSingleton {
    Q_GADGET
    QML_FOREIGN(varnhold::OwnProfileState)
    QML_NAMED_ELEMENT(OwnProfile)
    QML_SINGLETON

public:
    static OwnProfileState* create(QQmlEngine* engine, QJSEngine*)
    {
        // A null member is handed on as null and skips the ownership call, so QML has to allow for
        // a missing object.
        return frameQmlSingleton(engine, &FrameQmlObjects::ownProfile);
    }
};

} // namespace varnhold::qml
