// The roster XML format: the writer's exact text, the reader's rules, round trips.

#include "gamedata/army_list_parser.h"
#include "gamedata/xml_errors.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Sends rosters through the XML writer and reader and compares text, trees and summaries. The main
// path runs from a roster built in memory to text, back to a roster and to text again, where the
// second text must equal the first. smallRoster supplies the common tree, with fixed ids so that
// its text can be compared with a stored file, and rosterWith wraps hand-written fragments for
// rules of the reader alone. Summaries are obtained in several ways, from the head of the text, by
// the metadata reader and from the full tree, and must agree.
Profile profile(const QString& id, const QString& name, QList<Characteristic> characteristics)
{
    Profile p;
    p.id = id;
    p.name = name;
    p.typeId = QStringLiteral("unit-type");
    p.typeName = QStringLiteral("Unit");
    p.characteristics = std::move(characteristics);
    return p;
}

SelectionPtr unit(const QString& id, const QString& name, const QString& entryId, qint64 number)
{
    auto s = Selection::create(entryId, id, name, number);
    s->type = QStringLiteral("unit");
    return s;
}

// A small roster: one force, a detachment choice, a unit with a model and wargear.
ArmyListPtr smallRoster()
{
    // Quotes and an ampersand in the name force the writer to escape an attribute value.
    auto list = ArmyList::create(QStringLiteral("sys-1"), QStringLiteral("r1"), QStringLiteral("Strike \"Force\" & Co"));
    list->gameSystemName = QStringLiteral("Warhammer 40,000 10th Edition");
    list->gameSystemRevision = QStringLiteral("118");
    list->battleScribeVersion = QStringLiteral("2.03");
    list->catalogue = QStringLiteral("Imperium - Space Marines");
    list->points = 160;
    list->costLimits = {CostLimit{QStringLiteral("cl1"), QStringLiteral("pts"), QStringLiteral("2000.0")}};
    // The line break matters: XML turns a raw line feed inside an attribute into a space, so it
    // survives only if the writer encodes it.
    list->notes = NamedNotes{{QStringLiteral("Plan \"A\""), QStringLiteral("Hold the centre\nthen push")}};
    // A negative value, and an order that isn't alphabetical, so that sorting on the way would be
    // noticed.
    list->counters = NamedCounters{{QStringLiteral("Kills"), 3}, {QStringLiteral("CP"), -1}};

    auto force = Force::create();
    force->id = QStringLiteral("f1");
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = QStringLiteral("cat-1");
    force->catalogueName = QStringLiteral("Imperium - Space Marines");
    force->catalogueRevision = QStringLiteral("7");

    auto config = Selection::create(QStringLiteral("det"), QStringLiteral("s1"), QStringLiteral("Detachment Choice"), 1);
    config->type = QStringLiteral("upgrade");
    config->selections = QList<SelectionPtr>{Selection::create(QStringLiteral("det::gladius"), QStringLiteral("s2"), QStringLiteral("Gladius Task Force"), 1)};

    auto squad = unit(QStringLiteral("s3"), QStringLiteral("Intercessor Squad"), QStringLiteral("sq"), 1);
    squad->entryGroupId = QStringLiteral("g1");
    squad->notes = QStringLiteral("line one\nline <two>");
    squad->counters = NamedCounters{{QStringLiteral("Wounds"), 2}};
    squad->deployed = true;
    squad->categories = QList<Category>{Category{true, QStringLiteral("cat-inf"), QStringLiteral("c1"), QStringLiteral("Infantry"), {}, {}}};
    // The values cover outer blanks, a line break with a tab inside the text, and an empty string.
    Profile stats = profile(QStringLiteral("p1"), QStringLiteral("Intercessor"),
                            {Characteristic{QStringLiteral("M"), QStringLiteral("m"), QStringLiteral("6\""), false},
                             Characteristic{QStringLiteral("T"), QStringLiteral("t"), QStringLiteral(" 5 "), true},
                             Characteristic{QStringLiteral("Keywords"), QStringLiteral("k"), QStringLiteral("  Infantry,\n\tImperium  "), false},
                             Characteristic{QStringLiteral("Empty"), QStringLiteral("e"), QString(), false}});
    stats.isModified = true;
    squad->profiles = QList<Profile>{stats};
    // Holds an ampersand, a less-than sign and the sequence that ends a CDATA section, so neither
    // plain copying nor simple wrapping in CDATA would give valid XML.
    Rule oath{QStringLiteral("r-1"), QStringLiteral("Oath of Moment"), QStringLiteral("Re-roll hits & wounds < 3 ]]> done"), false, {}, {}};
    // An empty description is not kept as it is: the round trip test expects dots in its place.
    Rule blank{QStringLiteral("r-2"), QStringLiteral("Blank"), QString(), true, {}, {}};
    squad->rules = QList<Rule>{oath, blank};
    squad->costs = QList<Cost>{Cost{QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"), QStringLiteral("80")}};
    auto model = Selection::create(QStringLiteral("sq::m"), QStringLiteral("s4"), QStringLiteral("Intercessor"), 4);
    model->type = QStringLiteral("model");
    squad->selections = QList<SelectionPtr>{model};

    force->selections = {config, squad};
    list->addForce(force);
    return list;
}

QString fixture(const char* name)
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES "/") + QLatin1StringView(name));
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
    // After a failure the function goes on and returns an empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// Both arguments are pasted in as raw XML, so callers must escape special characters themselves.
// The root's id is set here and must not be given again, since a repeated attribute makes the
// document malformed.
QString rosterWith(const QString& rootAttributes, const QString& body = QString())
{
    return QStringLiteral("<roster id=\"r\" ") + rootAttributes + QStringLiteral(">") + body
           + QStringLiteral("</roster>");
}

} // namespace

TEST(RosterXml, WriterProducesTheExactTextForm)
{
    const QString expected = fixture("small_roster.xml");
    // One comparison of the whole text, so indentation, attribute order and line ends are fixed as
    // well.
    EXPECT_EQ(ArmyListParser::generateXml(*smallRoster()), expected);
}

TEST(RosterXml, EmptyRosterWritesEmptyWrappers)
{
    auto list = ArmyList::create(QStringLiteral("g"), QStringLiteral("id"), QStringLiteral("n"));
    // The two wrappers are written even when there is nothing in them, while absent notes and
    // counters get no attribute. Reading back must then leave those two absent, not empty.
    EXPECT_EQ(ArmyListParser::generateXml(*list),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<roster id=\"id\" name=\"n\" gameSystemId=\"g\" gameSystemName=\"\" "
                             "gameSystemRevision=\"\" battleScribeVersion=\"\" catalogue=\"\" points=\"0\">\n"
                             "  <forces/>\n"
                             "  <costLimits/>\n"
                             "</roster>"));
    const ArmyListPtr back = ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list));
    EXPECT_EQ(back->forceCount(), 0);
    EXPECT_TRUE(back->costLimits.isEmpty());
    EXPECT_FALSE(back->notes.has_value());
    EXPECT_FALSE(back->counters.has_value());
}

TEST(RosterXml, RoundTripIsByteExactAndKeepsTheTree)
{
    const QString first = ArmyListParser::generateXml(*smallRoster());
    const ArmyListPtr back = ArmyListParser::parseArmyList(first);
    // The first writing may tidy values, but from then on the text has to stay the same.
    EXPECT_EQ(ArmyListParser::generateXml(*back), first);

    EXPECT_EQ(back->name, QStringLiteral("Strike \"Force\" & Co"));
    EXPECT_EQ(back->notes->value(QStringLiteral("Plan \"A\"")), QStringLiteral("Hold the centre\nthen push"));
    EXPECT_EQ(back->counters->keys(), (QStringList{"Kills", "CP"}));
    EXPECT_EQ(back->counters->value(QStringLiteral("CP")), -1);
    const SelectionPtr squad = back->forces().at(0)->selections.at(1);
    EXPECT_EQ(squad->notes, QStringLiteral("line one\nline <two>"));
    EXPECT_TRUE(squad->isDeployed());
    EXPECT_EQ(squad->selections->at(0)->number, 4);
    // Runs of white space shrink to one blank and the ends are trimmed. The reader keeps element
    // text as it stands, as a later test shows, so this is the writer's doing.
    EXPECT_EQ(squad->profiles->at(0).characteristics.at(2).value, QStringLiteral("Infantry, Imperium"));
    EXPECT_EQ(squad->profiles->at(0).characteristics.at(1).value, QStringLiteral("5"));
    EXPECT_TRUE(squad->profiles->at(0).characteristics.at(1).isModified);
    EXPECT_EQ(squad->rules->at(1).description, QStringLiteral("..."));
    EXPECT_EQ(squad->rules->at(0).description, QStringLiteral("Re-roll hits & wounds < 3 ]]> done"));
}

TEST(RosterXml, HandBuiltRosterWithNestedUnitsSurvivesTwoTrips)
{
    auto list = smallRoster();
    auto second = Force::create();
    second->id = QStringLiteral("f2");
    second->name = QStringLiteral("Allies");
    for (int i = 0; i < 3; ++i) {
        auto s = unit(generateUniqueId(), QStringLiteral("Unit %1").arg(i), QStringLiteral("u%1").arg(i), 1);
        // A raw tab in an attribute would be read back as a blank, so the name checks that the
        // writer encodes it.
        auto child = Selection::create(QStringLiteral("u::c"), generateUniqueId(), QStringLiteral("Child\twith tab"), 2);
        // The counter name contains the double colon that also separates name and value in the
        // stored form.
        child->counters = NamedCounters{{QStringLiteral("Hits::Round 1"), 4}};
        // The id of the squad in smallRoster; the link is carried as plain text across forces.
        child->attached = QStringLiteral("s3");
        s->selections = QList<SelectionPtr>{child};
        second->selections.append(s);
    }
    list->addForce(second);
    // Carriage return, tab, backslash and leading blanks are the characters most easily changed on
    // the way. XML turns a raw carriage return and line feed into a single line feed.
    list->setNamedNote(QStringLiteral("Deploy"), QStringLiteral("  leading blanks\r\n\ttab \\ backslash stays? "));

    const QString first = ArmyListParser::generateXml(*list);
    const ArmyListPtr once = ArmyListParser::parseArmyList(first);
    const QString second_ = ArmyListParser::generateXml(*once);
    EXPECT_EQ(second_, first);
    // A second trip shows that the text has settled and doesn't drift a little with each save.
    EXPECT_EQ(ArmyListParser::generateXml(*ArmyListParser::parseArmyList(second_)), first);
    // Compared with the note as the roster stores it, not with the literal passed to setNamedNote.
    EXPECT_EQ(once->notes->value(QStringLiteral("Deploy")), list->notes->value(QStringLiteral("Deploy")));
    // The last unit of the second force, so earlier siblings must not have shifted or swallowed
    // anything.
    const SelectionPtr child = once->forces().at(1)->selections.at(2)->selections->at(0);
    EXPECT_EQ(child->name, QStringLiteral("Child\twith tab"));
    EXPECT_EQ(child->attached, QStringLiteral("s3"));
}

TEST(RosterXml, CounterNamesWithDoubleColonsSurviveSaveAndReload)
{
    auto list = ArmyList::create(QStringLiteral("g"), QStringLiteral("id"), QStringLiteral("n"));
    list->setCounter(QStringLiteral("Kills::Turn 1"), 5);
    // In the name::value form this would read a:::7. Cutting at the first double colon would give
    // the name "a" and the rest ":7" instead of "a:" and 7.
    list->setCounter(QStringLiteral("a:"), 7);
    const ArmyListPtr back = ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list));
    ASSERT_TRUE(back->counters.has_value());
    EXPECT_EQ(back->counters->keys(), (QStringList{"Kills::Turn 1", "a:"}));
    EXPECT_EQ(back->counters->value(QStringLiteral("Kills::Turn 1")), 5);
    EXPECT_EQ(back->counters->value(QStringLiteral("a:")), 7);
}

TEST(RosterXml, CountersRule)
{
    // Each case is an attribute with one entry per line, where &#10; is the line feed. In the
    // second, B has no number and "nothing" no separator, so both are dropped, while " C :: 0x10 "
    // is trimmed and read as hexadecimal 16. A repeated name keeps the last value, and an empty
    // name is allowed, but an empty value is not.
    struct Case {
        const char* attribute;
        QStringList keys;
        QList<qint64> values;
    } cases[] = {
        {"", {}, {}},
        {"A::1&#10;B::x&#10;nothing&#10; C :: 0x10 ", {"A", "C"}, {1, 16}},
        {"A::1&#10;A::2", {"A"}, {2}},
        {"::3", {""}, {3}},
        {"A::", {}, {}},
    };
    for (const Case& c : cases) {
        const ArmyListPtr list = ArmyListParser::parseArmyList(
            rosterWith(QStringLiteral("counters=\"%1\"").arg(QLatin1StringView(c.attribute))));
        // No usable entry means the optional is absent. The loop moves on here because the checks
        // below dereference it.
        if (c.keys.isEmpty()) {
            EXPECT_FALSE(list->counters.has_value()) << c.attribute;
            continue;
        }
        ASSERT_TRUE(list->counters.has_value()) << c.attribute;
        EXPECT_EQ(list->counters->keys(), c.keys) << c.attribute;
        QList<qint64> values;
        // Values are gathered in iteration order, so together with the keys the two lists also
        // check which value belongs to which name.
        for (const auto& e : *list->counters) {
            values << e.second;
        }
        EXPECT_EQ(values, c.values) << c.attribute;
    }
}

TEST(RosterXml, NotesRule)
{
    // Text without a separator becomes "General Notes". In the line form, text before the first
    // title is dropped and a line without a separator continues the note above, so A becomes
    // "one", line feed, "two". After the prefix a JSON object is expected, of which string values
    // are kept. Broken JSON is treated as plain text, and a JSON array falls back to the line
    // form, which splits it at the double colon.
    struct Case {
        const char* attribute;
        QList<std::pair<QString, QString>> notes;
    } cases[] = {
        {"", {}},
        {"just text", {{"General Notes", "just text"}}},
        {"Intro&#10;A::one&#10;two&#10;B:: three", {{"A", "one\ntwo"}, {"B", " three"}}},
        {"A::1&#10;A::2", {{"A", "2"}}},
        {"__V2__{&quot;x&quot;:&quot;y&quot;,&quot;n&quot;:1}", {{"x", "y"}}},
        {"__V2__{&quot;n&quot;:1}", {}},
        {"__V2__{broken", {{"General Notes", "__V2__{broken"}}},
        {"__V2__[&quot;a::b&quot;]", {{"__V2__[\"a", "b\"]"}}},
    };
    for (const Case& c : cases) {
        const ArmyListPtr list = ArmyListParser::parseArmyList(
            rosterWith(QStringLiteral("notes=\"%1\"").arg(QLatin1StringView(c.attribute))));
        if (c.notes.isEmpty()) {
            EXPECT_FALSE(list->notes.has_value()) << c.attribute;
            continue;
        }
        ASSERT_TRUE(list->notes.has_value()) << c.attribute;
        // Copied into a list of pairs so that the order of the notes is compared too.
        QList<std::pair<QString, QString>> got(list->notes->begin(), list->notes->end());
        EXPECT_EQ(got, c.notes) << c.attribute;
    }
}

TEST(RosterXml, ReaderDefaultsAndFailures)
{
    // Fractional points, an empty catalogue, a deployed flag in capitals and two wrappers named
    // forces: input that must be read without failing.
    const ArmyListPtr list = ArmyListParser::parseArmyList(rosterWith(
        QStringLiteral("points=\"12.5\" catalogue=\"\""),
        QStringLiteral("<forces><force catalogueName=\"Alpha\"><selections>"
                       "<selection id=\"a\" deployed=\"TRUE\"><constraints><constraint value=\"2\"/></constraints></selection>"
                       "</selections><categories><category primary=\"true\" entryId=\"e\"/></categories></force></forces>"
                       "<forces><force name=\"second\"/></forces>")));
    // "12.5" is not a whole number, and points then fall back to 0 instead of being rounded.
    EXPECT_EQ(list->points, 0);
    // The empty attribute is filled from the catalogue name of the first force.
    EXPECT_EQ(list->catalogue, QStringLiteral("Alpha"));
    // Forces are collected from both wrappers, not just the first.
    ASSERT_EQ(list->forceCount(), 2);
    const ForcePtr force = list->forces().at(0);
    EXPECT_EQ(force->categories.size(), 1);
    EXPECT_TRUE(force->categories[0].primary);
    const SelectionPtr s = force->selections.at(0);
    // A missing number counts as one, whereas a number that can't be read is refused further down.
    EXPECT_EQ(s->number, 1);
    // The flag is matched by case, so "TRUE" does not count as deployed.
    EXPECT_FALSE(s->isDeployed());
    EXPECT_EQ(s->constraints->size(), 1);
    EXPECT_EQ(s->entryGroupId, QString());

    // Force categories and selection constraints are not written back.
    const ArmyListPtr back = ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list));
    EXPECT_TRUE(back->forces().at(0)->categories.isEmpty());
    EXPECT_TRUE(back->forces().at(0)->selections.at(0)->constraints->isEmpty());

    // A bad value in a well-formed document is a FormatError. An unclosed root, or a document
    // without any element, is an XmlError.
    EXPECT_THROW(ArmyListParser::parseArmyList(rosterWith(QString(),
                     QStringLiteral("<forces><force><selections><selection number=\"two\"/></selections></force></forces>"))),
                 FormatError);
    EXPECT_THROW(ArmyListParser::parseArmyList(QStringLiteral("<roster>")), XmlError);
    EXPECT_THROW(ArmyListParser::parseArmyList(QStringLiteral("<?xml version=\"1.0\"?>")), XmlError);

    // The full reader doesn't look at the name of the root element, but the metadata reader
    // insists on a roster.
    const ArmyListPtr other = ArmyListParser::parseArmyList(QStringLiteral("<list id=\"x\"/>"));
    EXPECT_EQ(other->id, QStringLiteral("x"));
    EXPECT_THROW(ArmyListParser::parseMetadataOnly(QStringLiteral("<list id=\"x\"/>")), FormatError);
}

TEST(RosterXml, MetadataReadsTheSummary)
{
    const ArmyListMetadata fromWriter = ArmyListParser::parseMetadataOnly(ArmyListParser::generateXml(*smallRoster()));
    EXPECT_EQ(fromWriter.id, QStringLiteral("r1"));
    EXPECT_EQ(fromWriter.points, 160);
    EXPECT_EQ(fromWriter.catalogue, QStringLiteral("Imperium - Space Marines"));
    EXPECT_EQ(fromWriter.detachment, QStringLiteral("Gladius Task Force"));
    // The tree has a force called "Army Roster", but this reader leaves the force name unset,
    // unlike fromArmyList.
    EXPECT_FALSE(fromWriter.forceName.has_value());
    EXPECT_FALSE(fromWriter.lastModified.has_value());

    // Without the attribute the detachment is found in the tree.
    const ArmyListMetadata fromTree = ArmyListParser::parseMetadataOnly(rosterWith(
        QStringLiteral("points=\"5\""),
        QStringLiteral("<forces><force><selections><selection name=\"Warlord\"/>"
                       "<selection name=\"Detachment\"><selections><selection name=\"Ironstorm\"/></selections></selection>"
                       "</selections></force></forces>")));
    // "Warlord" is passed over, and the first child of the selection called "Detachment" gives the
    // answer.
    EXPECT_EQ(fromTree.detachment, QStringLiteral("Ironstorm"));
    EXPECT_EQ(fromTree.points, 5);

    const ArmyListMetadata none = ArmyListParser::parseMetadataOnly(rosterWith(QString()));
    EXPECT_FALSE(none.detachment.has_value());
    // A start tag cut off in the middle is malformed XML, not merely a roster with missing fields.
    EXPECT_THROW(ArmyListParser::parseMetadataOnly(QStringLiteral("<roster")), XmlError);
}

TEST(RosterXml, SummaryFromTheHeadEqualsTheSummaryOfTheWholeRoster)
{
    // Puts the given selections into one named force, so that the documents below differ just in
    // the root's attributes and in where a detachment can be found.
    auto detachmentTree = [](const QString& rootAttributes, const QString& firstSelections) {
        return rosterWith(rootAttributes, QStringLiteral("<forces><force name=\"Army\" catalogueName=\"Cat\"><selections>")
                                              + firstSelections
                                              + QStringLiteral("</selections></force></forces>"));
    };
    // Each document tempts a reader of the head to differ from the full reader: a number with
    // blanks in hexadecimal, character references in a name, children under an unrelated
    // selection, an empty or contradicting stored detachment, empty wrappers before filled ones,
    // and a first match without children followed by a second with some. The expected values are
    // not spelled out; the two ways of reading must simply agree.
    const QStringList documents = {
        ArmyListParser::generateXml(*smallRoster()),
        ArmyListParser::generateXml(*ArmyList::create(QStringLiteral("s"), QStringLiteral("e"), QStringLiteral("Empty"))),
        rosterWith(QStringLiteral("points=\" 0x10 \" name=\"a&amp;b&#xA;c\"")),
        detachmentTree(QStringLiteral("catalogue=\"\""),
                       QStringLiteral("<selection name=\"Warlord\"><selections><selection name=\"x\"/></selections></selection>"
                                      "<selection name=\"Detachment\"><selections><selection name=\"Ironstorm\"/></selections></selection>")),
        detachmentTree(QStringLiteral("detachment=\"\""),
                       QStringLiteral("<selection name=\"Detachment\"><rules/><selections/><selections><selection name=\"Late\"/></selections></selection>")),
        detachmentTree(QStringLiteral("detachment=\"Stored\""),
                       QStringLiteral("<selection name=\"Detachment\"><selections><selection/></selections></selection>")),
        detachmentTree(QString(), QStringLiteral("<selection name=\"Detachment\"/><selection name=\"Detachment 2\"><selections><selection name=\"No\"/></selections></selection>")),
        rosterWith(QStringLiteral("points=\"7\""),
                   QStringLiteral("<forces/><forces><force name=\"Second wrapper\"><selections/><selections>"
                                  "<selection name=\"Detachment\"><selections><selection name=\"Found\"/></selections></selection>"
                                  "</selections></force></forces>")),
    };
    for (const QString& text : documents) {
        const QByteArray utf8 = text.toUtf8();
        // The reader takes an open device and moves its position, so each form gets a buffer of
        // its own.
        QBuffer stored;
        stored.setData(utf8);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // Stored is held against the metadata reader, FromTree against a summary of the fully
        // parsed roster. Comparing the JSON covers the fields in one go.
        EXPECT_EQ(ArmyListParser::readSummary(stored, ArmyListParser::SummaryForm::Stored).toJson(),
                  ArmyListParser::parseMetadataOnly(utf8).toJson())
            << text.toStdString();
        QBuffer tree;
        tree.setData(utf8);
        ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
        EXPECT_EQ(ArmyListParser::readSummary(tree, ArmyListParser::SummaryForm::FromTree).toJson(),
                  ArmyListMetadata::fromArmyList(*ArmyListParser::parseArmyList(utf8)).toJson())
            << text.toStdString();
        // The same from the bytes in memory.
        EXPECT_EQ(ArmyListParser::readSummary(utf8, ArmyListParser::SummaryForm::Stored).toJson(),
                  ArmyListParser::parseMetadataOnly(utf8).toJson())
            << text.toStdString();
        EXPECT_EQ(ArmyListParser::readSummary(utf8, ArmyListParser::SummaryForm::FromTree).toJson(),
                  ArmyListMetadata::fromArmyList(*ArmyListParser::parseArmyList(utf8)).toJson())
            << text.toStdString();
    }

    QBuffer notRoster;
    notRoster.setData("<list id=\"x\"/>");
    ASSERT_TRUE(notRoster.open(QIODevice::ReadOnly));
    // A foreign root is refused in the same way from a device and from bytes in memory.
    EXPECT_THROW(ArmyListParser::readSummary(notRoster, ArmyListParser::SummaryForm::Stored), FormatError);
    EXPECT_THROW(ArmyListParser::readSummary(QByteArray("<list id=\"x\"/>"), ArmyListParser::SummaryForm::Stored),
                 FormatError);
    // Empty input, a cut tag, a repeated attribute and a closing tag that doesn't match. The last
    // is well formed until after the force's name, so a name already found must not hide the
    // error.
    for (const char* bad : {"", "<roster", "<roster id=\"a\" id=\"b\"/>", "<roster><forces><force name=\"x\"></forces></roster>"}) {
        QBuffer buffer;
        buffer.setData(bad);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_THROW(ArmyListParser::readSummary(buffer, ArmyListParser::SummaryForm::FromTree), XmlError) << bad;
        EXPECT_THROW(ArmyListParser::readSummary(QByteArray(bad), ArmyListParser::SummaryForm::FromTree), XmlError)
            << bad;
    }
}

TEST(RosterXml, SummaryOfALargeRosterReadsOnlyItsHead)
{
    // Many units after the detachment: the summary needs the first kilobytes.
    auto list = smallRoster();
    // Holds the squad by its own pointer, which stays valid while the loop below grows the list it
    // came from.
    const SelectionPtr squad = list->forces()[0]->selections[1];
    for (int i = 0; i < 5'000; ++i) {
        // The list returned by forces refers to the roster's own force objects, so this append
        // changes the roster itself.
        list->forces()[0]->selections.append(squad->clone());
    }
    // A second match at the very end of the text, which must not replace the detachment found near
    // the start.
    list->forces()[0]->selections.append(
        Selection::create(QStringLiteral("d2"), QStringLiteral("d2"), QStringLiteral("Detachment late"), 1));
    const QByteArray utf8 = ArmyListParser::generateXmlUtf8(*list);
    // Makes sure the text is large enough for the position check to mean something: 256 KiB is at
    // most a sixteenth of it.
    ASSERT_GT(utf8.size(), 4 * 1024 * 1024);

    // Both expected summaries are worked out once, outside the loop, since the metadata reader
    // takes the whole text.
    const auto expectedStored = ArmyListParser::parseMetadataOnly(utf8).toJson();
    const auto expectedTree = ArmyListMetadata::fromArmyList(*list).toJson();
    for (const auto form : {ArmyListParser::SummaryForm::Stored, ArmyListParser::SummaryForm::FromTree}) {
        QBuffer buffer;
        buffer.setData(utf8);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const ArmyListMetadata summary = ArmyListParser::readSummary(buffer, form);
        EXPECT_EQ(summary.toJson(), form == ArmyListParser::SummaryForm::Stored ? expectedStored : expectedTree);
        EXPECT_EQ(summary.detachment, QStringLiteral("Gladius Task Force"));
        // The buffer's position shows how much was consumed, so a reader that went through the
        // whole device would fail here.
        EXPECT_LT(buffer.pos(), 256 * 1024);
    }
}

TEST(RosterXml, NestingDeeperThanAnyRealRosterIsRefusedAndWrittenLinearly)
{
    // Builds a single line of descent with the given number of selections. The top one counts as
    // the first, so the loop starts at 1, and each round hangs one child under the last and steps
    // down to it.
    auto chain = [](int levels) {
        auto list = ArmyList::create(QStringLiteral("sys"), QStringLiteral("deep"), QStringLiteral("Deep"));
        auto force = Force::create();
        auto top = unit(QStringLiteral("s0"), QStringLiteral("Level 0"), QStringLiteral("e"), 1);
        force->selections = {top};
        SelectionPtr at = top;
        for (int i = 1; i < levels; ++i) {
            auto child = unit(QStringLiteral("s%1").arg(i), QStringLiteral("Level %1").arg(i), QStringLiteral("e"), 1);
            at->selections = QList<SelectionPtr>{child};
            at = child;
        }
        list->addForce(force);
        return list;
    };

    // A hundred levels are far beyond real rosters: read back byte for byte.
    const QByteArray hundred = ArmyListParser::generateXmlUtf8(*chain(100));
    // A hundred selections with their wrappers make about two hundred nested elements, still
    // within the reader's limit of 256.
    EXPECT_EQ(ArmyListParser::generateXmlUtf8(*ArmyListParser::parseArmyList(hundred)), hundred);

    // Twice the depth, at most about twice the text.
    const qsizetype thousand = ArmyListParser::generateXmlUtf8(*chain(1'000)).size();
    const QByteArray twoThousand = ArmyListParser::generateXmlUtf8(*chain(2'000));
    // Were each level indented further than the one above, the text would grow with the square of
    // the depth and doubling would give about four times the size. The factor 2.2 leaves room for
    // longer numbers in ids and names.
    EXPECT_LT(double(twoThousand.size()), 2.2 * double(thousand));

    // Refused with the reason, also at 10,000 levels, where reading would run out of stack.
    QByteArray deepest = "<roster id=\"r\"><forces><force><selections>";
    // The text is put together by hand, so this depth tests the reader without first building and
    // writing a tree.
    for (int i = 0; i < 10'000; ++i) {
        deepest += "<selection number=\"1\"><selections>";
    }
    for (int i = 0; i < 10'000; ++i) {
        deepest += "</selections></selection>";
    }
    deepest += "</selections></force></forces></roster>";
    // The first text came from the writer, which thus accepts a depth that the reader refuses.
    for (const QByteArray& text : {twoThousand, deepest}) {
        try {
            ArmyListParser::parseArmyList(text);
            // Reached only when nothing was thrown. A try block is used instead of EXPECT_THROW
            // because the message is checked as well, and an exception of another type would leave
            // the test and fail it.
            ADD_FAILURE() << "read a roster nested " << text.count("<selection ") << " levels deep";
        } catch (const XmlError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("XML nested too deeply: more than 256 levels"));
        }
    }
}

TEST(RosterXml, TextNodesKeepTheirWhiteSpaceExactly)
{
    // Indentation between elements carries nothing, but a text element's
    // content is read as written, even when it is only white space.
    const QString body = QStringLiteral(
        "\n  <forces>\n    <force id=\"f\" name=\"F\" catalogueId=\"c\" catalogueName=\"C\" catalogueRevision=\"1\">\n"
        "      <selections>\n        <selection id=\"s\" name=\"S\" entryId=\"e\" number=\"1\" type=\"unit\">\n"
        "          <profiles>\n            <profile id=\"p\" name=\"P\" typeId=\"t\" typeName=\"T\">\n"
        "              <characteristics>\n"
        "                <characteristic name=\"Blank\" typeId=\"b\"> </characteristic>\n"
        "                <characteristic name=\"Tabs\" typeId=\"t\">\t\n\t</characteristic>\n"
        "                <characteristic name=\"Padded\" typeId=\"p\">  6\"  </characteristic>\n"
        "                <characteristic name=\"Empty\" typeId=\"e\"></characteristic>\n"
        "              </characteristics>\n            </profile>\n          </profiles>\n"
        "          <rules>\n"
        "            <rule id=\"r1\" name=\"Spaces\" hidden=\"false\"><description>   </description></rule>\n"
        "            <rule id=\"r2\" name=\"Lines\" hidden=\"false\"><description>\n  first\n\n  second\n</description></rule>\n"
        "            <rule id=\"r3\" name=\"Break\" hidden=\"false\"><description>\r\n</description></rule>\n"
        "          </rules>\n"
        "        </selection>\n      </selections>\n    </force>\n  </forces>\n");
    const ArmyListPtr list = ArmyListParser::parseArmyList(rosterWith(QStringLiteral("name=\"n\""), body));
    const SelectionPtr s = list->forces().at(0)->selections.at(0);
    const QList<Characteristic>& values = s->profiles->at(0).characteristics;
    // The size comes first, as a fatal check, because the lines below index into the list.
    ASSERT_EQ(values.size(), 4);
    // A single blank is a value here, not indentation to be skipped.
    EXPECT_EQ(values.at(0).value, QStringLiteral(" "));
    EXPECT_EQ(values.at(1).value, QStringLiteral("\t\n\t"));
    EXPECT_EQ(values.at(2).value, QStringLiteral("  6\"  "));
    // An element without any text gives an empty string, and the characteristic itself stays in
    // the list.
    EXPECT_EQ(values.at(3).value, QString());
    ASSERT_EQ(s->rules->size(), 3);
    EXPECT_EQ(s->rules->at(0).description, QStringLiteral("   "));
    // Line breaks and indentation inside a description stay, including those at its ends.
    EXPECT_EQ(s->rules->at(1).description, QStringLiteral("\n  first\n\n  second\n"));
    // XML parsing turns a carriage return and line feed into a single line feed, so this is the
    // one text that changes.
    EXPECT_EQ(s->rules->at(2).description, QStringLiteral("\n"));
}

// Rosters read one after another on a thread share a text table between them;
// strings of an earlier read must not be touched by a later one, nor by a read
// that fails half way.
TEST(RosterXml, ReadsInARowLeaveEachOthersTextsAlone)
{
    // The same name is used in several places and the type is repeated, so equal texts occur
    // within one read as well as across reads. The two-argument form of arg fills both places in
    // one pass.
    const auto roster = [](const QString& name, const QString& number) {
        return rosterWith(QStringLiteral("name=\"%1\"").arg(name),
                          QStringLiteral("<forces><force name=\"%1\"><selections>"
                                         "<selection id=\"a\" name=\"%1\" type=\"unit\"/>"
                                         "<selection id=\"b\" name=\"%1\" type=\"unit\" number=\"%2\"/>"
                                         "</selections></force></forces>")
                              .arg(name, number));
    };
    // Declared outside the block so that these strings outlive the roster they came from.
    QString first;
    QString unit;
    {
        const ArmyListPtr list = ArmyListParser::parseArmyList(roster(QStringLiteral("Alpha"), QStringLiteral("1")));
        first = list->forces().at(0)->selections.at(1)->name;
        unit = *list->forces().at(0)->selections.at(1)->type;
    }
    // The unreadable number sits on the second selection, so the read fails after it has already
    // taken in the same texts as the first roster.
    EXPECT_THROW(ArmyListParser::parseArmyList(roster(QStringLiteral("Alpha"), QStringLiteral("two"))), FormatError);
    const ArmyListPtr second = ArmyListParser::parseArmyList(roster(QStringLiteral("Beta"), QStringLiteral("2")));
    EXPECT_EQ(second->forces().at(0)->selections.at(1)->name, QStringLiteral("Beta"));
    EXPECT_EQ(second->forces().at(0)->selections.at(1)->number, 2);
    // Checked after one failed and one complete read, either of which could have written over
    // storage still in use.
    EXPECT_EQ(first, QStringLiteral("Alpha"));
    EXPECT_EQ(unit, QStringLiteral("unit"));
    // The texts of a read may share their storage; once the others are gone,
    // the last one holds it alone.
    first = QString();
    // The second roster is still alive and has the same type text, so a true result also shows
    // that it holds storage of its own.
    EXPECT_TRUE(unit.isDetached());
}
