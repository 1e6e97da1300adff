// Publishing rosters on the public profile: the content hash, the user-name
// rule, the stored share cache, sharing only what changed, and republishing
// after a sync run, against the loopback backend and a real sync engine.

#include "../cloud/sync_fixture.h"

#include "cloud/sync_engine_factory.h"
#include "engine/app_controller.h"
#include "engine/iapplifecycle.h"
#include "engine/irosterrepository.h"
#include "fakes/fake_publishing_backend.h"
#include "social/post_auto_republish_service.h"
#include "social/profile_publishing.h"
#include "social/public_profile_api_service.h"
#include "support/log_capture.h"

#include <QFile>
#include <QSignalSpy>

using namespace varnhold;
using namespace varnhold::test;

TEST(ProfilePublishing, ContentHashIsTheMd5OfTheUtf8Text)
{
    // The first two digests are the well-known MD5 values of the empty text and of "abc", so an
    // ordinary MD5 tool can confirm them.
    const struct {
        QString xml;
        const char* md5;
    } cases[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        // Two bytes in UTF-8 (c3 a9), not the one Latin-1 byte.
        {QStringLiteral("\u00e9"), "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rosterContentHash(c.xml), QLatin1String(c.md5)) << qPrintable(c.xml);
    }
    // White space is not normalised: a trailing newline alone gives another hash, and a roster
    // with another hash is shared again.
    EXPECT_NE(rosterContentHash(QStringLiteral("<roster/>")), rosterContentHash(QStringLiteral("<roster/>\n")));
}

TEST(ProfilePublishing, UserNamesFollowTheRuleAndAccountNamesAreRepaired)
{
    // The field text is trimmed and loses one leading "@" before it is judged, which is why
    // "@@abc" still holds an "@" and fails. The length limits show in the rows: 2 characters fail
    // and 3 pass, 30 pass and 31 fail.
    const struct {
        QString typed;
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("@abc"), QStringLiteral("abc"), true},
        {QStringLiteral("  @Cas.tel-lan_9 "), QStringLiteral("Cas.tel-lan_9"), true},
        {QStringLiteral("ab"), QStringLiteral("ab"), false},
        {QString(30, u'x'), QString(30, u'x'), true},
        {QString(31, u'x'), QString(31, u'x'), false},
        {QStringLiteral("two words"), QStringLiteral("two words"), false},
        {QStringLiteral("@@abc"), QStringLiteral("@abc"), false},
        {QStringLiteral("na\u00efve"), QStringLiteral("na\u00efve"), false},
        {QStringLiteral("../etc"), QStringLiteral("../etc"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usernameFromField(c.typed), c.name);
        EXPECT_EQ(isValidUsername(usernameFromField(c.typed)), c.valid) << qPrintable(c.typed);
    }
    // Repair trims the ends and turns inner spaces into "_". A typed name gets no such help: "two
    // words" above stays as it is and is refused.
    EXPECT_EQ(repairUsername(QStringLiteral("  Iron Father Kor  ")), QStringLiteral("Iron_Father_Kor"));
    EXPECT_TRUE(isValidUsername(repairUsername(QStringLiteral("Iron Father Kor"))));
}

TEST(ProfilePublishing, ShareCacheReadsKeepOrDropWholeEntries)
{
    const auto parse = [](const char* text) { return shareCacheFromJson(Json::parse(text)); };
    EXPECT_TRUE(parse("[]").isEmpty());
    EXPECT_TRUE(parse("\"x\"").isEmpty());
    // One value that is not an object drops the whole cache.
    EXPECT_TRUE(parse(R"({"a":{"shareId":"s","contentHash":"h"},"b":3})").isEmpty());
    // Inside an entry that is an object the reader is lenient: a missing or null field becomes
    // empty text and the number 7 becomes "7". An empty share id later makes the roster be shared
    // again.
    const ShareCache read = parse(R"({"a":{"shareId":"s"},"b":{"shareId":7,"contentHash":null},"c":{}})");
    EXPECT_EQ(read.value("a"), (ShareCacheEntry{"s", ""}));
    EXPECT_EQ(read.value("b"), (ShareCacheEntry{"7", ""}));
    EXPECT_EQ(read.value("c"), (ShareCacheEntry{"", ""}));
    // The key with a space shows that roster ids come through the round trip unchanged.
    const ShareCache cache{{"r1", {"s1", "h1"}}, {"r 2", {"s2", "h2"}}};
    EXPECT_EQ(shareCacheFromJson(shareCacheToJson(cache)), cache);

    // The id is the last part of the path, with a trailing slash ignored. An address without a
    // path gives an empty id, not the host.
    EXPECT_EQ(shareIdFromAddress(QStringLiteral("https://x.example/s/abc123")), QStringLiteral("abc123"));
    EXPECT_EQ(shareIdFromAddress(QStringLiteral("https://x.example/s/abc123/")), QStringLiteral("abc123"));
    EXPECT_EQ(shareIdFromAddress(QStringLiteral("https://x.example")), QString());
    EXPECT_EQ(shareIdFromAddress(QStringLiteral("https://x.example/")), QString());
}

namespace {

// A signed-in player with a roster library, its sync engine and the social backend.
class PublishTest : public SyncTest {
protected:
    PublishTest()
    {
        // The device comes first because the configuration and the services below take plain
        // addresses from it, such as that of its connectivity. It is also declared before the
        // factory and the controller, so it is destroyed after them.
        device = makeDevice();
        ListSyncService::Config base;
        base.identity = device->identity;
        base.storage = device->storage;
        base.api = device->api;
        base.connectivity = &device->connectivity;
        base.timings = quietTimings();
        base.clock = clock;
        // Returns at once, so pauses the engine asks for through this hook cost the tests no real
        // time.
        base.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        factory = std::make_unique<SyncEngineFactory>(base);
        AppControllerServices services;
        services.identity = device->identity.get();
        services.secureStorage = device->storage;
        services.connectivity = &device->connectivity;
        services.syncEngines = factory.get();
        controller = std::make_unique<AppController>(services);
        // The factory and the controller need each other: the controller is built with the
        // factory's address, and the repository the factory needs exists only once the controller
        // does. Keep this as a second step, before an engine is created.
        factory->setRepository(&controller->repository());
        // The token function holds the identity weakly, so the API service does not keep it alive.
        // Once the identity is gone the function returns no token instead of touching a dead
        // object.
        std::weak_ptr<FirebaseRestService> weak = device->identity;
        api = std::make_shared<PublicProfileApiService>(syncSettings(), [weak]() -> QCoro::Task<std::optional<QString>> {
            auto identity = weak.lock();
            if (!identity) {
                co_return std::nullopt;
            }
            auto t = identity->getIdToken();
            std::optional<QString> token = co_await std::move(t);
            co_return token;
        });
    }

    // Closes the current engine while the controller, the factory and the device still exist,
    // since the members are destroyed after this body has run. Without a current engine there is
    // nothing to do.
    ~PublishTest() override
    {
        if (auto engine = factory->current()) {
            engine->onClose();
        }
    }

    IRosterRepository& rosters() { return controller->repository(); }

    // Holds the plain address of the controller's repository, so a publisher or service built from
    // it must not outlive the controller.
    ProfilePublisher::Deps deps() { return {device->identity, &rosters(), device->storage, nullptr}; }

    // Saves the roster, reloads the list, and then marks it public with the caption "About" and
    // its name, which the sharing test looks for. The returned object is the one to hand to
    // change().
    ArmyListPtr addRoster(const QString& name, bool isPublic = true)
    {
        auto roster = ArmyList::create(QStringLiteral("sys-10e"), generateUniqueId(), name);
        roster->points = 500;
        EXPECT_TRUE(run(rosters().saveArmyList(roster)).ok());
        run(rosters().loadArmyLists(true));
        if (isPublic) {
            run(rosters().addPublicListWithCaption(roster->id, QStringLiteral("About ") + name));
        }
        return roster;
    }

    // Five more points alter the saved text and with it the content hash, which is what makes a
    // roster count as changed.
    void change(const ArmyListPtr& roster)
    {
        roster->points += 5;
        EXPECT_TRUE(run(rosters().saveArmyList(roster)).ok());
    }

    // Looks an entry up by roster id, so tests do not depend on the order of the entries. An
    // unknown id and a missing caption both give empty text.
    std::string captionIn(const SharedRosters& shared, const QString& rosterId) const
    {
        for (const Json& entry : shared.entries) {
            if (entry.value("id", std::string()) == rosterId.toStdString()) {
                return entry.value("caption", std::string());
            }
        }
        return {};
    }

    // Empty text means that either the entry or its share id is missing.
    QString shareIdIn(const SharedRosters& shared, const QString& rosterId) const
    {
        for (const Json& entry : shared.entries) {
            if (entry.value("id", std::string()) == rosterId.toStdString()) {
                return QString::fromStdString(entry.value("shareId", std::string()));
            }
        }
        return {};
    }

    // Declared first and so destroyed last of these members: the roster files live in this folder
    // while the controller works on them.
    TempDataDir data;
    std::unique_ptr<Device> device;
    std::unique_ptr<SyncEngineFactory> factory;
    std::unique_ptr<AppController> controller;
    std::shared_ptr<PublicProfileApiService> api;
    // Uses the HTTP server of the inherited backend, which already exists here because base
    // classes are constructed before members.
    FakePublishingBackend social{backend.http()};
};

} // namespace

TEST_F(PublishTest, OnlyRostersWhoseTextChangedAreSharedAgain)
{
    const ArmyListPtr a = addRoster(QStringLiteral("Iron Hands"));
    const ArmyListPtr b = addRoster(QStringLiteral("Raven Guard"));
    addRoster(QStringLiteral("Not public"), false);
    ProfilePublisher publisher(deps());
    // One cache is handed to every pass in this test. The publisher updates it in place, and the
    // next pass compares the rosters with what the one before it left there.
    auto cache = std::make_shared<ShareCache>();

    const SharedRosters first = run(publisher.shareChosenRosters(cache));
    // Three rosters exist, but the one that is not public is neither shared nor listed.
    EXPECT_EQ(first.created, 2);
    ASSERT_EQ(first.entries.size(), 2u);
    EXPECT_EQ(captionIn(first, a->id), "About Iron Hands");
    EXPECT_EQ(backend.shareIds().size(), 2);

    // Nothing changed: the same share ids, no new share.
    const SharedRosters second = run(publisher.shareChosenRosters(cache));
    EXPECT_EQ(second.created, 0);
    EXPECT_EQ(shareIdIn(second, a->id), shareIdIn(first, a->id));
    EXPECT_EQ(shareIdIn(second, b->id), shareIdIn(first, b->id));
    EXPECT_EQ(backend.shareIds().size(), 2);

    // One roster changed: exactly one new share, for it.
    change(b);
    const SharedRosters third = run(publisher.shareChosenRosters(cache));
    EXPECT_EQ(third.created, 1);
    EXPECT_EQ(shareIdIn(third, a->id), shareIdIn(first, a->id));
    EXPECT_NE(shareIdIn(third, b->id), shareIdIn(first, b->id));
    // The cached hash has to be that of the text the repository returns now, or the next pass
    // would share this roster again without a change.
    EXPECT_EQ(cache->value(b->id).contentHash, rosterContentHash(run(rosters().getRosterXml(b->id))));

    // A cached entry with the right hash but no share id is shared again.
    (*cache)[a->id].shareId.clear();
    const SharedRosters fourth = run(publisher.shareChosenRosters(cache));
    EXPECT_EQ(fourth.created, 1);
    EXPECT_FALSE(shareIdIn(fourth, a->id).isEmpty());

    // A public roster whose file is gone is left out and named.
    ASSERT_TRUE(QFile::remove(data.filePath(QStringLiteral("army_lists/%1.xml").arg(a->id))));
    // With the cached entry gone as well as the file, neither a text nor an old share id is left
    // for this roster.
    cache->remove(a->id);
    const SharedRosters fifth = run(publisher.shareChosenRosters(cache));
    EXPECT_EQ(fifth.entries.size(), 1u);
    // Skipped rosters are listed by name, not by id.
    EXPECT_EQ(fifth.skipped, QStringList{QStringLiteral("Iron Hands")});
}

TEST_F(PublishTest, TheCacheSurvivesInTheSecureStore)
{
    addRoster(QStringLiteral("Iron Hands"));
    ProfilePublisher publisher(deps());
    auto cache = std::make_shared<ShareCache>();
    run(publisher.shareChosenRosters(cache));
    run(publisher.saveCache(*cache));
    // A second publisher has nothing in memory from the first, so what it loads must come from the
    // device's storage.
    ProfilePublisher later(deps());
    auto reread = std::make_shared<ShareCache>(run(later.loadCache(QStringLiteral("x: "))));
    EXPECT_EQ(*reread, *cache);
    // The reread cache is good enough to work with: no roster is shared a second time.
    EXPECT_EQ(run(later.shareChosenRosters(reread)).created, 0);
}

namespace {

// Adds a published profile and the republishing service to the fixture, with the service's pauses
// recorded instead of slept through.
class RepublishTest : public PublishTest {
protected:
    // Both rosters published, as the own profile page does it.
    void publishAll()
    {
        ProfilePublisher publisher(deps());
        auto cache = std::make_shared<ShareCache>();
        const SharedRosters shared = run(publisher.shareChosenRosters(cache));
        PublishProfileRequest request;
        request.username = QStringLiteral("Castellan");
        request.lists = shared.entries;
        run(api->publishProfile(request));
        // The service works from the stored cache, not from this local one. Without the save, a
        // later pass would have no hashes to recognise unchanged rosters by.
        run(publisher.saveCache(*cache));
    }

    std::unique_ptr<PostAutoRepublishService> makeService()
    {
        PostAutoRepublishService::Deps d;
        d.publishing = deps();
        d.api = api;
        d.lifecycle = &controller->appLifecycle();
        // Notes the length of the pause and returns at once. It writes into the fixture, so the
        // service must not outlive it.
        d.wait = [this](std::chrono::milliseconds ms) -> QCoro::Task<> {
            waits.append(ms);
            co_return;
        };
        auto service = std::make_unique<PostAutoRepublishService>(std::move(d));
        service->onInit();
        return service;
    }

    // Runs a full sync and waits for the pass it starts.
    QList<QVariant> syncAndWaitForPass(PostAutoRepublishService& service)
    {
        // The spy has to exist before the sync starts, since the pass may already end while the
        // sync is being run.
        QSignalSpy pass(&service, &PostAutoRepublishService::passEnded);
        auto engine = factory->current();
        // An earlier sync may have left this flag true. Clearing it makes sure that the true
        // checked below belongs to this run.
        engine->setSyncCompleted(false);
        run(engine->runFullSync(SyncKind::Manual));
        EXPECT_TRUE(engine->syncCompleted());
        // The pass may have ended already; if not, wait up to five seconds for it.
        EXPECT_TRUE(pass.count() == 1 || pass.wait(5000));
        // The signal carries three counts: updated, unchanged and failed. An empty list stands for
        // no pass, which does not match the counts the callers expect.
        return pass.isEmpty() ? QList<QVariant>{} : pass.takeFirst();
    }

    // The share that the player's post for this roster points to at the moment, as the social
    // backend holds it.
    QString postShareOf(const QString& rosterId) const { return social.postShareOf(kUserId, rosterId); }

    QList<std::chrono::milliseconds> waits;
};

} // namespace

TEST_F(RepublishTest, WatchesAnEngineThatExistedBeforeItStarted)
{
    // The engine is created before the service, so the service has to pick up an existing engine
    // and not just wait for a new one.
    run(controller->initializeSyncServiceIfNeeded());
    ASSERT_TRUE(factory->current());
    auto service = makeService();
    EXPECT_TRUE(service->isListening());

    // And follows sign-out and the next sign-in.
    controller->appLifecycle().cleanupSyncService();
    EXPECT_FALSE(service->isListening());
    run(controller->initializeSyncServiceIfNeeded());
    EXPECT_TRUE(service->isListening());
}

TEST_F(RepublishTest, ASyncRepublishesTheChangedPublicRosterOnly)
{
    const ArmyListPtr a = addRoster(QStringLiteral("Iron Hands"));
    const ArmyListPtr b = addRoster(QStringLiteral("Raven Guard"));
    const ArmyListPtr hidden = addRoster(QStringLiteral("Not public"), false);
    run(controller->initializeSyncServiceIfNeeded());
    run(factory->current()->runFullSync(SyncKind::Manual)); // all three uploaded before the profile exists
    publishAll();
    auto service = makeService();
    // Taken after publishing, so that the checks below count what the pass itself adds.
    const int shares = int(backend.shareIds().size());
    const QString oldShare = postShareOf(b->id);
    const QString keptShare = postShareOf(a->id);

    // The player changes one public roster and one off the profile.
    change(b);
    change(hidden);
    LogCapture logs;
    const QList<QVariant> counts = syncAndWaitForPass(*service);
    // One updated and none unchanged: the untouched public roster is not counted at all, and
    // neither is the changed one that is off the profile.
    EXPECT_EQ(counts, (QList<QVariant>{1, 0, 0}));
    EXPECT_EQ(int(backend.shareIds().size()), shares + 1);
    EXPECT_EQ(social.reshareCount(), 1);
    EXPECT_NE(postShareOf(b->id), oldShare);
    EXPECT_EQ(postShareOf(a->id), keptShare);
    EXPECT_TRUE(logs.contains(QStringLiteral("PostAutoRepublish: 1 updated, 0 unchanged, 0 failed")));

    // The cache was written: a pass over the same content makes nothing new.
    auto engine = factory->current();
    engine->setSyncCompleted(false);
    QSignalSpy pass(service.get(), &PostAutoRepublishService::passEnded);
    // Called directly, without a sync. The call is run to its end, so the signal has been seen by
    // the time the count is checked.
    run(service->checkAndRepublishModifiedPosts());
    ASSERT_EQ(pass.count(), 1);
    // The same roster now counts as unchanged, because its hash matches the one the first pass
    // stored.
    EXPECT_EQ(pass.first(), (QList<QVariant>{0, 1, 0}));
    EXPECT_EQ(social.reshareCount(), 1);
}

TEST_F(RepublishTest, ARefusedReshareIsTriedTwiceAndNotCached)
{
    const ArmyListPtr a = addRoster(QStringLiteral("Iron Hands"));
    run(controller->initializeSyncServiceIfNeeded());
    run(factory->current()->runFullSync(SyncKind::Manual));
    auto service = makeService();
    // The profile exists but has no post for the roster: the reshare is a 404.
    PublishProfileRequest request;
    request.username = QStringLiteral("Castellan");
    request.lists = std::vector<Json>{};
    run(api->publishProfile(request));
    // Kept for comparison at the end: a failed reshare must leave the stored cache as it was.
    const Json before = run(device->storage->getProfileShareCache());

    change(a);
    LogCapture logs;
    const QList<QVariant> counts = syncAndWaitForPass(*service);
    EXPECT_EQ(counts, (QList<QVariant>{0, 0, 1}));
    EXPECT_EQ(backend.shareIds().size(), 2); // a share for each attempt
    EXPECT_TRUE(logs.contains(QStringLiteral("PostAutoRepublish: 0 updated, 0 unchanged, 1 failed")));
    // A refusal is retried without a pause; the network failure in the next test does get one.
    EXPECT_TRUE(waits.isEmpty());
    // Had the new hash been stored, a later pass would take the roster for unchanged and its post
    // would stay out of date.
    EXPECT_EQ(run(device->storage->getProfileShareCache()), before);
}

TEST_F(RepublishTest, ANetworkFailureWaitsTwoSecondsBeforeTheSecondAttempt)
{
    const ArmyListPtr a = addRoster(QStringLiteral("Iron Hands"));
    run(controller->initializeSyncServiceIfNeeded());
    run(factory->current()->runFullSync(SyncKind::Manual));
    publishAll();
    auto service = makeService();
    change(a);
    // Two drops use up the whole first attempt, the request and its automatic resend. The third
    // request, which belongs to the service's second attempt, gets through.
    int drops = 0;
    backend.setFaultPicker([&drops](const RecordedRequest& r) {
        // Two: the network layer sends a dropped request once more by itself.
        if (r.path == u"/api/shares" && drops < 2) {
            ++drops;
            return Fault::Drop;
        }
        return Fault::None;
    });
    backend.setFaultsBeforeAction(true);
    LogCapture logs;
    const QList<QVariant> counts = syncAndWaitForPass(*service);
    // A roster that succeeds on the second attempt counts as updated, not as failed.
    EXPECT_EQ(counts, (QList<QVariant>{1, 0, 0})) << qPrintable(logs.messages().join("\n"));
    // Exactly one pause, as recorded by the wait hook; the test does not really spend the two
    // seconds.
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds>{std::chrono::seconds(2)}));
}

TEST_F(RepublishTest, ACompletionDuringAPassStartsNoSecondOne)
{
    addRoster(QStringLiteral("Iron Hands"));
    run(controller->initializeSyncServiceIfNeeded());
    run(factory->current()->runFullSync(SyncKind::Manual));
    auto service = makeService();
    QSignalSpy pass(service.get(), &PostAutoRepublishService::passEnded);
    // A QCoro task starts running when it is called, up to its first suspension, so the service is
    // already busy on the next line although nothing has awaited the task yet.
    auto first = service->checkAndRepublishModifiedPosts();
    EXPECT_TRUE(service->isRunning());
    run(service->checkAndRepublishModifiedPosts()); // dropped at once
    // Drives the suspended first pass to its end; the single signal counted below comes from it.
    run(std::move(first));
    EXPECT_EQ(pass.count(), 1);
}
