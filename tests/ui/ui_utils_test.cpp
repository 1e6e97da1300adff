/*
 * Checks how keyword texts are split, how a keyword finds its description in a tree of selections,
 * and how rule texts are prepared for the dialog. The trees are built by hand, from the leaves up
 * or from the root down, and are arranged so that a different search order would give a different
 * answer. The two helpers below fill only the fields these lookups need.
 */
#include "ui/widgets/ui_utils.h"
#include "ui_log_capture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace varnhold;

namespace {

Rule rule(const QString& name, const QString& description)
{
    Rule r;
    r.name = name;
    r.description = description;
    return r;
}

Profile profile(const QString& id, const QString& name, const QString& typeName)
{
    Profile p;
    p.id = id;
    p.name = name;
    p.typeName = typeName;
    return p;
}

} // namespace

TEST(UIUtilsTest, KeywordTextSplitsAtCommaAndBlankOnly)
{
    struct Case {
        const char* text;
        QStringList parts;
    };
    // The first text splits at ", " into "Infantry", "-", an empty part and "Imperium"; the dash
    // and the empty part are dropped. Without a blank after the comma nothing is split, so the
    // second text stays one keyword.
    const Case cases[] = {
        {"Infantry, -, , Imperium", {"Infantry", "Imperium"}},
        {"Infantry,Imperium", {"Infantry,Imperium"}},
        {"", {}},
        {"-", {}},
        {"Deep Strike", {"Deep Strike"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UIUtils::keywordParts(QString::fromUtf8(c.text)), c.parts) << c.text;
    }
}

TEST(UIUtilsTest, KeywordDescriptions)
{
    auto unit = Selection::create("e", "u", "Unit", 1);
    auto model = Selection::create("e::m", "m", "Model", 1);
    auto wargear = Selection::create("e::m::w", "w", "Bolter", 1);
    const Profile bolter = profile("p-bolt", "Bolter", "Ranged Weapons");
    // Only the wargear, two levels below the unit, carries this profile, which makes it the holder
    // whose rules are asked first.
    wargear->profiles = QList<Profile>{bolter};
    // "Assault" is left without a description here and has one on the model, so the lookup has to
    // go on past the first match.
    wargear->rules = QList<Rule>{rule("Rapid Fire", "Shoot twice."), rule("Assault", "")};
    model->selections = QList<SelectionPtr>{wargear};
    // "Deep" stands before "Deep Strike" on purpose: with the order turned round, the exact name
    // would be met first and the test would prove nothing about partial names.
    model->rules = QList<Rule>{rule("Deep", "Partial name wins."), rule("Deep Strike", "Exact name."),
                               rule("Assault", "From the model.")};
    unit->selections = QList<SelectionPtr>{model};

    // The holder's own rules first, by equal name ignoring case.
    EXPECT_EQ(UIUtils::getKeywordDescription("rapid fire", *unit, bolter), QStringLiteral("Shoot twice."));
    // A matching rule without a description is passed over; the nested rules then answer.
    EXPECT_EQ(UIUtils::getKeywordDescription("Assault", *unit, bolter), QStringLiteral("From the model."));
    // An earlier rule whose name is part of the keyword wins.
    EXPECT_EQ(UIUtils::getKeywordDescription("Deep Strike", *unit, bolter), QStringLiteral("Partial name wins."));
    // Found only in a child's rules when the holder has none that match.
    EXPECT_EQ(UIUtils::getKeywordDescription("Deep Strike", *unit, profile("x", "Other", "Unit")),
              QStringLiteral("Partial name wins."));
    // No rule in the tree matches, so the answer is the fallback text with the keyword quoted in
    // it.
    EXPECT_EQ(UIUtils::getKeywordDescription("Fly", *unit, bolter),
              QStringLiteral("No description available for \"Fly\". This keyword description may not be "
                             "available in the current data files."));

    // The dash yields no chip, while "Fly" keeps its chip although no rule describes it, hence two
    // chips.
    const QVariantList chips = UIUtils::keywordChips("Rapid Fire, -, Fly", bolter, *unit);
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap().value("description"), QStringLiteral("Shoot twice."));
}

TEST(UIUtilsTest, NestedRulesAreParentsFirstDepthFirst)
{
    auto root = Selection::create("a", "a", "A", 1);
    auto b = Selection::create("b", "b", "B", 1);
    auto c = Selection::create("c", "c", "C", 1);
    auto d = Selection::create("d", "d", "D", 1);
    root->rules = QList<Rule>{rule("r-a", "")};
    b->rules = QList<Rule>{rule("r-b", "")};
    c->rules = QList<Rule>{rule("r-c", "")};
    d->rules = QList<Rule>{rule("r-d", "")};
    b->selections = QList<SelectionPtr>{c};
    // The tree is a with children b and d, and c below b. Depth first gives a, b, c, d; going
    // level by level would give a, b, d, c.
    root->selections = QList<SelectionPtr>{b, d};
    QStringList names;
    for (const Rule& r : UIUtils::collectNestedRules(*root)) {
        names << r.name;
    }
    EXPECT_EQ(names, (QStringList{"r-a", "r-b", "r-c", "r-d"}));
}

TEST(UIUtilsTest, TheFirstHolderInDepthFirstOrderWins)
{
    auto root = Selection::create("a", "a", "A", 1);
    auto first = Selection::create("b", "b", "B", 1);
    auto deeper = Selection::create("c", "c", "C", 1);
    auto later = Selection::create("d", "d", "D", 1);
    // Two selections match this profile: one deeper in the first branch by name and type, one
    // directly under the root by id. The deeper one is reached first and wins, so an id match gets
    // no preference over a match by name and type.
    const Profile sought = profile("p1", "Captain", "Unit");
    deeper->profiles = QList<Profile>{profile("other-id", "Captain", "Unit")}; // by name and type
    later->profiles = QList<Profile>{profile("p1", "Renamed", "Unit")};        // by id
    first->selections = QList<SelectionPtr>{deeper};
    root->selections = QList<SelectionPtr>{first, later};
    EXPECT_EQ(UIUtils::findSelectionContainingProfile(*root, sought), deeper.get());
    // With an unknown id the type has to match as well as the name, so "Captain" as a weapon is
    // not found.
    EXPECT_EQ(UIUtils::findSelectionContainingProfile(*root, profile("zz", "Captain", "Weapon")), nullptr);
}

TEST(UIUtilsTest, RuleDialogText)
{
    EXPECT_EQ(UIUtils::ruleDialogText(""), QStringLiteral("No description available."));
    // Typographic double and single quotes, the apostrophe included, come out as their plain
    // forms.
    EXPECT_EQ(UIUtils::ruleDialogText(QString::fromUtf8("\u201Clike this\u201D and it\u2019s \u2018so\u2019")),
              QStringLiteral("\"like this\" and it's 'so'"));
    UIUtils utils;
    QSignalSpy spy(&utils, &UIUtils::ruleDialogRequested);
    // The call takes the text first and the name second; the signal carries them the other way
    // round.
    utils.showRuleDialog("<script>", "Name");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("Name"));
    // The second argument is the body of the dialog, where a tag from the rule text must not
    // arrive in its raw form.
    EXPECT_FALSE(spy[0][1].toString().contains(QStringLiteral("<script>")));
}
