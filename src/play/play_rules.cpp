/*
 * Orders stratagems by whose turn they belong to, and writes the bullet lines that show a unit's
 * sub-selections with what has been used. For the lines, subSelectionLines first collects the ids
 * that pass the display test, then lists used abilities from outside them, then lets Lines::add
 * walk the tree. The order matters, because the second step reads the set filled by the first.
 */
#include "play/play_rules.h"

#include <QSet>

#include <algorithm>

namespace varnhold {

namespace {

// The plural needs its own test: "abilities" does not contain "ability".
bool isAbilityOrRule(const Profile& p)
{
    const QString type = p.typeName.toLower();
    return p.typeName == u"Abilities" || type.contains(u"ability") || type.contains(u"rule");
}

QString numberPrefix(const Selection& s)
{
    return s.number >= 2 ? QString::number(s.number) + QStringLiteral("x ") : QString();
}

// Holds references to the unit and inputs, so it must not outlive them.
struct Lines {
    const Selection& top;
    const SubSelectionInputs& in;
    QStringList out;

    bool usedWeapons(const Selection& s) const { return in.weapons && hasUsedWeapons(*in.weapons, s, top); }
    bool usedAbilities(const Selection& s) const { return in.abilities && hasUsedAbilities(*in.abilities, s, &top); }

    // Direct children are always shown; deeper ones need points or something used, so free, unused
    // gear stays out.
    bool shows(const Selection& child, int depth) const
    {
        return depth == 0 || (in.points && in.points(child) > 0) || usedWeapons(child) || usedAbilities(child);
    }

    void collectShown(const Selection& s, int depth, QSet<QString>& shown) const
    {
        for (const auto& child : orEmpty(s.selections)) {
            if (shows(*child, depth)) {
                shown.insert(child->id);
            }
            collectShown(*child, depth + 1, shown);
        }
    }

    // Used abilities of selections that get no line of their own.
    void unlinedAbilities(const Selection& s, const QSet<QString>& shown)
    {
        if (&s != &top && shown.contains(s.id)) {
            return;
        }
        for (const auto& p : orEmpty(s.profiles)) {
            if (!isAbilityOrRule(p) || !hasOncePerBattleDescription(p)) {
                continue;
            }
            // Needs `in.abilities`, which subSelectionLines checks before it calls this.
            const int used = in.abilities->count(trackingId(top, s, p));
            if (used < 1) {
                continue;
            }
            // A single selection reads "(used)" whatever the count; three with two uses give "3x
            // Smoke (2 used)".
            out << QStringLiteral("\u2022 ") + numberPrefix(s) + p.name
                       + (s.number < 2 ? QStringLiteral(" (used)") : QStringLiteral(" (%1 used)").arg(used));
        }
        for (const auto& child : orEmpty(s.selections)) {
            unlinedAbilities(*child, shown);
        }
    }

    void add(const Selection& s, int depth)
    {
        // A copy: viewing never reorders the roster.
        QList<SelectionPtr> children = orEmpty(s.selections);
        std::stable_sort(children.begin(), children.end(),
                         [](const SelectionPtr& a, const SelectionPtr& b) { return a->number < b->number; });
        for (const auto& child : children) {
            if (!shows(*child, depth)) {
                continue;
            }
            const bool w = usedWeapons(*child);
            const int u = in.weapons ? usedWeaponCountForSelection(*in.weapons, *child, top) : 0;
            const int m = maxWeaponCountForSelection(*child);
            const bool a = usedAbilities(*child);
            int v = 0;
            int n = 1;
            // The first once-per-battle ability alone decides v and n; later ones do not change
            // the label.
            for (const auto& p : orEmpty(child->profiles)) {
                if (isAbilityOrRule(p) && hasOncePerBattleDescription(p)) {
                    v = in.abilities ? in.abilities->count(trackingId(top, *child, p)) : 0;
                    n = int(std::max<qint64>(child->number, 1));
                    break;
                }
            }
            QString label = child->name;
            // With m 2 and u 1 the label ends in "(1 used)", with m 1 in plain "(used)". An
            // ability count is tried only when the weapon count does not apply.
            if (w && m > 1 && u > 0) {
                label += QStringLiteral(" (%1 used)").arg(u);
            } else if (a && n > 1 && v > 0) {
                label += QStringLiteral(" (%1 used)").arg(v);
            } else if (w || a) {
                label += QStringLiteral(" (used)");
            }
            out << QStringLiteral("\u2022 ") + numberPrefix(*child) + label;
            // Children follow their parent in the same flat list; depth feeds the display test,
            // not indentation.
            add(*child, depth + 1);
        }
    }
};

} // namespace

// Case is ignored, so "YourTurn" gives 1; an unknown key gives 3 and sorts last.
int stratagemTurnPriority(const QString& key)
{
    const QString k = key.toLower();
    if (k == u"eitherplayer") return 0;
    if (k == u"yourturn") return 1;
    if (k == u"opponentsturn") return 2;
    return 3;
}

// Builds on the numbers of stratagemTurnPriority, so a new turn there needs a case here too.
// Unknown keys give a null string.
QString stratagemTurn(const QString& key)
{
    switch (stratagemTurnPriority(key)) {
    case 0: return QStringLiteral("either");
    case 1: return QStringLiteral("your");
    case 2: return QStringLiteral("opponent");
    default: return {};
    }
}

QList<Stratagem> sortedStratagems(const QList<Stratagem>& stratagems)
{
    QList<Stratagem> out = stratagems;
    // Within a turn, names are compared without case, and full ties keep their given order.
    std::stable_sort(out.begin(), out.end(), [](const Stratagem& a, const Stratagem& b) {
        const int pa = stratagemTurnPriority(a.key);
        const int pb = stratagemTurnPriority(b.key);
        if (pa != pb) {
            return pa < pb;
        }
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

QStringList subSelectionLines(const Selection& unit, const Selection& top, const SubSelectionInputs& in)
{
    Lines lines{top, in, {}};
    QSet<QString> shown;
    lines.collectShown(unit, 0, shown);
    if (in.abilities && !in.abilities->isEmpty()) {
        lines.unlinedAbilities(unit, shown);
    }
    // A unit without children returns just its used abilities, if there are any.
    if (orEmpty(unit.selections).isEmpty()) {
        return lines.out;
    }
    lines.add(unit, 0);
    if (unit.attached && !unit.attached->isEmpty()) {
        QString host = in.topLevelName ? in.topLevelName(*unit.attached) : QString();
        lines.out << QStringLiteral("\u2022 Attached: ") + (host.isEmpty() ? QStringLiteral("Unknown Unit") : host);
    }
    return lines.out;
}

} // namespace varnhold
