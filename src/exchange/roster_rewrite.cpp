/*
 * Parses stored roster XML, edits each force's selection tree in place, and generates XML from the
 * result. Splitting takes three steps: findModelSelections records candidates along with their
 * grouped wargear, splitModelSelection builds single-model copies from a record, and
 * replaceSelectionInHierarchy puts those copies where the original stood. The records hold handles
 * to selections in the tree, and the replacement finds its target by comparing handles, so a
 * record is useful only while its selection is still in that tree.
 */
#include "exchange/roster_rewrite.h"

#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "exchange/internal/exchange_log.h"
#include "gamedata/army_list_parser.h"

#include <algorithm>
#include <stdexcept>

namespace varnhold {

namespace {

bool isModel(const Selection& s)
{
    return s.type && *s.type == u"model";
}

// A missing group id and an empty one count as the same thing: no group.
QString groupIdOf(const Selection& s)
{
    return s.entryGroupId.value_or(QString());
}

// Position of the selection's first primary category in the system category list, with
// "Uncategorized" looked up when none is primary. A name not in the list gives -1, which sorts
// ahead of every listed category.
int rank(const Selection& s)
{
    QString name = QStringLiteral("Uncategorized");
    for (const auto& c : orEmpty(s.categories)) {
        if (c.primary) {
            name = c.name;
            break;
        }
    }
    const auto& categories = AppController::systemCategories();
    for (qsizetype i = 0; i < categories.size(); ++i) {
        if (categories[i].name == name) {
            return int(i);
        }
    }
    return -1;
}

// One matching profile is enough, and the type name is compared without regard to case, so "Ranged
// Weapons" counts.
bool hasWeaponProfile(const Selection& s)
{
    return std::any_of(orEmpty(s.profiles).begin(), orEmpty(s.profiles).end(),
                       [](const Profile& p) { return p.typeName.toLower().contains(u"weapon"); });
}

// Works on a clone because the same source selection may be handed to several models with
// different counts. Only the clone's own number changes; the numbers of its children are not
// scaled.
SelectionPtr cloneWithNumber(const Selection& s, qint64 number)
{
    auto copy = s.clone();
    copy->number = number;
    return copy;
}

} // namespace

void flattenContainers(QList<SelectionPtr>& selections, bool isTopLevel)
{
    // Runs from the back so that removing and inserting at i leaves the indexes still to be
    // visited unchanged. Children are flattened first, so the tests below see the inner levels
    // already lifted.
    for (qsizetype i = selections.size() - 1; i >= 0; --i) {
        const SelectionPtr s = selections[i];
        const bool hasChildren = s->selections && !s->selections->isEmpty();
        if (hasChildren) {
            flattenContainers(*s->selections, false);
        }
        if (isTopLevel || isModel(*s) || !hasChildren) {
            continue;
        }
        // A selection with rules, costs, categories, profiles or info links of its own must stay,
        // since dissolving it would lose them.
        if (!orEmpty(s->rules).isEmpty() || !orEmpty(s->costs).isEmpty() || !orEmpty(s->categories).isEmpty()
            || !orEmpty(s->profiles).isEmpty() || !orEmpty(s->infoLinks).isEmpty()) {
            continue;
        }
        const QString own = groupIdOf(*s);
        bool container = true;
        for (const auto& child : *s->selections) {
            // Every child must be a model whose group id contains this selection's own: with own
            // id "g1", a child in "g1::g2" passes. A single child that fails keeps the whole
            // container.
            if (!isModel(*child) || !child->entryGroupId || !child->entryGroupId->contains(own)) {
                container = false;
                break;
            }
        }
        if (!container) {
            continue;
        }
        const QList<SelectionPtr> children = *s->selections;
        selections.removeAt(i);
        // The children take the container's place in their own order: [A, C, B] with C holding m1
        // and m2 becomes [A, m1, m2, B].
        for (qsizetype k = 0; k < children.size(); ++k) {
            selections.insert(i + k, children[k]);
        }
        kExchangeLog.info(QStringLiteral("Flattened container selection, moved %1 models up one level")
                              .arg(children.size()));
    }
}

void sortByCategory(QList<SelectionPtr>& selections)
{
    // Ties on category are broken by name, and selections equal in both keep their roster order
    // because the sort is stable. Nested selections are not touched.
    std::stable_sort(selections.begin(), selections.end(), [](const SelectionPtr& a, const SelectionPtr& b) {
        const int ra = rank(*a);
        const int rb = rank(*b);
        return ra != rb ? ra < rb : a->name < b->name;
    });
}

QList<FoundModelSelection> findModelSelections(const QList<SelectionPtr>& selections)
{
    QList<FoundModelSelection> found;
    for (const auto& s : selections) {
        // Records every model selection with more than one model, at any depth, including those
        // that need no splitting; the caller checks needsSplitting. A parent is recorded before
        // the selections nested in it.
        if (isModel(*s) && s->number > 1) {
            FoundModelSelection record{s, false, {}};
            for (const auto& child : orEmpty(s->selections)) {
                const QString group = groupIdOf(*child);
                if (isModel(*child) || group.isEmpty()) {
                    continue;
                }
                // Groups sit in a list and not a hash so that they keep the order in which they
                // are first met, which later fixes the order of wargear in the copies.
                auto it = std::find_if(record.groups.begin(), record.groups.end(),
                                       [&](const auto& g) { return g.first == group; });
                if (it == record.groups.end()) {
                    record.groups.append({group, {child}});
                } else {
                    it->second.append(child);
                }
            }
            const qint64 n = s->number;
            for (const auto& [id, members] : record.groups) {
                // Only groups made up entirely of weapons can trigger a split, though the other
                // groups stay in the record and are shared out too.
                if (!std::all_of(members.begin(), members.end(), [](const SelectionPtr& m) { return hasWeaponProfile(*m); })) {
                    continue;
                }
                qint64 total = 0;
                bool mismatch = false;
                for (const auto& m : members) {
                    total += m->number;
                    mismatch = mismatch || m->number != n;
                }
                // With 5 models, 4 of one weapon plus 1 of another totals 5 but the counts differ
                // from 5, so it splits; 5 of a single weapon does not. A total of 7 leaves a
                // remainder and splits, while a total of 3 is below the model count and does not.
                // The model count is above 1 here, so the modulo cannot divide by zero.
                if ((total == n && mismatch) || (total > n && total % n != 0)) {
                    record.needsSplitting = true;
                    break;
                }
            }
            found.append(record);
        }
        if (s->selections && !s->selections->isEmpty()) {
            found += findModelSelections(*s->selections);
        }
    }
    return found;
}

QList<SelectionPtr> splitModelSelection(const FoundModelSelection& found)
{
    const Selection& s = *found.selection;
    const qint64 n = s.number;
    QList<SelectionPtr> copies;
    for (qint64 k = 0; k < n; ++k) {
        auto copy = s.clone();
        copy->number = 1;
        // The cloned children still carry counts for the whole unit, so the list is emptied and
        // rebuilt with this model's share.
        copy->selections = QList<SelectionPtr>();
        for (const auto& [id, members] : found.groups) {
            qint64 total = 0;
            for (const auto& m : members) {
                total += m->number;
            }
            // Deals the group's items out as evenly as possible, with the first rem copies taking
            // one extra. For 7 items and 5 models, base is 1 and rem is 2, giving shares of 2, 2,
            // 1, 1, 1.
            const qint64 base = total / n;
            const qint64 rem = total % n;
            const qint64 share = base + (k < rem ? 1 : 0);
            if (share == 0) {
                continue;
            }
            // Lays the items out one by one, so 4 of A and 1 of B becomes A A A A B, and each copy
            // then takes a consecutive slice.
            QList<SelectionPtr> sequence;
            for (const auto& m : members) {
                for (qint64 c = 0; c < m->number; ++c) {
                    sequence.append(m);
                }
            }
            // Skips what earlier copies took, including their extras. In the 7-for-5 case the
            // slices start at 0, 2, 4, 5 and 6, so they neither overlap nor leave gaps.
            const qint64 start = k * base + std::min(k, rem);
            QList<QPair<QString, QPair<SelectionPtr, qint64>>> taken;
            for (qint64 i = start; i < std::min<qint64>(start + share, sequence.size()); ++i) {
                const SelectionPtr& m = sequence[i];
                // Items with the same entry id within one slice are merged into a single child
                // with a higher number: a slice of A A gives one A numbered 2.
                auto it = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == m->entryId; });
                if (it == taken.end()) {
                    taken.append({m->entryId, {m, 1}});
                } else {
                    it->second.second += 1;
                }
            }
            for (const auto& [entryId, item] : taken) {
                copy->selections->append(cloneWithNumber(*item.first, item.second));
            }
        }
        for (const auto& child : orEmpty(s.selections)) {
            if (isModel(*child) || !groupIdOf(*child).isEmpty()) {
                continue;
            }
            // Ungrouped children are divided by the same rule, each on its own: 3 of an item among
            // 5 models gives one to each of the first three copies and none to the last two.
            const qint64 part = child->number / n + (k < child->number % n ? 1 : 0);
            if (part > 0) {
                copy->selections->append(cloneWithNumber(*child, part));
            }
        }
        copies.append(copy);
    }
    return copies;
}

bool replaceSelectionInHierarchy(QList<SelectionPtr>& selections, const SelectionPtr& target,
                                 const QList<SelectionPtr>& replacements)
{
    // Searches depth first and returns straight after the first replacement, so the loop never
    // continues over a list it has just changed. The replacements keep their order, and an empty
    // list simply removes the target. False means the target was not in the tree.
    for (qsizetype i = 0; i < selections.size(); ++i) {
        if (selections[i] == target) {
            selections.removeAt(i);
            for (qsizetype k = 0; k < replacements.size(); ++k) {
                selections.insert(i + k, replacements[k]);
            }
            return true;
        }
        if (selections[i]->selections && replaceSelectionInHierarchy(*selections[i]->selections, target, replacements)) {
            return true;
        }
    }
    return false;
}

QString rewriteRosterXml(const QString& storedXml)
{
    QString text = storedXml;
    // Markers are stripped from the raw text before parsing, so they disappear from names,
    // descriptions and attributes alike.
    text.remove(QStringLiteral("**"));
    text.remove(QStringLiteral("^^"));
    ArmyListPtr roster = ArmyListParser::parseArmyList(text);
    if (!roster) {
        throw std::runtime_error("The roster file could not be read");
    }
    if (CostService().isCrusadeForce(*roster)) {
        for (const auto& force : roster->forces()) {
            // Looks only at the force's top-level selections, and runs first so that no later step
            // works on units that are dropped.
            force->selections.removeIf([](const SelectionPtr& s) { return !s->isDeployed(); });
        }
    }
    for (const auto& force : roster->forces()) {
        flattenContainers(force->selections, true);
        sortByCategory(force->selections);
        // The records form a separate list, so replacing selections inside the loop does not
        // disturb the iteration.
        for (const auto& found : findModelSelections(force->selections)) {
            if (!found.needsSplitting) {
                continue;
            }
            const auto copies = splitModelSelection(found);
            replaceSelectionInHierarchy(force->selections, found.selection, copies);
        }
    }
    return ArmyListParser::generateXml(*roster);
}

} // namespace varnhold
