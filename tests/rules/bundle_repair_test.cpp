#include "rules/internal/bundle_repair.h"
#include "rules/internal/bundle_repair_bytes.h"

#include <QFile>
#include <QStringDecoder>

#include <random>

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

// Braces nested and unbalanced over texts of many blocks: the cut over the
// bytes ends where the cut over the text does.
TEST(BundleCut, BytesEndWhereTheTextEnds)
{
    static const char* const pieces[] = {"{", "}", "{", "}", "a:1,", "\xc3\xa9", "'}'", "  "};
    constexpr int kPieces = int(sizeof pieces / sizeof *pieces);
    std::mt19937 random(64u);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes("{");
        const int length = std::uniform_int_distribution<int>(0, 300)(random);
        for (int i = 0; i < length; ++i) {
            bytes += pieces[std::uniform_int_distribution<int>(0, kPieces - 1)(random)];
        }
        const std::string_view cut = bytes::cutObject(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        ASSERT_EQ(QString::fromUtf8(cut.data(), qsizetype(cut.size())), cutDataObject(QString::fromUtf8(bytes), -1))
            << bytes.toStdString();
    }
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

TEST(BundleDecode, BytesAsDownloaded)
{
    // A bad sequence anywhere fails before the marker is looked for; a
    // character cut off at the very end is left for a next piece, as the
    // strict text decoder leaves it.
    struct Case {
        QByteArray bundle;
        std::string message;
    };
    const Case cases[] = {
        {QByteArray("data_version:3,d:{stratagem:[],detachment:[]}\xff"), "Malformed UTF-8 in response"},
        {QByteArray("\xc0\x80var x={stratagem:[]}"), "Malformed UTF-8 in response"},
        {QByteArray("data_version:3,d:{stratagem:['\xed\xa0\x80'],detachment:[]}"), "Malformed UTF-8 in response"},
        {QByteArray("var x={stratagem:[]}\xe2\x80"), "Could not find data_version marker"},
        {QByteArray("data_version:3,d:{stratagem:[],detachment:[]}\xf0\x9f\x98"), "no failure"},
        // The character after the digits is skipped whole, however long.
        {QByteArray("data_version:3\xe2\x80\x83{stratagem:[],detachment:[]}"), "no failure"},
    };
    for (const Case& c : cases) {
        std::string message = "no failure";
        try {
            decodeBundle(QByteArrayView(c.bundle));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.bundle.toHex(' ').toStdString();
    }
    // Text and bytes give the same database.
    const QString bundle = fixture(QStringLiteral("bundle.js"));
    EXPECT_EQ(decodeBundle(QByteArrayView(bundle.toUtf8()))->dump(), decodeBundle(bundle)->dump());
}

// Byte strings of whole, cut, overlong, surrogate and stray sequences: the
// check agrees with the strict text decoder.
TEST(BundleDecode, Utf8CheckAgreesWithTheStrictDecoder)
{
    static const char* const pieces[] = {
        "a", "{", "\x7f", "\xc2\xa0", "\xdf\xbf", "\xe2\x80\x9c", "\xe0\xa0\x80", "\xed\x9f\xbf",
        "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xc0\xaf", "\xc1", "\xe0\x80\x80",
        "\xed\xa0\x80", "\xf0\x80\x80\x80", "\xf4\x90\x80\x80", "\xf5", "\xff", "\x80", "\xbf",
        "\xc2", "\xe2", "\xe2\x80", "\xf0\x9f", "\xf0\x9f\x98", "\xed\xa0", "abcdefghij",
    };
    constexpr int kPieces = int(sizeof pieces / sizeof *pieces);
    std::mt19937 random(2024u);
    for (int round = 0; round < 20000; ++round) {
        QByteArray input;
        const int length = std::uniform_int_distribution<int>(0, 6)(random);
        for (int i = 0; i < length; ++i) {
            input += pieces[std::uniform_int_distribution<int>(0, kPieces - 1)(random)];
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        [[maybe_unused]] const QString decoded = decoder.decode(input); // decodes only when taken as text
        ASSERT_EQ(bytes::isStrictUtf8(std::string_view(input.constData(), std::size_t(input.size()))),
                  !decoder.hasError())
            << input.toHex(' ').toStdString();
        // The same after a long run of ASCII.
        const QByteArray padded = QByteArray(int(round % 150), 'x') + input;
        ASSERT_EQ(bytes::isStrictUtf8(std::string_view(padded.constData(), std::size_t(padded.size()))),
                  !decoder.hasError())
            << padded.toHex(' ').toStdString();
    }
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

namespace {

// The repair as a chain of its separate passes: what the one-pass repair must
// give byte for byte.
QString repairPassByPass(const QString& cut)
{
    QString s = cleanText(cut);
    s.replace(QStringLiteral("!0"), QStringLiteral("true"));
    s.replace(QStringLiteral("!1"), QStringLiteral("false"));
    s = dropControlCharacters(escapeLineBreaks(collapseBlanks(s)));
    s.replace(QStringLiteral("\\x60"), QStringLiteral("`"));
    return escapeInnerQuotes(escapeStrayBackslashes(quoteTokens(s)));
}

} // namespace

TEST(BundleRepair, OutputOfEachStepIsKept)
{
    struct Case {
        const char* name;
        const char16_t* input;
        const char16_t* expected;
    };
    const Case cases[] = {
        // the cleaner: escaped breaks and tabs, "/n", "&#x20;", asterisks
        {"clean escapes", u"{a:\"x\\r\\ny\\n\\n\\n\\nz\\tw/nq&#x20;r*s\",b:'**bold**'}",
         u"{\"a\":\"x\\n\\ny\\n\\n\\n\\nz w\\n\\nq rs\",\"b\":\"bold\"}"},
        // the cleaner: stray "\x" escapes go; glued to a word or before a third hex digit they stay
        {"clean hex escapes", u"{a:\"\\x41b\",b:\"c\\x41\",c:\"\\x41F\",d:'x\\x27y',e:` \\x27s`}",
         u"{\"a\":\"\\\\x41b\",\"b\":\"c\\\\x41\",\"c\":\"\\\\x41F\",\"d\":\"x\\\\x27y\",\"e\":\" s\"}"},
        // ... judged by what stands around them once the asterisks are gone and
        // the escaped breaks and tabs are written out
        {"clean hex escapes after asterisks and breaks",
         u"{a:\"b*\\x41\",b:\"/n\\x41\",c:\"*\\x41x\",f:\"a\\x41\\x42\",g:\"\\t*\\x41\",h:\"\\x41\\x42\"}",
         u"{\"a\":\"b\\\\x41\",\"b\":\"\\n\\n\",\"c\":\"x\",\"f\":\"a\\\\x41\\\\x42\",\"g\":\" \",\"h\":\"\\\\x42\"}"},
        // ... and changed by dropping an asterisk after or within them
        {"clean hex escapes before an asterisk", u"{a:\"\\x41*F\"}", u"{\"a\":\"\\\\x41F\"}"},
        {"clean hex escapes around an asterisk", u"{b:\"\\*x41\"}", u"{\"b\":\"\"}"},
        // the cleaner: raw line-break runs, script spaces and line breaks around the cut
        {"clean trim", u"\n\u00a0\ufeff {a:\"p\n\n\n\nq\n\nr\"}\n\n \u3000\u2000",
         u"{\"a\":\"p\\n\\n\\n\\nq\\n\\n\\n\\nr\"}"},
        {"flags and blanks", u"{a:!0,b:!1,c:\"a  \t b\",d:!2,e:\"\t\"}",
         u"{\"a\":true,\"b\":false,\"c\":\"a b\",\"d\":!2,\"e\":\" \"}"},
        {"breaks and controls",
         u"{a:\"l1\nl2\",b:\"p\u2028q\u2029r\",c:\"ctl\x01\x1f\x7f" u"\x85\x9f" u"end\",d:\"cr\rx\v\f\"}",
         u"{\"a\":\"l1\\n\\nl2\",\"b\":\"p\\n\\nq\\n\\nr\",\"c\":\"ctlend\",\"d\":\"crx\"}"},
        // "\x60" left by the cleaner becomes a backquote, which then opens a text
        {"backquote escape", u"{a:\"a\\x60b\",b:a\\x60c\\x60,c:'q\\x60d'}",
         u"{\"a\":\"a`b\",\"b\":a\"c\",\"c\":\"q`d\"}"},
        // ... also when it is whole only once the control characters inside it are dropped
        {"backquote escape across controls", u"{a:\"\\\x01x\x7f" u"60\",b:\"\\\tx60\"}",
         u"{\"a\":\"`\",\"b\":\"\\\\ x60\"}"},
        {"tokens",
         u"{ key_1 : 1, k2:'single \"dq\" \\\\ back', k3:`tpl \"x\"`, k4:\"dq \\\" esc\", \u2018curly\u2019, "
         u"k5:'it\u2019s \u201cq\u201d'}",
         u"{ key_1 : 1,\"k2\":\"single \\\"dq\\\" \\\\\\\\ back\",\"k3\":\"tpl \\\"x\\\"\",\"k4\":\"dq \\\" esc\", "
         u"'curly',\"k5\":\"it's \\\"q\\\"\"}"},
        {"unclosed texts", u"{a:'open, b:`open, c:\"x\\\ny\", d:\"open",
         u"{\"a\":'open,\"b\":`open,\"c\":\"x\\\\n\\ny\",\"d\":\"open"},
        {"keys after spaces", u"{\u00a0a:1,\n\tb:2,{c:{d:3}},  e :4}",
         u"{\"a\":1,\\n\\n b:2,{\"c\":{\"d\":3}}, e :4}"},
        {"backslashes", u"{a:\"\\q \\u12G4 \\u12af \\/ \\b \\f \\r \\t \\\\\",b:'C:\\dir\\new'}",
         u"{\"a\":\"\\\\q \\\\u12G4 \\u12af \\/ \\b \\f \\r \\\\\",\"b\":\"C:\\\\dir\\\\n\\\\new\"}"},
        {"inner quotes", u"{a:\"He said \"hi\" to \"you\"\",b:[\"x\" ,\"y\"], c:\"a\" : \"b\"}",
         u"{\"a\":\"He said \\\"hi\\\" to \\\"you\\\"\",\"b\":[\"x\" ,\"y\"],\"c\":\"a\" : \"b\"}"},
        {"inner quotes after escapes", u"{a:\"x\\\"\"y\" z\",b:\"\"\"}",
         u"{\"a\":\"x\\\"\\\"y\\\" z\",\"b\":\"\\\"\"}"},
        // beyond ASCII, a surrogate pair among it
        {"wide text",
         u"{a:\"\u00e9 \U0001F600 \u2018x\u2019 \u201cy\u201d\",b:'\U0001F600\"',c:\u201cz\u201d}",
         u"{\"a\":\"\u00e9 \U0001f600 'x' \\\"y\\\"\",\"b\":\"\U0001f600\\\"\",\"c\":\u201cz\u201d}"},
        {"empty", u"{", u"{"},
        {"nothing", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(repairObjectLiteral(input), QString::fromUtf16(c.expected));
        EXPECT_EQ(repairPassByPass(input), QString::fromUtf16(c.expected));
    }

    // The hand-written bundle, cut as a download is.
    const QString bundle = fixture(QStringLiteral("bundle.js"));
    const QString cut = *cutDataObject(bundle, findDataVersion(bundle)->end);
    EXPECT_EQ(repairObjectLiteral(cut), fixture(QStringLiteral("bundle_repaired.json")));
}

// Texts made of the pieces every step looks for, in random order: the repair
// must give what its passes one after another give.
TEST(BundleRepair, RandomTextsRepairAsThePassesOneAfterAnother)
{
    static const char16_t* const pieces[] = {
        u"{", u"}", u"[", u"]", u",", u":", u" ", u"  ", u"\t", u"\n", u"\n\n\n", u"\r", u"\u2028", u"\u2029",
        u"\x01", u"\x7f", u"\x85", u"\u00a0", u"\ufeff", u"\u3000", u"a", u"key", u"_9", u"F", u"0", u"1",
        u"!0", u"!1", u"!", u"*", u"\"", u"'", u"`", u"\\", u"\\\\", u"\\n", u"\\r\\n", u"\\t", u"/n",
        u"&#x20;", u"\\x41", u"\\x60", u"\\x6", u"\\u00e9", u"\\u12G", u"\\q", u"\\/", u"\u2018", u"\u2019",
        u"\u201c", u"\u201d", u"\u00e9", u"\U0001F600", u"key:", u"{k:", u",k :", u"\":", u"\",", u"\"}",
        u"\u201a", u"\u2000", u"\u205f", u"\"]", u"x y", u" \u201c", u"x60", u"x6", u"60",
    };
    constexpr int kPieces = int(sizeof pieces / sizeof *pieces);
    std::mt19937 random(1712u);
    // Most texts are short; some span many of the blocks the stops are found in.
    for (int round = 0; round < 4400; ++round) {
        QString input;
        const int length = std::uniform_int_distribution<int>(0, round < 4000 ? 40 : 800)(random);
        for (int i = 0; i < length; ++i) {
            input += QString::fromUtf16(pieces[std::uniform_int_distribution<int>(0, kPieces - 1)(random)]);
        }
        ASSERT_EQ(repairObjectLiteral(input), repairPassByPass(input)) << "round " << round;
    }
}
