// The lookup and value rules shared by the game-system and catalogue readers.

#include "gamedata/catalogue_parser.h"
#include "gamedata/internal/common_models_parser.h"
#include "gamedata/game_system_parser.h"
#include "gamedata/xml_errors.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace varnhold;

namespace {

// A catalogue whose shared entries hold the given XML.
Catalogue catalogueWithEntries(const QString& entries)
{
    // The given XML is joined in as it stands, with no escaping, so callers pass complete,
    // well-formed elements. The wrapper makes each of them a direct child of the shared entries
    // list.
    return CatalogueParser::parseCatalogue(
        QStringLiteral("<catalogue id=\"c\" name=\"C\" type=\"catalogue\"><sharedSelectionEntries>")
        + entries + QStringLiteral("</sharedSelectionEntries></catalogue>"));
}

// Reads one entry through the whole catalogue path rather than by calling its own reader. It
// returns a value, so it can't use ASSERT, which needs a void function. A wrong count is reported
// and value(0) still gives a default entry instead of indexing past the end.
SelectionEntry onlyEntry(const QString& xml)
{
    const Catalogue c = catalogueWithEntries(xml);
    EXPECT_EQ(c.sharedSelectionEntries.size(), 1);
    return c.sharedSelectionEntries.value(0);
}

// Gives the tests a bare document for calling fromXml directly. Nodes are handles into the
// document, so the caller must keep it alive while using them.
pugi::xml_document parse(const char* xml)
{
    pugi::xml_document doc;
    // By default pugixml drops text made only of white space, and the extra flag keeps it. It also
    // turns blanks between elements into nodes, so the tests that use first_child or last_child
    // write their elements with no gaps.
    doc.load_string(xml, pugi::parse_default | pugi::parse_ws_pcdata);
    return doc;
}

} // namespace

// An empty optional means the text is not an integer, which keeps it apart from a real zero.
// Blanks around the number are ignored but not inside it, a sign may stand before a hexadecimal
// prefix, and a fraction is refused even when it is zero, as in "1.0".
TEST(ValueRules, IntegersFollowTheDecimalRule)
{
    struct Case {
        const char* text;
        // The last rows pin the 64-bit limits: one past the maximum gives no value rather than
        // wrapping, while the minimum must read even though its magnitude does not fit a positive
        // qint64.
        std::optional<qint64> expected;
    } cases[] = {
        {"3", 3},       {" 3 ", 3},     {"-1", -1},         {"+7", 7},     {"0x1F", 31},
        {"-0x10", -16}, {"1.0", {}},    {"2.5", {}},        {"", {}},      {"two", {}},
        {"1 2", {}},    {"0x", {}},     {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", {}},    {"-9223372036854775808", std::numeric_limits<qint64>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml::parseInteger(c.text), c.expected) << c.text;
    }
}

// These records store a plain number, so the empty result of the integer rule has to become
// something, and that is 0. "1.0" therefore reads as 0 and not as 1.
TEST(ValueRules, ConstraintConditionRepeatAndLinkNumbersReadZeroWhenUnparsable)
{
    for (const char* value : {"1.0", "", "abc"}) {
        // The same text goes into one element of each kind, so the four records are held to one
        // rule. The link keeps it in its number attribute, the others in value.
        const std::string xml = std::string("<x><constraint value=\"") + value
                                + "\"/><condition value=\"" + value + "\"/><repeat value=\""
                                + value + "\"/><entryLink number=\"" + value + "\"/></x>";
        auto doc = parse(xml.c_str());
        const pugi::xml_node x = doc.child("x");
        EXPECT_EQ(Constraint::fromXml(x.child("constraint")).value, 0) << value;
        EXPECT_EQ(Condition::fromXml(x.child("condition")).value, 0) << value;
        EXPECT_EQ(Repeat::fromXml(x.child("repeat")).value, 0) << value;
        EXPECT_EQ(EntryLink::fromXml(x.child("entryLink")).number, 0) << value;
    }
    auto doc = parse("<x><constraint value=\" 3 \"/><constraint/></x>");
    EXPECT_EQ(Constraint::fromXml(doc.child("x").first_child()).value, 3);
    // The second constraint has no value attribute, and a missing one reads the same as an
    // unparsable one.
    EXPECT_EQ(Constraint::fromXml(doc.child("x").last_child()).value, 0);
}

// The comparison is exact. pugixml's own as_bool looks at the first character and would also
// accept "True" and "1", so using it in the reader would turn the second and third flags on.
TEST(ValueRules, FlagsAreTrueOnlyForLowerCaseTrue)
{
    auto doc = parse("<x><rule hidden=\"true\"/><rule hidden=\"True\"/><rule hidden=\"1\"/><rule/></x>");
    QList<bool> flags;
    for (pugi::xml_node r : doc.child("x").children("rule")) {
        flags << Rule::fromXml(r).hidden;
    }
    // The parentheses around the list are needed because the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(flags, (QList<bool>{true, false, false, false}));
}

// A repeat without the attribute counts child selections, while a condition or constraint without
// it does not. Sharing one default between the three would change how existing data reads.
TEST(ValueRules, IncludeChildSelectionsDefaultsDifferByRecord)
{
    auto doc = parse("<x><repeat/><condition/><constraint/>"
                     "<repeat includeChildSelections=\"false\"/><repeat includeChildSelections=\"yes\"/></x>");
    const pugi::xml_node x = doc.child("x");
    EXPECT_TRUE(Repeat::fromXml(x.child("repeat")).includeChildSelections);
    EXPECT_FALSE(Condition::fromXml(x.child("condition")).includeChildSelections);
    EXPECT_EQ(Constraint::fromXml(x.child("constraint")).includeChildSelections, false);
    // next_sibling with a name skips the condition and constraint in between and lands on the
    // repeat that says "false".
    EXPECT_FALSE(Repeat::fromXml(x.child("repeat").next_sibling("repeat")).includeChildSelections);
    // The default of true covers absence alone. Once the attribute is there, a text other than
    // "true", here "yes", turns the flag off.
    EXPECT_FALSE(Repeat::fromXml(x.last_child()).includeChildSelections);
}

TEST(ValueRules, ModifierRepeatsAndOptionalAttributes)
{
    auto doc = parse("<x><modifier type=\"set\" value=\"2\" field=\"f\"/>"
                     "<modifier><repeats/></modifier>"
                     "<modifier scope=\"\"><repeats><repeat value=\"1\"/></repeats>"
                     "<repeats><repeat value=\"2\"/></repeats></modifier></x>");
    // The iterator walks the three modifiers in document order, so the blocks below depend on each
    // other's position: each of the first two steps it on after reading.
    auto it = doc.child("x").children("modifier").begin();
    const Modifier plain = Modifier::fromXml(*it++);
    EXPECT_FALSE(plain.repeats.has_value());
    EXPECT_FALSE(plain.affects.has_value());
    EXPECT_FALSE(plain.scope.has_value());
    EXPECT_EQ(plain.value, QStringLiteral("2"));
    // Conditions differ from repeats here: with no wrapper in the XML the list is still present
    // and empty, whereas repeats has no value at all.
    ASSERT_TRUE(plain.conditions.has_value());
    EXPECT_TRUE(plain.conditions->isEmpty());

    // A wrapper with nothing in it gives a present, empty list, so a caller can tell it from a
    // modifier that has no repeats wrapper.
    const Modifier empty = Modifier::fromXml(*it++);
    ASSERT_TRUE(empty.repeats.has_value());
    EXPECT_TRUE(empty.repeats->isEmpty());

    // Only the first repeats wrapper counts; a present empty attribute is a value.
    const Modifier first = Modifier::fromXml(*it);
    // Joining both wrappers would give two repeats, and taking the last one would give the value
    // 2, so the size and the value together rule out both.
    ASSERT_EQ(first.repeats->size(), 1);
    EXPECT_EQ(first.repeats->at(0).value, 1);
    ASSERT_TRUE(first.scope.has_value());
    EXPECT_TRUE(first.scope->isEmpty());
}

// Two lookup rules meet in one entry. Category links stop at the first wrapper, so "b" is lost,
// while child entries are gathered from both wrappers even though a costs element stands between
// them.
TEST(Lookup, CategoryLinksTakeTheFirstWrapperOtherListsJoinAll)
{
    const SelectionEntry e = onlyEntry(QStringLiteral(
        "<selectionEntry id=\"e\" name=\"E\" type=\"unit\">"
        "<categoryLinks><categoryLink targetId=\"a\" primary=\"true\"/></categoryLinks>"
        "<categoryLinks><categoryLink targetId=\"b\"/></categoryLinks>"
        "<selectionEntries><selectionEntry id=\"1\"/></selectionEntries>"
        "<costs><cost name=\"pts\" typeId=\"t\" value=\"1.5\"/></costs>"
        "<selectionEntries><selectionEntry id=\"2\"/><other id=\"x\"/><selectionEntry id=\"3\"/></selectionEntries>"
        "</selectionEntry>"));
    ASSERT_TRUE(e.categoryLinks.has_value());
    ASSERT_EQ(e.categoryLinks->size(), 1);
    EXPECT_EQ(e.categoryLinks->at(0).targetId, QStringLiteral("a"));
    EXPECT_TRUE(e.categoryLinks->at(0).primary);
    QStringList ids;
    for (const SelectionEntry& child : *e.selectionEntries) {
        ids << child.id;
    }
    // The order is document order across wrappers, and the unrelated element between 2 and 3 is
    // passed over without ending the list.
    EXPECT_EQ(ids, (QStringList{"1", "2", "3"}));
    // A cost stays text, so "1.5" comes through as written and never meets the integer rule.
    EXPECT_EQ(e.costs->at(0).value, QStringLiteral("1.5"));
    EXPECT_TRUE(e.entryLinkid.isEmpty());
}

// Callers must test categoryLinks of an entry before using it, but may use the ten lists checked
// in the loop straight away. An entry link is different: its categoryLinks is present even when
// the XML has none.
TEST(Lookup, AbsentListsOfAnEntryAreEmptyExceptCategoryLinks)
{
    const SelectionEntry e = onlyEntry(QStringLiteral("<selectionEntry id=\"e\"/>"));
    EXPECT_FALSE(e.categoryLinks.has_value());
    EXPECT_FALSE(e.publicationId.has_value());
    EXPECT_FALSE(e.page.has_value());
    // The loop checks presence alone. A failure does not say which list was missing, so compare
    // against the order written here.
    for (bool present : {e.selectionEntries.has_value(), e.selectionEntryGroups.has_value(),
                         e.costs.has_value(), e.infoLinks.has_value(), e.infoGroups.has_value(),
                         e.profiles.has_value(), e.entryLinks.has_value(),
                         e.constraints.has_value(), e.rules.has_value(), e.modifiers.has_value()}) {
        EXPECT_TRUE(present);
    }

    auto doc = parse("<entryLink id=\"l\"/>");
    const EntryLink link = EntryLink::fromXml(doc.child("entryLink"));
    ASSERT_TRUE(link.categoryLinks.has_value());
    EXPECT_TRUE(link.categoryLinks->isEmpty());
    // The single cost has no value when there are no costs, while the list beside it is present
    // and empty.
    EXPECT_FALSE(link.cost.has_value());
    EXPECT_TRUE(link.costs.has_value());
}

// An entry link looks for group elements among its own children and not through the usual wrapper.
// A wrapped group is not an error; it is left out and the list comes back empty.
TEST(Lookup, EntryLinkGroupsOnlyWhenPlacedDirectlyInside)
{
    auto doc = parse("<x><entryLink><selectionEntryGroups><selectionEntryGroup id=\"w\"/></selectionEntryGroups></entryLink>"
                     "<entryLink><selectionEntryGroup id=\"d\"/><costs><cost value=\"5\"/><cost value=\"6\"/></costs></entryLink></x>");
    const EntryLink wrapped = EntryLink::fromXml(doc.child("x").first_child());
    EXPECT_TRUE(wrapped.selectionEntryGroups->isEmpty());
    const EntryLink direct = EntryLink::fromXml(doc.child("x").last_child());
    ASSERT_EQ(direct.selectionEntryGroups->size(), 1);
    EXPECT_EQ(direct.selectionEntryGroups->at(0).id, QStringLiteral("d"));
    // A missing attribute reads as an empty string. QString equality does not tell null from
    // empty, so this holds for either.
    EXPECT_EQ(direct.selectionEntryGroups->at(0).defaultSelectionEntryId, QString());
    // The single cost is the first of the list, 5 here, and the list still holds both.
    EXPECT_EQ(direct.cost->value, QStringLiteral("5"));
    EXPECT_EQ(direct.costs->size(), 2);
}

// The value joins the text found at any depth in document order: "  6", then the character data
// with its tag-like characters taken literally, then two blanks, then the "x" from inside the
// nested element, whose tags vanish.
TEST(Lookup, CharacteristicTextKeepsSpacesTextAndCharacterData)
{
    auto doc = parse("<characteristic name=\"M\">  6<![CDATA[\" <b>]]>  <i>x</i></characteristic>");
    EXPECT_EQ(Characteristic::fromXml(doc.child("characteristic")).value,
              QStringLiteral("  6\" <b>  x"));
    // This depends on the white space flag in the parse helper; without it the text node would not
    // exist and the value would be empty.
    auto blanks = parse("<characteristic>   </characteristic>");
    EXPECT_EQ(Characteristic::fromXml(blanks.child("characteristic")).value, QStringLiteral("   "));
    auto cdata = parse("<characteristic> <![CDATA[a]]> </characteristic>");
    EXPECT_EQ(Characteristic::fromXml(cdata.child("characteristic")).value, QStringLiteral(" a "));
}

TEST(Catalogue, TextReadsTheSameWhateverMarkupSurroundsItsWhiteSpace)
{
    // White space beside elements, comments or character data inside a text
    // element is part of its text; indentation between elements is not.
    struct Case {
        const char* content;
        // Worked through for the row with attributes: "a", a blank, nothing from the empty
        // element, a blank, then the character data give "a  </description>". A closing tag inside
        // character data, a ">" inside an attribute and a nested element of the same name must not
        // end the text early.
        const char* expected;
    } cases[] = {
        {"   ", "   "},
        {"\n  a\n  b\n", "\n  a\n  b\n"},
        {"<b>a</b> <i>b</i>", "a b"},
        {" <b>a</b>\n", " a\n"},
        {" <![CDATA[a]]> ", " a "},
        {" <!-- note --> x", "  x"},
        {"<!-- note --> ", " "},
        {" <?pi?> ", "  "},
        {"<![CDATA[ a ]]>", " a "},
        {"a<!-- note -->", "a"},
        {"<!-- note -->", ""},
        {"<?pi?>\n", "\n"},
        {"<b a=\"x>y\" c='&apos;'>a</b> <b/> <![CDATA[</description>]]>", "a  </description>"},
        {"x <description>y <i/></description> z", "x y  z"},
    };
    for (const Case& c : cases) {
        // The marker appears twice and arg fills both, so one content is read as a characteristic
        // and as a rule description. The layout is indented on purpose, to put blanks between
        // elements that must not leak into either text.
        const QString xml = QStringLiteral(
            "<?xml version=\"1.0\"?>\n<!-- licence -->\n<catalogue id=\"c\" name=\"N\" type=\"catalogue\">\n"
            "  <sharedProfiles>\n    <profile id=\"p\">\n      <characteristics>\n"
            "        <characteristic name=\"T\">%1</characteristic>\n"
            "      </characteristics>\n    </profile>\n  </sharedProfiles>\n"
            "  <sharedRules>\n    <rule id=\"r\"><description>%1</description></rule>\n  </sharedRules>\n"
            "</catalogue>\n").arg(QString::fromUtf8(c.content));
        const Catalogue catalogue = CatalogueParser::parseCatalogue(xml);
        EXPECT_EQ(catalogue.sharedProfiles->at(0).characteristics.at(0).value,
                  QString::fromUtf8(c.expected)) << c.content;
        EXPECT_EQ(catalogue.sharedRules->at(0).description, QString::fromUtf8(c.expected)) << c.content;
    }
}

// The same element can follow different rules depending on where it stands, so a change to one
// reader should be checked against both its shared and its nested use.
TEST(Catalogue, OptionalRootListsAndSharedForms)
{
    const Catalogue c = CatalogueParser::parseCatalogue(QStringLiteral(
        "<catalogue id=\"c\" name=\"N\" type=\"catalogue\" library=\"true\">"
        "<sharedSelectionEntryGroups/><sharedInfoGroups></sharedInfoGroups>"
        "<sharedProfiles><profile id=\"p\" isModified=\"true\"><characteristics>"
        "<characteristic name=\"T\" isModified=\"true\">4</characteristic></characteristics>"
        "<modifierGroups><modifierGroup/></modifierGroups></profile></sharedProfiles>"
        "<sharedRules><rule id=\"r\"><description>a</description><description>b</description>"
        "<modifierGroups><modifierGroup/></modifierGroups></rule></sharedRules>"
        "<rules><rule id=\"own\"><modifierGroups><modifierGroup/></modifierGroups></rule></rules>"
        "<catalogueLinks><catalogueLink id=\"l\" name=\"Lib\" targetId=\"t\" type=\"catalogue\" importRootEntries=\"true\"/></catalogueLinks>"
        "<entryLinks><entryLink id=\"e\"/></entryLinks>"
        "<forceEntries><forceEntry id=\"f\"/></forceEntries>"
        "</catalogue>"));
    // For these two shared lists an element with no children counts as absent, whether written in
    // the short or the long form.
    EXPECT_FALSE(c.sharedSelectionEntryGroups.has_value());
    EXPECT_FALSE(c.sharedInfoGroups.has_value());
    // Category entries go the other way: the XML has none, yet the list is present.
    ASSERT_TRUE(c.categoryEntries.has_value());
    EXPECT_TRUE(c.categoryEntries->isEmpty());

    // A profile from the shared list drops the modified flags, its own and those of its
    // characteristics, but keeps its modifier groups. The reference points into the catalogue,
    // which must outlive it.
    const Profile& shared = c.sharedProfiles->at(0);
    EXPECT_FALSE(shared.isModified);
    EXPECT_FALSE(shared.characteristics.at(0).isModified);
    EXPECT_EQ(shared.modifierGroups.size(), 1);

    // A shared rule takes the first description and leaves its modifier groups unset, while a rule
    // from the root's own list keeps them.
    const Rule& sharedRule = c.sharedRules->at(0);
    EXPECT_EQ(sharedRule.description, QStringLiteral("a"));
    EXPECT_FALSE(sharedRule.modifierGroups.has_value());
    EXPECT_EQ(c.rules->at(0).modifierGroups->size(), 1);
    EXPECT_TRUE(c.rules->at(0).description.isEmpty());

    ASSERT_EQ(c.catalogueLinks.size(), 1);
    EXPECT_EQ(c.catalogueLinks[0].name, QStringLiteral("Lib"));
    EXPECT_TRUE(c.catalogueLinks[0].importRootEntries);
    EXPECT_EQ(c.entryLinks.size(), 1);

    // The same profile inside an entry keeps its modified flags.
    const SelectionEntry e = onlyEntry(QStringLiteral(
        "<selectionEntry><profiles><profile isModified=\"true\"><characteristics>"
        "<characteristic isModified=\"true\">4</characteristic></characteristics></profile></profiles></selectionEntry>"));
    EXPECT_TRUE(e.profiles->at(0).isModified);
    EXPECT_TRUE(e.profiles->at(0).characteristics.at(0).isModified);
}

// The root and its catalogue links take the first of a repeated attribute, a
// missing one reads empty, and a link imports root entries only for "true".
TEST(Catalogue, RootAndLinkAttributesTakeTheFirstOfARepeatedName)
{
    // Strict XML forbids repeating an attribute, yet the reader has to accept it here without
    // throwing.
    const Catalogue c = CatalogueParser::parseCatalogue(QStringLiteral(
        "<catalogue name=\"N\" id=\"c\" id=\"d\" library=\"true\"><catalogueLinks>"
        "<catalogueLink targetId=\"t\" importRootEntries=\"true\" importRootEntries=\"false\" id=\"1\" id=\"2\"/>"
        "<catalogueLink name=\"L\" name=\"M\" importRootEntries=\"True\"/>"
        "</catalogueLinks></catalogue>"));
    EXPECT_EQ(c.id, QStringLiteral("c"));
    EXPECT_EQ(c.name, QStringLiteral("N"));
    EXPECT_TRUE(c.type.isEmpty());
    ASSERT_EQ(c.catalogueLinks.size(), 2);
    EXPECT_EQ(c.catalogueLinks[0].id, QStringLiteral("1"));
    EXPECT_EQ(c.catalogueLinks[0].targetId, QStringLiteral("t"));
    EXPECT_TRUE(c.catalogueLinks[0].importRootEntries);
    EXPECT_TRUE(c.catalogueLinks[0].name.isEmpty());
    EXPECT_EQ(c.catalogueLinks[1].name, QStringLiteral("L"));
    // The capital letter makes this false, the same exact comparison as for the other flags.
    EXPECT_FALSE(c.catalogueLinks[1].importRootEntries);
}

TEST(Catalogue, PrefixedElementsMatchNothingBelowTheRoot)
{
    const Catalogue c = CatalogueParser::parseCatalogue(QStringLiteral(
        "<bs:catalogue xmlns:bs=\"urn:x\" id=\"c\" name=\"N\" type=\"catalogue\">"
        "<bs:sharedRules><bs:rule id=\"r\"/></bs:sharedRules></bs:catalogue>"));
    // The root is taken without a look at its prefix, so its attributes are read. Below it names
    // are compared in full, prefix included, and "bs:sharedRules" is not "sharedRules".
    EXPECT_EQ(c.id, QStringLiteral("c"));
    EXPECT_TRUE(c.sharedRules->isEmpty());

    // A default namespace does not get in the way.
    const Catalogue d = CatalogueParser::parseCatalogue(QStringLiteral(
        "<catalogue xmlns=\"urn:x\" id=\"c\"><sharedRules><rule id=\"r\"/></sharedRules></catalogue>"));
    // A default namespace is just an attribute on the root; the element names stay unprefixed and
    // match as usual.
    EXPECT_EQ(d.sharedRules->size(), 1);
}

// Both a mismatched closing tag and empty text end in XmlError, so a caller never gets a
// half-filled catalogue.
TEST(Catalogue, BadXmlFails)
{
    EXPECT_THROW(CatalogueParser::parseCatalogue(QStringLiteral("<catalogue><a></catalogue>")), XmlError);
    EXPECT_THROW(CatalogueParser::parseCatalogue(QString()), XmlError);
}

TEST(GameSystem, DeclarationBomAndBlankLinesAreAccepted)
{
    const QString body = QStringLiteral(
        "<gameSystem xmlns=\"urn:gs\" id=\"g\" name=\"G\" revision=\"3\" battleScribeVersion=\"2.03\" type=\"gameSystem\">"
        "<forceEntries><forceEntry id=\"f\" name=\"F\" hidden=\"false\"><categoryLinks><categoryLink targetId=\"c\"/></categoryLinks>"
        "<categoryLinks><categoryLink targetId=\"d\"/></categoryLinks></forceEntry></forceEntries>"
        "<sharedSelectionEntryGroups/>"
        "<sharedRules><rule id=\"r\"><modifierGroups><modifierGroup/></modifierGroups></rule></sharedRules>"
        "</gameSystem>");
    // XML wants the declaration at the very start, so the byte order mark, blank lines and blanks
    // before it have to be dealt with before the text counts as a game system.
    const GameSystem g = GameSystemParser::parseGameSystem(
        QStringLiteral("\uFEFF\n\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + body);
    EXPECT_EQ(g.id, QStringLiteral("g"));
    EXPECT_EQ(g.revision, QStringLiteral("3"));
    ASSERT_EQ(g.forceEntries.size(), 1);
    // Force entries follow the first-wrapper rule too: "c" is kept and "d" is not, which gives 1
    // and not 2.
    EXPECT_EQ(g.forceEntries[0].categoryLinks.size(), 1);
    EXPECT_FALSE(g.sharedSelectionEntryGroups.has_value());
    // Shared rules lose their modifier groups here just as they do in a catalogue.
    EXPECT_FALSE(g.sharedRules.at(0).modifierGroups.has_value());
}

// The check looks for the opening tag in the text after the declaration, not at the parsed root.
// That is why a proper root behind a comment is refused, and a prefixed one as well, though the
// catalogue reader takes a prefixed root.
TEST(GameSystem, RootTestIsOnTheText)
{
    const QString message = QStringLiteral("Invalid XML format: Expected <gameSystem> as root element.");
    const QStringList rejected = {
        QStringLiteral("<?xml version=\"1.0\"?><!-- c --><gameSystem id=\"g\"/>"),
        QStringLiteral("<catalogue id=\"c\"/>"),
        QStringLiteral("<bs:gameSystem xmlns:bs=\"urn:x\"/>"),
    };
    for (const QString& text : rejected) {
        // A plain try block is used instead of EXPECT_THROW so that the message can be compared
        // too. Reaching the line after the call means nothing was thrown.
        try {
            GameSystemParser::parseGameSystem(text);
            ADD_FAILURE() << text.toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    // This text passes the root check and fails later in the XML itself, so the error is XmlError
    // and not FormatError.
    EXPECT_THROW(GameSystemParser::parseGameSystem(QStringLiteral("<gameSystem><a></gameSystem>")), XmlError);
    // A root whose name merely begins with gameSystem passes the test.
    EXPECT_EQ(GameSystemParser::parseGameSystem(QStringLiteral("<gameSystemX id=\"x\"/>")).id,
              QStringLiteral("x"));
}

// The catalogue reader does not insist on its own root name, which the nesting test below relies
// on when it feeds game systems to it.
TEST(GameSystem, CatalogueReaderAcceptsAGameSystemText)
{
    const Catalogue c = CatalogueParser::parseCatalogue(QStringLiteral(
        "<gameSystem id=\"g\" name=\"G\" type=\"gameSystem\"><entryLinks><entryLink/></entryLinks>"
        "<sharedRules><rule/></sharedRules></gameSystem>"));
    EXPECT_EQ(c.id, QStringLiteral("g"));
    EXPECT_EQ(c.sharedRules->size(), 1);
    EXPECT_EQ(c.entryLinks.size(), 1);
}

TEST(Catalogue, NestingBeyondTheLimitIsRefusedNotRecursed)
{
    // Entries inside entries, `levels` deep: each level is a wrapper and an entry element.
    const auto nested = [](const char* root, int levels) {
        QString open, close;
        for (int i = 0; i < levels; ++i) {
            open += QStringLiteral("<selectionEntries><selectionEntry id=\"e%1\" name=\"E\">").arg(i);
            close.prepend(QStringLiteral("</selectionEntry></selectionEntries>"));
        }
        // The root name is filled into the outer pieces before joining, so arg never scans the
        // large body. The depth is the root, the shared list and the top entry plus two per level:
        // 3 + 2 * 100 = 203.
        return QStringLiteral("<%1 id=\"c\" name=\"C\"><sharedSelectionEntries><selectionEntry id=\"top\">")
                   .arg(QLatin1String(root))
               + open + close + QStringLiteral("</selectionEntry></sharedSelectionEntries></%1>").arg(QLatin1String(root));
    };
    struct Case {
        const char* root;
        int levels;
        bool reads;
    };
    const Case cases[] = {
        {"catalogue", 100, true},     // 203 elements deep: far beyond real data, still read
        {"catalogue", 20000, false},  // would overflow the stack of a recursive reader
        {"gameSystem", 100, true},
        {"gameSystem", 20000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + std::to_string(c.levels));
        const QString text = nested(c.root, c.levels);
        if (c.reads) {
            // Both kinds of root go through the catalogue reader, and a game system then goes
            // through its own reader as well.
            EXPECT_NO_THROW(CatalogueParser::parseCatalogue(text));
            if (QLatin1String(c.root) == QLatin1String("gameSystem")) {
                EXPECT_NO_THROW(GameSystemParser::parseGameSystem(text));
            }
            continue;
        }
        try {
            if (QLatin1String(c.root) == QLatin1String("gameSystem")) {
                GameSystemParser::parseGameSystem(text);
            } else {
                CatalogueParser::parseCatalogue(text);
            }
            ADD_FAILURE() << "read";
        } catch (const XmlError& e) {
            // The limit is part of the message, so changing it means changing the text here and in
            // the next test.
            EXPECT_EQ(e.message(), QStringLiteral("XML nested too deeply: more than 256 levels"));
        }
    }
}

// Each row drives a different recursive path, so a reader added later that calls itself needs its
// own depth check and its own row here.
TEST(Catalogue, EveryReaderThatRecursRefusesDeepNestingOnItsOwn)
{
    // Each row nests one element kind 20,000 levels deep inside a shared entry.
    struct Case {
        const char* name;
        const char* prefix;
        const char* open;
        const char* close;
        const char* suffix;
        // The last row is what keeps the limit in the readers: a check over the whole document
        // would refuse 20,000 unknown elements that cost no recursion.
        bool reads;
    };
    const Case cases[] = {
        {"entry links", "", "<entryLinks><entryLink id=\"l\" targetId=\"t\" type=\"selectionEntry\">",
         "</entryLink></entryLinks>", "", false},
        {"groups", "", "<selectionEntryGroups><selectionEntryGroup id=\"g\" name=\"G\">",
         "</selectionEntryGroup></selectionEntryGroups>", "", false},
        {"info groups", "", "<infoGroups><infoGroup id=\"i\" name=\"I\">", "</infoGroup></infoGroups>", "",
         false},
        {"condition groups", "<modifiers><modifier type=\"set\" field=\"hidden\" value=\"true\"><conditionGroups>",
         "<conditionGroup type=\"and\"><conditionGroups>", "</conditionGroups></conditionGroup>",
         "</conditionGroups></modifier></modifiers>", false},
        {"marked-up rule text", "<rules><rule id=\"r\" name=\"R\"><description>", "<b>", "</b>",
         "</description></rule></rules>", false},
        // Nothing reads these elements, so nothing recurses into them.
        {"elements no reader enters", "", "<unknown>", "</unknown>", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString body = QString::fromLatin1(c.prefix);
        for (int i = 0; i < 20000; ++i) {
            body += QLatin1String(c.open);
        }
        for (int i = 0; i < 20000; ++i) {
            // The closing text is the same at each level, so it can simply be appended the same
            // number of times.
            body += QLatin1String(c.close);
        }
        body += QLatin1String(c.suffix);
        const QString text = QStringLiteral("<catalogue id=\"c\" name=\"C\"><sharedSelectionEntries>"
                                            "<selectionEntry id=\"top\" name=\"Top\">")
            + body + QStringLiteral("</selectionEntry></sharedSelectionEntries></catalogue>");
        if (c.reads) {
            const Catalogue read = CatalogueParser::parseCatalogue(text);
            EXPECT_EQ(read.sharedSelectionEntries.size(), 1);
            continue;
        }
        try {
            CatalogueParser::parseCatalogue(text);
            ADD_FAILURE() << "read";
        } catch (const XmlError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("XML nested too deeply: more than 256 levels"));
        }
    }
}

// Equal texts share one string while a document is read; once the read is done,
// each string must count exactly the copies that hold it: one count too many
// and it is never freed, one too few and it is freed under a holder.
TEST(SharedTexts, EachStringCountsExactlyItsCopiesOnceTheReadIsDone)
{
    // Every entry has the same type, enough of them to draw the type's string
    // past its stock of counts; every seventh name is distinct, enough to grow
    // the table several times while strings are out.
    constexpr int kEntries = 70'000;
    QString entries;
    for (int i = 0; i < kEntries; ++i) {
        // With 70,000 entries, every seventh being distinct, there are 10,000 different names, and
        // the remaining 60,000 entries share "Same".
        entries += QStringLiteral("<selectionEntry id=\"e%1\" name=\"%2\" type=\"upgrade\"/>")
                       .arg(i)
                       .arg(i % 7 == 0 ? QStringLiteral("Name %1").arg(i) : QStringLiteral("Same"));
    }
    // One text kept from a read: the type, a repeated name or a distinct one.
    const auto keptAlone = [&](int which) {
        const Catalogue c = catalogueWithEntries(entries);
        const QList<SelectionEntry>& read = c.sharedSelectionEntries;
        EXPECT_EQ(read.size(), kEntries);
        // Comparing the data pointers, not the characters, proves that the second and the last
        // entry share one string. Entry 69,999 leaves 6 when divided by 7, so its name is "Same"
        // as well.
        EXPECT_EQ(read[1].type.constData(), read[kEntries - 1].type.constData());
        EXPECT_EQ(read[1].name.constData(), read[kEntries - 1].name.constData());
        // A change to one copy leaves the others as they were.
        QString changed = read[2].name;
        // Writing through the non-const index makes the copy detach first, which it does only if
        // the count shows other holders.
        changed[0] = u'T';
        EXPECT_EQ(read[2].name, QStringLiteral("Same"));
        // The catalogue is destroyed on return, so the chosen text is the one copy that outlives
        // the read. Entry 7 is used for the distinct name because 7 is a multiple of 7.
        return which == 0 ? read[kEntries - 1].type : which == 1 ? read[1].name : read[7].name;
    };
    const QString texts[] = {QStringLiteral("upgrade"), QStringLiteral("Same"), QStringLiteral("Name 7")};
    // Each round reads the document afresh, since keeping two texts from one read would spoil the
    // count being tested.
    for (int which = 0; which < 3; ++which) {
        // Texts of a read may share their storage: once the read and every
        // other text are gone, the one kept holds it alone.
        const QString kept = keptAlone(which);
        EXPECT_EQ(kept, texts[which]);
        // isDetached holds only when nobody else is counted as a holder, so a single leftover
        // count makes this fail.
        EXPECT_TRUE(kept.isDetached()) << texts[which].toStdString();
    }
}

// Texts read one after another may lie side by side in shared storage: one
// changed or grown while another is alive leaves the other as it was, and
// the last one alive may change in place.
TEST(SharedTexts, ChangingOneTextLeavesItsNeighboursAlone)
{
    QString first;
    QString second;
    QString third;
    {
        // The inner block ends the catalogue's life, leaving the three names as the only holders
        // from here on.
        const Catalogue c = catalogueWithEntries(QStringLiteral(
            "<selectionEntry id=\"a\" name=\"First\"/><selectionEntry id=\"b\" name=\"Second\"/>"
            "<selectionEntry id=\"c\" name=\"Third\"/>"));
        first = c.sharedSelectionEntries[0].name;
        second = c.sharedSelectionEntries[1].name;
        third = c.sharedSelectionEntries[2].name;
    }
    first += QStringLiteral(" and more besides");
    // Growing "Second" from 6 to 12 characters adds six marks, which must not run into the text
    // next to it.
    second.resize(12, u'!');
    third[0] = u't';
    EXPECT_EQ(first, QStringLiteral("First and more besides"));
    EXPECT_EQ(second, QStringLiteral("Second!!!!!!"));
    EXPECT_EQ(third, QStringLiteral("third"));
    // Reading without a length goes on until the terminating null, so this shows that the
    // terminator is still in place after the neighbours changed.
    EXPECT_EQ(QString::fromUtf16(third.utf16()), QStringLiteral("third"));
    // Letting go of the other two makes the third the last one alive before it grows.
    first = QString();
    second = QString();
    third += QStringLiteral(", grown where the others were");
    EXPECT_EQ(third, QStringLiteral("third, grown where the others were"));
    // Grown past its storage, it moves with its text.
    third += QString(100'000, u'x');
    EXPECT_TRUE(third.startsWith(QStringLiteral("third, grown where the others were")));
    // The text before the long run is 34 characters, so a lost or doubled part shows up in the
    // size.
    EXPECT_EQ(third.size(), 34 + 100'000);
    EXPECT_EQ(third.back(), u'x');
}

// The table tells texts apart by a key of their bytes: a key that left a byte
// out would hand one text's string out for another. Ids and texts read once
// are widened from ASCII on their own, and decoded when they are not ASCII.
TEST(SharedTexts, TextsThatDifferInOneCharacterAreNeverTakenForEachOther)
{
    QStringList names;
    // Lengths 1 to 48 with the change at each position cover short and long keys and every offset
    // in them. For length 3 and position 1 the names are "aba", "aaa", "aéa" and "aaa".
    for (int n = 1; n <= 48; ++n) {
        const QString base(n, u'a');
        names << base;
        for (int at = 0; at < n; ++at) {
            QString one = base;
            one[at] = u'b';
            QString accented = base;
            // This letter takes two bytes in UTF-8, so the name is no longer ASCII and has to be
            // decoded.
            accented[at] = u'\u00e9';
            // each after the other, so that both are looked up as hits
            names << one << base << accented << base;
        }
    }
    QString entries;
    for (int i = 0; i < names.size(); ++i) {
        // The same text serves as id and name, so the path for texts read once and the shared
        // table are both checked against it.
        entries += QStringLiteral("<selectionEntry id=\"%1\" name=\"%1\" type=\"upgrade\"/>").arg(names[i]);
    }
    // The entries are doubled so that in the second half each name has been met before; the index
    // modulo the list size maps back to the expected text.
    const Catalogue c = catalogueWithEntries(entries + entries);
    ASSERT_EQ(c.sharedSelectionEntries.size(), 2 * names.size());
    for (int i = 0; i < c.sharedSelectionEntries.size(); ++i) {
        ASSERT_EQ(c.sharedSelectionEntries[i].name, names[i % names.size()]) << i;
        ASSERT_EQ(c.sharedSelectionEntries[i].id, names[i % names.size()]) << i; // ids are not shared
    }
}
