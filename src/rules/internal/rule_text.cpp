/*
 * Turns detachment names into comparable keys and rule component rows into formatted text. For
 * names, findDetachmentByName reduces the request and each row to a key with
 * normalizeDetachmentName, then compares them again with accents folded. For text, ruleComponents
 * selects and orders rows in the form buildDescriptionFromComponents takes, and joinRuleParts
 * settles the blank lines between the pieces. Functions that return rows give pointers into the
 * document, so it must outlive them and stay unchanged.
 */
#include "rules/internal/rule_text.h"

#include "rules/internal/bundle_repair.h"
#include "rules/internal/rules_rows.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace varnhold::rules {

namespace {

// Trims by isScriptSpace, which need not agree with QString::trimmed on what counts as a space.
// The bounds checks let a string of nothing but spaces end as an empty one.
QString trimmed(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isScriptSpace(s[b])) {
        ++b;
    }
    while (e > b && isScriptSpace(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

// Built once, on first use, and shared afterwards. Each accented letter maps to exactly one plain
// letter, so folding never changes a string's length. Capitals have their own entries because
// normalizeDiacritics does not change case.
const QHash<QChar, QChar>& accentMap()
{
    static const QHash<QChar, QChar> map = [] {
        QHash<QChar, QChar> m;
        const auto add = [&m](char16_t plain, const char16_t* letters) {
            for (const char16_t* p = letters; *p; ++p) {
                m.insert(QChar(*p), QChar(plain));
            }
        };
        add(u'a', u"âáàãäå");
        add(u'e', u"êéèë");
        add(u'i', u"îíìï");
        add(u'o', u"ôóòõöø");
        add(u'u', u"ûúùü");
        add(u'y', u"ýÿ");
        add(u'n', u"ñ");
        add(u'c', u"ç");
        add(u's', u"š");
        add(u'z', u"ž");
        add(u'A', u"ÂÁÀÃÄÅ");
        add(u'E', u"ÊÉÈË");
        add(u'I', u"ÎÍÌÏ");
        add(u'O', u"ÔÓÒÕÖØ");
        add(u'U', u"ÛÚÙÜ");
        add(u'Y', u"ÝŸ");
        add(u'N', u"Ñ");
        add(u'C', u"Ç");
        add(u'S', u"Š");
        add(u'Z', u"Ž");
        return m;
    }();
    return map;
}

} // namespace

// Builds a key that ignores case, the order of the parts, plural endings and punctuation. "Storm
// Lords (Iron)" gives the parts "iron" and "storm lords", then the words iron, storm, lord, and
// finally "ironstormlord"; "Iron, Storm Lord" gives the same key. It is meant for comparison, not
// display. A missing name gives an empty key.
QString normalizeDetachmentName(const std::optional<QString>& name)
{
    if (!name) {
        return {};
    }
    const QString lower = cleanText(*name).toLower();

    // "(...)" groups first, then the rest split at commas.
    QStringList parts;
    QString rest;
    rest.reserve(lower.size());
    qsizetype i = 0;
    while (i < lower.size()) {
        if (lower[i] == u'(') {
            const qsizetype close = lower.indexOf(u')', i + 1);
            // False both when no closing bracket follows (close is -1) and for "()". The bracket
            // then goes into rest as an ordinary character and is dropped when the key is built.
            if (close > i + 1) {
                const QString inner = trimmed(lower.mid(i + 1, close - i - 1));
                if (!inner.isEmpty()) {
                    parts.append(inner);
                }
                i = close + 1;
                continue;
            }
        }
        rest.append(lower[i++]);
    }
    for (const QString& piece : trimmed(rest).split(u',')) {
        const QString p = trimmed(piece);
        if (!p.isEmpty()) {
            parts.append(p);
        }
    }
    // Reached when the name is empty or holds nothing but commas, spaces and blank groups.
    if (parts.isEmpty()) {
        parts.append(lower);
    }
    // Sorting is what makes the order of the parts irrelevant, so it has to happen before they are
    // joined.
    std::sort(parts.begin(), parts.end());

    QStringList words = parts.join(u' ').split(u' ');
    for (QString& word : words) {
        // Drops a single final "s", so "lords" matches "lord"; "glass" becomes "glas", which does
        // no harm as both sides of a comparison are treated alike. The size test keeps a lone "s"
        // from vanishing.
        if (word.size() > 1 && word.endsWith(u's')) {
            word.chop(1);
        }
    }
    const QString joined = words.join(u' ');

    QString key;
    key.reserve(joined.size());
    for (QChar c : joined) {
        // Spaces can go only now, because the plural step needed them to find word ends. The
        // numeric range covers the C1 control characters.
        if (c == u'-' || c == u'_' || c == u' ' || c == u'\'' || c == u'!' || c == u'('
            || c == u')' || c == u',' || (c.unicode() >= 0x80 && c.unicode() <= 0x9F)) {
            continue;
        }
        key.append(c);
    }
    return key;
}

// Replaces single precomposed letters only; a plain letter followed by a separate combining mark
// stays as it is.
QString normalizeDiacritics(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    const auto& map = accentMap();
    QString out = text;
    for (QChar& c : out) {
        const auto it = map.constFind(c);
        if (it != map.constEnd()) {
            c = *it;
        }
    }
    return out;
}

const Json* findDetachmentByName(const Json& doc, const QString& name)
{
    const Json& rows = table(doc, "detachment");
    const QString key = normalizeDetachmentName(name);
    const QString foldedKey = normalizeDiacritics(key);
    for (const Json& row : rows) {
        const QString rowKey = normalizeDetachmentName(text(column(row, "name")));
        // Equal keys are also equal after folding, so the first test merely saves the folding. The
        // first matching row in document order is returned.
        if (rowKey == key || normalizeDiacritics(rowKey) == foldedKey) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<const Json*> ruleComponents(const Json& doc, std::string_view ownerColumn,
                                        const std::vector<std::string>& ownerIds,
                                        std::initializer_list<std::string_view> types)
{
    std::vector<const Json*> kept;
    if (ownerIds.empty()) {
        return kept;
    }
    for (const Json& row : table(doc, "rule_container_component")) {
        const Json& owner = column(row, ownerColumn);
        if (owner.is_null()) {
            continue;
        }
        const auto ownerText = stdText(owner);
        if (std::find(ownerIds.begin(), ownerIds.end(), *ownerText) == ownerIds.end()) {
            continue;
        }
        const Json& type = column(row, "type");
        const bool typeKept = std::any_of(types.begin(), types.end(),
                                          [&type](std::string_view t) { return sameText(type, t); });
        if (typeKept) {
            kept.push_back(&row);
        }
    }
    // Numbered rows come first in ascending order, rows without a number after them: none, 2, 1
    // becomes 1, 2, none. The sort must be stable so that ties and unnumbered rows keep their
    // document order.
    std::stable_sort(kept.begin(), kept.end(), [](const Json* a, const Json* b) {
        const auto oa = numberOf(column(*a, "displayOrder"));
        const auto ob = numberOf(column(*b, "displayOrder"));
        if (oa && ob) {
            return *oa < *ob;
        }
        return oa.has_value() && !ob.has_value();
    });
    return kept;
}

// Empty parts are skipped so they add no separator of their own. Runs of three or more line breaks
// shrink to two, while one or two are kept: "a\n" and "\n\nb" join with four breaks and come out
// as "a\n\nb". Trailing breaks are removed, leading ones are not.
QString joinRuleParts(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts) {
        if (!p.isEmpty()) {
            kept.append(p);
        }
    }
    QString joined = kept.join(u'\n');
    QString out;
    out.reserve(joined.size());
    qsizetype i = 0;
    while (i < joined.size()) {
        if (joined[i] != u'\n') {
            out.append(joined[i++]);
            continue;
        }
        qsizetype j = i;
        while (j < joined.size() && joined[j] == u'\n') {
            ++j;
        }
        out.append(j - i >= 3 ? QStringLiteral("\n\n") : joined.mid(i, j - i));
        i = j;
    }
    while (out.endsWith(u'\n')) {
        out.chop(1);
    }
    return out;
}

// The final line break of a part decides the spacing, since joinRuleParts adds one more between
// parts. A header has none, so the next part follows directly on the next line; the other kinds
// end with one when they have content, which leaves a blank line after them.
QString buildDescriptionFromComponents(const std::vector<const Json*>& components)
{
    QStringList parts;
    for (const Json* row : components) {
        const QString type = textOrEmpty(column(*row, "type"));
        const QString textContent = cleanedColumn(*row, "textContent");
        QString part;
        if (type == u"header") {
            part = QStringLiteral("**") + textContent + QStringLiteral("**");
        } else if (type == u"accordion") {
            // Each field is added only when filled, so an accordion with nothing in it yields an
            // empty part, which joinRuleParts discards.
            const QString title = cleanedColumn(*row, "title");
            const QString subtitle = cleanedColumn(*row, "subtitle");
            if (!title.isEmpty()) {
                part += QStringLiteral("**") + title + QStringLiteral("**\n");
            }
            if (!subtitle.isEmpty()) {
                part += u'_' + subtitle + QStringLiteral("_\n");
            }
            if (!textContent.isEmpty()) {
                part += textContent + u'\n';
            }
        } else if (type == u"triggerEffectAccordion") {
            const QString title = cleanedColumn(*row, "title");
            const QString trigger = cleanedColumn(*row, "trigger");
            const QString effect = cleanedColumn(*row, "effect");
            if (!title.isEmpty()) {
                part += QStringLiteral("**") + title + QStringLiteral("**\n");
            }
            if (!trigger.isEmpty()) {
                part += QStringLiteral("**Trigger:** ") + trigger + u'\n';
            }
            if (!effect.isEmpty()) {
                part += QStringLiteral("**Effect:** ") + effect + u'\n';
            }
        } else if (type == u"image") {
            // Without alternative text the part is a bare line break, not an empty string, so it
            // survives the filter in joinRuleParts; the shrinking of long runs there keeps it from
            // widening the gap.
            part = cleanedColumn(*row, "altText") + u'\n';
        } else {
            // Any other type, including a missing one, is treated as plain text.
            part = textContent + u'\n';
        }
        parts.append(part);
    }
    return joinRuleParts(parts);
}

} // namespace varnhold::rules
