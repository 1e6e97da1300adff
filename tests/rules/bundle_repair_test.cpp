#include "rules/internal/bundle_repair.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::rules;

namespace {

QString fixture(const QString& name)
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

Json decodeRepaired(const QString& literal)
{
    return Json::parse(repairObjectLiteral(literal).toStdString());
}

std::string failureOf(const QString& bundle)
{
    try {
        decodeBundle(bundle);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

} // namespace

TEST(CleanText, Cases)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("a\\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\\r\\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\\tb"), QStringLiteral("a b")},
        {QStringLiteral("a/nb&#x20;c"), QStringLiteral("a\nb c")},
        {QStringLiteral("**Bold** and *one*"), QStringLiteral("Bold and one")},
        // a "\x" escape glued to a word stays, one after a blank goes
        {QStringLiteral("opponent\\x27s"), QStringLiteral("opponent\\x27s")},
        {QStringLiteral("say \\x27hi"), QStringLiteral("say hi")},
        {QStringLiteral("\\x27abc"), QStringLiteral("\\x27abc")}, // a third hex digit follows
        {QStringLiteral("a\n\n\n\nb"), QStringLiteral("a\n\nb")},
        // Asterisks go only after the escapes are read: no escape forms across one.
        {QStringLiteral("a\\*nb /*n"), QStringLiteral("a\\nb /n")},
        {QStringLiteral("say \\x2*7hi"), QStringLiteral("say hi")},
        {QStringLiteral("\\r\\n\\\\n&#x20;&#x2"), QStringLiteral("\\\n &#x2")},
        {QStringLiteral("  text\n\n\n"), QStringLiteral("text")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanText(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(BundleCut, MarkerAndBraces)
{
    const QString text = QStringLiteral("x data_version: 12{skip} then {a:{b:1},c:'}'} tail");
    const auto marker = findDataVersion(text);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->digits, QStringLiteral("12"));
    // A brace right after the digits is not the data object.
    EXPECT_EQ(cutDataObject(text, marker->end), QStringLiteral("{a:{b:1},c:'}"));

    EXPECT_FALSE(findDataVersion(QStringLiteral("data_version: x, data_version:")));
    const auto second = findDataVersion(QStringLiteral("data_version:x data_version:\t 7{"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->digits, QStringLiteral("7"));
    EXPECT_FALSE(cutDataObject(QStringLiteral("data_version:7 no object"), 14));
    EXPECT_EQ(cutDataObject(QStringLiteral("data_version:7 {a:{"), 14), QStringLiteral("{"));

    const auto quoted = findDataVersion(QStringLiteral("{\"data_version\": 99,"), true);
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->digits, QStringLiteral("99"));
}

TEST(BundleRepair, LiteralNotationBecomesJson)
{
    EXPECT_EQ(decodeRepaired(QStringLiteral("{a:!0,b:'two',c:\"three\"}")).dump(),
              R"({"a":true,"b":"two","c":"three"})");
    // Double quotes inside a single-quoted text are escaped.
    EXPECT_EQ(decodeRepaired(QStringLiteral("{a:'say \"hi\" now'}"))["a"], "say \"hi\" now");
    // Curly double quotes inside a text become plain, escaped by the quote pass.
    EXPECT_EQ(decodeRepaired(QStringLiteral("{a:\"one \u201cword\u201d here\"}"))["a"],
              "one \"word\" here");
    // Every asterisk goes, inside texts and out.
    EXPECT_EQ(decodeRepaired(QStringLiteral("{a:\"**x** *y*\"}"))["a"], "x y");
    // A double-quoted "\n" is a paragraph break; a single-quoted one stays written out.
    EXPECT_EQ(decodeRepaired(QStringLiteral("{a:\"x\\ny\",b:'x\\ny',c:`x\\ny`}")).dump(),
              R"({"a":"x\n\ny","b":"x\\n\\ny","c":"x\\n\\ny"})");
    EXPECT_EQ(cleanText(QString::fromStdString(
                  decodeRepaired(QStringLiteral("{b:'x\\ny'}"))["b"].get<std::string>())),
              QStringLiteral("x\n\ny"));
}

TEST(BundleRepair, CurlyQuoteBeforeSeparatorBreaksTheText)
{
    const QString repaired = repairObjectLiteral(QStringLiteral("{a:\"say \u201chi\u201d, ok\"}"));
    EXPECT_FALSE(Json::accept(repaired.toStdString()));
}

TEST(BundleRepair, EscapedBackslashesSurvive)
{
    // A surviving "\x" escape in a single-quoted or backquoted text, and an
    // escaped backslash before an ordinary letter, must still decode.
    const Json decoded = decodeRepaired(QStringLiteral("{a:'C:\\dir',b:`opponent\\x27s`,c:\"q\\\\d\"}"));
    EXPECT_EQ(decoded["a"], "C:\\dir");
    EXPECT_EQ(decoded["b"], "opponent\\x27s");
    EXPECT_EQ(decoded["c"], "q\\d");
}

TEST(BundleRepair, Passes)
{
    EXPECT_EQ(collapseBlanks(QStringLiteral("a \t\t b\tc")), QStringLiteral("a b c"));
    EXPECT_EQ(escapeLineBreaks(QStringLiteral("a\nb\u2028c\u2029d")),
              QStringLiteral("a\\n\\nb\\n\\nc\\n\\nd"));
    EXPECT_EQ(dropControlCharacters(QStringLiteral("a\tb\rc\u0085d\ne")), QStringLiteral("ab" "cd\ne"));
    EXPECT_EQ(quoteTokens(QStringLiteral("{ a:1, b_2:'x', \u2018y\u2019}")),
              QStringLiteral("{\"a\":1,\"b_2\":\"x\", 'y'}"));
    EXPECT_EQ(escapeStrayBackslashes(QStringLiteral("\\q")), QStringLiteral("\\\\q"));
    EXPECT_EQ(escapeInnerQuotes(QStringLiteral("\"")), QStringLiteral("\""));
    EXPECT_EQ(escapeInnerQuotes(QStringLiteral("[\"")), QStringLiteral("[\""));
    EXPECT_EQ(escapeInnerQuotes(QStringLiteral("[\"a\"b")), QStringLiteral("[\"a\\\"b"));
    EXPECT_EQ(escapeStrayBackslashes(QStringLiteral("\\q \\n \\u00e9 \\u00z")),
              QStringLiteral("\\\\q \\n \\u00e9 \\\\u00z"));
    EXPECT_EQ(escapeInnerQuotes(QStringLiteral("{\"a\":\"x \"y\" z\",\"b\":[\"c\" ]}")),
              QStringLiteral("{\"a\":\"x \\\"y\\\" z\",\"b\":[\"c\" ]}"));
}

TEST(BundleDecode, HandWrittenBundle)
{
    const auto doc = decodeBundle(fixture(QStringLiteral("bundle.js")));
    ASSERT_TRUE(doc);
    std::vector<std::string> keys;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"stratagem", "detachment", "publication", "data_version"}));
    EXPECT_EQ((*doc)["data_version"], 57);

    const Json& first = (*doc)["stratagem"][0];
    EXPECT_EQ(first["name"], "Armour of Contempt");
    EXPECT_EQ(first["cpCost"], "1");
    EXPECT_EQ(first["isCore"], true);
    EXPECT_EQ(first["whenRules"], "Your opponent\\x27s Shooting phase.");
    EXPECT_EQ(first["effectRules"], "Worsen the AP by 1.\n\nThen roll.");

    const Json& second = (*doc)["stratagem"][1];
    EXPECT_EQ(second["id"], "st-2");
    EXPECT_EQ(second["name"], "Say \"Hello\"");
    EXPECT_EQ(second["cpCost"], 2);
    EXPECT_EQ(second["legacy"], false);
    EXPECT_EQ(second["effectRules"], "Line one\\n\\nLine two");
    EXPECT_EQ(second["targetRules"], "One \"Veteran\" unit");
    EXPECT_EQ(second["whenRules"], "It's 'quoted'");

    const Json& detachments = (*doc)["detachment"];
    EXPECT_EQ(detachments[0]["name"], "Gladius Task Force");
    EXPECT_EQ(detachments[0]["isCombatPatrol"], false);
    EXPECT_EQ(detachments[1]["name"], "a`b");
    EXPECT_EQ(detachments[1]["note"], "a\n\nb");
    EXPECT_EQ(detachments[1]["path"], "C:\\dir");
    EXPECT_EQ(detachments[1]["tick"], "say \"hi\"");

    const Json& publication = (*doc)["publication"][0];
    EXPECT_EQ(publication["uni"], "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(publication["bare"], "tab here");
    EXPECT_EQ(publication["shout"], "Gofalse"); // "!1" is replaced everywhere
}

TEST(BundleDecode, ExistingVersionKeyKeepsItsPlace)
{
    const auto doc = decodeBundle(
        QStringLiteral("data_version:9,d:{data_version:1,stratagem:[],detachment:[]}"));
    EXPECT_EQ(doc->dump(), R"({"data_version":9,"stratagem":[],"detachment":[]})");
}

TEST(BundleDecode, Failures)
{
    struct Case {
        QString bundle;
        std::string message;
    };
    const Case cases[] = {
        {QStringLiteral("var x={stratagem:[]}"), "Could not find data_version marker"},
        {QStringLiteral("data_version:3;"), "Could not find data object after data_version"},
        {QStringLiteral("data_version:3,d:{stratagem:[]}"),
         "Failed to parse data: Data does not contain expected structure"},
        {QStringLiteral("data_version:3,d:[1]"), "Could not find data object after data_version"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf(c.bundle), c.message) << c.bundle.toStdString();
    }
    // A "{" inside a text unbalances the cut: the repaired text is no JSON.
    const std::string unbalanced =
        failureOf(QStringLiteral("data_version:3,d:{stratagem:['{'],detachment:[]}"));
    EXPECT_EQ(unbalanced.rfind("Failed to parse data: ", 0), 0u) << unbalanced;
}

TEST(BundleReference, FoundAndResolved)
{
    EXPECT_EQ(findBundleReference(QStringLiteral(
                  "<script type=module src=\"/assets/vendor.js\"></script>"
                  "<script src='/assets/index-abc.js'></script>")),
              QStringLiteral("/assets/index-abc.js"));
    EXPECT_FALSE(findBundleReference(QStringLiteral("<script src=\"/assets/main.js\"></script>")));
    EXPECT_FALSE(findBundleReference(QStringLiteral("<script src=\"/index.jsx\"></script>")));

    const QString root = QStringLiteral("https://rules.example");
    EXPECT_EQ(resolveBundleAddress(QStringLiteral("assets/index-1.js"), root),
              QStringLiteral("https://rules.example/assets/index-1.js"));
    EXPECT_EQ(resolveBundleAddress(QStringLiteral("/assets/index-1.js"), root + u'/'),
              QStringLiteral("https://rules.example/assets/index-1.js"));
    EXPECT_EQ(resolveBundleAddress(QStringLiteral("https://cdn.example/index.js"), root),
              QStringLiteral("https://cdn.example/index.js"));
}
