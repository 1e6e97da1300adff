/*
 * Builds an import engine whose callbacks write straight into the roster without any game data.
 * Links resolve to an empty entry, additions append to the object they are given, and validation
 * is whatever the holder has set. The engine borrows the holder's pools and game system.
 */
#pragma once

// The text importer over hand-made entries: additions append plain selections.

#include "exchange/text_import.h"

namespace varnhold::test {

// An engine whose additions append plain selections and whose validation is scripted.
struct FakeEngine {
    EntryPools pools;
    GameSystem system;
    std::function<QList<ConstraintViolation>(const ArmyList&)> validate;

    // The engine points into this object, which must outlive it and stay in place. Validation is
    // copied here, so it has to be set before the call.
    TextImportEngine engine()
    {
        TextImportEngine e;
        e.gameSystem = &system;
        e.pools = &pools;
        e.resolveLink = [](const EntryLink&) { return ResolvedEntry(SelectionEntry{}); };
        e.addForce = [](ArmyList& roster, const ForceEntry& entry, const QString&) {
            auto f = Force::create();
            f->name = entry.name;
            roster.addForce(f);
        };
        e.addUnit = [](Force& force, const SelectionEntry& entry) {
            auto s = Selection::create(QStringLiteral("::") + entry.id, generateUniqueId(), entry.name, 1);
            s->type = entry.type;
            s->selections = QList<SelectionPtr>();
            force.selections.append(s);
        };
        e.addChild = [](Selection& parent, const SelectionEntry& entry, const ChildAddition& how) {
            // The path grows from the parent's: under "::a", entry b becomes "::a::b".
            auto s = Selection::create(parent.entryId + QStringLiteral("::") + entry.id, generateUniqueId(), entry.name,
                                       how.number);
            s->type = entry.type;
            if (!how.entryGroupId.isEmpty()) {
                s->entryGroupId = how.entryGroupId;
            }
            if (!parent.selections) {
                parent.selections = QList<SelectionPtr>();
            }
            parent.selections->append(s);
        };
        e.validate = validate;
        return e;
    }
};

} // namespace varnhold::test
