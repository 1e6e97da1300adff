/*
 * Gives the rules tests a small game-data context, a builder for roster trees and lookups into the
 * result. FixtureContext::load parses fixture.gst and one catalogue; RosterBuilder then makes a
 * roster with one force and appends units and children, looking their entries up in that context's
 * pools. After an engine pass the free functions read categories, points and characteristics back
 * from the selections. The builder keeps only a reference to the pools, so the context must
 * outlive it.
 */
#pragma once

// The roster engine over small hand-written game data.

#include "gamedata/catalogue_parser.h"
#include "gamedata/game_system_parser.h"
#include "pool_context.h"

#include <QFile>

#include <gtest/gtest.h>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace varnhold::test {

// An unreadable file is recorded as a test failure but does not end the test: the caller goes on
// to parse an empty byte array.
inline QByteArray readFixture(const QString& name)
{
    // The macro must expand to a string literal, because it is joined with "/" at compile time
    // inside QStringLiteral.
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

// The pool context over fixture.gst and a fixture catalogue.
class FixtureContext : public PoolContext {
public:
    using PoolContext::PoolContext;

    // Passes no libraries; a test that needs them calls the inherited constructor itself. The
    // context lives on the heap, so the pools a RosterBuilder refers to stay in place when the
    // pointer is moved.
    static std::unique_ptr<FixtureContext> load(const QString& catalogueFile)
    {
        auto system = std::make_shared<GameSystem>(
            GameSystemParser::parseGameSystem(readFixture(QStringLiteral("fixture.gst"))));
        auto catalogue = std::make_shared<Catalogue>(
            CatalogueParser::parseCatalogue(readFixture(catalogueFile)));
        return std::make_unique<FixtureContext>(system, catalogue);
    }
};

// Builds roster trees the way the building rules do: a unit's entry path is
// "<link id>::<entry id>", a child's id is its entry's id and its path extends
// its parent's.
class RosterBuilder {
public:
    // Delegates first, so that the roster exists before the context receives it. Both then hold
    // the same roster, and a second builder on one context would replace it.
    explicit RosterBuilder(FixtureContext& context)
        : RosterBuilder(context.pools)
    {
        context.roster = roster;
    }

    explicit RosterBuilder(const EntryPools& pools)
        : m_pools(pools)
    {
        roster = ArmyList::create(QStringLiteral("sys-fx"), generateUniqueId(), QStringLiteral("Test"));
        force = Force::create();
        force->id = QStringLiteral("force-std");
        force->name = QStringLiteral("Army Roster");
        roster->addForce(force);
    }

    // The id is generated, so two units of one entry stay distinct, while their children share
    // ids. "l-squad" and "u-squad" give the path "l-squad::u-squad".
    SelectionPtr unit(const QString& linkId, const QString& entryId, const QString& name,
                      qint64 number = 1, const QString& type = QStringLiteral("unit"))
    {
        auto s = Selection::create(linkId + QStringLiteral("::") + entryId, generateUniqueId(), name,
                                   number);
        prepare(*s, type, entryId);
        force->selections.append(s);
        return s;
    }

    SelectionPtr child(const SelectionPtr& parent, const QString& entryId, const QString& name,
                       qint64 number = 1, const QString& type = QStringLiteral("upgrade"),
                       const QString& groupId = {})
    {
        auto s = Selection::create(parent->entryId + QStringLiteral("::") + entryId, entryId, name,
                                   number);
        prepare(*s, type, entryId);
        if (!groupId.isEmpty()) {
            // Group ids nest like entry paths: "g-b" under a parent in "g-a" becomes "g-a::g-b",
            // and under a parent without a group stays "g-b".
            s->entryGroupId = parent->entryGroupId ? *parent->entryGroupId + QStringLiteral("::") + groupId
                                                   : groupId;
        }
        if (!parent->selections) {
            parent->selections = QList<SelectionPtr>();
        }
        parent->selections->append(s);
        return s;
    }

    ArmyListPtr roster;
    ForcePtr force;

private:
    // Every list is set, if empty, so that tests can dereference it. Only categories are filled,
    // from the entry's links; an id missing from the pools leaves them empty too.
    void prepare(Selection& s, const QString& type, const QString& entryId)
    {
        s.type = type;
        s.selections = QList<SelectionPtr>();
        s.profiles = QList<Profile>();
        s.costs = QList<Cost>();
        s.categories = QList<Category>();
        if (const SelectionEntry* entry = m_pools.firstEntryWithId(entryId)) {
            for (const auto& link : orEmpty(entry->categoryLinks)) {
                s.categories->append(Category::fromCategoryLink(link));
            }
        }
    }

    const EntryPools& m_pools;
};

inline bool hasCategory(const Selection& s, const QString& entryId)
{
    for (const auto& c : orEmpty(s.categories)) {
        if (c.entryId == entryId) {
            return true;
        }
    }
    return false;
}

inline QString pointsValue(const Selection& s)
{
    for (const auto& c : orEmpty(s.costs)) {
        if (c.typeId == QStringLiteral("51b2-306e-1021-d207")) {
            return c.value;
        }
    }
    return QStringLiteral("<none>");
}

// The pointer refers into the profile's own list, so it holds only while that profile and list are
// left unchanged.
inline const Characteristic* characteristic(const Profile& p, const QString& name)
{
    for (const auto& c : p.characteristics) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// A profile of the right type that lacks the characteristic does not end the search; the next
// profile of that type is tried.
inline QString value(const Selection& s, const QString& profileTypeName, const QString& name)
{
    for (const auto& p : orEmpty(s.profiles)) {
        if (p.typeName == profileTypeName) {
            if (const auto* c = characteristic(p, name)) {
                return c->value;
            }
        }
    }
    return QStringLiteral("<none>");
}

} // namespace varnhold::test
