/*
 * Builds a roster from the text of a list. importText parses and checks the text, and importParsed
 * makes a force, sets the detachment, adds each unit with its models and gear, and at last lets
 * repairAndValidate mend what validation rejects. Names are compared in a normalized form and
 * scored, since one name often lies inside another. Two stores back the searches: m_kept holds
 * what is known of the catalogue across imports while the pools stay the same, and m_memo lives
 * for one import and also marks that one is running. Names that cannot be matched become warnings.
 */
#include "exchange/text_import.h"

#include "core/logging_service.h"
#include "core/text_sanitization_utils.h"
#include "exchange/internal/exchange_log.h"
#include "exchange/internal/text_import_memo.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace varnhold {

namespace {

const QString kGameSystemName = QStringLiteral("wh40k-10e_main");
const QString kDefaultName = QStringLiteral("Imported Text List");
// Bounds the mend-and-validate rounds, since one repair can cause another violation.
constexpr int kRepairPasses = 2;
constexpr int kListedViolations = 8;
// Stops the recursion of addNestedItem and mendMinimumChildren on very deep input or on entries
// that require each other.
constexpr int kMaxDepth = 64;

// Of a type in lower case.
int typeScore(const QString& t)
{
    if (t == u"unit") {
        return 3;
    }
    if (t == u"model") {
        return 2;
    }
    return t.isEmpty() ? 0 : 1;
}

// Both names must already be normalized. Whole name 3, beginning 2, somewhere inside 1, else 0:
// "warlock" scores 2 against "warlockconclave" and 3 against "warlock".
int nameScore(const QString& candidate, const QString& wanted)
{
    if (wanted.size() > candidate.size()) {
        return 0;
    }
    if (candidate == wanted) {
        return 3;
    }
    if (candidate.startsWith(wanted)) {
        return 2;
    }
    return candidate.contains(wanted) ? 1 : 0;
}

// Notes a key; whether it was new. One hash where a look-up and an insertion take two.
bool firstTime(QSet<TextKey>& seen, const QString& key)
{
    const qsizetype before = seen.size();
    seen.insert(TextKey{key});
    return seen.size() > before;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Lower case; plain ASCII, the usual case, without the case tables.
QString lowered(const QString& text)
{
    if (!isAscii(text)) {
        return text.toLower();
    }
    const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    if (std::none_of(text.begin(), text.end(), upper)) {
        return text;
    }
    QString out = text;
    for (QChar& c : out) {
        if (upper(c)) {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return out;
}

// Works on the name as written, because normalizing drops the spaces, commas and slashes it looks
// for.
bool isCompound(const QString& name)
{
    const QString l = lowered(name);
    return l.contains(u" and ") || l.contains(u',') || l.contains(u" with ") || l.contains(u" w/");
}

bool isOneOf(const QString& type, const QStringList& types)
{
    return std::any_of(types.begin(), types.end(), [&](const QString& t) { return t == type; });
}

QStringList cleanTypes(const QStringList& types)
{
    QStringList out;
    for (const auto& t : types) {
        const QString c = t.trimmed().toLower();
        if (!c.isEmpty()) {
            out << c;
        }
    }
    return out;
}

// The best of the entries `keep` lets through for a name: a whole name before a
// beginning before a part, a unit before a model before the rest, then the
// category written above it; the first of equals.
// A whole name outweighs everything else, so when one of those let through has
// it only those are weighed.
template <typename Keep>
const SelectionEntry* bestMatch(const QString& wanted, const QString& category, const EntryListFacts& list, Keep keep)
{
    int best = -1;
    const SelectionEntry* chosen = nullptr;
    const auto weigh = [&](qsizetype i) {
        const int n = nameScore(list.facts[i].normalized, wanted);
        if (n == 0 || !keep(i)) {
            return;
        }
        const SelectionEntry& e = *list.entries[i];
        int categoryScore = 0;
        if (!category.isEmpty()) {
            for (const auto& link : orEmpty(e.categoryLinks)) {
                if (normalizeEntryName(link.name) == category) {
                    categoryScore = std::max(categoryScore, link.primary ? 2 : 1);
                }
            }
        }
        // The name counts 100 a point, the type 10, and a category link 2 when primary or 1 when
        // not. Type and category together reach 32 at most, so they cannot overturn a better name:
        // a model called just "Warlock" has 320 against 230 for the unit "Warlock Conclave".
        const int score = 100 * n + 10 * typeScore(list.facts[i].lowerType) + categoryScore;
        if (score > best) {
            best = score;
            chosen = &e;
        }
    };
    // nextSameName runs upwards from the first index, so equals are met in the same order as in
    // the full scan. If keep refuses every whole name, the scan over all entries still follows.
    if (const auto whole = list.firstByName.constFind(TextKey{wanted}); whole != list.firstByName.cend()) {
        for (qsizetype i = *whole; i >= 0; i = list.nextSameName[i]) {
            weigh(i);
        }
        if (chosen) {
            return chosen;
        }
    }
    for (qsizetype i = 0; i < list.entries.size(); ++i) {
        weigh(i);
    }
    return chosen;
}

// Where the best of the candidates `keep` lets through stands: a whole name first,
// the kind of option written (one thing or several joined), directly offered before
// grouped or linked, and a count in the name equal to the count wanted; the first
// of equals. `prefix` gives a candidate's leading count.
const SelectionEntry& entryOf(const EntryCandidate& c)
{
    return c.entry;
}

// With the overload above, bestCandidate can work on candidates that hold their entry by value and
// on those that point to it.
const SelectionEntry& entryOf(const CandidateRef& c)
{
    return *c.entry;
}

// The name weighs 100 a step and the type 10; a candidate outside any group gains 1 and one not
// reached by a link 2. For a written "Boltgun", a direct upgrade of that name has 300 + 10 + 3 =
// 313, while "Boltgun and knife" has 200 + 10 + 3 - 20 = 193.
template <typename Candidate, typename Keep, typename Prefix>
std::optional<qsizetype> bestCandidate(const QString& written, const QString& wanted,
                                       const QList<Candidate>& candidates, const QList<NameFacts>& facts,
                                       std::optional<qint64> desiredCount, Keep keep, Prefix prefix)
{
    int best = std::numeric_limits<int>::min();
    std::optional<qsizetype> chosen;
    const bool wantedCompound = isCompound(written);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const int n = nameScore(facts[i].normalized, wanted);
        if (n == 0 || !keep(i)) {
            continue;
        }
        const Candidate& c = candidates[i];
        const bool compound = isCompound(entryOf(c).name);
        int score = 100 * n + 10 * typeScore(facts[i].lowerType);
        score += c.entryGroupId.isEmpty() ? 1 : 0;
        score += c.entryLinkId.isEmpty() ? 2 : 0;
        if (compound && wantedCompound) {
            score += 10;
        } else if (compound) {
            score -= 20;
        }
        // prefix is asked only when two or more are wanted. With 2 wanted, a name that leads with
        // 2 gains 10; a joined option with another number loses 10 unless the written name is
        // joined as well.
        if (desiredCount && *desiredCount >= 2) {
            const std::optional<PrefixedCount> counted = prefix(i);
            if (counted && counted->count == *desiredCount) {
                score += 10;
            } else if (counted && compound && !wantedCompound) {
                score -= 10;
            }
        }
        if (score > best) {
            best = score;
            chosen = i;
        }
    }
    return chosen;
}

// The candidate for a name, among those of the preferred types when any is of one.
template <typename Candidate, typename Prefix>
std::optional<qsizetype> findCandidateAt(const QString& name, const QList<Candidate>& candidates,
                                         const QList<NameFacts>& facts, std::optional<qint64> desiredCount,
                                         const QStringList& preferredTypes, Prefix prefix)
{
    const QString wanted = normalizeEntryName(name);
    const QStringList types = cleanTypes(preferredTypes);
    const auto any = [](qsizetype) { return true; };
    if (!types.isEmpty()) {
        // None of those types found, or none of them there: all are weighed.
        const auto ofType = [&](qsizetype i) { return isOneOf(facts[i].lowerType, types); };
        if (auto found = bestCandidate(name, wanted, candidates, facts, desiredCount, ofType, prefix)) {
            return found;
        }
    }
    return bestCandidate(name, wanted, candidates, facts, desiredCount, any, prefix);
}

// A path joins group ids with "::". The wanted part matches the whole path or its last sections,
// so "b" matches "a::b" but not "a::xb". An empty wanted part matches only a selection outside any
// group.
bool groupMatches(const QString& path, const QString& wanted)
{
    if (wanted.isEmpty()) {
        return path.isEmpty();
    }
    return path == wanted || path.endsWith(QStringLiteral("::") + wanted);
}

SelectionPtr findChildSelection(const Selection& parent, const QString& name)
{
    const QString wanted = normalizeEntryName(name);
    for (const auto& child : orEmpty(parent.selections)) {
        if (normalizeEntryName(child->name) == wanted) {
            return child;
        }
    }
    return nullptr;
}

// Only the last section of a child's entryId is compared with the id. The result is the sum of the
// numbers of direct children, over all groups; countInGroup is the narrower count.
qint64 countByEntryId(const Selection& parent, const QString& id)
{
    qint64 n = 0;
    for (const auto& child : orEmpty(parent.selections)) {
        if (lastSection(child->entryId) == id) {
            n += child->number;
        }
    }
    return n;
}

qint64 countInGroup(const Selection& parent, const QString& entryId, const QString& entryGroupId)
{
    qint64 n = 0;
    for (const auto& child : orEmpty(parent.selections)) {
        if (lastSection(child->entryId) == entryId
            && groupMatches(child->entryGroupId.value_or(QString()), entryGroupId)) {
            n += child->number;
        }
    }
    return n;
}

// How many lines of the same name came before each line of a list, counted apart
// for lines with lines under them.
QList<int> repeatsOf(const QList<ParsedItem>& items)
{
    // Bolter, Knife, Bolter gives 0, 0, 1. The added '.' or '+' cannot occur in a normalized name,
    // so the two kinds of line never share a key.
    QHash<QString, int> seen;
    QList<int> out;
    for (const auto& item : items) {
        out << seen[normalizeEntryName(item.name) + (item.children.isEmpty() ? u'.' : u'+')]++;
    }
    return out;
}

// A Warlord is taken whole: nothing below one is searched.
void collectWarlords(const SelectionPtr& s, QList<SelectionPtr>& out)
{
    if (normalizeEntryName(s->name) == u"warlord") {
        out << s;
        return;
    }
    for (const auto& child : orEmpty(s->selections)) {
        collectWarlords(child, out);
    }
}

} // namespace

// lowerType is what the searches compare with lower-case words, so the type is lowered once here.
// variant is read from the raw name, as "w/" and " with " do not survive normalizing.
NameFacts nameFacts(const QString& name, const QString& type)
{
    NameFacts facts;
    facts.normalized = normalizeEntryName(name);
    facts.lowerType = lowered(type);
    facts.gear = facts.lowerType == u"upgrade" || facts.lowerType == u"weapon";
    if (facts.lowerType == u"model") {
        const QString lower = lowered(name);
        facts.variant = lower.contains(u"w/") || lower.contains(u" with ");
    }
    return facts;
}

// Keeps only a to z and 0 to 9 after lowering, so "Mk. II Bolter" and "mk ii bolter" both become
// "mkiibolter". Letters outside ASCII are dropped, not replaced: "Épée" becomes "pe". A name of
// symbols alone gives an empty string. Both paths below must agree on plain ASCII, or names would
// match or fail by their length.
QString normalizeEntryName(const QString& name)
{
    // Plain ASCII, the usual case, in one pass without the case tables.
    constexpr qsizetype kShort = 256;
    if (name.size() <= kShort) {
        char16_t kept[kShort];
        qsizetype n = 0;
        bool ascii = true;
        for (QChar c : name) {
            char16_t u = c.unicode();
            // One such character abandons the fast pass, and the name starts over below with full
            // case conversion.
            if (u >= 0x80) {
                ascii = false;
                break;
            }
            u = (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
            if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
                kept[n++] = u;
            }
        }
        if (ascii) {
            return QString(reinterpret_cast<const QChar*>(kept), n);
        }
    }
    QString out;
    out.reserve(name.size());
    for (QChar c : name.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            out += c;
        }
    }
    return out;
}

QStringList splitCatalogueHints(const QString& hint)
{
    QStringList out;
    for (const auto& piece : hint.split(u'|')) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) {
            out << t;
        }
    }
    return out;
}

bool isLibraryCatalogueName(const QString& name)
{
    return normalizeEntryName(name).contains(u"library");
}

// No value means that all the names are libraries or the list is empty; callers then fall back to
// the first name.
std::optional<QString> preferNonLibraryCatalogue(const QStringList& names)
{
    for (const auto& name : names) {
        if (!isLibraryCatalogueName(name)) {
            return name;
        }
    }
    return std::nullopt;
}

// Each hint is weighted by its position: 400 a step when it equals the name, 140 when it only lies
// inside. For the hints "Imperium" and "Space Marines", the name "Imperium - Space Marines" has 10
// + 140 + 280 = 430, while plain "Space Marines" has 10 + 800 = 810. A library begins 30 lower.
int catalogueHintScore(const QString& name, const QStringList& hints)
{
    const QString own = normalizeEntryName(name);
    int score = isLibraryCatalogueName(name) ? -20 : 10;
    for (qsizetype i = 0; i < hints.size(); ++i) {
        const QString hint = normalizeEntryName(hints[i]);
        const int weight = int(i + 1);
        if (hint.isEmpty()) {
            continue;
        }
        if (hint == own) {
            score += 400 * weight;
        } else if (own.contains(hint)) {
            score += 140 * weight;
        }
    }
    return score;
}

std::optional<QString> matchCatalogueName(const std::optional<QString>& hint, const QStringList& names)
{
    auto preferred = [](const QStringList& list) { return preferNonLibraryCatalogue(list).value_or(list.first()); };
    if (names.isEmpty() || !hint || hint->trimmed().isEmpty()) {
        return std::nullopt;
    }
    // The companion app joins faction lines with bars; a later, narrower line weighs more.
    const QStringList hints = splitCatalogueHints(*hint);
    if (hints.size() >= 2) {
        int best = std::numeric_limits<int>::min();
        QStringList tied;
        for (const auto& name : names) {
            const int score = catalogueHintScore(name, hints);
            if (score > best) {
                best = score;
                tied = {name};
            } else if (score == best) {
                tied << name;
            }
        }
        // A name that is no library has at least 10, so this fails only when all are libraries
        // without a single hint in them. The whole text, bars dropped by normalizing, is then
        // tried as one name.
        if (best > 0) {
            // "Space Marines" lies inside "Chaos - Chaos Space Marines" as well, which comes
            // first: of names scored alike, the one whose own last part a hint names.
            for (const auto& name : tied) {
                const QString last = normalizeEntryName(name.split(QStringLiteral(" - ")).constLast());
                if (std::any_of(hints.begin(), hints.end(),
                                [&](const QString& h) { return normalizeEntryName(h) == last; })) {
                    return name;
                }
            }
            return tied.first();
        }
    }
    const QString wanted = normalizeEntryName(*hint);
    QStringList exact;
    QStringList lastPiece;
    QStringList containing;
    for (const auto& name : names) {
        const QString own = normalizeEntryName(name);
        if (own == wanted) {
            exact << name;
        }
        // This app's own texts write "Space Marines" for "Imperium - Space Marines", which
        // "Chaos - Chaos Space Marines" also holds and comes first.
        if (normalizeEntryName(name.split(QStringLiteral(" - ")).constLast()) == wanted) {
            lastPiece << name;
        }
        if (own.contains(wanted)) {
            containing << name;
        }
    }
    // An equal name wins over an equal last part, and that over a name merely containing the hint;
    // within each kind a library gives way to another catalogue.
    if (!exact.isEmpty()) {
        return preferred(exact);
    }
    if (!lastPiece.isEmpty()) {
        return preferred(lastPiece);
    }
    if (!containing.isEmpty()) {
        return preferred(containing);
    }
    return std::nullopt;
}

std::optional<QString> resolveCatalogueName(const std::optional<QString>& hint, const QStringList& names)
{
    if (names.isEmpty()) {
        return std::nullopt;
    }
    if (auto matched = matchCatalogueName(hint, names)) {
        return matched;
    }
    // With no usable hint there is still an answer as long as names is not empty.
    return preferNonLibraryCatalogue(names).value_or(names.first());
}

bool hasAlliedCategory(const ParsedRoster& roster)
{
    for (const auto& c : roster.categories) {
        if (normalizeEntryName(c.name).contains(u"alliedunits")) {
            return true;
        }
    }
    return false;
}

TextImporter::TextImporter(TextImportEngine engine)
    : m_engine(std::move(engine))
{
}

TextImporter::~TextImporter() = default;

// The parser's own warnings come first and those of validateParsedRoster after them; both travel
// with the result.
TextImportResult TextImporter::importText(const QString& text)
{
    const ParsedRoster parsed = parseImportText(text);
    QStringList warnings = parsed.warnings;
    warnings << validateParsedRoster(parsed);
    kExchangeLog.info(QStringLiteral("[TextImportService] Detected text format: ") + textLayoutName(parsed.format));
    return importParsed(parsed, warnings);
}

// Throws when a needed part of the engine, the force entries or the new force is missing; a name
// that finds no match only adds a warning and the import goes on. The order matters: a force must
// exist before detachment and units can go in, and repair comes last because it judges the whole
// roster.
TextImportResult TextImporter::importParsed(const ParsedRoster& parsed, QStringList warnings)
{
    const GameSystem* system = m_engine.gameSystem;
    if (!system || !m_engine.pools || !m_engine.addForce || !m_engine.addUnit || !m_engine.addChild) {
        throw std::runtime_error("Game system is not loaded.");
    }
    if (system->forceEntries.isEmpty()) {
        throw std::runtime_error("No force entries available for this game system.");
    }
    // applyUnitItems picks its way of reading a unit by this layout.
    m_layout = parsed.format;
    // What earlier imports learnt holds while the pools are the same.
    if (m_kept && m_kept->kept() > CatalogueMemo::kMostKept) {
        m_kept.reset();
    }
    // Must run while m_memo is still null, since catalogueMemo() compares the pools only then;
    // afterwards known() relies on m_kept being current.
    catalogueMemo();
    m_memo = std::make_unique<TextImportMemo>();
    // Clears m_memo on every way out, a thrown error included; left set, it would make later calls
    // believe an import is still running and skip the comparison of the pools.
    struct Forget {
        std::unique_ptr<TextImportMemo>& memo;
        ~Forget() { memo.reset(); }
    } forget{m_memo};
    // The first force entry serves unless one has "army roster" in its name.
    ForceEntry forceEntry = system->forceEntries.first();
    for (const auto& e : system->forceEntries) {
        if (normalizeEntryName(e.name).contains(u"armyroster")) {
            forceEntry = e;
            break;
        }
    }
    // Sanitizing can leave nothing of a name, hence the second test.
    QString name = TextSanitizationUtils::sanitizeText(parsed.name.isEmpty() ? kDefaultName : parsed.name, 50);
    if (name.isEmpty()) {
        name = kDefaultName;
    }
    auto roster = ArmyList::create(system->id, generateUniqueId(), name);
    roster->gameSystemName = kGameSystemName;
    roster->gameSystemRevision = system->revision;
    roster->battleScribeVersion = system->battleScribeVersion;
    roster->catalogue = m_engine.catalogueName;
    roster->points = parsed.points.value_or(0);
    m_engine.addForce(*roster, forceEntry, m_engine.catalogueName);
    if (roster->forceCount() == 0) {
        throw std::runtime_error("Failed to create an army force for this roster.");
    }
    Force& force = *roster->forces().first();
    // A copied QList shares its buffer, so the entries unitPool points to are those the index
    // keeps. Changing this list would detach it and leave the kept pool pointing at entries that
    // go away with it.
    const QList<SelectionEntry> top = topLevelEntries();
    if (parsed.detachment && !parsed.detachment->trimmed().isEmpty()) {
        applyDetachment(force, parsed.detachment->trimmed(), warnings, top);
    }
    const auto pool = unitPool(top);
    for (const auto& category : parsed.categories) {
        for (const auto& unit : category.units) {
            addParsedUnit(force, unit, warnings, category.name, *pool);
        }
    }
    // Counts the warnings up to here; those from the repair below come later.
    if (!warnings.isEmpty()) {
        kExchangeLog.warning(QStringLiteral("[TextImportService] Import completed with %1 warnings.")
                                 .arg(warnings.size()));
    }
    repairAndValidate(*roster, warnings);
    return TextImportResult{roster, warnings};
}

// Null outside an import, when the pools may have changed since m_kept was filled; callers then
// work without the store.
CatalogueMemo* TextImporter::known() const
{
    return m_memo ? m_kept.get() : nullptr;
}

// The pools are compared only outside an import. During one, pointers and references into the
// index are in use, and replacing the memo would leave them dangling.
CatalogueMemo& TextImporter::catalogueMemo() const
{
    if (!m_kept || (!m_memo && m_kept->key != PoolsKey::of(*m_engine.pools))) {
        m_kept = std::make_unique<CatalogueMemo>(*m_engine.pools);
    }
    return *m_kept;
}

QList<SelectionEntry> TextImporter::topLevelEntries() const
{
    return catalogueIndex().topLevel;
}

// Narrows the list to ids in ownEntryIds, keeping its order. The stored result is returned without
// a look at the argument, so every call during an import must pass the same top-level list.
QList<SelectionEntry> TextImporter::ownTopLevel(const QList<SelectionEntry>& top) const
{
    CatalogueMemo* memo = known();
    if (memo && memo->ownTopLevel) {
        return *memo->ownTopLevel;
    }
    QList<SelectionEntry> own;
    for (const auto& e : top) {
        if (m_engine.ownEntryIds.contains(e.id)) {
            own << e;
        }
    }
    if (memo) {
        memo->ownTopLevel = own;
    }
    return own;
}

// Flattens everything reachable from the top-level entries, through children, groups and links,
// into one list. It needs an import in progress. Each id is noted before its children are walked
// and taken once, which also ends loops of links. Order counts, as bestMatch gives a tie to the
// earlier entry.
std::shared_ptr<const EntryListFacts> TextImporter::unitPool(const QList<SelectionEntry>& top) const
{
    CatalogueMemo* memo = known();
    Q_ASSERT(memo);
    if (memo->unitPool) {
        return memo->unitPool;
    }
    QList<const SelectionEntry*> out;
    QSet<TextKey> collected;
    QSet<TextKey> groups;
    const qsizetype expected = m_engine.pools->sharedSelectionEntries.size();
    out.reserve(expected);
    collected.reserve(expected + expected / 4);
    std::function<void(const SelectionEntry&)> fromEntry;
    std::function<void(const SelectionEntryGroup&)> fromGroup;
    auto fromLinks = [&](const OptList<EntryLink>& links) {
        for (const auto& link : orEmpty(links)) {
            const auto r = resolveLink(link);
            if (const auto* e = std::get_if<SelectionEntry>(r.get())) {
                fromEntry(*e);
            } else if (const auto* g = std::get_if<SelectionEntryGroup>(r.get())) {
                fromGroup(*g);
            }
        }
    };
    fromEntry = [&](const SelectionEntry& e) {
        // An entry without an id is left out together with all below it.
        if (e.id.isEmpty() || !firstTime(collected, e.id)) {
            return;
        }
        // Only the address is kept: the lists behind it and the link targets belong to the index
        // and the memo, which must live as long as the pool.
        out << &e;
        for (const auto& child : orEmpty(e.selectionEntries)) {
            fromEntry(child);
        }
        for (const auto& g : orEmpty(e.selectionEntryGroups)) {
            fromGroup(g);
        }
        fromLinks(e.entryLinks);
    };
    fromGroup = [&](const SelectionEntryGroup& g) {
        if (g.id.isEmpty() || !firstTime(groups, g.id)) {
            return;
        }
        for (const auto& child : g.selectionEntries) {
            fromEntry(child);
        }
        for (const auto& nested : orEmpty(g.selectionEntryGroups)) {
            fromGroup(nested);
        }
        fromLinks(g.entryLinks);
    };
    for (const auto& e : top) {
        fromEntry(e);
    }
    memo->unitPool = factsOfEntries(std::move(out));
    return memo->unitPool;
}

std::optional<SelectionEntry> TextImporter::findSelectionEntry(const QString& name,
                                                               const QList<SelectionEntry>& entries,
                                                               const QString& categoryName, bool includeHidden,
                                                               const QStringList& preferredTypes) const
{
    // Outside an import the facts are gone after this statement. The pointer still holds, because
    // it leads into the caller's own list and not into the facts.
    const SelectionEntry* found = findInList(name, *entryListFacts(entries), categoryName, includeHidden, preferredTypes);
    return found ? std::optional<SelectionEntry>(*found) : std::nullopt;
}

// Returns a pointer into the list, null when no name fits. Preferred types are dropped when they
// yield nothing, whereas hidden entries stay excluded in both rounds unless includeHidden is set.
const SelectionEntry* TextImporter::findInList(const QString& name, const EntryListFacts& list,
                                               const QString& categoryName, bool includeHidden,
                                               const QStringList& preferredTypes) const
{
    const QString wanted = normalizeEntryName(name);
    const QString category = normalizeEntryName(categoryName);
    const auto shown = [&](qsizetype i) { return includeHidden || !list.entries[i]->hidden; };
    const QStringList types = cleanTypes(preferredTypes);
    const SelectionEntry* found = nullptr;
    if (!types.isEmpty()) {
        // None of those types found, or none of them there: all shown are weighed.
        found = bestMatch(wanted, category, list,
                          [&](qsizetype i) { return shown(i) && isOneOf(list.facts[i].lowerType, types); });
    }
    if (!found) {
        found = bestMatch(wanted, category, list, shown);
    }
    return found;
}

std::shared_ptr<const EntryListFacts> TextImporter::entryListFacts(const QList<SelectionEntry>& entries) const
{
    const QPair<const void*, qsizetype> key{entries.constData(), entries.size()};
    CatalogueMemo* memo = known();
    if (memo) {
        if (const auto it = memo->entryLists.constFind(key); it != memo->entryLists.cend()) {
            return *it;
        }
    }
    QList<const SelectionEntry*> places;
    places.reserve(entries.size());
    for (const auto& e : entries) {
        places << &e;
    }
    auto list = factsOfEntries(std::move(places));
    // Sharing the buffer keeps it from being freed. Otherwise another list could later lie at the
    // same address with the same length and be given these facts.
    list->held = entries;
    if (memo) {
        memo->entryLists.insert(key, list);
    }
    return list;
}

std::shared_ptr<EntryListFacts> TextImporter::factsOfEntries(QList<const SelectionEntry*> entries) const
{
    auto list = std::make_shared<EntryListFacts>();
    list->entries = std::move(entries);
    const qsizetype count = list->entries.size();
    list->facts.reserve(count);
    for (const SelectionEntry* e : list->entries) {
        list->facts << factsOf(e->name, e->type);
    }
    list->firstByName.reserve(count);
    list->nextSameName.resize(count);
    // Filling from the back makes firstByName end on the lowest index. For the names A, B, A the
    // steps give next[2] = -1, next[1] = -1 and next[0] = 2, with A starting at 0.
    for (qsizetype i = count - 1; i >= 0; --i) {
        auto first = list->firstByName.find(TextKey{list->facts[i].normalized});
        if (first == list->firstByName.end()) {
            list->nextSameName[i] = -1;
            list->firstByName.insert(TextKey{list->facts[i].normalized}, i);
        } else {
            list->nextSameName[i] = *first;
            *first = i;
        }
    }
    return list;
}

// Gives copies by value, which stay good after the stored candidates are gone.
QList<EntryCandidate> TextImporter::collectChildCandidates(const SelectionEntry& entry) const
{
    const auto children = childCandidates(entry);
    QList<EntryCandidate> out;
    out.reserve(children->candidates.size());
    for (const auto& c : children->candidates) {
        out << c.value();
    }
    return out;
}

// Lists the options of an entry: its own children, then those of its groups, then its links, each
// with the path of groups it lies in. That order settles ties in bestCandidate. The key is made of
// the three lists' addresses and lengths, with length -1 for an absent list.
std::shared_ptr<const ChildCandidates> TextImporter::childCandidates(const SelectionEntry& entry) const
{
    const auto data = [](const auto& list) { return list ? static_cast<const void*>(list->constData()) : nullptr; };
    const auto size = [](const auto& list) { return list ? list->size() : qsizetype(-1); };
    const ChildListsKey key{{data(entry.selectionEntries), data(entry.selectionEntryGroups), data(entry.entryLinks)},
                            {size(entry.selectionEntries), size(entry.selectionEntryGroups), size(entry.entryLinks)}};
    CatalogueMemo* memo = known();
    if (memo) {
        if (const auto it = memo->children.constFind(key); it != memo->children.cend()) {
            return *it;
        }
    }
    auto children = std::make_shared<ChildCandidates>();
    // These copies share the entry's buffers, so the candidate pointers stay good and the
    // addresses in the key are not reused while the result is stored.
    children->entries = entry.selectionEntries;
    children->groups = entry.selectionEntryGroups;
    children->links = entry.entryLinks;
    QList<CandidateRef>& out = children->candidates;
    QList<std::shared_ptr<const ResolvedEntry>>& held = children->resolved;
    QSet<std::pair<QString, QString>> walkedGroups;
    std::function<void(const SelectionEntryGroup&, const QString&)> fromGroup =
        [&](const SelectionEntryGroup& group, const QString& path) {
            // A loop of links between groups ends here.
            const qsizetype walked = walkedGroups.size();
            walkedGroups.insert({group.id, path});
            if (walkedGroups.size() == walked && !group.id.isEmpty()) {
                return;
            }
            // "a" and "b" join to "a::b", the form groupMatches reads; a group without an id adds
            // nothing to the path.
            auto nestedPath = [&](const QString& id) {
                return path.isEmpty() ? id : id.isEmpty() ? path : path + QStringLiteral("::") + id;
            };
            for (const auto& e : group.selectionEntries) {
                out << CandidateRef{&e, path, {}};
            }
            for (const auto& link : orEmpty(group.entryLinks)) {
                const auto r = resolveLink(link);
                // The candidate points into the resolved target, so the target has to be held as
                // long as the candidates.
                held << r;
                if (const auto* e = std::get_if<SelectionEntry>(r.get()); e && !e->id.isEmpty()) {
                    out << CandidateRef{e, path, link.id};
                } else if (const auto* g = std::get_if<SelectionEntryGroup>(r.get()); g && !g->id.isEmpty()) {
                    fromGroup(*g, nestedPath(g->id));
                }
            }
            for (const auto& nested : orEmpty(group.selectionEntryGroups)) {
                fromGroup(nested, nestedPath(nested.id));
            }
        };
    for (const auto& child : orEmpty(entry.selectionEntries)) {
        out << CandidateRef{&child, {}, {}};
    }
    for (const auto& g : orEmpty(entry.selectionEntryGroups)) {
        fromGroup(g, g.id);
    }
    for (const auto& link : orEmpty(entry.entryLinks)) {
        const auto r = resolveLink(link);
        held << r;
        if (const auto* e = std::get_if<SelectionEntry>(r.get()); e && !e->id.isEmpty()) {
            out << CandidateRef{e, {}, link.id};
        } else if (const auto* g = std::get_if<SelectionEntryGroup>(r.get()); g && !g->id.isEmpty()) {
            fromGroup(*g, g->id);
        }
    }
    children->facts.reserve(out.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const SelectionEntry& found = *out.at(i).entry;
        children->facts << factsOf(found.name, found.type);
        if (children->facts.last().lowerType == u"model") {
            children->models << i;
        }
        // mendMinimumChildren adds what is noted as mandatory. Hidden entries and those with
        // modifiers or modifier groups are not noted, so nothing of theirs is added by that route.
        if (found.hidden || !orEmpty(found.modifiers).isEmpty() || !found.modifierGroups.isEmpty()) {
            continue;
        }
        // The highest minimum set on the parent counts: constraints of 1 and 2 give 2. A minimum
        // of 0 is not noted.
        qint64 minimum = 0;
        for (const auto& c : orEmpty(found.constraints)) {
            if (c.type == u"min" && c.scope == u"parent") {
                minimum = std::max(minimum, c.value);
            }
        }
        if (minimum > 0) {
            children->mandatory.append({i, minimum});
        }
    }
    if (memo) {
        memo->children.insert(key, children);
    }
    return children;
}

// Works without an importer's stores, so each call computes the facts of all candidates again;
// findCandidate uses the ones already made.
std::optional<EntryCandidate> TextImporter::findSelectionEntryCandidate(const QString& name,
                                                                        const QList<EntryCandidate>& candidates,
                                                                        std::optional<qint64> desiredCount,
                                                                        const QStringList& preferredTypes)
{
    QList<NameFacts> facts;
    facts.reserve(candidates.size());
    for (const auto& c : candidates) {
        facts << nameFacts(c.entry.name, c.entry.type);
    }
    const auto found = findCandidateAt(name, candidates, facts, desiredCount, preferredTypes,
                                       [&](qsizetype i) { return extractPrefixedCount(candidates[i].entry.name); });
    return found ? std::optional<EntryCandidate>(candidates[*found]) : std::nullopt;
}

std::optional<EntryCandidate> TextImporter::findCandidate(const QString& name, const ChildCandidates& children,
                                                          std::optional<qint64> desiredCount,
                                                          const QStringList& preferredTypes) const
{
    const auto found =
        findCandidateAt(name, children.candidates, children.facts, desiredCount, preferredTypes,
                        [&](qsizetype i) { return prefixedCount(children.candidates[i].entry->name); });
    return found ? std::optional<EntryCandidate>(children.candidates[*found].value()) : std::nullopt;
}

std::optional<EntryCandidate> TextImporter::findChildEntryCandidate(const SelectionEntry& parent, const QString& name,
                                                                    std::optional<qint64> desiredCount,
                                                                    const QStringList& preferredTypes) const
{
    return findCandidate(name, *childCandidates(parent), desiredCount, preferredTypes);
}

// Kept in m_memo and so for one import, because many searches ask about the same option names.
std::optional<PrefixedCount> TextImporter::prefixedCount(const QString& name) const
{
    return remembered(m_memo ? &m_memo->prefixedCounts : nullptr, name, [&] { return extractPrefixedCount(name); });
}

std::optional<SelectionEntry> TextImporter::findSelectionEntryById(const QString& id) const
{
    const SelectionEntry* entry = entryWithId(id);
    return entry ? std::optional<SelectionEntry>(*entry) : std::nullopt;
}

// The pointer leads into the index. Outside an import a later call may find changed pools and
// replace that index, so use it at once or take the copy that findSelectionEntryById returns.
const SelectionEntry* TextImporter::entryWithId(const QString& id) const
{
    if (id.trimmed().isEmpty()) {
        return nullptr;
    }
    return catalogueIndex().byId.value(TextKey{id}, nullptr);
}

// Every entry of the pools by id, each where a depth-first search for its id
// alone would stop: the walk visits entries and groups in the search's order,
// each id once, and keeps the first entry met with an id. On the way it notes
// which shared entries another holds; the rest are the top level.
const CatalogueIndex& TextImporter::catalogueIndex() const
{
    CatalogueMemo& memo = catalogueMemo();
    if (memo.index) {
        return *memo.index;
    }
    CatalogueIndex* index = &memo.index.emplace();
    QHash<TextKey, const SelectionEntry*>& byId = index->byId;
    QSet<TextKey> children;
    QSet<TextKey> groups;
    std::function<void(const SelectionEntry&)> fromEntry;
    std::function<void(const SelectionEntryGroup&)> fromGroup;
    const auto fromLinks = [&](const OptList<EntryLink>& links) {
        for (const auto& link : orEmpty(links)) {
            const auto r = resolveLink(link);
            // byId stores addresses inside link targets; holding the targets here keeps those
            // addresses valid.
            index->resolved << r;
            if (const auto* e = std::get_if<SelectionEntry>(r.get()); e && !e->id.isEmpty()) {
                children.insert(TextKey{e->id});
                fromEntry(*e);
            } else if (const auto* g = std::get_if<SelectionEntryGroup>(r.get())) {
                fromGroup(*g);
            }
        }
    };
    fromEntry = [&](const SelectionEntry& e) {
        if (e.id.isEmpty()) {
            return;
        }
        // slot refers into the hash, so it must be filled before the walk goes deeper, where an
        // insertion can move the table. Filling it first also ends loops: an id met again returns
        // at once.
        const SelectionEntry*& slot = byId[TextKey{e.id}];
        if (slot) {
            return;
        }
        slot = &e;
        for (const auto& child : orEmpty(e.selectionEntries)) {
            // Noted even when the child was visited before, since being held by another entry is
            // what keeps an entry off the top level.
            children.insert(TextKey{child.id});
            fromEntry(child);
        }
        for (const auto& g : orEmpty(e.selectionEntryGroups)) {
            fromGroup(g);
        }
        fromLinks(e.entryLinks);
    };
    fromGroup = [&](const SelectionEntryGroup& g) {
        if (g.id.isEmpty() || !firstTime(groups, g.id)) {
            return;
        }
        for (const auto& child : g.selectionEntries) {
            children.insert(TextKey{child.id});
            fromEntry(child);
        }
        for (const auto& nested : orEmpty(g.selectionEntryGroups)) {
            fromGroup(nested);
        }
        fromLinks(g.entryLinks);
    };
    const auto& shared = memo.entries;
    byId.reserve(shared.size() + shared.size() / 4);
    children.reserve(shared.size() + shared.size() / 4);
    for (const auto& e : shared) {
        fromEntry(e);
    }
    // Runs after the walk of all shared entries, because a later one may hold an earlier. It runs
    // before the shared groups are walked, so an entry held only by a shared group that no entry
    // reaches stays at the top level.
    for (const auto& e : shared) {
        if (!e.id.isEmpty() && !children.contains(TextKey{e.id})) {
            index->topLevel << e;
        }
    }
    for (const auto& g : memo.groups) {
        fromGroup(g);
    }
    return *index;
}

NameFacts TextImporter::factsOf(const QString& name, const QString& type) const
{
    // Strings are known by address and length instead of content. KeptFacts holds name and type,
    // which keeps their buffers from being freed and the addresses from naming other text.
    const NameKey key{{name.constData(), type.constData()}, {name.size(), type.size()}};
    CatalogueMemo* memo = known();
    const bool keyed = memo && !name.isNull() && !type.isNull();
    return remembered(keyed ? &memo->nameFacts : nullptr, key, [&] {
        return KeptFacts{name, type, nameFacts(name, type)};
    }).facts;
}

std::shared_ptr<const ResolvedEntry> TextImporter::resolveLink(const EntryLink& link) const
{
    CatalogueMemo* memo = known();
    if (!memo) {
        return std::make_shared<const ResolvedEntry>(m_engine.resolveLink(link));
    }
    // Every link met during an import lies in a list the memo keeps, so its place names it.
    auto& kept = memo->links[&link];
    // The ids are compared again, so a different link at this address is resolved anew and not
    // given the old target.
    if (!kept.resolved || kept.id != link.id || kept.targetId != link.targetId) {
        kept = ResolvedLink{link.id, link.targetId, std::make_shared<const ResolvedEntry>(m_engine.resolveLink(link))};
    }
    return kept.resolved;
}

// Replaces the options under the force's detachment selection with the named one. The force must
// already hold a selection with "detachment" in its name; without one, or without a matching entry
// or option, the force stays as it was and a warning is added.
void TextImporter::applyDetachment(Force& force, const QString& name, QStringList& warnings,
                                   const QList<SelectionEntry>& top)
{
    SelectionPtr holder;
    for (const auto& s : force.selections) {
        if (normalizeEntryName(s->name).contains(u"detachment")) {
            holder = s;
            break;
        }
    }
    if (!holder) {
        warnings << QStringLiteral("Detachment selection not found.");
        return;
    }
    // The chosen catalogue's own detachment entry comes before any that a linked
    // library offers under a closer name.
    const QList<SelectionEntry> own = ownTopLevel(top);
    std::optional<SelectionEntry> entry;
    std::optional<EntryCandidate> option;
    for (const QList<SelectionEntry>* entries : std::initializer_list<const QList<SelectionEntry>*>{&own, &top}) {
        const auto found = findSelectionEntry(QStringLiteral("Detachment"), *entries, {}, true);
        if (!found) {
            continue;
        }
        // The first entry found is remembered even when it lacks the option, so the warning can
        // tell a missing option from a missing entry.
        if (!entry) {
            entry = found;
        }
        if ((option = findChildEntryCandidate(*found, name))) {
            entry = found;
            break;
        }
    }
    if (!entry) {
        warnings << QStringLiteral("Detachment entry not found.");
        return;
    }
    if (!option) {
        warnings << QStringLiteral("Detachment option not found: ") + name;
        kExchangeLog.warning(QStringLiteral("[TextImportService] Detachment option not found: %1 (entry: %2)")
                                 .arg(logExcerpt(name), entry->name));
        return;
    }
    // Emptied only once the option is certain, so a failed search loses nothing, and before the
    // addition, so the old choice does not stay beside the new one.
    holder->selections = QList<SelectionPtr>();
    ChildAddition options;
    options.number = 1;
    options.entryGroupId = option->entryGroupId;
    options.entryLinkId = option->entryLinkId;
    m_engine.addChild(*holder, option->entry, options);
}

void TextImporter::addParsedUnit(Force& force, const ParsedUnit& unit, QStringList& warnings,
                                 const QString& category, const EntryListFacts& pool)
{
    // Hidden entries are not offered. The type is a preference, so a name found only as a model
    // still gives an entry.
    const SelectionEntry* entry = findInList(unit.name, pool, category, false, {QStringLiteral("unit")});
    // A unit's whole name means that entry, whatever its type, before a longer name
    // that holds it: a "Warlock" is not a "Warlock Conclave".
    const QString wanted = normalizeEntryName(unit.name);
    if (entry && normalizeEntryName(entry->name) != wanted) {
        const SelectionEntry* exact = findInList(unit.name, pool, category, false, {});
        if (exact && normalizeEntryName(exact->name) == wanted) {
            entry = exact;
        }
    }
    if (!entry) {
        warnings << QStringLiteral("Unit not found: ") + unit.name;
        return;
    }
    // Each copy is added and equipped separately. No count means one; zero adds nothing.
    const qint64 copies = unit.count.value_or(1);
    for (qint64 i = 0; i < copies; ++i) {
        const qsizetype before = force.selections.size();
        m_engine.addUnit(force, *entry);
        // addUnit's result is judged by whether the list grew; only then is the last selection
        // taken as the new unit.
        if (force.selections.size() <= before) {
            warnings << QStringLiteral("Failed to add unit: ") + unit.name;
            continue;
        }
        applyUnitItems(*force.selections.last(), *entry, unit.items, warnings);
    }
}

SelectionPtr TextImporter::findChildSelectionByName(const Selection& parent, const QString& name)
{
    return findChildSelection(parent, name);
}

// A line without lines under it is gear for the unit itself; one with lines is a model, and those
// lines go on it. The Gw layout takes its own route.
void TextImporter::applyUnitItems(Selection& unit, const SelectionEntry& entry, const QList<ParsedItem>& items,
                                  QStringList& warnings)
{
    if (m_layout == TextLayout::Gw) {
        applyGwUnitItems(unit, entry, items, warnings);
        return;
    }
    const QList<int> repeats = repeatsOf(items);
    QHash<QString, int> modelLines;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ParsedItem& item = items[i];
        if (item.children.isEmpty()) {
            addWargear(unit, entry, item, warnings, repeats[i]);
            continue;
        }
        auto [model, count] = countedNameCandidate(entry, item, {QStringLiteral("model")});
        if (!model) {
            warnings << QStringLiteral("Model not found: ") + item.name;
            continue;
        }
        // Two models of one name may be two entries with their own gear: the one whose
        // options hold every line under it.
        auto holdsAll = [&](const SelectionEntry& e) {
            const auto options = childCandidates(e);
            for (const auto& gear : item.children) {
                if (!findCandidate(gear.name, *options, std::nullopt, {})) {
                    return false;
                }
            }
            return true;
        };
        // A sibling replaces the first pick only if it has the same normalized name, another id
        // and options for every line. When none has, the first pick stays and the lines it cannot
        // hold become warnings.
        if (!holdsAll(model->entry)) {
            const auto siblings = childCandidates(entry);
            const QString modelName = normalizeEntryName(model->entry.name);
            for (qsizetype i = 0; i < siblings->candidates.size(); ++i) {
                const CandidateRef& c = siblings->candidates[i];
                if (c.entry->id != model->entry.id && siblings->facts[i].normalized == modelName && holdsAll(*c.entry)) {
                    model = c.value();
                    break;
                }
            }
        }
        ChildAddition options;
        options.number = count;
        options.entryGroupId = model->entryGroupId;
        options.entryLinkId = model->entryLinkId;
        m_engine.addChild(unit, model->entry, options);
        // A model line written again has its gear on the next model of its entry.
        SelectionPtr added = findChildSelection(unit, model->entry.name);
        // For the second line of one entry skip is 1: the first child of that entry is passed and
        // the next taken. With too few children the one found by name above is used.
        int skip = modelLines[model->entry.id]++;
        for (const auto& child : orEmpty(unit.selections)) {
            if (lastSection(child->entryId) == model->entry.id && skip-- <= 0) {
                added = child;
                break;
            }
        }
        if (!added) {
            warnings << QStringLiteral("Failed to add model: ") + item.name;
            continue;
        }
        const QList<int> gearRepeats = repeatsOf(item.children);
        for (qsizetype g = 0; g < item.children.size(); ++g) {
            addNestedItem(*added, model->entry, item.children[g], warnings, 1, gearRepeats[g]);
        }
    }
}

// When the number turns out to be part of the name the count returned is 1, since one such option
// already stands for the number in its name. This search ignores types; the ordinary one below
// does not.
std::pair<std::optional<EntryCandidate>, qint64> TextImporter::countedNameCandidate(const SelectionEntry& parent,
                                                                                    const ParsedItem& item,
                                                                                    const QStringList& types) const
{
    // "2 Spanners and 8 Lootas" is read as two of "Spanners and 8 Lootas"; an option
    // named with the number in front is the one meant.
    if (item.count >= 2) {
        const QString full = normalizeEntryName(QString::number(item.count) + u' ' + item.name);
        const auto children = childCandidates(parent);
        for (qsizetype i = 0; i < children->candidates.size(); ++i) {
            if (children->facts[i].normalized == full) {
                return {children->candidates[i].value(), 1};
            }
        }
    }
    return {findChildEntryCandidate(parent, item.name, std::nullopt, types), item.count};
}

// Calls itself for the lines under an item, with the selection just made as the new parent. Beyond
// kMaxDepth an item is added as plain gear and the lines under it are not read.
void TextImporter::addNestedItem(Selection& parent, const SelectionEntry& parentEntry, const ParsedItem& item,
                                 QStringList& warnings, int depth, int repeat)
{
    if (item.children.isEmpty() || depth > kMaxDepth) {
        addWargear(parent, parentEntry, item, warnings, repeat);
        return;
    }
    // Models and the gear under them: the selection is made, then its own lines go on it.
    const auto [candidate, count] = countedNameCandidate(parentEntry, item, {});
    if (!candidate) {
        warnings << QStringLiteral("Wargear not found: ") + item.name;
        return;
    }
    // Only the shortfall is added, as the parent may have come with some already: 3 wanted and 1
    // present adds 2.
    const qint64 missing = count - countByEntryId(parent, candidate->entry.id);
    if (missing > 0) {
        ChildAddition options;
        options.number = missing;
        options.entryGroupId = candidate->entryGroupId;
        options.entryLinkId = candidate->entryLinkId;
        m_engine.addChild(parent, candidate->entry, options);
    }
    SelectionPtr added;
    // There is no break, so of several children of this entry the last receives the lines.
    for (const auto& child : orEmpty(parent.selections)) {
        if (lastSection(child->entryId) == candidate->entry.id) {
            added = child;
        }
    }
    if (!added) {
        warnings << QStringLiteral("Wargear not found: ") + item.name;
        return;
    }
    const QList<int> repeats = repeatsOf(item.children);
    for (qsizetype i = 0; i < item.children.size(); ++i) {
        addNestedItem(*added, candidate->entry, item.children[i], warnings, depth + 1, repeats[i]);
    }
}

// Enhancements are looked for among upgrades first and other gear among upgrades and weapons; a
// Warlord line names no type. The item's count is the total wanted, so what the parent already has
// is subtracted, except for a repeated line.
void TextImporter::addWargear(Selection& parent, const SelectionEntry& parentEntry, const ParsedItem& item,
                              QStringList& warnings, int repeat)
{
    QStringList types;
    if (item.isEnhancement) {
        types = {QStringLiteral("upgrade")};
    } else if (!item.isWarlord) {
        types = {QStringLiteral("upgrade"), QStringLiteral("weapon")};
    }
    auto candidate = findChildEntryCandidate(parentEntry, item.name, item.count, types);
    if (!candidate) {
        warnings << QStringLiteral("Wargear not found: ") + item.name;
        return;
    }
    qint64 missing = item.count - countByEntryId(parent, candidate->entry.id);
    if (repeat > 0) {
        // A line written again under one parent is more of that name: through another
        // group that offers it when one is not yet taken, else more of the same.
        missing = item.count;
        const auto children = childCandidates(parentEntry);
        const QString name = normalizeEntryName(candidate->entry.name);
        // When two groups both offer a boltgun, the second line saying boltgun goes through the
        // group that still has none.
        for (qsizetype i = 0; i < children->candidates.size(); ++i) {
            const CandidateRef& c = children->candidates[i];
            if (children->facts[i].normalized == name && countInGroup(parent, c.entry->id, c.entryGroupId) == 0) {
                candidate = c.value();
                break;
            }
        }
    }
    if (missing <= 0) {
        return;
    }
    ChildAddition options;
    options.number = missing;
    options.warlordAllowed = item.isWarlord;
    options.entryGroupId = candidate->entryGroupId;
    options.entryLinkId = candidate->entryLinkId;
    m_engine.addChild(parent, candidate->entry, options);
}

// desired is a total, not an amount to add: 3 desired with 1 present in the same group adds 2.
// Children of the entry in other groups do not count.
void TextImporter::addSelectionDelta(Selection& parent, const EntryCandidate& candidate, qint64 desired)
{
    if (desired <= 0) {
        return;
    }
    qint64 present = 0;
    for (const auto& child : orEmpty(parent.selections)) {
        if (lastSection(child->entryId) == candidate.entry.id
            && groupMatches(child->entryGroupId.value_or(QString()), candidate.entryGroupId)) {
            present += child->number;
        }
    }
    if (desired - present > 0) {
        ChildAddition options;
        options.number = desired - present;
        options.entryGroupId = candidate.entryGroupId;
        options.entryLinkId = candidate.entryLinkId;
            m_engine.addChild(parent, candidate.entry, options);
    }
}

// Leaves the force with one live Warlord where it can, and returns whether anything changed. None
// at all: one is added to the first unit or model, if its entry offers that option. Only zeroed
// ones: the first is set to 1. Several: the first live one stays.
bool TextImporter::normalizeForceWarlord(Force& force, QStringList& warnings)
{
    QList<SelectionPtr> warlords;
    for (const auto& s : force.selections) {
        collectWarlords(s, warlords);
    }
    if (warlords.isEmpty()) {
        SelectionPtr host;
        for (const auto& s : force.selections) {
            const QString type = s->type.value_or(QString()).toLower();
            if (type == u"unit" || type == u"model") {
                host = s;
                break;
            }
        }
        // Without a unit or model the first selection is tried; if it has no id, no known entry or
        // no Warlord option, nothing is added.
        if (!host && !force.selections.isEmpty()) {
            host = force.selections.first();
        }
        if (!host || host->entryId.trimmed().isEmpty()) {
            return false;
        }
        const SelectionEntry* entry = entryWithId(lastSection(host->entryId).toString());
        if (!entry) {
            return false;
        }
        const auto option = findChildEntryCandidate(*entry, QStringLiteral("Warlord"));
        if (!option) {
            return false;
        }
        ChildAddition options;
        options.number = 1;
        options.warlordAllowed = true;
        options.entryGroupId = option->entryGroupId;
        options.entryLinkId = option->entryLinkId;
            m_engine.addChild(*host, option->entry, options);
        warnings << QStringLiteral("Auto-repair: added Warlord to \"%1\".").arg(host->name);
        return true;
    }
    // The first live Warlord stays; a zeroed one ahead of it must not leave the force without one.
    qsizetype keep = -1;
    for (qsizetype i = 0; i < warlords.size(); ++i) {
        if (warlords[i]->number >= 1) {
            keep = i;
            break;
        }
    }
    if (keep < 0) {
        warlords.first()->number = 1;
        return true;
    }
    bool changed = false;
    for (qsizetype i = 0; i < warlords.size(); ++i) {
        // Extras are set to 0 instead of removed: numbers 0, 1, 1 become 0, 1, 0.
        if (i != keep && warlords[i]->number != 0) {
            warlords[i]->number = 0;
            changed = true;
        }
    }
    if (changed) {
        warnings << QStringLiteral("Auto-repair: removed extra Warlord selections.");
    }
    return changed;
}

// Adds missing mandatory children to a selection, then does the same for each child. New children
// are covered too, because the list is read after the additions. A selection whose id is unknown
// gains nothing itself, but its children are still visited.
bool TextImporter::mendMinimumChildren(Selection& selection, QStringList& warnings, int depth)
{
    if (depth > kMaxDepth) {
        return false;
    }
    bool changed = false;
    const QString own = lastSection(selection.entryId).toString();
    if (!own.isEmpty()) {
        if (const SelectionEntry* entry = entryWithId(own)) {
            const auto children = childCandidates(*entry);
            for (const auto& [at, minimum] : children->mandatory) {
                const CandidateRef& candidate = children->candidates[at];
                const SelectionEntry& e = *candidate.entry;
                // An entry listed as its own child is skipped, as adding it would nest it in
                // itself down to the depth limit.
                if (e.id == own || countByEntryId(selection, e.id) >= minimum) {
                    continue;
                }
                addSelectionDelta(selection, candidate.value(), minimum);
                warnings << QStringLiteral("Auto-repair: added mandatory \"%1\" to \"%2\" (min %3).")
                                .arg(e.name, selection.name)
                                .arg(minimum);
                changed = true;
            }
        }
    }
    const QList<SelectionPtr> children = orEmpty(selection.selections);
    for (const auto& child : children) {
        // The call stands left of ||, so it runs even when something has already changed.
        changed = mendMinimumChildren(*child, warnings, depth + 1) || changed;
    }
    return changed;
}

// Changes the number of one selection to meet a limit of parent scope: 3 with a maximum of 1
// becomes 1, and 1 with a minimum of 2 becomes 2. Units and models are left alone, so no repair
// here alters how many of them the player listed.
bool TextImporter::repairViolation(const ConstraintViolation& violation, QStringList& warnings)
{
    Selection* s = violation.selection.get();
    const Constraint& c = violation.constraint;
    // A number of 0 is not raised, so the Warlords that normalizeForceWarlord switched off stay
    // off.
    if (!s || c.scope != u"parent" || s->number <= 0) {
        return false;
    }
    const QString type = s->type.value_or(QString()).toLower();
    if ((type == u"unit" || type == u"model") && (c.type == u"min" || c.type == u"max")) {
        return false;
    }
    const qint64 old = s->number;
    if (c.type == u"max" && c.value < old) {
        s->number = c.value;
        warnings << QStringLiteral("Auto-repair: clamped \"%1\" from %2 to %3 to satisfy max constraint.")
                        .arg(s->name)
                        .arg(old)
                        .arg(c.value);
        return true;
    }
    if (c.type == u"min" && old < c.value) {
        s->number = c.value;
        warnings << QStringLiteral("Auto-repair: raised \"%1\" from %2 to %3 to satisfy min constraint.")
                        .arg(s->name)
                        .arg(old)
                        .arg(c.value);
        return true;
    }
    return false;
}

// Does nothing without a validate function. A roster that passes at once is not touched, so even a
// missing Warlord is mended only when validation reports something. Each round sets Warlords, adds
// mandatory children and then corrects numbers, and the messages returned are those left after the
// last validation.
QStringList TextImporter::repairAndValidate(ArmyList& roster, QStringList& warnings)
{
    if (!m_engine.validate) {
        return {};
    }
    QList<ConstraintViolation> violations = m_engine.validate(roster);
    for (int pass = 0; pass < kRepairPasses && !violations.isEmpty(); ++pass) {
        bool changed = false;
        for (const auto& force : roster.forces()) {
            changed = normalizeForceWarlord(*force, warnings) || changed;
        }
        for (const auto& force : roster.forces()) {
            const QList<SelectionPtr> top = force->selections;
            for (const auto& s : top) {
                changed = mendMinimumChildren(*s, warnings, 0) || changed;
            }
        }
        QSet<QString> seen;
        // These violations were found before the edits above. repairViolation compares the limit
        // with the present number, so one already settled is passed over.
        for (const auto& v : violations) {
            if (!v.selection) {
                continue;
            }
            // One selection may be reported more than once for one constraint; the key lets each
            // pair be tried once a round. Selections without an id are told apart by entry and
            // name.
            const QString key = (v.selection->id.isEmpty() ? v.selection->entryId + u'|' + v.selection->name
                                                             : v.selection->id)
                              + u'|' + v.constraint.id + u'|' + v.constraint.type;
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
            changed = repairViolation(v, warnings) || changed;
        }
        // With no change a further validation would give the same result.
        if (!changed) {
            break;
        }
        violations = m_engine.validate(roster);
    }
    QStringList messages;
    for (const auto& v : violations) {
        messages << v.message;
    }
    if (!violations.isEmpty()) {
        warnings << QStringLiteral("Constraint validation still failed after auto-repair: %1 violation(s).")
                        .arg(violations.size());
        // The count above gives the full number, while at most kListedViolations are spelled out:
        // 11 left over give 8 lines.
        for (qsizetype i = 0; i < std::min<qsizetype>(kListedViolations, messages.size()); ++i) {
            warnings << QStringLiteral("Constraint: ") + messages[i];
        }
    }
    return messages;
}

} // namespace varnhold
