/*
 * Turns a unit's profiles into the ordered list and the text lines that its card displays.
 * orderProfiles drops repeated ids, sorts, puts children behind their parents and moves the
 * entry's own profile to the top; profileViews then builds one map per profile in the order it is
 * given. The flag that the first reports through namedFirst has to reach the second, which leaves
 * the leading heading empty on the strength of it. Nothing is kept between calls.
 */
#include "ui/building/unit_card_rules.h"

#include "core/text_utils.h"

#include <QSet>

#include <algorithm>

namespace varnhold::unitcard {

namespace {
QString rich(const QString& text) { return TextUtils::toRichText(TextUtils::parseRichText(text)); }

// The prefix test is case-sensitive. A name such as "Leader: Captain" gives 3, and a name with
// none of the three prefixes gives 2, which places it between the saves and the leader entries.
int prefixRank(const QString& name)
{
    if (name.startsWith(QLatin1String("Invulnerable Save"))) {
        return 1;
    }
    if (name.startsWith(QLatin1String("Leader"))) {
        return 3;
    }
    if (name.startsWith(QLatin1String("Damaged"))) {
        return 4;
    }
    return 2;
}

// A profile without characteristics also counts as text only, because nothing in the loop rejects
// it. Keywords of "-" stand for none and are ignored, while a single other characteristic, such as
// Range, is enough for false.
bool isTextOnly(const Profile& profile)
{
    for (const Characteristic& c : profile.characteristics) {
        const bool description = c.name == QLatin1String("Description");
        const bool emptyKeywords = c.name == QLatin1String("Keywords") && c.value == QLatin1String("-");
        if (!description && !emptyKeywords) {
            return false;
        }
    }
    return true;
}
} // namespace

QList<Profile> orderProfiles(const QList<Profile>& profiles, const QString& entryName, bool* namedFirst)
{
    QList<Profile> unique;
    QSet<QString> seen;
    for (const Profile& p : profiles) {
        // The first profile with an id is kept and later ones are skipped, so the input order
        // decides which copy survives.
        if (!seen.contains(p.id)) {
            seen.insert(p.id);
            unique << p;
        }
    }
    QSet<QString> typeNames;
    for (const Profile& p : unique) {
        typeNames.insert(p.typeName);
    }
    // Within a rank, names that serve as another profile's type come first, because the grouping
    // below only looks forward. With "Pistol" of type "Weapon" and "Burst" of type "Pistol", the
    // name alone would put "Burst" first; this test puts "Pistol" ahead so that "Burst" can follow
    // it.
    std::stable_sort(unique.begin(), unique.end(), [&](const Profile& a, const Profile& b) {
        const int ra = prefixRank(a.name);
        const int rb = prefixRank(b.name);
        if (ra != rb) {
            return ra < rb;
        }
        const bool pa = typeNames.contains(a.name);
        const bool pb = typeNames.contains(b.name);
        if (pa != pb) {
            return pa;
        }
        return a.name < b.name;
    });
    // Children follow the profile whose name is their type.
    QList<Profile> grouped;
    QList<bool> placed(unique.size(), false);
    for (qsizetype i = 0; i < unique.size(); ++i) {
        if (placed[i]) {
            continue;
        }
        placed[i] = true;
        grouped << unique[i];
        // Children are pulled up in their sorted order. One with a lower rank than its parent was
        // placed earlier and stays there.
        for (qsizetype j = i + 1; j < unique.size(); ++j) {
            if (!placed[j] && unique[j].typeName == unique[i].name) {
                placed[j] = true;
                grouped << unique[j];
            }
        }
    }
    const auto named = std::find_if(grouped.begin(), grouped.end(), [&](const Profile& p) {
        return p.name.compare(entryName, Qt::CaseInsensitive) == 0;
    });
    const bool found = named != grouped.end();
    if (found) {
        // Copied before the erase, which invalidates the iterator.
        const Profile lead = *named;
        grouped.erase(named);
        grouped.prepend(lead);
    }
    if (namedFirst) {
        *namedFirst = found;
    }
    return grouped;
}

QVariantList profileViews(const QList<Profile>& ordered, bool namedFirst)
{
    QVariantList views;
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        const Profile& p = ordered[i];
        QString heading;
        // Ability names and names that already begin with the arrow are used as they are, so no
        // second arrow is added.
        if (i > 0 || !namedFirst) {
            const bool plain = p.typeName == QLatin1String("Abilities") || p.name.startsWith(QStringLiteral("\u27a4"));
            heading = plain ? p.name : QStringLiteral("\u27a4 ") + p.name;
        }
        const bool textOnly = isTextOnly(p);
        QStringList first;
        QStringList second;
        QStringList descriptions;
        for (const Characteristic& c : p.characteristics) {
            if (c.name == QLatin1String("Description")) {
                if (c.value != p.name) {
                    descriptions << rich(c.value);
                }
            }
        }
        if (!textOnly) {
            // Separate passes put Range before Keywords whatever the order in the data: Keywords
            // "Assault" followed by Range "24" still gives "Range: 24   Keywords: Assault".
            for (const Characteristic& c : p.characteristics) {
                if (c.name == QLatin1String("Range")) {
                    first << c.name + QStringLiteral(": ") + c.value;
                }
            }
            for (const Characteristic& c : p.characteristics) {
                if (c.name == QLatin1String("Keywords") && c.value != QLatin1String("-")) {
                    first << c.name + QStringLiteral(": ") + c.value;
                }
            }
            for (const Characteristic& c : p.characteristics) {
                if (c.name != QLatin1String("Range") && c.name != QLatin1String("Keywords")
                    && c.name != QLatin1String("Description")) {
                    // This line is shown as rich text, so the name is escaped here and the value
                    // goes through rich(); the entries of the first line are plain text and stay
                    // unescaped.
                    second << c.name.toHtmlEscaped() + QStringLiteral(": ") + rich(c.value);
                }
            }
        }
        views << QVariantMap{{QStringLiteral("heading"), heading},
                             {QStringLiteral("textOnly"), textOnly},
                             {QStringLiteral("line1"), first.join(QStringLiteral("   "))},
                             {QStringLiteral("line2"), second.join(QStringLiteral("&nbsp;&nbsp; "))},
                             {QStringLiteral("descriptions"), descriptions}};
    }
    return views;
}

} // namespace varnhold::unitcard
