/*
 * Fills a list model with the entries of one category and turns taps on its rows into roster
 * changes or datasheet lookups. Opening stores the force, the category and the entries, then
 * builds the rows in the same order, so a row number from the view indexes both lists. Adding and
 * looking up are coroutines: they copy what they need before suspending and check a QPointer
 * afterwards, as the picker may be destroyed meanwhile. Quick-add marks live in one hash that the
 * model reads through a pointer, so a change to the hash needs a markChanged call to reach the
 * view.
 */
#include "ui/building/entry_picker_state.h"

#include "engine/app_controller.h"
#include "rules/stratagem_service.h"
#include "ui/ui_log_category.h"
#include "ui/widgets/notifier.h"

#include <QTimer>

namespace varnhold {

// ---- EntryPickerModel ---------------------------------------------------------------------------

int EntryPickerModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows, a row itself has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant EntryPickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case NameRole:
        return row.name;
    case EntryIdRole:
        return row.entryId;
    case CostTextRole:
        return row.costText;
    case JustAddedRole:
        // Read from the shared hash on each call, so a row stores no mark of its own; without a
        // hash, or for an id that was never added, it is false.
        return m_marks && m_marks->value(row.entryId, false);
    default:
        return {};
    }
}

QHash<int, QByteArray> EntryPickerModel::roleNames() const
{
    return {{NameRole, "name"}, {EntryIdRole, "entryId"}, {CostTextRole, "costText"}, {JustAddedRole, "justAdded"}};
}

void EntryPickerModel::reset(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void EntryPickerModel::markChanged(const QString& entryId)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        // The loop goes on after a hit, so rows that share an id are all refreshed, and only for
        // the mark role.
        if (m_rows[i].entryId == entryId) {
            emit dataChanged(index(i), index(i), {JustAddedRole});
        }
    }
}

// ---- Reference lookup ---------------------------------------------------------------------------

namespace {

// The parameters are taken by value because they must live in the coroutine frame while the
// listing is awaited.
QCoro::Task<std::optional<QVariant>> findUnit(std::shared_ptr<StratagemService> rules, QString name,
                                              QString catalogue)
{
    // Without a rules service the answer is the same as for an unknown unit.
    if (!rules) {
        co_return std::nullopt;
    }
    auto listing = rules->getUnitsWithFactions();
    // A catalogue name without the separator is kept whole.
    const QList<UnitWithFactions> units = co_await std::move(listing);
    // "Imperium - Space Marines" is the faction "Space Marines".
    const QString faction = catalogue.section(QStringLiteral(" - "), -1).trimmed();
    // Holds the first unit of that name while the loop looks on for one of the right faction. With
    // two units of one name, the first of faction A and the second of B, catalogue "X - B" gives
    // the second and "X - C" the first.
    std::optional<QVariant> anyNamed;
    for (const UnitWithFactions& u : units) {
        if (u.unit.name.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (!faction.isEmpty() && u.factions.contains(faction, Qt::CaseInsensitive)) {
            co_return QVariant::fromValue(u.unit);
        }
        if (!anyNamed) {
            anyNamed = QVariant::fromValue(u.unit);
        }
    }
    co_return anyNamed;
}

} // namespace

std::function<QCoro::Task<std::optional<QVariant>>(QString, QString)> EntryPickerServices::referencesFrom(
    std::shared_ptr<StratagemService> rules)
{
    // The lambda is no coroutine itself: it copies its captured pointer into findUnit's frame, so
    // a running lookup does not depend on the std::function that started it.
    return [rules](QString name, QString catalogue) { return findUnit(rules, std::move(name), std::move(catalogue)); };
}

// ---- EntryPickerState ---------------------------------------------------------------------------

namespace {
const QString kConfiguration = QStringLiteral("Configuration");
}

EntryPickerState::EntryPickerState(AppController& controller, EntryPickerServices services, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_services(std::move(services))
    , m_engine(EntryPickerEngine::over(controller))
{
    // The model and the hash are members of the same object, so the pointer needs no reset later.
    m_model.setMarks(&m_justAdded);
}

void EntryPickerState::open(ForcePtr force, CategoryEntry category)
{
    m_force = std::move(force);
    m_category = std::move(category);
    const QList<SelectionEntry>& pool = m_controller.selectionEntriesFromLinks();
    kUiLog.debug(QStringLiteral("Getting selection entries for category: %1, available entries: %2")
                     .arg(m_category.name)
                     .arg(pool.size()));
    // Built once per opening: the list stays as it is while the picker shows,
    // also after a quick add.
    m_entries = entry_picker::entriesForCategory(pool, m_category.id, m_engine);
    QList<EntryPickerModel::Row> rows;
    rows.reserve(m_entries.size());
    // Rows must keep the order of m_entries, because addEntry and lookUp use the view's row number
    // as an index into it.
    for (const SelectionEntry& e : m_entries) {
        rows.append({e.name, e.id, entry_picker::costLine(entry_picker::previewCost(e, m_engine))});
    }
    // The model is filled before opened() goes out, which is also the notify signal of title and
    // configuration; the view then reads all three for the new category.
    m_model.reset(std::move(rows));
    emit opened();
}

bool EntryPickerState::openFor(const QString& forceId, const QString& categoryId)
{
    const ArmyListPtr& roster = m_controller.currentArmyList();
    if (!roster) {
        return false;
    }
    ForcePtr force;
    for (const ForcePtr& f : roster->forces()) {
        if (f && f->id == forceId) {
            force = f;
            break;
        }
    }
    std::optional<CategoryEntry> category;
    // System categories are searched first and the first hit is kept, so they win over a shared
    // category with the same id.
    for (const auto* list : {&AppController::systemCategories(), &m_controller.sharedCategoryEntries()}) {
        for (const CategoryEntry& c : *list) {
            if (!category && c.id == categoryId) {
                category = c;
            }
        }
    }
    // Nothing has been stored yet, so a failed call leaves the previous force, category and rows
    // as they were.
    if (!force || !category) {
        return false;
    }
    open(force, *category);
    return true;
}

QString EntryPickerState::title() const
{
    return QStringLiteral("Available Selections for ") + m_category.name;
}

bool EntryPickerState::isConfiguration() const
{
    return m_category.name == kConfiguration;
}

void EntryPickerState::add(int row)
{
    // The returned task is dropped; a QCoro task starts at once and runs on without its handle.
    addEntry(row, false);
}

void EntryPickerState::quickAdd(int row)
{
    addEntry(row, true);
}

void EntryPickerState::lookUpReference(int row)
{
    lookUp(row);
}

void EntryPickerState::addNote()
{
    emit closeRequested();
    emit noteRequested();
}

void EntryPickerState::addCounter()
{
    emit closeRequested();
    emit counterRequested();
}

QCoro::Task<> EntryPickerState::addEntry(int row, bool quick)
{
    // The force is null until the first open(), so a call before that does nothing, as does a row
    // out of range.
    if (row < 0 || row >= m_entries.size() || !m_force) {
        co_return;
    }
    // A copy, since another open() during the wait replaces m_entries.
    const SelectionEntry entry = m_entries[row];
    const QString entryId = entry.id;
    QPointer<EntryPickerState> self(this);
    // Marked before the add is awaited, so the button answers the tap at once.
    if (quick) {
        m_justAdded.insert(entryId, true);
        m_model.markChanged(entryId);
    }
    // The callback captures the controller and not the picker, so it does not touch the picker if
    // that is gone when it runs.
    AppController* controller = &m_controller;
    auto recalculate = [controller]() {
        if (const ArmyListPtr roster = controller->currentArmyList()) {
            controller->updateArmyList(roster);
        }
    };
    auto adding = m_controller.addSelectionFromEntry(m_force, entry, recalculate);
    co_await std::move(adding);
    if (!self) {
        co_return;
    }
    // The roster is asked for again after the wait, as there may be none by now.
    if (m_services.syncList && m_controller.currentArmyList()) {
        m_services.syncList(m_controller.currentArmyList()->id);
    }
    emit entryAdded(entryId);
    if (quick) {
        // The time starts when the add is done, so the mark shows for the add plus m_markMs. With
        // the state as context object, Qt drops the call if the state is destroyed first.
        QTimer::singleShot(m_markMs, this, [this, entryId]() {
            m_justAdded.insert(entryId, false);
            m_model.markChanged(entryId);
        });
    } else {
        emit closeRequested();
    }
}

QCoro::Task<> EntryPickerState::lookUp(int row)
{
    if (row < 0 || row >= m_entries.size()) {
        co_return;
    }
    const QString name = m_entries[row].name;
    const QString catalogue = m_controller.currentArmyList() ? m_controller.currentArmyList()->catalogue : QString();
    QPointer<EntryPickerState> self(this);
    // Copied to a local so that later code need not reach through the picker for it.
    Notifier* notifier = m_services.notifier;
    try {
        std::optional<QVariant> unit;
        // Without a lookup function the unit stays empty and the user gets the "No reference
        // found" message.
        if (m_services.findReference) {
            auto finding = m_services.findReference(name, catalogue);
            unit = co_await std::move(finding);
        }
        if (!self) {
            co_return;
        }
        if (!unit) {
            if (notifier) {
                notifier->show(QStringLiteral("Error"), QStringLiteral("No reference found for ") + name, 2000);
            }
            co_return;
        }
        emit closeRequested();
        if (m_services.navigate) {
            m_services.navigate(QStringLiteral("/reference-unit"), *unit);
        }
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("[Reference] Error navigating to reference: "), e);
        // The failure is logged in either case, but shown only while the picker still exists.
        if (self && notifier) {
            notifier->show(QStringLiteral("Error"), QStringLiteral("Error loading reference"), 2000);
        }
    }
}

} // namespace varnhold
