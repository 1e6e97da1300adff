#pragma once

// In-game tracking of one-shot weapons and once-per-battle abilities: the id
// of a tracked profile, its stored text form and the preference keys. Ids
// taken from a roster are escaped wherever they become part of a key or of a
// tracking id, so a roster made elsewhere cannot smuggle separators in.

#include "gamedata/army_list.h"

#include <QList>
#include <QPair>
#include <QString>

namespace varnhold {

enum class PlaySide { Player, Opponent };
enum class UseKind { Weapon, Ability };

// Escapes the characters that separate keys, entries and counts ('%', ':',
// ',', '/', '\\', '=', ';'); text without them stays as it is.
QString escapeTrackingPart(const QString& part);

// Top-level selection id, holder key (entry id, or id when that is empty) and
// profile id, each escaped, joined by "::".
QString trackingId(const Selection& top, const Selection& holder, const Profile& profile);

// Ordered use counts; no entry ever holds less than 1.
class UseCounts {
public:
    int count(const QString& id) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    const QList<QPair<QString, int>>& entries() const { return m_entries; }
    // Adds one use while below max; true when something changed.
    bool increment(const QString& id, int max);
    // Gives one use back; true when something changed.
    bool decrement(const QString& id);
    void clear() { m_entries.clear(); }

    QString toStored() const;
    static UseCounts fromStored(const QString& text);

private:
    void set(const QString& id, int count);
    QList<QPair<QString, int>> m_entries;
};

bool hasOneShotKeyword(const Profile& profile);
bool hasOncePerBattleDescription(const Profile& profile);
bool isWeaponProfile(const Profile& profile);
bool isAbilityProfile(const Profile& profile);

QString usedKey(UseKind kind, PlaySide side, const QString& rosterId);
QString legacyUsedKey(UseKind kind, const QString& rosterId);
// Every key a reset of the roster removes.
QStringList trackingKeysOf(const QString& rosterId);

int maxWeaponCountForSelection(const Selection& selection);
int usedWeaponCountForSelection(const UseCounts& weapons, const Selection& selection, const Selection& top);
bool hasUsedWeapons(const UseCounts& weapons, const Selection& selection, const Selection& top);
bool hasUsedAbilities(const UseCounts& abilities, const Selection& selection, const Selection* top = nullptr);

// The first selection of the unit's tree, depth first, that carries the
// profile (same id, or same name and type name).
const Selection* holderOf(const Selection& unit, const Profile& profile);

} // namespace varnhold
