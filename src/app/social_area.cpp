// The community screens, the own profile page and the home screen's
// tournament section, over the social clients made with the controller.

#include "root_parts.h"

#include "core/endpoints.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStandardPaths>

namespace varnhold::root {

// The community feed, profiles, posts and notifications, over the social client.
void attachSocialScreens(App& app, AppController& controller, const AppControllerServices& services)
{
    // Both clients are dereferenced or handed out below, so without either one the community
    // screens stay unattached.
    if (!app.social || !app.cloud) {
        return;
    }
    NavigationService* navigation = app.navigation.get();
    // The cache is made before the services because they borrow a plain pointer to it; `app` owns
    // it and has to keep it while the screens are in use.
    app.favicons = std::make_unique<FaviconCache>(
        Endpoints::current().faviconService,
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/favicons"));
    SocialUiServices social;
    social.api = [client = app.social] { return client; };
    social.currentUser = [cloud = app.cloud]() { return cloud->getCurrentUser(); };
    // This is the address of an object reached through the cloud client, so it is valid only as
    // long as that client provides it.
    social.session = &app.cloud->sessionEvents();
    social.navigate = [navigation](const QString& route, const QVariant& arguments) {
        navigation->toNamed(route, arguments);
    };
    social.notifier = &app.snackbars;
    social.pollIntervalMs = app.socialPollMs;
    social.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    social.favicons = app.favicons.get();
    social.shareSiteHost = QUrl(Endpoints::current().shareSite).host();
    social.loadSharedList = [&controller](QString shareId) {
        return controller.repository().loadSharedList(std::move(shareId));
    };
    // Without a library the function stays unset, which differs from a function that returns an
    // empty list.
    if (IGameSystemLibrary* library = services.gameSystemLibrary) {
        social.downloadedGameSystems = [library]() { return library->getDownloadedGameSystems(); };
    }
    // The play view makes it current itself, and gives back what was current when it closes.
    social.showRoster = [navigation](ArmyListPtr roster, QString shareId) {
        // The roster travels inside the variant as an ArmyListPtr, so the reader of the route
        // argument has to take it out as exactly that type. The keys must match those the play
        // view reads.
        navigation->toNamed(QStringLiteral("/view-roster"),
                            QVariantMap{{QStringLiteral("armyList"), QVariant::fromValue(roster)},
                                        {QStringLiteral("isProfileView"), true},
                                        {QStringLiteral("shareId"), shareId}});
    };
    // The services are moved away here, so each field has to be set before this line.
    app.socialScreens.attach(std::move(social));
}

// The own profile page and the home screen's tournament section, over the
// social clients made with the controller.
void attachOwnProfile(App& app, AppController& controller)
{
    // Shared by the profile page and the tournament section, each of which gets its own copy.
    // Without a library it yields an empty list, so neither needs a check of its own. The captured
    // pointer lives in the function object, which must outlast a running task.
    auto downloaded = [gameSystems = app.gameSystems]() -> QCoro::Task<QStringList> {
        if (!gameSystems) {
            co_return QStringList{};
        }
        auto names = gameSystems->getDownloadedGameSystems();
        QStringList list = co_await std::move(names);
        co_return list;
    };
    // The profile needs the account and the social client together; the tournament section further
    // down does not depend on this condition.
    if (app.cloud && app.social) {
        OwnProfileServices profile;
        profile.identity = app.cloud;
        profile.social = app.social;
        profile.rosters = &controller.repository();
        profile.store = app.secureStorage;
        // registerExports sets `shareSources`, so it has to run first; the pointer is copied at
        // this moment and a later change would not reach the page.
        profile.sources = app.shareSources;
        profile.notifier = &app.snackbars;
        profile.pollIntervalMs = app.socialPollMs;
        // The navigation service is looked up at each call, not captured as in
        // attachSocialScreens, so a request made while there is none is dropped quietly.
        profile.navigate = [&app](const QString& route, const QVariant& arguments) {
            if (app.navigation) {
                app.navigation->toNamed(route, arguments);
            }
        };
        profile.downloadedGameSystems = downloaded;
        profile.shareSite = Endpoints::current().shareSite;
        profile.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
        // Without a platform object the request does nothing, and the caller is not told.
        profile.saveFile = [platform = app.platform](const QString& file) {
            if (platform) {
                platform->shareFiles({file}, QStringLiteral(".png")); // not awaited; it reports itself
            }
        };
        app.ownProfile.attach(std::move(profile));
    }
    // attachRosterScreens creates `app.home`, so it has to run before this function; otherwise the
    // section is skipped.
    if (app.home && app.tournaments) {
        TournamentSectionServices section;
        section.tournaments = app.tournaments.get();
        section.rosters = &controller.repository();
        // The QPointer turns to null when the controller is destroyed, and the section then counts
        // as hidden.
        section.pellwardVisible = [owner = QPointer<AppController>(&controller)] {
            return owner && owner->pellwardVisible();
        };
        section.downloadedGameSystems = downloaded;
        // The home state is captured as a plain pointer and must outlive the section that calls
        // it.
        section.checkGameSystemForList = [home = app.home.get()](QString rosterId) {
            return home->checkGameSystemForList(std::move(rosterId));
        };
        section.navigate = [&app](const QString& route, const QVariant& arguments) {
            if (app.navigation) {
                app.navigation->toNamed(route, arguments);
            }
        };
        section.notifier = &app.snackbars;
        app.tournamentSection = std::make_unique<TournamentSectionState>(std::move(section));
        // The home screen borrows the section; `app` remains its owner.
        app.home->setTournaments(app.tournamentSection.get());
        // The switch is read from the remote configuration after start-up.
        QObject::connect(&controller, &AppController::pellwardVisibleChanged, app.tournamentSection.get(),
                         [section = app.tournamentSection.get()] { section->refresh(); });
        // A second connection to the same signal. Direct connections run in the order they were
        // made, so refresh() is started first and `changed` follows at once, without waiting for
        // loaded data. The section is the context object of both, so they end with it.
        QObject::connect(&controller, &AppController::pellwardVisibleChanged, app.tournamentSection.get(),
                         &TournamentSectionState::changed);
        // The first load is started by hand, because a signal sent before these connections
        // existed is not repeated.
        app.tournamentSection->refresh();
        // The section shows the signed-in account's entries: it follows each sign-in and sign-out.
        if (app.cloud) {
            QObject::connect(&app.cloud->sessionEvents(), &SessionEvents::sessionChanged, app.tournamentSection.get(),
                             [tournaments = app.tournaments.get(), section = app.tournamentSection.get()] {
                                 // The old account is forgotten before the refresh starts, so that
                                 // the refresh does not begin with what was held for the previous
                                 // player.
                                 tournaments->forgetAccount();
                                 section->refresh();
                             });
        }
    }
}

} // namespace varnhold::root
