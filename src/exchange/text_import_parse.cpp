/*
 * Turns pasted army-list text into a roster of categories, units and nested items. Text is first
 * split into cleaned lines, then inspectImportText scores them for three layouts, and
 * parseImportText throws if nothing fits or else hands the lines to the matching parser. Each
 * parser reads a header first and then walks the body once, keeping the current category and unit
 * as state, so a line's meaning depends on the lines above it. When the gw or nr reading finds no
 * unit, the text is read again as detailed. Lines a parser can't place are collected in leftOut
 * and end up as warnings.
 */
#include "exchange/text_import.h"

#include <QRegularExpression>

namespace varnhold {

namespace {

using RE = QRegularExpression;
constexpr auto kNoCase = QRegularExpression::CaseInsensitiveOption;

// Only the right side is cut, because the indent on the left decides how bullets nest.
QString trimEnd(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).isSpace()) {
        --end;
    }
    return s.left(end);
}

// Counts whitespace characters, not columns. linesKeepingBlanks turns a tab into one space, so a
// tab adds 1 to the indent.
qsizetype leadingSpaces(const QString& line)
{
    qsizetype n = 0;
    while (n < line.size() && line.at(n).isSpace()) {
        ++n;
    }
    return n;
}

// The match is greedy: it runs from the first "(" to the last ")" of the line and takes the spaces
// on both sides with it. Callers that need the points have to read them before removing this.
const RE& parenthesised()
{
    static const RE re(QStringLiteral(R"(\s*\(.*\)\s*)"));
    return re;
}

bool isNrHeaderLine(const QString& line)
{
    const QString s = line.mid(leadingSpaces(line));
    return s.startsWith(u"+ FACTION KEYWORD:") || s.startsWith(u"+ DETACHMENT:")
        || s.startsWith(u"+ TOTAL ARMY POINTS:");
}

// Matches labels such as "Char1:" or "char12:" at the start of the line. This alone does not make
// a text nr; a header line is needed too.
bool isNrCharLine(const QString& line)
{
    static const RE re(QStringLiteral(R"(^Char\d+:)"), kNoCase);
    return re.match(line.trimmed()).hasMatch();
}

// Lowercasing first lets both patterns do without the case option. "(95 pts)" and "(2000 Points)"
// count, while "(about 95 pts)" does not, since the digits must follow the bracket directly.
bool hasPointsMarker(const QString& line)
{
    static const RE points(QStringLiteral(R"(\(\d+\s*points?\))"));
    static const RE pts(QStringLiteral(R"(\(\d+\s*pts?\))"));
    const QString s = line.trimmed().toLower();
    return s.contains(u'(') && s.contains(u')') && (points.match(s).hasMatch() || pts.match(s).hasMatch());
}

// A digit anywhere disqualifies the line, which keeps shouted unit lines such as "2X GUARD" from
// opening a category. At least one A-Z letter is required, because a line of pure punctuation also
// equals its own upper case.
bool isAllCapsHeading(const QString& line)
{
    const QString s = line.trimmed();
    if (s.size() <= 2) {
        return false;
    }
    bool letter = false;
    for (QChar c : s) {
        if (c.isDigit()) {
            return false;
        }
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            letter = true;
        }
    }
    return letter && s == s.toUpper();
}

bool isExportMarker(const QString& line)
{
    return line.toLower().startsWith(u"exported with app version:");
}

bool isBulletWithCount(const QString& line)
{
    static const RE re(QStringLiteral(R"(\d+x)"));
    return line.contains(u'\u2022') && re.match(line).hasMatch();
}

const RE& bulletMarker()
{
    static const RE re(QStringLiteral("^[\u2022\\-\\*]\\s+"));
    return re;
}

bool isBulletLine(const QString& line)
{
    static const RE re(QStringLiteral("^\\s*[\u2022\\-\\*]\\s+"));
    return re.match(line).hasMatch();
}

// The points must close the line: "2x Guard (95 pts)" matches, "Guard (95 pts) extra" does not.
bool isUnitPointsLine(const QString& line)
{
    static const RE re(QStringLiteral(R"(^(\d+x\s+)?(.+)\((\d+\s*(pts?|points?))\)$)"), kNoCase);
    return re.match(line.trimmed()).hasMatch();
}

// Looks for points in the title on the first line and in the battle size on the third. The
// positions only hold if blank lines were dropped beforehand.
bool hasGwHeaderBlock(const QStringList& lines)
{
    return lines.size() >= 4 && hasPointsMarker(lines[0]) && hasPointsMarker(lines[2]);
}

// True when " - " still splits the line after its brackets are gone, so a dash inside the brackets
// does not count.
bool isDetailedHeader(const QString& first)
{
    QString cleaned = first;
    cleaned.remove(parenthesised());
    return cleaned.trimmed().split(QStringLiteral(" - ")).size() > 1;
}

// Starts at 2 and needs 3 to be taken as gw. Two capital headings and two lines with points give 2
// + 0 + 1 = 3. Without the headings the same text gets 2 - 2 + 1 = 1, and only more evidence, such
// as the export line's 3, lifts it over the mark.
int gwScore(const QStringList& lines)
{
    int allCaps = 0;
    int markers = 0;
    bool exportMarker = false;
    bool bulletCount = false;
    for (const auto& line : lines) {
        allCaps += isAllCapsHeading(line) ? 1 : 0;
        markers += hasPointsMarker(line) ? 1 : 0;
        exportMarker = exportMarker || isExportMarker(line);
        bulletCount = bulletCount || isBulletWithCount(line);
    }
    int score = 2;
    score += exportMarker ? 3 : 0;
    score -= allCaps < 2 ? 2 : 0;
    // The header block is itself made of two lines with points, so when it is there the markers
    // point below is earned as well, 3 in all.
    score += hasGwHeaderBlock(lines) ? 2 : 0;
    score += markers > 1 ? 1 : 0;
    score += bulletCount ? 1 : 0;
    return score;
}

bool isNr(const QStringList& lines)
{
    bool header = false;
    bool chars = false;
    for (const auto& line : lines) {
        header = header || isNrHeaderLine(line);
        chars = chars || isNrCharLine(line);
    }
    return header && chars;
}

// One bullet line before it is placed in the tree. The indent is kept only to find the parent; it
// does not reach the ParsedItem.
struct Bullet {
    QString name;
    qint64 count = 1;
    qsizetype indent = 0;
    bool isEnhancement = false;
    bool isWarlord = false;
};

// The stack holds index paths, not pointers: appending to a list of values may move it.
struct Nesting {
    // Indents grow strictly from bottom to top, because add() removes equal or deeper entries
    // before it pushes. The path {2, 0} means items[2].children[0] of the unit being filled.
    QList<QPair<qsizetype, QList<qsizetype>>> stack; // indent, path of indices

    // Has to run whenever the current unit changes: the paths index into one unit's items and
    // would point at wrong or absent entries in another.
    void clear() { stack.clear(); }

    // Files the bullet under the nearest earlier one with a smaller indent, or directly under the
    // unit if there is none. With indents 0, 2, 2, 0 the first is a top item, the next two become
    // its children, and the last is a top item again.
    void add(ParsedUnit& unit, const Bullet& bullet)
    {
        ParsedItem item;
        item.name = bullet.name;
        item.count = bullet.count;
        item.isEnhancement = bullet.isEnhancement;
        item.isWarlord = bullet.isWarlord;
        // Equal indents are removed too, which makes the new bullet a sibling of the previous one
        // and not its child.
        while (!stack.isEmpty() && stack.last().first >= bullet.indent) {
            stack.removeLast();
        }
        QList<qsizetype> path;
        if (stack.isEmpty()) {
            unit.items.append(item);
            path = {unit.items.size() - 1};
        } else {
            path = stack.last().second;
            // The walk goes down from the unit each time. The pointer lives only until the append
            // to parent->children, which can move the children but not the parent itself.
            ParsedItem* parent = &unit.items[path[0]];
            for (qsizetype i = 1; i < path.size(); ++i) {
                parent = &parent->children[path[i]];
            }
            parent->children.append(item);
            path.append(parent->children.size() - 1);
        }
        stack.append({bullet.indent, path});
    }
};

struct Header {
    QString name;
    std::optional<QString> hint;
    std::optional<QString> detachment;
    std::optional<qint64> points;
    bool hasHeader = false;
    qsizetype lineCount = 1;
    QStringList warnings;
};

// "Iron Host - Reds - Vanguard (2000 Points)" gives the name "Iron Host", the hint "Reds", the
// detachment "Vanguard" and 2000 points. The points come from the untouched line, since the
// brackets are removed before the split. Without " - " the whole cleaned line is the name and
// hasHeader stays false.
Header parseDetailedHeader(const QString& line)
{
    Header h;
    static const RE points(QStringLiteral(R"(\((\d+)\s*Points?\))"), kNoCase);
    if (const auto m = points.match(line); m.hasMatch()) {
        bool ok = false;
        const qint64 v = m.captured(1).toLongLong(&ok);
        // A number too large for qint64 leaves the points unset instead of storing a false 0.
        if (ok) {
            h.points = v;
        }
    }
    QString cleaned = line;
    cleaned.remove(parenthesised());
    cleaned = cleaned.trimmed();
    QStringList parts = cleaned.split(QStringLiteral(" - "));
    for (auto& p : parts) {
        p = p.trimmed();
    }
    if (parts.size() >= 2) {
        h.name = parts[0];
        h.hint = parts[1];
        if (parts.size() >= 3) {
            h.detachment = parts[2];
        }
        h.hasHeader = true;
    } else {
        h.name = cleaned;
    }
    return h;
}

// Takes the count from the front first and then the points from the end: "2x Guard (95 pts)"
// becomes count 2 and name "Guard". The points are recognised only to cut them off; they are not
// stored in the unit. A count that overflows stays part of the name.
ParsedUnit parseUnitLine(const QString& trimmed)
{
    static const RE counted(QStringLiteral(R"(^(\d+)x\s+(.*)$)"), kNoCase);
    static const RE pts(QStringLiteral(R"(^(.*?)\s*\((\d+)\s*pts?\)$)"), kNoCase);
    // This app writes a unit of 0 points with empty parentheses.
    static const RE noPoints(QStringLiteral(R"(^(.*\S)\s*\(\s*\)$)"));
    ParsedUnit unit;
    QString text = trimmed;
    if (const auto m = counted.match(trimmed); m.hasMatch()) {
        bool ok = false;
        const qint64 n = m.captured(1).toLongLong(&ok);
        if (ok) {
            unit.count = n;
            text = m.captured(2).trimmed();
        }
    }
    // Only the last bracket is cut here, so "Guard (Old) (95 pts)" keeps the name "Guard (Old)".
    if (const auto m = pts.match(text); m.hasMatch()) {
        unit.name = m.captured(1).trimmed();
    } else if (const auto z = noPoints.match(text); z.hasMatch()) {
        unit.name = z.captured(1).trimmed();
    } else if (text.contains(u'(') && text.contains(u')')) {
        // Reached for brackets the two patterns above don't know, such as "Guard (95 points)",
        // where the full word does not match pts.
        unit.name = QString(text).remove(parenthesised()).trimmed();
    } else {
        unit.name = text;
    }
    return unit;
}

// Returns nothing for a line without a marker, which tells parseDetailedLines that the line is a
// unit. The order inside is indent, marker, count, then prefix, so "  - 1x E: Relic" yields indent
// 2, count 1 and the enhancement "Relic".
std::optional<Bullet> parseDetailedBullet(const QString& line)
{
    const qsizetype indent = leadingSpaces(line);
    QString rest = line.mid(indent);
    const auto marker = bulletMarker().match(rest);
    if (!marker.hasMatch()) {
        return std::nullopt;
    }
    rest = rest.mid(marker.capturedLength());
    Bullet b;
    b.indent = indent;
    if (const auto counted = extractPrefixedCount(rest)) {
        b.count = counted->count;
        b.name = counted->name;
    } else {
        b.name = rest.trimmed();
    }
    static const RE enhancement(QStringLiteral(R"(^Enhancement:\s*(.+)$)"), kNoCase);
    if (b.name.toLower().startsWith(u"e:")) {
        b.isEnhancement = true;
        b.name = b.name.mid(2).trimmed();
    } else if (const auto m = enhancement.match(b.name); m.hasMatch()) {
        // The "wtc" body writes enhancements in full.
        b.isEnhancement = true;
        b.name = m.captured(1).trimmed();
    }
    // Compared with the whole name, after the count and any prefix are off, so a longer name that
    // merely contains the word is not flagged.
    b.isWarlord = b.name.toLower() == u"warlord";
    return b;
}

// Looser than the detailed version: a marker, a leading count or "Enhancement:" is each enough, so
// "3x Rifle" without a marker is an item. With none of them the result is empty and the caller
// reports the line as unread.
std::optional<Bullet> parseGwBullet(const QString& line)
{
    static const RE enhancement(QStringLiteral(R"(^Enhancement:\s*(.+)$)"), kNoCase);
    const qsizetype indent = leadingSpaces(line);
    QString rest = line.mid(indent);
    bool marked = false;
    if (const auto m = bulletMarker().match(rest); m.hasMatch()) {
        rest = rest.mid(m.capturedLength());
        marked = true;
    }
    const auto counted = extractPrefixedCount(rest);
    Bullet b;
    b.indent = indent;
    if (!marked && !counted) {
        const auto m = enhancement.match(rest);
        if (!m.hasMatch()) {
            return std::nullopt;
        }
        b.name = m.captured(1).trimmed();
        b.isEnhancement = true;
        return b;
    }
    b.count = counted ? counted->count : 1;
    b.name = counted ? counted->name : rest.trimmed();
    if (const auto m = enhancement.match(b.name); m.hasMatch()) {
        b.name = m.captured(1).trimmed();
        b.isEnhancement = true;
    } else if (b.name.toLower().startsWith(u"e:")) {
        b.isEnhancement = true;
    }
    // Cuts "E:" for both ways of getting here: the branch above only sets the flag, and a name
    // behind "Enhancement:" can still carry the short prefix.
    if (b.isEnhancement && b.name.toLower().startsWith(u"e:")) {
        b.name = b.name.mid(2).trimmed();
    }
    b.isWarlord = b.name.toLower() == u"warlord";
    return b;
}

Header parseGwHeader(const QStringList& lines)
{
    Header h;
    static const RE points(QStringLiteral(R"(\((\d+)\s*points?\))"), kNoCase);
    static const RE battleSize(QStringLiteral(R"(^(Strike Force|Incursion|Onslaught)\s*\(\d+\s*points?\)$)"), kNoCase);
    // value(0) yields an empty string for an empty list, where an index would be out of range.
    const QString first = lines.value(0);
    if (const auto m = points.match(first); m.hasMatch()) {
        h.points = m.captured(1).toLongLong();
        h.name = QString(first).remove(parenthesised()).trimmed();
    } else {
        h.name = first;
    }
    QStringList hints;
    qsizetype i = 1;
    qsizetype sizeLine = -1;
    for (; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (t.isEmpty()) {
            continue;
        }
        if (battleSize.match(t).hasMatch()) {
            sizeLine = i;
            break;
        }
        hints << t;
    }
    if (sizeLine >= 0) {
        // The title's points win. The battle size is a limit, not the list's own total, and only
        // fills in when the title has no number.
        if (!h.points) {
            if (const auto m = points.match(lines[sizeLine]); m.hasMatch()) {
                h.points = m.captured(1).toLongLong();
            }
        }
        if (!hints.isEmpty()) {
            h.hint = hints.join(QStringLiteral(" | "));
        }
        h.lineCount = sizeLine + 1;
        // The first non-blank line after the size is the detachment, and lineCount moves past it
        // so that the body does not read it again.
        for (qsizetype j = sizeLine + 1; j < lines.size(); ++j) {
            if (!lines[j].trimmed().isEmpty()) {
                h.detachment = lines[j].trimmed();
                h.lineCount = j + 1;
                break;
            }
        }
    } else {
        if (hints.size() >= 2) {
            h.hint = hints.first();
            h.detachment = hints.last();
        } else if (hints.size() == 1) {
            h.hint = hints.first();
        }
        h.lineCount = 1;
    }
    if (!h.hint) {
        h.warnings << QStringLiteral("GW header did not include a faction line.");
    }
    // For this layout a header means that a faction line was found; points or a detachment alone
    // don't set it.
    h.hasHeader = h.hint.has_value();
    return h;
}

// Turns capital headings into category names, for the nr layout as well. Only "characters" and
// "dedicated transports" change their wording, to the singular; other headings get a capital at
// the start of each word, so "ALLIED UNITS" becomes "Allied Units".
QString normalizeGwCategoryName(const QString& heading)
{
    const QString key = heading.trimmed().toLower();
    if (key == u"characters") {
        return QStringLiteral("Character");
    }
    if (key == u"battleline") {
        return QStringLiteral("Battleline");
    }
    if (key == u"dedicated transports") {
        return QStringLiteral("Dedicated Transport");
    }
    if (key == u"other datasheets") {
        return QStringLiteral("Other Datasheets");
    }
    QStringList pieces = heading.trimmed().split(u' ');
    for (auto& p : pieces) {
        if (!p.isEmpty()) {
            p = p.left(1).toUpper() + p.mid(1).toLower();
        }
    }
    return pieces.join(u' ');
}

// Units that come before the first heading need a home, so a category "Units" is made on first use
// and current is set to it. The returned reference holds only until the next append to categories.
ParsedCategory& currentCategory(QList<ParsedCategory>& categories, qsizetype& current)
{
    if (current < 0) {
        categories.append(ParsedCategory{QStringLiteral("Units"), {}});
        current = categories.size() - 1;
    }
    return categories[current];
}

// A wtc header is rewritten as one detailed header line in front of the remaining lines, so one
// parser serves both. linesWithBlanks can be passed unchanged because the trailer is found by
// counting from the end, where the two lists still agree.
ParsedRoster detailedReading(const TextImportInspection& inspection)
{
    if (const auto wtc = extractWtcHeader(inspection.lines)) {
        return parseDetailedLines(QStringList{wtc->headerLine} + wtc->remainingLines, inspection.linesWithBlanks);
    }
    return parseDetailedLines(inspection.lines, inspection.linesWithBlanks);
}

} // namespace

QString textLayoutName(TextLayout layout)
{
    switch (layout) {
    case TextLayout::Gw:
        return QStringLiteral("gw");
    case TextLayout::Nr:
        return QStringLiteral("nr");
    case TextLayout::Detailed:
        // Leaves the switch for the shared return below, so a value outside the enum also gets a
        // name.
        break;
    }
    return QStringLiteral("detailed");
}

namespace {

QStringList linesKeepingBlanks(const QString& text)
{
    QString plain = text;
    // The literal " - " and ": " separators need plain spaces, so non-breaking spaces and tabs are
    // replaced before anything is matched. Dropping the carriage return makes Windows line ends
    // work.
    plain.replace(QChar(0x00A0), u' ').replace(u'\t', u' ').remove(u'\r');
    QStringList lines;
    for (const auto& piece : plain.split(u'\n')) {
        // A line of spaces only becomes empty here, which is what the later isEmpty() tests count
        // as blank.
        lines << trimEnd(piece);
    }
    return lines;
}

} // namespace

QStringList importTextLines(const QString& text)
{
    QStringList lines = linesKeepingBlanks(text);
    lines.removeIf([](const QString& line) { return line.isEmpty(); });
    return lines;
}

// An unknown key gives an invalid QVariant. That includes every key but lineCount when the text
// was empty.
QVariant TextImportInspection::signal(const QString& key) const
{
    for (const auto& [k, v] : signalValues) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

qsizetype ParsedRoster::unitCount() const
{
    qsizetype n = 0;
    for (const auto& c : categories) {
        n += c.units.size();
    }
    return n;
}

// Accepts "(2x) Rifle", "2x Rifle", "2× Rifle" and "2 Rifle". "2xRifle" is refused because the
// form without brackets needs a space before the name, and a lone "3x" is refused because nothing
// would be left as the name.
std::optional<PrefixedCount> extractPrefixedCount(const QString& text)
{
    static const RE paren(QStringLiteral("^\\(\\s*(\\d+)\\s*[x\u00D7]?\\s*\\)\\s*(.+)$"), kNoCase);
    static const RE bare(QStringLiteral("^(\\d+)\\s*[x\u00D7]?\\s+(.+)$"), kNoCase);
    const QString t = text.trimmed();
    // Both patterns begin with a bracket or a digit; most names do neither.
    if (t.isEmpty() || !(t.front() == u'(' || (t.front() >= u'0' && t.front() <= u'9'))) {
        return std::nullopt;
    }
    for (const RE* re : {&paren, &bare}) {
        const auto m = re->match(t);
        if (!m.hasMatch()) {
            continue;
        }
        bool ok = false;
        const qint64 n = m.captured(1).toLongLong(&ok);
        const QString rest = m.captured(2).trimmed();
        // A count that overflows is treated as no count at all, so the caller keeps the full text
        // as the name.
        if (ok && !rest.isEmpty()) {
            return PrefixedCount{n, rest};
        }
    }
    return std::nullopt;
}

// Reads the block between the first line and the next one starting with "+++". It is strict on
// purpose of the match: a player, team or link line must be present, and list name, factions,
// detachment and points must all have a value, otherwise the text is left to the other layouts.
std::optional<WtcHeader> extractWtcHeader(const QStringList& lines)
{
    if (lines.isEmpty() || !lines.first().trimmed().startsWith(u"+++")) {
        return std::nullopt;
    }
    qsizetype close = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().startsWith(u"+++")) {
            close = i;
            break;
        }
    }
    if (close < 0) {
        return std::nullopt;
    }
    bool identity = false;
    QString listName;
    QString factions;
    QString detachment;
    std::optional<qint64> points;
    for (qsizetype i = 1; i < close; ++i) {
        const QString line = lines[i].trimmed();
        const QString lower = line.toLower();
        // A key line that itself starts with "+" is how parseNrHeader's format writes its keys, so
        // this block is not a wtc one.
        if (line.startsWith(u'+')) {
            return std::nullopt;
        }
        if (lower.startsWith(u"player name:") || lower.startsWith(u"team name:")
            || lower.startsWith(u"interactive list link:")) {
            identity = true;
        }
        auto rest = [&](const char* prefix) { return line.mid(qsizetype(strlen(prefix))).trimmed(); };
        if (lower.startsWith(u"list name:")) {
            listName = rest("list name:");
        } else if (lower.startsWith(u"factions used:")) {
            factions = rest("factions used:");
        } else if (lower.startsWith(u"detachment rule:")) {
            detachment = rest("detachment rule:");
        } else if (lower.startsWith(u"army points:")) {
            // Collecting digits alone copes with separators and units: "2,000 pts" gives 2000. No
            // digits at all makes toLongLong fail, and the header is then refused below.
            QString digits;
            for (QChar c : rest("army points:")) {
                if (c >= u'0' && c <= u'9') {
                    digits += c;
                }
            }
            bool ok = false;
            const qint64 v = digits.toLongLong(&ok);
            points = ok ? std::optional<qint64>(v) : std::nullopt;
        }
    }
    if (!identity || listName.isEmpty() || factions.isEmpty() || detachment.isEmpty() || !points) {
        return std::nullopt;
    }
    // Builds the exact shape parseDetailedHeader takes apart, "name - factions - detachment (2000
    // Points)". A change to the separators or the word Points has to be made in both places.
    return WtcHeader{listName + QStringLiteral(" - ") + factions + QStringLiteral(" - ") + detachment
                         + QStringLiteral(" (") + QString::number(*points) + QStringLiteral(" Points)"),
                     lines.mid(close + 1)};
}

// Decides whether the text is known and records the evidence; it does not parse units. Both line
// lists are kept in the result because the parsers work without blanks while the notes at the end
// need them.
TextImportInspection inspectImportText(const QString& text)
{
    TextImportInspection result;
    result.linesWithBlanks = linesKeepingBlanks(text);
    result.lines = result.linesWithBlanks;
    result.lines.removeIf([](const QString& line) { return line.isEmpty(); });
    const QStringList& lines = result.lines;
    if (lines.isEmpty()) {
        result.detectedFormat = QStringLiteral("unknown");
        result.rejectionReason = QStringLiteral("No content provided.");
        result.signalValues = {{QStringLiteral("lineCount"), 0}};
        return result;
    }
    bool nrHeader = false;
    bool nrChar = false;
    int allCaps = 0;
    int markers = 0;
    bool exportMarker = false;
    bool bulletCount = false;
    int categories = 0;
    int bullets = 0;
    int unitPts = 0;
    for (const auto& line : lines) {
        nrHeader = nrHeader || isNrHeaderLine(line);
        nrChar = nrChar || isNrCharLine(line);
        allCaps += isAllCapsHeading(line) ? 1 : 0;
        markers += hasPointsMarker(line) ? 1 : 0;
        exportMarker = exportMarker || isExportMarker(line);
        bulletCount = bulletCount || isBulletWithCount(line);
        // Counts any line ending in a colon, which is the same test parseDetailedLines uses to
        // open a category.
        categories += line.trimmed().endsWith(u':') ? 1 : 0;
        bullets += isBulletLine(line) ? 1 : 0;
        unitPts += isUnitPointsLine(line) ? 1 : 0;
    }
    const int score = gwScore(lines);
    const bool wtc = extractWtcHeader(lines).has_value();
    // The wtc check is needed beside the first one, as the first line of such a text is only the
    // "+++" rule and has nothing to split.
    const bool detailedHeader = isDetailedHeader(lines.first()) || wtc;
    const bool nr = nrHeader && nrChar;
    // The same threshold stands in detectLayout. If they differ, the reported format and the
    // parser that runs no longer agree.
    const bool gw = score >= 3;
    result.signalValues = {
        {QStringLiteral("lineCount"), int(lines.size())},
        {QStringLiteral("nrHeader"), nrHeader},
        {QStringLiteral("nrCharLines"), nrChar},
        {QStringLiteral("gwScore"), score},
        {QStringLiteral("gwAllCapsHeaders"), allCaps},
        {QStringLiteral("gwHeaderBlock"), hasGwHeaderBlock(lines)},
        {QStringLiteral("gwPointMarkers"), markers},
        {QStringLiteral("gwExportMarker"), exportMarker},
        {QStringLiteral("gwBulletNx"), bulletCount},
        {QStringLiteral("detailedHeader"), detailedHeader},
        {QStringLiteral("wtcHeader"), wtc},
        {QStringLiteral("detailedCategoryHeaders"), categories},
        {QStringLiteral("detailedBulletLines"), bullets},
        {QStringLiteral("detailedUnitPtsLines"), unitPts},
    };
    // Without a header, one unit line with points is required, together with a category line or at
    // least two bullets. Points alone or bullets alone are too common in ordinary text.
    result.recognized = nr || gw || detailedHeader || (categories >= 1 && unitPts >= 1)
                     || (bullets >= 2 && unitPts >= 1);
    // Detailed is also the name reported for a text that is not recognised, so callers have to
    // look at recognized first.
    result.detectedFormat = nr ? QStringLiteral("nr") : gw ? QStringLiteral("gw") : QStringLiteral("detailed");
    if (!result.recognized) {
        auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
        result.rejectionReason =
            QStringLiteral("Signals did not meet known-format thresholds: NR(header=%1,char=%2), GW(score=%3), "
                           "Detailed(header=%4,categories=%5,unitPts=%6,bullets=%7).")
                .arg(b(nrHeader), b(nrChar))
                .arg(score)
                .arg(b(detailedHeader))
                .arg(categories)
                .arg(unitPts)
                .arg(bullets);
    }
    return result;
}

// nr is tested first because its lists can have capital headings and points too: two of each
// already give a gw score of 3.
TextLayout detectLayout(const QStringList& lines)
{
    if (isNr(lines)) {
        return TextLayout::Nr;
    }
    return gwScore(lines) >= 3 ? TextLayout::Gw : TextLayout::Detailed;
}

namespace {

// Our own export closes with the roster's notes and counters under these two
// headings, after every unit; no category of the game is named so.
bool isExportTrailerStart(const QString& line)
{
    // Compared without trimming and with exact case, so an indented "Notes:" is not taken for the
    // start of the trailer.
    return line == u"Notes:" || line == u"Counters:";
}

QString unreadLine(const QString& line)
{
    return QStringLiteral("Line not read: ") + line.trimmed();
}

// A roster is built without notes or counters: each one the text carries is named.
// A note is a blank line, its name line ending in ":" and its text, which may
// have lines ending in ":" too; a counter is "name: value". Without the blank
// lines every line of a note that ends in ":" reads as a name.
QStringList trailerLeftOut(const QStringList& lines, bool blanksKept)
{
    // The greedy name runs up to the last ": " before the number, so "Turn: wounds: -2" is the
    // counter "Turn: wounds" with the value -2.
    static const RE counter(QStringLiteral(R"(^(.*): (-?\d+)$)"));
    QStringList out;
    enum { Notes, Counters } section = Notes;
    // True at the start of a section and after a blank line, the two places where a note's name
    // can stand. In "Plan:", "Steps:", "move" with blanks kept, only "Plan" is reported; "Steps:"
    // follows directly and is text.
    bool nameNext = true;
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            nameNext = true;
        } else if (line == u"Notes:") {
            section = Notes;
            nameNext = true;
        } else if (line == u"Counters:") {
            section = Counters;
        } else if (section == Notes) {
            if (line.endsWith(u':') && (nameNext || !blanksKept)) {
                out << QStringLiteral("Note not imported: ") + line.chopped(1).trimmed();
            }
            nameNext = false;
        } else if (counter.match(line).hasMatch()) {
            out << QStringLiteral("Counter not imported: ") + line.trimmed();
        } else {
            out << unreadLine(line);
        }
    }
    return out;
}

// The last `count` lines of the text with the blank lines among them; none
// when the text has fewer.
QStringList lastLinesWithBlanks(const QStringList& linesWithBlanks, qsizetype count)
{
    // Counts non-blank lines backwards. For "A", "Notes:", "", "Plan:", "move" and a count of 3 it
    // passes "move" and "Plan:", skips the blank and stops at "Notes:", returning the last four
    // entries.
    for (qsizetype i = linesWithBlanks.size() - 1; i >= 0 && count > 0; --i) {
        if (!linesWithBlanks[i].isEmpty() && --count == 0) {
            return linesWithBlanks.mid(i);
        }
    }
    return {};
}

} // namespace

// The first line is the header; after it a colon at the end opens a category, a marker makes an
// item, and whatever remains is a unit. lines must hold no blanks, as an empty one would become a
// unit without a name.
ParsedRoster parseDetailedLines(const QStringList& lines, const QStringList& linesWithBlanks)
{
    ParsedRoster roster;
    roster.format = TextLayout::Detailed;
    if (lines.isEmpty()) {
        return roster;
    }
    const Header header = parseDetailedHeader(lines.first());
    roster.name = header.name;
    roster.catalogueHint = header.hint;
    roster.detachment = header.detachment;
    roster.points = header.points;
    roster.hasHeader = header.hasHeader;
    Nesting nesting;
    qsizetype category = -1;
    // Points into the units of the current category, which an append may move. It is therefore set
    // anew after each unit is appended and cleared when a category is added.
    ParsedUnit* unit = nullptr;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        // Must come before the colon test, which would otherwise open categories named "Notes" and
        // "Counters".
        if (isExportTrailerStart(lines[i])) {
            // lines.size() - i is the number of non-blank lines from here to the end, which
            // locates the same place in the list with blanks. An empty result means that list was
            // not supplied or is too short, and the trailer is then read without blanks.
            const QStringList trailer = lastLinesWithBlanks(linesWithBlanks, lines.size() - i);
            roster.leftOut << (trailer.isEmpty() ? trailerLeftOut(lines.mid(i), false) : trailerLeftOut(trailer, true));
            break;
        }
        if (trimmed.endsWith(u':')) {
            roster.categories.append(ParsedCategory{trimmed.chopped(1), {}});
            category = roster.categories.size() - 1;
            nesting.clear();
            unit = nullptr;
        } else if (const auto bullet = parseDetailedBullet(lines[i])) {
            if (unit) {
                nesting.add(*unit, *bullet);
            } else {
                // A bullet directly under a category has no unit to belong to, so it is reported
                // and not attached to the unit of the category before.
                roster.leftOut << unreadLine(trimmed);
            }
        } else {
            ParsedCategory& c = currentCategory(roster.categories, category);
            c.units.append(parseUnitLine(trimmed));
            unit = &c.units.last();
            nesting.clear();
        }
    }
    return roster;
}

// Reads the body from where parseGwHeader stopped. The tests run from narrow to wide: heading,
// unit with points, then bullet. Blank lines are expected to be gone, since an empty one would
// count as unknown structure.
ParsedRoster parseGwLines(const QStringList& lines)
{
    static const RE unitLine(QStringLiteral(R"(^(.*?)\s*\((\d+)\s*points?\)$)"), kNoCase);
    ParsedRoster roster;
    roster.format = TextLayout::Gw;
    const Header header = parseGwHeader(lines);
    roster.name = header.name;
    roster.catalogueHint = header.hint;
    roster.detachment = header.detachment;
    roster.points = header.points;
    roster.hasHeader = header.hasHeader;
    roster.warnings = header.warnings;
    Nesting nesting;
    qsizetype category = -1;
    ParsedUnit* unit = nullptr;
    for (qsizetype i = header.lineCount; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.toLower().startsWith(u"exported with")) {
            continue;
        }
        if (isAllCapsHeading(trimmed)) {
            roster.categories.append(ParsedCategory{normalizeGwCategoryName(trimmed), {}});
            category = roster.categories.size() - 1;
            nesting.clear();
            unit = nullptr;
        } else if (const auto m = unitLine.match(trimmed); m.hasMatch()) {
            ParsedCategory& c = currentCategory(roster.categories, category);
            c.units.append(ParsedUnit{m.captured(1).trimmed(), std::nullopt, {}});
            unit = &c.units.last();
            nesting.clear();
        } else if (const auto bullet = parseGwBullet(lines[i])) {
            if (unit) {
                nesting.add(*unit, *bullet);
            } else {
                roster.leftOut << unreadLine(trimmed);
            }
        } else {
            // validateParsedRoster reads this flag and warns only if there was no header either. A
            // hint or detachment that is unset compares unequal to the line, so the line is still
            // reported.
            roster.hasUnknownStructure = true;
            // Without a battle size the header's lines are read again as body.
            if (trimmed != header.hint && trimmed != header.detachment) {
                roster.leftOut << unreadLine(trimmed);
            }
        }
    }
    return roster;
}

namespace {

const RE& charLabel()
{
    static const RE re(QStringLiteral(R"(^Char\d+:\s*)"), kNoCase);
    return re;
}

QStringList splitGearList(const QString& text)
{
    QStringList out;
    for (const auto& piece : text.split(u',')) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) {
            out << t;
        }
    }
    return out;
}

// Sorting makes the key independent of the order, so "Rifle, Knife" and "Knife, Rifle" compare
// equal. Repeated names stay in the key, while the children's counts are left out.
QString gearKey(const ParsedItem& item)
{
    QStringList keys;
    for (const auto& child : item.children) {
        const QString k = normalizeEntryName(child.name);
        if (!k.isEmpty()) {
            keys << k;
        }
    }
    keys.sort();
    return keys.join(u'+');
}

// Gear is listed per model, so each child takes the model count: 5 models with "Rifle, Knife" give
// 5 rifles and 5 knives.
ParsedItem nrItem(const QString& name, qint64 count, const QString& gear)
{
    ParsedItem item;
    item.name = name;
    item.count = count;
    for (const auto& piece : splitGearList(gear)) {
        ParsedItem child;
        child.name = piece;
        child.count = count;
        item.children << child;
    }
    return item;
}

} // namespace

// The label has to go first, since it has a colon of its own: "Char1: Captain: Sword" becomes
// "Captain: Sword" and then "Captain".
QString extractNrUnitName(const QString& text)
{
    QString t = text;
    t.remove(charLabel());
    t = t.trimmed();
    const qsizetype colon = t.indexOf(u':');
    return (colon >= 0 ? t.left(colon) : t).trimmed();
}

// Cuts one letter, a final "z" or "s": "Riders" gives "Rider". Names ending in "ss" and one-letter
// names stay as they are.
QString singularizeName(const QString& name)
{
    if (name.size() > 1 && name.endsWith(u'z')) {
        return name.chopped(1);
    }
    if (name.size() > 1 && name.endsWith(u's') && !name.endsWith(QStringLiteral("ss"))) {
        return name.chopped(1);
    }
    return name;
}

// Reads lines starting with "+" or "&" up to the first other line, which becomes bodyStart. Keys
// are matched without regard to case and unknown ones are passed over. The values for warlord and
// enhancements can only be applied later, when the units are known.
NrHeader parseNrHeader(const QStringList& lines)
{
    static const RE keyMarker(QStringLiteral(R"(^[\+\&]\s*)"));
    static const RE enhancementOn(QStringLiteral(R"(^(.*?)\s*\(on\s+(.+)\)$)"), kNoCase);
    NrHeader h;
    QString listName;
    QString playerName;
    bool ended = false;
    for (qsizetype i = 0; i < lines.size() && !ended; ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith(QStringLiteral("+++"))) {
            // Moves the start past the rule but goes on reading, because a rule may open the
            // header as well as close it.
            h.bodyStart = i + 1;
            continue;
        }
        if (!line.startsWith(u'+') && !line.startsWith(u'&')) {
            h.bodyStart = i;
            ended = true;
            break;
        }
        const QString key = QString(line).remove(keyMarker);
        auto rest = [&](const char* prefix) { return key.mid(qsizetype(strlen(prefix))).trimmed(); };
        const QString lower = key.toLower();
        if (lower.startsWith(u"faction keyword:")) {
            h.factionKeyword = rest("faction keyword:");
        } else if (lower.startsWith(u"player name:")) {
            playerName = rest("player name:");
        } else if (lower.startsWith(u"detachment:")) {
            h.detachment = rest("detachment:");
        } else if (lower.startsWith(u"total army points:")) {
            QString digits;
            for (QChar c : line) {
                if (c >= u'0' && c <= u'9') {
                    digits += c;
                }
            }
            bool ok = false;
            const qint64 v = digits.toLongLong(&ok);
            h.points = ok ? std::optional<qint64>(v) : std::nullopt;
        } else if (lower.startsWith(u"warlord:")) {
            h.warlord = extractNrUnitName(rest("warlord:"));
        } else if (lower.startsWith(u"enhancement:")) {
            // "Relic (on Char2: Captain)" files "Relic" under the normalised name of "Captain".
            // applyNrUnitHeaderExtras looks it up with the same normalisation, and both sides have
            // to stay alike.
            if (const auto m = enhancementOn.match(rest("enhancement:")); m.hasMatch()) {
                const QString name = m.captured(1).trimmed();
                const QString unit = extractNrUnitName(m.captured(2));
                if (!name.isEmpty() && !unit.isEmpty()) {
                    h.enhancementsByUnit[normalizeEntryName(unit)] << name;
                }
            }
        } else if (lower.startsWith(u"list name:")) {
            listName = rest("list name:");
        }
    }
    // The list name comes first, then one made from the player name, and a fixed text last, so the
    // roster has a name in each case.
    h.name = !listName.isEmpty()     ? listName
           : !playerName.isEmpty()   ? playerName + QStringLiteral("'s list")
                                     : QStringLiteral("Imported NR List");
    if (!h.factionKeyword) {
        h.warnings << QStringLiteral("NR header missing faction keyword.");
    }
    // Any one of the three is enough here, unlike the gw header, which needs the faction line.
    h.hasHeader = h.factionKeyword || h.detachment || h.points;
    return h;
}

// The points in brackets are what makes a line a unit. "Char1: 1x Captain (95 pts): Warlord,
// Sword" gives count 1, the name "Captain" and two items, the first flagged as warlord. Bulleted
// lines are refused because they describe models.
std::optional<ParsedUnit> parseNrUnitLine(const QString& line)
{
    static const RE unitLine(QStringLiteral(R"(^(\d+)x\s+(.+?)\s*(\((\d+)\s*pts?\))(?:\s*:\s*(.+))?$)"), kNoCase);
    QString text = line;
    text.remove(charLabel());
    text = text.trimmed();
    if (text.startsWith(u'\u2022') || text.startsWith(u'-')) {
        return std::nullopt;
    }
    const auto m = unitLine.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = m.captured(1).toLongLong(&ok);
    ParsedUnit unit;
    unit.name = m.captured(2).trimmed();
    if (!ok || unit.name.isEmpty()) {
        return std::nullopt;
    }
    unit.count = count;
    for (const auto& piece : splitGearList(m.captured(5).trimmed())) {
        ParsedItem item;
        item.name = piece;
        item.isWarlord = piece.toLower() == u"warlord";
        unit.items << item;
    }
    return unit;
}

std::optional<ParsedItem> parseNrModelLine(const QString& line)
{
    static const RE bullet(QStringLiteral("^[\u2022\\-\\*]\\s*"));
    static const RE points(QStringLiteral(R"(\(\s*\d+\s*pts?\s*\))"), kNoCase);
    static const RE model(QStringLiteral(R"(^(\d+)x\s+(.+?)(?:\s*\((.+)\))?$)"));
    QString text = line;
    text.remove(bullet);
    text = text.trimmed();
    // A line with points is a unit, and parseNrLines tries this function first while a unit is
    // open. Without the check the next unit would be swallowed as a model of the current one.
    if (points.match(text).hasMatch()) {
        return std::nullopt;
    }
    const auto m = model.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = m.captured(1).toLongLong(&ok);
    const QString name = m.captured(2).trimmed();
    if (!ok || name.isEmpty()) {
        return std::nullopt;
    }
    const QString gear = m.captured(3).trimmed();
    // The gear stays in the name as well as in the children: "4x Trooper (Rifle)" is named
    // "Trooper (Rifle)". Models with different gear thus keep different names, and a following
    // "with" line inherits the full one.
    return nrItem(gear.isEmpty() ? name : name + QStringLiteral(" (") + gear + u')', count, gear);
}

// Such a line names no model, so it borrows the last one or, failing that, the unit's name without
// its plural ending. "5 with Rifle" directly under "Riders" makes 5 "Rider" with 5 rifles. The
// line must come in trimmed.
std::optional<ParsedItem> parseNrWithLine(const QString& line, const std::optional<QString>& lastModel,
                                          const QString& unitName)
{
    static const RE with(QStringLiteral(R"(^(\d+)\s+with\s+(.+)$)"), kNoCase);
    const auto m = with.match(line);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = m.captured(1).toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return nrItem(lastModel ? *lastModel : singularizeName(unitName), count, m.captured(2));
}

// Adds what the header said about this unit as ordinary items, matching on normalised names so
// that case or spelling rules live in one function.
void applyNrUnitHeaderExtras(ParsedUnit& unit, const NrHeader& header)
{
    const QString key = normalizeEntryName(unit.name);
    if (header.warlord && normalizeEntryName(*header.warlord) == key) {
        ParsedItem warlord;
        warlord.name = QStringLiteral("Warlord");
        warlord.isWarlord = true;
        unit.items << warlord;
    }
    for (const auto& name : header.enhancementsByUnit.value(key)) {
        ParsedItem enhancement;
        enhancement.name = name;
        enhancement.isEnhancement = true;
        unit.items << enhancement;
    }
}

// Headings come first, then the lines that only make sense inside a unit, and unit lines last. A
// line that none of them takes is reported and marks the structure as unknown.
ParsedRoster parseNrLines(const QStringList& lines)
{
    static const RE enhancement(QStringLiteral(R"(^Enhancement:\s*(.+)$)"), kNoCase);
    const NrHeader header = parseNrHeader(lines);
    ParsedRoster roster;
    roster.format = TextLayout::Nr;
    roster.name = header.name;
    roster.catalogueHint = header.factionKeyword;
    roster.detachment = header.detachment;
    roster.points = header.points;
    roster.hasHeader = header.hasHeader;
    roster.warnings = header.warnings;
    qsizetype category = -1;   // index into roster.categories
    ParsedUnit* unit = nullptr;
    std::optional<QString> lastModel;
    qsizetype lastItem = -1;   // index into unit->items
    for (qsizetype i = header.bodyStart; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Lines with "+" belong to the header format and can still appear after bodyStart, for
        // instance as a closing rule.
        if (line.isEmpty() || line.startsWith(u'+')) {
            continue;
        }
        if (isAllCapsHeading(line)) {
            roster.categories << ParsedCategory{normalizeGwCategoryName(line), {}};
            category = roster.categories.size() - 1;
            unit = nullptr;
            lastModel.reset();
            lastItem = -1;
            continue;
        }
        if (unit) {
            if (const auto m = enhancement.match(line); m.hasMatch()) {
                ParsedItem item;
                // Drops the cost in brackets behind the name, so the item is called the same as
                // one taken from the header.
                item.name = m.captured(1).remove(parenthesised()).trimmed();
                item.isEnhancement = true;
                unit->items << item;
                // lastItem is left on the model above, so a "with" line after the enhancement
                // still refers to that model.
                continue;
            }
            if (const auto model = parseNrModelLine(line)) {
                unit->items << *model;
                lastItem = unit->items.size() - 1;
                lastModel = model->name;
                continue;
            }
            if (const auto with = parseNrWithLine(line, lastModel, unit->name)) {
                // A "with" line for the same name and count describes the model just read, not
                // further models. After "5x Trooper", "5 with Rifle" fills in its empty children,
                // and a second "5 with Rifle" is dropped as a repeat. A different count or other
                // gear makes a new item.
                if (lastItem >= 0) {
                    ParsedItem& last = unit->items[lastItem];
                    if (normalizeEntryName(last.name) == normalizeEntryName(with->name)
                        && last.count == with->count) {
                        if (last.children.isEmpty()) {
                            last.children = with->children;
                            continue;
                        }
                        if (gearKey(last) == gearKey(*with)) {
                            continue;
                        }
                    }
                }
                unit->items << *with;
                lastItem = unit->items.size() - 1;
                continue;
            }
        }
        if (auto parsed = parseNrUnitLine(line)) {
            if (category < 0) {
                roster.categories << ParsedCategory{QStringLiteral("Units"), {}};
                category = roster.categories.size() - 1;
            }
            // Done before the unit is copied into the roster. lastItem is reset below, so a "with"
            // line cannot merge into the items added here.
            applyNrUnitHeaderExtras(*parsed, header);
            roster.categories[category].units << *parsed;
            unit = &roster.categories[category].units.last();
            lastModel.reset();
            lastItem = -1;
        } else {
            roster.hasUnknownStructure = true;
            roster.leftOut << unreadLine(line);
        }
    }
    return roster;
}

// Throws TextImportFormatError for unrecognised text. It does not check that units were found
// after the fallback; that is left to validateParsedRoster.
ParsedRoster parseImportText(const QString& text)
{
    const auto inspection = inspectImportText(text);
    if (!inspection.recognized) {
        throw TextImportFormatError(
            QStringLiteral("Text format is not recognized as Varnhold detailed, GW, or New Recruit. ")
            + inspection.rejectionReason);
    }
    const TextLayout layout = detectLayout(inspection.lines);
    // Applied at each return and only there, so that the lines left out by the reading that counts
    // follow the parser's own warnings.
    auto withLeftOut = [](ParsedRoster roster) {
        roster.warnings << roster.leftOut;
        return roster;
    };
    if (layout == TextLayout::Detailed) {
        return withLeftOut(detailedReading(inspection));
    }
    ParsedRoster first = layout == TextLayout::Gw ? parseGwLines(inspection.lines) : parseNrLines(inspection.lines);
    first.format = layout;
    if (first.unitCount() > 0) {
        return withLeftOut(std::move(first));
    }
    // What the first reading left out, the second reads again.
    ParsedRoster fallback = detailedReading(inspection);
    // The plain assignment loses nothing, because parseDetailedLines reports through leftOut and
    // does not write warnings itself.
    fallback.warnings = first.warnings;
    fallback.warnings << (layout == TextLayout::Gw ? QStringLiteral("GW") : QStringLiteral("NR"))
                             + QStringLiteral(" format detection failed; falling back to detailed parser.");
    return withLeftOut(std::move(fallback));
}

// Throws when there is nothing to import and returns a warning when the result is merely doubtful.
// The categories are checked first to give the more exact message, as no categories also means no
// units.
QStringList validateParsedRoster(const ParsedRoster& roster)
{
    if (roster.categories.isEmpty()) {
        throw TextImportFormatError(QStringLiteral("No unit categories detected."));
    }
    if (roster.unitCount() == 0) {
        throw TextImportFormatError(QStringLiteral("No units detected."));
    }
    // A found header outweighs unknown lines, which parseImportText has already listed one by one.
    if (!roster.hasHeader && roster.hasUnknownStructure) {
        return {QStringLiteral("Unrecognized list format detected. Import completed with best-effort parsing.")};
    }
    return {};
}

} // namespace varnhold
