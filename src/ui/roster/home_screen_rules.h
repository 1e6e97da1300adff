#pragma once

// The home screen's and the create-roster form's rules as plain functions:
// faction texts, the All Lists orders, faction folders, duplicate-name
// proposals, game-system links and folder moves. No state, no I/O.

#include "engine/folder.h"
#include "gamedata/army_list.h"
#include "gamedata/game_system.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold::home {

inline const QString kAllListsKey = QStringLiteral("all_lists_folder");
inline const QString kTournamentsKey = QStringLiteral("folder_tournaments");
inline const QString kTournamentsId = QStringLiteral("tournaments");
inline const QString kFactionPrefix = QStringLiteral("faction_");

// "Xenos - Orks" gives "Orks"; "A - B - C" gives "B"; a name without " - " stays whole.
QString simplifiedFactionName(const QString& catalogue);
// The tile's second line: faction, detachment, " - QJ", " - Crusade".
QString factionLine(const ArmyListMetadata& summary);
QString factionFolderId(const QString& factionName);

// The six keys in menu order with their menu texts.
struct SortOption {
    QString key;
    QString label;
};
const QList<SortOption>& sortOptions();

// Summaries with a name and an id, in the order of `key` (unknown keys sort by name).
QList<ArmyListMetadata> allListsOrder(const QList<ArmyListMetadata>& summaries, const QString& key);

struct FactionGroup {
    QString name;
    QList<ArmyListMetadata> summaries; // by lower-cased name
};
// Groups of named summaries by simplified faction, ordered by faction name (code units).
QList<FactionGroup> factionGroups(const QList<ArmyListMetadata>& summaries);

// A user folder's summaries in the order of its ids; summaries it does not list come last.
QList<ArmyListMetadata> folderOrder(const QList<ArmyListMetadata>& summaries, const Folder& folder);

// The name proposed for a copy of `name`: its trailing number plus one, else " 2"
// appended, repeated while a roster of that exact name exists. The number is
// counted in decimal text, so no length of digits overflows.
QString proposeDuplicateName(const QString& name, const QStringList& existingNames);
QString nextName(const QString& name);

// Game-system names as they are matched: "Brindlecoat" is "main", no branch means "_main".
QString normalizedGameSystemName(const QString& name);
// The installed system a roster's game-system name stands for, none when the
// library does not list it.
std::optional<QString> installedGameSystem(const QString& rosterGameSystemName, const QStringList& downloaded);
// The repository page of a game system ("/BSData/<repo>" or "/BSData/<repo>/tree/<branch>"),
// none when the name holds anything but a plain repository and branch name.
std::optional<QString> gameSystemLinkPath(const QString& gameSystemName);

// The user folders as the screen shows them: live, without the virtual "all".
QList<FolderPtr> userFolders(const QList<FolderPtr>& folders);
// Moves a user folder before the previous or after the next user folder, in a
// list that may also hold "all" and deleted folders, which keep their places
// relative to each other. False when nothing moved.
bool moveFolder(QList<FolderPtr>& folders, const QString& folderId, bool up);
// The index a dragged roster is filed at: the new position, less one when it moves down.
qsizetype reorderTarget(qsizetype oldIndex, qsizetype newIndex);
// The gap (0..count) a tile lands in when its handle lets go `offset` from its own
// place, in rows of `rowHeight`; the new position of the list's reorder report.
qsizetype dropGap(qsizetype index, double offset, double rowHeight, qsizetype count);

// The create-roster form's offers.
QStringList offeredCatalogues(const QStringList& catalogues);
// Names without "Library" or "Unaligned": the auto-choice's candidates.
QStringList autoChoiceCatalogues(const QStringList& catalogues);
QList<ForceEntry> offeredForceEntries(const GameSystem* gameSystem, const QString& gameSystemId);

} // namespace varnhold::home
