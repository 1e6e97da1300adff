#pragma once

// Reading a roster pasted as text: the layout is recognised from the lines, read
// into a tree of names and counts, then matched against the loaded game data.

#include "gamedata/army_list.h"
#include "gamedata/game_system.h"
#include "engine/constraint_violation.h"
#include "engine/entry_pools.h"
#include "engine/resolved_entry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>

namespace varnhold {


// A refusal whose message is meant for the player.
class TextImportFormatError : public std::runtime_error {
public:
    explicit TextImportFormatError(const QString& message)
        : std::runtime_error(message.toStdString())
        , text(message)
    {
    }
    QString text;
};

enum class TextLayout { Detailed, Gw, Nr };
QString textLayoutName(TextLayout layout); // "detailed", "gw", "nr"

// Pasted text cut into lines: no blank lines, no "\r", no trailing blanks, and
// non-breaking spaces and tabs read as spaces; leading blanks stay (indentation).
QStringList importTextLines(const QString& text);

struct TextImportInspection {
    QStringList lines;
    QString detectedFormat; // "nr", "gw", "detailed" or "unknown"
    bool recognized = false;
    QString rejectionReason;
    QList<QPair<QString, QVariant>> signalValues;
    QVariant signal(const QString& key) const;
};

TextImportInspection inspectImportText(const QString& text);

struct ParsedItem {
    QString name;
    qint64 count = 1;
    bool isEnhancement = false;
    bool isWarlord = false;
    QList<ParsedItem> children;
};

struct ParsedUnit {
    QString name;
    std::optional<qint64> count;
    QList<ParsedItem> items;
};

struct ParsedCategory {
    QString name;
    QList<ParsedUnit> units;
};

struct ParsedRoster {
    QString name;
    std::optional<QString> catalogueHint;
    std::optional<QString> detachment;
    std::optional<qint64> points;
    QList<ParsedCategory> categories;
    bool hasHeader = false;
    bool hasUnknownStructure = false;
    TextLayout format = TextLayout::Detailed;
    QStringList warnings;

    qsizetype unitCount() const;
};

struct PrefixedCount {
    qint64 count = 0;
    QString name;
};
std::optional<PrefixedCount> extractPrefixedCount(const QString& text);

// The layout readers on prepared lines; they never fail.
ParsedRoster parseDetailedLines(const QStringList& lines);
ParsedRoster parseGwLines(const QStringList& lines);
// The framed "+++" header block as one detailed header line, and the lines after it.
struct WtcHeader {
    QString headerLine;
    QStringList remainingLines;
};
std::optional<WtcHeader> extractWtcHeader(const QStringList& lines);
TextLayout detectLayout(const QStringList& lines);

// Inspection, layout choice and fallback; throws TextImportFormatError.
ParsedRoster parseImportText(const QString& text);
// Throws TextImportFormatError without categories or units; gives warnings.
QStringList validateParsedRoster(const ParsedRoster& roster);

// Lower case, a-z and 0-9 only.
QString normalizeEntryName(const QString& name);

// How a matched entry goes under its parent.
struct ChildAddition {
    qint64 number = 1;
    QString entryGroupId;
    QString entryLinkId;
    bool warlordAllowed = false;
};

// The loaded game data and the building rules the import works with; every
// addition skips the entries' ordinary defaults.
struct TextImportEngine {
    const GameSystem* gameSystem = nullptr;
    const EntryPools* pools = nullptr;
    QString catalogueName;
    std::function<ResolvedEntry(const EntryLink&)> resolveLink; // groups allowed
    std::function<void(ArmyList&, const ForceEntry&, const QString&)> addForce;
    std::function<void(Force&, const SelectionEntry&)> addUnit;
    std::function<void(Selection&, const SelectionEntry&, const ChildAddition&)> addChild;
    std::function<QList<ConstraintViolation>(const ArmyList&)> validate;
};

struct EntryCandidate {
    SelectionEntry entry;
    QString entryGroupId;
    QString entryLinkId;
};

struct TextImportResult {
    ArmyListPtr armyList;
    QStringList warnings;
};

// The catalogue name a header hint points at among the names offered; none when
// the list is empty.
std::optional<QString> resolveCatalogueName(const std::optional<QString>& hint, const QStringList& names);

class TextImporter {
public:
    explicit TextImporter(TextImportEngine engine);

    // Builds a new roster from the text over the loaded data; throws
    // TextImportFormatError for texts it cannot read, std::runtime_error otherwise.
    TextImportResult importText(const QString& text);
    TextImportResult importParsed(const ParsedRoster& parsed, QStringList warnings);

    std::optional<SelectionEntry> findSelectionEntry(const QString& name, const QList<SelectionEntry>& entries,
                                                     const QString& categoryName = {}, bool includeHidden = false,
                                                     const QStringList& preferredTypes = {}) const;
    QList<EntryCandidate> collectChildCandidates(const SelectionEntry& entry) const;
    std::optional<EntryCandidate> findChildEntryCandidate(const SelectionEntry& parent, const QString& name,
                                                          std::optional<qint64> desiredCount = std::nullopt,
                                                          const QStringList& preferredTypes = {}) const;
    static std::optional<EntryCandidate> findSelectionEntryCandidate(const QString& name,
                                                                     const QList<EntryCandidate>& candidates,
                                                                     std::optional<qint64> desiredCount,
                                                                     const QStringList& preferredTypes);
    std::optional<SelectionEntry> findSelectionEntryById(const QString& id) const;

    // Repairs what simple rules can and reports the rest; gives the remaining messages.
    QStringList repairAndValidate(ArmyList& roster, QStringList& warnings);
    bool normalizeForceWarlord(Force& force, QStringList& warnings);

private:
    QList<SelectionEntry> topLevelEntries() const;
    QList<SelectionEntry> unitPool(const QList<SelectionEntry>& top) const;
    void applyDetachment(Force& force, const QString& name, QStringList& warnings, const QList<SelectionEntry>& top);
    void addParsedUnit(Force& force, const ParsedUnit& unit, QStringList& warnings, const QString& category,
                       const QList<SelectionEntry>& pool);
    void applyUnitItems(Selection& unit, const SelectionEntry& entry, const QList<ParsedItem>& items,
                        QStringList& warnings);
    void addWargear(Selection& parent, const SelectionEntry& parentEntry, const ParsedItem& item,
                    QStringList& warnings);
    void addSelectionDelta(Selection& parent, const EntryCandidate& candidate, qint64 desired);
    bool mendMinimumChildren(Selection& selection, QStringList& warnings, int depth);
    bool repairViolation(const ConstraintViolation& violation, QStringList& warnings);

    TextImportEngine m_engine;
};

} // namespace varnhold
