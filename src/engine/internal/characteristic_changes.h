#pragma once

// The text arithmetic of profile modifiers: one modifier changes one
// characteristic value, or adds an annotation to a profile's name. Values are
// display texts (3+, 12", D6+1, keyword lists), so numbers are read out of them
// and written back in the same style.

#include "gamedata/army_list.h"

namespace varnhold {

class CharacteristicChanges {
public:
    // Changes the profile's first characteristic whose type id is the modifier's field.
    static void handleCharacteristicModifier(Profile& profile, const Modifier& modifier);
    // Adds the modifier's value to the profile's name, in parentheses.
    static void handleAnnotationModifier(Profile& profile, const Modifier& modifier);

    static QString applySet(const QString& value, const Modifier& modifier);
    static QString applyReplace(const QString& value, const Modifier& modifier);
    static QString applyIncrement(const Characteristic& characteristic, const Modifier& modifier);
    static QString applyDecrement(const Characteristic& characteristic, const Modifier& modifier);
    static QString applyAppend(const QString& value, const Modifier& modifier);
    static QString applyWSBS(const QString& value, qint64 amount, bool raise);

    static qint64 extractNumericValue(const QString& text);
    static QString extractSuffix(const QString& text);
    static bool isWSOrBS(const Characteristic& characteristic);
};

} // namespace varnhold
