// The real wh40k-10e game data reads without error and says what a player sees.

#include "gamedata/catalogue_parser.h"
#include "gamedata/game_system_parser.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace varnhold;

namespace {

// Runs the catalogue and game system parsers over a directory of real data files and compares the
// results with known ids, counts and values. The bytes come from readFile, the directory from the
// RealData fixture, and findProfile searches the parsed entry tree. Each test parses its files
// afresh, so no parsed state passes between tests. The expected numbers belong to one state of the
// data and have to move with it. A file that can't be opened yields an empty array, so the trouble
// shows later, in the parser or the expectations.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

class RealData : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::bsdataDir();
        // The check sits in SetUp because gtest runs that before each test body, which then relies
        // on m_dir being set.
        VARNHOLD_REQUIRE_REAL_DATA(!m_dir.isEmpty());
    }
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    QString m_dir;
};

// Walks an entry tree (entries and groups) for the first profile of a name and type.
const Profile* findProfile(const SelectionEntry& entry, const QString& name, const QString& type);

// A group offers no profiles of its own here and just passes the search on, first to its entries
// and then to its nested groups. The two overloads call each other, hence the declaration above.
const Profile* findProfile(const SelectionEntryGroup& group, const QString& name,
                           const QString& type)
{
    for (const SelectionEntry& e : group.selectionEntries) {
        if (const Profile* p = findProfile(e, name, type)) {
            return p;
        }
    }
    for (const SelectionEntryGroup& g : orEmpty(group.selectionEntryGroups)) {
        if (const Profile* p = findProfile(g, name, type)) {
            return p;
        }
    }
    return nullptr;
}

// Depth first: the entry's own profiles win over deeper ones, and child entries are searched
// before groups. The result points into the tree, so the catalogue must outlive it.
const Profile* findProfile(const SelectionEntry& entry, const QString& name, const QString& type)
{
    for (const Profile& p : orEmpty(entry.profiles)) {
        if (p.name == name && p.typeName == type) {
            return &p;
        }
    }
    for (const SelectionEntry& e : orEmpty(entry.selectionEntries)) {
        if (const Profile* p = findProfile(e, name, type)) {
            return p;
        }
    }
    for (const SelectionEntryGroup& g : orEmpty(entry.selectionEntryGroups)) {
        if (const Profile* p = findProfile(g, name, type)) {
            return p;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(RealData, GameSystemReadsWithItsIdNameAndForces)
{
    const GameSystem system =
        GameSystemParser::parseGameSystem(readFile(path(QStringLiteral("Warhammer 40,000.gst"))));
    EXPECT_EQ(system.id, QStringLiteral("sys-352e-adc2-7639-d6a9"));
    EXPECT_EQ(system.name, QStringLiteral("Warhammer 40,000 10th Edition"));
    EXPECT_EQ(system.revision, QStringLiteral("118"));
    EXPECT_EQ(system.battleScribeVersion, QStringLiteral("2.03"));
    EXPECT_EQ(system.type, QStringLiteral("gameSystem"));
    EXPECT_FALSE(system.forceEntries.isEmpty());
    EXPECT_FALSE(system.categoryEntries.isEmpty());
    EXPECT_FALSE(system.sharedSelectionEntries.isEmpty());
}

TEST_F(RealData, EveryCatalogueReadsAndTenAreLibraries)
{
    const QStringList files = QDir(m_dir).entryList({QStringLiteral("*.cat")}, QDir::Files);
    // An assertion, because with no files the loop below would pass without checking anything.
    ASSERT_EQ(files.size(), 46);
    int libraries = 0;
    // Collects the ids so that the final size check proves them distinct: two files sharing one
    // would leave 45.
    QSet<QString> ids;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = readFile(path(name));
        // Declared outside the macro so that the parsed result is still in scope for the checks
        // that follow.
        Catalogue catalogue;
        ASSERT_NO_THROW(catalogue = CatalogueParser::parseCatalogue(bytes));
        EXPECT_FALSE(catalogue.id.isEmpty());
        EXPECT_FALSE(catalogue.name.isEmpty());
        EXPECT_EQ(catalogue.type, QStringLiteral("catalogue"));
        // These lists are optional, and the check is for presence, not for content.
        EXPECT_TRUE(catalogue.categoryEntries.has_value());
        EXPECT_TRUE(catalogue.sharedRules.has_value());
        EXPECT_TRUE(catalogue.sharedProfiles.has_value());
        ids.insert(catalogue.id);

        // The library flag lives on the root and is shown in the library list.
        pugi::xml_document doc;
        doc.load_buffer(bytes.constData(), size_t(bytes.size()));
        // The string_view compares characters, not pointers. pugixml returns an empty string for a
        // missing attribute, so such a catalogue isn't counted.
        if (std::string_view(doc.document_element().attribute("library").value()) == "true") {
            ++libraries;
        }
    }
    EXPECT_EQ(libraries, 10);
    EXPECT_EQ(ids.size(), 46);
}

TEST_F(RealData, IntercessorSquadHasItsPointsAndStatLine)
{
    const Catalogue marines = CatalogueParser::parseCatalogue(
        readFile(path(QStringLiteral("Imperium - Space Marines.cat"))));
    EXPECT_EQ(marines.id, QStringLiteral("e0af-67df-9d63-8fb7"));
    EXPECT_EQ(marines.name, QStringLiteral("Imperium - Adeptus Astartes - Space Marines"));
    EXPECT_EQ(marines.catalogueLinks.size(), 4);

    const SelectionEntry* squad = nullptr;
    for (const SelectionEntry& e : marines.sharedSelectionEntries) {
        if (e.name == u"Intercessor Squad") {
            squad = &e;
            break;
        }
    }
    ASSERT_NE(squad, nullptr);
    EXPECT_EQ(squad->type, QStringLiteral("unit"));
    ASSERT_TRUE(squad->costs.has_value());
    ASSERT_EQ(squad->costs->size(), 1);
    EXPECT_EQ(squad->costs->at(0).name, QStringLiteral("pts"));
    EXPECT_EQ(squad->costs->at(0).typeId, QStringLiteral("51b2-306e-1021-d207"));
    // Costs stay text as read, so the comparison is with a string and not a number.
    EXPECT_EQ(squad->costs->at(0).value, QStringLiteral("80"));

    const Profile* unit = findProfile(*squad, QStringLiteral("Intercessor Squad"), QStringLiteral("Unit"));
    ASSERT_NE(unit, nullptr);
    QStringList line;
    // Joining the pairs lets one comparison cover names, values and order: M with 6" becomes M=6".
    for (const Characteristic& c : unit->characteristics) {
        line << c.name + u'=' + c.value;
    }
    EXPECT_EQ(line.join(u' '), QStringLiteral("M=6\" T=4 SV=3+ W=2 LD=6+ OC=2"));

    // The squad's own ability profiles keep their text exactly, non-breaking spaces included.
    bool foundAbility = false;
    for (const Profile& p : orEmpty(squad->profiles)) {
        if (p.name == u"Objective Secured") {
            foundAbility = true;
            ASSERT_EQ(p.characteristics.size(), 1);
            // The character between "of" and "that" is a non-breaking space, so text normalised to
            // plain spaces would not match.
            EXPECT_TRUE(p.characteristics[0].value.contains(QStringLiteral("within range of\u00A0that")));
        }
    }
    // Without the flag the loop would pass silently if no profile had that name.
    EXPECT_TRUE(foundAbility);
}
