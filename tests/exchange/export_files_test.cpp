// Tests the plain functions behind the exports, without a service or a person: file names, the
// compressed payload carried in an address, the zip archive, the QR image, and the addresses and
// replies of the outside tools. Tables of inputs are run against fixed results, and where an
// output can be reversed it is read back: payload to text, archive to entries, image to link,
// script literal to address. ZX_USE_UTF8 has to be defined ahead of the ZXing header, so that
// text() gives a std::string.
#define ZX_USE_UTF8 1
#include "exchange_support.h"

#include "exchange/export_files.h"
#include "exchange/outside_tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

// Every roster name gives one plain file in the folder it is written to.
TEST(ExportFileNames, SanitisedNamesStayInsideTheExportFolder)
{
    // Each refused character becomes one underscore, so the colon and space of "A/B: C?" give two.
    // Dots at either end go: "../../x" turns into ".._.._x" and then "_.._x". A name with nothing
    // left but underscores, or nothing at all, becomes "roster", and Windows device names get an
    // underscore in front, with or without an extension.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("My List 2"), QStringLiteral("My_List_2")},
        {QStringLiteral("A/B: C?"), QStringLiteral("A_B__C_")},
        {QStringLiteral("Crusade: Week 1"), QStringLiteral("Crusade__Week_1")},
        {QStringLiteral("../../x"), QStringLiteral("_.._x")},
        {QStringLiteral(".."), QStringLiteral("roster")},
        {QStringLiteral("..\\..\\win"), QStringLiteral("_.._win")},
        {QStringLiteral("CON"), QStringLiteral("_CON")},
        {QStringLiteral("lpt1.txt"), QStringLiteral("_lpt1.txt")},
        {QStringLiteral("Army..."), QStringLiteral("Army")},
        {QStringLiteral("tab\tand\nline\x01"), QStringLiteral("tab_and_line_")},
        {QStringLiteral("<>|*\""), QStringLiteral("roster")},
        {QString(), QStringLiteral("roster")},
        {QStringLiteral("Blood Angels ♥"), QStringLiteral("Blood_Angels_♥")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        const QString name = sanitizeFilename(c.name);
        EXPECT_EQ(name, c.expected) << c.name.toStdString();
        // Written where it was meant to go, and nowhere else.
        const QString path = QDir(dir.path()).filePath(name + QStringLiteral(".json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.close();
        // canonicalPath() is empty for a file that does not exist, so this has to come before the
        // removal. Both sides are resolved because the temporary folder may itself be reached
        // through a link.
        EXPECT_EQ(QFileInfo(path).canonicalPath(), QFileInfo(dir.path()).canonicalFilePath()) << name.toStdString();
        QFile::remove(path);
    }
}

TEST(ExportFileNames, NamesAreCutAt255BytesOnACharacterBoundaryKeepingTheExtension)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x9B\xA1"); // four bytes, two UTF-16 units
    // With ".json" the stem may take 255 - 5 = 250 bytes. 300 letters keep 250; a letter followed
    // by emoji keeps 1 + 62 * 4 = 249 bytes, which is 63 characters, since one more emoji would
    // make 253.
    const struct {
        QString name;
        qsizetype keptCharacters; // with ".json"
    } cases[] = {
        {QString(83, QChar(0x6226)), 83},   // 249 + 5 bytes: whole
        {QString(84, QChar(0x6226)), 83},   // 252 + 5 bytes: one character too many
        {QString(400, QChar(0x6226)), 83},
        {QString(300, u'a'), 250},
        {emoji.repeated(100), 62},          // 248 + 5 bytes
        {QStringLiteral("a") + emoji.repeated(100), 63},
        {QString(249, u'x') + QStringLiteral("..."), 249}, // no trailing dot after the cut
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        for (const QString& extension : {QStringLiteral(".json"), QStringLiteral(".rosz"), QStringLiteral(".txt")}) {
            const QString name = exportFileName(c.name, extension);
            SCOPED_TRACE(name.toStdString());
            EXPECT_LE(name.toUtf8().size(), 255);
            EXPECT_TRUE(name.endsWith(extension));
            const QString stem = name.chopped(extension.size());
            // Half of a surrogate pair has no UTF-8 form and would come back as a replacement
            // character, so the round trip differs if the cut split one.
            EXPECT_EQ(QString::fromUtf8(stem.toUtf8()), stem) << "no half character";
            // The cut may shorten the sanitised name at its end but change nothing before it.
            EXPECT_TRUE(sanitizeFilename(c.name).startsWith(stem));
            // The table's counts hold for a five-byte extension; ".txt" leaves room for one byte
            // more, so 300 letters would keep 251.
            if (extension == u".json") {
                // Counts code points; size() would count each emoji twice.
                EXPECT_EQ(stem.toUcs4().size(), c.keptCharacters);
            }
            QFile file(QDir(dir.path()).filePath(name));
            // The file system has the last word on whether the name is short enough.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        }
    }
    EXPECT_EQ(exportFileName(QStringLiteral("My List"), QStringLiteral(".pdf")), QStringLiteral("My_List.pdf"));
}

TEST(UrlPayload, AbcVectorAndRoundTrips)
{
    EXPECT_EQ(compressToEncodedURIComponent(QStringLiteral("abc")), QStringLiteral("H4sIAAAAAAAAA0tMSgYAwkEkNQMAAAA="));
    EXPECT_EQ(QByteArray::fromBase64("H4sIAAAAAAAAA0tMSgYAwkEkNQMAAAA=").toHex(' '),
              QByteArray("1f 8b 08 00 00 00 00 00 00 03 4b 4c 4a 06 00 c2 41 24 35 03 00 00 00"));
    // The same value stands in the bytes above with its low byte first: c2 41 24 35.
    EXPECT_EQ(crc32Of("abc"), 0x352441c2u);
    // Empty text gives an empty payload, not a compressed member holding nothing.
    EXPECT_EQ(compressToEncodedURIComponent(QString()), QString());
    const QString texts[] = {QStringLiteral("abc"), QStringLiteral("Captain • E: Artificer Armour ✓"),
                             QString(5000, u'x') + QStringLiteral("tail")};
    for (const auto& text : texts) {
        const QString payload = compressToEncodedURIComponent(text);
        // These 13 Base64 characters cover 78 bits of the ten-byte gzip header, which comes before
        // any text, so they are the same for each input.
        EXPECT_TRUE(payload.startsWith(u"H4sIAAAAAAAAA"));
        EXPECT_EQ(decodeUriPayload(payload), text);
    }
    // A changed CRC, a cut member and text that is not Base64 do not decode.
    QByteArray member = QByteArray::fromBase64(compressToEncodedURIComponent(QStringLiteral("abc")).toLatin1());
    // A gzip member ends in four bytes of CRC and four of length, so size() - 8 is the first CRC
    // byte: index 15 of the 23 bytes for "abc". The text itself stays intact, so only the checksum
    // can give the change away.
    member[member.size() - 8] = char(member[member.size() - 8] ^ 1);
    EXPECT_FALSE(decodeUriPayload(QString::fromLatin1(member.toBase64())));
    EXPECT_FALSE(decodeUriPayload(QStringLiteral("H4sIAAAAAAAAA0tMSg")));
    EXPECT_FALSE(decodeUriPayload(QStringLiteral("%%%")));
}

TEST(RoszArchive, OneDeflatedEntryThatReadsBack)
{
    const QByteArray xml = "<roster name=\"Gladius\">\xe2\x80\xa2</roster>";
    const QByteArray archive = zipSingleEntry(QStringLiteral("My_List_2.ros"), xml);
    EXPECT_TRUE(archive.startsWith("PK\x03\x04"));
    const auto entries = readZipEntries(archive);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].first, QStringLiteral("My_List_2.ros"));
    EXPECT_EQ(entries[0].second, xml);
    // Bytes that are no archive throw; they are not reported as an archive without entries.
    EXPECT_THROW(readZipEntries("not a zip"), std::runtime_error);
}

TEST(ShareQrImage, DecodesToTheLinkWithAQuietZone)
{
    const QString link = QStringLiteral("https://varnhold.app/s/Ab3_xY-90");
    const QImage image = qrImage(link);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 200));
    // The reader is given one brightness byte per pixel, and the row length separately because
    // QImage may pad its rows. The view points into `grey`, which must outlive the read.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const auto result = ZXing::ReadBarcode(
        ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine())));
    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(QString::fromStdString(result.text()), link);
    // The standard quiet zone: at least four white modules round the symbol.
    int firstDark = grey.width();
    // Walks the columns from the left; the first dark pixel changes firstDark and so ends both
    // loops.
    for (int x = 0; x < grey.width() && firstDark == grey.width(); ++x) {
        for (int y = 0; y < grey.height(); ++y) {
            if (qGray(grey.pixel(x, y)) < 128) {
                firstDark = x;
                break;
            }
        }
    }
    const int moduleSize = 200 / (21 + 8); // at least this many pixels for a version-1 symbol
    // 200 / 29 is 6 in whole numbers, capped at 4, so the margin must be at least 16 pixels. The
    // cap matters because a link this long needs a larger symbol than version 1, with smaller
    // modules.
    EXPECT_GE(firstDark, 4 * std::min(moduleSize, 4));
}

TEST(OutsideToolAddresses, OnlyHttpsOnTheToolsOwnHostIsOpened)
{
    Endpoints endpoints = Endpoints::defaults();
    endpoints.auspexArray = QStringLiteral("https://auspex.example");
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://auspex.example/s/1", true},
        {"https://AUSPEX.example/s/1", true},
        {"http://auspex.example/s/1", false},
        {"https://auspex.example.evil.test/s/1", false},
        {"https://evil.test/?https://auspex.example", false},
        {"https://auspex.example@evil.test/", false},
        {"https://user@auspex.example/", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAllowedToolAddress(endpoints, OutsideTool::AuspexArray, QUrl(QString::fromLatin1(c.address))), c.allowed)
            << c.address;
    }
    // The tools' own addresses are built on their configured host over HTTPS.
    endpoints.war40k = QStringLiteral("http://127.0.0.1:8123");
    // The configured http scheme gives way to https while host and port stay. The +, / and = of
    // the payload must come through unchanged, or it would no longer decode.
    const QUrl built = toolAddress(endpoints, OutsideTool::War40k, QStringLiteral("/WAR_40k/#varnhold-json/H4sI+/="));
    EXPECT_EQ(built.toString(), QStringLiteral("https://127.0.0.1:8123/WAR_40k/#varnhold-json/H4sI+/="));
    EXPECT_TRUE(isAllowedToolAddress(endpoints, OutsideTool::War40k, built));
}

TEST(OutsideToolAddresses, RedirectPageKeepsTheAddressInsideItsScriptLiteral)
{
    const QString hostile = QStringLiteral("https://a.example/</script><script>alert(1)</script>&x=\u2028\u2029\"'\\");
    const QString page = QString::fromUtf8(redirectPage(hostile));
    const QString script = page.section(QStringLiteral("<script>"), 1).section(QStringLiteral("</script>"), 0, 0);
    // If the address could close the script element, a second closing tag would be counted here
    // and `script` would end too early.
    EXPECT_EQ(page.count(QStringLiteral("</script>")), 1);
    EXPECT_FALSE(script.contains(u'<'));
    EXPECT_FALSE(script.contains(u'>'));
    EXPECT_FALSE(script.contains(u'&'));
    // Older JavaScript takes U+2028 and U+2029 as line ends, which may not stand inside a string
    // literal.
    EXPECT_FALSE(script.contains(QChar(0x2028)));
    EXPECT_FALSE(script.contains(QChar(0x2029)));
    EXPECT_TRUE(page.contains(u"<title>Redirecting...</title>"));
    // The literal still means the same address.
    const QString literal = script.section(QStringLiteral("const target = "), 1).section(QStringLiteral(";\n"), 0, 0);
    // Parsing undoes the escapes, which shows that they changed the spelling of the address and
    // not its value.
    EXPECT_EQ(QString::fromStdString(Json::parse(literal.toStdString()).get<std::string>()), hostile);
}

TEST(OutsideToolAnswers, RepliesGiveTheAddressOrTheToolsError)
{
    EXPECT_EQ(parseAuspexReply(200, R"({"url":"https://a.example/s/1"})"), QUrl(QStringLiteral("https://a.example/s/1")));
    // A good status without a usable url has its own message. Otherwise the tool's error text is
    // used if the body is JSON that holds one, and the status number if not.
    const struct {
        int status;
        const char* body;
        const char* error;
    } failures[] = {
        {200, R"({"id":"1"})", "Missing share URL from Auspex Array."},
        {200, "[]", "Missing share URL from Auspex Array."},
        {502, "<html>bad gateway</html>", "HTTP 502"},
        {400, R"({"error":"Roster too large"})", "Roster too large"},
    };
    for (const auto& f : failures) {
        try {
            parseAuspexReply(f.status, f.body);
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << f.body;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), f.error);
        }
    }
    EXPECT_EQ(parseYellowScribeReply(200, R"({"code":"XK29","err":null})"), QStringLiteral("XK29"));
    // A text in err fails the upload even with status 200, while the null above counts as no
    // error. A code that is a number is refused, not converted.
    const struct {
        int status;
        const char* body;
        const char* error;
    } codeFailures[] = {
        {200, R"({"err":"Unknown faction"})", "Unknown faction"},
        {500, "boom", "Failed to upload roster: boom"},
        {200, R"({"code":42})", "The YellowScribe code is not a text"},
        {200, "nope", "The YellowScribe answer is not a JSON object"},
    };
    for (const auto& f : codeFailures) {
        try {
            parseYellowScribeReply(f.status, f.body);
            ADD_FAILURE() << f.body;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), f.error);
        }
    }
}
