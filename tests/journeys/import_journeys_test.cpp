// Journeys through Import List with lists pasted as text: what the import found
// is shown beside what the text announced, and nothing is saved before the
// player says so.

#include "journey.h"
#include "steps.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

QString fixture(const QString& name)
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/exchange/fixtures/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// From the home screen: Import List, its text tab, the list pasted from the clipboard
// and read.
void pasteList(Journey& j, const QString& text)
{
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Import List")));
    j.click(j.text(QStringLiteral("Text")));
    QQuickItem* area = j.item(QStringLiteral("import-text-field"));
    ASSERT_NE(area, nullptr);
    j.click(area);
    QGuiApplication::clipboard()->setText(text);
    j.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(j.waitFor([&] { return area->property("text").toString() == text; }));
    j.click(j.item(QStringLiteral("import-accept")));
}

TEST(ImportJourney, PastedListsShowWhatWasFoundBeforeTheyAreSaved)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    // A tournament export names its faction keyword, not a catalogue: it comes back as
    // Chaos Space Marines, and waits for the player before it is saved.
    const QString wtc = fixture(QStringLiteral("import/csm_wtc.txt"));
    ASSERT_FALSE(wtc.isEmpty());
    pasteList(j, wtc);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitForText(QStringLiteral("Army: Chaos - Chaos Space Marines")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Units: 4 found of 4 in the text")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Points: 360 found of 360 in the text")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Check \u201cBlack Legion Raiders\u201d before it is saved")));
    EXPECT_TRUE(storedRosters(j).isEmpty());
    j.shot(QStringLiteral("wtc-read-not-saved"));
    j.click(j.text(QStringLiteral("Save List")));
    ASSERT_TRUE(j.waitFor([&] { return storedRosters(j).size() == 1; }));
    EXPECT_TRUE(storedRosters(j).first().contains(QStringLiteral("catalogue=\"Chaos - Chaos Space Marines\"")))
        << storedRosters(j).first().left(600).toStdString();
    EXPECT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("import-dialog")); }));
    openSection(j, QStringLiteral("All Lists"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Black Legion Raiders")));
    j.shot(QStringLiteral("wtc-saved"));

    // The "short" export carries names and totals but not the units' make-up: what was
    // lost shows before anything is saved, and cancelling saves nothing.
    pasteList(j, fixture(QStringLiteral("space_marines_short.txt")));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitForText(QStringLiteral("Army: Imperium - Space Marines")));
    EXPECT_TRUE(j.showsText(QStringLiteral(" found of 2,030 in the text")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Not matched: ")));
    // The list of what was not matched fills in on the frame after the summary.
    EXPECT_TRUE(j.waitForText(QStringLiteral("Unit not found: Captain: ")));
    j.shot(QStringLiteral("short-shows-its-losses"));
    j.click(j.item(QStringLiteral("import-cancel")));
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("Not matched: ")));
    j.key(Qt::Key_Escape);
    j.settle();
    EXPECT_EQ(storedRosters(j).size(), 1);
}

// The texts under the import's result that run past the dialog's box or their own.
QStringList textsPastTheDialog(Journey& j)
{
    QStringList past;
    QQuickItem* dialog = j.item(QStringLiteral("import-dialog"));
    QQuickItem* result = j.item(QStringLiteral("import-result"));
    if (!dialog || !result) {
        return {QStringLiteral("no result shown")};
    }
    const QRectF box = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
    for (QQuickItem* item : j.visibleItems(result)) {
        const QVariant text = item->property("text");
        const QVariant drawn = item->property("contentWidth");
        if (text.metaType().id() != QMetaType::QString || !drawn.isValid() || text.toString().isEmpty()) {
            continue;
        }
        const QRectF at = item->mapRectToScene(QRectF(0, 0, drawn.toReal(), item->height()));
        if (drawn.toReal() > item->width() + 0.5 || at.right() > box.right() + 0.5) {
            past << text.toString();
        }
    }
    return past;
}

// In the open dialog's text tab: the field's text replaced by `text` from the
// clipboard, then Import.
void pasteAgain(Journey& j, const QString& text)
{
    QQuickItem* area = j.item(QStringLiteral("import-text-field"));
    ASSERT_NE(area, nullptr);
    j.click(area);
    j.key(Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(text);
    j.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(j.waitFor([&] { return area->property("text").toString() == text; }));
    j.click(j.item(QStringLiteral("import-accept")));
}

// The line of the import's result list that reads `text`, when it is drawn whole
// within the list's box (a longer one would scroll out of sight).
bool resultListShowsWhole(Journey& j, const QString& text)
{
    QQuickItem* list = j.findItem(QStringLiteral("import-result-list"));
    if (!list) {
        return false;
    }
    const QRectF box = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    for (QQuickItem* item : j.visibleItems(list)) {
        if (item->property("text").toString() == QStringLiteral("\u2022 ") + text) {
            const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            return box.contains(at.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    return false;
}

// What the import says stays whole within its dialog: a text that is no list is
// refused with the reader's message under "Import Failed", wrapped, and a list
// whose name is one long word. The dialog promises only the text styles of this
// app that come back whole.
TEST(ImportJourney, ItsMessagesStayWholeInTheDialog)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    const QString notRecognized =
        QStringLiteral("Text format is not recognized as Varnhold detailed, GW, or New Recruit. Signals did not meet "
                       "known-format thresholds: ");
    pasteList(j, QStringLiteral("just some words\nand more words\n"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitFor([&] {
        QQuickItem* title = j.findItem(QStringLiteral("import-result-title"));
        return title && title->isVisible() && title->property("text").toString() == u"Import Failed";
    }));
    // The reasons are laid out after the title: waited for, not read in the same frame.
    const QString words = notRecognized
                        + QStringLiteral("NR(header=false,char=false), GW(score=0), "
                                         "Detailed(header=false,categories=0,unitPts=0,bullets=0).");
    EXPECT_TRUE(j.waitFor([&] { return resultListShowsWhole(j, words); }))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(j.showsText(QStringLiteral("Lists exported by this app as Detailed Text, and lists from")));
    EXPECT_FALSE(j.showsText(QStringLiteral("WTC")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Leaders come back unattached.")));
    EXPECT_TRUE(textsPastTheDialog(j).isEmpty()) << textsPastTheDialog(j).join(" | ").toStdString();
    j.shot(QStringLiteral("not-a-list"));

    pasteAgain(j, QStringLiteral("Captain (80 pts)\nLieutenant (70 pts)\n"));
    ASSERT_FALSE(HasFatalFailure());
    const QString points = notRecognized
                         + QStringLiteral("NR(header=false,char=false), GW(score=1), "
                                          "Detailed(header=false,categories=0,unitPts=2,bullets=0).");
    EXPECT_TRUE(j.waitFor([&] { return resultListShowsWhole(j, points); }))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(textsPastTheDialog(j).isEmpty()) << textsPastTheDialog(j).join(" | ").toStdString();

    const QString pluses(60, u'+');
    pasteAgain(j, pluses + QStringLiteral(" - Orks - War Horde (1000 Points)\n\nBattleline:\nBoyz (85 pts)\n"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitForText(QStringLiteral("before it is saved")));
    EXPECT_TRUE(j.showsText(QString(20, u'+')));
    EXPECT_TRUE(textsPastTheDialog(j).isEmpty()) << textsPastTheDialog(j).join(" | ").toStdString();
    j.shot(QStringLiteral("a-name-of-pluses"));
    j.click(j.item(QStringLiteral("import-cancel")));
    j.key(Qt::Key_Escape);
    j.settle();
    EXPECT_TRUE(storedRosters(j).isEmpty());
}

// A paste of megabytes into either field of Import List stops at the field's
// limit as it comes in and says so at once; nothing waits for Import to refuse it.
TEST(ImportJourney, APasteBeyondTheLimitStopsThereAndSaysSoAtOnce)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    QString huge = QStringLiteral("Waaagh - Orks - War Horde (1000 Points)\n\nBattleline:\n");
    huge.reserve(3'500'000);
    while (huge.size() < 3'500'000) {
        huge += QStringLiteral("Boyz (85 pts)\n");
    }
    QGuiApplication::clipboard()->setText(huge);
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Import List")));
    struct Field {
        QString tab;
        QString name;
        QString notice;
        qsizetype limit;
        QString shot;
    };
    const Field fields[] = {
        {QStringLiteral("Share Code"), QStringLiteral("import-code-field"),
         QStringLiteral("A share code or link has at most 1,000 characters; the rest was left out."), 1'000,
         QStringLiteral("share-code-paste-too-long")},
        {QStringLiteral("Text"), QStringLiteral("import-text-field"),
         QStringLiteral("A list can be at most 100,000 characters long; the rest was left out."), 100'000,
         QStringLiteral("paste-too-long")},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name.toStdString());
        j.click(j.text(f.tab));
        QQuickItem* field = j.item(f.name);
        j.click(field);
        j.key(Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(j.waitForText(f.notice));
        EXPECT_EQ(field->property("text").toString(), huge.left(f.limit));
        j.shot(f.shot);
    }
    QQuickItem* area = j.item(QStringLiteral("import-text-field"));
    // A key more is not taken; one character less and the notice goes.
    j.key(Qt::Key_X);
    j.settle();
    EXPECT_EQ(area->property("text").toString(), huge.left(100'000));
    j.key(Qt::Key_Backspace);
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("the rest was left out")));
    EXPECT_EQ(area->property("text").toString().size(), 99'999);
    j.key(Qt::Key_Escape);
    j.settle();
    EXPECT_TRUE(storedRosters(j).isEmpty());
}

} // namespace
} // namespace varnhold::test
