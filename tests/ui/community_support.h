/*
 * Builds the service bundle that social screens take, backed by a real API client pointed at an
 * in-process fake backend. Navigation, opened links and shown rosters are appended to lists
 * instead of being carried out, so a test can inspect them afterwards. The callbacks capture the
 * fixture's address, so it must stay in place and outlive both the API client and every bundle it
 * hands out.
 */
#pragma once

// The community states against the loopback social backend, as a signed-in
// player (or nobody) sees them.

#include "cloud/session_events.h"
#include "fakes/fake_social_backend.h"
#include "social/public_profile_api_service.h"
#include "support/test_env.h"
#include "ui/social/social_ui_services.h"
#include "ui/widgets/notifier.h"

#include <QUrl>

namespace varnhold::test {

struct Community {
    explicit Community(QString viewer = {}) : viewer(std::move(viewer))
    {
        settings.endpoints.backend = backend.baseUrl();
        settings.requestLimit = std::chrono::milliseconds(5000);
        // The token is looked up from the member on each call, so a later viewer change applies
        // without rebuilding the client. An empty viewer yields no token.
        api = std::make_shared<PublicProfileApiService>(settings, [this]() -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> token;
            // The explicit this-> is needed because the constructor parameter has the same name
            // and is already moved from.
            if (!this->viewer.isEmpty()) {
                token = FakeSocialBackend::tokenFor(this->viewer);
            }
            co_return token;
        });
    }

    SocialUiServices services()
    {
        SocialUiServices s;
        s.api = [this] { return api; };
        s.currentUser = [this]() -> QCoro::Task<std::optional<QVariantMap>> {
            std::optional<QVariantMap> user;
            if (!viewer.isEmpty()) {
                user = QVariantMap{{QStringLiteral("localId"), viewer},
                                   {QStringLiteral("username"), backendName(viewer)}};
            }
            co_return user;
        };
        s.session = &session;
        s.navigate = [this](const QString& route, const QVariant& arguments) { routes.append({route, arguments}); };
        s.notifier = &notifier;
        s.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        s.shareSiteHost = QStringLiteral("share.example");
        s.loadSharedList = [](QString shareId) -> QCoro::Task<ArmyListPtr> {
            ArmyListPtr roster = ArmyList::create(QStringLiteral("gs"), shareId, QStringLiteral("Shared"));
            roster->gameSystemName = QStringLiteral("wh40k10e");
            co_return roster;
        };
        s.downloadedGameSystems = [this]() -> QCoro::Task<QStringList> {
            QStringList names = downloaded;
            co_return names;
        };
        // One call leaves an entry in both lists: the roster itself in shown, and a /view-roster
        // route with its arguments in routes.
        s.showRoster = [this](ArmyListPtr roster, QString shareId) {
            shown.append({roster, shareId});
            routes.append({QStringLiteral("/view-roster"),
                           QVariantMap{{QStringLiteral("isProfileView"), true}, {QStringLiteral("shareId"), shareId}}});
        };
        // Copied by value, so set pollMs before calling services(); later changes don't reach a
        // bundle already returned.
        s.pollIntervalMs = pollMs;
        s.searchDelayMs = 30;
        return s;
    }

    // An id not registered through addPlayer comes back unchanged as its own username.
    QString backendName(const QString& id) const { return names.value(id, id); }

    // Another part of the app signs the viewer out (or in as someone else).
    void switchViewer(const QString& id)
    {
        // Assigned before the signal so that directly connected slots already see the new viewer.
        // An empty id means signed out.
        viewer = id;
        emit session.sessionChanged();
    }

    void addPlayer(const QString& id, const QString& username, const QString& displayName = {})
    {
        backend.addPlayer({id, username, displayName, {}, {}});
        // Keeps the local lookup in step with the backend, so currentUser reports the same
        // username.
        names.insert(id, username);
    }

    FakeSocialBackend backend;
    CloudSettings settings;
    QString viewer;
    SessionEvents session;
    std::shared_ptr<PublicProfileApiService> api;
    Notifier notifier;
    QList<QPair<QString, QVariant>> routes;
    QList<QUrl> opened;
    QStringList downloaded{QStringLiteral("wh40k10e_main")};
    QList<QPair<ArmyListPtr, QString>> shown;
    QHash<QString, QString> names;
    int pollMs = 10000;
};

} // namespace varnhold::test
