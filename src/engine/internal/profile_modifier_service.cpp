/*
 * Changes the profiles of roster selections in two ways. handleProfileModifier picks a target by
 * the modifier's scope, collects the profiles its affects text names and changes them, splitting
 * the target when only part of its number is concerned. The profile-local methods apply modifiers
 * that a profile itself carries, to a selection's copy or to a profile for display. Sets of
 * applied modifiers and touched profiles prevent double changes and keep the local step from
 * undoing targeted ones, so clearAppliedModifiers must run between passes.
 */
#include "engine/internal/profile_modifier_service.h"

#include "engine/internal/characteristic_changes.h"
#include "engine/internal/id_path.h"
#include "engine/internal/saturating.h"
#include "engine/internal/engine_log.h"

namespace varnhold {

namespace {

const QString kPrefix = QStringLiteral("ProfileModifierService: ");
// These marks decide how an affects text is read: a leading "profiles." means the target's own
// profiles, ".recursive." includes everything below it, and the text after ".profiles." is the
// profile type.
constexpr QStringView kProfilesDot = u"profiles.";
constexpr QStringView kDotProfilesDot = u".profiles.";
constexpr QStringView kDotRecursiveDot = u".recursive.";

// A match is an owner and an index, so it holds only while the owner's profile list keeps its
// order.
QList<ProfileModifierService::Match> ownProfilesOfType(Selection& selection,
                                                       const QString& typeName)
{
    QList<ProfileModifierService::Match> out;
    if (!selection.profiles) {
        return out;
    }
    for (qsizetype i = 0; i < selection.profiles->size(); ++i) {
        if (selection.profiles->at(i).typeName == typeName) {
            out.append({&selection, i});
        }
    }
    return out;
}

QString identity(const Selection& s)
{
    // The object and its id: two units of one datasheet hold children with equal
    // ids, and an address freed within a pass never returns with the same id.
    return QString::number(quintptr(&s), 16) + u'/' + s.id;
}

} // namespace

// Static and left alone by clearAppliedModifiers, so an unknown text is logged once per run of the
// program and not once per pass.
QSet<QString> ProfileModifierService::s_unknownAffectsPatterns;

ProfileModifierService::ProfileModifierService(ConditionEvaluator& evaluator)
    : m_evaluator(evaluator)
{
}

// The keys contain object addresses and mean something only in the pass that made them. Keeping
// them after the profiles were reset would make applyModifierToProfile skip changes that are due
// again.
void ProfileModifierService::clearAppliedModifiers()
{
    m_appliedModifiers.clear();
    m_touchedProfiles.clear();
    m_splitSelections.clear();
}

// ---- affects texts ----------------------------------------------------------

QString ProfileModifierService::extractProfileType(const QString& affects)
{
    if (affects.startsWith(kProfilesDot)) {
        return affects.mid(kProfilesDot.size());
    }
    const auto at = affects.indexOf(kDotProfilesDot);
    if (at >= 0) {
        const auto start = at + kDotProfilesDot.size();
        // The type ends at a second mark, if there is one: "a.profiles.Unit.profiles.X" gives
        // "Unit".
        const auto next = affects.indexOf(kDotProfilesDot, start);
        return next < 0 ? affects.mid(start) : affects.mid(start, next - start);
    }
    kEngineLog.warning(kPrefix
                       + QStringLiteral("Could not extract profile type from affects: %1")
                             .arg(affects));
    return {};
}

QString ProfileModifierService::extractCategoryEntryId(const QString& affects)
{
    const auto at = affects.indexOf(kDotRecursiveDot);
    if (at < 0) {
        return {};
    }
    const QString rest = affects.mid(at + kDotRecursiveDot.size());
    // For "self.entries.recursive.ab-12.profiles.Unit" the rest is "ab-12.profiles.Unit" and the
    // result "ab-12". Without a category the rest is "profiles.Unit", which has no leading dot to
    // find, so the result is empty and stands for any category.
    const auto end = rest.indexOf(kDotProfilesDot);
    if (end < 0) {
        return {};
    }
    return rest.left(end);
}

QString ProfileModifierService::extractEntryIdPrefix(const QString& affects)
{
    if (affects.startsWith(kProfilesDot) || affects.startsWith(u"self.")
        || affects.contains(kDotRecursiveDot)) {
        return {};
    }
    const auto at = affects.indexOf(kDotProfilesDot);
    if (at < 0) {
        return {};
    }
    const QString before = affects.left(at);
    // An entry id is recognised by a hyphen and the lack of a dot: "ab-12.profiles.Unit" gives
    // "ab-12", while "entries.ab-12.profiles.Unit" gives nothing.
    if (before.contains(u'-') && !before.contains(u'.')) {
        return before;
    }
    return {};
}

bool ProfileModifierService::doesModifierAffectProfile(const Modifier& modifier,
                                                       const Profile& profile)
{
    // A modifier without an affects text concerns whatever profile it is asked about.
    if (!modifier.affects) {
        return true;
    }
    const QString& affects = *modifier.affects;
    if (affects.startsWith(kProfilesDot)) {
        return profile.typeName == QStringView(affects).mid(kProfilesDot.size());
    }
    const auto at = affects.lastIndexOf(kDotProfilesDot);
    // A text that ends right after the mark names no type and is treated as an unknown pattern.
    if (at >= 0 && at + kDotProfilesDot.size() < affects.size()) {
        return profile.typeName == QStringView(affects).mid(at + kDotProfilesDot.size());
    }
    // An unknown pattern counts as a match, so the modifier still takes effect; only the warning
    // is limited to the first time.
    if (!s_unknownAffectsPatterns.contains(affects)) {
        s_unknownAffectsPatterns.insert(affects);
        kEngineLog.warning(kPrefix + QStringLiteral("Unknown affects pattern: %1").arg(affects));
    }
    return true;
}

// ---- changes ----------------------------------------------------------------

void ProfileModifierService::applyChange(Profile& profile, const Modifier& modifier, qint64 count)
{
    // Callers pass a repeat count on unchecked, and a count of zero or less ends here without a
    // change.
    if (count < 1) {
        return;
    }
    if (modifier.field == u"annotation") {
        // Adding the same annotation again changes nothing.
        CharacteristicChanges::handleAnnotationModifier(profile, modifier);
        return;
    }
    if (count > 1 && (modifier.type == u"increment" || modifier.type == u"decrement")) {
        // Raising count times by a is raising once by count × a, also for the
        // clamped skills; one step keeps a huge count from looping.
        Modifier scaled = modifier;
        // A value of "2" with count 3 goes in once as "6". The copy leaves the caller's modifier
        // as it was.
        scaled.value = QString::number(sat::mul(sat::intOrZero(modifier.value), count));
        CharacteristicChanges::handleCharacteristicModifier(profile, scaled);
        return;
    }
    // Set, replace and append give the same value when repeated.
    CharacteristicChanges::handleCharacteristicModifier(profile, modifier);
}

// The owner is part of the key, so equal profile ids on two selections stay apart.
QString ProfileModifierService::profileKey(const Selection& owner, const QString& profileId) const
{
    return identity(owner) + u'_' + profileId;
}

// Describes the change and its target but not where the modifier came from, so equal changes from
// two sources land on a profile once.
QString ProfileModifierService::modifierKey(const Selection& owner, const Profile& profile,
                                            const Modifier& modifier) const
{
    return profileKey(owner, profile.id) + u'_' + modifier.type + u'_' + modifier.field + u'_'
        + modifier.value + u'_' + modifier.affects.value_or(QString());
}

void ProfileModifierService::applyModifierToProfile(const Match& match, const Modifier& modifier)
{
    Profile& profile = match.profile();
    const QString key = modifierKey(*match.owner, profile, modifier);
    if (m_appliedModifiers.contains(key)) {
        return;
    }
    m_appliedModifiers.insert(key);
    // Tells applyProfileLocalModifiersToSelection not to reset this profile, so that its own
    // changes build on this one.
    m_touchedProfiles.insert(profileKey(*match.owner, profile.id));
    applyChange(profile, modifier);
}

// ---- targets ----------------------------------------------------------------

QList<ProfileModifierService::Match>
ProfileModifierService::findProfilesRecursively(Selection& selection, const QString& typeName,
                                                const QString& categoryEntryId)
{
    QList<Match> out;
    bool qualifies = categoryEntryId.isEmpty();
    if (!qualifies && selection.categories) {
        for (const auto& c : *selection.categories) {
            if (c.entryId == categoryEntryId) {
                qualifies = true;
                break;
            }
        }
    }
    if (qualifies) {
        out.append(ownProfilesOfType(selection, typeName));
    }
    // The category test covers each selection by itself: children are searched even under a parent
    // that does not qualify, and a qualifying parent does not qualify its children. Matches of a
    // parent come before those of its children.
    for (const auto& child : orEmpty(selection.selections)) {
        if (child) {
            out.append(findProfilesRecursively(*child, typeName, categoryEntryId));
        }
    }
    return out;
}

Selection* ProfileModifierService::findModelSelection(Selection& source,
                                                      const QList<ForcePtr>& forces,
                                                      Selection& top)
{
    if (forces.isEmpty()) {
        return nullptr;
    }
    // A null first force gives an empty list for the parent lookup.
    const auto fallback = forces.constFirst() ? forces.constFirst()->selections
                                              : QList<SelectionPtr>();
    Selection* current = &source;
    // The source itself is looked at first. The limit of ten steps ends the walk even if the
    // parent lookups lead in a circle.
    for (int looked = 0; looked < 10; ++looked) {
        if (current->type && *current->type == u"model") {
            return current;
        }
        Selection& next = m_evaluator.getParentSelection(Subject::of(*current), fallback, top);
        // An empty id or the same selection again means there is nothing further up.
        if (next.id.isEmpty() || &next == current || next.id == current->id) {
            return nullptr;
        }
        current = &next;
    }
    return nullptr;
}

// Turns a scope into the selection whose profiles change: the parent for "upgrade" and "parent",
// the nearest model upwards for "model", top for "model-or-unit" and "root-entry", and the source
// for any other text or none.
Selection& ProfileModifierService::targetSelection(Selection& source, const QString& scope,
                                                   const QList<ForcePtr>& forces, Selection& top)
{
    if (scope == u"upgrade" || scope == u"parent") {
        if (forces.isEmpty()) {
            return source;
        }
        const auto fallback = forces.constFirst() ? forces.constFirst()->selections
                                                  : QList<SelectionPtr>();
        // Looked up inside the unit first: another unit of the same datasheet
        // holds selections with the same entry path.
        Selection& parent = m_evaluator.getParentSelection(Subject::of(source), fallback, top);
        // A result with an empty id stands for no parent, and the source takes its place.
        return parent.id.isEmpty() ? source : parent;
    }
    if (scope == u"model") {
        if (Selection* model = findModelSelection(source, forces, top)) {
            return *model;
        }
        kEngineLog.warning(kPrefix
                           + QStringLiteral("Could not find model selection for scope=model, "
                                            "falling back to topLevelSelection"));
        return top;
    }
    if (scope == u"model-or-unit" || scope == u"root-entry") {
        return top;
    }
    return source;
}

// After a split the original object is no longer among its holder's children. A lookup that still
// yields it is led to the part that carries the changes.
Selection& ProfileModifierService::splitTarget(Selection& target)
{
    const auto it = m_splitSelections.constFind(identity(target));
    if (it != m_splitSelections.cend() && *it) {
        return **it;
    }
    return target;
}

void ProfileModifierService::handleProfileModifier(Selection& source, const Modifier& modifier,
                                                   const QList<ForcePtr>& forces, Selection& top)
{
    const QString affects = modifier.affects.value_or(QString());
    const QString typeName = extractProfileType(affects);
    if (typeName.isEmpty()) {
        kEngineLog.warning(kPrefix
                           + QStringLiteral("Could not extract profile type from %1").arg(affects));
        return;
    }
    const QString scope = modifier.scope.value_or(QString());
    Selection& target = splitTarget(targetSelection(source, scope, forces, top));

    QList<Match> matches;
    // The recursive form is tested first and covers the target and everything below it. The
    // entry-id form looks at direct children, and the remaining texts mean the target's own
    // profiles.
    if (affects.contains(kDotRecursiveDot)) {
        matches = findProfilesRecursively(target, typeName, extractCategoryEntryId(affects));
    } else if (const QString prefix = extractEntryIdPrefix(affects); !prefix.isEmpty()) {
        for (const auto& child : orEmpty(target.selections)) {
            // Only the last section of the path is compared, so a child with entry path "x::ab-12"
            // matches "ab-12".
            if (child && idpath::lastSection(child->entryId) == prefix) {
                matches.append(ownProfilesOfType(*child, typeName));
            }
        }
        // When no child yields a profile, the target's own profiles of that type are used.
        if (matches.isEmpty()) {
            matches = ownProfilesOfType(target, typeName);
        }
    } else {
        matches = ownProfilesOfType(target, typeName);
    }

    const bool partialScope = scope == u"upgrade" || scope == u"parent";
    const qint64 n = source.number;
    if (partialScope) {
        // The source's number limits how much is changed. With 2 against a target of 5, one match
        // is enough, because the split below sets 2 apart. With 2 against a target of 1 that has
        // three matches, the first two are kept.
        if (n > 0 && n < target.number && !matches.isEmpty()) {
            matches = matches.mid(0, 1);
        } else if (n > 0 && n < matches.size()) {
            matches = matches.mid(0, n);
        }
    }

    // Here the change concerns only part of the target, so the selection is divided: a target of 5
    // with n = 2 becomes a changed part of 2 followed by an unchanged part of 3.
    if (partialScope && n > 0 && n < target.number && !matches.isEmpty()) {
        // The split needs the selection whose child list contains the target. That is top unless
        // the lookup finds another parent distinct from the target.
        Selection* holder = &top;
        if (!forces.isEmpty()) {
            const auto fallback = forces.constFirst() ? forces.constFirst()->selections
                                                      : QList<SelectionPtr>();
            Selection& found = m_evaluator.getParentSelection(Subject::of(target), fallback, top);
            if (!found.id.isEmpty() && &found != &target && found.id != target.id) {
                holder = &found;
            }
        }
        if (holder->selections) {
            auto& children = *holder->selections;
            qsizetype at = -1;
            for (qsizetype i = 0; i < children.size(); ++i) {
                // Compared by address, so a sibling with the same id is not mistaken for the
                // target.
                if (children[i].get() == &target) {
                    at = i;
                    break;
                }
            }
            // A target that is not a direct child of the holder, such as top itself, cannot be
            // split; the change then goes to the whole target in the last loop.
            if (at >= 0) {
                const Match kept = matches.constFirst();
                const Profile matched = kept.profile();
                // Keeps the old selection alive after its place in the list is overwritten; the
                // clones and the key for m_splitSelections still need it.
                const SelectionPtr original = children[at];
                // Gives a part deep copies of the profiles, so a change to one part cannot show up
                // in the other.
                const auto freshProfiles = [&](Selection& part) {
                    if (!original->profiles) {
                        return;
                    }
                    QList<Profile> copies;
                    copies.reserve(original->profiles->size());
                    for (const auto& p : *original->profiles) {
                        copies.append(p.deepCopy());
                    }
                    part.profiles = copies;
                };
                SelectionPtr modified = original->clone();
                modified->number = n;
                freshProfiles(*modified);
                SelectionPtr rest = original->clone();
                // At least 1, since the split is entered only when n is smaller than the target's
                // number.
                rest->number = sat::sub(original->number, n);
                freshProfiles(*rest);
                // The changed part takes the original's place and the rest comes right after it,
                // so the other siblings keep their order.
                children[at] = modified;
                children.insert(at + 1, rest);
                m_evaluator.rosterChanged();
                m_splitSelections.insert(identity(*original), modified);
                if (modified->profiles) {
                    for (qsizetype i = 0; i < modified->profiles->size(); ++i) {
                        const Profile& p = modified->profiles->at(i);
                        // The match pointed into the original, so the profile is looked up again
                        // in the new part by its type. Only the first one found is changed.
                        if (p.typeId == matched.typeId && p.typeName == matched.typeName) {
                            applyModifierToProfile({modified.get(), i}, modifier);
                            break;
                        }
                    }
                }
                return;
            }
        }
    }

    // Reached when the whole target is concerned or no split was possible. A change already made
    // in this pass is skipped by applyModifierToProfile.
    for (const auto& match : matches) {
        applyModifierToProfile(match, modifier);
    }
}

// ---- profile-local modifiers ------------------------------------------------

void ProfileModifierService::applyProfileLocalModifiersToSelection(const Profile& catalogueProfile,
                                                                   Selection& selection,
                                                                   const Selection& top)
{
    // Supplies this service's own evaluator; the overload below takes both evaluations as
    // functions, so a caller can pass others.
    applyProfileLocalModifiersToSelection(
        [this](const Modifier& m, const Subject& s, const Selection& t) {
            return m_evaluator.evaluateModifier(m, s, t);
        },
        [this](const Modifier& m, const Subject& s, const Subject& src, const Selection* t) {
            return m_evaluator.evaluateRepeat(m, s, src, t);
        },
        catalogueProfile, selection, top);
}

void ProfileModifierService::applyProfileLocalModifiersToSelection(
    const ModifierEvaluator& evaluateModifier, const RepeatEvaluator& evaluateRepeat,
    const Profile& catalogueProfile, Selection& selection, const Selection& top)
{
    if (catalogueProfile.modifiers.isEmpty() || !selection.profiles) {
        return;
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < selection.profiles->size(); ++i) {
        if (selection.profiles->at(i).id == catalogueProfile.id) {
            index = i;
            break;
        }
    }
    // The empty-id test keeps a catalogue profile without an id from being paired with a
    // selection's profile that has none either.
    if (index < 0 || catalogueProfile.id.isEmpty()) {
        return;
    }
    Profile& own = (*selection.profiles)[index];

    // Start from the catalogue's values unless a profile-targeting change of this
    // pass already stands on them (the unit was reset before that change).
    if (!m_touchedProfiles.contains(profileKey(selection, own.id))) {
        own.name = catalogueProfile.name;
        own.isModified = false;
        for (auto& characteristic : own.characteristics) {
            for (const auto& source : catalogueProfile.characteristics) {
                // Type id and name must both agree; a characteristic the catalogue does not list
                // keeps its current value.
                if (source.typeId == characteristic.typeId && source.name == characteristic.name) {
                    characteristic.value = source.value;
                    characteristic.isModified = false;
                    break;
                }
            }
        }
    }

    const Subject subject = Subject::of(selection);
    for (const auto& modifier : catalogueProfile.modifiers) {
        if (modifier.affects && !doesModifierAffectProfile(modifier, catalogueProfile)) {
            continue;
        }
        // For a modifier with repeats the count alone decides, and evaluateModifier is not asked.
        // The selection is both the subject and the source of the count.
        if (modifier.repeats) {
            const qint64 count = evaluateRepeat(modifier, subject, subject, &top);
            applyChange(own, modifier, count);
        } else if (evaluateModifier(modifier, subject, top)) {
            applyChange(own, modifier, 1);
        }
    }
}

// Changes the given profile in place, with no reset and no record of what was applied, so a second
// call on the same profile would add its increments again. Callers should pass a fresh copy.
void ProfileModifierService::applyProfileLocalModifiersForDisplay(
    const SelectionEntry& entry, const ModifierEvaluator& evaluateModifier,
    const RepeatEvaluator& evaluateRepeat, const Selection& selection, Profile& profile,
    const Selection& top)
{
    // The list belongs to the profile being changed, so applyChange must leave the modifiers
    // themselves alone while this loop runs.
    for (const auto& modifier : profile.modifiers) {
        if (modifier.affects && !doesModifierAffectProfile(modifier, profile)) {
            continue;
        }
        if (modifier.repeats) {
            // Conditions are judged for the entry here and not for the selection, which only
            // serves as the source of the repeat count.
            const qint64 count =
                evaluateRepeat(modifier, Subject::of(entry), Subject::of(selection), &top);
            applyChange(profile, modifier, count);
        } else if (evaluateModifier(modifier, Subject::of(entry), top)) {
            applyChange(profile, modifier, 1);
        }
    }
}

} // namespace varnhold
