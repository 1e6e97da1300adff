/*
 * Binds the text importer to a prepared building context: the engine returned holds pointers to
 * the context's game system and pools, plus callbacks that resolve links, add forces, units and
 * children, and validate through its builder and recalculator. Everything refers back to the
 * context, nothing here owns it, so the context must outlive the engine and any importer using it.
 */
#pragma once

// The text importer over a real catalogue with the engine's building rules.

#include "exchange/text_import.h"

#include "../engine/building_fixture.h"

namespace varnhold::test {

inline TextImportEngine importEngine(BuildingContext& context)
{
    TextImportEngine engine;
    engine.gameSystem = context.gameSystem.get();
    engine.pools = &context.pools;
    engine.catalogueName = context.catalogue->name;
    engine.resolveLink = [&context](const EntryLink& link) {
        return EntryLinkResolver(context.pools).getSelectionEntryFromEntryLink(link, true, false);
    };
    engine.addForce = [&context](ArmyList& roster, const ForceEntry& entry, const QString& catalogue) {
        context.builder->addForceFromEntry(roster, entry, catalogue);
    };
    engine.addUnit = [&context](Force& force, const SelectionEntry& entry) {
        context.builder->addSelectionFromEntry(force, entry, true);
    };
    engine.addChild = [&context](Selection& parent, const SelectionEntry& entry, const ChildAddition& how) {
        SelectionBuilder::AddOptions options;
        options.numberToAdd = how.number;
        options.selectionEntryGroupId = how.entryGroupId;
        options.entryLinkId = how.entryLinkId;
        // Defaults are skipped so that the builder does not add its own gear beside the children
        // asked for here.
        options.skipDefaults = true;
        options.warlordAllowed = how.warlordAllowed;
        context.builder->addSelectionToSelection(parent, entry, options);
    };
    engine.validate = [&context](const ArmyList& roster) {
        return context.recalculator->constraints().validateArmyList(roster);
    };
    return engine;
}

} // namespace varnhold::test
