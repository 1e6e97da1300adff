/*
 * Builds selections, profiles, costs and categories in memory, so a test can put a unit together
 * without game data. A test makes a node with sel, hangs children and profiles on it, and sets its
 * points or category when needed. Nodes are shared, so a change made after addChild still shows
 * through the parent.
 */
#pragma once

// Small roster pieces for the play view's table tests.

#include "gamedata/army_list.h"

namespace varnhold::playtest {

inline Profile profile(QString id, QString name, QString typeName, QList<QPair<QString, QString>> chars = {})
{
    Profile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    // Derived from the type name, so profiles of one type share an id: "Abilities" gives
    // "Abilities-type".
    p.typeId = p.typeName + QStringLiteral("-type");
    for (const auto& c : chars) {
        p.characteristics.append(Characteristic{c.first, {}, c.second, false});
    }
    return p;
}

inline SelectionPtr sel(QString id, QString name, qint64 number = 1, QString type = QStringLiteral("unit"))
{
    // The entry id differs from the selection's own id: "five" gets the entry id "e-five".
    auto s = Selection::create(QStringLiteral("e-") + id, id, name, number);
    s->type = type;
    return s;
}

inline void addChild(const SelectionPtr& parent, const SelectionPtr& child)
{
    // The list is optional and must exist before the append below can go through it.
    if (!parent->selections) {
        parent->selections = QList<SelectionPtr>{};
    }
    parent->selections->append(child);
}

inline void addProfile(const SelectionPtr& s, const Profile& p)
{
    if (!s->profiles) {
        s->profiles = QList<Profile>{};
    }
    s->profiles->append(p);
}

inline void setPoints(const SelectionPtr& s, qint64 pts)
{
    // Starts a new list, so a second call replaces the points instead of adding to them.
    s->costs = QList<Cost>{};
    s->costs->append(Cost{QStringLiteral("pts"), QStringLiteral("points"), QString::number(pts)});
}

inline void setPrimary(const SelectionPtr& s, QString categoryId, QString name)
{
    Category c;
    c.primary = true;
    c.entryId = std::move(categoryId);
    c.name = std::move(name);
    c.id = c.entryId;
    // Replaces earlier categories, which leaves the selection with one primary category.
    s->categories = QList<Category>{c};
}

} // namespace varnhold::playtest
