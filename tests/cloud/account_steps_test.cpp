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

// Account and reset steps at random between edits on two devices: sign out,
// sign in as either player, a refused sign-in, a backend that lost its data,
// a restart. At the end both devices sync with each account in turn: every
// edit the player was told was saved is in a roster file and on a server (as
// the roster or a copy), every copy was told by name on the device that made
// it, and no copy repeats another.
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
        const int step = int(random() % 100);
        if (step < 40) {
            ++counts[0];
            reopenEditor(inst);
            if (inst.editing) {
                run(edit(inst, QStringLiteral("r%1").arg(round)));
            }
        } else if (step < 65) {
            ++counts[1];
            if (!account[i].isEmpty() && !refused[i] && inst.device->engine) {
                run(inst.library->waitForPendingSave(id));
                fullSync(inst);
            }
        } else if (step < 73) {
            ++counts[2];
            if (!account[i].isEmpty() || refused[i]) {
                signOut(inst);
                account[i].clear();
                refused[i] = false;
            }
        } else if (step < 83) {
            ++counts[3];
            if (account[i].isEmpty() || refused[i]) {
                const QString who = random() % 2 ? kEmail : kBromEmail;
                signIn(inst, who);
                account[i] = who;
                refused[i] = false;
                fullSync(inst);
            }
        } else if (step < 88) {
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
        } else if (step < 92) {
            ++counts[5];
            backend.resetToEmpty();
        } else {
            ++counts[6];
            restartInstallation(i);
        }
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
            for (int settle = 0; settle < 2; ++settle) {
                for (auto& inst : installs) {
                    run(inst->library->waitForPendingSave(id));
                    fullSync(*inst);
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
            static const QRegularExpression unit(QStringLiteral("name=\"(r\\d+)\""));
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
    std::printf("account steps: seed %u, %d rounds: %d edits acknowledged, steps edit %d sync %d sign-out %d "
                "sign-in %d refuse %d reset %d restart %d; %d copies kept, %lld lost on devices, %lld lost on servers\n",
                seed, rounds, int(acknowledged.size()), counts[0], counts[1], counts[2], counts[3], counts[4],
                counts[5], counts[6], copies, qlonglong(lostOnDevices.size()), qlonglong(lostOnServers.size()));
}
