// The controller's entry pools, entry lookup and link resolution.

#include "engine/app_controller.h"

#include "engine/constants.h"
#include "engine/entry_links.h"

namespace varnhold {

void AppController::populateSharedSelectionEntries()
{
    PoolSources sources;
    sources.gameSystem = m_currentGameSystem.get();
    sources.catalogue = m_currentCatalogue.get();
    sources.libraries = m_loadedCatalogues ? &*m_loadedCatalogues : nullptr;
    sources.engine = this;
    rebuildEntryPools(m_pools, sources);
    emit sharedRulesChanged();
    emit sharedProfilesChanged();
    emit sharedInfoGroupsChanged();
    emit sharedCategoryEntriesChanged();
}

const QList<CategoryEntry>& AppController::systemCategories()
{
    static const QList<CategoryEntry> categories = [] {
        QList<CategoryEntry> out;
        for (const auto& category : gamekeys::kSystemCategories) {
            CategoryEntry entry;
            entry.id = category.id;
            entry.name = category.name;
            out.append(entry);
        }
        return out;
    }();
    return categories;
}

SelectionEntry AppController::getSharedEntryForSelection(const Selection& selection) const
{
    const QStringList sections = selection.entryId.split(QStringLiteral("::"));
    return getSharedEntryByPathSegments(sections, sections.size() - 1);
}

SelectionEntry AppController::getSharedEntryByPathSegments(const QStringList& sections,
                                                           qsizetype index) const
{
    if (index < 0 || index >= sections.size() || sections.at(index).isEmpty()) {
        return placeholderEntry();
    }
    const QList<const SelectionEntry*> candidates = m_pools.entriesWithId(sections.at(index));
    if (candidates.isEmpty()) {
        return placeholderEntry();
    }
    // Among entries linked from several places, prefer the link the selection came through.
    if (index > 0 && !sections.at(index - 1).isEmpty()) {
        const QString& linkId = sections.at(index - 1);
        for (const SelectionEntry* candidate : candidates) {
            if (candidate->entryLinkid == linkId) {
                return *candidate;
            }
        }
    }
    return *candidates.first();
}

SelectionEntry AppController::getProcessedSelectionEntry(const SelectionEntry& entry) const
{
    if (const SelectionEntry* pooled = m_pools.firstEntryWithId(entry.id)) {
        return *pooled;
    }
    SelectionEntry copy = entry;
    copy.modifiers = flattenModifiers(entry.modifiers, entry.modifierGroups);
    copy.modifierGroups = {};
    return copy;
}

QList<Modifier> AppController::processModifiers(const OptList<Modifier>& modifiers,
                                                const OptList<ModifierGroup>& modifierGroups)
{
    return flattenModifiers(modifiers, modifierGroups);
}

ResolvedEntry AppController::getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                            bool groupOnly) const
{
    return EntryLinkResolver(m_pools).getSelectionEntryFromEntryLink(link, allowGroups, groupOnly);
}

SelectionEntry AppController::populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                                  const QList<SelectionEntry>& candidates) const
{
    return varnhold::populateSelectionEntryFromEntryLink(link, candidates);
}

SelectionEntry AppController::formatInvulnerableSaves(const SelectionEntry& entry)
{
    return varnhold::formatInvulnerableSaves(entry);
}

std::optional<EntryLink> AppController::findEntryLinkById(const SelectionEntry& entry,
                                                          const QString& linkId) const
{
    return EntryLinkResolver(m_pools).findEntryLinkById(entry, linkId);
}

std::optional<SelectionEntry> AppController::findSelectionEntryWithFallback(const Selection& selection,
                                                                           const QString& entryId) const
{
    const SelectionEntry top = getSharedEntryByPathSegments(selection.entryId.split(QStringLiteral("::")), 1);
    if (top.id.isEmpty()) {
        return std::nullopt;
    }
    return findChildEntryRecursively(top, entryId);
}

std::optional<SelectionEntry> AppController::findChildEntryRecursively(const SelectionEntry& entry,
                                                                       const QString& entryId) const
{
    return EntryLinkResolver(m_pools).findChildEntryRecursively(entry, entryId);
}

} // namespace varnhold
