#pragma once

// A roster-engine context over small hand-written game data: the pools are built
// the way the controller builds them, and the roster, points, violations and
// saves are kept where tests can read them.

#include "engine/cost_service.h"
#include "engine/entry_links.h"
#include "engine/entry_pools.h"
#include "engine/roster_recalculator.h"
#include "gamedata/catalogue_parser.h"
#include "gamedata/game_system_parser.h"

#include <QFile>

#include <gtest/gtest.h>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace varnhold::test {

inline QByteArray readFixture(const QString& name)
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

class FixtureContext : public RosterEngineContext {
public:
    FixtureContext(const std::shared_ptr<GameSystem>& system, const std::shared_ptr<Catalogue>& catalogue,
                   QList<std::shared_ptr<Catalogue>> libraries = {})
        : gameSystem(system)
        , catalogue(catalogue)
        , libraries(std::move(libraries))
    {
        populateSharedSelectionEntries();
    }

    static std::unique_ptr<FixtureContext> load(const QString& catalogueFile)
    {
        auto system = std::make_shared<GameSystem>(
            GameSystemParser::parseGameSystem(readFixture(QStringLiteral("fixture.gst"))));
        auto catalogue = std::make_shared<Catalogue>(
            CatalogueParser::parseCatalogue(readFixture(catalogueFile)));
        return std::make_unique<FixtureContext>(system, catalogue);
    }

    const QList<SelectionEntry>& sharedSelectionEntries() const override
    {
        return pools.sharedSelectionEntries;
    }
    const QList<SelectionEntryGroup>& sharedSelectionEntryGroups() const override
    {
        return pools.sharedSelectionEntryGroups;
    }
    const QList<CategoryEntry>& sharedCategoryEntries() const override
    {
        return pools.sharedCategoryEntries;
    }
    const QList<Profile>& sharedProfiles() const override { return pools.sharedProfiles; }
    const QList<Rule>& sharedRules() const override { return pools.sharedRules; }
    const QList<InfoGroup>& sharedInfoGroups() const override { return pools.sharedInfoGroups; }
    void populateSharedSelectionEntries() override
    {
        PoolSources sources;
        sources.gameSystem = gameSystem.get();
        sources.catalogue = catalogue.get();
        sources.libraries = &libraries;
        rebuildEntryPools(pools, sources);
        ++poolRebuilds;
    }

    EntryOrGroup getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                bool groupOnly) override
    {
        return EntryLinkResolver(pools).getSelectionEntryFromEntryLink(link, allowGroups, groupOnly);
    }
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry,
                                               const QString& linkId) override
    {
        return EntryLinkResolver(pools).findEntryLinkById(entry, linkId);
    }
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                 const QString& entryId) override
    {
        const QStringList sections = selection.entryId.split(QStringLiteral("::"));
        if (sections.size() < 2 || sections[1].isEmpty()) {
            return std::nullopt;
        }
        const SelectionEntry* top = pools.firstEntryWithId(sections[1]);
        if (!top) {
            return std::nullopt;
        }
        return EntryLinkResolver(pools).findChildEntryRecursively(*top, entryId);
    }

    ArmyListPtr currentArmyList() const override { return roster; }
    const GameSystem* currentGameSystem() const override { return gameSystem.get(); }
    const Catalogue* currentCatalogue() const override { return catalogue.get(); }
    SelectionPtr selectedSelection() const override { return selected; }

    void setCurrentArmyList(const ArmyListPtr& list) override { roster = list; }
    void setTotalPoints(qint64 points) override { totalPoints = points; }
    qint64 calculateSelectionPoints(const Selection& selection) const override
    {
        return CostService::instance().calculateSelectionPoints(selection);
    }
    void refreshArmyListMetadata(const ArmyList&) override { ++metadataRefreshes; }
    void setConstraintViolations(const QList<ConstraintViolation>& list) override
    {
        violations = list;
    }
    void startSave(const ArmyListPtr&, bool isReload) override
    {
        ++saves;
        lastSaveWasReload = isReload;
    }
    void notifySelectedSelectionChanged() override { ++selectedNotifications; }

    std::shared_ptr<GameSystem> gameSystem;
    std::shared_ptr<Catalogue> catalogue;
    QList<std::shared_ptr<Catalogue>> libraries;
    EntryPools pools;
    ArmyListPtr roster;
    SelectionPtr selected;
    qint64 totalPoints = 0;
    QList<ConstraintViolation> violations;
    int saves = 0;
    bool lastSaveWasReload = false;
    int metadataRefreshes = 0;
    int selectedNotifications = 0;
    int poolRebuilds = 0;
};

// Builds roster trees the way the building rules do: a unit's entry path is
// "<link id>::<entry id>", a child's id is its entry's id and its path extends
// its parent's.
class RosterBuilder {
public:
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

inline const Characteristic* characteristic(const Profile& p, const QString& name)
{
    for (const auto& c : p.characteristics) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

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
