// Two installations of one player, each with its real roster library and sync
// engine writing one folder, against the loopback backend. The editor's saves
// and the sync engine's writes race; every window between them is held open in
// turn, then the two race at random. No saved edit may be lost: each one is
// still in the roster, in a copy kept of it, or on the server, and the player
// is told of each copy by name.

#include "installations.h"

#include "support/log_capture.h"

#include <random>

using namespace varnhold;
using namespace varnhold::test;

TEST_F(RosterWriteRaces, EachWindowBetweenASaveAndASyncHeldOpen)
{
    enum class Window {
        SaveHeldWhileFullSyncTakesTheirs,   // the save accepted, its write not yet made
        SaveHeldWhileSingleSyncTakesTheirs,
        TheirsHeldWhileTheEditorSaves,      // the server copy accepted, its write not yet made
        DownloadInFlightWhileTheEditorSaves, // the sync decided, its copy still on the way
        SaveHeldWhileTheirDeletionIsApplied,
    };
    struct Case {
        const char* what;
        Window window;
        int releaseAfterMs;
    };
    const Case cases[] = {
        {"save held, full sync, released at once", Window::SaveHeldWhileFullSyncTakesTheirs, 0},
        {"save held, full sync, released late", Window::SaveHeldWhileFullSyncTakesTheirs, 150},
        {"save held, single-list sync, released at once", Window::SaveHeldWhileSingleSyncTakesTheirs, 0},
        {"save held, single-list sync, released late", Window::SaveHeldWhileSingleSyncTakesTheirs, 150},
        {"their copy held, editor saves, released at once", Window::TheirsHeldWhileTheEditorSaves, 0},
        {"their copy held, editor saves, released late", Window::TheirsHeldWhileTheEditorSaves, 150},
        {"their copy downloading, editor saves early", Window::DownloadInFlightWhileTheEditorSaves, 20},
        {"their copy downloading, editor saves late", Window::DownloadInFlightWhileTheEditorSaves, 200},
        {"save held, their deletion applied, released at once", Window::SaveHeldWhileTheirDeletionIsApplied, 0},
        {"save held, their deletion applied, released late", Window::SaveHeldWhileTheirDeletionIsApplied, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.clearAccount();
        backend.setFaultPicker({});
        auto [a, b, id] = twoSharingARoster();
        ASSERT_TRUE(b->editing);

        // The other installation's edit (or deletion) reaches the server first.
        if (c.window == Window::SaveHeldWhileTheirDeletionIsApplied) {
            run(b->library->deleteArmyList(id));
        } else {
            ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
        }
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);

        switch (c.window) {
        case Window::SaveHeldWhileFullSyncTakesTheirs:
        case Window::SaveHeldWhileSingleSyncTakesTheirs:
        case Window::SaveHeldWhileTheirDeletionIsApplied: {
            a->held.holdFor("mine");
            auto save = edit(*a, QStringLiteral("mine"));
            a->held.releaseAfter(c.releaseAfterMs);
            if (c.window == Window::SaveHeldWhileSingleSyncTakesTheirs) {
                run(a->device->engine->syncSingleListOnly(id));
            } else {
                fullSync(*a);
            }
            EXPECT_TRUE(run(std::move(save)));
            break;
        }
        case Window::TheirsHeldWhileTheEditorSaves: {
            a->held.holdFor("theirs");
            auto sync = a->device->engine->runFullSync(SyncKind::Manual);
            // The editor still shows the version it read: its edit is based on that.
            QTimer::singleShot(10, [&] { edit(*a, QStringLiteral("mine")); });
            a->held.releaseAfter(c.releaseAfterMs + 20);
            run(std::move(sync));
            break;
        }
        case Window::DownloadInFlightWhileTheEditorSaves: {
            backend.setFaultPicker([](const RecordedRequest& r) {
                return r.path.contains(QStringLiteral("/payloads/")) ? Fault::Slow : Fault::None;
            });
            backend.setFault(Fault::None, std::chrono::milliseconds(300));
            auto sync = a->device->engine->runFullSync(SyncKind::Manual);
            QTimer::singleShot(c.releaseAfterMs, [&] { edit(*a, QStringLiteral("mine")); });
            run(std::move(sync));
            backend.setFaultPicker({});
            break;
        }
        }
        expectBothEditsKept(*a, *b, id, QStringLiteral("Vanguard"));
        if (c.window == Window::SaveHeldWhileTheirDeletionIsApplied) {
            // Deleted for good: neither brings it back.
            EXPECT_FALSE(a->files().contains(id + QStringLiteral(".xml")));
            EXPECT_FALSE(backend.listIds(kUserId).contains(id));
        } else {
            EXPECT_TRUE(a->files().value(id + QStringLiteral(".xml")).contains(QStringLiteral("name=\"theirs\"")));
        }
    }
}

// A roster made in this run and never read back: the editor holds what was
// made. Its save must be checked against the sync engine's changes like any other.
TEST_F(RosterWriteRaces, ARosterMadeInThisRunIsSavedOnTheVersionItWasMadeOn)
{
    enum class Made { Created, Imported, Duplicated };
    struct Case {
        const char* what;
        Made made;
        int releaseAfterMs;
    };
    const Case cases[] = {
        {"created, released at once", Made::Created, 0},
        {"created, released late", Made::Created, 150},
        {"imported, released at once", Made::Imported, 0},
        {"imported, released late", Made::Imported, 150},
        {"duplicated, released at once", Made::Duplicated, 0},
        {"duplicated, released late", Made::Duplicated, 150},
    };
    const QString name = QStringLiteral("Spearhead");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.clearAccount();
        auto a = install();
        auto b = install();
        const auto create = [&](const QString& rosterName) {
            auto made = run(a->library->createRoster(rosterName, QStringLiteral("wh40k-10e_main"),
                                                     QStringLiteral("Imperium - Space Marines"),
                                                     ForceEntry{QStringLiteral("f-1"), QStringLiteral("Army Roster"), {}},
                                                     QStringLiteral("sys-10e")));
            EXPECT_TRUE(made);
            return made ? made.value() : ArmyListPtr();
        };
        QString id;
        switch (c.made) {
        case Made::Created:
            a->editing = create(name);
            break;
        case Made::Imported: {
            auto shared = ArmyList::create(QStringLiteral("sys-10e"), generateUniqueId(), name);
            shared->gameSystemName = QStringLiteral("wh40k-10e_main");
            auto force = Force::create();
            force->id = QStringLiteral("f-1");
            force->name = QStringLiteral("Army Roster");
            shared->addForce(force);
            ASSERT_TRUE(run(a->library->importArmyList(shared)));
            break;
        }
        case Made::Duplicated: {
            const ArmyListPtr source = create(QStringLiteral("Source"));
            ASSERT_TRUE(source);
            ASSERT_TRUE(run(a->library->duplicateArmyList(source->id, name, QStringLiteral("all"))));
            break;
        }
        }
        for (const ArmyListMetadata& summary : a->library->armyListMetadata()) {
            if (summary.name == name) {
                id = summary.id;
            }
        }
        ASSERT_FALSE(id.isEmpty());
        if (!a->editing) {
            // What the library wrote, as it made it: read beside the library, not through it.
            QFile file(QDir(a->listsDir()).filePath(id + QStringLiteral(".xml")));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            a->editing = ArmyListParser::parseArmyList(file.readAll());
        }
        ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        run(b->library->loadArmyLists());
        open(*b, id);
        ASSERT_TRUE(b->editing) << "the roster did not reach the second installation";
        ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);

        // Their version is on its way into the file when the editor saves.
        a->held.holdFor("theirs");
        auto sync = a->device->engine->runFullSync(SyncKind::Manual);
        QTimer::singleShot(10, [&] { edit(*a, QStringLiteral("mine")); });
        a->held.releaseAfter(c.releaseAfterMs + 20);
        run(std::move(sync));

        expectBothEditsKept(*a, *b, id, name);
        EXPECT_TRUE(a->files().value(id + QStringLiteral(".xml")).contains(QStringLiteral("name=\"theirs\"")));
    }
}

TEST_F(RosterWriteRaces, ASyncedRosterSetAsideAsUnreadableComesBackFromTheServer)
{
    auto [a, b, id] = twoSharingARoster();
    const QString file = QDir(a->listsDir()).filePath(id + QStringLiteral(".xml"));
    const QString whole = a->files().value(id + QStringLiteral(".xml"));
    {
        QFile cut(file);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(whole.left(whole.size() / 2).toUtf8());
    }
    run(a->library->loadArmyLists());
    ASSERT_FALSE(a->files().contains(id + QStringLiteral(".xml")));
    const QString aside = QDir(a->listsDir()).filePath(QStringLiteral("unreadable/%1.xml").arg(id));
    ASSERT_TRUE(QFileInfo::exists(aside));

    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    EXPECT_EQ(a->files().value(id + QStringLiteral(".xml")), whole) << "the server's copy did not come back";
    EXPECT_TRUE(QFileInfo::exists(aside));
    const QStringList told = a->device->notifier.messages.filter(QStringLiteral("restored from the server"));
    ASSERT_EQ(told.size(), 1) << a->device->notifier.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told[0], QStringLiteral("\u2018Vanguard\u2019 could not be read here and was restored from the server; "
                                      "the unreadable file was moved to army_lists/unreadable/%1.xml.")
                           .arg(id));
    // Back as it was: listed, and nothing more to fetch or tell.
    run(a->library->loadArmyLists());
    EXPECT_TRUE(std::ranges::any_of(a->library->armyListMetadata(),
                                    [&](const ArmyListMetadata& m) { return m.id == id; }));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    EXPECT_EQ(a->device->notifier.messages.filter(QStringLiteral("restored from the server")).size(), 1);
}

TEST_F(RosterWriteRaces, AKillBetweenAKeptCopyAndTheServerCopyMakesNoSecondCopy)
{
    for (const bool deletion : {false, true}) {
        SCOPED_TRACE(deletion ? "their deletion" : "their edit");
        backend.clearAccount();
        auto [a, b, id] = twoSharingARoster();
        if (deletion) {
            run(b->library->deleteArmyList(id));
        } else {
            ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
        }
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        ASSERT_TRUE(run(edit(*a, QStringLiteral("mine"))));

        // The copy of "mine" is written; the app is killed before the roster changes.
        const QByteArray theChange = deletion ? QByteArray() : QByteArray("theirs");
        if (deletion) {
            // A removal carries no bytes: the kill comes with the copy's own write.
            a->held.holdFor("(your version, ");
        } else {
            a->held.holdFor(theChange);
        }
        auto sync = a->device->engine->runFullSync(SyncKind::Manual);
        for (int i = 0; i < 400 && a->held.held == 0; ++i) {
            run(QCoro::sleepFor(std::chrono::milliseconds(5)));
        }
        ASSERT_GT(a->held.held, 0);
        a->device->engine->abandon();
        if (!deletion) {
            a->held.refuse(theChange);
        }
        // The copy's write lands (a write under way is made whole or not at all);
        // nothing the killed engine would have done after it is.
        a->held.releaseAfter(0);
        run(std::move(sync));
        ASSERT_EQ(copiesOn(*a), 1);
        ASSERT_TRUE(a->files().contains(id + QStringLiteral(".xml")));
        a = restart(std::move(a));

        for (int round = 0; round < 2; ++round) {
            fullSync(*a);
            fullSync(*b);
        }
        EXPECT_EQ(copiesOn(*a), 1);
        EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
        const QStringList told = a->device->notifier.messages.filter(QStringLiteral("your changes were kept as"));
        EXPECT_EQ(told.size(), 1) << a->device->notifier.messages.join(QLatin1Char('\n')).toStdString();
        if (deletion) {
            EXPECT_FALSE(a->files().contains(id + QStringLiteral(".xml")));
        } else {
            EXPECT_TRUE(a->files().value(id + QStringLiteral(".xml")).contains(QStringLiteral("name=\"theirs\"")));
        }
    }
}

// The server's copy replaced the roster, the player's version kept as a copy;
// the app is killed at the first or second write of its sync state after
// that, before or after the write lands, and the other device changes the
// roster again before it starts. The copy is told once, and the server's copy
// the killed run wrote is not kept as a second one.
TEST_F(RosterWriteRaces, AKillAfterAKeptCopyBeforeTheStateIsStoredTellsItOnceAndKeepsNoSecond)
{
    for (const bool single : {false, true}) {
        for (const int nth : {1, 2}) {
            for (const bool lands : {false, true}) {
                SCOPED_TRACE(testing::Message() << (single ? "single-roster sync" : "full sync") << ", killed at write "
                                                << nth << (lands ? " after it lands" : " before it lands"));
                backend.clearAccount();
                auto disk = std::make_shared<MemoryCredentialStore>();
                auto killable = std::make_shared<KillableStore>(disk);
                auto a = install(makeDevice(disk), false);
                a->device->storage = std::make_shared<SecureStorageService>(killable);
                a->device->storage->setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
                attachEngine(*a);
                auto b = install();
                const QString id = sharedRoster(*a, *b);
                ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
                run(b->library->waitForPendingSave(id));
                ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                ASSERT_TRUE(run(edit(*a, QStringLiteral("mine"))));
                run(a->library->waitForPendingSave(id));

                int writes = 0;
                bool killed = false;
                killable->beforeWrite = [&](const QString& key) {
                    if (killed || key != u"sync_data" || !a->device->read(id).contains(QStringLiteral("name=\"theirs\""))
                        || ++writes < nth) {
                        return true;
                    }
                    killed = true;
                    a->device->engine->abandon();
                    return lands;
                };
                if (single) {
                    run(a->device->engine->syncSingleListOnly(id));
                } else {
                    run(a->device->engine->runFullSync(SyncKind::Manual));
                }
                ASSERT_TRUE(killed);
                ASSERT_EQ(copiesOn(*a), 1);
                QStringList told = a->device->notifier.messages;

                ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs again"))));
                run(b->library->waitForPendingSave(id));
                ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                a = restart(std::move(a));
                for (int round = 0; round < 2; ++round) {
                    fullSync(*a);
                    fullSync(*b);
                }
                EXPECT_EQ(copiesOn(*a), 1);
                EXPECT_EQ(copiesOn(*b), 1);
                EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
                told += a->device->notifier.messages;
                told = told.filter(QStringLiteral("your changes were kept as"));
                ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
                for (const QString& text : a->files()) {
                    if (text.contains(QStringLiteral("name=\"mine\""))) {
                        const QString name = ArmyListParser::parseMetadataOnly(text).name;
                        EXPECT_TRUE(told[0].endsWith(QStringLiteral("\u2018%1\u2019.").arg(name))) << told[0].toStdString();
                    }
                }
                EXPECT_TRUE(a->files().value(id + QStringLiteral(".xml")).contains(QStringLiteral("name=\"theirs again\"")));
            }
        }
    }
}

// The player's version kept as a copy, and the app killed as it tells of it:
// just as the message shows, or once the record that it was told has landed,
// before the message shows. Started again, it never tells of the copy a second
// time, and the copy stays in the library by the name it was (or would have
// been) told by.
TEST_F(RosterWriteRaces, AKillAsAKeptCopyIsToldNeverTellsItTwice)
{
    for (const bool single : {false, true}) {
        for (const bool atShow : {true, false}) {
            SCOPED_TRACE(testing::Message() << (single ? "single-roster sync" : "full sync")
                                            << (atShow ? ", killed as the message shows"
                                                       : ", killed once the told record landed"));
            backend.clearAccount();
            auto disk = std::make_shared<MemoryCredentialStore>();
            auto killable = std::make_shared<KillableStore>(disk);
            auto a = install(makeDevice(disk), false);
            a->device->storage = std::make_shared<SecureStorageService>(killable);
            a->device->storage->setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
            attachEngine(*a);
            auto b = install();
            const QString id = sharedRoster(*a, *b);
            ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
            run(b->library->waitForPendingSave(id));
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            ASSERT_TRUE(run(edit(*a, QStringLiteral("mine"))));
            run(a->library->waitForPendingSave(id));

            bool killed = false;
            bool toldPending = false; // a kept copy waits in the stored state to be told
            Installation* killedOne = a.get();
            a->device->notifier.shown = [&](const QString& message) {
                if (atShow && !killed && message.contains(QStringLiteral("kept as"))) {
                    killed = true;
                    killedOne->device->engine->abandon();
                }
            };
            killable->beforeWrite = [&](const QString& key) {
                if (atShow || killed || key != u"sync_data") {
                    return true;
                }
                const bool pending = killable->writing.contains(QStringLiteral("overwrittenListIds"));
                if (toldPending && !pending) {
                    killed = true; // this write lands: nothing after it does
                    killedOne->device->engine->abandon();
                }
                toldPending = pending;
                return true;
            };
            if (single) {
                run(a->device->engine->syncSingleListOnly(id));
            } else {
                run(a->device->engine->runFullSync(SyncKind::Manual));
            }
            ASSERT_TRUE(killed);
            a->device->notifier.shown = nullptr;
            killable->beforeWrite = nullptr;
            QStringList told = a->device->notifier.messages;

            a = restart(std::move(a));
            for (int round = 0; round < 2; ++round) {
                fullSync(*a);
                fullSync(*b);
            }
            EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
            EXPECT_EQ(copiesOn(*a), 1);
            EXPECT_EQ(copiesOn(*b), 1);
            told += a->device->notifier.messages;
            told = told.filter(QStringLiteral("your changes were kept as"));
            EXPECT_LE(told.size(), 1) << told.join(u'\n').toStdString();
            QString copyName;
            for (const QString& text : a->files()) {
                if (text.contains(QStringLiteral("name=\"mine\""))) {
                    copyName = ArmyListParser::parseMetadataOnly(text).name;
                }
            }
            ASSERT_TRUE(copyName.contains(QStringLiteral("(your version"))) << copyName.toStdString();
            if (!told.isEmpty()) {
                EXPECT_TRUE(told[0].endsWith(QStringLiteral("\u2018%1\u2019.").arg(copyName))) << told[0].toStdString();
            }
            const QList<ArmyListMetadata>& listed = a->library->armyListMetadata();
            EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                                    [&](const ArmyListMetadata& m) { return m.name == copyName; }))
                << "the copy is not in the library by its name";
        }
    }
}

// Two installations lose to one edit within the same minute: each keeps its
// version under a name of its own, on the server and on every installation,
// and each is told of its own copy by that name.
TEST_F(RosterWriteRaces, TwoInstallationsLosingToOneEditInOneMinuteKeepCopiesOfDistinctNames)
{
    now = [] { return QDateTime(QDate(2024, 12, 17), QTime(4, 50, 12)); };
    auto [a, b, id] = twoSharingARoster();
    auto c = install();
    fullSync(*c);
    open(*c, id);
    ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
    run(b->library->waitForPendingSave(id));
    fullSync(*b);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("mine on a"))));
    ASSERT_TRUE(run(edit(*c, QStringLiteral("mine on c"))));
    const std::vector<Installation*> all{a.get(), b.get(), c.get()};
    for (int round = 0; round < 2; ++round) {
        for (Installation* inst : all) {
            run(inst->library->waitForPendingSave(id));
            fullSync(*inst);
        }
    }
    expectTwoCopiesOfDistinctNames(*a, *b, *c);
}

// The same from open editors, whose saves go up in single-roster syncs: a copy
// is named against the server's names of the moment, and two copies named at
// once, before either is on the server, are told apart by their second and,
// within one second, by the mark of their ids.
TEST_F(RosterWriteRaces, OpenEditorsLosingToOneEditInOneMinuteKeepCopiesOfDistinctNames)
{
    struct Case {
        const char* what;
        int secondsApart; // between the clocks of the two installations that lose
        bool atOnce;      // both single-roster syncs run together
    };
    const Case cases[] = {
        {"one after the other, in the same second", 0, false},
        {"at once, seconds apart", 4, true},
        {"at once, in the same second", 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        backend.clearAccount();
        const QDateTime at(QDate(2026, 12, 17), QTime(11, 40, 5));
        now = [at] { return at; };
        auto [a, b, id] = twoSharingARoster();
        now = [at, k] { return at.addSecs(k.secondsApart); };
        auto c = install();
        fullSync(*c);
        open(*c, id);
        ASSERT_TRUE(c->editing);
        ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
        run(b->library->waitForPendingSave(id));
        ASSERT_EQ(run(b->device->engine->syncSingleListOnly(id)), SyncResult::localUploaded);
        ASSERT_TRUE(run(edit(*a, QStringLiteral("mine on a"))));
        ASSERT_TRUE(run(edit(*c, QStringLiteral("mine on c"))));
        run(a->library->waitForPendingSave(id));
        run(c->library->waitForPendingSave(id));
        if (k.atOnce) {
            auto onA = a->device->engine->syncSingleListOnly(id);
            auto onC = c->device->engine->syncSingleListOnly(id);
            run(std::move(onA));
            run(std::move(onC));
        } else {
            run(a->device->engine->syncSingleListOnly(id));
            run(c->device->engine->syncSingleListOnly(id));
        }
        const std::vector<Installation*> all{a.get(), b.get(), c.get()};
        for (int round = 0; round < 2; ++round) {
            for (Installation* inst : all) {
                fullSync(*inst);
            }
        }
        expectTwoCopiesOfDistinctNames(*a, *b, *c);
    }
}

// A save marked for sync but never written (killed, refused, no space) leaves
// the roster as the server has it: nothing goes up, nothing is kept.
TEST_F(RosterWriteRaces, ARosterMarkedButNotChangedIsNeitherUploadedNorKept)
{
    struct Case {
        const char* what;
        bool single;
        bool theirEdit;
    };
    const Case cases[] = {
        {"full sync", false, false},
        {"single-list sync", true, false},
        {"full sync, their edit on the server", false, true},
        {"single-list sync, their edit on the server", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.clearAccount();
        auto [a, b, id] = twoSharingARoster();
        const QString before = a->files().value(id + QStringLiteral(".xml"));
        a->held.refuse("unwritten");
        EXPECT_FALSE(run(edit(*a, QStringLiteral("unwritten"))));
        a->held.refuse({});
        ASSERT_EQ(a->files().value(id + QStringLiteral(".xml")), before);
        ASSERT_TRUE(a->device->engine->listsDirty().contains(id));
        if (c.theirEdit) {
            ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        }
        const qint64 version = backend.listVersion(kUserId, id);
        if (c.single) {
            run(a->device->engine->syncSingleListOnly(id));
        } else {
            fullSync(*a);
        }
        EXPECT_EQ(backend.listVersion(kUserId, id), version) << "an unchanged roster went up as a new version";
        EXPECT_EQ(copiesOn(*a), 0);
        EXPECT_TRUE(a->device->notifier.messages.filter(QStringLiteral("kept")).isEmpty())
            << a->device->notifier.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(a->device->engine->listsDirty().contains(id));
        if (c.theirEdit) {
            EXPECT_TRUE(a->files().value(id + QStringLiteral(".xml")).contains(QStringLiteral("name=\"theirs\"")));
        }
    }
}

TEST_F(RosterWriteRaces, LeavingTheEditorWithoutAChangeMakesNoNewVersion)
{
    auto [a, b, id] = twoSharingARoster();
    const qint64 version = backend.listVersion(kUserId, id);
    // Opened and left: the back arrow saves what was read.
    ASSERT_TRUE(run(b->library->saveArmyList(b->editing)));
    fullSync(*b);
    EXPECT_EQ(backend.listVersion(kUserId, id), version);
    // So the other installation's next edit goes up as an edit, not a conflict.
    ASSERT_TRUE(run(edit(*a, QStringLiteral("mine"))));
    fullSync(*a);
    fullSync(*b);
    EXPECT_EQ(backend.listVersion(kUserId, id), version + 1);
    EXPECT_EQ(copiesOn(*a) + copiesOn(*b), 0);
    EXPECT_TRUE(b->files().value(id + QStringLiteral(".xml")).contains(QStringLiteral("name=\"mine\"")));
}

// Opening a roster recalculates it and writes it again (its points as the game
// data count them): a rewrite that changes the file goes up like an edit, so
// both installations hold the same file under one version.
// Opening a roster recalculates and may rewrite it: that is no edit. It is
// neither uploaded nor set against another device's edit, which goes up whole.
TEST_F(RosterWriteRaces, ARosterRewrittenOnOpeningTellsSyncNothing)
{
    auto [a, b, id] = twoSharingARoster();
    const qint64 version = backend.listVersion(kUserId, id);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("theirs")))); // not yet synced
    b->editing->points = 80; // what the recalculation found
    ASSERT_TRUE(run(b->library->saveArmyList(b->editing, true)));
    EXPECT_FALSE(b->device->engine->listsDirty().contains(id));
    EXPECT_FALSE(b->device->engine->pendingSyncs().contains(id));
    fullSync(*b);
    EXPECT_EQ(backend.listVersion(kUserId, id), version);
    fullSync(*a);
    EXPECT_EQ(backend.listVersion(kUserId, id), version + 1);
    fullSync(*b);
    EXPECT_EQ(a->files().value(id + QStringLiteral(".xml")), b->files().value(id + QStringLiteral(".xml")));
    EXPECT_EQ(copiesOn(*a) + copiesOn(*b), 0);
    EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
}

// The editor showed the roster and nothing was edited; another device deleted
// or replaced it, and sync followed before the editor did. Leaving the editor
// saves what it shows: that changes nothing, and nothing is kept, told or sent.
TEST_F(RosterWriteRaces, AnIdleEditorLeftAfterAnotherDevicesChangeChangesNothing)
{
    struct Case {
        const char* what;
        bool deleted;
        bool single;
    };
    const Case cases[] = {
        {"deleted elsewhere, full sync", true, false},
        {"deleted elsewhere, single-list sync", true, true},
        {"updated elsewhere, full sync", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.clearAccount();
        auto [a, b, id] = twoSharingARoster();
        // What B's idle editor shows and saves on back; it has not followed sync yet.
        const ArmyListPtr shown = b->editing;
        b->editing = nullptr;
        if (c.deleted) {
            run(a->library->deleteArmyList(id));
        } else {
            ASSERT_TRUE(run(edit(*a, QStringLiteral("theirs"))));
        }
        ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        QStringList removed;
        QObject::connect(b->device->engine.get(), &ListSyncService::listFileRemoved,
                         [&removed](const QString& removedId) { removed << removedId; });
        if (c.single) {
            run(b->device->engine->syncSingleListOnly(id));
        } else {
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        }
        // An editor showing the roster hears of its removal at once.
        EXPECT_EQ(removed, c.deleted ? QStringList{id} : QStringList());

        ASSERT_TRUE(run(b->library->saveArmyList(shown)));
        for (int round = 0; round < 2; ++round) {
            fullSync(*b);
            fullSync(*a);
        }
        EXPECT_EQ(copiesOn(*a) + copiesOn(*b), 0);
        EXPECT_TRUE(b->device->notifier.messages.filter(QStringLiteral("your changes were kept")).isEmpty())
            << b->device->notifier.messages.join(QLatin1Char('\n')).toStdString();
        if (c.deleted) {
            EXPECT_FALSE(b->files().contains(id + QStringLiteral(".xml")));
            EXPECT_FALSE(a->files().contains(id + QStringLiteral(".xml")));
            EXPECT_TRUE(backend.listIds(kUserId).isEmpty());
        } else {
            EXPECT_TRUE(b->files().value(id + QStringLiteral(".xml")).contains(QStringLiteral("name=\"theirs\"")));
            EXPECT_EQ(backend.listIds(kUserId), QStringList{id});
        }
    }
}

TEST_F(RosterWriteRaces, ARosterTheServerLostIsUploadedAgainNotDeleted)
{
    auto [a, b, id] = twoSharingARoster();
    // A renamed roster, then the backend restored empty: no deletion recorded.
    ASSERT_TRUE(run(a->library->renameArmyList(id, QStringLiteral("Renamed Vanguard"))));
    fullSync(*a);
    backend.clearAccount();
    {
        LogCapture log;
        run(a->device->engine->syncSingleListOnly(id));
        EXPECT_TRUE(log.contains(QStringLiteral("no deletion recorded - uploading it again")));
    }
    EXPECT_TRUE(a->files().contains(id + QStringLiteral(".xml")));
    ASSERT_TRUE(backend.list(kUserId, id));
    EXPECT_EQ(QString::fromStdString((*backend.list(kUserId, id))["name"].get<std::string>()),
              QStringLiteral("Renamed Vanguard"));
    // The other installation's full sync agrees: kept, never deleted.
    fullSync(*b);
    EXPECT_TRUE(b->files().contains(id + QStringLiteral(".xml")));
    EXPECT_TRUE(b->device->notifier.messages.filter(QStringLiteral("deleted")).isEmpty());
}

TEST_F(RosterWriteRaces, EditsOfARosterDeletedElsewhereSurviveAndTheDeletionHolds)
{
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "single-list sync" : "full sync");
        backend.clearAccount();
        auto [a, b, id] = twoSharingARoster();
        run(a->library->deleteArmyList(id));
        ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        ASSERT_FALSE(backend.listIds(kUserId).contains(id));
        // B saved edits since its last sync.
        ASSERT_TRUE(run(edit(*b, QStringLiteral("kept-edit"))));
        if (single) {
            run(b->device->engine->syncSingleListOnly(id));
        } else {
            fullSync(*b);
        }
        EXPECT_FALSE(b->files().contains(id + QStringLiteral(".xml")));
        ASSERT_EQ(copiesOn(*b), 1);
        const QStringList told = b->device->notifier.messages.filter(QStringLiteral("deleted on another device"));
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("\u2018Vanguard\u2019 was deleted on another device \u2014 your changes were kept as \u2018Vanguard (your version, ")));
        // The open editor goes on with the copy: its next edit lands there, not in a new roster.
        QCoreApplication::processEvents();
        run(QCoro::sleepFor(std::chrono::milliseconds(50)));
        ASSERT_TRUE(b->editing);
        EXPECT_NE(b->editing->id, id);
        ASSERT_TRUE(run(edit(*b, QStringLiteral("after-deletion"))));
        for (int round = 0; round < 2; ++round) {
            fullSync(*b);
            fullSync(*a);
        }
        EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
        EXPECT_EQ(copiesOn(*b), 1);
        EXPECT_FALSE(backend.listIds(kUserId).contains(id));
        EXPECT_FALSE(a->files().contains(id + QStringLiteral(".xml")));
        EXPECT_FALSE(b->files().contains(id + QStringLiteral(".xml")));
    }
}

TEST_F(RosterWriteRaces, TwoInstallationsSavingAndSyncingOneRosterAtRandomLoseNoEdit)
{
    const int rounds = qEnvironmentVariableIntValue("VARNHOLD_RACE_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("VARNHOLD_RACE_ROUNDS") : 200;
    std::mt19937 random(20261216);
    auto [a, b, id] = twoSharingARoster();
    std::vector<Installation*> both{a.get(), b.get()};
    int edits = 0;
    for (int round = 0; round < rounds; ++round) {
        Installation& me = *both[random() % 2];
        const QString marker = QStringLiteral("edit-%1").arg(++edits);
        std::vector<QCoro::Task<Result<>>> saves;
        switch (random() % 6) {
        case 0: // a save alone
            run(edit(me, marker));
            break;
        case 1: { // a save held while this installation syncs
            me.held.holdFor(marker.toUtf8());
            saves.push_back(edit(me, marker));
            me.held.releaseAfter(int(random() % 60));
            fullSync(me);
            break;
        }
        case 2: { // a save started while the single-list sync runs
            auto sync = me.device->engine->syncSingleListOnly(me.editing->id);
            QTimer::singleShot(int(random() % 30), [&] { saves.push_back(edit(me, marker)); });
            run(std::move(sync));
            run(QCoro::sleepFor(std::chrono::milliseconds(35)));
            break;
        }
        case 3: { // a full sync, and a save landing somewhere in it
            auto sync = me.device->engine->runFullSync(SyncKind::Manual);
            QTimer::singleShot(int(random() % 40), [&] { saves.push_back(edit(me, marker)); });
            run(std::move(sync));
            run(QCoro::sleepFor(std::chrono::milliseconds(45)));
            break;
        }
        case 4: // the other installation syncs
            fullSync(*both[(&me == a.get()) ? 1 : 0]);
            break;
        case 5: { // quick saves: their single-list syncs overlap, and a full sync joins them
            std::vector<QCoro::Task<SyncResult>> syncs;
            for (int n = 0; n < 3; ++n) {
                syncs.push_back(me.device->engine->syncSingleListOnly(me.editing->id));
                QTimer::singleShot(int(random() % 30), [&, n] {
                    saves.push_back(edit(me, marker + QStringLiteral("-%1").arg(n)));
                });
            }
            auto full = me.device->engine->runFullSync(SyncKind::Manual);
            for (auto& sync : syncs) {
                run(std::move(sync));
            }
            run(std::move(full));
            run(QCoro::sleepFor(std::chrono::milliseconds(35)));
            break;
        }
        }
        for (auto& save : saves) {
            run(std::move(save));
        }
    }
    for (int round = 0; round < 3; ++round) {
        fullSync(*a);
        fullSync(*b);
    }
    EXPECT_GT(a->acknowledged.size() + b->acknowledged.size(), rounds / 2);
    EXPECT_EQ(lostEdits(both), QStringList());
    EXPECT_EQ(backend.unchangedUploads(), 0);
}

// The roster file and the sync engine's "modified" mark are one save: when the
// mark cannot be stored (the store's disk full), the save is refused and the
// file left as it was, so no acknowledged edit waits unmarked for another
// device's version to replace it. Once the store can be written the same edit
// is saved and goes up.
TEST_F(RosterWriteRaces, ASaveWhoseMarkCannotBeStoredIsRefusedAndTheFileStaysAsItWas)
{
    auto [a, b, id] = twoSharingARoster();
    const QString before = a->files().value(id + QStringLiteral(".xml"));

    a->device->credentials->setFailing(true, QStringLiteral("The disk is full: secure_store.bin could not be saved."));
    const Result<> refused = run(edit(*a, QStringLiteral("waiting")));
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("The disk is full"))) << refused.error().message.toStdString();
    EXPECT_EQ(a->files().value(id + QStringLiteral(".xml")), before);

    // The other device's edit arrives meanwhile; nothing of this device's is lost
    // because nothing was acknowledged.
    ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
    fullSync(*b);

    a->device->credentials->setFailing(false);
    ASSERT_TRUE(run(a->library->saveArmyList(a->editing))); // the edit still on screen
    a->acknowledged.append(QStringLiteral("waiting"));
    fullSync(*a);
    fullSync(*b);
    EXPECT_TRUE(lostEdits({a.get(), b.get()}).isEmpty()) << lostEdits({a.get(), b.get()}).join(u' ').toStdString();
    const auto onServer = backend.list(kUserId, id);
    ASSERT_TRUE(onServer);
    const QString server = QString::fromStdString(onServer->value("rosterData", std::string()));
    const bool mineUp = server.contains(QStringLiteral("name=\"waiting\""));
    const bool keptAsCopy = copiesOn(*a) + copiesOn(*b) > 0;
    EXPECT_TRUE(mineUp || keptAsCopy);
}

// A sync that takes another device's version but cannot store what it did (the
// store's disk full) must not leave a roster file its stored state does not
// know of: after a restart that state would take the player's next edit, made
// on the server's copy, for an edit of the version before and keep it as a
// copy. The file goes back to what the stored state knows; an edit made on it
// after the restart is an edit of that version, decided as such.
TEST_F(RosterWriteRaces, AServerCopyWhoseSyncStateCannotBeStoredIsTakenBack)
{
    struct Case {
        const char* what;
        bool single;      // a single-list sync takes their version, else a full sync
        bool editedHere;  // this installation's own edit, unsynced, is kept as a copy by it
    };
    const Case cases[] = {
        {"full sync over an unedited roster", false, false},
        {"single-list sync over an unedited roster", true, false},
        {"full sync over an edited roster", false, true},
        {"single-list sync over an edited roster", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.clearAccount();
        auto [a, b, id] = twoSharingARoster();
        const QString file = id + QStringLiteral(".xml");
        ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        if (c.editedHere) {
            ASSERT_TRUE(run(edit(*a, QStringLiteral("earlier"))));
        }
        const QString before = a->files().value(file);

        a->device->credentials->setFailingWrites(true, QStringLiteral("The disk is full: secure_store.bin could not be saved."));
        if (c.single) {
            EXPECT_EQ(run(a->device->engine->syncSingleListOnly(id)), SyncResult::failed);
        } else {
            EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Failed);
        }
        run(a->library->waitForPendingSave(id));
        EXPECT_EQ(a->files().value(file).toStdString(), before.toStdString());
        EXPECT_EQ(copiesOn(*a), 0);

        a->device->credentials->setFailingWrites(false);
        a = restart(std::move(a));
        open(*a, id);
        ASSERT_TRUE(a->editing);
        ASSERT_TRUE(run(edit(*a, QStringLiteral("mine"))));
        syncBoth(*a, *b, id, 3);
        EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
        EXPECT_TRUE(a->files().value(file).contains(QStringLiteral("name=\"theirs\"")));
        // One copy, of the version this installation showed: its edits without theirs.
        EXPECT_EQ(copiesOn(*a), 1);
        for (const QString& text : a->files()) {
            if (text.contains(QStringLiteral("(your version, "))) {
                EXPECT_TRUE(text.contains(QStringLiteral("name=\"mine\"")));
                EXPECT_EQ(text.contains(QStringLiteral("name=\"earlier\"")), c.editedHere);
                EXPECT_FALSE(text.contains(QStringLiteral("name=\"theirs\"")));
            }
        }
    }
}

// A server copy the disk refused to write left the roster as it was: the
// player's next save is an edit of that roster, made in its file, with no copy
// and nothing said of another device. It goes up with the next sync (beside
// the other device's version, which then replaces the roster).
TEST_F(RosterWriteRaces, AServerCopyTheDiskRefusedLeavesTheNextSaveInTheRoster)
{
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "single-list sync" : "full sync");
        backend.clearAccount();
        auto [a, b, id] = twoSharingARoster();
        const QString file = id + QStringLiteral(".xml");
        ASSERT_TRUE(run(edit(*b, QStringLiteral("theirs"))));
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        const QString before = a->files().value(file);

        a->held.refuse("name=\"theirs\"");
        if (single) {
            EXPECT_EQ(run(a->device->engine->syncSingleListOnly(id)), SyncResult::failed);
        } else {
            EXPECT_NE(fullSync(*a), ListPhaseOutcome::Completed);
        }
        a->held.refuse({});
        ASSERT_EQ(a->files().value(file).toStdString(), before.toStdString());

        ASSERT_TRUE(run(edit(*a, QStringLiteral("mine"))));
        run(a->library->waitForPendingSave(id));
        EXPECT_EQ(copiesOn(*a), 0);
        EXPECT_TRUE(a->files().value(file).contains(QStringLiteral("name=\"mine\"")));
        EXPECT_EQ(a->device->notifier.messages.filter(QStringLiteral("another device")), QStringList());
        EXPECT_TRUE(a->device->engine->listsDirty().contains(id));

        syncBoth(*a, *b, id, 2);
        EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
        EXPECT_TRUE(a->files().value(file).contains(QStringLiteral("name=\"theirs\"")));
        EXPECT_EQ(copiesOn(*a), 1);
        EXPECT_EQ(a->device->notifier.messages.filter(QStringLiteral("your changes were kept as")).size(), 1);
    }
}
