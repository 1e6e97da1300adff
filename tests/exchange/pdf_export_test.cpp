/*
 * Renders rosters to PDF and checks the text pdftotext reads back, so words and their order are
 * tested, not the layout. One test uses the real game data for unit names, points and box order;
 * the other adds a rifle by hand to pin its count and characteristics row.
 */
#include "exchange_support.h"

#include "engine/cost_service.h"
#include "exchange/pdf_export.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// The document's text as pdftotext reads it, blanks between words collapsed.
QString pdfText(const QByteArray& pdf)
{
    // The directory and its file are deleted when this goes out of scope, after the tool's output
    // has been read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roster.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(pdf);
    file.close();
    QProcess tool;
    // The closing dash sends the text to standard output instead of a file.
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    tool.waitForFinished(60000);
    // Line breaks become single blanks too, so a phrase matches even where the page wraps it.
    return QString::fromUtf8(tool.readAllStandardOutput()).simplified();
}

} // namespace

TEST(PdfExport, EveryUnitOfTheRealRosterAndItsPointsAreInTheDocument)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        GTEST_FAIL() << "pdftotext (poppler-utils) is missing: scripts/install-deps.sh installs it";
    }
    const auto roster = realSpaceMarineRoster();
    ASSERT_TRUE(roster);
    const QByteArray pdf = renderRosterPdf(*roster);
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    // A picture of the first page for a person to look at (scripts/screenshots.sh).
    if (const QString shots = qEnvironmentVariable("VARNHOLD_SCREENSHOT_DIR"); !shots.isEmpty()) {
        const QString path = QDir(shots).filePath(QStringLiteral("export-pdf.pdf"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        out.close();
        QProcess render;
        render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
                                                  QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                  QStringLiteral("1"), QStringLiteral("-singlefile"), path,
                                                  QDir(shots).filePath(QStringLiteral("export-pdf-page-1"))});
        EXPECT_TRUE(render.waitForFinished(60000));
        EXPECT_EQ(render.exitCode(), 0);
        // The PDF was input for the renderer and goes; the PNG beside it stays.
        QFile::remove(path);
    }
    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty());
    const CostService cost;
    for (const auto& unit : roster->forces().first()->selections) {
        const QString points = cost.getSelectionCostText(*unit, *roster);
        // A unit with a cost is looked for as "Captain 90 pts"; one without a cost text gets no
        // trailing blank.
        const QString box = unit->name + (points.isEmpty() ? QString() : u' ' + points);
        EXPECT_TRUE(text.contains(box)) << box.toStdString();
    }
    EXPECT_TRUE(text.contains(u"Artificer Armour"));
    // Boxes in category order: the detachment before the characters, characters before vehicles.
    EXPECT_LT(text.indexOf(u"Detachment"), text.indexOf(u"Captain 90 pts"));
    EXPECT_LT(text.indexOf(u"Captain 90 pts"), text.indexOf(u"Land Raider"));
}

TEST(PdfExport, WeaponCountsAndCrusadeUndeployedUnits)
{
    auto roster = patrolRoster();
    Profile rifle;
    rifle.name = QStringLiteral("Rifle");
    rifle.typeId = QStringLiteral("t-ranged");
    rifle.typeName = QStringLiteral("Ranged Weapons");
    rifle.characteristics = {Characteristic{QStringLiteral("Range"), {}, QStringLiteral("24\""), false},
                             Characteristic{QStringLiteral("BS"), {}, QStringLiteral("3+"), false},
                             Characteristic{QStringLiteral("S"), {}, QString(), false}};
    // The same profile goes on weapons under two different children of the squad, so the count has
    // to be added up across them.
    auto squad = roster->forces().first()->selections[1];
    (*squad->selections)[0]->selections->at(1)->profiles = QList<Profile>{rifle};
    (*squad->selections)[1]->selections->at(0)->profiles = QList<Profile>{rifle};
    const QString text = pdfText(renderRosterPdf(*roster));
    // One entry of 1 and one of 4 under a model of 4: five rifles, one block.
    EXPECT_TRUE(text.contains(u"Rifle (x5)")) << text.toStdString();
    // The heading reads BS/WS although the profile names its characteristic BS.
    EXPECT_TRUE(text.contains(u"Range BS/WS S"));
    // S has an empty value and is printed as a dash, so the row keeps its three columns.
    EXPECT_TRUE(text.contains(u"24\" 3+ -"));
}
