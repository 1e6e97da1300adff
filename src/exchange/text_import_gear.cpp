// The official companion app's unit lines: model lines with their gear, variants
// whose names carry their weapons, and composite options joining several weapons.
// Gear is compared by weapon tokens: normalised, singular weapon names.

#include "exchange/internal/exchange_log.h"
#include "exchange/internal/text_import_memo.h"
#include "exchange/text_import.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace varnhold {

namespace {

using RE = QRegularExpression;

// The weapon part of a name split into its pieces; empty when the name has none.
QStringList weaponParts(const QString& name, bool wholeNameWithAnd)
{
    QString text = name.toLower();
    // A "w/" wins over " with ", and only the text after the marker counts: "Guard w/ Sword and
    // Shield" leaves "sword and shield". With neither marker the whole name is taken, unless
    // wholeNameWithAnd is set and no " and " is there, when the result is empty.
    if (const qsizetype at = text.indexOf(QStringLiteral("w/")); at >= 0) {
        text = text.mid(at + 2);
    } else if (const qsizetype with = text.indexOf(QStringLiteral(" with ")); with >= 0) {
        text = text.mid(with + 6);
    } else if (wholeNameWithAnd && !text.contains(QStringLiteral(" and "))) {
        return {};
    }
    static const RE parens(QStringLiteral(R"(\([^)]*\))"));
    static const RE separators(QStringLiteral(R"(\s+and\s+|,|&|\+)"));
    text = text.trimmed();
    // The patterns need a bracket, and "and" or a mark, to find anything.
    if (text.contains(u'(')) {
        // Bracketed notes go before the split, so a comma inside brackets cannot cut a weapon in
        // two.
        text.remove(parens);
    }
    // The test may say yes too often but must not miss a separator. "Hand axe" contains "and", so
    // it goes through the split, which finds no blanks around the word and returns the name whole.
    const bool joined = text.contains(u',') || text.contains(u'&') || text.contains(u'+') || text.contains(u"and");
    QStringList out;
    for (const auto& part : joined ? text.split(separators) : QStringList{text}) {
        const QString t = part.trimmed();
        // Separators at an end or side by side leave empty pieces, which are not weapons.
        if (!t.isEmpty()) {
            out << t;
        }
    }
    return out;
}

// The three lists are optional, and an absent one counts as empty. An entry without children is a
// leaf, the only kind materializeCompositeSelectionChildren uses as a part of a composite.
bool hasChildren(const SelectionEntry& e)
{
    return !orEmpty(e.selectionEntries).isEmpty() || !orEmpty(e.selectionEntryGroups).isEmpty()
        || !orEmpty(e.entryLinks).isEmpty();
}

// A cheap filter ahead of the token parsing in findBestBundleCandidate. It may let a single weapon
// through, as the "and" in "hand axe" does, since the token counts are checked afterwards. A wrong
// no would hide a bundle for good.
bool mayNameSeveral(const QString& name)
{
    // Only A and a give a once lower-cased, and so on.
    const auto is = [&](qsizetype i, char16_t lower) { return (name[i].unicode() | 0x20) == lower; };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if ((c >= u'0' && c <= u'9') || c == u',' || c == u'&' || c == u'+') {
            return true;
        }
        // The bound on i + 2 keeps all three reads inside the name.
        if (i + 2 < name.size() && is(i, u'a') && is(i + 1, u'n') && is(i + 2, u'd')) {
            return true;
        }
    }
    return false;
}

// Children are left out, so a line shared among several selections, or cut down to what is still
// wanted, does not bring its nested lines along with each copy.
ParsedItem copyWithCount(const ParsedItem& item, qint64 count)
{
    ParsedItem copy;
    copy.name = item.name;
    copy.count = count;
    copy.isEnhancement = item.isEnhancement;
    copy.isWarlord = item.isWarlord;
    return copy;
}

QString tokenText(const TokenCounts& counts)
{
    QStringList parts;
    // Gives text such as "2x sword, 1x shield", in the order the tokens were first added.
    for (const auto& [token, n] : counts.entries) {
        parts << QString::number(n) + QStringLiteral("x ") + token;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

qint64 TokenCounts::value(const QString& token) const
{
    for (const auto& [t, n] : entries) {
        if (t == token) {
            return n;
        }
    }
    // An absent token reads as zero, so the budget checks need no separate test for presence.
    return 0;
}

void TokenCounts::add(const QString& token, qint64 count)
{
    // Each token has one entry, and a repeat adds to it. The linear scan keeps the order of first
    // appearance, which tokens() and the warnings pass on.
    for (auto& entry : entries) {
        if (entry.first == token) {
            entry.second += count;
            return;
        }
    }
    entries.append({token, count});
}

void TokenCounts::set(const QString& token, qint64 count)
{
    // Replaces the count instead of adding to it. A count of zero would still leave an entry and
    // make the list non-empty, so consumeTokenCounts calls remove() for a token that is used up.
    for (auto& entry : entries) {
        if (entry.first == token) {
            entry.second = count;
            return;
        }
    }
    entries.append({token, count});
}

void TokenCounts::remove(const QString& token)
{
    entries.removeIf([&](const auto& e) { return e.first == token; });
}

qint64 TokenCounts::total() const
{
    qint64 n = 0;
    for (const auto& e : entries) {
        n += e.second;
    }
    return n;
}

QStringList TokenCounts::tokens() const
{
    QStringList out;
    for (const auto& e : entries) {
        out << e.first;
    }
    return out;
}

TokenCounts TokenCounts::times(qint64 factor) const
{
    TokenCounts out;
    // The tokens are distinct already, so they can be appended without the search that add()
    // makes.
    for (const auto& [t, n] : entries) {
        out.entries.append({t, n * factor});
    }
    return out;
}

QString normalizeWeaponToken(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (QChar c : text.toLower()) {
        // Marks and letters outside a to z turn into blanks, so they end a word instead of
        // vanishing: "two-handed" becomes the words "two" and "handed". The words are joined again
        // without blanks at the end.
        plain += ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c.isSpace()) ? c : u' ';
    }
    // Words part at ASCII blanks only; another blank stays inside its word.
    const auto blank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    QString out;
    out.reserve(plain.size());
    qsizetype at = 0;
    while (at < plain.size()) {
        while (at < plain.size() && blank(plain[at])) {
            ++at;
        }
        qsizetype end = at;
        while (end < plain.size() && !blank(plain[end])) {
            ++end;
        }
        QStringView word = QStringView(plain).mid(at, end - at);
        at = end;
        // An empty word appears only after trailing blanks. Words made of digits alone are
        // dropped, so a bare number in a name does not set two names for one weapon apart.
        if (word.isEmpty() || std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); })) {
            continue;
        }
        // Each word is made singular by itself: "Boltguns" gives "boltgun" and "batteries" gives
        // "battery", while "cutlass" keeps its double s. Words of three letters or fewer stay as
        // they are, so "gas" does not lose its last letter.
        if (word.size() > 3) {
            if (word.endsWith(u"ies")) {
                out += word.chopped(3);
                out += u'y';
                continue;
            }
            if (word.endsWith(u"es")) {
                word.chop(2);
            } else if (word.endsWith(u's') && !word.endsWith(u"ss")) {
                word.chop(1);
            }
        }
        out += word;
    }
    return out;
}

TokenCounts extractVariantTokenCounts(const QString& name)
{
    TokenCounts counts;
    // With false, a name without a marker still counts as one weapon: "Bolt pistol" gives one
    // "boltpistol". A plain gear line and a variant's name can therefore be compared by the same
    // tokens.
    for (const auto& part : weaponParts(name, false)) {
        qint64 count = 1;
        QString weapon = part;
        if (const auto prefixed = extractPrefixedCount(part)) {
            count = prefixed->count;
            weapon = prefixed->name;
        }
        const QString token = normalizeWeaponToken(weapon);
        if (!token.isEmpty()) {
            // A weapon named twice is summed: "Sword and sword" gives "sword" with a count of 2.
            counts.add(token, count);
        }
    }
    return counts;
}

QStringList extractVariantWeapons(const QString& name)
{
    QStringList out;
    // Stricter than extractVariantTokenCounts: a name with no "w/", " with " or " and " gives an
    // empty list, so "Bolt pistol" names no variant weapons here. A repeated weapon stays in the
    // list, and callers that compare sets drop the repeats themselves.
    for (const auto& part : weaponParts(name, true)) {
        const QString token = normalizeWeaponToken(part);
        if (!token.isEmpty()) {
            out << token;
        }
    }
    return out;
}

QStringList gearItemTokens(const ParsedItem& item)
{
    // Counts are discarded and each token comes once, however often the line names it.
    const QStringList tokens = extractVariantTokenCounts(item.name).tokens();
    if (!tokens.isEmpty()) {
        return tokens;
    }
    // Reached only when no token is left, for instance when the name is all digits or has no
    // letter from a to z. An empty result tells callers to pass over the line.
    const QString plain = normalizeEntryName(item.name);
    return plain.isEmpty() ? QStringList{} : QStringList{plain};
}

bool weaponTokenEquivalent(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    // A token also matches a longer one that ends with it, if the shorter has at least five
    // letters: "rifle" matches "boltrifle", but "axe" does not match "poweraxe". The relation does
    // not chain: "boltrifle" and "plasmarifle" both match "rifle" and not each other.
    return a == b || (a.size() >= 5 && b.endsWith(a)) || (b.size() >= 5 && a.endsWith(b));
}

bool tokenSetEquivalent(const QStringList& set, const QStringList& group)
{
    if (set.size() != group.size()) {
        return false;
    }
    // Each token of the group can be paired once, so order does not have to agree but a repeated
    // token needs a second partner. As the sizes are equal, pairing all of one side uses up the
    // other.
    QList<bool> paired(group.size(), false);
    for (const auto& token : set) {
        bool found = false;
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (!paired[i] && weaponTokenEquivalent(token, group[i])) {
                paired[i] = true;
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

bool tokenCountsSubsetOf(const TokenCounts& counts, const TokenCounts& available)
{
    // Empty counts fit into anything, so callers that look for something to consume must rule them
    // out first.
    for (const auto& [token, n] : counts.entries) {
        if (n > available.value(token)) {
            return false;
        }
    }
    return true;
}

void consumeTokenCounts(TokenCounts& pending, const TokenCounts& used)
{
    for (const auto& [token, n] : used.entries) {
        // Counts never go below zero, and a token that runs out is removed. That lets isEmpty() on
        // the pending counts mean that everything has been placed.
        const qint64 left = pending.value(token) - n;
        if (left > 0) {
            pending.set(token, left);
        } else {
            pending.remove(token);
        }
    }
}

qint64 maxCompositeCopies(const TokenCounts& counts, const TokenCounts& budget)
{
    // The scarcest token decides: counts of 2 swords and 1 shield against a budget of 5 and 3
    // allow min(5 / 2, 3 / 1) = 2 copies. Without a positive count nothing sets a limit, and 0 is
    // returned so that the starting maximum does not escape.
    qint64 copies = std::numeric_limits<qint64>::max();
    bool any = false;
    for (const auto& [token, n] : counts.entries) {
        if (n > 0) {
            any = true;
            copies = std::min(copies, budget.value(token) / n);
        }
    }
    return any ? copies : 0;
}

qint64 remainingDesiredCountForItem(const TokenCounts& counts, qint64 lineCount, const TokenCounts& pending)
{
    if (lineCount < 1) {
        return 0;
    }
    // The line's own count is the ceiling, and pending lowers it by what bundles or earlier lines
    // have consumed. A line of 3 that needs 2 swords each, with 4 swords pending, gets min(3, 4 /
    // 2) = 2.
    qint64 desired = lineCount;
    for (const auto& [token, n] : counts.entries) {
        if (n > 0) {
            desired = std::min(desired, pending.value(token) / n);
        }
    }
    return desired;
}

TokenCounts buildPendingTokenCounts(const QList<ParsedItem>& lines)
{
    TokenCounts pending;
    for (const auto& line : lines) {
        for (const auto& [token, n] : extractVariantTokenCounts(line.name).entries) {
            // Counts inside the name are per copy, so they are multiplied by the line's count: 3
            // lines' worth of a name with 2 swords adds 6.
            pending.add(token, n * line.count);
        }
    }
    return pending;
}

namespace {

int variantScore(const SelectionEntry& entry, const QString& entryGroupId, const QString& entryLinkId)
{
    // Ranges from 0 to 4. Standing outside a group weighs 2, while having no link and having
    // children weigh 1 each. An ungrouped, linked leaf scores 2 + 0 + 0 and ties with a grouped,
    // unlinked entry that has children, 0 + 1 + 1.
    return (entryGroupId.isEmpty() ? 2 : 0) + (entryLinkId.isEmpty() ? 1 : 0) + (hasChildren(entry) ? 1 : 0);
}

int variantScore(const CandidateRef& candidate)
{
    // Reads the entry through the reference, so a scan can rank candidates and call value() only
    // for one that takes the lead.
    return variantScore(*candidate.entry, candidate.entryGroupId, candidate.entryLinkId);
}

} // namespace

int variantCandidateScore(const EntryCandidate& candidate)
{
    return variantScore(candidate.entry, candidate.entryGroupId, candidate.entryLinkId);
}

QList<GwTokenGroup> buildGwTokenGroups(const QList<ParsedItem>& lines)
{
    QList<GwTokenGroup> groups;
    for (const auto& line : lines) {
        const QStringList tokens = gearItemTokens(line);
        if (!tokens.isEmpty()) {
            groups << GwTokenGroup{line.count, tokens};
        }
    }
    // Lines naming the most weapons come first, so a full set is tried before single weapons can
    // claim the models. The stable sort keeps equal sizes in list order, which makes the result
    // repeatable.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const GwTokenGroup& a, const GwTokenGroup& b) { return a.tokens.size() > b.tokens.size(); });
    return groups;
}

void removeMatchedGearItems(QList<ParsedItem>& lines, const QStringList& groupTokens, qint64 count)
{
    // The pool holds the group's tokens not yet accounted for. Lines draw on it in order until it
    // is empty, so a second identical line stays in the list.
    QStringList pool = groupTokens;
    QList<qsizetype> matched;
    for (qsizetype i = 0; i < lines.size() && !pool.isEmpty(); ++i) {
        const ParsedItem& line = lines[i];
        const QStringList tokens = gearItemTokens(line);
        // Only a line with the group's exact count can belong to it, and one with more tokens than
        // the pool holds cannot match in full.
        if (line.count != count || tokens.isEmpty() || tokens.size() > pool.size()) {
            continue;
        }
        QStringList taken;
        bool all = true;
        for (const auto& token : tokens) {
            const auto at = std::find_if(pool.begin(), pool.end(),
                                         [&](const QString& p) { return weaponTokenEquivalent(token, p); });
            if (at == pool.end()) {
                all = false;
                break;
            }
            // The pool's own spelling is saved, not the line's, because the two may be only
            // equivalent. It must be copied before erase() invalidates the iterator.
            taken << *at;
            pool.erase(at);
        }
        if (all) {
            matched << i;
        } else {
            // A line is taken whole or not at all. When one of its tokens has no partner, those
            // already drawn go back so that later lines can still use them.
            pool << taken;
        }
    }
    // Indices were gathered in ascending order; removing from the back keeps the ones still to
    // come valid.
    for (auto it = matched.crbegin(); it != matched.crend(); ++it) {
        lines.removeAt(*it);
    }
}

bool isGwBaseModelName(const QString& name)
{
    const QString lower = name.toLower();
    return !lower.contains(QStringLiteral("w/")) && !lower.contains(QStringLiteral(" with "));
}

// ---- The importer's steps ----------------------------------------------------------------

SelectionPtr TextImporter::findSelectionByEntryId(const Selection& parent, const QString& id)
{
    // Only the last section of a child's entry id is compared, and the first match wins. Where
    // several children share an id, callers that need the total must add them up themselves.
    for (const auto& child : orEmpty(parent.selections)) {
        if (lastSection(child->entryId) == id) {
            return child;
        }
    }
    return nullptr;
}

TokenCounts TextImporter::variantTokenCounts(const QString& name) const
{
    // The result depends on the name alone, so the name is enough as the key. Without a memo a
    // null store is passed.
    return remembered(m_memo ? &m_memo->variantTokenCounts : nullptr, name,
                      [&] { return extractVariantTokenCounts(name); });
}

QStringList TextImporter::variantWeapons(const QString& name) const
{
    return remembered(m_memo ? &m_memo->variantWeapons : nullptr, name, [&] { return extractVariantWeapons(name); });
}

std::optional<EntryCandidate> TextImporter::findExplicitGwVariantCandidate(const SelectionEntry& unit,
                                                                           const QString& name) const
{
    const QString wanted = normalizeEntryName(name);
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    const auto children = childCandidates(unit);
    std::optional<EntryCandidate> best;
    int bestScore = -1;
    // The models list holds indices that are valid for both candidates and facts. Scores start at
    // 0, so -1 lets the first match in, and the strict comparison keeps the earlier of two equals.
    for (const qsizetype i : children->models) {
        const CandidateRef& c = children->candidates[i];
        if (children->facts[i].variant && children->facts[i].normalized == wanted && variantScore(c) > bestScore) {
            bestScore = variantScore(c);
            best = c.value();
        }
    }
    return best;
}

std::optional<EntryCandidate> TextImporter::findGwBaseModelCandidate(const SelectionEntry& unit,
                                                                     const QString& name) const
{
    const QString wanted = normalizeEntryName(name);
    const auto children = childCandidates(unit);
    std::optional<EntryCandidate> best;
    int bestScore = -1;
    // First choice is a model of exactly this name that is not a variant, with the best placement.
    for (const qsizetype i : children->models) {
        const CandidateRef& c = children->candidates[i];
        if (!children->facts[i].variant && children->facts[i].normalized == wanted && variantScore(c) > bestScore) {
            bestScore = variantScore(c);
            best = c.value();
        }
    }
    if (best) {
        return best;
    }
    // With no plain model, any model whose name begins with the wanted one can stand in, variants
    // included. The fewest weapons win, then the better placement: for "Guard", "Guard w/ Spear"
    // is preferred to "Guard w/ Spear and Shield". bestScore is still -1 here, since the first
    // pass found nothing.
    qsizetype fewest = std::numeric_limits<qsizetype>::max();
    for (const qsizetype i : children->models) {
        const CandidateRef& c = children->candidates[i];
        if (!children->facts[i].normalized.startsWith(wanted)) {
            continue;
        }
        const qsizetype weapons = variantWeapons(c.entry->name).size();
        if (weapons < fewest || (weapons == fewest && variantScore(c) > bestScore)) {
            fewest = weapons;
            bestScore = variantScore(c);
            best = c.value();
        }
    }
    return best;
}

void TextImporter::applyGwUnitItems(Selection& unit, const SelectionEntry& entry, const QList<ParsedItem>& items,
                                    QStringList& warnings)
{
    // At most one model block is open at a time. Gear lines that follow a base model line collect
    // in it until another model line or the end of the list closes it.
    std::optional<GwModelBlock> block;
    QList<ParsedItem> standalone;
    auto flush = [&] {
        if (block) {
            applyGwModelBlock(unit, *block, warnings);
            block.reset();
        }
    };
    for (const auto& item : items) {
        // Enhancements and the warlord mark belong to the unit itself, so they go straight to it
        // and leave an open block open.
        if (item.isEnhancement || item.isWarlord) {
            // The variant test must come before the base model test, whose prefix search accepts
            // variants too and would open a block for a line that already names its weapons.
            addWargear(unit, entry, item, warnings);
        } else if (const auto variant = findExplicitGwVariantCandidate(entry, item.name)) {
            // The block before this line is finished first. No new one is opened, so loose gear
            // lines after an explicit variant count as standalone.
            flush();
            addSelectionDelta(unit, *variant, item.count);
            if (!item.children.isEmpty()) {
                // The selection just added is looked up again, by id and then by name, because the
                // nested gear has to go onto it and not onto the unit.
                SelectionPtr selection = findSelectionByEntryId(unit, variant->entry.id);
                if (!selection) {
                    selection = findChildSelectionByName(unit, variant->entry.name);
                }
                if (selection) {
                    for (const auto& child : item.children) {
                        addWargear(*selection, variant->entry, child, warnings);
                    }
                }
            }
        } else if (const auto base = findGwBaseModelCandidate(entry, item.name)) {
            flush();
            // The line's nested items start the block's gear, and loose lines after it are
            // appended.
            block = GwModelBlock{item, *base, item.children, entry};
        } else if (block) {
            block->gear << item;
        } else {
            standalone << item;
        }
    }
    // The last block has no model line after it to close it.
    flush();
    if (!standalone.isEmpty()) {
        applyGwStandaloneGearItems(unit, entry, standalone, warnings);
    }
    // Has to run last, as it compares the requested variant counts with what all the steps above
    // have put into the unit.
    reconcileGwExplicitModelVariants(unit, entry, items, warnings);
}

void TextImporter::applyGwModelBlock(Selection& unit, const GwModelBlock& block, QStringList& warnings)
{
    const qint64 count = block.modelItem.count;
    if (count <= 0) {
        return;
    }
    const QString wanted = normalizeEntryName(block.modelItem.name);
    // Variants of the same model are those whose names begin with the model line's name: "Guard"
    // gathers "Guard w/ Spear" and the like.
    QList<EntryCandidate> variants;
    const auto children = childCandidates(block.unitEntry);
    for (const qsizetype i : children->models) {
        if (children->facts[i].normalized.startsWith(wanted) && children->facts[i].variant) {
            variants << children->candidates[i].value();
        }
    }
    const EntryCandidate& base = block.baseCandidate;
    // Without variants all models are one selection of the base entry, and their gear is chosen
    // inside it.
    if (variants.isEmpty()) {
        addSelectionDelta(unit, base, count);
        const SelectionPtr model = findChildSelectionByName(unit, base.entry.name);
        if (!model) {
            warnings << QStringLiteral("Failed to add model: ") + block.modelItem.name;
            return;
        }
        if (!block.gear.isEmpty()) {
            applyGroupedGearToModel(*model, base.entry, block.gear, warnings);
        }
        return;
    }
    const QList<GwTokenGroup> groups = buildGwTokenGroups(block.gear);
    // Groups are built from the full gear list, while remaining shrinks as groups find a variant.
    // What is left is offered as ordinary options further down.
    QList<ParsedItem> remaining = block.gear;
    // One variant per set of weapons: the best-placed of those naming the same set.
    QList<QPair<QString, GwVariantInfo>> table;
    QHash<QString, EntryCandidate> candidatesById;
    for (const auto& c : variants) {
        const QStringList weapons = variantWeapons(c.entry.name);
        if (weapons.isEmpty()) {
            continue;
        }
        // Sorting makes the key independent of the order in the name: "Sword and Shield" and
        // "Shield and Sword" both give "shield+sword". A token cannot contain the plus sign, since
        // normalising turns it into a blank.
        QStringList sorted = weapons;
        sorted.sort();
        const QString key = sorted.join(u'+');
        auto at = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == key; });
        if (at == table.end()) {
            table.append({key, GwVariantInfo{c, weapons}});
        } else if (variantCandidateScore(c) > variantCandidateScore(at->second.candidate)) {
            at->second = GwVariantInfo{c, weapons};
        }
    }
    QList<GwVariantInfo> infos;
    for (const auto& [key, info] : table) {
        infos << info;
        candidatesById.insert(info.candidate.entry.id, info.candidate);
    }
    qint64 left = count;
    QList<QPair<QString, qint64>> perVariant;
    for (const auto& group : groups) {
        // A group takes all its models or none. With 10 models, a group of 6 leaves 4; a following
        // group of 5 is passed over and its line stays in remaining, while a group of 4 uses up
        // the rest.
        if (group.count <= 0 || group.count > left) {
            continue;
        }
        const auto best = findBestGwVariantByTokens(infos, group.tokens);
        if (!best) {
            continue;
        }
        addSelectionDelta(unit, best->candidate, group.count);
        const QString id = best->candidate.entry.id;
        // Two groups can lead to the same variant, so counts are summed and each variant keeps one
        // row.
        auto at = std::find_if(perVariant.begin(), perVariant.end(), [&](const auto& e) { return e.first == id; });
        if (at == perVariant.end()) {
            perVariant.append({id, group.count});
        } else {
            at->second += group.count;
        }
        removeMatchedGearItems(remaining, group.tokens, group.count);
        left -= group.count;
        if (left < 1) {
            break;
        }
    }
    // Models that no weapon group claimed are added as the base model, which keeps the total at
    // the line's count.
    if (left > 0) {
        addSelectionDelta(unit, base, left);
    }
    if (remaining.isEmpty()) {
        return;
    }
    SelectionPtr model = findChildSelectionByName(unit, base.entry.name);
    if (!model) {
        model = findSelectionByEntryId(unit, base.entry.id);
    }
    if (perVariant.size() > 1) {
        // Only what the variants could not take comes back, so the base model below is not given
        // the same gear twice.
        remaining = applyGearAcrossVariantSelections(unit, perVariant, candidatesById, remaining, warnings);
        if (remaining.isEmpty()) {
            return;
        }
    }
    if (model) {
        applyGroupedGearToModel(*model, base.entry, remaining, warnings);
    }
}

int TextImporter::variantProfileTokenScore(const EntryCandidate& candidate, const QStringList& tokens)
{
    auto matches = [&](const QString& name) {
        const QString n = normalizeEntryName(name);
        return std::any_of(tokens.begin(), tokens.end(), [&](const QString& t) { return weaponTokenEquivalent(n, t); });
    };
    int score = 0;
    for (const auto& profile : orEmpty(candidate.entry.profiles)) {
        // A matching profile name counts 2 and a matching characteristic name 1. One profile whose
        // name and two characteristics match gives 2 + 1 + 1 = 4.
        score += matches(profile.name) ? 2 : 0;
        for (const auto& c : profile.characteristics) {
            score += matches(c.name) ? 1 : 0;
        }
    }
    return score;
}

std::optional<GwVariantInfo> TextImporter::findBestGwVariantByTokens(const QList<GwVariantInfo>& infos,
                                                                     const QStringList& tokens)
{
    std::optional<GwVariantInfo> best;
    int bestProfile = -1;
    int bestScore = -1;
    for (const auto& info : infos) {
        // Repeats are dropped because the group's tokens come without them: a variant naming a
        // sword twice must still equal a group with the single token "sword".
        QStringList set;
        for (const auto& w : info.weapons) {
            if (!set.contains(w)) {
                set << w;
            }
        }
        if (!tokenSetEquivalent(set, tokens)) {
            continue;
        }
        const int profile = variantProfileTokenScore(info.candidate, tokens);
        const int score = variantCandidateScore(info.candidate);
        // Profile matches decide first and placement only breaks their ties; when both are equal
        // the earlier variant stays.
        if (profile > bestProfile || (profile == bestProfile && score > bestScore)) {
            bestProfile = profile;
            bestScore = score;
            best = info;
        }
    }
    return best;
}

QList<ParsedItem> TextImporter::applyGearAcrossVariantSelections(Selection& unit,
                                                                 const QList<QPair<QString, qint64>>& perVariant,
                                                                 const QHash<QString, EntryCandidate>& candidates,
                                                                 const QList<ParsedItem>& gear,
                                                                 QStringList& warnings)
{
    struct Slot {
        SelectionPtr selection;
        SelectionEntry entry;
    };
    QList<Slot> modelSlots;
    for (const auto& [id, models] : perVariant) {
        const auto candidate = candidates.find(id);
        const SelectionPtr selection = findSelectionByEntryId(unit, id);
        if (candidate == candidates.end() || !selection) {
            continue;
        }
        // One slot per model, so a variant with three models appears three times, each slot
        // pointing to the same selection.
        for (qint64 i = 0; i < models; ++i) {
            modelSlots << Slot{selection, candidate->entry};
        }
    }
    if (modelSlots.isEmpty()) {
        return gear;
    }
    const QStringList types{QStringLiteral("upgrade"), QStringLiteral("weapon")};
    QList<ParsedItem> leftovers;
    for (const auto& item : gear) {
        qint64 left = item.count;
        // The first pass gives each model that offers the item one copy, until the copies run out.
        for (const auto& slot : modelSlots) {
            if (left < 1) {
                break;
            }
            if (findChildEntryCandidate(slot.entry, item.name, 1, types)) {
                addWargear(*slot.selection, slot.entry, copyWithCount(item, 1), warnings);
                --left;
            }
        }
        // Copies beyond one per model all go to the first slot that accepts that many. With 5
        // copies and 3 fitting slots, the first pass places 3 and the other 2 go together.
        for (const auto& slot : modelSlots) {
            if (left < 1) {
                break;
            }
            if (findChildEntryCandidate(slot.entry, item.name, left, types)) {
                addWargear(*slot.selection, slot.entry, copyWithCount(item, left), warnings);
                left = 0;
            }
        }
        if (left > 0) {
            leftovers << copyWithCount(item, left);
        }
    }
    return leftovers;
}

void TextImporter::setChildSelectionCountByEntryId(Selection& parent, const QString& id, qint64 count)
{
    // The count is dealt out in child order and no child is ever raised. For children of 3 and 4
    // and a count of 5, the first keeps 3, the second drops to 2, and any later one is set to 0
    // but stays in the list.
    qint64 left = count;
    for (const auto& child : orEmpty(parent.selections)) {
        if (lastSection(child->entryId) != id) {
            continue;
        }
        if (left > 0) {
            child->number = std::min(child->number, left);
            left -= child->number;
        } else {
            child->number = 0;
        }
    }
}

void TextImporter::reconcileGwExplicitModelVariants(Selection& unit, const SelectionEntry& entry,
                                                    const QList<ParsedItem>& items, QStringList& warnings)
{
    QList<QPair<QString, qint64>> desired;
    QHash<QString, EntryCandidate> remembered;
    for (const auto& item : items) {
        if (item.isEnhancement || item.isWarlord) {
            continue;
        }
        const auto variant = findExplicitGwVariantCandidate(entry, item.name);
        if (!variant) {
            continue;
        }
        const QString id = variant->entry.id;
        // Lines naming the same variant are added together first, so 3 and 2 of it are compared as
        // 5 and not one against the other.
        auto at = std::find_if(desired.begin(), desired.end(), [&](const auto& e) { return e.first == id; });
        if (at == desired.end()) {
            desired.append({id, item.count});
        } else {
            at->second += item.count;
        }
        remembered.insert(id, *variant);
    }
    for (const auto& [id, wanted] : desired) {
        // Several children may stem from one entry, so their numbers are summed before the
        // comparison.
        qint64 existing = 0;
        for (const auto& child : orEmpty(unit.selections)) {
            if (lastSection(child->entryId) == id) {
                existing += child->number;
            }
        }
        const EntryCandidate& candidate = remembered[id];
        if (existing < wanted) {
            addSelectionDelta(unit, candidate, wanted);
            warnings << QStringLiteral("GW reconcile: increased \"%1\" from %2 to %3.")
                            .arg(candidate.entry.name)
                            .arg(existing)
                            .arg(wanted);
        } else if (existing > wanted) {
            // The surplus may be spread over several children, so the new total is dealt out
            // across all that share the id.
            setChildSelectionCountByEntryId(unit, id, wanted);
            warnings << QStringLiteral("GW reconcile: reduced \"%1\" from %2 to %3.")
                            .arg(candidate.entry.name)
                            .arg(existing)
                            .arg(wanted);
        }
    }
}

void TextImporter::materializeCompositeSelectionChildren(Selection& parent, const EntryCandidate& composite,
                                                         const TokenCounts& counts, QStringList& warnings)
{
    // The composite must already have been added to the parent, since its parts are placed inside
    // that selection.
    const SelectionPtr selection = findSelectionByEntryId(parent, composite.entry.id);
    if (!selection) {
        return;
    }
    // The caller passes counts for all copies added, not for one. The budget is a working copy
    // that shrinks as parts are placed.
    TokenCounts budget = counts;
    QList<QPair<EntryCandidate, TokenCounts>> options;
    const auto children = childCandidates(composite.entry);
    for (qsizetype i = 0; i < children->candidates.size(); ++i) {
        const CandidateRef& c = children->candidates[i];
        // Only leaves directly under the composite are used as parts; grouped, linked or nested
        // options are left alone.
        if (children->facts[i].gear && c.entryGroupId.isEmpty() && c.entryLinkId.isEmpty()
            && !hasChildren(*c.entry)) {
            options.append({c.value(), variantTokenCounts(c.entry->name)});
        }
    }
    if (options.isEmpty()) {
        return;
    }
    // Each round takes the option covering the most weapons that still fit. With 2 swords and 1
    // shield, "Sword and Shield" scores 200 + 20 + 3 against 100 + 10 + 3 for "Sword", so it is
    // placed once; the remaining sword follows in the next round, and the empty budget then ends
    // the loop.
    while (true) {
        const QPair<EntryCandidate, TokenCounts>* best = nullptr;
        qint64 bestScore = -1;
        for (const auto& option : options) {
            const TokenCounts& tokens = option.second;
            if (tokens.isEmpty() || !tokenCountsSubsetOf(tokens, budget)) {
                continue;
            }
            const qint64 score = 100 * tokens.total() + 10 * tokens.entries.size() + variantCandidateScore(option.first);
            if (score > bestScore) {
                bestScore = score;
                best = &option;
            }
        }
        if (!best) {
            break;
        }
        const qint64 copies = maxCompositeCopies(best->second, budget);
        // An option without a positive count gets 0 copies. Stopping here is needed because it
        // would consume nothing and be picked again.
        if (copies < 1) {
            break;
        }
        addSelectionDelta(*selection, best->first, copies);
        consumeTokenCounts(budget, best->second.times(copies));
    }
    // Whatever is left matched no combination of parts; the composite stays selected and the
    // warning lists the rest.
    if (!budget.isEmpty()) {
        warnings << QStringLiteral("GW bundle child materialization partial for \"%1\": %2")
                        .arg(composite.entry.name, tokenText(budget));
    }
}

std::optional<EntryCandidate> TextImporter::findGroupedGearCandidate(const SelectionEntry& model,
                                                                     const QStringList& tokens) const
{
    std::optional<EntryCandidate> best;
    int bestScore = -1;
    const auto children = childCandidates(model);
    for (qsizetype i = 0; i < children->candidates.size(); ++i) {
        const CandidateRef& c = children->candidates[i];
        if (!children->facts[i].gear) {
            continue;
        }
        QStringList set;
        for (const auto& w : variantWeapons(c.entry->name)) {
            if (!set.contains(w)) {
                set << w;
            }
        }
        // variantWeapons is empty for a plain name such as "Bolt pistol", so only options that
        // name their weapons after a marker or join them with " and " are considered. Plain
        // options are reached later through addWargear.
        if (set.isEmpty() || !tokenSetEquivalent(set, tokens)) {
            continue;
        }
        if (variantScore(c) > bestScore) {
            bestScore = variantScore(c);
            best = c.value();
        }
    }
    return best;
}

void TextImporter::applyGroupedGearToModel(Selection& model, const SelectionEntry& modelEntry,
                                           const QList<ParsedItem>& gear, QStringList& warnings)
{
    // The groups come from the untouched list, while working loses each line that a grouped option
    // covers. Only the remainder is then added line by line.
    QList<ParsedItem> working = gear;
    for (const auto& group : buildGwTokenGroups(gear)) {
        const auto candidate = findGroupedGearCandidate(modelEntry, group.tokens);
        if (!candidate) {
            continue;
        }
        addSelectionDelta(model, *candidate, group.count);
        const TokenCounts counts = variantTokenCounts(candidate->entry.name);
        if (!counts.isEmpty()) {
            // The option was added group.count times, so its parts are needed that many times too.
            materializeCompositeSelectionChildren(model, *candidate, counts.times(group.count), warnings);
        }
        removeMatchedGearItems(working, group.tokens, group.count);
    }
    // A line left here names nothing this model offers; it goes without a word.
    QStringList dropped;
    for (const auto& line : working) {
        addWargear(model, modelEntry, line, dropped);
    }
}

void TextImporter::applyGwStandaloneGearItems(Selection& unit, const SelectionEntry& entry,
                                              const QList<ParsedItem>& gear, QStringList& warnings)
{
    // One shared tally of weapons for bundles and single lines. Bundles draw on it first, and the
    // lines below get only what is left, so no weapon is added twice.
    TokenCounts pending = buildPendingTokenCounts(gear);
    if (!pending.isEmpty()) {
        applyCompositeBundleCandidates(unit, entry, pending, warnings);
    }
    for (const auto& line : gear) {
        const TokenCounts counts = variantTokenCounts(line.name);
        if (counts.isEmpty()) {
            addWargear(unit, entry, line, warnings);
            continue;
        }
        // Take 2 swords and 1 shield with a "Sword and Shield" bundle: the bundle uses one of
        // each, the sword line then gets min(2, 1) = 1, and the shield line gets 0 and is skipped.
        const qint64 desired = remainingDesiredCountForItem(counts, line.count, pending);
        if (desired == 0) {
            continue;
        }
        const ParsedItem copy = copyWithCount(line, desired);
        // An option inside a composite already chosen is preferred; the unit's own options are
        // used only when none takes the line.
        if (!addWargearSelectionToCompositeChild(unit, copy, warnings)) {
            addWargear(unit, entry, copy, warnings);
        }
        // Booked after each line, so a later line with the same weapon cannot claim it again.
        consumeTokenCounts(pending, counts.times(desired));
    }
}

std::optional<BundleCandidateMatch> TextImporter::findBestBundleCandidate(const SelectionEntry& unit,
                                                                         const TokenCounts& pending) const
{
    std::optional<BundleCandidateMatch> best;
    qint64 bestScore = -1;
    const auto children = childCandidates(unit);
    for (qsizetype i = 0; i < children->candidates.size(); ++i) {
        const CandidateRef& c = children->candidates[i];
        // A bundle names two weapons or a count: without a digit or a joining mark or
        // word its name can name neither.
        if (!children->facts[i].gear || !mayNameSeveral(c.entry->name)) {
            continue;
        }
        const TokenCounts tokens = variantTokenCounts(c.entry->name);
        // Counts of nothing would be chosen for ever and consume nothing.
        if (tokens.isEmpty() || tokens.total() <= 0 || (tokens.entries.size() < 2 && tokens.total() < 2)
            || !tokenCountsSubsetOf(tokens, pending)) {
            continue;
        }
        // Total weapons weigh most, then the number of different ones; placement adds at most 4
        // and so only separates bundles that are equal in both.
        const qint64 score = 100 * tokens.total() + 10 * tokens.entries.size() + variantScore(c);
        if (score > bestScore) {
            bestScore = score;
            best = BundleCandidateMatch{c.value(), tokens};
        }
    }
    return best;
}

void TextImporter::applyCompositeBundleCandidates(Selection& unit, const SelectionEntry& entry, TokenCounts& pending,
                                                  QStringList& warnings)
{
    // One copy is added per round, and the search runs again on the reduced tally. A chosen bundle
    // always fits and consumes something, so pending shrinks until none fits. The caller sees the
    // reduced counts through the reference.
    while (const auto bundle = findBestBundleCandidate(entry, pending)) {
        addSelectionDelta(unit, bundle->candidate, 1);
        materializeCompositeSelectionChildren(unit, bundle->candidate, bundle->tokens, warnings);
        consumeTokenCounts(pending, bundle->tokens);
    }
}

bool TextImporter::addWargearSelectionToCompositeChild(Selection& unit, const ParsedItem& line, QStringList& warnings)
{
    const QStringList types{QStringLiteral("upgrade"), QStringLiteral("weapon")};
    for (const auto& child : orEmpty(unit.selections)) {
        const QString type = child->type.value_or(QString()).toLower();
        const QString name = child->name.toLower();
        // The selection's type and joined name are cheap tests that come before the entry lookup.
        // A child without a type reads as empty and is skipped.
        if (type != u"upgrade" && type != u"weapon") {
            continue;
        }
        if (!name.contains(QStringLiteral(" and ")) && !name.contains(u',') && !name.contains(QStringLiteral(" with "))
            && !name.contains(QStringLiteral(" w/"))) {
            continue;
        }
        const QString id = lastSection(child->entryId).toString();
        if (id.isEmpty()) {
            continue;
        }
        const SelectionEntry* entry = entryWithId(id);
        if (!entry) {
            continue;
        }
        // The entry is asked for the line's full count, and the first child that offers it takes
        // the whole line. Returning at once tells the caller not to add it to the unit as well.
        if (findChildEntryCandidate(*entry, line.name, line.count, types)) {
            addWargear(*child, *entry, line, warnings);
            return true;
        }
    }
    return false;
}

} // namespace varnhold
