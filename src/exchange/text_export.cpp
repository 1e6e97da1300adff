/*
 * Writes a roster as text in one of several styles. generateTextExportNow builds a Writer and
 * joins header, body and trailer; generateTextExport does the same, but for "wtc" first waits a
 * limited time for a share link. The "wtc" body must exist before its header, since the header
 * reads the enhancements back out of the body's lines. Other styles group selections by primary
 * category and write them as bullets or as merged lines, with collectWargear supplying the gear.
 * Cost texts are worked out against the context's current roster when there is one.
 */
#include "exchange/text_export.h"

#include "engine/app_controller.h"
#include "core/async.h"
#include "engine/cost_service.h"
#include "exchange/internal/exchange_log.h"

#include <QHash>
#include <QRegularExpression>


#include <algorithm>
#include <stdexcept>

namespace varnhold {

namespace {

const QString kUnit = QStringLiteral("unit");
const QString kModel = QStringLiteral("model");
const QString kConfiguration = QStringLiteral("Configuration");

bool isUnitOrModel(const Selection& s)
{
    return s.type && (*s.type == kUnit || *s.type == kModel);
}

bool isPaid(const Selection& s)
{
    for (const auto& cost : orEmpty(s.costs)) {
        if (cost.name == u"pts") {
            return CostService::parseWholeNumber(cost.value) > 0;
        }
    }
    return false;
}

bool hasCategory(const Selection& s, QStringView name)
{
    for (const auto& c : orEmpty(s.categories)) {
        if (c.name == name) {
            return true;
        }
    }
    return false;
}

// Looks at the selection's own categories and at one level of children; a child named "Character"
// further down does not count.
bool isCharacter(const Selection& s)
{
    if (hasCategory(s, u"Character")) {
        return true;
    }
    for (const auto& child : orEmpty(s.selections)) {
        if (child->name == u"Character") {
            return true;
        }
    }
    return false;
}

QString primaryCategory(const Selection& s)
{
    for (const auto& c : orEmpty(s.categories)) {
        if (c.primary) {
            return c.name;
        }
    }
    return QStringLiteral("Uncategorized");
}

void sortByName(QList<SelectionPtr>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const SelectionPtr& a, const SelectionPtr& b) { return a->name < b->name; });
}

// The list is searched from the front instead of hashed because its order, first appearance, is
// the order in which gear is written.
void addCount(GearCounts& counts, const QString& key, qint64 n)
{
    for (auto& entry : counts) {
        if (entry.first == key) {
            entry.second += n;
            return;
        }
    }
    counts.append({key, n});
}

// Counts below two are written without a number: Bolter 2 and Knife 1 give "2x Bolter, Knife".
QString gearText(const GearCounts& gear)
{
    QStringList parts;
    for (const auto& [text, count] : gear) {
        parts << (count >= 2 ? QString::number(count) + QStringLiteral("x ") + text : text);
    }
    return parts.join(QStringLiteral(", "));
}

// Fewest first; the stable sort leaves equal counts in order of first appearance, so 2, 1, 1 puts
// both singles ahead of the pair.
GearCounts sortedByCount(GearCounts gear)
{
    std::stable_sort(gear.begin(), gear.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    return gear;
}

bool hasWarlord(const Selection& s)
{
    if (hasCategory(s, u"Warlord")) {
        return true;
    }
    for (const auto& child : orEmpty(s.selections)) {
        if (hasWarlord(*child)) {
            return true;
        }
    }
    return false;
}

// Adds each nested model's own number at every depth, without multiplying by its parent's. The
// selection itself is not counted: a unit holding one leader and nine troopers gives 10.
qint64 modelsBelow(const Selection& s)
{
    qint64 n = 0;
    for (const auto& child : orEmpty(s.selections)) {
        if (child->type && *child->type == kModel) {
            n += child->number;
        }
        n += modelsBelow(*child);
    }
    return n;
}

// Takes what follows the last hyphen: "Imperium - Space Marines" gives "Space Marines". An empty
// name splits into one empty piece, so constLast has something to return.
QString faction(const QString& catalogue)
{
    return catalogue.split(QLatin1Char('-')).constLast().trimmed();
}

// Holds references to the roster, the pricing roster and the context, so all three must outlive
// it. The constructor refuses a roster without a force before any text is begun, and works out
// once the crusade flag and the detachment name that the other methods use.
class Writer {
public:
    Writer(const ArmyList& roster, const TextExportOptions& options, const TextExportContext& context)
        : m_roster(roster)
        , m_options(options)
        , m_pricing(context.currentRoster ? *context.currentRoster : roster)
        , m_context(context)
    {
        if (roster.forceCount() == 0) {
            throw std::runtime_error("The roster has no force");
        }
        m_crusade = m_cost.isCrusadeForce(roster);
        m_detachment = roster.detachmentName();
    }

    QString header() const
    {
        // The total must match the units listed: grouped() drops undeployed selections under the
        // same condition that chooses the deployed points here.
        const qint64 points = m_crusade && !m_options.includeUndeployed
                                  ? m_cost.calculateDeployedPoints(m_roster)
                                  : m_cost.calculateTotalPoints(m_roster);
        return m_roster.name + QStringLiteral(" - ") + faction(m_roster.catalogue) + QStringLiteral(" - ")
             + m_detachment + QStringLiteral(" (") + QString::number(points) + QStringLiteral(" Points)\n\n");
    }

    // The groups come from a hash without order, so the system's category list sets the sequence.
    // A group whose category is not in that list is not written.
    QString body(const QString& behavior) const
    {
        QString out;
        const auto groups = grouped();
        for (const auto& category : AppController::systemCategories()) {
            auto it = groups.constFind(category.name);
            if (it == groups.constEnd()) {
                continue;
            }
            QList<SelectionPtr> group = *it;
            sortByName(group);
            if (behavior == u"detailed") {
                writeDetailedGroup(out, category.name, group);
            } else {
                writeListGroup(out, behavior, category.name, group);
            }
        }
        return out;
    }

    // Sorts the top-level units and models of all forces into four fixed groups, then writes each
    // group by name. Undeployed units are not filtered out here, whatever the options say.
    QString wtcBody() const
    {
        static const char* const names[] = {"CHARACTERS", "BATTLELINE", "DEDICATED TRANSPORTS",
                                            "OTHER DATASHEETS"};
        QList<SelectionPtr> groups[4];
        for (const auto& force : m_roster.forces()) {
            for (const auto& s : force->selections) {
                if (!isUnitOrModel(*s)) {
                    continue;
                }
                // The tests run in order of rank, so a unit that is both Character and Battleline
                // lands under CHARACTERS; one that fits nowhere stays in the last group.
                int g = 3;
                if (hasCategory(*s, u"Epic Hero") || hasCategory(*s, u"Character")) {
                    g = 0;
                } else if (hasCategory(*s, u"Battleline")) {
                    g = 1;
                } else if (hasCategory(*s, u"Dedicated Transport")) {
                    g = 2;
                }
                groups[g].append(s);
            }
        }
        QString out;
        for (int g = 0; g < 4; ++g) {
            sortByName(groups[g]);
            if (!groups[g].isEmpty()) {
                out += QLatin1Char('\n') + QLatin1String(names[g]) + QStringLiteral(":\n");
            }
            for (const auto& unit : groups[g]) {
                out += unitLine(*unit);
                writeBullets(out, orEmpty(unit->selections), 1, isCharacter(*unit), true);
                out += QLatin1Char('\n');
            }
        }
        return out;
    }

    // The body is passed in finished, because enhancements() searches its lines. Blank player and
    // team names leave their lines out; the link line appears only with a link.
    QString wtcHeader(const QString& body, const std::optional<QString>& link) const
    {
        const QString rule = QString(63, QLatin1Char('+')) + QLatin1Char('\n');
        QString out = rule;
        if (const QString p = m_context.playerName.trimmed(); !p.isEmpty()) {
            out += QStringLiteral("Player Name: ") + p + QLatin1Char('\n');
        }
        if (const QString t = m_context.teamName.trimmed(); !t.isEmpty()) {
            out += QStringLiteral("Team Name: ") + t + QLatin1Char('\n');
        }
        out += QStringLiteral("List Name: ") + m_roster.name + QLatin1Char('\n');
        out += QStringLiteral("Factions Used: ") + factionsUsed() + QLatin1Char('\n');
        out += QStringLiteral("Army Points: ") + QString::number(m_cost.calculateTotalPoints(m_roster))
             + QLatin1Char('\n');
        out += QStringLiteral("Army Enhancements (list on which model): ") + enhancements(body)
             + QLatin1Char('\n');
        out += QStringLiteral("Detachment Rule: ") + m_detachment + QLatin1Char('\n');
        if (link) {
            out += QStringLiteral("Interactive List Link: ") + *link + QLatin1Char('\n');
        }
        out += rule;
        return out;
    }

    QString trailer() const
    {
        QString out;
        if (m_roster.notes && m_roster.notes->size() > 0) {
            out += QStringLiteral("\nNotes:\n");
            for (const auto& [name, text] : *m_roster.notes) {
                out += QLatin1Char('\n') + name + QStringLiteral(":\n") + text + QLatin1Char('\n');
            }
        }
        if (m_roster.counters && m_roster.counters->size() > 0) {
            out += QStringLiteral("\nCounters:\n");
            for (const auto& [name, value] : *m_roster.counters) {
                out += name + QStringLiteral(": ") + QString::number(value) + QLatin1Char('\n');
            }
        }
        return out;
    }

private:
    QHash<QString, QList<SelectionPtr>> grouped() const
    {
        QHash<QString, QList<SelectionPtr>> groups;
        for (const auto& force : m_roster.forces()) {
            for (const auto& s : force->selections) {
                if (m_crusade && !m_options.includeUndeployed && !s->isDeployed()) {
                    continue;
                }
                groups[primaryCategory(*s)].append(s);
            }
        }
        return groups;
    }

    // enhancements() recognises an owner by a line that ends like "(90 pts)", so a change to this
    // layout has to be made there too.
    QString unitLine(const Selection& s) const
    {
        return s.name + QStringLiteral(" (") + m_cost.getSelectionCostText(s, m_pricing)
             + QStringLiteral(")\n");
    }

    void writeDetailedGroup(QString& out, const QString& category, const QList<SelectionPtr>& group) const
    {
        if (category == kConfiguration) {
            return;
        }
        if (!group.isEmpty()) {
            out += QLatin1Char('\n') + category + QStringLiteral(":\n");
        }
        for (const auto& s : group) {
            if (!isUnitOrModel(*s)) {
                continue;
            }
            out += unitLine(*s);
            writeBullets(out, orEmpty(s->selections), 1, isCharacter(*s), false);
            out += QLatin1Char('\n');
        }
    }

    // Each depth indents by two spaces, so direct children of a unit stand two in and theirs four.
    // With sorted set, unpaid selections come before paid ones and each part is by name; otherwise
    // the roster's order stays. The character flag is handed down unchanged, so paid items at any
    // depth below a character are marked.
    void writeBullets(QString& out, const QList<SelectionPtr>& selections, int depth, bool character,
                      bool sorted) const
    {
        QList<SelectionPtr> list = selections;
        if (sorted) {
            QList<SelectionPtr> unpaid;
            QList<SelectionPtr> paid;
            for (const auto& s : selections) {
                (isPaid(*s) ? paid : unpaid).append(s);
            }
            sortByName(unpaid);
            sortByName(paid);
            list = unpaid + paid;
        }
        const QString indent(2 * depth, QLatin1Char(' '));
        for (const auto& s : list) {
            // An unnamed selection is passed over together with everything below it.
            if (s->name.isEmpty()) {
                continue;
            }
            out += indent + QStringLiteral("\u2022 ");
            if (s->number >= 2) {
                out += QString::number(s->number) + QStringLiteral("x ");
            }
            // The long mark belongs to "wtc", where enhancements() looks for it; the short one to
            // "detailed".
            if (character && isPaid(*s)) {
                out += sorted ? QStringLiteral("Enhancement: ") : QStringLiteral("E: ");
            }
            out += s->name + QLatin1Char('\n');
            if (s->selections && !s->selections->isEmpty()) {
                writeBullets(out, *s->selections, depth + 1, character, sorted);
            }
        }
    }

    // models tells the merging step how to print: a positive count is a squad size, 0 means there
    // is no size to show, and -1 marks a text that already carries its cost.
    struct Line {
        QString text;
        qint64 points;
        qint64 models;
    };

    // Works in two steps: one Line per unit or model, then lines with the same key merged into one
    // with a count and summed points. Two entries at 90 points each become "2x Name (180 pts)".
    void writeListGroup(QString& out, const QString& behavior, const QString& category,
                        const QList<SelectionPtr>& group) const
    {
        const bool superSimple = behavior == u"super_simple";
        const bool simple = behavior == u"simple" || superSimple;
        const bool shortStyle = behavior == u"short";
        QList<Line> lines;
        for (const auto& s : group) {
            if (!isUnitOrModel(*s)) {
                continue;
            }
            const QString warlord = simple && hasWarlord(*s) ? QStringLiteral(" - Warlord") : QString();
            const qint64 points = m_cost.calculateSelectionPoints(*s);
            if (simple && *s->type == kUnit) {
                // Characters get 0, which keeps the "(N models)" note and the squad number off
                // their lines.
                const qint64 models =
                    hasCategory(*s, u"Epic Hero") || hasCategory(*s, u"Character") ? 0 : modelsBelow(*s);
                QString text = s->name;
                if (!superSimple && models >= 2) {
                    text += QStringLiteral(" (") + QString::number(models) + QStringLiteral(" models)");
                }
                lines.append({text + warlord, points, models});
            } else if (simple) {
                // With this style and isTopLevel left false, only paid gear is collected, so a
                // model without any is written without a "with" part.
                const QString gear = gearText(collectWargear(*s, QStringLiteral("simple")));
                lines.append({s->name + (gear.isEmpty() ? QString() : QStringLiteral(" with ") + gear) + warlord,
                              points, 0});
            } else if (shortStyle) {
                // The true lets every direct child through, paid or not; below them only paid gear
                // is taken.
                const QString gear = gearText(sortedByCount(collectWargear(*s, QStringLiteral("short"), true)));
                lines.append({s->name + QStringLiteral(": ") + gear, points, 0});
            } else {
                // An unknown style: every direct child, deeper only paid ones, no markers.
                const QString gear = gearText(sortedByCount(collectWargear(*s, QStringLiteral("simple"), true)));
                lines.append({s->name + QStringLiteral(" (") + m_cost.getSelectionCostText(*s, m_pricing)
                                  + QStringLiteral("): ") + gear,
                              points, -1});
            }
        }
        struct Merged {
            Line line;
            qint64 count;
        };
        QList<QPair<QString, Merged>> merged;
        for (const auto& line : lines) {
            QString key = line.text;
            // The super_simple text leaves the squad size out, so it goes into the key: squads of
            // 5 and of 10 under one name stay on separate lines. The simple text already contains
            // the size. The control character keeps the number from running into a name.
            if (superSimple && line.models >= 2) {
                key += QLatin1Char('\x1f') + QString::number(line.models);
            }
            auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m.first == key; });
            if (it == merged.end()) {
                merged.append({key, Merged{line, 1}});
            } else {
                it->second.count += 1;
                it->second.line.points += line.points;
            }
        }
        for (const auto& [key, m] : merged) {
            if (m.line.models < 0) {
                out += m.line.text + QLatin1Char('\n');
                continue;
            }
            QString prefix;
            if (superSimple) {
                // Two squads of five give "2x5 Name", two entries without a size "2x Name", and
                // one squad of ten "10 Name".
                if (m.count >= 2 && m.line.models >= 2) {
                    prefix = QString::number(m.count) + QLatin1Char('x') + QString::number(m.line.models)
                           + QLatin1Char(' ');
                } else if (m.count >= 2) {
                    prefix = QString::number(m.count) + QStringLiteral("x ");
                } else if (m.line.models >= 2) {
                    prefix = QString::number(m.line.models) + QLatin1Char(' ');
                }
            } else if (m.count >= 2) {
                prefix = QString::number(m.count) + QStringLiteral("x ");
            }
            out += prefix + m.line.text + QStringLiteral(" (") + QString::number(m.line.points)
                 + QStringLiteral(" pts)\n");
        }
        if (!group.isEmpty() && category != kConfiguration && !superSimple) {
            out += QLatin1Char('\n');
        }
    }

    QString factionsUsed() const
    {
        const QString primary = m_roster.catalogue.isEmpty() ? QStringLiteral("Unknown") : faction(m_roster.catalogue);
        QStringList found;
        for (const auto& force : m_roster.forces()) {
            for (const auto& s : force->selections) {
                if (!isUnitOrModel(*s)) {
                    continue;
                }
                for (const auto& c : orEmpty(s->categories)) {
                    if (c.name.startsWith(u"Faction: ")) {
                        const QString name = c.name.mid(9).trimmed();
                        if (!name.isEmpty() && !found.contains(name)) {
                            found.append(name);
                        }
                    }
                }
            }
        }
        // The roster's own faction goes first and the rest by name. It is only moved, not added:
        // if no unit carries it, it is absent from the result.
        std::stable_sort(found.begin(), found.end(), [&](const QString& a, const QString& b) {
            if ((a == primary) != (b == primary)) {
                return a == primary;
            }
            return a < b;
        });
        return found.join(QStringLiteral(", "));
    }

    // Reads the finished text instead of the roster. For each enhancement bullet it walks upwards
    // past blank lines, bullets and group headings to the nearest line with a price, which names
    // the owner: "Captain (90 pts)" above "• Enhancement: Relic" gives "Relic (on Captain)".
    static QString enhancements(const QString& body)
    {
        static const QRegularExpression owner(QStringLiteral(R"(^(.+?)\s*\(\d+\s*pts\)$)"));
        static const QRegularExpression item(QStringLiteral(R"(•\s*(?:Enhancement:\s*)?(.+?)$)"));
        const QStringList lines = body.split(QLatin1Char('\n'));
        QStringList entries;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            if (!line.startsWith(u"\u2022") || !line.contains(u"Enhancement: ")) {
                continue;
            }
            QString who = QStringLiteral("Unknown");
            for (qsizetype j = i - 1; j >= 0; --j) {
                const QString prev = lines[j].trimmed();
                if (prev.isEmpty() || prev.startsWith(u"\u2022") || prev.startsWith(u"CHARACTERS:")
                    || prev.startsWith(u"BATTLELINE:") || prev.startsWith(u"DEDICATED TRANSPORTS:")
                    || prev.startsWith(u"OTHER DATASHEETS:")) {
                    continue;
                }
                const auto m = owner.match(prev);
                if (m.hasMatch()) {
                    who = m.captured(1).trimmed();
                    break;
                }
            }
            const auto m = item.match(line);
            entries << m.captured(1).trimmed() + QStringLiteral(" (on ") + who + QLatin1Char(')');
        }
        return entries.isEmpty() ? QStringLiteral("None") : entries.join(QStringLiteral(", "));
    }

    const ArmyList& m_roster;
    TextExportOptions m_options;
    const ArmyList& m_pricing;
    const TextExportContext& m_context;
    CostService m_cost;
    bool m_crusade = false;
    QString m_detachment;
};

} // namespace

// Recurses depth first and adds the counts found below to those here. A child's number is taken as
// it stands, not multiplied by its parent's. Which children are listed depends on the style:
// "simple" and "short" take paid ones, and unpaid ones only at the level called with isTopLevel;
// other styles take all.
GearCounts collectWargear(const Selection& selection, const QString& style, bool isTopLevel)
{
    const bool listsAll = style != u"simple" && style != u"short";
    const bool marks = style == u"short" || style == u"detailed";
    GearCounts counts;
    for (const auto& child : orEmpty(selection.selections)) {
        if (child->name.isEmpty()) {
            continue;
        }
        const bool paid = isPaid(*child);
        if (listsAll || isTopLevel || paid) {
            // The mark needs the direct holder to be a character, so paid gear held by an ordinary
            // model inside a character's unit stays unmarked.
            const QString key =
                marks && paid && isCharacter(selection) ? QStringLiteral("E: ") + child->name : child->name;
            addCount(counts, key, child->number);
        }
        for (const auto& [key, n] : collectWargear(*child, style, false)) {
            addCount(counts, key, n);
        }
    }
    return counts;
}

QString generateTextExportNow(const ArmyList& roster, const QString& behavior, const TextExportOptions& options,
                              const TextExportContext& context)
{
    Writer writer(roster, options, context);
    if (behavior == u"wtc") {
        const QString body = writer.wtcBody();
        return writer.wtcHeader(body, std::nullopt) + body + writer.trailer();
    }
    return writer.header() + writer.body(behavior) + writer.trailer();
}

// Takes its arguments by value so that they last across the wait for the link. An error raised
// here reaches the caller when the task is awaited.
QCoro::Task<QString> generateTextExport(ArmyListPtr roster, QString behavior, TextExportOptions options,
                                        TextExportContext context)
{
    if (!roster) {
        throw std::runtime_error("No roster");
    }
    if (behavior != u"wtc" || options.skipWebLink || !context.makeWebLink) {
        co_return generateTextExportNow(*roster, behavior, options, context);
    }
    Writer writer(*roster, options, context);
    // The body is fixed before the wait for the link, while header and trailer are read from the
    // roster after it.
    const QString body = writer.wtcBody();
    // The share goes on even when its link comes too late for this text.
    std::optional<QString> link;
    try {
        auto creation = context.makeWebLink(roster);
        auto limited = withTimeout(std::move(creation), context.webLinkLimit);
        link = co_await std::move(limited);
        // withTimeout gives an empty result when the limit passes, and wtcHeader then leaves the
        // link line out; a thrown error ends the same way.
        if (!link) {
            kExchangeLog.warning(QStringLiteral("[ExportService] Web link generation timed out during WTC export"));
            kExchangeLog.warning(QStringLiteral(
                "[ExportService] Web link generation timed out for WTC export, continuing without link"));
        }
    } catch (const std::exception& e) {
        kExchangeLog.warning(
            QStringLiteral("[ExportService] Failed to generate interactive list link for WTC export: ")
            + QString::fromUtf8(e.what()));
    }
    QString text = writer.wtcHeader(body, link) + body + writer.trailer();
    co_return text;
}

} // namespace varnhold

