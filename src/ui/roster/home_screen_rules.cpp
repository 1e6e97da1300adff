/*
 * Filters, sorts, groups and names the rosters, folders, catalogues and force entries shown by the
 * home screen and the create-roster form. The functions return new values, except moveFolder(),
 * which edits the list it is given. Roster orders go through sortByTextThenName(), and orders with
 * a second level rely on stable sorting to keep what an earlier pass arranged. The tile line, the
 * faction sort and the faction groups take their text from simplifiedFactionName(), so they agree
 * on what a roster's faction is.
 */
#include "ui/roster/home_screen_rules.h"

#include "engine/app_controller.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace varnhold::home {

namespace {

// The spaces are part of the separator, so a hyphen inside a word does not split a name.
const QString kSeparator = QStringLiteral(" - ");

bool hasNameAndId(const ArmyListMetadata& s) { return !s.name.isEmpty() && !s.id.isEmpty(); }

QList<ArmyListMetadata> named(const QList<ArmyListMetadata>& summaries)
{
    QList<ArmyListMetadata> out;
    out.reserve(summaries.size());
    for (const auto& s : summaries) {
        if (hasNameAndId(s)) {
            out.append(s);
        }
    }
    return out;
}

// A text key compared by lower-cased code units, ties by lower-cased name.
template <typename KeyOf>
void sortByTextThenName(QList<ArmyListMetadata>& list, KeyOf keyOf)
{
    struct Keyed {
        QString key;
        QString name;
        qsizetype index;
    };
    QList<Keyed> keyed;
    keyed.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        keyed.append({keyOf(list[i]).toLower(), list[i].name.toLower(), i});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) {
            return a.key < b.key;
        }
        return a.name < b.name;
    });
    QList<ArmyListMetadata> sorted;
    sorted.reserve(list.size());
    for (const Keyed& k : keyed) {
        sorted.append(std::move(list[k.index]));
    }
    list = std::move(sorted);
}

// Adds one to a run of decimal digits; leading zeros are not kept ("09" gives "10").
QString incrementDigits(const QString& digits)
{
    QString number = digits;
    // Stops at one digit, so "0" stays "0" and becomes "1", and "000" does the same.
    while (number.size() > 1 && number.front() == u'0') {
        number.remove(0, 1);
    }
    // Carries from the right: in "199" both nines turn to 0 and the 1 becomes 2, giving "200".
    // When every digit was a nine the loop runs out, and "99", now "00", gets a 1 in front.
    for (qsizetype i = number.size() - 1; i >= 0; --i) {
        if (number[i] != u'9') {
            number[i] = QChar(number[i].unicode() + 1);
            return number;
        }
        number[i] = u'0';
    }
    return QStringLiteral("1") + number;
}

bool isPlainRepositoryName(const QString& name)
{
    // Ends with \z because $ would also match before a trailing line break. The first character
    // must be a letter or digit, so an empty name or one starting with a dot or hyphen fails.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*\\z"));
    return plain.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

bool isLive(const FolderPtr& f) { return f && !f->isTombstone(); }

// The virtual "all" folder is live too, so it has to be excluded by its id.
bool isUserFolder(const FolderPtr& f) { return isLive(f) && f->id != Folder::kAllId; }

} // namespace

QString simplifiedFactionName(const QString& catalogue)
{
    // For "A - B - C" the first separator is at 1, the text starts at 4 and the second separator
    // is at 5, so one character, "B", is taken. Anything after the second separator is ignored.
    const qsizetype first = catalogue.indexOf(kSeparator);
    if (first < 0) {
        return catalogue;
    }
    const qsizetype start = first + kSeparator.size();
    const qsizetype second = catalogue.indexOf(kSeparator, start);
    return second < 0 ? catalogue.mid(start) : catalogue.mid(start, second - start);
}

QString factionLine(const ArmyListMetadata& s)
{
    QString line = simplifiedFactionName(s.catalogue);
    if (s.detachment && !s.detachment->isEmpty()) {
        line += kSeparator + *s.detachment;
    }
    if (s.gameSystemName.contains(QStringLiteral("QJ"))) {
        line += QStringLiteral(" - QJ");
    }
    if (s.forceName && s.forceName->contains(QStringLiteral("Crusade"))) {
        line += QStringLiteral(" - Crusade");
    }
    return line;
}

QString factionFolderId(const QString& factionName)
{
    // Lower-cases and replaces spaces only: "Some Name" gives "faction_some_name". Names that
    // differ just in case share an id.
    return kFactionPrefix + factionName.toLower().replace(u' ', u'_');
}

const QList<SortOption>& sortOptions()
{
    static const QList<SortOption> options{
        {QStringLiteral("lastModified"), QStringLiteral("Sort by Last Modified")},
        {QStringLiteral("name"), QStringLiteral("Sort by Name")},
        {QStringLiteral("detachment"), QStringLiteral("Sort by Detachment")},
        {QStringLiteral("faction"), QStringLiteral("Sort by Faction")},
        {QStringLiteral("force"), QStringLiteral("Sort by Force Entry")},
        {QStringLiteral("gameSystem"), QStringLiteral("Sort by Game System")},
    };
    return options;
}

// Rosters without a name or id are dropped before sorting, whatever the key. Missing detachments
// and force names count as empty text and so come first.
QList<ArmyListMetadata> allListsOrder(const QList<ArmyListMetadata>& summaries, const QString& key)
{
    QList<ArmyListMetadata> list = named(summaries);
    if (key == QLatin1String("detachment")) {
        sortByTextThenName(list, [](const ArmyListMetadata& s) { return s.detachment.value_or(QString()); });
    } else if (key == QLatin1String("faction")) {
        sortByTextThenName(list, [](const ArmyListMetadata& s) { return simplifiedFactionName(s.catalogue); });
    } else if (key == QLatin1String("force")) {
        sortByTextThenName(list, [](const ArmyListMetadata& s) { return s.forceName.value_or(QString()); });
    } else if (key == QLatin1String("gameSystem")) {
        sortByTextThenName(list, [](const ArmyListMetadata& s) { return s.gameSystemName; });
    } else if (key == QLatin1String("lastModified")) {
        // Newest first; rosters without a time after all others; ties by name.
        QList<ArmyListMetadata> timed;
        QList<ArmyListMetadata> untimed;
        for (auto& s : list) {
            (s.lastModified ? timed : untimed).append(std::move(s));
        }
        // The name order is laid down first; the stable sort by time then leaves rosters of the
        // same time in that order. Dereferencing the times is fine because this list received only
        // rosters that have one.
        sortByTextThenName(timed, [](const ArmyListMetadata&) { return QString(); });
        std::stable_sort(timed.begin(), timed.end(), [](const ArmyListMetadata& a, const ArmyListMetadata& b) {
            return *a.lastModified > *b.lastModified;
        });
        sortByTextThenName(untimed, [](const ArmyListMetadata&) { return QString(); });
        list = timed + untimed;
    } else {
        sortByTextThenName(list, [](const ArmyListMetadata&) { return QString(); });
    }
    return list;
}

QList<FactionGroup> factionGroups(const QList<ArmyListMetadata>& summaries)
{
    QList<FactionGroup> groups;
    // Maps a faction to its position in `groups`. Positions hold while groups are only appended,
    // so the sort has to wait until all summaries are placed.
    QHash<QString, qsizetype> indexOf;
    for (const auto& s : named(summaries)) {
        const QString faction = simplifiedFactionName(s.catalogue);
        auto it = indexOf.constFind(faction);
        if (it == indexOf.constEnd()) {
            it = indexOf.insert(faction, groups.size());
            groups.append({faction, {}});
        }
        groups[*it].summaries.append(s);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const FactionGroup& a, const FactionGroup& b) { return a.name < b.name; });
    for (auto& g : groups) {
        sortByTextThenName(g.summaries, [](const ArmyListMetadata&) { return QString(); });
    }
    return groups;
}

// A folder without an id list gives an empty result, and summaries whose id is not in the list are
// left out. If an id is listed twice, its first position counts.
QList<ArmyListMetadata> folderOrder(const QList<ArmyListMetadata>& summaries, const Folder& folder)
{
    const QStringList ids = folder.armyListIds.value_or(QStringList());
    QList<ArmyListMetadata> inFolder;
    for (const auto& s : summaries) {
        if (ids.contains(s.id)) {
            inFolder.append(s);
        }
    }
    std::stable_sort(inFolder.begin(), inFolder.end(), [&ids](const ArmyListMetadata& a, const ArmyListMetadata& b) {
        return ids.indexOf(a.id) < ids.indexOf(b.id);
    });
    return inFolder;
}

QString nextName(const QString& name)
{
    qsizetype start = name.size();
    // isDigit() also accepts digits of other scripts, while incrementDigits() counts in '0' to '9'
    // only, hence the limit to ASCII. "Army 9" splits into "Army " and "9" and gives "Army 10".
    while (start > 0 && name[start - 1].isDigit() && name[start - 1].unicode() < 128) {
        --start;
    }
    if (start == name.size()) {
        return name + QStringLiteral(" 2");
    }
    return name.left(start) + incrementDigits(name.mid(start));
}

QString proposeDuplicateName(const QString& name, const QStringList& existingNames)
{
    const QSet<QString> taken(existingNames.cbegin(), existingNames.cend());
    QString proposal = nextName(name);
    // Each step gives a new name, so this ends after at most one step per taken name.
    while (taken.contains(proposal)) {
        proposal = nextName(proposal);
    }
    return proposal;
}

QString normalizedGameSystemName(const QString& name) { return AppController::normalizeGameSystemName(name); }

// The exact name wins over the normalized one. Either way the result is a name that `downloaded`
// contains.
std::optional<QString> installedGameSystem(const QString& rosterGameSystemName, const QStringList& downloaded)
{
    if (downloaded.contains(rosterGameSystemName)) {
        return rosterGameSystemName;
    }
    const QString normalized = normalizedGameSystemName(rosterGameSystemName);
    if (downloaded.contains(normalized)) {
        return normalized;
    }
    return std::nullopt;
}

// The name is split at its first two underscores: "repo_dev" has the branch "dev", and for "a_b_c"
// the branch is "b" and the rest is ignored. "repo_" gives none, as an empty branch is not a plain
// name.
std::optional<QString> gameSystemLinkPath(const QString& gameSystemName)
{
    const qsizetype first = gameSystemName.indexOf(u'_');
    if (first < 0) {
        return isPlainRepositoryName(gameSystemName) ? std::optional(QStringLiteral("/BSData/") + gameSystemName)
                                                     : std::nullopt;
    }
    const QString repository = gameSystemName.left(first);
    const qsizetype second = gameSystemName.indexOf(u'_', first + 1);
    const QString branch = second < 0 ? gameSystemName.mid(first + 1) : gameSystemName.mid(first + 1, second - first - 1);
    if (!isPlainRepositoryName(repository) || !isPlainRepositoryName(branch)) {
        return std::nullopt;
    }
    return QStringLiteral("/BSData/%1/tree/%2").arg(repository, branch);
}

QList<FolderPtr> userFolders(const QList<FolderPtr>& folders)
{
    QList<FolderPtr> out;
    for (const auto& f : folders) {
        if (isUserFolder(f)) {
            out.append(f);
        }
    }
    return out;
}

bool moveFolder(QList<FolderPtr>& folders, const QString& folderId, bool up)
{
    // Counting in user folders makes a move skip "all" and deleted entries, which would otherwise
    // take up a step without any visible change.
    QList<qsizetype> positions; // of the user folders in `folders`
    qsizetype mine = -1;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (isUserFolder(folders[i])) {
            if (folders[i]->id == folderId) {
                mine = positions.size();
            }
            positions.append(i);
        }
    }
    if (mine < 0 || (up && mine == 0) || (!up && mine == positions.size() - 1)) {
        return false;
    }
    // With all, A, a deleted folder and B, the positions are 1 and 3. Moving A down takes it from
    // 1 and inserts it at 3, after B; moving B up inserts it at 1, before A.
    const qsizetype from = positions[mine];
    const qsizetype neighbour = positions[up ? mine - 1 : mine + 1];
    FolderPtr folder = folders.takeAt(from);
    // Up: just before the previous folder, whose place is unchanged. Down: the
    // next folder moved one place forward, so its old place is just after it.
    folders.insert(neighbour, folder);
    return true;
}

// Taking the entry out shifts later ones forward by one: from 1 to gap 4 it is filed at 3. Gaps 1
// and 2 both leave it at 1.
qsizetype reorderTarget(qsizetype oldIndex, qsizetype newIndex) { return newIndex > oldIndex ? newIndex - 1 : newIndex; }

qsizetype dropGap(qsizetype index, double offset, double rowHeight, qsizetype count)
{
    // Avoids dividing by zero before rows have a height; reorderTarget() maps the unchanged index
    // to no move.
    if (rowHeight <= 0) {
        return index;
    }
    // The row the tile's top is nearest to; moving down it lands after that row.
    const qsizetype row = static_cast<qsizetype>(std::lround(static_cast<double>(index) + offset / rowHeight));
    // With index 1, offset 130 and rows of 60, 1 + 2.17 rounds to row 3, so the gap is 4. An
    // offset of -130 rounds to row -1 and is held at 0.
    return std::clamp<qsizetype>(offset > 0 ? row + 1 : row, 0, count);
}

QStringList offeredCatalogues(const QStringList& catalogues)
{
    QStringList offered;
    for (const QString& name : catalogues) {
        if (!name.contains(QStringLiteral("Library")) && !name.contains(QStringLiteral("Unaligned"))
            && !name.contains(QStringLiteral("Ynnari"))) {
            offered.append(name);
        }
    }
    // Ordered by code units, so upper-case letters come before lower-case ones.
    std::sort(offered.begin(), offered.end());
    return offered;
}

// Keeps the input order and, unlike offeredCatalogues(), keeps names with "Ynnari", so its count
// can be higher than the number of catalogues on offer.
QStringList autoChoiceCatalogues(const QStringList& catalogues)
{
    QStringList candidates;
    for (const QString& name : catalogues) {
        if (!name.contains(QStringLiteral("Library")) && !name.contains(QStringLiteral("Unaligned"))) {
            candidates.append(name);
        }
    }
    return candidates;
}

QList<ForceEntry> offeredForceEntries(const GameSystem* gameSystem, const QString& gameSystemId)
{
    QList<ForceEntry> offered;
    // A null game system is normal while none is loaded and simply offers nothing.
    if (!gameSystem) {
        return offered;
    }
    // Decided by the id passed in, not by the loaded game system, so callers should pass the id
    // that belongs to it.
    const bool noCrusade = gameSystemId.contains(QStringLiteral("QJ"));
    for (const ForceEntry& entry : gameSystem->forceEntries) {
        if (entry.name.contains(QStringLiteral("Boarding"))
            || (noCrusade && entry.name.contains(QStringLiteral("Crusade")))) {
            continue;
        }
        offered.append(entry);
    }
    return offered;
}

} // namespace varnhold::home
