/*
 * Builds the tiles of the export dialog and routes a tapped tile to the matching call of the
 * export service. The action keys tie the two halves together: a key written in categories() must
 * be understood by run(), which otherwise closes the dialog and exports nothing. Opening takes one
 * snapshot of the switches before the dialog shows and another after the online checks. The
 * categories and the expanded index together form the list given to the view, so a change to
 * either is announced by the same signal.
 */
#include "ui/building/export_options_state.h"

#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "ui/widgets/notifier.h"

#include <QPointer>

namespace varnhold {

namespace export_options {

// All five categories are returned whatever the flags say, even one without tiles. Their positions
// therefore stay fixed, and an expanded index means the same category after a new snapshot.
QList<ExportCategory> categories(const ExportFlags& flags, bool crusade)
{
    auto tile = [](const char* title, const char* action) {
        return ExportTile{QString::fromUtf8(title), QString::fromUtf8(action)};
    };
    ExportCategory text{QStringLiteral("Text"),
                        {tile("Super Simple Text", "text:super_simple"), tile("Simple Text", "text:simple"),
                         tile("Short Text", "text:short"), tile("Detailed Text", "text:detailed")}};
    // Added between the detailed and the WTC tile, so the order of appends is the order on screen:
    // six text tiles for a crusade roster, five otherwise.
    if (crusade) {
        text.tiles.append(tile("Full Army Text", "text:full"));
    }
    text.tiles.append(tile("WTC Text", "text:wtc"));
    ExportCategory interactive{QStringLiteral("Interactive"), {tile("Web Link & QR Code", "web")}};
    ExportCategory files{QStringLiteral("Files"), {tile(".rosz", "rosz"), tile(".json", "json"), tile(".pdf", "pdf")}};
    ExportCategory integrations{QStringLiteral("Integrations"), {tile("YellowScribe (TTS)", "yellowscribe")}};
    if (flags.auspexArray) {
        integrations.tiles.append(tile("Auspex Array", "auspex"));
    }
    if (flags.daimonUnitCrunch) {
        integrations.tiles.append(tile("Daimon (UnitCrunch)", "unitcrunch"));
    }
    // Starts empty and stays so when none of the four flags below is set.
    ExportCategory reference{QStringLiteral("Reference Integrations"), {}};
    if (flags.armyAssist) {
        reference.tiles.append(tile("Army Assist", "armyassist"));
    }
    if (flags.adeptusMinimus) {
        reference.tiles.append(tile("Adeptus Minimus", "adeptusminimus"));
    }
    if (flags.gameDatacards) {
        reference.tiles.append(tile("Game Datacards", "gamedatacards"));
    }
    if (flags.war40k) {
        reference.tiles.append(tile("WAR 40K", "war40k"));
    }
    return {text, interactive, files, integrations, reference};
}

} // namespace export_options

// ---- UnavailableExportService ----------------------------------------------------------------------

QCoro::Task<> UnavailableExportService::unavailable()
{
    // Without a notifier the export ends silently; either way the task is finished without waiting
    // for anything.
    if (m_notifier) {
        m_notifier->show(QStringLiteral("Export"), QStringLiteral("This export is not available yet"));
    }
    co_return;
}

// The overrides ignore their arguments and hand on the task of unavailable() instead of being
// coroutines themselves.
QCoro::Task<> UnavailableExportService::exportText(ArmyListPtr, QString, bool) { return unavailable(); }
QCoro::Task<> UnavailableExportService::showWebSharingDialog(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportRoszFile(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportRosterJson(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportPdf(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportToYellowScribe(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportToAuspexArray(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportToDaimonUnitCrunch(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportToArmyAssist(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportToAdeptusMinimus(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportToGameDatacards(ArmyListPtr) { return unavailable(); }
QCoro::Task<> UnavailableExportService::exportRosterJsonEncodedTest(ArmyListPtr) { return unavailable(); }

// ---- ExportOptionsState ----------------------------------------------------------------------------

ExportOptionsState::ExportOptionsState(AppController& controller, IExportService& exports, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_exports(exports)
{
}

void ExportOptionsState::open()
{
    openDialog();
}

QCoro::Task<> ExportOptionsState::openDialog()
{
    // The dialog opens with the switches as they stand; the outside checks
    // can take seconds (offline they wait for their timeout), so their
    // answers fill in the tiles when they come.
    m_expanded = -1;
    // Taken before openRequested() so that the dialog has tiles when it appears; its signal also
    // publishes the collapsed state set above.
    takeSnapshot();
    emit openRequested();
    QPointer<ExportOptionsState> self(this);
    auto refresh = m_controller.refreshExportVisibility();
    co_await std::move(refresh);
    if (!self) {
        co_return;
    }
    // Only the tiles are replaced: a category the user expanded during the wait stays expanded.
    takeSnapshot();
}

void ExportOptionsState::takeSnapshot()
{
    // The values are matched to the fields of ExportFlags by position. All are bool, so a swapped
    // pair would still compile and show the wrong tiles; keep this order in step with the struct.
    const ExportFlags flags{m_controller.armyAssistVisible(),     m_controller.war40kVisible(),
                            m_controller.auspexArrayVisible(),    m_controller.adeptusMinimusVisible(),
                            m_controller.daimonUnitCrunchVisible(), m_controller.gameDatacardsVisible()};
    const ArmyListPtr& roster = m_controller.currentArmyList();
    // No roster counts as no crusade, and the check comes first because the roster is dereferenced
    // after it.
    m_categories = export_options::categories(flags, roster && CostService().isCrusadeForce(*roster));
    emit categoriesChanged();
}

QVariantList ExportOptionsState::categoryList() const
{
    QVariantList out;
    for (int i = 0; i < m_categories.size(); ++i) {
        QVariantList tiles;
        for (const ExportTile& t : m_categories[i].tiles) {
            // The action key travels through the view unchanged and comes back in choose().
            tiles.append(QVariantMap{{QStringLiteral("title"), t.title}, {QStringLiteral("action"), t.action}});
        }
        // The index lets the view name the category in setExpanded(); with m_expanded at -1 no
        // category is marked as expanded.
        out.append(QVariantMap{{QStringLiteral("title"), m_categories[i].title},
                               {QStringLiteral("index"), i},
                               {QStringLiteral("expanded"), i == m_expanded},
                               {QStringLiteral("tiles"), tiles}});
    }
    return out;
}

void ExportOptionsState::setExpanded(int index, bool expanded)
{
    // Closing counts only for the category that is open. With 1 open, (2, true) gives 2; a late
    // (1, false) from the category just replaced then leaves 2 open, while (2, false) gives -1.
    const int next = expanded ? index : (index == m_expanded ? -1 : m_expanded);
    // No signal without a change, so a view that reports its state back does not set off another
    // round.
    if (next != m_expanded) {
        m_expanded = next;
        emit categoriesChanged();
    }
}

void ExportOptionsState::choose(const QString& action)
{
    // The key is copied into the coroutine, so the caller's string may go away while the export
    // runs.
    run(action);
}

QCoro::Task<> ExportOptionsState::run(QString action)
{
    emit closeRequested();
    // Read at the tap: the roster the editor holds now.
    const ArmyListPtr roster = m_controller.currentArmyList();
    // The dialog has been asked to close by now, also when there is no roster to export.
    if (!roster) {
        co_return;
    }
    // The interface type matters for the short text below: default arguments come from the static
    // type, and the overrides in UnavailableExportService declare none.
    IExportService& e = m_exports;
    if (action.startsWith(u"text:")) {
        // Drops the five characters of "text:", so "text:super_simple" becomes "super_simple".
        const QString style = action.mid(5);
        if (style == u"short") {
            // The text export's own default style.
            auto t = e.exportText(roster);
            co_await std::move(t);
        } else if (style == u"full") {
            // "full" is not passed on as a style: it is the detailed text with the last argument
            // set to true, which the "detailed" tile leaves at its default.
            auto t = e.exportText(roster, QStringLiteral("detailed"), true);
            co_await std::move(t);
        } else {
            // The remaining styles go through under the name in their key, for example "wtc".
            auto t = e.exportText(roster, style);
            co_await std::move(t);
        }
        co_return;
    }
    // A plain lambda called on the spot: it only picks and starts the export, so its references to
    // locals are not used after it returns.
    QCoro::Task<> task = [&]() -> QCoro::Task<> {
        if (action == u"web") return e.showWebSharingDialog(roster);
        if (action == u"rosz") return e.exportRoszFile(roster);
        if (action == u"json") return e.exportRosterJson(roster);
        if (action == u"pdf") return e.exportPdf(roster);
        if (action == u"yellowscribe") return e.exportToYellowScribe(roster);
        if (action == u"auspex") return e.exportToAuspexArray(roster);
        if (action == u"unitcrunch") return e.exportToDaimonUnitCrunch(roster);
        if (action == u"armyassist") return e.exportToArmyAssist(roster);
        if (action == u"adeptusminimus") return e.exportToAdeptusMinimus(roster);
        if (action == u"gamedatacards") return e.exportToGameDatacards(roster);
        if (action == u"war40k") return e.exportRosterJsonEncodedTest(roster);
        // An unknown key gets a task that is already finished, so the await below needs no special
        // case.
        return []() -> QCoro::Task<> { co_return; }();
    }();
    // No member is used after this wait, so unlike openDialog() it needs no check that the state
    // still exists.
    co_await std::move(task);
}

} // namespace varnhold
