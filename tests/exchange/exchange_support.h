/*
 * Builds the input of the export tests and records their outcome. patrolRoster() gives a fresh
 * roster on each call, so a test may rename it without affecting another. ScriptedPrompts takes
 * the place of the dialogs: the test sets answers and callbacks, the code under test calls the
 * prompts, and the test then reads the lists they filled. Those lists grow from export to export
 * and are not cleared here, so a test that runs several exports reads the last entry or clears
 * them itself.
 */
#pragma once

// Rosters and a scripted person for the export tests.

#include "exchange/export_prompts.h"
#include "gamedata/army_list.h"
#include "support/test_env.h"

#include "real_export_roster.h"

#include <QFile>
#include <QStringList>

#include <deque>

namespace varnhold::test {

// A Space Marines roster of about 2,000 points from the real game data; null without the data.
inline ArmyListPtr realSpaceMarineRoster()
{
    return realExportRoster(bsdataDir());
}

// The small roster of the text layouts' worked example.
inline ArmyListPtr patrolRoster()
{
    auto roster = ArmyList::create(QStringLiteral("sys-1"), QStringLiteral("k1-aa-bb"), QStringLiteral("Patrol"));
    roster->catalogue = QStringLiteral("Realm - Iron Guard");
    auto force = Force::create();
    force->id = QStringLiteral("f1");
    force->name = QStringLiteral("Army Roster");
    // Both ids are built from the name, so equal names give equal ids: the two Line Squads cannot
    // be told apart by id.
    auto make = [](const QString& name, const QString& type, qint64 number) {
        auto s = Selection::create(QStringLiteral("e-") + name, QStringLiteral("s-") + name, name, number);
        s->type = type;
        return s;
    };
    auto category = [](const QString& name, bool primary) {
        Category c;
        c.name = name;
        c.primary = primary;
        c.id = QStringLiteral("c-") + name;
        c.entryId = c.id;
        return c;
    };
    auto pts = [](const QString& v) {
        return QList<Cost>{Cost{QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"), v}};
    };
    auto detachment = make(QStringLiteral("Detachment"), QStringLiteral("upgrade"), 1);
    detachment->categories = QList<Category>{category(QStringLiteral("Configuration"), true)};
    detachment->selections = QList<SelectionPtr>{make(QStringLiteral("Vanguard Strike"), QStringLiteral("upgrade"), 1)};
    // Called twice for two separate objects; changing one squad does not touch the other.
    auto lineSquad = [&]() {
        auto unit = make(QStringLiteral("Line Squad"), QStringLiteral("unit"), 1);
        unit->categories = QList<Category>{category(QStringLiteral("Battleline"), true),
                                           category(QStringLiteral("Infantry"), false),
                                           category(QStringLiteral("Faction: Iron Guard"), false)};
        unit->costs = pts(QStringLiteral("90"));
        auto leader = make(QStringLiteral("Squad Leader"), QStringLiteral("model"), 1);
        leader->selections = QList<SelectionPtr>{make(QStringLiteral("Pistol"), QStringLiteral("upgrade"), 1),
                                                 make(QStringLiteral("Rifle"), QStringLiteral("upgrade"), 1)};
        auto trooper = make(QStringLiteral("Line Trooper"), QStringLiteral("model"), 4);
        trooper->selections = QList<SelectionPtr>{make(QStringLiteral("Rifle"), QStringLiteral("upgrade"), 4)};
        unit->selections = QList<SelectionPtr>{leader, trooper};
        return unit;
    };
    auto captain = make(QStringLiteral("Warden Captain"), QStringLiteral("model"), 1);
    captain->categories = QList<Category>{category(QStringLiteral("Character"), true),
                                          category(QStringLiteral("Infantry"), false),
                                          category(QStringLiteral("Faction: Iron Guard"), false)};
    captain->costs = pts(QStringLiteral("80"));
    auto mantle = make(QStringLiteral("Iron Mantle"), QStringLiteral("upgrade"), 1);
    mantle->costs = pts(QStringLiteral("15"));
    auto warlord = make(QStringLiteral("Warlord"), QStringLiteral("upgrade"), 1);
    warlord->categories = QList<Category>{category(QStringLiteral("Warlord"), false)};
    captain->selections = QList<SelectionPtr>{make(QStringLiteral("Relic Blade"), QStringLiteral("upgrade"), 1), mantle,
                                              warlord};
    // The costs add up to 90 + 80 + 15 + 90 = 275 points, the total the text export's heading is
    // tested for.
    force->selections = {detachment, lineSquad(), captain, lineSquad()};
    roster->addForce(force);
    return roster;
}

// A file that is missing or cannot be opened gives the same empty array as an empty file.
inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The golden file's bytes; VARNHOLD_UPDATE_GOLDENS=1 writes them from `actual` first.
inline QByteArray golden(const QString& name, const QByteArray& actual)
{
    const QString path = QStringLiteral(VARNHOLD_TEST_FIXTURES "/") + name;
    // Any value but 1 leaves the file alone. After a write the read below returns what was just
    // written, so a comparison with `actual` passes and the run records instead of checking.
    if (qEnvironmentVariableIntValue("VARNHOLD_UPDATE_GOLDENS") == 1) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(actual);
        }
    }
    return readBytes(path);
}

// A person who answers as scripted and remembers what they were shown.
class ScriptedPrompts : public IExportPrompts {
public:
    // Answer to each confirmation; it stays in force until the test changes it.
    bool confirmAnswer = true;
    std::deque<bool> openAnswers; // empty: every address opens
    ShareDialogEnd shareEnd = ShareDialogEnd::Closed;
    // Runs while the save-as dialog is open (the file exists then).
    std::function<void(const QString&)> onSaveAs;
    // Gets the QR image's path before showShare ends, while the file can still be read.
    std::function<void(const QString&)> onShare;

    QStringList confirmations;
    QStringList notices;
    QStringList texts;
    QStringList codes;
    QStringList shares; // link
    QStringList saved;  // paths
    QList<QUrl> opened;
    QStringList clipboard;
    QStringList snackbars; // "title|message"
    int progressShown = 0;
    // Shown minus hidden: 0 after an export means that no progress dialog was left open.
    int progressOpen = 0;

    // Parameters are taken by value, here and in the other coroutines, so that the coroutine owns
    // them for as long as it runs.
    QCoro::Task<bool> confirm(QString title, QString message, QString) override
    {
        confirmations << title + QLatin1Char('|') + message;
        co_return confirmAnswer;
    }
    QCoro::Task<> notice(QString title, QString) override
    {
        notices << title;
        co_return;
    }
    QCoro::Task<> showText(QString, QString text) override
    {
        texts << text;
        co_return;
    }
    QCoro::Task<> showCode(QString code) override
    {
        codes << code;
        co_return;
    }
    QCoro::Task<ShareDialogEnd> showShare(QString, QString link, QString path) override
    {
        shares << link;
        if (onShare) {
            onShare(path);
        }
        // Read after onShare, so that callback may still choose how the dialog ends.
        const ShareDialogEnd end = shareEnd;
        co_return end;
    }
    void showProgress(QString, QString) override
    {
        ++progressShown;
        ++progressOpen;
    }
    void hideProgress() override { --progressOpen; }
    QCoro::Task<> saveAs(QString path, QString) override
    {
        // Recorded before the callback, which can therefore find its own path at the end of the
        // list.
        saved << path;
        if (onSaveAs) {
            onSaveAs(path);
        }
        co_return;
    }
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened << url;
        bool ok = true;
        // One answer is used up for each address: {false, true} fails the first, opens the second,
        // and from the third on the empty queue means yes.
        if (!openAnswers.empty()) {
            ok = openAnswers.front();
            openAnswers.pop_front();
        }
        co_return ok;
    }
    void copyToClipboard(QString text) override { clipboard << text; }
    void notify(QString title, QString message, bool) override { snackbars << title + QLatin1Char('|') + message; }
};

} // namespace varnhold::test
