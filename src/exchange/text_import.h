#pragma once

// Reading a roster pasted as text: the layout is recognised from the lines, read
// into a tree of names and counts, then matched against the loaded game data.

#include "gamedata/army_list.h"
#include "gamedata/game_system.h"
#include "engine/constraint_violation.h"
#include "engine/entry_pools.h"
#include "engine/resolved_entry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace varnhold {


// A refusal whose message is meant for the player, shown as it is.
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
    // The same lines with the blank ones kept (as empty lines).
    QStringList linesWithBlanks;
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
    // What the text carries that the roster will not take, one warning each: the
    // notes and counters closing this app's exports, and lines no rule placed.
    QStringList leftOut;

    qsizetype unitCount() const;
};

struct PrefixedCount {
    qint64 count = 0;
    QString name;
};
std::optional<PrefixedCount> extractPrefixedCount(const QString& text);

// The layout readers on prepared lines; they never fail. The detailed reader
// tells the notes closing this app's exports apart by the blank lines between
// them, when it is given the lines with their blank ones too.
ParsedRoster parseDetailedLines(const QStringList& lines, const QStringList& linesWithBlanks = {});
ParsedRoster parseGwLines(const QStringList& lines);
// The New Recruit layout: a "+" key-line header, one line per unit with its gear,
// model lines under it.
struct NrHeader {
    QString name;
    std::optional<QString> factionKeyword;
    std::optional<QString> detachment;
    std::optional<qint64> points;
    std::optional<QString> warlord;
    QHash<QString, QStringList> enhancementsByUnit; // by normalised unit name, in header order
    QStringList warnings;
    qsizetype bodyStart = 0;
    bool hasHeader = false;
};
NrHeader parseNrHeader(const QStringList& lines);
std::optional<ParsedUnit> parseNrUnitLine(const QString& line);
std::optional<ParsedItem> parseNrModelLine(const QString& line);
std::optional<ParsedItem> parseNrWithLine(const QString& line, const std::optional<QString>& lastModel,
                                          const QString& unitName);
void applyNrUnitHeaderExtras(ParsedUnit& unit, const NrHeader& header);
QString extractNrUnitName(const QString& text);
QString singularizeName(const QString& name);
ParsedRoster parseNrLines(const QStringList& lines);
// The framed "+++" header block as one detailed header line, and the lines after it.
struct WtcHeader {
    QString headerLine;
    QStringList remainingLines;
};
std::optional<WtcHeader> extractWtcHeader(const QStringList& lines);
TextLayout detectLayout(const QStringList& lines);

// Inspection, layout choice and fallback; throws TextImportFormatError. The
// roster's warnings end with what it leaves out.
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
    // The ids of the entries the chosen catalogue declares itself, not its libraries.
    QSet<QString> ownEntryIds;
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

} // namespace varnhold

Q_DECLARE_TYPEINFO(varnhold::EntryCandidate, Q_RELOCATABLE_TYPE);

namespace varnhold {

// ---- Companion-app gear: weapon tokens --------------------------------------------------
// A token is a weapon name normalised and made singular ("Bolt pistols" -> boltpistol).

// Token counts in the order their tokens were first met.
struct TokenCounts {
    QList<QPair<QString, qint64>> entries;
    qint64 value(const QString& token) const; // 0 when missing
    void add(const QString& token, qint64 count);
    void set(const QString& token, qint64 count);
    void remove(const QString& token);
    qint64 total() const;
    QStringList tokens() const;
    TokenCounts times(qint64 factor) const;
    bool isEmpty() const { return entries.isEmpty(); }
    bool operator==(const TokenCounts&) const = default;
};

QString normalizeWeaponToken(const QString& text);
// The weapons after "w/" or " with " (or the whole name), with their leading counts.
TokenCounts extractVariantTokenCounts(const QString& name);
// The weapons a model variant's name carries, repeats kept; none for a plain name.
QStringList extractVariantWeapons(const QString& name);
QStringList gearItemTokens(const ParsedItem& item);
// Equal, or one of at least five letters ends the other (pistol ~ plasmapistol).
bool weaponTokenEquivalent(const QString& a, const QString& b);
bool tokenSetEquivalent(const QStringList& set, const QStringList& group);
bool tokenCountsSubsetOf(const TokenCounts& counts, const TokenCounts& available);
void consumeTokenCounts(TokenCounts& pending, const TokenCounts& used);
qint64 maxCompositeCopies(const TokenCounts& counts, const TokenCounts& budget);
qint64 remainingDesiredCountForItem(const TokenCounts& counts, qint64 lineCount, const TokenCounts& pending);
TokenCounts buildPendingTokenCounts(const QList<ParsedItem>& lines);
// A tie-break between candidates: offered directly, not through a link, with options of its own.
int variantCandidateScore(const EntryCandidate& candidate);

struct GwTokenGroup {
    qint64 count = 1;
    QStringList tokens;
};
// One group per gear line with tokens, the larger groups first.
QList<GwTokenGroup> buildGwTokenGroups(const QList<ParsedItem>& lines);
// Takes out the lines of that count whose tokens the group accounts for.
void removeMatchedGearItems(QList<ParsedItem>& lines, const QStringList& groupTokens, qint64 count);
// A model name without "w/" or " with ".
bool isGwBaseModelName(const QString& name);

struct GwVariantInfo {
    EntryCandidate candidate;
    QStringList weapons;
};

struct GwModelBlock {
    ParsedItem modelItem;
    EntryCandidate baseCandidate;
    QList<ParsedItem> gear;
    SelectionEntry unitEntry;
};

struct BundleCandidateMatch {
    EntryCandidate candidate;
    TokenCounts tokens;
};

struct TextImportResult {
    ArmyListPtr armyList;
    QStringList warnings;
};

struct TextImportMemo;
struct CatalogueMemo;
struct NameFacts;
struct CatalogueIndex;
struct ChildCandidates;
struct EntryListFacts;

// The catalogue name a header hint points at among the names offered; none only
// when the list is empty. Without a telling hint, the first catalogue that is not
// a library.
std::optional<QString> resolveCatalogueName(const std::optional<QString>& hint, const QStringList& names);
// The same choice without the last fallback: none when the hint names no catalogue.
std::optional<QString> matchCatalogueName(const std::optional<QString>& hint, const QStringList& names);
QStringList splitCatalogueHints(const QString& hint);
int catalogueHintScore(const QString& name, const QStringList& hints);
bool isLibraryCatalogueName(const QString& name);
std::optional<QString> preferNonLibraryCatalogue(const QStringList& names);
// Whether the text lists allied units, whose entries live in another catalogue.
bool hasAlliedCategory(const ParsedRoster& roster);

class TextImporter {
public:
    explicit TextImporter(TextImportEngine engine);
    ~TextImporter();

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

    // The companion app's unit lines: model blocks, variants and composite gear.
    void applyGwUnitItems(Selection& unit, const SelectionEntry& entry, const QList<ParsedItem>& items,
                          QStringList& warnings);
    std::optional<EntryCandidate> findExplicitGwVariantCandidate(const SelectionEntry& unit, const QString& name) const;
    std::optional<EntryCandidate> findGwBaseModelCandidate(const SelectionEntry& unit, const QString& name) const;

private:
    void applyGwModelBlock(Selection& unit, const GwModelBlock& block, QStringList& warnings);
    static int variantProfileTokenScore(const EntryCandidate& candidate, const QStringList& tokens);
    static std::optional<GwVariantInfo> findBestGwVariantByTokens(const QList<GwVariantInfo>& infos,
                                                                  const QStringList& tokens);
    QList<ParsedItem> applyGearAcrossVariantSelections(Selection& unit, const QList<QPair<QString, qint64>>& perVariant,
                                                       const QHash<QString, EntryCandidate>& candidates,
                                                       const QList<ParsedItem>& gear, QStringList& warnings);
    void reconcileGwExplicitModelVariants(Selection& unit, const SelectionEntry& entry, const QList<ParsedItem>& items,
                                          QStringList& warnings);
    static void setChildSelectionCountByEntryId(Selection& parent, const QString& id, qint64 count);
    static SelectionPtr findSelectionByEntryId(const Selection& parent, const QString& id);
    static SelectionPtr findChildSelectionByName(const Selection& parent, const QString& name);
    void materializeCompositeSelectionChildren(Selection& parent, const EntryCandidate& composite,
                                               const TokenCounts& counts, QStringList& warnings);
    std::optional<EntryCandidate> findGroupedGearCandidate(const SelectionEntry& model, const QStringList& tokens) const;
    void applyGroupedGearToModel(Selection& model, const SelectionEntry& modelEntry, const QList<ParsedItem>& gear,
                                 QStringList& warnings);
    void applyGwStandaloneGearItems(Selection& unit, const SelectionEntry& entry, const QList<ParsedItem>& gear,
                                    QStringList& warnings);
    std::optional<BundleCandidateMatch> findBestBundleCandidate(const SelectionEntry& unit,
                                                                const TokenCounts& pending) const;
    void applyCompositeBundleCandidates(Selection& unit, const SelectionEntry& entry, TokenCounts& pending,
                                        QStringList& warnings);
    bool addWargearSelectionToCompositeChild(Selection& unit, const ParsedItem& line, QStringList& warnings);

    QList<SelectionEntry> topLevelEntries() const;
    // Only during an import: the entries it points at are kept by what the import knows.
    std::shared_ptr<const EntryListFacts> unitPool(const QList<SelectionEntry>& top) const;
    // The top-level entries the chosen catalogue declares itself.
    QList<SelectionEntry> ownTopLevel(const QList<SelectionEntry>& top) const;
    // What is known of the game data, during an import; null outside one.
    CatalogueMemo* known() const;
    // The memo for the pools as they are now, begun afresh when they changed; during
    // an import the one it began with, since what it found points into it.
    CatalogueMemo& catalogueMemo() const;
    void applyDetachment(Force& force, const QString& name, QStringList& warnings, const QList<SelectionEntry>& top);
    void addParsedUnit(Force& force, const ParsedUnit& unit, QStringList& warnings, const QString& category,
                       const EntryListFacts& pool);
    void applyUnitItems(Selection& unit, const SelectionEntry& entry, const QList<ParsedItem>& items,
                        QStringList& warnings);
    // repeat: how many lines of this name came before it under the same parent.
    void addWargear(Selection& parent, const SelectionEntry& parentEntry, const ParsedItem& item,
                    QStringList& warnings, int repeat = 0);
    // A line with lines under it: its selection, then its own lines on that, level by level.
    void addNestedItem(Selection& parent, const SelectionEntry& parentEntry, const ParsedItem& item,
                       QStringList& warnings, int depth, int repeat = 0);
    std::pair<std::optional<EntryCandidate>, qint64> countedNameCandidate(const SelectionEntry& parent,
                                                                          const ParsedItem& item,
                                                                          const QStringList& types) const;
    void addSelectionDelta(Selection& parent, const EntryCandidate& candidate, qint64 desired);
    bool mendMinimumChildren(Selection& selection, QStringList& warnings, int depth);
    bool repairViolation(const ConstraintViolation& violation, QStringList& warnings);

    // The index by id and the top-level entries, built in one walk at the first look-up.
    const CatalogueIndex& catalogueIndex() const;
    std::shared_ptr<const ResolvedEntry> resolveLink(const EntryLink& link) const;
    NameFacts factsOf(const QString& name, const QString& type) const;
    // The entry of the index, in place; null when none has that id.
    const SelectionEntry* entryWithId(const QString& id) const;

    // The candidates under an entry, and an entry list, with their names' facts;
    // during an import each is worked out once.
    std::shared_ptr<const ChildCandidates> childCandidates(const SelectionEntry& entry) const;
    std::shared_ptr<const EntryListFacts> entryListFacts(const QList<SelectionEntry>& entries) const;
    // The facts of entries that stay where they are while the list is used.
    std::shared_ptr<EntryListFacts> factsOfEntries(QList<const SelectionEntry*> entries) const;
    const SelectionEntry* findInList(const QString& name, const EntryListFacts& list, const QString& categoryName,
                                     bool includeHidden, const QStringList& preferredTypes) const;
    std::optional<EntryCandidate> findCandidate(const QString& name, const ChildCandidates& children,
                                                std::optional<qint64> desiredCount,
                                                const QStringList& preferredTypes) const;
    // The name functions of the same names, remembered during an import.
    TokenCounts variantTokenCounts(const QString& name) const;
    QStringList variantWeapons(const QString& name) const;
    std::optional<PrefixedCount> prefixedCount(const QString& name) const;

    TextImportEngine m_engine;
    TextLayout m_layout = TextLayout::Detailed;
    // Kept between imports while the pools stay the same.
    mutable std::unique_ptr<CatalogueMemo> m_kept;
    // Only while an import runs.
    std::unique_ptr<TextImportMemo> m_memo;
};

} // namespace varnhold
