// Installations of two players' accounts on shared devices: signing out and
// in, another account, a sign-in the server refuses, a backend that lost its
// data. Whatever the sync engine knows, an edit the player made is never
// written over without a copy, and a roster nobody changed gets no copy.

#include "installations.h"

#include "support/log_capture.h"

#include <QRegularExpression>

#include <random>

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

const QString kBromEmail = QStringLiteral("brom@example.org");
const QString kBromId = QStringLiteral("user-brom");

class AccountSteps : public RosterWriteRaces {
protected:
    AccountSteps() { identity.addAccount(kBromEmail, kPassword, kBromId); }

    // As the account screen does: the session ends, then its engine.
    static void signOut(Installation& inst)
    {
        run(inst.device->identity->signOut());
        if (inst.device->engine) {
            inst.device->engine->retire();
            inst.device->engine.reset();
        }
    }

    // As the app does after a sign-in: the engine before it (a refused
    // sign-in's) gives way to a new one.
    void signIn(Installation& inst, const QString& email)
    {
        run(inst.device->identity->signInWithEmailAndPassword(email, kPassword));
        if (inst.device->engine) {
            inst.device->engine->retire();
            inst.device->engine.reset();
        }
        attachEngine(inst);
    }

    // The server stops taking the installation's sign-in; its engine stays.
    void refuseSignIn(Installation& inst)
    {
        ASSERT_TRUE(run(inst.device->identity->refreshIdToken()));
        identity.revokeRefreshTokens();
        identity.expireIdTokens();
        clock->advance(31min);
        run(inst.device->identity->getCurrentUser());
        ASSERT_TRUE(inst.device->identity->sessionRefused());
    }

    // A new installation signed in as the player, with the roster open in its editor.
    std::unique_ptr<Installation> newInstallationOf(const QString& email, const QString& id)
    {
        auto inst = install();
        signOut(*inst);
        signIn(*inst, email);
        EXPECT_EQ(fullSync(*inst), ListPhaseOutcome::Completed);
        run(inst->library->loadArmyLists());
        open(*inst, id);
        EXPECT_TRUE(inst->editing);
        return inst;
    }

    QString serverText(const QString& account, const QString& id) const
    {
        const auto l = backend.list(account, id);
        return l ? QString::fromStdString(l->value("rosterData", std::string())) : QString();
    }

    static bool holds(const QString& text, const QString& marker)
    {
        return text.contains(QStringLiteral("name=\"%1\"").arg(marker));
    }

    // On `inst`, Brom signs in (his account takes the roster), edits it and
    // signs out before the edit goes up: it waits there for his account.
    void leaveBromsEditWaiting(Installation& inst, const QString& id, const QString& marker)
    {
        signOut(inst);
        signIn(inst, kBromEmail);
        ASSERT_EQ(fullSync(inst), ListPhaseOutcome::Completed);
        open(inst, id);
        ASSERT_TRUE(run(edit(inst, marker)));
        run(inst.library->waitForPendingSave(id));
        signOut(inst);
    }

    // Ada's next edit on B goes up on her version, without Brom's units, and
    // both her installations hold that version.
    void adasNextEditLeavesBromsUnitsOut(Installation& a, Installation& b, const QString& id)
    {
        open(b, id);
        ASSERT_TRUE(run(edit(b, QStringLiteral("ada again"))));
        run(b.library->waitForPendingSave(id));
        EXPECT_EQ(fullSync(b), ListPhaseOutcome::Completed);
        EXPECT_EQ(fullSync(a), ListPhaseOutcome::Completed);
        const QString adas = serverText(kUserId, id);
        EXPECT_TRUE(holds(adas, QStringLiteral("ada again")));
        for (const char* his : {"brom1", "brom2"}) {
            EXPECT_FALSE(holds(adas, QString::fromLatin1(his))) << his;
        }
        const QString file = id + QStringLiteral(".xml");
        EXPECT_EQ(a.files().value(file), adas);
        EXPECT_EQ(b.files().value(file), adas);
    }

    // Every roster of the account on the server, as one text.
    QString serverHolds(const QString& account) const
    {
        QString all;
        for (const QString& id : backend.listIds(account)) {
            all += serverText(account, id);
        }
        return all;
    }
};

} // namespace

// Signing out put the sync state aside for the account; signing in again takes
// it back, and the edit that waited goes up as it was.
TEST_F(AccountSteps, AnEditWaitingAtSignOutGoesUpAfterSigningInAgain)
{
    auto [a, b, id] = twoSharingARoster();
    ASSERT_TRUE(run(edit(*b, QStringLiteral("waiting"))));
    signOut(*b);
    signIn(*b, kEmail);
    EXPECT_TRUE(b->device->engine->listsDirty().contains(id));
    EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_TRUE(holds(serverText(kUserId, id), QStringLiteral("waiting")));
    EXPECT_EQ(copiesOn(*b), 0);
    fullSync(*a);
    EXPECT_TRUE(holds(a->files().value(id + QStringLiteral(".xml")), QStringLiteral("waiting")));
}

// Saved while no one was signed in: the next sign-in sends it, or keeps it as
// a copy told by name when another device changed the roster meanwhile.
TEST_F(AccountSteps, AnEditSavedWhileSignedOutGoesUpAtTheNextSignIn)
{
    for (const bool changedElsewhere : {false, true}) {
        SCOPED_TRACE(changedElsewhere ? "changed on the other device meanwhile" : "changed nowhere else");
        backend.clearAccount();
        auto [a, b, id] = twoSharingARoster();
        signOut(*b);
        ASSERT_TRUE(run(edit(*b, QStringLiteral("signed-out"))));
        if (changedElsewhere) {
            ASSERT_TRUE(run(edit(*a, QStringLiteral("theirs"))));
            fullSync(*a);
        }
        signIn(*b, kEmail);
        EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        fullSync(*a);
        EXPECT_TRUE(holds(serverHolds(kUserId), QStringLiteral("signed-out")));
        EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
        EXPECT_EQ(copiesOn(*b), changedElsewhere ? 1 : 0);
        EXPECT_EQ(b->device->notifier.messages.filter(QStringLiteral("kept as")).size(), changedElsewhere ? 1 : 0);
        EXPECT_EQ(copiesOn(*a), copiesOn(*b)); // the copy went up as a roster of its own
    }
}

// Ada's sign-in is refused, she edits, Brom signs in on the same device: his
// engine starts from nothing of hers, and back on her account the edit goes
// up to her server with no copy.
TEST_F(AccountSteps, AnotherAccountInheritsNothingAndTheFirstLosesNothing)
{
    auto [a, b, id] = twoSharingARoster();
    refuseSignIn(*b);
    ASSERT_TRUE(run(edit(*b, QStringLiteral("while refused"))));
    EXPECT_TRUE(b->device->engine->listsDirty().contains(id));

    // Brom's sign-in is made while Ada's engine still runs: whatever it still
    // does sends nothing of hers under his sign-in.
    run(b->device->identity->signInWithEmailAndPassword(kBromEmail, kPassword));
    run(b->device->engine->syncSingleListOnly(id));
    try {
        run(b->device->engine->runFullSync(SyncKind::Manual));
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(backend.listIds(kBromId).isEmpty());
    EXPECT_TRUE(b->device->engine->listsDirty().contains(id));

    signIn(*b, kBromEmail);
    EXPECT_TRUE(b->device->engine->listsDirty().isEmpty());
    EXPECT_TRUE(b->device->engine->lastSyncedListVersions().isEmpty());
    EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    // As the app has always done: the rosters on the device go up to the account signed in.
    EXPECT_TRUE(holds(serverText(kBromId, id), QStringLiteral("while refused")));

    signOut(*b);
    signIn(*b, kEmail);
    EXPECT_TRUE(b->device->engine->listsDirty().contains(id));
    EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_TRUE(holds(serverText(kUserId, id), QStringLiteral("while refused")));
    EXPECT_TRUE(holds(b->files().value(id + QStringLiteral(".xml")), QStringLiteral("while refused")));
    EXPECT_EQ(copiesOn(*b), 0);
}

// Ada's edit waits on a device when Brom signs in there, and Brom's other
// installation goes on changing the roster. Ada's edit is kept once: in the
// upload that takes the roster into Brom's account, or else in one copy when
// his other installation's version first replaces it. No restart of the
// device takes it for an edit to keep again.
TEST_F(AccountSteps, AnotherAccountsWaitingEditIsKeptOnceWhateverTheRestarts)
{
    struct Case {
        const char* what;
        bool inBromsAccount; // the roster was synced with Brom's account here before Ada's edit
        int restarts;        // of the device, each before one more change of Brom's reaches it
    };
    const Case cases[] = {
        {"taken into Brom's account, no restart", false, 0},
        {"taken into Brom's account, one restart", false, 1},
        {"taken into Brom's account, three restarts", false, 3},
        {"already in Brom's account, no restart", true, 0},
        {"already in Brom's account, one restart", true, 1},
        {"already in Brom's account, three restarts", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.resetToEmpty();
        auto [a, b, id] = twoSharingARoster();
        if (c.inBromsAccount) {
            signOut(*b);
            signIn(*b, kBromEmail);
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            signOut(*b);
            signIn(*b, kEmail);
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        }
        ASSERT_TRUE(run(edit(*b, QStringLiteral("ada"))));
        signOut(*b);
        signIn(*b, kBromEmail);
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        // Brom's other installation, new: it holds nothing of its own to keep.
        a = newInstallationOf(kBromEmail, id);
        ASSERT_TRUE(a->editing);

        QStringList told; // over restarts
        for (int round = 0; round <= c.restarts; ++round) {
            if (round > 0) {
                told += b->device->notifier.messages;
                b = restart(std::move(b), false);
            }
            ASSERT_TRUE(run(edit(*a, QStringLiteral("brom%1").arg(round))));
            ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            EXPECT_TRUE(holds(b->files().value(id + QStringLiteral(".xml")), QStringLiteral("brom%1").arg(round)));
        }
        const int kept = c.inBromsAccount ? 1 : 0;
        EXPECT_EQ(copiesOn(*b), kept);
        told += b->device->notifier.messages;
        EXPECT_EQ(told.filter(QStringLiteral("your changes were kept as")).size(), kept);
        EXPECT_TRUE(holds(serverHolds(kBromId), QStringLiteral("ada")));
    }
}

// The other way round: Brom's edit waits on the device when Ada signs in, and
// her sync keeps it in a copy as her server's version replaces the roster.
// Back on Brom's account, the roster no longer holds his edit: the copy does,
// and nothing more is kept when his server's version comes in.
TEST_F(AccountSteps, AnEditKeptInACopyUnderAnotherAccountIsNotKeptAgain)
{
    auto [a, b, id] = twoSharingARoster();
    leaveBromsEditWaiting(*b, id, QStringLiteral("brom"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run(edit(*a, QStringLiteral("ada"))));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    signIn(*b, kEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    ASSERT_EQ(copiesOn(*b), 1);

    signOut(*b);
    signIn(*b, kBromEmail);
    auto other = newInstallationOf(kBromEmail, id);
    ASSERT_TRUE(other->editing);
    ASSERT_TRUE(run(edit(*other, QStringLiteral("brom's other"))));
    ASSERT_EQ(fullSync(*other), ListPhaseOutcome::Completed);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_TRUE(holds(b->files().value(id + QStringLiteral(".xml")), QStringLiteral("brom's other")));
    EXPECT_EQ(copiesOn(*b), 1);
    EXPECT_EQ(b->device->notifier.messages.filter(QStringLiteral("your changes were kept as")).size(), 1);
    EXPECT_TRUE(holds(serverHolds(kBromId), QStringLiteral("brom")));
}

// A device whose sync state is gone (signed out by an older version, which
// threw it away) meets the server's copy of a roster it changed: both stay.
TEST_F(AccountSteps, ARosterWithNoKnownVersionIsNotWrittenOverWhenItDiffers)
{
    auto [a, b, id] = twoSharingARoster();
    ASSERT_TRUE(run(edit(*b, QStringLiteral("mine"))));
    b->device->engine->retire();
    b->device->engine.reset();
    run(b->device->credentials->remove(QStringLiteral("sync_data")));
    ASSERT_TRUE(run(edit(*a, QStringLiteral("theirs"))));
    fullSync(*a);
    attachEngine(*b);
    EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    fullSync(*a);
    EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
    EXPECT_EQ(copiesOn(*b), 1);
    // Nothing differs now: nothing more is kept.
    fullSync(*b);
    EXPECT_EQ(copiesOn(*b), 1);
}

// The backend restarted empty. B uploads its edit again as version 1; A knew
// version 1 of the old content. A's stale copy never passes for the server's,
// and A's next edit goes up on top of B's.
TEST_F(AccountSteps, ABackendThatLostItsDataIsFilledAgainWithoutLosingAnEdit)
{
    for (const bool aEditedFirst : {false, true}) {
        SCOPED_TRACE(aEditedFirst ? "A edited before it synced" : "A unchanged when it synced");
        backend.resetToEmpty();
        auto [a, b, id] = twoSharingARoster();
        backend.resetToEmpty();
        ASSERT_TRUE(run(edit(*b, QStringLiteral("from b"))));
        fullSync(*b);
        ASSERT_EQ(backend.listVersion(kUserId, id), 1);
        if (aEditedFirst) {
            ASSERT_TRUE(run(edit(*a, QStringLiteral("from a"))));
        }
        fullSync(*a);
        if (!aEditedFirst) {
            ASSERT_TRUE(run(edit(*a, QStringLiteral("from a"))));
        }
        for (int round = 0; round < 2; ++round) {
            run(a->library->waitForPendingSave(id));
            fullSync(*a);
            fullSync(*b);
        }
        EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
        const QString server = serverHolds(kUserId);
        EXPECT_TRUE(holds(server, QStringLiteral("from b")));
        EXPECT_TRUE(holds(server, QStringLiteral("from a")));
        EXPECT_TRUE(holds(serverText(kUserId, id), QStringLiteral("from b")));
    }
}

// The backend restarted empty and B sent its edit up again. A, whose roster
// nobody changed here since the version B's edit was made on, takes B's
// version without a copy or a word; what A's player changed, or a version of
// A's that B's edit was not made on, is kept and told.
TEST_F(AccountSteps, AfterABackendLostItsDataOnlyWhatThisDeviceHoldsAloneIsKept)
{
    enum class OnA { Nothing, EditedSinceTheReset, SyncedAnEditBBeforeTheReset };
    const struct {
        const char* name;
        OnA onA;
        int copies;
    } cases[] = {
        {"A changed nothing", OnA::Nothing, 0},
        {"A edited since the reset", OnA::EditedSinceTheReset, 1},
        {"A synced an edit B never took before the reset", OnA::SyncedAnEditBBeforeTheReset, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.resetToEmpty();
        auto [a, b, id] = twoSharingARoster();
        if (c.onA == OnA::SyncedAnEditBBeforeTheReset) {
            ASSERT_TRUE(run(edit(*a, QStringLiteral("agreed on a"))));
            run(a->library->waitForPendingSave(id));
            fullSync(*a);
            ASSERT_TRUE(holds(serverText(kUserId, id), QStringLiteral("agreed on a")));
        }
        backend.resetToEmpty();
        ASSERT_TRUE(run(edit(*b, QStringLiteral("from b"))));
        fullSync(*b);
        ASSERT_EQ(backend.listVersion(kUserId, id), 1);
        if (c.onA == OnA::EditedSinceTheReset) {
            ASSERT_TRUE(run(edit(*a, QStringLiteral("from a"))));
            run(a->library->waitForPendingSave(id));
        }
        EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        EXPECT_TRUE(holds(a->files().value(id + QStringLiteral(".xml")), QStringLiteral("from b")));
        EXPECT_EQ(copiesOn(*a), c.copies);
        const QStringList told = a->device->notifier.messages.filter(QStringLiteral("this device's version was kept as"));
        EXPECT_EQ(told.size(), c.copies) << a->device->notifier.messages.join(u'\n').toStdString();
        for (int round = 0; round < 2; ++round) {
            fullSync(*b);
            fullSync(*a);
        }
        EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
        EXPECT_EQ(copiesOn(*a), c.copies);
        EXPECT_EQ(copiesOn(*b), c.copies);
    }
}

// A change of A's went up and was accepted; the backend lost its data; B,
// which never took A's change, sent its own older-based edit up first. A made
// the version it holds, so it is kept and told whatever kind of change it was;
// C only received A's version and takes B's without a copy or a word.
TEST_F(AccountSteps, AfterABackendLostItsDataAnAcceptedChangeOfAnyKindIsKept)
{
    struct Change {
        const char* what;
        std::function<void(ArmyList&)> make;
        std::function<bool(const ArmyList&)> holds;
    };
    const auto squadOf = [](const ArmyList& roster) -> SelectionPtr {
        for (const SelectionPtr& s : roster.forces()[0]->selections) {
            if (s->entryId == QStringLiteral("::squad")) {
                return s;
            }
        }
        return nullptr;
    };
    const Change changes[] = {
        {"a model count", [&](ArmyList& r) { squadOf(r)->number = 4; },
         [&](const ArmyList& r) { return squadOf(r) && squadOf(r)->number == 4; }},
        {"a rename", [&](ArmyList& r) { squadOf(r)->rename(QStringLiteral("Sir Valerian")); },
         [&](const ArmyList& r) { return squadOf(r) && squadOf(r)->name == QStringLiteral("Sir Valerian"); }},
        {"a note", [&](ArmyList& r) { squadOf(r)->setNotes(QStringLiteral("Hold the line")); },
         [&](const ArmyList& r) { return squadOf(r) && squadOf(r)->notes == QStringLiteral("Hold the line"); }},
        {"a removal", [&](ArmyList& r) { r.forces()[0]->selections.removeOne(squadOf(r)); },
         [&](const ArmyList& r) { return !squadOf(r); }},
    };
    const auto save = [](Installation& inst, const std::function<void(ArmyList&)>& change) {
        change(*inst.editing);
        ASSERT_TRUE(run(inst.library->saveArmyList(inst.editing)));
        run(inst.library->waitForPendingSave(inst.editing->id));
    };
    const auto addScouts = [](ArmyList& r) {
        auto unit = Selection::create(QStringLiteral("::scouts"), generateUniqueId(), QStringLiteral("Scouts"), 5);
        unit->type = QStringLiteral("unit");
        r.forces()[0]->selections.append(unit);
    };
    for (const bool bRemoves : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (bRemoves ? ", B removed a unit" : ", B added a unit"));
            backend.resetToEmpty();
            auto a = install();
            auto b = install();
            const QString id = sharedRoster(*a, *b);
            save(*a, [](ArmyList& r) {
                auto squad = Selection::create(QStringLiteral("::squad"), generateUniqueId(), QStringLiteral("Squad"), 3);
                squad->type = QStringLiteral("unit");
                r.forces()[0]->selections.append(squad);
            });
            save(*a, addScouts);
            ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            auto c = newInstallationOf(kEmail, id);
            open(*b, id);

            save(*a, change.make);
            ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
            ASSERT_EQ(fullSync(*c), ListPhaseOutcome::Completed);
            open(*c, id);
            ASSERT_TRUE(change.holds(*c->editing));
            backend.resetToEmpty();
            save(*b, [&](ArmyList& r) {
                if (bRemoves) {
                    QList<SelectionPtr>& units = r.forces()[0]->selections;
                    units.erase(std::remove_if(units.begin(), units.end(),
                                               [](const SelectionPtr& s) { return s->entryId == QStringLiteral("::scouts"); }),
                                units.end());
                } else {
                    auto unit = Selection::create(QStringLiteral("::b"), generateUniqueId(), QStringLiteral("from b"), 1);
                    unit->type = QStringLiteral("unit");
                    r.forces()[0]->selections.append(unit);
                }
            });
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            ASSERT_EQ(backend.listVersion(kUserId, id), 1);

            EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
            EXPECT_EQ(fullSync(*c), ListPhaseOutcome::Completed);
            for (int round = 0; round < 2; ++round) {
                for (Installation* inst : {a.get(), b.get(), c.get()}) {
                    fullSync(*inst);
                }
            }
            EXPECT_EQ(copiesOn(*a), 1);
            EXPECT_EQ(a->device->notifier.messages.filter(QStringLiteral("this device's version was kept as")).size(), 1)
                << a->device->notifier.messages.join(u'\n').toStdString();
            EXPECT_EQ(copiesOn(*c), 1) << "the copy A sent up, and no other";
            EXPECT_TRUE(c->device->notifier.messages.filter(QStringLiteral("was kept as")).isEmpty())
                << c->device->notifier.messages.join(u'\n').toStdString();
            // A's change is on every installation and on the server; B's too.
            for (Installation* inst : {a.get(), b.get(), c.get()}) {
                bool held = false;
                for (const QString& text : inst->files()) {
                    held = held || change.holds(*ArmyListParser::parseArmyList(text));
                }
                EXPECT_TRUE(held) << "A's change is not on every installation";
            }
            bool onServer = false;
            for (const QString& listId : backend.listIds(kUserId)) {
                onServer = onServer || change.holds(*ArmyListParser::parseArmyList(serverText(kUserId, listId)));
            }
            EXPECT_TRUE(onServer);
            const QString serverRoster = serverText(kUserId, id);
            EXPECT_EQ(serverRoster.contains(QStringLiteral("name=\"Scouts\"")), !bRemoves);
            EXPECT_EQ(holds(serverRoster, QStringLiteral("from b")), !bRemoves);
        }
    }
}

// A's change went up and was accepted; the backend lost its data; B, which
// never took A's change, sent its own version up and then more changes, so
// that the server's number passed the one A knew. Another roster at a lower
// number tells A of the loss, or, where the roster is the account's only one,
// the folders B wrote anew at the number A knew: the number no longer proves
// that B's version was made on A's, and A's version is kept beside it and
// told, whether A syncs at once or after a restart, and whether B's change
// came before or after the loss.
TEST_F(AccountSteps, AfterABackendLostItsDataAVersionPastTheKnownOneKeepsTheAcceptedChange)
{
    for (const bool anotherRoster : {true, false}) {
        for (const bool bChangedBeforeTheLoss : {true, false}) {
            for (const bool aRestarts : {false, true}) {
                SCOPED_TRACE(std::string(bChangedBeforeTheLoss ? "B changed it before the loss" : "B changed it after the loss")
                             + (aRestarts ? ", A restarted" : ", A synced")
                             + (anotherRoster ? ", another roster known to both" : ", the account's only roster"));
                backend.resetToEmpty();
                auto [a, b, id] = twoSharingARoster();
                if (anotherRoster) {
                    sharedRoster(*a, *b); // known to both: it tells of the loss
                } else {
                    // Nothing but the roster's content tells of it.
                    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
                    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                    ASSERT_TRUE(a->device->engine->lastSyncedFoldersVersion().has_value());
                }
                open(*a, id);
                open(*b, id);
                ASSERT_TRUE(run(edit(*a, QStringLiteral("accepted on a"))));
                run(a->library->waitForPendingSave(id));
                ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
                const qint64 knownOnA = a->device->engine->lastSyncedListVersions().value(id);
                ASSERT_TRUE(holds(serverText(kUserId, id), QStringLiteral("accepted on a")));
                if (bChangedBeforeTheLoss) {
                    ASSERT_TRUE(run(edit(*b, QStringLiteral("b0"))));
                }
                backend.resetToEmpty();
                if (!bChangedBeforeTheLoss) {
                    ASSERT_TRUE(run(edit(*b, QStringLiteral("b0"))));
                }
                run(b->library->waitForPendingSave(id));
                ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                for (int n = 1; backend.listVersion(kUserId, id) <= knownOnA; ++n) {
                    ASSERT_TRUE(run(edit(*b, QStringLiteral("b%1").arg(n))));
                    run(b->library->waitForPendingSave(id));
                    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                }
                ASSERT_FALSE(holds(serverHolds(kUserId), QStringLiteral("accepted on a")));
                if (aRestarts) {
                    a = restart(std::move(a));
                }

                EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
                EXPECT_EQ(a->files().value(id + QStringLiteral(".xml")), serverText(kUserId, id));
                EXPECT_EQ(copiesOn(*a), 1);
                EXPECT_EQ(a->device->notifier.messages.filter(QStringLiteral("this device's version was kept as")).size(), 1)
                    << a->device->notifier.messages.join(u'\n').toStdString();
                for (int round = 0; round < 2; ++round) {
                    fullSync(*b);
                    fullSync(*a);
                }
                EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
                EXPECT_TRUE(holds(serverHolds(kUserId), QStringLiteral("accepted on a")));
                EXPECT_EQ(copiesOn(*a), 1);
                EXPECT_EQ(copiesOn(*b), 1);
                EXPECT_TRUE(holds(serverText(kUserId, id), QStringLiteral("b%1").arg(knownOnA)));
            }
        }
    }
}

// A saw the loss in a sync of the other roster alone and was killed after it.
// Nothing on the server tells of the loss any more (that roster and the
// folders are agreed anew), yet after the restart the server's later number still proves nothing.
TEST_F(AccountSteps, ABackendLossSeenBeforeARestartIsStillKnownAfterIt)
{
    auto [a, b, id] = twoSharingARoster();
    const QString other = sharedRoster(*a, *b);
    open(*a, id);
    open(*b, id);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("accepted on a"))));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    const qint64 knownOnA = a->device->engine->lastSyncedListVersions().value(id);
    backend.resetToEmpty();
    for (int n = 0; backend.listVersion(kUserId, id) <= knownOnA; ++n) {
        ASSERT_TRUE(run(edit(*b, QStringLiteral("b%1").arg(n))));
        run(b->library->waitForPendingSave(id));
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    }
    run(a->device->engine->syncSingleListOnly(other));
    run(a->device->engine->syncFolderStructureOnly());
    ASSERT_EQ(a->device->engine->lastSyncedListVersions().value(other), backend.listVersion(kUserId, other));
    ASSERT_EQ(a->device->engine->lastSyncedFoldersVersion(), backend.foldersVersion());
    a = restart(std::move(a));

    EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    EXPECT_EQ(copiesOn(*a), 1);
    for (int round = 0; round < 2; ++round) {
        fullSync(*b);
        fullSync(*a);
    }
    EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
    EXPECT_TRUE(holds(serverHolds(kUserId), QStringLiteral("accepted on a")));
    EXPECT_EQ(copiesOn(*b), 1);
}

// Installation B held Ada's roster and Brom's; Ada's edit waited there when
// Brom signed in, and his other installation's changes came in over it (her
// edit kept in a copy). Signed in as Ada again, B's roster is hers again: both
// of her installations and her server hold one version, and Brom's units stay
// in his account.
TEST_F(AccountSteps, AfterAnotherAccountsSyncRewroteARosterOneAccountsInstallationsAgree)
{
    auto [a, b, id] = twoSharingARoster();
    signOut(*b);
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    signOut(*b);
    signIn(*b, kEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    open(*b, id);
    ASSERT_TRUE(run(edit(*b, QStringLiteral("ada"))));
    signOut(*b);
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    auto brom = newInstallationOf(kBromEmail, id);
    for (const char* marker : {"brom1", "brom2"}) {
        ASSERT_TRUE(run(edit(*brom, QString::fromLatin1(marker))));
        run(brom->library->waitForPendingSave(id));
        ASSERT_EQ(fullSync(*brom), ListPhaseOutcome::Completed);
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    }
    ASSERT_TRUE(holds(b->files().value(id + QStringLiteral(".xml")), QStringLiteral("brom2")));

    signOut(*b);
    signIn(*b, kEmail);
    EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    const QString file = id + QStringLiteral(".xml");
    EXPECT_EQ(b->files().value(file), serverText(kUserId, id));
    EXPECT_EQ(a->files().value(file), serverText(kUserId, id));
    EXPECT_FALSE(holds(serverText(kUserId, id), QStringLiteral("brom1")));

    adasNextEditLeavesBromsUnitsOut(*a, *b, id);
    // Nothing either account made is lost.
    EXPECT_TRUE(holds(serverHolds(kUserId), QStringLiteral("ada")));
    EXPECT_TRUE(holds(serverHolds(kBromId), QStringLiteral("brom2")));
}

// The other way round: Brom's edit waits on B when Ada signs in there again,
// on a roster both accounts hold, maybe on top of an edit of Ada's that waited
// there when Brom signed in, or under one Ada makes on it before she leaves and
// comes back. Ada's installations and her server come to hold one version at
// her first sync whatever she does first (a sync, an edit of hers, a restart);
// Brom's units never go up as her roster, the file is kept once, and each
// account's waiting edit reaches that account.
TEST_F(AccountSteps, AnotherAccountsWaitingEditLeavesNoDisagreementAfterSigningBackIn)
{
    enum class First { Sync, EditThenSync, EditThenSingleSync, Restart, EditThenRestart, EditThenSignInAgain,
                       EditThenBromsSync };
    const struct {
        const char* what;
        bool adaUnder; // Ada's edit waited on B when Brom signed in and made his on it
        First first;
    } cases[] = {
        {"a sync", false, First::Sync},
        {"an edit of Ada's, then a sync", false, First::EditThenSync},
        {"an edit of Ada's, then its single-roster sync", false, First::EditThenSingleSync},
        {"a restart, then a sync", false, First::Restart},
        {"an edit of Ada's, a restart, then a sync", false, First::EditThenRestart},
        {"an edit of Ada's, signed out and in again, then a sync", false, First::EditThenSignInAgain},
        {"an edit of Ada's, a sync of Brom's, then hers", false, First::EditThenBromsSync},
        {"under Brom's, a sync", true, First::Sync},
        {"under Brom's, an edit of Ada's, then a sync", true, First::EditThenSync},
        {"under Brom's, an edit of Ada's, then its single-roster sync", true, First::EditThenSingleSync},
        {"under Brom's, a restart, then a sync", true, First::Restart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend.resetToEmpty();
        auto [a, b, id] = twoSharingARoster();
        const QString file = id + QStringLiteral(".xml");
        signOut(*b);
        signIn(*b, kBromEmail);
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        auto brom = newInstallationOf(kBromEmail, id);
        ASSERT_TRUE(run(edit(*brom, QStringLiteral("brom1"))));
        run(brom->library->waitForPendingSave(id));
        ASSERT_EQ(fullSync(*brom), ListPhaseOutcome::Completed);
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        if (c.adaUnder) {
            signOut(*b);
            signIn(*b, kEmail);
            ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
            open(*b, id);
            ASSERT_TRUE(run(edit(*b, QStringLiteral("ada under"))));
            run(b->library->waitForPendingSave(id));
            signOut(*b);
            signIn(*b, kBromEmail);
        }
        open(*b, id);
        ASSERT_TRUE(run(edit(*b, QStringLiteral("brom2"))));
        run(b->library->waitForPendingSave(id));
        signOut(*b);

        signIn(*b, kEmail);
        const bool edits = c.first == First::EditThenSync || c.first == First::EditThenSingleSync
            || c.first == First::EditThenRestart || c.first == First::EditThenSignInAgain
            || c.first == First::EditThenBromsSync;
        if (edits) {
            open(*b, id);
            ASSERT_TRUE(run(edit(*b, QStringLiteral("ada on b"))));
            run(b->library->waitForPendingSave(id));
        }
        if (c.first == First::Restart || c.first == First::EditThenRestart) {
            b = restart(std::move(b), false);
        }
        if (c.first == First::EditThenSignInAgain || c.first == First::EditThenBromsSync) {
            signOut(*b);
            if (c.first == First::EditThenBromsSync) {
                // Brom's own edit waits there too, under Ada's: her units stay out of his roster.
                signIn(*b, kBromEmail);
                EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
                EXPECT_FALSE(holds(serverText(kBromId, id), QStringLiteral("ada on b")));
                EXPECT_EQ(b->files().value(file), serverText(kBromId, id));
                signOut(*b);
            }
            signIn(*b, kEmail);
        }
        if (c.first == First::EditThenSingleSync) {
            run(b->device->engine->syncSingleListOnly(id));
        }
        EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        EXPECT_EQ(b->files().value(file), serverText(kUserId, id));
        EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        EXPECT_EQ(a->files().value(file), serverText(kUserId, id));
        for (const char* his : {"brom1", "brom2"}) {
            EXPECT_FALSE(holds(serverText(kUserId, id), QString::fromLatin1(his))) << his;
        }
        // Brom's waiting edit (with Ada's, made under or on it) is kept in one copy, told once.
        EXPECT_EQ(copiesOn(*b), 1);
        EXPECT_EQ(b->device->notifier.messages.filter(QStringLiteral("kept as")).size(), 1)
            << b->device->notifier.messages.join(u'\n').toStdString();

        adasNextEditLeavesBromsUnitsOut(*a, *b, id);
        if (edits) {
            EXPECT_TRUE(holds(serverHolds(kUserId), QStringLiteral("ada on b")));
        }
        if (c.adaUnder) {
            EXPECT_TRUE(holds(serverHolds(kUserId), QStringLiteral("ada under")));
        }

        // Back on Brom's account, his waiting unit reaches it, and his roster is his again.
        signOut(*b);
        signIn(*b, kBromEmail);
        EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        EXPECT_EQ(fullSync(*brom), ListPhaseOutcome::Completed);
        EXPECT_TRUE(holds(serverHolds(kBromId), QStringLiteral("brom2")));
        EXPECT_EQ(b->files().value(file), serverText(kBromId, id));
        EXPECT_FALSE(holds(serverText(kBromId, id), QStringLiteral("ada again")));
        EXPECT_EQ(lostEdits({a.get(), b.get(), brom.get()}), QStringList());
    }
}

// Brom's edit waits on B when Ada signs in there; her account holds no such
// roster, so her sync sends it up as hers, and her edits follow. Back as Brom,
// the file holds only what Ada's syncs wrote: his version, as he left it, comes
// back and goes up to his account, and nothing of Ada's goes there as a copy.
TEST_F(AccountSteps, AnEditAnotherAccountsSyncSentUpGoesUpToItsOwnAccountWhenItComesBack)
{
    for (const bool restartFirst : {false, true}) {
        SCOPED_TRACE(restartFirst ? "a restart before Brom's sync" : "Brom's sync at once");
        backend.resetToEmpty();
        auto brom = install();
        auto b = install();
        for (Installation* inst : {brom.get(), b.get()}) {
            signOut(*inst);
            signIn(*inst, kBromEmail);
        }
        const QString id = sharedRoster(*brom, *b);
        const QString file = id + QStringLiteral(".xml");
        ASSERT_TRUE(run(edit(*b, QStringLiteral("brom waiting"))));
        run(b->library->waitForPendingSave(id));
        signOut(*b);

        signIn(*b, kEmail);
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        ASSERT_TRUE(holds(serverText(kUserId, id), QStringLiteral("brom waiting")));
        open(*b, id);
        ASSERT_TRUE(run(edit(*b, QStringLiteral("ada on it"))));
        run(b->library->waitForPendingSave(id));
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        signOut(*b);

        signIn(*b, kBromEmail);
        if (restartFirst) {
            b = restart(std::move(b), false);
        }
        EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        EXPECT_EQ(copiesOn(*b), 0);
        EXPECT_EQ(b->files().value(file), serverText(kBromId, id));
        EXPECT_FALSE(holds(serverHolds(kBromId), QStringLiteral("ada on it")));
        EXPECT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom waiting")));
        EXPECT_EQ(fullSync(*brom), ListPhaseOutcome::Completed);
        EXPECT_EQ(brom->files().value(file), serverText(kBromId, id));
        EXPECT_EQ(lostEdits({b.get(), brom.get()}), QStringList());
    }
}

// Brom's edit waits on B when the backend loses its data; Ada signs in there,
// her server no longer holds the roster, and her sync sends the file up as
// hers. Her next sync finds that upload on the server: what B made, not a
// version B received. When the backend loses its data again and her other
// installation sends its own version up at the same number, B keeps the file
// in a copy instead of taking that version over it.
TEST_F(AccountSteps, AnUploadOfAnotherAccountsWaitingEditStaysThisInstallationsThroughALaterLoss)
{
    auto [a, b, id] = twoSharingARoster();
    leaveBromsEditWaiting(*b, id, QStringLiteral("brom waiting"));
    ASSERT_FALSE(HasFatalFailure());

    backend.resetToEmpty();
    signIn(*b, kEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    ASSERT_TRUE(holds(serverText(kUserId, id), QStringLiteral("brom waiting")));
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);

    backend.resetToEmpty();
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    ASSERT_FALSE(holds(serverHolds(kUserId), QStringLiteral("brom waiting")));
    EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_EQ(copiesOn(*b), 1);
    EXPECT_EQ(b->files().value(id + QStringLiteral(".xml")), serverText(kUserId, id));
    EXPECT_EQ(lostEdits({a.get(), b.get()}), QStringList());
}

// Ada's edit waits on B when Brom signs in there and adds a unit on it; the
// roster is new to his account, so its first sync sends both up as his. Back
// on Ada's account, her edit reaches her roster without Brom's unit, which
// stays in his account alone, whether her first sync is a full one or the
// roster's own.
TEST_F(AccountSteps, AnEditMadeOnAnotherAccountsWaitingEditGoesUpToItsOwnAccountOnly)
{
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "the roster's own sync first" : "a full sync first");
        backend.resetToEmpty();
        auto [a, b, id] = twoSharingARoster();
        const QString file = id + QStringLiteral(".xml");
        ASSERT_TRUE(run(edit(*b, QStringLiteral("ada waiting"))));
        run(b->library->waitForPendingSave(id));
        signOut(*b);
        signIn(*b, kBromEmail);
        open(*b, id);
        ASSERT_TRUE(run(edit(*b, QStringLiteral("brom on it"))));
        run(b->library->waitForPendingSave(id));
        run(b->device->engine->syncSingleListOnly(id));
        ASSERT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom on it")));
        signOut(*b);

        signIn(*b, kEmail);
        if (single) {
            run(b->device->engine->syncSingleListOnly(id));
            EXPECT_FALSE(holds(serverHolds(kUserId), QStringLiteral("brom on it")));
        }
        EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        EXPECT_TRUE(holds(serverText(kUserId, id), QStringLiteral("ada waiting")));
        EXPECT_FALSE(holds(serverHolds(kUserId), QStringLiteral("brom on it")));
        EXPECT_EQ(b->files().value(file), serverText(kUserId, id));
        EXPECT_EQ(a->files().value(file), serverText(kUserId, id));
        EXPECT_EQ(copiesOn(*b), 0); // each account's server holds all it made

        signOut(*b);
        signIn(*b, kBromEmail);
        EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        EXPECT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom on it")));
        EXPECT_EQ(b->files().value(file), serverText(kBromId, id));
    }
}

// Brom's edit waits on E when Ada signs in there; her account holds no such
// roster, so her sync sends it up as hers. Ada's other installation edits the
// roster and E takes that. Back as Brom, his edit still reaches his account,
// without Ada's unit, and both his installations hold his version, whether
// his first sync is a full one or the roster's own.
TEST_F(AccountSteps, AnEditSentUpInAnotherAccountReachesItsOwnAfterThatAccountBuiltOnIt)
{
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "the roster's own sync first" : "a full sync first");
        backend.resetToEmpty();
        auto d = install();
        auto e = install();
        for (Installation* inst : {d.get(), e.get()}) {
            signOut(*inst);
            signIn(*inst, kBromEmail);
        }
        const QString id = sharedRoster(*d, *e);
        const QString file = id + QStringLiteral(".xml");
        ASSERT_TRUE(run(edit(*e, QStringLiteral("brom waiting"))));
        run(e->library->waitForPendingSave(id));
        signOut(*e);

        signIn(*e, kEmail);
        ASSERT_EQ(fullSync(*e), ListPhaseOutcome::Completed);
        ASSERT_TRUE(holds(serverText(kUserId, id), QStringLiteral("brom waiting")));
        auto a = newInstallationOf(kEmail, id);
        ASSERT_TRUE(run(edit(*a, QStringLiteral("ada on a"))));
        run(a->library->waitForPendingSave(id));
        ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        ASSERT_EQ(fullSync(*e), ListPhaseOutcome::Completed);
        ASSERT_TRUE(holds(e->files().value(file), QStringLiteral("ada on a")));
        signOut(*e);

        signIn(*e, kBromEmail);
        if (single) {
            run(e->device->engine->syncSingleListOnly(id));
            EXPECT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom waiting")));
        }
        EXPECT_EQ(fullSync(*e), ListPhaseOutcome::Completed);
        EXPECT_EQ(fullSync(*d), ListPhaseOutcome::Completed);
        EXPECT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom waiting")));
        EXPECT_FALSE(holds(serverHolds(kBromId), QStringLiteral("ada on a")));
        EXPECT_EQ(e->files().value(file), serverText(kBromId, id));
        EXPECT_EQ(d->files().value(file), serverText(kBromId, id));
        EXPECT_EQ(copiesOn(*e), 0);
    }
}

// As above, but Ada's edit on top is made on E itself, and the backend loses
// its data before Brom signs back in there. His version alone does not take
// the file's place once his sync has seen the loss: her edit, on no server
// now, stays in the file, which goes up as his with his edit in it, and it
// reaches her account again when she is back.
TEST_F(AccountSteps, AnEditOfAnotherAccountOnAWaitingEditIsNotLostWhenTheBackendLostItBeforeTheEditComesBack)
{
    auto d = install();
    auto e = install();
    for (Installation* inst : {d.get(), e.get()}) {
        signOut(*inst);
        signIn(*inst, kBromEmail);
    }
    const QString id = sharedRoster(*d, *e);
    ASSERT_TRUE(run(edit(*e, QStringLiteral("brom waiting"))));
    run(e->library->waitForPendingSave(id));
    signOut(*e);
    signIn(*e, kEmail);
    ASSERT_EQ(fullSync(*e), ListPhaseOutcome::Completed);
    ASSERT_TRUE(run(edit(*e, QStringLiteral("ada on e"))));
    run(e->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*e), ListPhaseOutcome::Completed);
    ASSERT_TRUE(holds(serverText(kUserId, id), QStringLiteral("ada on e")));
    signOut(*e);

    backend.resetToEmpty();
    signIn(*e, kBromEmail);
    EXPECT_EQ(fullSync(*e), ListPhaseOutcome::Completed);
    QString onE;
    for (const QString& text : e->files()) {
        onE += text;
    }
    EXPECT_TRUE(holds(onE, QStringLiteral("ada on e"))) << "Ada's edit is gone from E";
    EXPECT_TRUE(holds(serverHolds(kBromId), QStringLiteral("brom waiting")));

    signOut(*e);
    signIn(*e, kEmail);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(fullSync(*e), ListPhaseOutcome::Completed);
    }
    EXPECT_TRUE(holds(serverHolds(kUserId), QStringLiteral("ada on e")));
}

// The other way round, with no edit of the first account's on top: Ada's edit
// waits on D when Brom signs in there, his account holds no such roster, and
// his sync sends it up as his; his other installation edits twice and D takes
// that. Back as Ada, her edit still reaches her account, without his units.
TEST_F(AccountSteps, AnEditSentUpInAnotherAccountReachesItsOwnAfterThatAccountsLaterVersionsCameIn)
{
    auto [a, d, id] = twoSharingARoster();
    const QString file = id + QStringLiteral(".xml");
    ASSERT_TRUE(run(edit(*d, QStringLiteral("ada waiting"))));
    run(d->library->waitForPendingSave(id));
    signOut(*d);
    signIn(*d, kBromEmail);
    ASSERT_EQ(fullSync(*d), ListPhaseOutcome::Completed);
    ASSERT_TRUE(holds(serverText(kBromId, id), QStringLiteral("ada waiting")));
    auto brom = newInstallationOf(kBromEmail, id);
    for (const char* marker : {"brom1", "brom2"}) {
        ASSERT_TRUE(run(edit(*brom, QString::fromLatin1(marker))));
        run(brom->library->waitForPendingSave(id));
        ASSERT_EQ(fullSync(*brom), ListPhaseOutcome::Completed);
        ASSERT_EQ(fullSync(*d), ListPhaseOutcome::Completed);
    }
    ASSERT_TRUE(holds(d->files().value(file), QStringLiteral("brom2")));
    signOut(*d);

    signIn(*d, kEmail);
    EXPECT_EQ(fullSync(*d), ListPhaseOutcome::Completed);
    EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    EXPECT_TRUE(holds(serverText(kUserId, id), QStringLiteral("ada waiting")));
    for (const char* his : {"brom1", "brom2"}) {
        EXPECT_FALSE(holds(serverHolds(kUserId), QString::fromLatin1(his))) << his;
    }
    EXPECT_EQ(d->files().value(file), serverText(kUserId, id));
    EXPECT_EQ(a->files().value(file), serverText(kUserId, id));
    EXPECT_EQ(copiesOn(*d), 0);
}

// Brom's sync on A wrote his version of the roster there; the backend then
// lost its data, his server's copy with it. Ada signs in on A and her sync
// sees the loss; her other installation fills her server again and writes
// past what A knows. A's file may be the only place Brom's version is left:
// it is kept in a told copy as hers comes back, and Brom's edit reaches his
// account when he is back.
TEST_F(AccountSteps, AnotherAccountsVersionIsKeptWhereTheBackendMayHaveLostIt)
{
    auto [a, b, id] = twoSharingARoster();
    signOut(*a);
    signIn(*a, kBromEmail);
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    open(*a, id);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("brom only"))));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    ASSERT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom only")));

    backend.resetToEmpty();
    signOut(*a);
    signIn(*a, kEmail);
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed); // it finds Ada's server empty
    // Ada's roster goes up again from B, and past the version A knows.
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    for (const char* adas : {"ada1", "ada2"}) {
        ASSERT_TRUE(run(edit(*b, QString::fromLatin1(adas))));
        run(b->library->waitForPendingSave(id));
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    }
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    EXPECT_EQ(a->files().value(id + QStringLiteral(".xml")), serverText(kUserId, id));
    QString onA;
    for (const QString& text : a->files()) {
        onA += text;
    }
    EXPECT_TRUE(holds(onA, QStringLiteral("brom only"))) << "Brom's edit is gone from A";
    EXPECT_EQ(copiesOn(*a), 1);
    EXPECT_EQ(a->device->notifier.messages.filter(QStringLiteral("kept as")).size(), 1);

    signOut(*a);
    signIn(*a, kBromEmail);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    }
    EXPECT_TRUE(holds(serverHolds(kBromId), QStringLiteral("brom only")));
}

// Ada's edit on B adds a unit and takes it out again before it goes up; Brom
// then signs in there and takes his version of the roster. Her edit shows
// nothing her last version lacked: no copy, on his sign-in or hers.
TEST_F(AccountSteps, AnotherAccountsEditThatShowsNothingNeedsNoCopy)
{
    auto [a, b, id] = twoSharingARoster();
    signOut(*a);
    signIn(*a, kBromEmail);
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    open(*a, id);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("brom1"))));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);

    ASSERT_TRUE(run(edit(*b, QStringLiteral("gone"))));
    run(b->library->waitForPendingSave(id));
    auto& units = b->editing->forces()[0]->selections;
    units.removeIf([](const SelectionPtr& s) { return s->name == QStringLiteral("gone"); });
    ASSERT_TRUE(run(b->library->saveArmyList(b->editing)));
    run(b->library->waitForPendingSave(id));
    signOut(*b);
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    const QString file = id + QStringLiteral(".xml");
    EXPECT_EQ(b->files().value(file), serverText(kBromId, id));
    EXPECT_EQ(copiesOn(*b), 0);

    signOut(*b);
    signIn(*b, kEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_EQ(b->files().value(file), serverText(kUserId, id));
    EXPECT_FALSE(holds(serverHolds(kUserId), QStringLiteral("brom1")));
    EXPECT_EQ(copiesOn(*b), 0);
    EXPECT_EQ(b->device->notifier.messages.filter(QStringLiteral("kept as")).size(), 0);
}

// A uploaded the roster as Ada's first version; B, signed in as Brom, sends
// the same content up as his first. Ada's edit waits on A when Brom first
// signs in there: his server's version is, to A's upload journal, one it sent
// itself, but it lacks her edit, which has not gone up anywhere. Brom's later
// version replaces the file only with her edit kept, and it reaches her
// account when she is back.
TEST_F(AccountSteps, AnEditWaitingUnderAVersionLikeOneThisDeviceSentIsNotTakenAsSent)
{
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "the roster's own sync takes Brom's version" : "a full sync takes it");
        backend.resetToEmpty();
        auto [a, b, id] = twoSharingARoster();
        signOut(*b);
        signIn(*b, kBromEmail);
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        ASSERT_EQ(serverText(kBromId, id), serverText(kUserId, id));
        ASSERT_TRUE(run(edit(*a, QStringLiteral("ada waiting"))));
        run(a->library->waitForPendingSave(id));
        signOut(*a);

        signIn(*a, kBromEmail);
        ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        open(*b, id);
        ASSERT_TRUE(run(edit(*b, QStringLiteral("brom on it"))));
        run(b->library->waitForPendingSave(id));
        ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
        if (single) {
            run(a->device->engine->syncSingleListOnly(id));
        } else {
            ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        }
        QString onA;
        for (const QString& text : a->files()) {
            onA += text;
        }
        EXPECT_TRUE(holds(onA, QStringLiteral("ada waiting"))) << "Ada's edit is gone from A";

        signOut(*a);
        signIn(*a, kEmail);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
        }
        EXPECT_TRUE(holds(serverHolds(kUserId), QStringLiteral("ada waiting")));
        EXPECT_FALSE(holds(serverHolds(kUserId), QStringLiteral("brom on it")));
    }
}

// Ada's sync on B replaced Brom's roster there with her version; then his
// server lost its data. Back as Brom, the file holds only Ada's version: it
// never goes up into his account, and his roster comes back from his other
// installation without a copy.
TEST_F(AccountSteps, AFileHoldingAnotherAccountsVersionDoesNotGoUpWhenThisAccountsServerLostIt)
{
    auto [a, b, id] = twoSharingARoster();
    const QString file = id + QStringLiteral(".xml");
    signOut(*b);
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    auto brom = newInstallationOf(kBromEmail, id);
    ASSERT_TRUE(run(edit(*brom, QStringLiteral("brom1"))));
    run(brom->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*brom), ListPhaseOutcome::Completed);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    signOut(*b);
    signIn(*b, kEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("ada later"))));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    ASSERT_TRUE(holds(b->files().value(file), QStringLiteral("ada later")));
    signOut(*b);
    backend.setDefaultAccount(kBromId);
    backend.clearAccount();
    backend.setDefaultAccount(kUserId);

    signIn(*b, kBromEmail);
    EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_FALSE(holds(serverHolds(kBromId), QStringLiteral("ada later")));
    EXPECT_EQ(fullSync(*brom), ListPhaseOutcome::Completed);
    EXPECT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom1")));
    EXPECT_FALSE(holds(serverHolds(kBromId), QStringLiteral("ada later")));
    EXPECT_EQ(b->files().value(file), serverText(kBromId, id));
    EXPECT_EQ(copiesOn(*b), 0);
    EXPECT_EQ(lostEdits({a.get(), b.get(), brom.get()}), QStringList());
}

// Brom's edit lived on his server and in A's file; the backend lost its data,
// and A, signed out, saved an edit on it that went up as Ada's at her sign-in.
// Back as Brom, the file holds only what her sync wrote, but his edit in it is
// nowhere else: it goes up to his account rather than wait for a version of
// his that no longer exists.
TEST_F(AccountSteps, AnEditInAFileAnotherAccountSentUpAfterALossReachesItsOwnAccount)
{
    auto [a, b, id] = twoSharingARoster();
    signOut(*a);
    signIn(*a, kBromEmail);
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    open(*a, id);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("brom only"))));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    ASSERT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom only")));

    backend.resetToEmpty();
    signOut(*a);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("signed out"))));
    run(a->library->waitForPendingSave(id));
    signIn(*a, kEmail);
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    ASSERT_TRUE(holds(serverHolds(kUserId), QStringLiteral("signed out")));

    signOut(*a);
    signIn(*a, kBromEmail);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    }
    EXPECT_TRUE(holds(serverHolds(kBromId), QStringLiteral("brom only")));
}

// Ada's roster, with her later edit, went up from A into Brom's account as a
// roster new there. The backend lost its data, and B, signing in as Brom, sent
// up its older version of the roster first. A's file is the only place left
// with her edit: A keeps it in a told copy rather than take B's version as if
// it had only received the roster.
TEST_F(AccountSteps, ARosterFirstSentFromHereIsKeptWhereAnotherInstallationSentItsOwnAfterALoss)
{
    auto [a, b, id] = twoSharingARoster();
    ASSERT_TRUE(run(edit(*a, QStringLiteral("ada later"))));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    signOut(*a);
    signIn(*a, kBromEmail);
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    ASSERT_TRUE(holds(serverText(kBromId, id), QStringLiteral("ada later")));

    backend.resetToEmpty();
    signOut(*b);
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    ASSERT_FALSE(holds(serverText(kBromId, id), QStringLiteral("ada later")));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    QString onA;
    for (const QString& text : a->files()) {
        onA += text;
    }
    EXPECT_TRUE(holds(onA, QStringLiteral("ada later"))) << "Ada's edit is gone from A";
    EXPECT_EQ(copiesOn(*a), 1);
    EXPECT_EQ(a->device->notifier.messages.filter(QStringLiteral("kept as")).size(), 1);
}

// B, signed out, adds a unit to Ada's roster and takes it out again; Brom,
// whose version of the roster holds all of hers and a unit of his, then signs
// in there for the first time. The edit saved signed out left her version as
// it was: his version replaces it without a copy.
TEST_F(AccountSteps, AnEditSavedSignedOutThatLeftAnotherAccountsVersionAsItWasNeedsNoCopy)
{
    auto [a, b, id] = twoSharingARoster();
    signOut(*a);
    signIn(*a, kBromEmail);
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    open(*a, id);
    ASSERT_TRUE(run(edit(*a, QStringLiteral("brom unit"))));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);

    signOut(*b);
    ASSERT_TRUE(run(edit(*b, QStringLiteral("gone"))));
    run(b->library->waitForPendingSave(id));
    auto& units = b->editing->forces()[0]->selections;
    units.removeIf([](const SelectionPtr& s) { return s->name == QStringLiteral("gone"); });
    ASSERT_TRUE(run(b->library->saveArmyList(b->editing)));
    run(b->library->waitForPendingSave(id));
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_EQ(b->files().value(id + QStringLiteral(".xml")), serverText(kBromId, id));
    EXPECT_EQ(copiesOn(*b), 0);
    EXPECT_EQ(b->device->notifier.messages.filter(QStringLiteral("kept as")).size(), 0);
}

// A unit on the roster of both players; Brom's version of it on B, then Ada's,
// without that unit, written there by her sync; B, signed out, saves an edit
// that shows nothing (a unit added and taken out again). The backend loses its
// data, and Brom's other installation sends up his version without the unit
// and with one of his own. Back as Brom on B, the file holds nothing his
// server's version lacks, and that version holds beyond it only what his last
// version on B lacked: nothing made on B is undone, and no copy is kept.
TEST_F(AccountSteps, AFileHoldingNothingMoreThanTheServersAfterALossNeedsNoCopyWhereNothingWasTakenOut)
{
    const QString file = QStringLiteral("%1.xml");
    const auto takeOut = [](Installation& inst, const QString& name) {
        auto& units = inst.editing->forces()[0]->selections;
        units.removeIf([&name](const SelectionPtr& s) { return s->name == name; });
        return static_cast<bool>(run(inst.library->saveArmyList(inst.editing)));
    };
    auto [a, b, id] = twoSharingARoster();
    ASSERT_TRUE(run(edit(*a, QStringLiteral("both"))));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    signOut(*b);
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    auto brom = newInstallationOf(kBromEmail, id);
    ASSERT_TRUE(holds(brom->files().value(file.arg(id)), QStringLiteral("both")));
    signOut(*b);
    signIn(*b, kEmail);
    ASSERT_TRUE(takeOut(*a, QStringLiteral("both")));
    run(a->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*a), ListPhaseOutcome::Completed);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    ASSERT_FALSE(holds(b->files().value(file.arg(id)), QStringLiteral("both")));
    signOut(*b);
    open(*b, id);
    ASSERT_TRUE(run(edit(*b, QStringLiteral("gone"))));
    run(b->library->waitForPendingSave(id));
    ASSERT_TRUE(takeOut(*b, QStringLiteral("gone")));
    run(b->library->waitForPendingSave(id));

    backend.resetToEmpty();
    ASSERT_TRUE(takeOut(*brom, QStringLiteral("both")));
    ASSERT_TRUE(run(edit(*brom, QStringLiteral("brom extra"))));
    run(brom->library->waitForPendingSave(id));
    ASSERT_EQ(fullSync(*brom), ListPhaseOutcome::Completed);
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    EXPECT_EQ(b->files().value(file.arg(id)), serverText(kBromId, id));
    EXPECT_TRUE(holds(serverText(kBromId, id), QStringLiteral("brom extra")));
    EXPECT_EQ(copiesOn(*b), 0);
    EXPECT_EQ(b->device->notifier.messages.filter(QStringLiteral("kept as")).size(), 0);
}

// Account and reset steps at random between edits of every kind on three
// installations (a unit added or removed, a count changed, a unit renamed, a
// note, a counter, a thing set back to the value it had before its last
// change): full syncs and the editor's single-roster syncs (on opening the
// roster, after a save), sign out, sign in as either player, a refused
// sign-in, a restart, a backend that lost its data (at times right after an
// accepted edit, with another installation of the account then making more
// synced edits than this one knew of, maybe new rosters or a folder with a
// roster moved into it, and the third syncing in between, before this one
// syncs), against a backend whose manifest gives the folders' time in one of
// its forms, or none.
// An edit belongs to the account signed in where it was made (one made while
// signed out, to the next account signed in there). After every step, each
// edit the player was told was saved and has not undone is on its account's
// server or on an installation that holds it for that account (made or taken
// there under it, and there since): on another account's server alone it is
// lost. Only what no installation held for its account when the backend lost
// its data goes with it. Every copy was told by name, no two copies of a
// roster hold the same edits, and a copy holding nothing that its roster's
// file and server version lack is needless: allowed only where another
// installation set a thing back to the value it had, or took out a unit it
// added (whatever its name since), or another account did so (to this
// account's syncs, another party all the same).
TEST_F(AccountSteps, RandomAccountAndResetStepsLoseNoEdit)
{
    const int rounds = qEnvironmentVariableIntValue("VARNHOLD_ACCOUNT_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("VARNHOLD_ACCOUNT_ROUNDS") : 240;
    const unsigned seed = qEnvironmentVariableIsSet("VARNHOLD_ACCOUNT_SEED")
        ? qgetenv("VARNHOLD_ACCOUNT_SEED").toUInt() : 1u; // the same steps in every run of the suite
    std::mt19937 random(seed);
    // Whether another installation overtakes after a reset, and the shapes of
    // the later steps: drawn apart, so that a seed's other steps stay as they were.
    std::mt19937 overtaking(seed ^ 0x5eedu);
    std::mt19937 shapes(seed ^ 0xf01du);
    using FoldersTime = FakeBackend::FoldersTime;
    const struct {
        FoldersTime form;
        const char* name;
    } foldersTimes[] = {{FoldersTime::LastWrite, "last write"},
                        {FoldersTime::EachRequest, "each request"},
                        {FoldersTime::WholeSeconds, "whole seconds"},
                        {FoldersTime::None, "none"}};
    const auto& foldersTime = foldersTimes[shapes() % 4];
    backend.setFoldersTime(foldersTime.form);
    SCOPED_TRACE(QStringLiteral("seed %1, folders' time %2").arg(seed).arg(QString::fromLatin1(foldersTime.name)).toStdString());

    constexpr int kCount = 3;
    auto [first, second, id] = twoSharingARoster();
    std::unique_ptr<Installation> installs[kCount];
    installs[0] = std::move(first);
    installs[1] = std::move(second);
    installs[2] = newInstallationOf(kEmail, id);
    QString account[kCount] = {kEmail, kEmail, kEmail}; // empty: signed out
    bool refused[kCount] = {false, false, false};
    QStringList acknowledged;                // over restarts
    QHash<QString, QStringList> told;        // messages per folder, over restarts
    // Steps: edit, full sync, single-roster sync, sign-out, sign-in, refuse,
    // reset, restart; resets another installation overtook, rosters or folders
    // it made after one, syncs of the third in between.
    enum Step { Edit, Full, Single, SignOut, SignIn, Refuse, Reset, Restart, Overtaken, Made, ThirdBetween, StepKinds };
    int counts[StepKinds] = {};
    int kinds[7] = {}; // acknowledged edits: add, remove, rename, note, count, counter, set back
    int goneWithBackend = 0;
    const auto serverOf = [](const QString& email) {
        return email.isEmpty() ? QString() : email == kEmail ? kUserId : kBromId;
    };

    // Every edit carries a marker: a unit's name, note or counter "eNx", or a count 1NNNNN.
    static const QRegularExpression unit(QStringLiteral("\\b(e\\d+x|1\\d{5})\\b"));
    const auto markersOf = [](const QString& text) {
        QSet<QString> markers;
        for (auto m = unit.globalMatch(text); m.hasNext();) {
            markers.insert(m.next().captured(1));
        }
        return markers;
    };
    const auto carries = [&markersOf](const QString& text, const QString& marker) {
        return markersOf(text).contains(marker);
    };
    const auto filesText = [&](int k) {
        QString all;
        for (const QString& text : installs[k]->files()) {
            all += text;
        }
        return all;
    };
    const auto saved = [&] {
        QSet<QString> out(acknowledged.begin(), acknowledged.end());
        for (auto& each : installs) {
            out.unite(QSet<QString>(each->acknowledged.begin(), each->acknowledged.end()));
        }
        return out;
    };
    // An edit undone by a later one of the player's (a unit renamed or removed, a
    // note or count changed or set back) is no longer looked for.
    const auto forget = [&](const QSet<QString>& markers) {
        for (const QString& m : markers) {
            acknowledged.removeAll(m);
            for (auto& each : installs) {
                each->acknowledged.removeAll(m);
            }
        }
    };
    const auto markersOfUnit = [](const Selection& u) {
        QSet<QString> out;
        for (const QString& text : {u.name, u.notes.value_or(QString()), QString::number(u.number)}) {
            out.insert(text);
        }
        for (const auto& [name, value] : u.counters.value_or(NamedCounters())) {
            out.insert(name);
        }
        return out;
    };
    // Each unit's name, note and count, by its id.
    const auto unitValues = [](const QString& text) {
        QHash<QString, QStringList> units;
        if (text.isEmpty()) {
            return units;
        }
        if (const ArmyListPtr parsed = ArmyListParser::parseArmyList(text)) {
            for (const ForcePtr& force : parsed->forces()) {
                for (const SelectionPtr& s : force->selections) {
                    units.insert(s->id, {s->name, s->notes.value_or(QString()), QString::number(s->number)});
                }
            }
        }
        return units;
    };

    // Whose each edit is (a server's account id; empty: made signed out, not yet
    // signed in there), and for which account each installation holds each
    // marker it holds: the one signed in when it came there.
    QHash<QString, QString> ownerOf;
    QHash<QString, QString> heldFor[kCount];
    const auto track = [&] {
        for (int k = 0; k < kCount; ++k) {
            for (const QString& m : std::as_const(installs[k]->acknowledged)) {
                if (!ownerOf.contains(m)) {
                    ownerOf.insert(m, serverOf(account[k]));
                }
            }
        }
        for (int k = 0; k < kCount; ++k) {
            const QSet<QString> now = markersOf(filesText(k));
            for (auto h = heldFor[k].begin(); h != heldFor[k].end();) {
                h = now.contains(h.key()) ? std::next(h) : heldFor[k].erase(h);
            }
            for (const QString& m : now) {
                if (!heldFor[k].contains(m)) {
                    heldFor[k].insert(m, serverOf(account[k]));
                }
            }
        }
    };
    const auto heldForOwner = [&](const QString& m) {
        const QString owner = ownerOf.value(m);
        for (const auto& held : heldFor) {
            const auto h = held.constFind(m);
            if (h != held.constEnd() && *h == owner) {
                return true;
            }
        }
        return false;
    };

    QString step; // the step under way, as losses and copies are reported
    LogCapture logs; // since the last check, for the shape of a loss
    QStringList earlier; // the check before's
    QStringList lost;
    QSet<QString> lostMarkers;
    const auto whereIs = [&](const QString& m) {
        QStringList at;
        for (const QString& server : {kUserId, kBromId}) {
            if (carries(serverHolds(server), m)) {
                at << server + QStringLiteral("'s server");
            }
        }
        for (int k = 0; k < kCount; ++k) {
            if (heldFor[k].contains(m)) {
                at << QStringLiteral("installation %1 (signed in as %2, held for %3)")
                          .arg(k)
                          .arg(account[k].isEmpty() ? QStringLiteral("nobody") : serverOf(account[k]),
                               heldFor[k].value(m).isEmpty() ? QStringLiteral("nobody yet") : heldFor[k].value(m));
            }
        }
        return at.isEmpty() ? QStringLiteral("nowhere") : at.join(QStringLiteral(", "));
    };
    // Each edit on its account's server or held for it on an installation.
    const auto checkKept = [&] {
        track();
        const QSet<QString> adas = markersOf(serverHolds(kUserId));
        const QSet<QString> broms = markersOf(serverHolds(kBromId));
        QStringList now;
        for (const QString& m : saved()) {
            const QString owner = ownerOf.value(m);
            const bool onServer = owner == kUserId ? adas.contains(m) : owner == kBromId && broms.contains(m);
            if (lostMarkers.contains(m) || onServer || heldForOwner(m)) {
                continue;
            }
            lostMarkers.insert(m);
            now << QStringLiteral("%1 of %2 (now on %3)")
                       .arg(m, owner.isEmpty() ? QStringLiteral("nobody yet") : owner, whereIs(m));
        }
        if (!now.isEmpty()) {
            lost << QStringLiteral("seed %1, %2: %3").arg(seed).arg(step, now.join(QStringLiteral("; ")));
            // What the engine said since the check before last: the shape of the loss.
            QStringList shape;
            for (const QString& line : earlier.mid(std::max<qsizetype>(0, earlier.size() - 30)) + logs.messages()) {
                shape << QStringLiteral("    ") + line.left(240);
            }
            std::printf("LOST: %s\n%s\n", qPrintable(lost.last()), qPrintable(shape.mid(0, 110).join(u'\n')));
        }
        if (qEnvironmentVariableIntValue("VARNHOLD_ACCOUNT_TRACE") >= 2) {
            // What the engine said in this step, ahead of its trace line.
            for (const QString& line : logs.messages()) {
                std::printf("      %s\n", qPrintable(line.left(qEnvironmentVariableIntValue("VARNHOLD_ACCOUNT_TRACE") == 2 ? 300 : 40000)));
            }
        }
        earlier = logs.messages();
        logs.clear();
    };

    // Copies, as each first shows up: what they keep, else whether another
    // installation set back what they hold.
    QSet<QString> copiesSeen;        // file names, on any installation
    QHash<QString, int> addedOn;     // unit ids, by the installation that added them
    QHash<QString, int> removedOn;   // unit ids the player removed, by installation
    QHash<QString, int> setBackOn;   // markers set back, or of units another installation added and this one removed
    QHash<QString, int> takenOutOn;  // unit ids another installation added and this one removed, whatever their name since
    QHash<QString, QString> setBackUnder; // markers set back, by the account signed in where it was done
    QHash<QString, QStringList> valuesOf; // unit id/property: the values it had, in turn
    QSet<QString> setBackHere[kCount];    // unit id/property, set back by each installation
    int needless = 0;
    int needlessSetBack = 0;
    QStringList needlessElse;
    QHash<QString, QString> names; // by file: no step renames a roster
    const auto nameOf = [&names](const QString& file, const QString& text) {
        auto known = names.constFind(file);
        if (known == names.constEnd()) {
            known = names.insert(file, ArmyListParser::parseMetadataOnly(text).name);
        }
        return *known;
    };
    const auto checkNewCopies = [&](int k) {
        Installation& inst = *installs[k];
        const QSet<QString> savedNow = saved();
        const QString server = serverOf(account[k]);
        const QHash<QString, QString> files = inst.files();
        QHash<QString, QString> byName; // file names by roster name
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            byName.insert(nameOf(file.key(), file.value()), file.key());
        }
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            const QString name = nameOf(file.key(), file.value());
            const qsizetype cut = name.lastIndexOf(QStringLiteral(" (your version"));
            if (cut < 0 || copiesSeen.contains(file.key())) {
                continue;
            }
            copiesSeen.insert(file.key());
            const QString kept = byName.value(name.left(cut), id + QStringLiteral(".xml"));
            const QString keptText = files.value(kept);
            const QString serverCopy = server.isEmpty() ? QString() : serverText(server, kept.chopped(4));
            const QSet<QString> elsewhere = markersOf(keptText) + markersOf(serverCopy);
            const QSet<QString> copied = markersOf(file.value());
            const QSet<QString> held = QSet<QString>(copied).intersect(savedNow);
            if (!(held - elsewhere).isEmpty()) {
                continue; // it keeps an edit
            }
            // A removal made here, or a thing set back here to a value that
            // carries no marker, that neither the file nor the server holds.
            const QHash<QString, QStringList> copyUnits = unitValues(file.value());
            const QHash<QString, QStringList> keptUnits = unitValues(keptText);
            const QHash<QString, QStringList> serverUnits = unitValues(serverCopy);
            bool keepsChange = false;
            for (const auto* units : {&keptUnits, &serverUnits}) {
                for (auto u = units->cbegin(); u != units->cend(); ++u) {
                    keepsChange = keepsChange || (!copyUnits.contains(u.key()) && removedOn.value(u.key(), -1) == k);
                }
            }
            for (const QString& thing : std::as_const(setBackHere[k])) {
                const QString unitId = thing.section(u'/', 0, 0);
                const int property = thing.section(u'/', 1).toInt();
                const auto value = [&](const QHash<QString, QStringList>& units) {
                    return units.contains(unitId) ? units.value(unitId).value(property) : QString();
                };
                keepsChange = keepsChange
                    || (copyUnits.contains(unitId) && value(copyUnits) != value(keptUnits)
                        && value(copyUnits) != value(serverUnits));
            }
            if (keepsChange) {
                continue;
            }
            ++needless;
            bool setBack = false;
            // By another installation, or under another account: to this
            // account's syncs, another party all the same.
            for (const QString& m : copied) {
                setBack = setBack || (setBackOn.contains(m) && setBackOn.value(m) != k)
                    || (setBackUnder.contains(m) && setBackUnder.value(m) != account[k]);
            }
            for (auto u = copyUnits.cbegin(); u != copyUnits.cend(); ++u) {
                setBack = setBack || (takenOutOn.contains(u.key()) && takenOutOn.value(u.key()) != k);
            }
            if (setBack) {
                ++needlessSetBack;
                continue;
            }
            QStringList markers(copied.begin(), copied.end());
            markers.sort();
            needlessElse << QStringLiteral("%1 (%2, installation %3, %4): [%5]")
                                .arg(name, file.key())
                                .arg(k)
                                .arg(step, markers.join(u','));
            QStringList shape;
            for (const QString& line : logs.messages()) {
                shape << QStringLiteral("    ") + line.left(240);
            }
            std::printf("NEEDLESS: seed %u, %s\n%s\n", seed, qPrintable(needlessElse.last()),
                        qPrintable(shape.mid(0, 80).join(u'\n')));
        }
    };
    const auto checkAll = [&] {
        for (int k = 0; k < kCount; ++k) {
            checkNewCopies(k);
        }
        checkKept();
    };

    const auto keepTold = [&](Installation& inst) {
        told[inst.device->dir.path()] += inst.device->notifier.messages;
        inst.device->notifier.messages.clear();
    };
    const auto reopenEditor = [&](Installation& inst) {
        if (!inst.editing && QFile::exists(inst.device->path(id))) {
            open(inst, id);
        }
    };
    const auto canSync = [&](int k) { return !account[k].isEmpty() && !refused[k] && installs[k]->device->engine; };
    // The editor's sync of its roster alone, as on opening it (`reopen`) or after a save.
    const auto singleSync = [&](int k, bool reopen) {
        Installation& inst = *installs[k];
        if (!canSync(k)) {
            return;
        }
        if (reopen && QFile::exists(inst.device->path(id))) {
            open(inst, id);
        }
        run(inst.library->waitForPendingSave(id));
        run(inst.device->engine->syncSingleListOnly(id));
    };
    const auto signInAs = [&](int k, const QString& who) {
        track();
        signIn(*installs[k], who);
        account[k] = who;
        refused[k] = false;
        // What was made here signed out is the account's that signs in.
        for (auto h = heldFor[k].begin(); h != heldFor[k].end(); ++h) {
            if (h.value().isEmpty()) {
                h.value() = serverOf(who);
                if (ownerOf.contains(h.key()) && ownerOf.value(h.key()).isEmpty()) {
                    ownerOf.insert(h.key(), serverOf(who));
                }
            }
        }
    };
    // An added unit named after the marker, by the installation.
    const auto addUnit = [&](int k, const QString& marker) {
        Installation& inst = *installs[k];
        const ArmyListPtr roster = inst.editing;
        if (!roster || !run(edit(inst, marker))) {
            return false;
        }
        for (const SelectionPtr& s : roster->forces()[0]->selections) {
            if (s->name == marker) {
                addedOn.insert(s->id, k);
            }
        }
        return true;
    };
    const auto restartInstallation = [&](int i) {
        Installation& old = *installs[i];
        keepTold(old);
        acknowledged += old.acknowledged;
        if (old.device->engine) {
            old.device->engine->abandon();
        }
        old.library->flushPendingSaves();
        auto credentials = old.device->credentials;
        auto folder = old.device->shared;
        installs[i].reset();
        auto device = makeDevice(credentials, false, folder);
        const bool signedIn = run(device->identity->getCurrentUser()).has_value();
        refused[i] = device->identity->sessionRefused();
        if (!signedIn && !refused[i]) {
            account[i].clear();
        }
        // The app makes no engine for nobody.
        installs[i] = install(std::move(device), signedIn || refused[i]);
        reopenEditor(*installs[i]);
    };
    track();

    for (int round = 0; round < rounds; ++round) {
        const int i = int(random() % kCount);
        Installation& inst = *installs[i];
        const int kind = int(random() % 100);
        step = QStringLiteral("round %1 on installation %2: ").arg(round).arg(i);
        logs.clear();
        if (kind < 40) {
            step += QStringLiteral("edit");
            ++counts[Edit];
            reopenEditor(inst);
            if (inst.editing) {
                const QString marker = QStringLiteral("e%1x").arg(round);
                const ArmyListPtr roster = inst.editing; // the editor may reload during the save
                QList<SelectionPtr>& units = roster->forces()[0]->selections;
                const int what = units.isEmpty() ? 0 : int(random() % 7);
                if (what == 0) {
                    if (addUnit(i, marker)) {
                        ++kinds[0];
                    }
                    step += QStringLiteral(" (add)");
                } else {
                    const SelectionPtr target = units[int(random() % units.size())];
                    QSet<QString> undone;
                    QString carried = marker;
                    bool changed = true;
                    // The values a property had, from the first change seen.
                    const auto value = [&](int property) {
                        return property == 0 ? target->name
                            : property == 1  ? target->notes.value_or(QString())
                                             : QString::number(target->number);
                    };
                    const auto remember = [&](int property) {
                        QStringList& seen = valuesOf[target->id + QString::number(property)];
                        if (seen.isEmpty() || seen.last() != value(property)) {
                            seen << value(property);
                        }
                        for (QSet<QString>& back : setBackHere) {
                            back.remove(target->id + u'/' + QString::number(property)); // changed again
                        }
                    };
                    switch (what) {
                    case 1:
                        undone = markersOfUnit(*target);
                        if (addedOn.value(target->id, i) != i) {
                            for (const QString& m : std::as_const(undone)) {
                                setBackOn.insert(m, i); // what another installation added, taken out again
                            }
                            takenOutOn.insert(target->id, i);
                        }
                        for (const QString& m : std::as_const(undone)) {
                            setBackUnder.insert(m, account[i]);
                        }
                        removedOn.insert(target->id, i);
                        units.removeOne(target);
                        carried.clear();
                        step += QStringLiteral(" (remove)");
                        break;
                    case 2:
                        remember(0);
                        undone.insert(target->name);
                        target->rename(marker);
                        remember(0);
                        step += QStringLiteral(" (rename)");
                        break;
                    case 3:
                        remember(1);
                        undone.insert(target->notes.value_or(QString()));
                        target->setNotes(marker);
                        remember(1);
                        step += QStringLiteral(" (note)");
                        break;
                    case 4:
                        remember(2);
                        undone.insert(QString::number(target->number));
                        target->number = 100000 + round;
                        carried = QString::number(target->number);
                        remember(2);
                        step += QStringLiteral(" (count)");
                        break;
                    case 5:
                        target->setCounter(marker, 1);
                        step += QStringLiteral(" (counter)");
                        break;
                    default: {
                        // A thing set back to the value it had before its last change.
                        changed = false;
                        const int from = int(random() % 3);
                        for (int p = 0; p < 3 && !changed; ++p) {
                            const int property = (from + p) % 3;
                            QStringList& seen = valuesOf[target->id + QString::number(property)];
                            const QString now = value(property);
                            const qsizetype at = seen.lastIndexOf(now);
                            if (at <= 0 || seen[at - 1] == now) {
                                continue;
                            }
                            const QString before = seen[at - 1];
                            if (property == 0) {
                                target->rename(before);
                            } else if (property == 1) {
                                target->setNotes(before);
                            } else {
                                target->number = before.toLongLong();
                            }
                            seen << before;
                            undone.insert(now);
                            setBackOn.insert(now, i);
                            setBackUnder.insert(now, account[i]);
                            setBackHere[i].insert(target->id + u'/' + QString::number(property));
                            carried = markersOf(before).isEmpty() ? QString() : before;
                            changed = true;
                        }
                        step += changed ? QStringLiteral(" (set back)") : QStringLiteral(" (nothing to set back)");
                        break;
                    }
                    }
                    if (changed) {
                        const Result<> saved = run(inst.library->saveArmyList(roster));
                        if (saved) {
                            ++kinds[what];
                            forget(undone);
                            if (!carried.isEmpty()) {
                                inst.acknowledged.append(carried);
                                if (what == 6) {
                                    // Acknowledged again, made here now.
                                    ownerOf.insert(carried, serverOf(account[i]));
                                    heldFor[i].insert(carried, serverOf(account[i]));
                                }
                            }
                        }
                    }
                }
                run(inst.library->waitForPendingSave(id));
                // As the app does after a save, at times before anything else.
                if (shapes() % 3 == 0) {
                    step += QStringLiteral(", its sync");
                    singleSync(i, false);
                }
            }
        } else if (kind < 55) {
            step += QStringLiteral("sync");
            ++counts[Full];
            if (canSync(i)) {
                run(inst.library->waitForPendingSave(id));
                fullSync(inst);
            }
        } else if (kind < 65) {
            step += QStringLiteral("open (single-roster sync)");
            ++counts[Single];
            singleSync(i, true);
        } else if (kind < 73) {
            step += QStringLiteral("sign-out");
            ++counts[SignOut];
            if (!account[i].isEmpty() || refused[i]) {
                track();
                signOut(inst);
                account[i].clear();
                refused[i] = false;
            }
        } else if (kind < 83) {
            step += QStringLiteral("sign-in");
            ++counts[SignIn];
            if (account[i].isEmpty() || refused[i]) {
                const QString who = random() % 2 ? kEmail : kBromEmail;
                step += QStringLiteral(" as ") + serverOf(who);
                signInAs(i, who);
                fullSync(inst);
            }
        } else if (kind < 88) {
            step += QStringLiteral("refuse");
            ++counts[Refuse];
            if (!account[i].isEmpty() && !refused[i]) {
                refuseSignIn(inst);
                refused[i] = true;
                // The other devices' tokens went too: each finds out at its next ask.
                for (int k = 0; k < kCount; ++k) {
                    if (k != i && !account[k].isEmpty()) {
                        run(installs[k]->device->identity->getCurrentUser());
                        refused[k] = installs[k]->device->identity->sessionRefused();
                    }
                }
            }
        } else if (kind < 92) {
            step += QStringLiteral("reset");
            ++counts[Reset];
            // At times another installation of this account overtakes: this
            // one's accepted edit is the last it knows before the reset, and the
            // other, which never took it, makes more synced edits after it than
            // this one knew of (and at times rosters or a folder of its own),
            // and the third may sync in between, before this one syncs.
            const int j = (i + 1 + int(overtaking() % (kCount - 1))) % kCount;
            const int third = kCount - i - j;
            Installation& other = *installs[j];
            bool overtakes = canSync(i) && overtaking() % 3 != 0;
            if (overtakes && account[j].isEmpty() && !refused[j]) {
                signInAs(j, account[i]); // signed out there: it signs in to this account
                checkAll();
            }
            overtakes = overtakes && account[i] == account[j] && canSync(j);
            if (overtakes) {
                step += QStringLiteral(" (overtaken by installation %1)").arg(j);
                ++counts[Overtaken];
                reopenEditor(inst);
                if (addUnit(i, QStringLiteral("e%1x").arg(1000000 + round * 10))) {
                    ++kinds[0];
                }
                run(inst.library->waitForPendingSave(id));
                fullSync(inst);
                checkAll();
            }
            // What no installation holds for its account lives only on the
            // servers (another account's version took its place on the
            // devices): it goes with them.
            track();
            QSet<QString> gone;
            for (const QString& m : saved()) {
                if (!heldForOwner(m)) {
                    gone.insert(m);
                }
            }
            goneWithBackend += int(gone.size());
            forget(gone);
            backend.resetToEmpty();
            checkAll();
            if (overtakes) {
                const QString server = serverOf(account[i]);
                const qint64 known = inst.device->engine->lastSyncedListVersions().value(id, 0);
                // Rosters or a folder of its own, before or after its edits.
                const int made = int(shapes() % 3);
                const bool madeFirst = shapes() % 2 == 0;
                const auto makeOwn = [&] {
                    if (made == 0) {
                        return;
                    }
                    ++counts[Made];
                    if (made == 1) {
                        step += QStringLiteral(", two rosters made there");
                        for (const char* which : {"a", "b"}) {
                            run(other.library->createRoster(
                                QStringLiteral("Extra %1%2").arg(round).arg(QLatin1String(which)),
                                QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Space Marines"),
                                ForceEntry{QStringLiteral("f-1"), QStringLiteral("Army Roster"), {}}, QStringLiteral("sys-10e")));
                        }
                    } else {
                        step += QStringLiteral(", a folder made there, the roster moved into it");
                        const QString name = QStringLiteral("Folder %1").arg(round);
                        try {
                            run(other.library->addFolder(name));
                            FolderPtr folder;
                            for (const FolderPtr& f : other.library->folders()) {
                                folder = f->name == name ? f : folder;
                            }
                            for (const ArmyListMetadata& summary : other.library->armyListMetadata()) {
                                if (folder && summary.id == id) {
                                    run(other.library->moveArmyListToFolder(summary, folder));
                                }
                            }
                        } catch (const std::exception&) {
                        }
                    }
                    fullSync(other);
                    checkAll();
                };
                if (madeFirst) {
                    makeOwn();
                }
                for (int n = 1; n <= known + 3 && backend.listVersion(server, id) <= known; ++n) {
                    reopenEditor(other);
                    if (addUnit(j, QStringLiteral("e%1x").arg(1000000 + round * 10 + n))) {
                        ++kinds[0];
                    }
                    run(other.library->waitForPendingSave(id));
                    fullSync(other);
                    checkAll();
                }
                if (!madeFirst) {
                    makeOwn();
                }
                if (account[third] == account[i] && canSync(third) && shapes() % 2 == 0) {
                    ++counts[ThirdBetween];
                    if (shapes() % 2 == 0) {
                        step += QStringLiteral(", installation %1's full sync").arg(third);
                        fullSync(*installs[third]);
                    } else {
                        step += QStringLiteral(", installation %1's single-roster sync").arg(third);
                        singleSync(third, true);
                    }
                    checkAll();
                }
                // This one's first sync: at times its editor's, on opening the roster.
                if (shapes() % 2 == 0) {
                    step += QStringLiteral(", single-roster sync first");
                    singleSync(i, true);
                    checkAll();
                }
                step += QStringLiteral(", its full sync");
                run(inst.library->waitForPendingSave(id));
                fullSync(inst);
            }
        } else {
            step += QStringLiteral("restart");
            ++counts[Restart];
            track();
            restartInstallation(i);
        }
        checkAll();
        if (qEnvironmentVariableIsSet("VARNHOLD_ACCOUNT_TRACE")) {
            QStringList where;
            for (int k = 0; k < kCount; ++k) {
                QStringList ms = heldFor[k].keys();
                ms.sort();
                where << QStringLiteral("%1[%2]: %3").arg(k).arg(account[k], ms.join(u','));
            }
            std::printf("TRACE %s | %s\n", qPrintable(step), qPrintable(where.join(QStringLiteral(" | "))));
        }
    }

    // Every installation syncs with each account in turn, twice over.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& who : {kEmail, kBromEmail}) {
            step = QStringLiteral("the last syncs as ") + serverOf(who);
            logs.clear();
            for (int k = 0; k < kCount; ++k) {
                if (account[k] != who || refused[k]) {
                    if (!account[k].isEmpty() || refused[k]) {
                        track();
                        signOut(*installs[k]);
                        account[k].clear();
                    }
                    signInAs(k, who);
                    checkAll();
                }
            }
            for (int settle = 0; settle < 2; ++settle) {
                for (int k = 0; k < kCount; ++k) {
                    run(installs[k]->library->waitForPendingSave(id));
                    fullSync(*installs[k]);
                    checkAll();
                }
            }
        }
    }

    for (auto& inst : installs) {
        keepTold(*inst);
        acknowledged += inst->acknowledged;
    }
    // At the end each edit is on its own account's server.
    step = QStringLiteral("the end");
    QStringList notOnItsServer;
    for (const QString& m : saved()) {
        if (!lostMarkers.contains(m) && !carries(serverHolds(ownerOf.value(m)), m)) {
            notOnItsServer << QStringLiteral("%1 of %2 (now on %3)").arg(m, ownerOf.value(m), whereIs(m));
        }
    }
    if (!notOnItsServer.isEmpty()) {
        lost << QStringLiteral("seed %1, at the end, not on its account's server: %2")
                    .arg(seed)
                    .arg(notOnItsServer.join(QStringLiteral("; ")));
    }
    EXPECT_TRUE(lost.isEmpty()) << "lost:\n" << lost.join(u'\n').toStdString();

    // Each copy was told by name where it was made; no two copies of a roster
    // hold the same edits. (A copy is only ever kept of a version unlike the
    // one that replaces it; the roster may later come to hold the same.)
    int copies = 0;
    QStringList untold;
    QStringList repeats;
    for (auto& inst : installs) {
        QHash<QString, QStringList> markersByName;
        const QHash<QString, QString> files = inst->files();
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            const QString& text = file.value();
            const QString name = ArmyListParser::parseMetadataOnly(text).name;
            // What the copy holds, unit by unit: a removal or a count leaves no new marker.
            QStringList markers;
            const ArmyListPtr parsed = ArmyListParser::parseArmyList(text);
            for (const SelectionPtr& u : parsed->forces()[0]->selections) {
                QStringList counters;
                for (const auto& [counter, value] : u->counters.value_or(NamedCounters())) {
                    counters << counter;
                }
                markers << QStringLiteral("%1/%2/%3/%4").arg(u->name).arg(u->number).arg(u->notes.value_or(QString()),
                                                                                          counters.join(u'+'));
            }
            markers.sort();
            if (name.contains(QStringLiteral("(your version"))) {
                const QString original = name.section(QStringLiteral(" (your version"), 0, 0);
                const QString key = markers.join(u',');
                // Two devices that each emptied the roster keep two empty copies:
                // no edit of the player's is kept twice there.
                if (!markers.isEmpty() && markersByName.value(original).contains(key)) {
                    repeats << QStringLiteral("%1 (%2): [%3]").arg(name, file.key(), key);
                }
                markersByName[original] << key;
                ++copies;
                bool wasTold = false;
                for (const QStringList& messages : std::as_const(told)) {
                    wasTold = wasTold || !messages.filter(QStringLiteral("\u2018%1\u2019").arg(name)).isEmpty();
                }
                if (!wasTold) {
                    untold << name;
                }
            }
        }
    }
    EXPECT_TRUE(untold.isEmpty()) << "untold: " << untold.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(repeats.isEmpty()) << "repeats: " << repeats.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(needlessElse.isEmpty()) << "needless, where nothing was set back: "
                                        << needlessElse.join(QStringLiteral("\n")).toStdString();
    std::printf("account steps: seed %u, %d rounds, folders' time %s: %d edits acknowledged (add %d, remove %d, "
                "rename %d, note %d, count %d, counter %d, set back %d), %d still looked for, %d only on a backend "
                "that lost its data; steps edit %d full sync %d single-roster sync %d sign-out %d sign-in %d refuse %d "
                "reset %d (overtaken %d, rosters or folders made %d, third in between %d) restart %d; %d copies kept, "
                "%lld edits lost, %d needless copies, %d of them where another installation or account set a thing back\n",
                seed, rounds, foldersTime.name, kinds[0] + kinds[1] + kinds[2] + kinds[3] + kinds[4] + kinds[5] + kinds[6],
                kinds[0], kinds[1], kinds[2], kinds[3], kinds[4], kinds[5], kinds[6], int(saved().size()),
                goneWithBackend, counts[Edit], counts[Full], counts[Single], counts[SignOut], counts[SignIn],
                counts[Refuse], counts[Reset], counts[Overtaken], counts[Made], counts[ThirdBetween], counts[Restart],
                copies, qlonglong(lostMarkers.size() + notOnItsServer.size()), needless, needlessSetBack);
}
