// A backend that lost its data, and another installation that wrote past the
// version this one knew: whatever the numbers and stamps say, a change this
// installation had accepted is never undone without a copy it is told of.
// And a backend whose folders' time says nothing reliable raises no alarm.

#include "installations.h"

#include "support/log_capture.h"

using namespace varnhold;
using namespace varnhold::test;

namespace {

class LostBackend : public RosterWriteRaces {
protected:
    QString serverText(const QString& id) const
    {
        const auto l = backend.list(kUserId, id);
        return l ? QString::fromStdString(l->value("rosterData", std::string())) : QString();
    }

    static bool holds(const QString& text, const QString& marker)
    {
        return text.contains(QStringLiteral("name=\"%1\"").arg(marker));
    }

    static void save(Installation& inst, const std::function<void(ArmyList&)>& change)
    {
        change(*inst.editing);
        ASSERT_TRUE(run(inst.library->saveArmyList(inst.editing)));
        run(inst.library->waitForPendingSave(inst.editing->id));
    }

    static SelectionPtr squadOf(const ArmyList& roster)
    {
        for (const SelectionPtr& s : roster.forces()[0]->selections) {
            if (s->entryId == QStringLiteral("::squad")) {
                return s;
            }
        }
        return nullptr;
    }

    static void addSquad(ArmyList& r)
    {
        auto squad = Selection::create(QStringLiteral("::squad"), generateUniqueId(), QStringLiteral("Squad"), 3);
        squad->type = QStringLiteral("unit");
        r.forces()[0]->selections.append(squad);
    }

    std::unique_ptr<Installation> installationWith(const QString& id)
    {
        auto inst = install();
        EXPECT_EQ(fullSync(*inst), ListPhaseOutcome::Completed);
        run(inst->library->loadArmyLists());
        open(*inst, id);
        EXPECT_TRUE(inst->editing);
        return inst;
    }

    // A new roster on `inst` holding a squad, open in its editor; its id.
    static QString rosterWithASquad(Installation& inst)
    {
        auto made = run(inst.library->createRoster(QStringLiteral("Vanguard"), QStringLiteral("wh40k-10e_main"),
                                                   QStringLiteral("Imperium - Space Marines"),
                                                   ForceEntry{QStringLiteral("f-1"), QStringLiteral("Army Roster"), {}},
                                                   QStringLiteral("sys-10e")));
        if (!made) {
            return QString();
        }
        const QString id = made.value()->id;
        open(inst, id);
        save(inst, addSquad);
        return id;
    }

    // The roster holds the server's version, and one copy, told once, keeps the device's.
    void expectServersVersionBesideOneToldCopy(const Installation& inst, const QString& id) const
    {
        EXPECT_EQ(inst.files().value(id + QStringLiteral(".xml")), serverText(id));
        EXPECT_EQ(copiesOn(inst), 1);
        EXPECT_EQ(told(inst, QStringLiteral("this device's version was kept as")), 1)
            << inst.device->notifier.messages.join(u'\n').toStdString();
    }

    static int told(const Installation& inst, const QString& text)
    {
        return int(inst.device->notifier.messages.filter(text).size());
    }
};

struct Change {
    const char* what;
    std::function<void(ArmyList&)> make;
    std::function<bool(const ArmyList&)> holds;
};

} // namespace

// A's accepted change; B, not synced since, edits offline; the backend loses
// its data; B syncs first and writes past A's number. In none of these orders
// do A's records show the loss: its content does.
TEST_F(LostBackend, AnAcceptedChangeIsKeptWhenNothingButItsContentShowsTheLoss)
{
    enum class Shape {
        EditorOpensFirst,      // A's single-roster sync before any full sync
        BCreatesRosters,       // the folders' number passes A's too
        BFilesIntoAFolder,
        AThirdRefillsFirst,    // C, which took A's change, syncs between B and A
        NoFoldersTime,         // the manifest gives no time for the folders
        OnlySingleSyncs,       // A never agreed on folders
    };
    const Change changes[] = {
        {"a model count", [](ArmyList& r) { squadOf(r)->number = 4; },
         [](const ArmyList& r) { return squadOf(r) && squadOf(r)->number == 4; }},
        {"a rename", [](ArmyList& r) { squadOf(r)->rename(QStringLiteral("Sir Valerian")); },
         [](const ArmyList& r) { return squadOf(r) && squadOf(r)->name == QStringLiteral("Sir Valerian"); }},
    };
    const struct {
        const char* name;
        Shape shape;
    } shapes[] = {
        {"the editor opens the roster first", Shape::EditorOpensFirst},
        {"B creates two rosters", Shape::BCreatesRosters},
        {"B files the roster into a new folder", Shape::BFilesIntoAFolder},
        {"a third installation syncs first", Shape::AThirdRefillsFirst},
        {"no folders' time", Shape::NoFoldersTime},
        {"A only ever synced single rosters", Shape::OnlySingleSyncs},
    };
    for (const auto& s : shapes) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(s.name) + ", " + change.what);
            backend.resetToEmpty();
            backend.setFoldersTime(s.shape == Shape::NoFoldersTime ? FakeBackend::FoldersTime::None
                                                                   : FakeBackend::FoldersTime::LastWrite);
            const bool singleOnly = s.shape == Shape::OnlySingleSyncs;
            const auto syncA = [&](Installation& a, const QString& id) {
                if (singleOnly) {
                    run(a.device->engine->syncSingleListOnly(id));
                } else {
                    ASSERT_EQ(fullSync(a), ListPhaseOutcome::Completed);
                }
            };
            std::unique_ptr<Installation> a = install();
            const QString id = rosterWithASquad(*a);
            ASSERT_FALSE(id.isEmpty());
            syncA(*a, id);
            ASSERT_TRUE(holds(serverText(id), QStringLiteral("Squad")));
            std::unique_ptr<Installation> b = installationWith(id);

            save(*a, change.make);
            syncA(*a, id);
            const qint64 knownOnA = a->device->engine->lastSyncedListVersions().value(id);
            ASSERT_TRUE(change.holds(*ArmyListParser::parseArmyList(serverText(id))));
            std::unique_ptr<Installation> c;
            if (s.shape == Shape::AThirdRefillsFirst) {
                c = installationWith(id);
                ASSERT_TRUE(change.holds(*c->editing));
            }

            backend.resetToEmpty();
            ASSERT_TRUE(run(edit(*b, QStringLiteral("b0"))));
            run(b->library->waitForPendingSave(id));
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            if (s.shape == Shape::BCreatesRosters) {
                for (const char* name : {"Second", "Third"}) {
                    ASSERT_TRUE(run(b->library->createRoster(QString::fromLatin1(name), QStringLiteral("wh40k-10e_main"),
                                                             QStringLiteral("Imperium - Space Marines"),
                                                             ForceEntry{QStringLiteral("f-1"), QStringLiteral("Army Roster"), {}},
                                                             QStringLiteral("sys-10e"))));
                    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                }
            } else if (s.shape == Shape::BFilesIntoAFolder) {
                run(b->library->addFolder(QStringLiteral("Crusade")));
                FolderPtr crusade;
                for (const FolderPtr& f : b->library->folders()) {
                    crusade = f->name == QStringLiteral("Crusade") ? f : crusade;
                }
                ASSERT_TRUE(crusade);
                ArmyListMetadata meta;
                for (const ArmyListMetadata& m : b->library->armyListMetadata()) {
                    meta = m.id == id ? m : meta;
                }
                run(b->library->moveArmyListToFolder(meta, crusade));
                ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            }
            for (int n = 1; backend.listVersion(kUserId, id) <= knownOnA; ++n) {
                ASSERT_TRUE(run(edit(*b, QStringLiteral("b%1").arg(n))));
                run(b->library->waitForPendingSave(id));
                ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            }
            if (c) {
                ASSERT_EQ(fullSync(*c), ListPhaseOutcome::Completed);
                EXPECT_EQ(copiesOn(*c), 0) << "C only took A's change";
            }

            if (s.shape == Shape::EditorOpensFirst || singleOnly) {
                run(a->device->engine->syncSingleListOnly(id));
            } else {
                EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
            }
            expectServersVersionBesideOneToldCopy(*a, id);

            std::vector<Installation*> all{a.get(), b.get()};
            if (c) {
                all.push_back(c.get());
            }
            for (int round = 0; round < 2; ++round) {
                for (Installation* inst : all) {
                    fullSync(*inst);
                }
            }
            EXPECT_EQ(lostEdits(all), QStringList());
            EXPECT_EQ(copiesOn(*a), 1);
            for (Installation* inst : all) {
                bool held = false;
                for (const QString& text : inst->files()) {
                    held = held || change.holds(*ArmyListParser::parseArmyList(text));
                }
                EXPECT_TRUE(held) << "A's change is not on every installation";
                EXPECT_EQ(told(*inst, QStringLiteral("was kept as")), inst == a.get() ? 1 : 0);
            }
            bool onServer = false;
            for (const QString& listId : backend.listIds(kUserId)) {
                onServer = onServer || change.holds(*ArmyListParser::parseArmyList(serverText(listId)));
            }
            EXPECT_TRUE(onServer);
            EXPECT_TRUE(holds(serverText(id), QStringLiteral("b%1").arg(knownOnA)));
        }
    }
}

// A's accepted count; B, not synced since, sets another count or removes the
// unit offline; the backend loses its data and B's version goes up first. A's
// records show the loss (the server's number is below A's), and the server's
// version holds none of A's change as A made it: it may have been made without
// it, so A keeps its version in a told copy, whether its full sync or the
// roster's own sees it; also where an earlier change of A's, which B took
// before, is in it as A made it.
TEST_F(LostBackend, AnAcceptedChangeIsKeptWhenTheVersionAfterALossChangedItAgainOrRemovedItsUnit)
{
    const Change theirs[] = {
        {"B sets another count", [](ArmyList& r) { squadOf(r)->number = 7; }, nullptr},
        {"B removes the unit",
         [](ArmyList& r) {
             auto& units = r.forces()[0]->selections;
             units.removeIf([](const SelectionPtr& s) { return s->entryId == QStringLiteral("::squad"); });
         },
         nullptr},
    };
    for (const Change& change : theirs) {
        for (const bool single : {false, true}) {
            for (const bool earlierTaken : {false, true}) {
                SCOPED_TRACE(std::string(change.what) + (single ? ", the roster's own sync" : ", a full sync")
                             + (earlierTaken ? ", an earlier change of A's taken by B" : ""));
                backend.resetToEmpty();
                std::unique_ptr<Installation> a = install();
                const QString id = rosterWithASquad(*a);
                ASSERT_FALSE(id.isEmpty());
                ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
                if (earlierTaken) {
                    save(*a, [](ArmyList& r) { squadOf(r)->setNotes(QStringLiteral("Hold the ridge")); });
                    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
                }
                std::unique_ptr<Installation> b = installationWith(id);
                save(*a, [](ArmyList& r) { squadOf(r)->number = 4; });
                ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
                save(*b, change.make);

                backend.resetToEmpty();
                ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                ASSERT_LT(backend.listVersion(kUserId, id), a->device->engine->lastSyncedListVersions().value(id));
                if (single) {
                    run(a->device->engine->syncSingleListOnly(id));
                } else {
                    EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
                }
                expectServersVersionBesideOneToldCopy(*a, id);
                bool kept = false;
                for (const QString& text : a->files()) {
                    const ArmyListPtr roster = ArmyListParser::parseArmyList(text);
                    kept = kept || (squadOf(*roster) && squadOf(*roster)->number == 4);
                }
                EXPECT_TRUE(kept) << "A's count is gone";
            }
        }
    }
}

// Ordinary edits taken back and forth, against backends whose manifest gives
// the folders' time of each request, in whole seconds, or not at all: no copy,
// nothing told, and no folders sent while they did not change.
TEST_F(LostBackend, AFoldersTimeThatSaysNothingReliableRaisesNoAlarm)
{
    using T = FakeBackend::FoldersTime;
    for (const T form : {T::EachRequest, T::WholeSeconds, T::None, T::LastWrite}) {
        SCOPED_TRACE(int(form));
        backend.resetToEmpty();
        backend.setFoldersTime(form);
        auto [a, b, id] = twoSharingARoster();
        ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        LogCapture log;
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(run(edit(*a, QStringLiteral("a%1").arg(round))));
            run(a->library->waitForPendingSave(id));
            ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            ASSERT_TRUE(run(edit(*b, QStringLiteral("b%1").arg(round))));
            run(b->library->waitForPendingSave(id));
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        }
        EXPECT_EQ(copiesOn(*a) + copiesOn(*b), 0);
        EXPECT_EQ(a->device->notifier.messages.filter(QStringLiteral("kept as")).size()
                      + b->device->notifier.messages.filter(QStringLiteral("kept as")).size(),
                  0);
        EXPECT_EQ(log.messages().filter(QStringLiteral("Folders uploaded")).size(), 0)
            << log.messages().filter(QStringLiteral("folderSync")).join(u'\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("The backend lost data")));
        EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
        EXPECT_EQ(a->files().value(id + QStringLiteral(".xml")), b->files().value(id + QStringLiteral(".xml")));
    }
}
