/*
 * The builders fill in the few fields a test names, add fixed strings where a record needs a type,
 * and leave the rest at its defaults. They return plain values to be copied into a parent, except
 * catalogue() and gameSystem(), which return shared pointers because tests hand those out as
 * sources.
 */
#pragma once

// Small game-data records built in code, one rule per fixture.

#include "gamedata/catalogue.h"
#include "gamedata/game_system.h"

#include <memory>

namespace varnhold::test {

inline SelectionEntry entry(const QString& id, const QString& name)
{
    SelectionEntry e;
    e.id = id;
    e.name = name;
    // A test that needs another type must set it afterwards.
    e.type = QStringLiteral("unit");
    return e;
}

inline EntryLink link(const QString& id, const QString& targetId, const QString& name = QString())
{
    EntryLink l;
    l.id = id;
    l.targetId = targetId;
    l.name = name;
    l.type = QStringLiteral("selectionEntry");
    return l;
}

inline SelectionEntryGroup group(const QString& id, const QString& name, QList<SelectionEntry> entries = {})
{
    SelectionEntryGroup g;
    g.id = id;
    g.name = name;
    g.selectionEntries = entries;
    return g;
}

inline CategoryLink categoryLink(const QString& targetId, bool primary)
{
    CategoryLink c;
    c.targetId = targetId;
    // Derived from the target, so "hq" gives "cl-hq", and two links to one target share an id.
    c.id = QStringLiteral("cl-") + targetId;
    c.primary = primary;
    c.name = targetId;
    return c;
}

// Two calls with only a value give costs of the same name and type id.
inline Cost pointsCost(const QString& value, const QString& name = QStringLiteral("pts"),
                       const QString& typeId = QStringLiteral("51b2-306e-1021-d207"))
{
    return Cost{name, typeId, value};
}

inline Modifier modifier(const QString& type, const QString& field, const QString& value)
{
    Modifier m;
    m.type = type;
    m.field = field;
    m.value = value;
    return m;
}

inline Condition condition(const QString& childId)
{
    Condition c;
    c.field = QStringLiteral("selections");
    c.scope = QStringLiteral("self");
    c.type = QStringLiteral("atLeast");
    // Together with the scope and type this asks for at least one selection of childId.
    c.value = 1;
    c.childId = childId;
    return c;
}

inline std::shared_ptr<Catalogue> catalogue(const QString& id, const QString& name)
{
    auto c = std::make_shared<Catalogue>();
    c->id = id;
    c->name = name;
    c->type = QStringLiteral("catalogue");
    return c;
}

inline CatalogueLink catalogueLink(const QString& targetId, bool importRootEntries)
{
    CatalogueLink l;
    l.id = QStringLiteral("cat-link-") + targetId;
    l.targetId = targetId;
    l.importRootEntries = importRootEntries;
    return l;
}

inline std::shared_ptr<GameSystem> gameSystem()
{
    auto g = std::make_shared<GameSystem>();
    g->id = QStringLiteral("gs");
    g->name = QStringLiteral("Game");
    return g;
}

inline Profile profile(const QString& name, const QString& description)
{
    Profile p;
    p.name = name;
    p.typeName = QStringLiteral("Abilities");
    // Profiles with equal names get equal ids: "Plain" gives "p-Plain".
    p.id = QStringLiteral("p-") + name;
    p.characteristics = {Characteristic{QStringLiteral("Description"), QStringLiteral("desc"), description, false}};
    return p;
}

} // namespace varnhold::test
