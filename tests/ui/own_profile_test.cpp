// The own profile page's state against the loopback identity, share and
// social backends: a new player's walk from sign-in to a republished post and
// a tournament submission on the home screen, and the page's rules.

#include "../cloud/sync_fixture.h"
#include "../engine/pool_context.h"
#include "../engine/real_roster.h"

#include "cloud/sync_engine_factory.h"
#include "engine/app_controller.h"
#include "engine/iapplifecycle.h"
#include "engine/irosterrepository.h"
#include "fakes/fake_publishing_backend.h"
#include "fakes/fake_social_backend.h"
#include "support/qt_printers.h"
#include "social/post_auto_republish_service.h"
#include "social/public_profile_api_service.h"
#include "social/tournament_api_service.h"
#include "ui/roster/tournament_section_state.h"
#include "ui/social/own_profile_state.h"
#include "ui/social/post_card_state.h"
#include "ui/social/social_screens.h"
#include "ui/widgets/notifier.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <ZXing/ReadBarcode.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

QString decodeQr(const QString& file)
{
    const QImage grey = QImage(file).convertToFormat(QImage::Format_Grayscale8);
    const auto result = ZXing::ReadBarcode(
        ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine())));
    return result.isValid() ? QString::fromStdWString(result.text()) : QString();
}

// A signed-in player whose account name holds a space, with the roster
// library, its sync engine, the social client and the own profile state.
class OwnProfileBase : public SyncTest {
protected:
    OwnProfileBase()
    {
        documents.setDocument(QStringLiteral("users/") + kUserId,
                              FakeJson{{"username", {{"stringValue", "Iron Castellan"}}}});
        device = makeDevice();
        ListSyncService::Config base;
        base.identity = device->identity;
        base.storage = device->storage;
        base.api = device->api;
        base.connectivity = &device->connectivity;
        base.timings = quietTimings();
        base.clock = clock;
        base.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        factory = std::make_unique<SyncEngineFactory>(base);
        controller = makeController(factory.get());
        factory->setRepository(&controller->repository());
        std::weak_ptr<FirebaseRestService> weak = device->identity;
        tokens = [weak]() -> QCoro::Task<std::optional<QString>> {
            auto identity = weak.lock();
            if (!identity) {
                co_return std::nullopt;
            }
            auto t = identity->getIdToken();
            std::optional<QString> token = co_await std::move(t);
            co_return token;
        };
        api = std::make_shared<PublicProfileApiService>(syncSettings(), tokens);
    }

    ~OwnProfileBase() override
    {
        if (auto engine = factory->current()) {
            engine->onClose();
        }
    }

    std::unique_ptr<AppController> makeController(SyncEngineFactory* engines)
    {
        AppControllerServices services;
        services.identity = device->identity.get();
        services.sharedLists = device->identity.get();
        services.secureStorage = device->storage;
        services.connectivity = &device->connectivity;
        services.syncEngines = engines;
        return std::make_unique<AppController>(services);
    }

    std::unique_ptr<OwnProfileState> makeState(IRosterRepository& rosters)
    {
        OwnProfileServices s;
        s.identity = device->identity;
        s.social = api;
        s.rosters = &rosters;
        s.store = device->storage;
        s.notifier = &notifier;
        s.shareSite = QStringLiteral("https://share.example");
        s.tempDir = temp.path();
        s.copyText = [this](const QString& text) { copied = text; };
        s.navigate = [this](const QString& route, const QVariant& arguments) { routes.append({route, arguments}); };
        if (downloaded) {
            s.downloadedGameSystems = [this]() -> QCoro::Task<QStringList> {
                QStringList names = downloaded.value_or(QStringList());
                co_return names;
            };
        }
        return std::make_unique<OwnProfileState>(std::move(s));
    }

    void waitForOwnPosts(OwnProfileState& state)
    {
        ASSERT_TRUE(waitUntil([&] { return api->ownPostsLoaded(); }));
        (void)state;
    }

    int postIndexOf(const OwnProfileState& state, const QString& rosterId) const
    {
        for (const QVariant& p : state.posts()) {
            if (p.toMap().value("rosterId").toString() == rosterId) {
                return p.toMap().value("index").toInt();
            }
        }
        return -1;
    }

    TempDataDir data;
    QTemporaryDir temp;
    std::unique_ptr<Device> device;
    std::unique_ptr<SyncEngineFactory> factory;
    std::unique_ptr<AppController> controller;
    PublicProfileApiService::TokenSource tokens;
    std::shared_ptr<PublicProfileApiService> api;
    Notifier notifier;
    QString copied;
    QList<QPair<QString, QVariant>> routes;
    // The downloaded game systems; none: every roster opens.
    std::optional<QStringList> downloaded;
};

// Publishing, shares and tournaments on the backend's server.
class OwnProfileTest : public OwnProfileBase {
protected:
    QString postShareOf(const QString& rosterId) const { return social.postShareOf(kUserId, rosterId); }

    FakePublishingBackend social{backend.http()};
};

// Players, posts, likes, comments and follows on the backend's server.
class OwnProfilePostsTest : public OwnProfileBase {
protected:
    FakeSocialBackend social{backend.http()};
};

ArmyListPtr realRoster(const QString& name, const QStringList& units)
{
    const auto data = realdata::loadSpaceMarines(bsdataDir());
    if (!data.catalogue) {
        return nullptr;
    }
    PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), name);
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = data.catalogue->name;
    roster->points = 100 * units.size();
    auto force = Force::create();
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = data.catalogue->id;
    force->catalogueName = data.catalogue->name;
    roster->addForce(force);
    for (const QString& unit : units) {
        if (!builder.addUnit(*force, unit)) {
            return nullptr;
        }
    }
    return roster;
}

} // namespace

TEST_F(OwnProfileTest, ANewPlayerPublishesEditsSharesAndSeesTheirTournamentEntry)
{
    const ArmyListPtr strike = realRoster(QStringLiteral("Gladius Strike"),
                                          {QStringLiteral("Captain"), QStringLiteral("Intercessor Squad")});
    const ArmyListPtr guard = realRoster(QStringLiteral("Bladeguard Wall"),
                                         {QStringLiteral("Lieutenant"), QStringLiteral("Bladeguard Veteran Squad")});
    VARNHOLD_REQUIRE_REAL_DATA(strike && guard);

    // Signed in: the sync engine and the republishing start, as after a sign-in.
    run(controller->initializeSyncServiceIfNeeded());
    PostAutoRepublishService::Deps republishDeps;
    republishDeps.publishing = {device->identity, &controller->repository(), device->storage, nullptr};
    republishDeps.api = api;
    republishDeps.lifecycle = &controller->appLifecycle();
    PostAutoRepublishService republishing(std::move(republishDeps));
    republishing.onInit();
    IRosterRepository& rosters = controller->repository();
    ASSERT_TRUE(run(rosters.saveArmyList(strike)).ok());
    ASSERT_TRUE(run(rosters.saveArmyList(guard)).ok());
    run(rosters.loadArmyLists(true));

    // No profile yet: the account's name, its space repaired, waits to be published.
    auto state = makeState(rosters);
    run(state->loadProfile());
    EXPECT_FALSE(state->hasProfile());
    EXPECT_EQ(state->username(), QStringLiteral("Iron_Castellan"));
    EXPECT_TRUE(state->dirty());
    EXPECT_TRUE(state->showEmptyPosts());

    // Two rosters posted with captions from the picker.
    for (const auto& [roster, caption] : {std::pair{strike, QStringLiteral("Fast and mean")},
                                          std::pair{guard, QStringLiteral("A wall of swords")}}) {
        const QVariantMap compose = state->composeForRoster(roster->id);
        EXPECT_EQ(compose.value("title"), QStringLiteral("New post"));
        ASSERT_TRUE(run(state->submitComposeAsync(compose, caption)));
    }
    ASSERT_TRUE(state->hasProfile());
    EXPECT_FALSE(state->dirty());
    auto profile = social.profile(kUserId);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->username, QStringLiteral("Iron_Castellan"));
    ASSERT_EQ(profile->posts.size(), 2);
    waitForOwnPosts(*state);
    ASSERT_TRUE(waitUntil([&] { return state->posts().size() == 2 && state->posts()[0].toMap()["postId"].toInt() > 0; }));
    const QString sharedFirst = postShareOf(strike->id);
    EXPECT_FALSE(sharedFirst.isEmpty());
    // The payload is the real roster.
    EXPECT_NE(backend.sharePayload(sharedFirst).dump().find("Gladius Strike"), std::string::npos);

    // The caption of the first post edited.
    const int strikeIndex = postIndexOf(*state, strike->id);
    ASSERT_GE(strikeIndex, 0);
    const QVariantMap edit = state->composeForPost(strikeIndex);
    EXPECT_EQ(edit.value("title"), QStringLiteral("Edit post"));
    EXPECT_EQ(edit.value("caption"), QStringLiteral("Fast and mean"));
    ASSERT_TRUE(run(state->submitComposeAsync(edit, QStringLiteral("Faster and meaner"))));

    // Restarted over the same folder: the page publishes again with the new caption.
    {
        auto restarted = makeController(nullptr);
        run(restarted->repository().loadArmyLists(true));
        auto again = makeState(restarted->repository());
        run(again->loadProfile());
        ASSERT_TRUE(again->hasProfile());
        run(again->publish());
        const auto republished = social.profile(kUserId);
        for (const auto& post : republished->posts) {
            if (post.list.value("id", std::string()) == strike->id.toStdString()) {
                EXPECT_EQ(post.caption, QStringLiteral("Faster and meaner"));
            }
        }
        EXPECT_EQ(social.lastPublish()["lists"].size(), 2u);
    }

    // A roster changed and synced: its post points at a new share.
    QSignalSpy passes(&republishing, &PostAutoRepublishService::passEnded);
    guard->name = QStringLiteral("Bladeguard Wall II");
    ASSERT_TRUE(run(rosters.saveArmyList(guard)).ok());
    auto engine = factory->current();
    run(engine->runFullSync(SyncKind::Manual));
    ASSERT_TRUE(passes.count() >= 1 || passes.wait(10000));
    EXPECT_NE(backend.sharePayload(postShareOf(guard->id)).dump().find("Bladeguard Wall II"), std::string::npos);
    EXPECT_EQ(postShareOf(strike->id), sharedFirst);

    // Bio and links edited, then saved from the sheet.
    state->setBioText(QStringLiteral("Painting marines since 1998"));
    EXPECT_FALSE(state->saveLink(-1, QStringLiteral("ftp://files.example"), QString()));
    EXPECT_TRUE(state->saveLink(-1, QStringLiteral("  https://www.youtube.com/@iron  "), QStringLiteral("My YouTube")));
    EXPECT_TRUE(state->dirty());
    run(state->publish(true));
    EXPECT_FALSE(state->dirty());
    profile = social.profile(kUserId);
    EXPECT_EQ(profile->details.value("bio", std::string()), "Painting marines since 1998");
    EXPECT_EQ(profile->details["links"][0].value("url", std::string()), "https://www.youtube.com/@iron");
    EXPECT_EQ(profile->posts.size(), 2); // details only: the posts stay

    // Shared: the QR image reads back as the link.
    const auto shared = state->prepareShare();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->link, QStringLiteral("https://share.example/p/Iron_Castellan"));
    EXPECT_EQ(decodeQr(shared->file), shared->link);
    state->copyShareLink();
    EXPECT_EQ(copied, shared->link);
    state->closeShare();
    EXPECT_FALSE(QFile::exists(shared->file));

    // A tournament submission of the first roster on the home screen, and a
    // locked one that opens the submitted copy.
    social.setTournamentSubmissions(FakeJson::array(
        {{{"id", 1}, {"shareId", sharedFirst.toStdString()}, {"tournamentName", "Winter Cup"}, {"isLocked", false},
          {"listName", "Gladius Strike"}, {"points", 200}, {"sourceListId", strike->id.toStdString()},
          {"catalogue", "Imperium - Space Marines"}},
         {{"id", 2}, {"shareId", sharedFirst.toStdString()}, {"tournamentName", "Spring GT"}, {"isLocked", true},
          {"listName", "Gladius Strike"}, {"points", 200}, {"detachment", "Gladius Task Force"}}}));
    TournamentApiService tournaments(syncSettings(), tokens, [] { return true; });
    TournamentSectionServices sectionServices;
    sectionServices.tournaments = &tournaments;
    sectionServices.rosters = &rosters;
    sectionServices.notifier = &notifier;
    sectionServices.navigate = [this](const QString& route, const QVariant& arguments) {
        routes.append({route, arguments});
    };
    bool switchedOn = true;
    sectionServices.pellwardVisible = [&switchedOn] { return switchedOn; };
    QStringList checked;
    bool installed = false;
    sectionServices.checkGameSystemForList = [&checked, &installed](QString rosterId) -> QCoro::Task<bool> {
        checked << rosterId;
        const bool answer = installed;
        co_return answer;
    };
    TournamentSectionState section(sectionServices);
    EXPECT_FALSE(section.visible());
    run(tournaments.fetchMySubmissions());
    ASSERT_TRUE(section.visible());
    // The integration switched off hides the section with its submissions.
    switchedOn = false;
    EXPECT_FALSE(section.visible());
    switchedOn = true;
    const QVariantList tiles = section.tiles();
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_TRUE(tiles[0].toMap()["own"].toBool());
    EXPECT_EQ(tiles[0].toMap()["rosterId"].toString(), strike->id);
    // The own roster's tile keeps its faction line beside the tournament's.
    EXPECT_EQ(tiles[0].toMap()["factionLine"].toString(), QStringLiteral("Adeptus Astartes"));
    EXPECT_EQ(tiles[0].toMap()["tournamentName"].toString(), QStringLiteral("Winter Cup"));
    // A matched roster whose game system is missing gets the home screen's offer, and nothing opens.
    routes.clear();
    EXPECT_FALSE(run(section.openSubmission(0)));
    EXPECT_EQ(checked, QStringList{strike->id});
    EXPECT_TRUE(routes.isEmpty());
    installed = true;
    EXPECT_FALSE(tiles[1].toMap()["own"].toBool());
    EXPECT_EQ(tiles[1].toMap()["line"].toString(), QStringLiteral("Gladius Task Force"));
    routes.clear();
    // The locked tile still matches by name and opens the stored roster.
    ASSERT_TRUE(run(section.openSubmission(1)));
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes[0].first, QStringLiteral("/view-roster"));
    EXPECT_EQ(routes[0].second.toMap()["armyList"].value<ArmyListPtr>()->name, QStringLiteral("Gladius Strike"));
}

TEST_F(OwnProfileTest, AnEditedCaptionIsStoredSoTheNextPublishKeepsIt)
{
    auto roster = ArmyList::create(QStringLiteral("sys-10e"), generateUniqueId(), QStringLiteral("Iron Hands"));
    IRosterRepository& rosters = controller->repository();
    ASSERT_TRUE(run(rosters.saveArmyList(roster)).ok());
    run(rosters.loadArmyLists(true));
    auto state = makeState(rosters);
    run(state->loadProfile());
    ASSERT_TRUE(run(state->submitComposeAsync(state->composeForRoster(roster->id), QStringLiteral("old"))));
    waitForOwnPosts(*state);
    ASSERT_TRUE(waitUntil([&] { return !state->posts().isEmpty() && state->posts()[0].toMap()["postId"].toInt() > 0; }));
    ASSERT_TRUE(run(state->submitComposeAsync(state->composeForPost(0), QStringLiteral("new "))));
    EXPECT_EQ(social.profile(kUserId)->posts[0].caption, QStringLiteral("new ")); // sent as typed

    // What a restart reads, and what the next publish sends.
    auto restarted = makeController(nullptr);
    run(restarted->repository().ensurePublicListIdsLoaded());
    EXPECT_EQ(restarted->repository().publicListCaptions().value(roster->id).toString(), QStringLiteral("new"));
    run(state->publish());
    EXPECT_EQ(social.profile(kUserId)->posts[0].caption, QStringLiteral("new"));
}

TEST_F(OwnProfileTest, PublishRefusesBadNamesAndReportsATakenOne)
{
    IRosterRepository& rosters = controller->repository();
    auto state = makeState(rosters);
    run(state->loadProfile());
    struct Case {
        QString typed;
        QString message;
        QString fieldError;
    } cases[] = {
        {QStringLiteral("  "), QStringLiteral("Username is required"), QString()},
        {QStringLiteral("ab"), QStringLiteral("Username must be 3-30 characters: letters, numbers, _ . -"),
         QStringLiteral("3-30 chars: letters, numbers, _ . - only")},
        {QStringLiteral("@a b c"), QStringLiteral("Username must be 3-30 characters: letters, numbers, _ . -"),
         QStringLiteral("3-30 chars: letters, numbers, _ . - only")},
    };
    for (const auto& c : cases) {
        state->setUsernameText(c.typed);
        EXPECT_EQ(state->usernameError(), c.fieldError) << qPrintable(c.typed);
        notifier.dismissAll();
        run(state->publish());
        EXPECT_EQ(notifier.currentMessage(), c.message) << qPrintable(c.typed);
        EXPECT_FALSE(state->publishing());
    }
    EXPECT_EQ(social.publishCount(), 0);

    social.setTakenUsername(QStringLiteral("Castellan"));
    state->setUsernameText(QStringLiteral("@Castellan"));
    EXPECT_EQ(state->usernameError(), QString());
    notifier.dismissAll();
    run(state->publish());
    EXPECT_EQ(state->usernameError(), QStringLiteral("Username already taken — try a different one"));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("@Castellan is already taken. Choose a different username."));
    EXPECT_EQ(social.publishCount(), 0);
    EXPECT_FALSE(state->hasProfile());
}

TEST(OwnProfileRules, InitialsBadgeLinksAndShareNames)
{
    const struct {
        const char* name;
        const char* initials;
    } names[] = {{"  anna   maria lee ", "AM"}, {"bo", "BO"}, {"x", "X"}, {"", ""}, {"   ", ""}};
    for (const auto& c : names) {
        EXPECT_EQ(OwnProfileState::initialsFromDisplayName(QString::fromUtf8(c.name)).value_or(QString()),
                  QString::fromUtf8(c.initials))
            << c.name;
    }

    OwnProfileState state;
    EXPECT_EQ(state.shownDisplayName(), QStringLiteral("Display name"));
    EXPECT_EQ(state.shownUsername(), QStringLiteral("@username"));
    for (int i = 0; i < OwnProfileState::kMaxLinks; ++i) {
        EXPECT_TRUE(state.saveLink(-1, QStringLiteral("https://site%1.example").arg(i), QString()));
    }
    EXPECT_FALSE(state.canAddLink());
    EXPECT_FALSE(state.saveLink(-1, QStringLiteral("https://one-more.example"), QString()));
    state.removeLink(0);
    EXPECT_TRUE(state.canAddLink());
    EXPECT_FALSE(state.saveLink(0, QStringLiteral("HTTPS://upper.example"), QString()));
    EXPECT_FALSE(state.saveLink(0, QStringLiteral("www.example.org"), QString()));
    EXPECT_TRUE(state.saveLink(0, QStringLiteral("http://plain.example"), QStringLiteral(" Mine ")));
    EXPECT_EQ(state.links()[0].toMap()["text"], QStringLiteral("Mine"));
    EXPECT_EQ(state.links()[1].toMap()["text"], QStringLiteral("https://site2.example")); // no label: the URL

    // A user name is one path segment of the link and never a path of the file.
    const struct {
        const char* username;
        const char* link;
        const char* file;
    } shares[] = {
        {" Iron_Castellan ", "https://s.example/p/Iron_Castellan", "qr_profile_Iron_Castellan.png"},
        {"a/b?c#d", "https://s.example/p/a%2Fb%3Fc%23d", "qr_profile_a_b_c_d.png"},
        {"../../etc", "https://s.example/p/..%2F..%2Fetc", "qr_profile_.._.._etc.png"},
        {"n\u00e4me", "https://s.example/p/n%C3%A4me", "qr_profile_n_me.png"},
    };
    for (const auto& c : shares) {
        const QString name = QString::fromUtf8(c.username);
        EXPECT_EQ(OwnProfileState::profileLink(QStringLiteral("https://s.example"), name), QString::fromUtf8(c.link));
        EXPECT_EQ(OwnProfileState::qrFileName(name), QString::fromUtf8(c.file));
    }
}

TEST_F(OwnProfileTest, TheUnreadBadgeCountsToNinetyNine)
{
    auto state = makeState(controller->repository());
    run(state->loadProfile());
    const struct {
        qint64 unread;
        const char* badge;
    } cases[] = {{0, ""}, {99, "99"}, {100, "99+"}, {5, "5"}};
    for (const auto& c : cases) {
        social.setUnreadCount(c.unread);
        run(state->loadUnreadCount());
        EXPECT_EQ(state->badgeText(), QString::fromUtf8(c.badge)) << c.unread;
    }
}

// The page made again (its tab rebuilt after a sign-in) starts before the old
// one goes: the profile's poll of counts and notifications runs on until the
// last view is gone. A profile without a display name shows it as a prompt.
TEST_F(OwnProfileTest, ThePollOutlivesARemadeViewAndAMissingNameIsAPrompt)
{
    auto state = makeState(controller->repository());
    state->start(); // the first view
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_TRUE(state->polling());
    state->start(); // the view made again
    state->setPolling(false); // the old view destroyed
    EXPECT_TRUE(state->polling()) << "the counts and the badge would stay as they are until a restart";
    state->setPolling(false);
    EXPECT_FALSE(state->polling());

    EXPECT_TRUE(state->displayNameMissing());
    EXPECT_EQ(state->shownDisplayName(), QStringLiteral("Display name"));
    state->setDisplayNameText(QStringLiteral("  Iron Castellan "));
    EXPECT_FALSE(state->displayNameMissing());
    EXPECT_EQ(state->shownDisplayName(), QStringLiteral("Iron Castellan"));
    state->setDisplayNameText(QStringLiteral("   "));
    EXPECT_TRUE(state->displayNameMissing());
}

// Sign-out empties the page at once (no previous account's profile, edit or
// "+" left) and it asks to sign in; a sign-in loads the account's profile
// without the page being shown again.
TEST_F(OwnProfileTest, ThePageFollowsSignOutAndSignInAtOnce)
{
    PublishProfileRequest published;
    published.username = QStringLiteral("castellan");
    published.lists = std::vector<Json>{};
    run(api->publishProfile(published));
    auto state = makeState(controller->repository());
    state->start();
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    ASSERT_TRUE(state->hasProfile());
    EXPECT_EQ(state->shownUsername(), QStringLiteral("@castellan"));

    run(device->identity->signOut());
    EXPECT_FALSE(state->hasProfile());
    EXPECT_TRUE(state->username().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_TRUE(state->notSignedIn());
    EXPECT_FALSE(state->hasProfile());

    run(device->identity->signInWithEmailAndPassword(kEmail, kPassword));
    ASSERT_TRUE(waitUntil([&] { return !state->loading() && state->hasProfile(); }));
    EXPECT_FALSE(state->notSignedIn());
    EXPECT_EQ(state->username(), QStringLiteral("castellan"));
}

// The add-to-profile popup and the compose sheet name the game system, not its id.
TEST_F(OwnProfileTest, RosterLinesNameTheGameSystem)
{
    auto roster = ArmyList::create(QStringLiteral("sys-352e-1"), generateUniqueId(), QStringLiteral("Patrol"));
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->points = 500;
    IRosterRepository& rosters = controller->repository();
    ASSERT_TRUE(run(rosters.saveArmyList(roster)).ok());
    run(rosters.loadArmyLists(true));
    auto state = makeState(rosters);
    const QString expected = QStringLiteral("500 pts · Warhammer 40,000 10th Edition");
    EXPECT_EQ(state->composeForRoster(roster->id).value("line").toString(), expected);
    bool seen = false;
    for (const QVariant& row : state->pickerRows()) {
        if (row.toMap().value("id").toString() == roster->id) {
            seen = true;
            EXPECT_EQ(row.toMap().value("line").toString(), expected);
        }
    }
    EXPECT_TRUE(seen);
}

namespace {

const QString kBromId = QStringLiteral("brom-0002");

ArmyListPtr savedRoster(IRosterRepository& rosters, const QString& name)
{
    auto roster = ArmyList::create(QStringLiteral("sys-352e-1"), generateUniqueId(), name);
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = QStringLiteral("Imperium - Space Marines");
    roster->points = 1000;
    EXPECT_TRUE(run(rosters.saveArmyList(roster)).ok());
    return roster;
}

FakeSocialBackend::Post postOf(const QString& userId, const QString& shareId, const QString& localId,
                               const QString& listName)
{
    FakeSocialBackend::Post post;
    post.userId = userId;
    post.shareId = shareId;
    post.localId = localId;
    post.listName = listName;
    post.catalogue = QStringLiteral("Imperium - Space Marines");
    post.gameSystem = QStringLiteral("wh40k-10e_main");
    post.detachment = QStringLiteral("Gladius Task Force");
    post.points = 1000;
    return post;
}

int rowOf(PostListModel& model, const QString& listName)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.posts().at(row).listName == listName) {
            return row;
        }
    }
    return -1;
}

} // namespace

// The page's posts reach the post cards whole: author, counts, the short
// faction line, comments and replies. A post whose roster is kept here opens
// from the library; one whose roster is gone is left to the card, which
// fetches the shared copy. Counts refreshed for the same posts keep the cards.
TEST_F(OwnProfilePostsTest, PostsReachTheCardsWithTheirCountsAndComments)
{
    IRosterRepository& rosters = controller->repository();
    const ArmyListPtr strike = savedRoster(rosters, QStringLiteral("Gladius Strike"));
    run(rosters.loadArmyLists(true));
    run(rosters.addPublicListWithCaption(strike->id, QStringLiteral("Fast and mean")));
    social.addPlayer({kUserId, QStringLiteral("castellan"), QStringLiteral("Iron Castellan"), QString(), {}});
    social.addPlayer({kBromId, QStringLiteral("Brom"), QString(), QString(), {}});
    FakeSocialBackend::Post kept = postOf(kUserId, QStringLiteral("share-strike"), strike->id, strike->name);
    kept.caption = QStringLiteral("Fast and mean");
    kept.likes = {kBromId};
    const qint64 keptId = social.addPost(kept);
    social.addPost(postOf(kUserId, QStringLiteral("share-old"), QStringLiteral("deleted-here"),
                          QStringLiteral("Old Crusade")));
    social.addComment(kBromId, keptId, QStringLiteral("Nice list"));
    social.follow(kBromId, kUserId);

    auto state = makeState(rosters);
    run(state->loadProfile());
    waitForOwnPosts(*state);
    PostListModel& model = *state->postsModel();
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 2 && model.posts().first().postId > 0; }));
    const int keptRow = rowOf(model, QStringLiteral("Gladius Strike"));
    const int goneRow = rowOf(model, QStringLiteral("Old Crusade"));
    ASSERT_GE(keptRow, 0);
    ASSERT_GE(goneRow, 0);
    EXPECT_TRUE(model.data(model.index(keptRow), PostListModel::HostOpensRole).toBool());
    EXPECT_FALSE(model.data(model.index(goneRow), PostListModel::HostOpensRole).toBool())
        << "a post whose roster is not kept here could not be opened";

    SocialUiServices cardServices;
    cardServices.api = [this] { return api; };
    PostCardState card(cardServices, model.data(model.index(keptRow), PostListModel::PostRole).value<PostFeedItem>(),
                       state->userId(), false);
    EXPECT_EQ(card.username(), QStringLiteral("@castellan"));
    EXPECT_EQ(card.initials(), QStringLiteral("IC"));
    EXPECT_EQ(card.caption(), QStringLiteral("Fast and mean"));
    EXPECT_EQ(card.factionLine(), QStringLiteral("Space Marines - Gladius Task Force"));
    EXPECT_EQ(card.likesText(), QStringLiteral("1 likes"));
    EXPECT_EQ(card.commentsText(), QStringLiteral("1 comments"));

    // The comments open, and the player answers Brom.
    card.toggleComments();
    ASSERT_TRUE(waitUntil([&] { return card.commentsLoaded(); }));
    ASSERT_EQ(card.comments().size(), 1);
    EXPECT_EQ(card.comments()[0].toMap()["text"].toString(), QStringLiteral("Nice list"));
    card.replyTo(0);
    card.submitComment(QStringLiteral("@Brom thanks!"));
    ASSERT_TRUE(waitUntil([&] { return !card.submitting() && card.comments().size() == 2; }));
    EXPECT_TRUE(card.comments()[1].toMap()["isReply"].toBool());
    EXPECT_EQ(social.commentTexts(keptId), (QStringList{QStringLiteral("Nice list"), QStringLiteral("thanks!")}));

    // Fresh counts of the same posts change the rows in place, and the card
    // the view asks for again with the fresher record is the one it has,
    // comments still open.
    SocialScreens screens;
    screens.attach(cardServices);
    QObject view;
    const QVariant before = model.data(model.index(keptRow), PostListModel::PostRole);
    auto* shown = qobject_cast<PostCardState*>(screens.createPostCard(before, state->userId(), false, &view));
    ASSERT_NE(shown, nullptr);
    shown->toggleComments();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    run(api->refreshOwnPosts(kUserId));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_GE(changes.count(), 1);
    EXPECT_EQ(model.posts().at(keptRow).commentCount, 2);
    const QVariant fresher = model.data(model.index(keptRow), PostListModel::PostRole);
    EXPECT_EQ(screens.createPostCard(fresher, state->userId(), false, &view), shown)
        << "a new card for a fresher record: the open comments close";
    EXPECT_TRUE(shown->showComments());
    EXPECT_EQ(shown->commentsText(), QStringLiteral("2 comments"));
}

// The counts open the follow lists of the signed-in user, once the user is known.
TEST_F(OwnProfilePostsTest, TheCountsOpenTheFollowLists)
{
    social.addPlayer({kUserId, QStringLiteral("castellan"), QString(), QString(), {}});
    social.addPlayer({kBromId, QStringLiteral("Brom"), QString(), QString(), {}});
    social.follow(kBromId, kUserId);
    auto state = makeState(controller->repository());
    QSignalSpy opened(state.get(), &OwnProfileState::followListRequested);
    EXPECT_FALSE(state->canOpenFollowLists());
    state->openFollowList(QStringLiteral("followers"));
    EXPECT_EQ(opened.count(), 0) << "opened before the user is known";

    run(state->loadProfile());
    ASSERT_TRUE(state->canOpenFollowLists());
    state->openFollowList(QStringLiteral("followers"));
    state->openFollowList(QStringLiteral("following"));
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened[0], (QVariantList{kUserId, QStringLiteral("followers"), 1}));
    EXPECT_EQ(opened[1], (QVariantList{kUserId, QStringLiteral("following"), 0}));
}

// A kept roster whose game system is not downloaded (by its exact name) is
// not opened: the page asks for the game system in a dialog.
TEST_F(OwnProfilePostsTest, AMissingGameSystemIsADialogAndNothingOpens)
{
    IRosterRepository& rosters = controller->repository();
    const ArmyListPtr strike = savedRoster(rosters, QStringLiteral("Gladius Strike"));
    run(rosters.loadArmyLists(true));
    run(rosters.ensurePublicListIdsLoaded());
    rosters.togglePublicListId(strike->id);
    downloaded = QStringList{QStringLiteral("wh40k-10e")};
    auto state = makeState(rosters);
    QSignalSpy asked(state.get(), &OwnProfileState::gameSystemRequired);
    ASSERT_EQ(state->posts().size(), 1);
    ASSERT_TRUE(state->posts()[0].toMap()["canOpen"].toBool());
    state->openPost(0);
    ASSERT_TRUE(asked.count() == 1 || asked.wait(5000));
    EXPECT_EQ(asked[0][0].toString(), QStringLiteral("The game system \"wh40k-10e_main\" is required to open this "
                                                     "list. Download it from the Build tab."));
    EXPECT_TRUE(notifier.currentMessage().isEmpty()) << "said in a passing message";
    EXPECT_TRUE(routes.isEmpty());

    downloaded = QStringList{QStringLiteral("wh40k-10e_main")};
    state->openPost(0);
    ASSERT_TRUE(waitUntil([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(routes[0].first, QStringLiteral("/view-roster"));
    EXPECT_EQ(routes[0].second.value<ArmyListPtr>()->name, QStringLiteral("Gladius Strike"));
    EXPECT_EQ(asked.count(), 1);
}

// The roster named in "Remove post?" is the one removed, though the posts
// came back from the backend in another order while the question was open.
TEST_F(OwnProfilePostsTest, TheRemovedPostIsTheOneAskedAbout)
{
    IRosterRepository& rosters = controller->repository();
    const ArmyListPtr first = savedRoster(rosters, QStringLiteral("Alpha Strike"));
    const ArmyListPtr second = savedRoster(rosters, QStringLiteral("Bravo Guard"));
    run(rosters.loadArmyLists(true));
    run(rosters.ensurePublicListIdsLoaded());
    rosters.togglePublicListId(first->id);
    rosters.togglePublicListId(second->id);
    social.addPlayer({kUserId, QStringLiteral("castellan"), QString(), QString(), {}});
    auto state = makeState(rosters);
    run(state->loadProfile());
    api->clearOwnPosts();
    // Until the backend answers the chosen rosters stand in, in the library's order;
    // the backend gives its posts newest first, the other way round.
    ASSERT_EQ(state->posts().size(), 2);
    const QString asked = state->posts()[0].toMap()["rosterId"].toString();
    const QString kept = state->posts()[1].toMap()["rosterId"].toString();
    for (const QString& id : {asked, kept}) {
        const ArmyListPtr roster = id == first->id ? first : second;
        social.addPost(postOf(kUserId, QStringLiteral("share-") + id, id, roster->name));
    }
    const QVariantMap removal = state->removalFor(0);
    EXPECT_EQ(removal["rosterId"].toString(), asked);
    const QString name = asked == first->id ? first->name : second->name;
    EXPECT_EQ(removal["question"].toString(), QStringLiteral("Remove \"%1\" from your public profile?").arg(name));

    run(api->refreshOwnPosts(kUserId));
    ASSERT_EQ(state->posts()[0].toMap()["rosterId"].toString(), kept);
    run(state->removePostAsync(removal));
    EXPECT_EQ(rosters.publicListIds(), QStringList{kept});
}

namespace {

QStringList listNames(const OwnProfileState& state)
{
    QStringList names;
    for (const QVariant& post : state.posts()) {
        names << post.toMap().value("listName").toString();
    }
    return names;
}

} // namespace

// Another installation of the player (nothing chosen for the profile here)
// whose fetch of the own posts fails: the page says so instead of "No posts
// yet", asks again by the poll, when shown again and by "Retry", and shows the
// post once the backend answers.
TEST_F(OwnProfilePostsTest, AFailedFetchOfTheOwnPostsIsNotNoPostsAndIsTriedAgain)
{
    social.addPlayer({kUserId, QStringLiteral("castellan"), QString(), QString(), {}});
    social.addPost(postOf(kUserId, QStringLiteral("share-strike"), QStringLiteral("kept-elsewhere"),
                          QStringLiteral("Gladius Strike")));
    const QString path = QStringLiteral("/api/profiles/") + kUserId + QStringLiteral("/posts");
    social.failPaths(path);
    auto state = makeState(controller->repository());
    state->start();
    ASSERT_TRUE(waitUntil([&] { return !state->loading() && api->ownPostsFailed(); }));
    ASSERT_TRUE(state->hasProfile());
    EXPECT_FALSE(state->showEmptyPosts()) << "\"No posts yet\" for a player who has a post";
    EXPECT_TRUE(state->showPostsFailed());
    EXPECT_TRUE(state->posts().isEmpty());

    const struct {
        const char* way;
        std::function<void()> ask;
    } ways[] = {
        {"the poll", [&] { state->pollMetadata(); }},
        {"the page shown again", [&] { state->start(); }},
        {"Retry", [&] { state->retryPosts(); }},
    };
    for (const auto& w : ways) {
        const int before = social.countOf(path);
        w.ask();
        EXPECT_TRUE(waitUntil([&] { return social.countOf(path) > before && !api->refreshingOwnPosts(); })) << w.way;
        EXPECT_TRUE(state->showPostsFailed()) << w.way;
        EXPECT_FALSE(state->showEmptyPosts()) << w.way;
    }

    social.failPaths(QString());
    run(state->pollMetadata());
    EXPECT_TRUE(waitUntil([&] { return listNames(*state) == QStringList{QStringLiteral("Gladius Strike")}; }))
        << listNames(*state).join(", ").toStdString();
    EXPECT_FALSE(state->showEmptyPosts());
    EXPECT_FALSE(state->showPostsFailed());
    // Known now, they are asked again all the same: another installation may have posted.
    const int fetched = social.countOf(path);
    run(state->pollMetadata());
    EXPECT_TRUE(waitUntil([&] { return social.countOf(path) > fetched && !api->refreshingOwnPosts(); }));
}

// The account's profile and posts made on another installation after this
// page loaded and found no profile: each showing again and each poll asks
// again, and the profile is taken whole while nothing was typed here; typed
// edits are kept.
TEST_F(OwnProfilePostsTest, WhatAnotherInstallationPostsShowsWhenShownAgainAndOnThePoll)
{
    auto state = makeState(controller->repository());
    state->start();
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    ASSERT_FALSE(state->hasProfile());
    EXPECT_TRUE(state->showEmptyPosts());

    social.addPlayer({kUserId, QStringLiteral("castellan"), QStringLiteral("Castellan Ord"), QString(), {}});
    const struct {
        const char* way;
        QString listName;
        std::function<void()> ask;
    } ways[] = {
        {"the page shown again", QStringLiteral("Gladius Strike"), [&] { state->shown(); }},
        {"the poll", QStringLiteral("Vanguard Line"), [&] { state->pollMetadata(); }},
    };
    QStringList posted;
    for (const auto& w : ways) {
        social.addPost(postOf(kUserId, w.listName + QStringLiteral("-share"), w.listName, w.listName));
        posted.prepend(w.listName);
        w.ask();
        EXPECT_TRUE(waitUntil([&] { return listNames(*state) == posted && state->hasProfile(); }))
            << w.way << ": " << listNames(*state).join(", ").toStdString();
        EXPECT_FALSE(state->showEmptyPosts()) << w.way;
        EXPECT_EQ(state->displayName(), QStringLiteral("Castellan Ord")) << w.way;
        EXPECT_FALSE(state->dirty()) << w.way;
    }

    // Typed here before the profile was made elsewhere: the poll keeps the edit.
    api->clearOwnPosts();
    social.restore(nlohmann::ordered_json::object());
    auto other = makeState(controller->repository());
    other->start();
    ASSERT_TRUE(waitUntil([&] { return !other->loading(); }));
    ASSERT_FALSE(other->hasProfile());
    other->setDisplayNameText(QStringLiteral("Typed Here"));
    social.addPlayer({kUserId, QStringLiteral("castellan"), QStringLiteral("Castellan Ord"), QString(), {}});
    run(other->pollMetadata());
    EXPECT_FALSE(other->hasProfile());
    EXPECT_EQ(other->displayName(), QStringLiteral("Typed Here"));
    EXPECT_TRUE(other->dirty());
}

// "No posts yet" is said once it is known: from the fetched posts, or from a
// profile that counts no lists while the fetch is out. A failed fetch is said
// as such.
TEST_F(OwnProfilePostsTest, NoPostsYetIsSaidOnceItIsKnown)
{
    social.addPlayer({kUserId, QStringLiteral("castellan"), QString(), QString(), {}});
    const QString path = QStringLiteral("/api/profiles/") + kUserId + QStringLiteral("/posts");
    {
        auto state = makeState(controller->repository());
        run(state->loadProfile());
        ASSERT_TRUE(waitUntil([&] { return api->ownPostsLoaded(); }));
        EXPECT_TRUE(state->showEmptyPosts());
        EXPECT_FALSE(state->showPostsFailed());
    }
    {
        api->clearOwnPosts();
        social.failPaths(path);
        auto state = makeState(controller->repository());
        run(state->loadProfile());
        ASSERT_TRUE(waitUntil([&] { return api->ownPostsFailed(); }));
        EXPECT_FALSE(state->showEmptyPosts());
        EXPECT_TRUE(state->showPostsFailed());
    }
    {
        api->clearOwnPosts();
        social.failPaths(QString());
        backend.http().on("GET", path,
                          FakeReply{200, {{"Content-Type", "application/json"}}, R"({"items":[]})",
                                    std::chrono::milliseconds(800)});
        auto state = makeState(controller->repository());
        run(state->loadProfile());
        ASSERT_TRUE(api->refreshingOwnPosts());
        EXPECT_TRUE(state->showEmptyPosts()) << "the profile counts no lists";
        EXPECT_FALSE(state->showPostsFailed());
        ASSERT_TRUE(waitUntil([&] { return api->ownPostsLoaded(); }));
        EXPECT_TRUE(state->showEmptyPosts());
    }
}

// Signed out and in again as another account while a load of the first
// account's profile and a fetch of its posts are still out: the page shows
// no one's posts while signed out, then the new account's profile and
// posts, and the late answers do not bring the first account's back.
TEST_F(OwnProfilePostsTest, AnotherAccountSeesItsOwnPostsNotALateAnswerForTheFirst)
{
    const QString bromEmail = QStringLiteral("brom@example.org");
    identity.addAccount(bromEmail, kPassword, kBromId);
    documents.setDocument(QStringLiteral("users/") + kBromId, FakeJson{{"username", {{"stringValue", "Brom"}}}});
    social.addPlayer({kUserId, QStringLiteral("castellan"), QString(), QString(), {}});
    social.addPlayer({kBromId, QStringLiteral("Brom"), QString(), QString(), {}});
    social.addPost(postOf(kUserId, QStringLiteral("share-strike"), QStringLiteral("strike"),
                          QStringLiteral("Gladius Strike")));
    social.addPost(postOf(kBromId, QStringLiteral("share-wall"), QStringLiteral("wall"), QStringLiteral("Shield Wall")));
    // Patient enough for the late answer below.
    CloudSettings patient = syncSettings();
    patient.requestLimit = std::chrono::seconds(10);
    api = std::make_shared<PublicProfileApiService>(patient, tokens);
    auto state = makeState(controller->repository());
    state->start();
    ASSERT_TRUE(waitUntil([&] { return listNames(*state) == QStringList{QStringLiteral("Gladius Strike")}; }));

    // A refresh of the first account's posts (after a publish, say) that answers late.
    const QString path = QStringLiteral("/api/profiles/") + kUserId + QStringLiteral("/posts");
    const QByteArray late = R"({"items":[{"postId":1,"shareId":"share-strike","userId":")" + kUserId.toUtf8()
                            + R"(","username":"castellan","listName":"Gladius Strike"}]})";
    backend.http().on("GET", path,
                      FakeReply{200, {{"Content-Type", "application/json"}}, late, std::chrono::milliseconds(3000)});
    backend.http().clearRequests();
    auto stale = api->refreshOwnPosts(kUserId);
    ASSERT_TRUE(waitUntil([&] { return !backend.http().requestsTo(path).isEmpty(); }));
    // A load of the page (its "Retry", say) whose profile answers late.
    const QString metadataPath = QStringLiteral("/api/profiles/") + kUserId + QStringLiteral("/metadata");
    const QByteArray lateProfile = R"({"userId":")" + kUserId.toUtf8()
                                   + R"(","username":"castellan","profileUrl":"x","profileVersion":"1","totalLists":1})";
    backend.http().on("GET", metadataPath,
                      FakeReply{200, {{"Content-Type", "application/json"}}, lateProfile, std::chrono::milliseconds(3000)});
    auto staleLoad = state->loadProfile();
    ASSERT_TRUE(waitUntil([&] { return !backend.http().requestsTo(metadataPath).isEmpty(); }));

    run(device->identity->signOut());
    ASSERT_TRUE(waitUntil([&] { return !state->loading() && state->notSignedIn(); }));
    EXPECT_TRUE(state->posts().isEmpty()) << listNames(*state).join(", ").toStdString();

    run(device->identity->signInWithEmailAndPassword(bromEmail, kPassword));
    ASSERT_TRUE(waitUntil([&] { return listNames(*state) == QStringList{QStringLiteral("Shield Wall")}; }))
        << listNames(*state).join(", ").toStdString();
    ASSERT_FALSE(stale.isReady()) << "the late answer came before the sign-in: nothing to test";
    ASSERT_FALSE(staleLoad.isReady());
    run(std::move(stale));
    run(std::move(staleLoad));
    ASSERT_TRUE(waitUntil([&] { return !api->refreshingOwnPosts(); }));
    EXPECT_EQ(state->userId(), kBromId);
    EXPECT_EQ(state->shownUsername(), QStringLiteral("@Brom")) << "the first account's profile came back";
    EXPECT_EQ(listNames(*state), QStringList{QStringLiteral("Shield Wall")}) << "the first account's posts came back";
}

// The page goes (the app closes) while its publish is out: the answer that
// comes afterwards touches nothing of it.
TEST_F(OwnProfilePostsTest, APublishAnsweredAfterThePageWentLeavesItAlone)
{
    IRosterRepository& rosters = controller->repository();
    const ArmyListPtr strike = savedRoster(rosters, QStringLiteral("Gladius Strike"));
    run(rosters.loadArmyLists(true));
    run(rosters.addPublicListWithCaption(strike->id, QStringLiteral("Fast and mean")));
    social.addPlayer({kUserId, QStringLiteral("castellan"), QString(), QString(), {}});
    auto state = makeState(rosters);
    run(state->loadProfile());
    ASSERT_TRUE(state->hasProfile());
    const QString path = QStringLiteral("/api/profiles/publish");
    backend.http().on("POST", path,
                      FakeReply{200, {{"Content-Type", "application/json"}},
                                R"({"userId":"user-4711","username":"castellan","profileVersion":"1","profileUrl":"x"})",
                                std::chrono::milliseconds(300)});
    auto publishing = state->publish();
    ASSERT_TRUE(waitUntil([&] { return !backend.http().requestsTo(path).isEmpty(); }));
    state.reset();
    EXPECT_TRUE(waitUntil([&] { return publishing.isReady(); }));
}
