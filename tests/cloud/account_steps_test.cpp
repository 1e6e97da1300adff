// Installations of two players' accounts on shared devices: signing out and
// in, another account, a sign-in the server refuses, a backend that lost its
// data. Whatever the sync engine knows, an edit the player made is never
// written over without a copy, and a roster nobody changed gets no copy.

#include "installations.h"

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
    signOut(*b);
    signIn(*b, kBromEmail);
    ASSERT_EQ(fullSync(*b), ListPhaseOutcome::Completed);
    open(*b, id);
    ASSERT_TRUE(run(edit(*b, QStringLiteral("brom"))));
    signOut(*b);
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

// Account and reset steps at random between edits on two devices: sign out,
// sign in as either player, a refused sign-in, a backend that lost its data,
// a restart (engine and library started again from the folder and store).
// Each copy, as it first shows up, holds an edit of the player's that neither
// the roster it was kept of nor the server's copy of that roster holds. At the
// end both devices sync with each account in turn: every edit the player was
// told was saved is in a roster file and on a server (as the roster or a copy),
// every copy was told by name on the device that made it, and no copy repeats
// another.
TEST_F(AccountSteps, RandomAccountAndResetStepsLoseNoEdit)
{
    const int rounds = qEnvironmentVariableIntValue("VARNHOLD_ACCOUNT_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("VARNHOLD_ACCOUNT_ROUNDS") : 240;
    const unsigned seed = qEnvironmentVariableIsSet("VARNHOLD_ACCOUNT_SEED")
        ? qgetenv("VARNHOLD_ACCOUNT_SEED").toUInt() : std::random_device{}();
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    std::mt19937 random(seed);

    auto [first, second, id] = twoSharingARoster();
    std::unique_ptr<Installation> installs[2] = {std::move(first), std::move(second)};
    QString account[2] = {kEmail, kEmail}; // empty: signed out
    bool refused[2] = {false, false};
    QStringList acknowledged;                // over restarts
    QHash<QString, QStringList> told;        // messages per folder, over restarts
    int counts[8] = {};

    static const QRegularExpression unit(QStringLiteral("name=\"(r\\d+)\""));
    const auto markersOf = [](const QString& text) {
        QSet<QString> markers;
        for (auto m = unit.globalMatch(text); m.hasNext();) {
            markers.insert(m.next().captured(1));
        }
        return markers;
    };
    QSet<QString> copiesSeen; // file names, on either device
    QStringList needless;
    QString step;             // the last step, as the copies it made are reported
    const auto checkNewCopies = [&](int i) {
        Installation& inst = *installs[i];
        QSet<QString> saved(acknowledged.begin(), acknowledged.end());
        for (auto& each : installs) {
            saved.unite(QSet<QString>(each->acknowledged.begin(), each->acknowledged.end()));
        }
        const QString server = account[i].isEmpty() ? QString() : account[i] == kEmail ? kUserId : kBromId;
        const QHash<QString, QString> files = inst.files();
        QHash<QString, QString> byName; // file names by roster name
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            byName.insert(ArmyListParser::parseMetadataOnly(file.value()).name, file.key());
        }
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            const QString name = ArmyListParser::parseMetadataOnly(file.value()).name;
            const qsizetype cut = name.lastIndexOf(QStringLiteral(" (your version"));
            if (cut < 0 || copiesSeen.contains(file.key())) {
                continue;
            }
            copiesSeen.insert(file.key());
            const QString kept = byName.value(name.left(cut), id + QStringLiteral(".xml"));
            QSet<QString> elsewhere = markersOf(files.value(kept));
            if (!server.isEmpty()) {
                elsewhere.unite(markersOf(serverText(server, kept.chopped(4))));
            }
            const QSet<QString> held = markersOf(file.value()).intersect(saved);
            if ((held - elsewhere).isEmpty()) {
                QStringList markers(held.begin(), held.end());
                markers.sort();
                needless << QStringLiteral("%1 (%2, device %3, after %4): [%5]")
                                .arg(name, file.key()).arg(i).arg(step, markers.join(u','));
            }
        }
    };
    const auto checkBoth = [&] {
        checkNewCopies(0);
        checkNewCopies(1);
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

    for (int round = 0; round < rounds; ++round) {
        const int i = int(random() % 2);
        Installation& inst = *installs[i];
        const int kind = int(random() % 100);
        step = QStringLiteral("round %1 on device %2: ").arg(round).arg(i);
        if (kind < 40) {
            step += QStringLiteral("edit");
            ++counts[0];
            reopenEditor(inst);
            if (inst.editing) {
                run(edit(inst, QStringLiteral("r%1").arg(round)));
            }
        } else if (kind < 65) {
            step += QStringLiteral("sync");
            ++counts[1];
            if (!account[i].isEmpty() && !refused[i] && inst.device->engine) {
                run(inst.library->waitForPendingSave(id));
                fullSync(inst);
            }
        } else if (kind < 73) {
            step += QStringLiteral("sign-out");
            ++counts[2];
            if (!account[i].isEmpty() || refused[i]) {
                signOut(inst);
                account[i].clear();
                refused[i] = false;
            }
        } else if (kind < 83) {
            step += QStringLiteral("sign-in");
            ++counts[3];
            if (account[i].isEmpty() || refused[i]) {
                const QString who = random() % 2 ? kEmail : kBromEmail;
                signIn(inst, who);
                account[i] = who;
                refused[i] = false;
                fullSync(inst);
            }
        } else if (kind < 88) {
            step += QStringLiteral("refuse");
            ++counts[4];
            if (!account[i].isEmpty() && !refused[i]) {
                refuseSignIn(inst);
                refused[i] = true;
                // The other device's tokens went too: it finds out at its next ask.
                Installation& other = *installs[1 - i];
                if (!account[1 - i].isEmpty()) {
                    run(other.device->identity->getCurrentUser());
                    refused[1 - i] = other.device->identity->sessionRefused();
                }
            }
        } else if (kind < 92) {
            step += QStringLiteral("reset");
            ++counts[5];
            backend.resetToEmpty();
        } else {
            step += QStringLiteral("restart");
            ++counts[6];
            restartInstallation(i);
        }
        checkBoth();
    }

    // Both devices sync with each account in turn, twice over.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& who : {kEmail, kBromEmail}) {
            for (int i = 0; i < 2; ++i) {
                if (account[i] != who || refused[i]) {
                    if (!account[i].isEmpty() || refused[i]) {
                        signOut(*installs[i]);
                    }
                    signIn(*installs[i], who);
                    account[i] = who;
                    refused[i] = false;
                }
            }
            step = QStringLiteral("the last syncs as ") + who;
            for (int settle = 0; settle < 2; ++settle) {
                for (auto& inst : installs) {
                    run(inst->library->waitForPendingSave(id));
                    fullSync(*inst);
                    checkBoth();
                }
            }
        }
    }

    QString onDevices;
    for (auto& inst : installs) {
        keepTold(*inst);
        acknowledged += inst->acknowledged;
        for (const QString& text : inst->files()) {
            onDevices += text;
        }
    }
    const QString onServers = serverHolds(kUserId) + serverHolds(kBromId);
    QStringList lostOnDevices, lostOnServers;
    for (const QString& marker : std::as_const(acknowledged)) {
        if (!holds(onDevices, marker)) {
            lostOnDevices << marker;
        }
        if (!holds(onServers, marker)) {
            lostOnServers << marker;
        }
    }
    EXPECT_TRUE(lostOnDevices.isEmpty()) << "lostOnDevices: " << lostOnDevices.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(lostOnServers.isEmpty()) << "lostOnServers: " << lostOnServers.join(QStringLiteral(", ")).toStdString();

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
            QStringList markers;
            for (auto m = unit.globalMatch(text); m.hasNext();) {
                markers << m.next().captured(1);
            }
            markers.sort();
            if (name.contains(QStringLiteral("(your version"))) {
                const QString original = name.section(QStringLiteral(" (your version"), 0, 0);
                const QString key = markers.join(u',');
                if (markersByName.value(original).contains(key)) {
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
    EXPECT_TRUE(needless.isEmpty()) << "needless: " << needless.join(QStringLiteral(", ")).toStdString();
    std::printf("account steps: seed %u, %d rounds: %d edits acknowledged, steps edit %d sync %d sign-out %d "
                "sign-in %d refuse %d reset %d restart %d; %d copies kept, %lld lost on devices, %lld lost on servers, "
                "%lld needless copies\n",
                seed, rounds, int(acknowledged.size()), counts[0], counts[1], counts[2], counts[3], counts[4],
                counts[5], counts[6], copies, qlonglong(lostOnDevices.size()), qlonglong(lostOnServers.size()),
                qlonglong(needless.size()));
}
