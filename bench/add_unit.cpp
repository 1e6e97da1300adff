// Adding the unit with the most options of the Space Marines catalogue to a force
// with all its defaults, beside a bare deep copy of that unit's entry tree (the
// floor: the least work that touches every option once).

#include "../tests/engine/building_fixture.h"
#include "bench_support.h"

using namespace varnhold;

namespace {

// Entries, groups and links in the entry's tree, links counted without following them.
qsizetype optionCount(const SelectionEntry& entry);

// The two overloads call each other, so the count goes down through groups in entries and entries
// in groups. A group counts itself, its links and all below it: with two links and three childless
// entries it gives 1 + 2 + 3 = 6.
qsizetype optionCount(const SelectionEntryGroup& group)
{
    qsizetype n = 1 + orEmpty(group.entryLinks).size();
    for (const auto& e : group.selectionEntries) {
        n += optionCount(e);
    }
    for (const auto& g : orEmpty(group.selectionEntryGroups)) {
        n += optionCount(g);
    }
    return n;
}

// An entry counts at least 1, itself, which setup() relies on when it starts its search from 0.
qsizetype optionCount(const SelectionEntry& entry)
{
    qsizetype n = 1 + orEmpty(entry.entryLinks).size();
    for (const auto& e : orEmpty(entry.selectionEntries)) {
        n += optionCount(e);
    }
    for (const auto& g : orEmpty(entry.selectionEntryGroups)) {
        n += optionCount(g);
    }
    return n;
}

SelectionEntryGroup deepCopy(const SelectionEntryGroup& group);

SelectionEntry deepCopy(const SelectionEntry& entry)
{
    // The plain copy still shares its Qt lists with the source, as they are implicitly shared; the
    // steps below replace the nested ones with lists built element by element.
    SelectionEntry copy = entry;
    // A list that is absent stays absent in the copy; one that is present but empty stays present.
    if (entry.selectionEntries) {
        QList<SelectionEntry> children;
        children.reserve(entry.selectionEntries->size());
        for (const auto& e : *entry.selectionEntries) {
            children.append(deepCopy(e));
        }
        copy.selectionEntries = std::move(children);
    }
    if (entry.selectionEntryGroups) {
        QList<SelectionEntryGroup> groups;
        for (const auto& g : *entry.selectionEntryGroups) {
            groups.append(deepCopy(g));
        }
        copy.selectionEntryGroups = std::move(groups);
    }
    if (entry.profiles) {
        QList<Profile> profiles;
        for (const auto& p : *entry.profiles) {
            profiles.append(p.deepCopy());
        }
        copy.profiles = std::move(profiles);
    }
    return copy;
}

SelectionEntryGroup deepCopy(const SelectionEntryGroup& group)
{
    // Same scheme as for an entry, except that a group's entries are a plain list and are rebuilt
    // without a test.
    SelectionEntryGroup copy = group;
    QList<SelectionEntry> entries;
    for (const auto& e : group.selectionEntries) {
        entries.append(deepCopy(e));
    }
    copy.selectionEntries = std::move(entries);
    if (group.selectionEntryGroups) {
        QList<SelectionEntryGroup> groups;
        for (const auto& g : *group.selectionEntryGroups) {
            groups.append(deepCopy(g));
        }
        copy.selectionEntryGroups = std::move(groups);
    }
    return copy;
}

// `heaviest` points into the pools owned by `context`, so the two are kept together. Moving a
// Setup moves only the pointer to the context, which leaves `heaviest` valid.
struct Setup {
    std::unique_ptr<test::BuildingContext> context;
    const SelectionEntry* heaviest = nullptr;
    qsizetype options = 0;
};

Setup& setup()
{
    // Built on the first call and shared by both benchmarks. They call it ahead of their timed
    // loops, so loading and searching are not measured.
    static Setup s = [] {
        Setup out;
        out.context = test::BuildingContext::real(bench::benchDataDir(), QStringLiteral("Imperium - Space Marines"));
        // Without data `heaviest` stays null, and the benchmarks skip on that.
        if (!out.context) {
            return out;
        }
        // Taken by reference because the address of the element is kept.
        for (const auto& e : out.context->pools.selectionEntriesFromLinks) {
            if (e.type != u"unit" && e.type != u"model") {
                continue;
            }
            const qsizetype n = optionCount(e);
            // On a tie the earlier entry stays.
            if (n > out.options) {
                out.options = n;
                out.heaviest = &e;
            }
        }
        return out;
    }();
    return s;
}

void BM_AddHeaviestUnit(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.heaviest) {
        state.SkipWithError("real game data not found");
        return;
    }
    Force force;
    for (auto _ : state) {
        SelectionPtr unit = s.context->builder->addSelectionFromEntry(force, *s.heaviest);
        benchmark::DoNotOptimize(unit.get());
        // Each add must start from a force with no selections, or it would grow with every
        // iteration. The clearing is part of the measured time.
        force.selections.clear();
    }
    state.SetLabel(s.heaviest->name.toStdString());
    state.counters["options"] = double(s.options);
}

void BM_FloorDeepCopyOfEntryTree(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.heaviest) {
        state.SkipWithError("real game data not found");
        return;
    }
    for (auto _ : state) {
        SelectionEntry copy = deepCopy(*s.heaviest);
        benchmark::DoNotOptimize(copy.id.data());
    }
    state.SetLabel(s.heaviest->name.toStdString());
}

} // namespace

BENCHMARK(BM_AddHeaviestUnit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorDeepCopyOfEntryTree)->Unit(benchmark::kMicrosecond);

VARNHOLD_BENCHMARK_MAIN()
