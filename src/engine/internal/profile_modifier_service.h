#pragma once

// Modifiers that change profiles (stat blocks) instead of the selection itself:
// finds the profiles a modifier reaches from the selection that carries it,
// applies it once per recalculation, and splits a model selection when an
// upgrade taken for only some of its models changes them. Also applies the
// modifiers a profile carries itself.

#include "engine/internal/condition_evaluator.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace varnhold {

class ProfileModifierService {
public:
    explicit ProfileModifierService(ConditionEvaluator& evaluator);

    // Forgets the changes made and the selections split in the current pass.
    void clearAppliedModifiers();

    void handleProfileModifier(Selection& source, const Modifier& modifier,
                               const QList<ForcePtr>& forces, Selection& top);

    using ModifierEvaluator = std::function<bool(const Modifier&, const Subject&, const Selection&)>;
    using RepeatEvaluator = std::function<qint64(const Modifier&, const Subject& selection,
                                                 const Subject& source, const Selection* top)>;

    // The catalogue profile's own modifiers, applied to the selection's profile
    // of the same id. The values start from the catalogue's each pass, so the
    // changes do not pile up over recalculations that do not reset the unit.
    void applyProfileLocalModifiersToSelection(const Profile& catalogueProfile, Selection& selection,
                                               const Selection& top);
    void applyProfileLocalModifiersToSelection(const ModifierEvaluator& evaluateModifier,
                                               const RepeatEvaluator& evaluateRepeat,
                                               const Profile& catalogueProfile,
                                               Selection& selection, const Selection& top);

    // Display only: the profile's own modifiers applied to the given profile.
    static void applyProfileLocalModifiersForDisplay(const SelectionEntry& entry,
                                                     const ModifierEvaluator& evaluateModifier,
                                                     const RepeatEvaluator& evaluateRepeat,
                                                     const Selection& selection, Profile& profile,
                                                     const Selection& top);

    static bool doesModifierAffectProfile(const Modifier& modifier, const Profile& profile);

    static QString extractProfileType(const QString& affects);
    static QString extractCategoryEntryId(const QString& affects);
    static QString extractEntryIdPrefix(const QString& affects);

    // Applies a change count times (an increment or decrement as one scaled step).
    static void applyChange(Profile& profile, const Modifier& modifier, qint64 count = 1);

    struct Match {
        Selection* owner;
        qsizetype index;
        Profile& profile() const { return (*owner->profiles)[index]; }
    };
    static QList<Match> findProfilesRecursively(Selection& selection, const QString& typeName,
                                                const QString& categoryEntryId);

private:
    Selection& targetSelection(Selection& source, const QString& scope,
                               const QList<ForcePtr>& forces, Selection& top);
    Selection* findModelSelection(Selection& source, const QList<ForcePtr>& forces,
                                  Selection& top);
    void applyModifierToProfile(const Match& match, const Modifier& modifier);
    QString modifierKey(const Selection& owner, const Profile& profile,
                        const Modifier& modifier) const;
    QString profileKey(const Selection& owner, const QString& profileId) const;
    Selection& splitTarget(Selection& target);

    ConditionEvaluator& m_evaluator;
    QSet<QString> m_appliedModifiers;
    // Profiles changed by a profile-targeting modifier in this pass.
    QSet<QString> m_touchedProfiles;
    // For a selection split in this pass, the modified part that replaced it;
    // keyed by the selection object so two units never share an entry.
    QHash<QString, SelectionPtr> m_splitSelections;
    static QSet<QString> s_unknownAffectsPatterns;
};

} // namespace varnhold
