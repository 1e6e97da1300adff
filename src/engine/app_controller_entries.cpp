// The controller's entry pools, entry lookup and link resolution; the work is
// the entry catalogue's.

#include "engine/app_controller.h"

#include "engine/internal/engine_wiring.h"

#include "engine/internal/entry_links.h"
#include "engine/internal/entry_catalogue.h"

namespace varnhold {

IEntryCatalogue& AppController::catalogue()
{
    // Dereferenced without a check, as in the methods below, so m_parts and its catalogue must
    // exist before any of these is called.
    return *m_parts->catalogue;
}

void AppController::populateSharedSelectionEntries()
{
    m_parts->catalogue->populateSharedSelectionEntries();
}

void AppController::clearSelectionEntriesFromLinks()
{
    m_parts->catalogue->clearSelectionEntriesFromLinks();
}

// Gives a reference to the catalogue's own pools, not a copy; what is read through it later
// reflects what populateSharedSelectionEntries and clearSelectionEntriesFromLinks have done since.
const EntryPools& AppController::pools() const
{
    return m_parts->catalogue->pools();
}

const QList<CategoryEntry>& AppController::systemCategories()
{
    // Called on the class and not on m_parts, so the result doesn't depend on which catalogue
    // object this controller holds.
    return EntryCatalogue::systemCategories();
}

SelectionEntry AppController::getSharedEntryForSelection(const Selection& selection) const
{
    return m_parts->catalogue->getSharedEntryForSelection(selection);
}

SelectionEntry AppController::getSharedEntryByPathSegments(const QStringList& sections,
                                                           qsizetype index) const
{
    return m_parts->catalogue->getSharedEntryByPathSegments(sections, index);
}

SelectionEntry AppController::getProcessedSelectionEntry(const SelectionEntry& entry) const
{
    return m_parts->catalogue->getProcessedSelectionEntry(entry);
}

// Both flags go on unchanged. The engine context's method of the same name ends up here too, so a
// change in how links resolve reaches the rules code as well.
ResolvedEntry AppController::getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                            bool groupOnly) const
{
    return m_parts->catalogue->getSelectionEntryFromEntryLink(link, allowGroups, groupOnly);
}

SelectionEntry AppController::populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                                  const QList<SelectionEntry>& candidates) const
{
    // The varnhold:: qualifier is needed: inside the class the bare name would find this member
    // first, and it would call itself. The candidates come from the caller, so the controller's
    // pools are not consulted here.
    return varnhold::populateSelectionEntryFromEntryLink(link, candidates);
}

SelectionEntry AppController::formatInvulnerableSaves(const SelectionEntry& entry)
{
    // Qualified for the same reason, to reach the free function and not this method. The entry
    // comes in as const and the result is a separate value, so callers must use what is returned.
    return varnhold::formatInvulnerableSaves(entry);
}

std::optional<EntryLink> AppController::findEntryLinkById(const SelectionEntry& entry,
                                                          const QString& linkId) const
{
    return m_parts->catalogue->findEntryLinkById(entry, linkId);
}

// An empty optional means that no entry was found, so callers have to test the result before
// reading it.
std::optional<SelectionEntry> AppController::findSelectionEntryWithFallback(const Selection& selection,
                                                                           const QString& entryId) const
{
    return m_parts->catalogue->findSelectionEntryWithFallback(selection, entryId);
}

std::optional<SelectionEntry> AppController::findChildEntryRecursively(const SelectionEntry& entry,
                                                                       const QString& entryId) const
{
    return m_parts->catalogue->findChildEntryRecursively(entry, entryId);
}

} // namespace varnhold
