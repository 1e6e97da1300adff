/*
 * Defines the value records that game-data XML is read into: conditions and repeats hang on
 * modifiers, and modifiers on groups, rules, categories and links. Each record is built by its
 * static fromXml from an element that is already parsed. Plain members fall back to a default such
 * as an empty string, 0 or false, while optional ones can also tell "not set" from "empty". A
 * Changes struct carries the new values for copyWith.
 */
#pragma once

// Plain records of the game data shared by game systems, catalogues and rosters.
// Lists are QLists: copies share their data until one side writes, so records
// taken over by copyWith share their lists as the game data expects.

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace pugi {
class xml_node;
}

namespace varnhold {

// No value and an empty list are different states: a rule read without its modifier groups has no
// value there, one read with them holds a list that may be empty. Use orEmpty where the difference
// does not matter.
template <typename T>
using OptList = std::optional<QList<T>>;

// Walks an optional list as an empty one when it holds no value.
template <typename T>
const QList<T>& orEmpty(const OptList<T>& list)
{
    // One shared empty list per element type, so a reference can be returned in both cases.
    // Otherwise the reference points into the argument, which must outlive its use; a temporary
    // optional would leave it dangling.
    static const QList<T> empty;
    return list ? *list : empty;
}

class Condition {
public:
    QString field;
    QString scope;
    qint64 value = 0;
    bool includeChildSelections = false;
    QString childId;
    QString type;

    static Condition fromXml(const pugi::xml_node& element);
};

class ConditionGroup {
public:
    QString type;
    QList<Condition> conditions;
    // Groups nest, so the conditions form a tree; a group at the bottom has this list empty.
    QList<ConditionGroup> conditionGroups;

    static ConditionGroup fromXml(const pugi::xml_node& element);
};

class Repeat {
public:
    qint64 value = 0;
    QString field;
    QString scope;
    QString childId;
    bool roundUp = false;
    // True by default, unlike in Condition; the XML reader keeps to that when the attribute is
    // missing.
    bool includeChildSelections = true;

    static Repeat fromXml(const pugi::xml_node& element);
};

class Modifier {
public:
    QString type;
    QString value;
    QString field;
    OptList<Condition> conditions;
    OptList<ConditionGroup> conditionGroups;
    OptList<Repeat> repeats;
    std::optional<QString> affects;
    std::optional<QString> scope;
    std::optional<QString> join;
    std::optional<QString> arg;

    static Modifier fromXml(const pugi::xml_node& element);
};

class ModifierGroup {
public:
    std::optional<QString> type;
    QList<Modifier> modifiers;
    QList<Condition> conditions;
    QList<ConditionGroup> conditionGroups;

    static ModifierGroup fromXml(const pugi::xml_node& element);
};

class Cost {
public:
    QString name;
    QString typeId;
    QString value;

    // Members are given by position, here and in Cost::fromXml. All three are strings, so a
    // changed order would still compile and silently mix them up.
    Cost copyWith() const { return Cost{name, typeId, value}; }
    Json toJson() const;
    static Cost fromXml(const pugi::xml_node& element);
};

class Constraint {
public:
    QString type;
    qint64 value = 0;
    QString field;
    QString scope;
    bool shared = false;
    QString id;
    // Constraint::fromXml sets this in every case, to false when the attribute is missing.
    std::optional<bool> includeChildSelections;

    struct Changes {
        std::optional<QString> type{};
        std::optional<qint64> value{};
        std::optional<QString> field{};
        std::optional<QString> scope{};
        std::optional<bool> shared{};
        std::optional<QString> id{};
        std::optional<bool> includeChildSelections{};
    };
    Constraint copyWith(const Changes& changes) const;
    Constraint copyWith() const;
    static Constraint fromXml(const pugi::xml_node& element);
};

class CategoryLink {
public:
    QString targetId;
    QString id;
    bool primary = false;
    QString name;

    Json toJson() const;
    static CategoryLink fromXml(const pugi::xml_node& element);
};

class CategoryEntry {
public:
    QString id;
    QString name;
    bool hidden = false;
    OptList<Constraint> constraints;
    OptList<Modifier> modifiers;

    Json toJson() const;
    static CategoryEntry fromXml(const pugi::xml_node& element);
};

class Rule {
public:
    QString id;
    QString name;
    QString description;
    bool hidden = false;
    OptList<Modifier> modifiers;
    OptList<ModifierGroup> modifierGroups;

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<QString> description{};
        std::optional<bool> hidden{};
        OptList<Modifier> modifiers{};
        OptList<ModifierGroup> modifierGroups{};
    };
    Rule copyWith(const Changes& changes) const;
    Rule copyWith() const;
    static Rule fromXml(const pugi::xml_node& element);
};

class InfoLink {
public:
    QString name;
    bool hidden = false;
    QString type;
    QString id;
    QString targetId;
    QList<Modifier> modifiers;

    static InfoLink fromXml(const pugi::xml_node& element);
};

} // namespace varnhold

// Records hold only Qt and standard containers: they may be moved in memory as bytes.
Q_DECLARE_TYPEINFO(varnhold::Condition, Q_RELOCATABLE_TYPE);
// A declaration must follow the full class and stand outside the namespace. A record that gains a
// pointer or reference into itself must lose its line, since moving its bytes would leave that
// pointer at the old place.
Q_DECLARE_TYPEINFO(varnhold::ConditionGroup, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::Repeat, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::Modifier, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::ModifierGroup, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::Cost, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::Constraint, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::CategoryLink, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::CategoryEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::Rule, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::InfoLink, Q_RELOCATABLE_TYPE);
