#pragma once

// The roster model: one roster, its forces and selection tree, and the
// profiles and characteristics that both game data and rosters hold.

#include "gamedata/common_models.h"
#include "gamedata/ordered_map.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace varnhold {

class Characteristic {
public:
    QString name;
    QString typeId;
    QString value;
    bool isModified = false;

    Json toJson() const;
    static Characteristic fromXml(const pugi::xml_node& element);
};

class Profile {
public:
    QString name;
    QString typeId;
    QString typeName;
    bool hidden = false;
    QString id;
    QList<Characteristic> characteristics;
    QList<Modifier> modifiers;
    QList<ModifierGroup> modifierGroups;
    bool isModified = false;

    struct Changes {
        std::optional<QString> name{};
        std::optional<QString> typeId{};
        std::optional<QString> typeName{};
        std::optional<bool> hidden{};
        std::optional<QString> id{};
        std::optional<QList<Characteristic>> characteristics{};
        std::optional<QList<Modifier>> modifiers{};
        std::optional<QList<ModifierGroup>> modifierGroups{};
        std::optional<bool> isModified{};
    };
    Profile copyWith(const Changes& changes) const;
    Profile copyWith() const;

    // New characteristics, all unmarked; modifiers and groups are the same records.
    Profile deepCopy() const;

    static Profile fromXml(const pugi::xml_node& element);
    static QList<Characteristic> parseCharacteristics(const pugi::xml_node& element);
};

class CategoryLink;

// A roster category of a selection or force.
class Category {
public:
    bool primary = false;
    QString entryId;
    QString id;
    QString name;
    QList<Rule> rules;
    QList<Profile> profiles;

    static Category fromCategoryLink(const CategoryLink& link);
};

class CostLimit {
public:
    QString id;
    QString name;
    QString value;

    Json toJson() const;
};

class Selection;
class Force;
class ArmyList;
using SelectionPtr = std::shared_ptr<Selection>;
using ForcePtr = std::shared_ptr<Force>;
using ArmyListPtr = std::shared_ptr<ArmyList>;

// base-36 milliseconds since the epoch, "-", two random base-36 digits, "-", two more.
QString generateUniqueId();

// One node of a roster's selection tree; shared by identity.
class Selection {
public:
    Selection(QString entryId, QString id, QString name, qint64 number);

    static SelectionPtr create(QString entryId, QString id, QString name, qint64 number)
    {
        return std::make_shared<Selection>(std::move(entryId), std::move(id), std::move(name),
                                           number);
    }

    QString id;
    QString name;
    QString entryId;
    qint64 number = 0;
    std::optional<QString> type;
    OptList<Category> categories;
    OptList<Profile> profiles;
    OptList<SelectionPtr> selections;
    OptList<Cost> costs;
    std::optional<QString> publicationId;
    std::optional<QString> page;
    OptList<InfoLink> infoLinks;
    OptList<Constraint> constraints;
    OptList<Rule> rules;
    std::optional<QString> entryGroupId;
    std::optional<bool> hiddenByModifier;
    std::optional<QString> notes;
    std::optional<QString> attached;
    std::optional<NamedCounters> counters;
    std::optional<bool> deployed;

    // Deep copy of the subtree with fresh ids.
    SelectionPtr clone() const;

    void setCounter(const QString& name, qint64 value);
    void incrementCounter(const QString& name);
    void decrementCounter(const QString& name);
    void removeCounter(const QString& name);
    void duplicateCounter(const QString& name);

    void setNotes(const QString& text);
    void rename(const QString& newName);
    void toggleDeployed();
    bool isDeployed() const { return deployed.value_or(false); }

    // Removes the direct children whose entry id ends in the given section.
    void removeSelectionFromSelection(const QString& entryId);
    // Removes the direct children chosen from the group whose id ends the path.
    void clearSelections(const QString& entryGroupId);
};

class Force {
public:
    QString id;
    QString name;
    QString catalogueId;
    QString catalogueName;
    QString catalogueRevision;
    QList<SelectionPtr> selections;
    QList<Category> categories;

    static ForcePtr create() { return std::make_shared<Force>(); }

    // Removes that very selection object (its first occurrence).
    void removeSelection(const SelectionPtr& selection);
};

// One roster ("army list"); shared by identity.
class ArmyList {
public:
    ArmyList(QString gameSystemId, QString id, QString name);

    static ArmyListPtr create(QString gameSystemId, QString id, QString name)
    {
        return std::make_shared<ArmyList>(std::move(gameSystemId), std::move(id),
                                          std::move(name));
    }

    QString id;
    QString name;
    QString gameSystemId;
    QString gameSystemName;
    QString gameSystemRevision;
    QString battleScribeVersion;
    QList<CostLimit> costLimits;
    QString catalogue;
    qint64 points = 0;
    std::optional<NamedNotes> notes;
    std::optional<NamedCounters> counters;

    // A snapshot of the forces; the forces themselves are shared.
    QList<ForcePtr> forces() const { return m_forces; }
    void setForces(const QList<ForcePtr>& forces) { m_forces = forces; }
    void addForce(const ForcePtr& force) { m_forces.append(force); }
    void insertForce(qsizetype index, const ForcePtr& force) { m_forces.insert(index, force); }
    bool removeForce(const ForcePtr& force) { return m_forces.removeOne(force); }
    qsizetype forceCount() const { return m_forces.size(); }

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<QString> gameSystemId{};
        std::optional<QString> gameSystemName{};
        std::optional<QString> gameSystemRevision{};
        std::optional<QString> battleScribeVersion{};
        std::optional<QList<ForcePtr>> forces{};
        std::optional<QList<CostLimit>> costLimits{};
        std::optional<QString> catalogue{};
        std::optional<qint64> points{};
        std::optional<NamedNotes> notes{};
        std::optional<NamedCounters> counters{};
    };
    ArmyListPtr copyWith(const Changes& changes) const;
    ArmyListPtr copyWith() const;

    void setNamedNote(const QString& title, const QString& text);
    void removeNamedNote(const QString& title);
    void duplicateNamedNote(const QString& title);

    void setCounter(const QString& name, qint64 value);
    void incrementCounter(const QString& name);
    void decrementCounter(const QString& name);
    void removeCounter(const QString& name);
    void duplicateCounter(const QString& name);

    // The detachment name: the first child of the first force's first top-level
    // selection whose name contains "Detachment"; empty when there is none.
    QString detachmentName() const;

private:
    QList<ForcePtr> m_forces;
};

class ArmyListMetadata {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    QString id;
    QString name;
    QString catalogue;
    QString gameSystemName;
    qint64 points = 0;
    std::optional<QString> detachment;
    std::optional<QString> forceName;
    std::optional<TimePoint> lastModified;

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<QString> catalogue{};
        std::optional<QString> gameSystemName{};
        std::optional<qint64> points{};
        std::optional<QString> detachment{};
        std::optional<QString> forceName{};
        std::optional<TimePoint> lastModified{};
    };
    ArmyListMetadata copyWith(const Changes& changes) const;
    ArmyListMetadata copyWith() const;
    Json toJson() const;
    static ArmyListMetadata fromArmyList(const ArmyList& list);
};

} // namespace varnhold

// Records hold only Qt and standard containers: they may be moved in memory as bytes.
Q_DECLARE_TYPEINFO(varnhold::Characteristic, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::Profile, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::Category, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::CostLimit, Q_RELOCATABLE_TYPE);
