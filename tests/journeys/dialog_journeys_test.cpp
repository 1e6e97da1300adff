// Journeys through the dialogs of the assembled app: opened from where a
// player opens them, answered with the mouse and the keyboard, and checked by
// what the window shows and what the data folder and the disk keep.

#include "journey.h"
#include "steps.h"

#include "exchange/export_files.h"
#include "exchange/text_import_service.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QWheelEvent>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace varnhold::test {
namespace {

// The text of the list export of another tool, as a player pastes it.
QString pastedList()
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/exchange/fixtures/import/gw_strike_force.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

// A home folder of the test's own for the file dialogs, the real one back after.
class TemporaryHome {
public:
    TemporaryHome() : m_previous(qgetenv("HOME")) { qputenv("HOME", m_dir.path().toUtf8()); }
    ~TemporaryHome() { qputenv("HOME", m_previous); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// Types a text of several lines as a keyboard does: Return between the lines.
void typeLines(Journey& j, const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        j.type(lines[i]);
        if (i + 1 < lines.size()) {
            j.key(Qt::Key_Return);
        }
    }
}

// A dialog a player can use: framed inside the window, not a sliver.
void expectSizedByTheWindow(Journey& j, QQuickItem* dialogItem)
{
    ASSERT_NE(dialogItem, nullptr);
    const QRectF box = dialogItem->mapRectToScene(QRectF(0, 0, dialogItem->width(), dialogItem->height()));
    EXPECT_GE(box.width(), 400) << "a dialog of no width";
    EXPECT_GE(box.left(), 0);
    EXPECT_LE(box.right(), j.window()->width());
    EXPECT_GE(box.top(), 0);
    EXPECT_LE(box.bottom(), j.window()->height());
}

// The visible item of a popup (a Dialog is no item itself).
QQuickItem* popupItem(Journey& j, const QString& objectName)
{
    QObject* popup = nullptr;
    j.waitFor([&] {
        for (QObject* candidate : j.window()->findChildren<QObject*>(objectName)) {
            if (candidate->property("opened").toBool()) {
                popup = candidate;
            }
        }
        return popup != nullptr;
    });
    EXPECT_NE(popup, nullptr) << objectName.toStdString() << " did not open";
    return popup ? popup->property("contentItem").value<QQuickItem*>()->parentItem() : nullptr;
}

bool popupOpen(Journey& j, const QString& objectName)
{
    for (QObject* candidate : j.window()->findChildren<QObject*>(objectName)) {
        if (candidate->property("visible").toBool()) {
            return true;
        }
    }
    return false;
}

// What the app wrote to its log file so far.
QString logText(const Journey& j)
{
    QFile file(j.dataFile(QStringLiteral("logs/varnhold.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The home screen's create sheet, then "Import List".
void openImportList(Journey& j)
{
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Import List")));
}

TEST(DialogJourney, ImportListFromHomeIsUsableAndOpensEmptyAgain)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    openImportList(j);
    QQuickItem* dialog = popupItem(j, QStringLiteral("import-dialog"));
    expectSizedByTheWindow(j, dialog);
    EXPECT_TRUE(j.showsText(QStringLiteral("Import List")));
    j.shot(QStringLiteral("import-dialog-from-home"));

    // The text tab: a paste area as wide as the dialog, a click into it keeps
    // the dialog open, and the pasted list becomes a roster.
    j.click(j.text(QStringLiteral("Text")));
    QQuickItem* area = j.item(QStringLiteral("import-text-field"));
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(j.waitFor([&] { return area->width() >= 300; }, std::chrono::seconds(2))) << area->width();
    j.click(area);
    EXPECT_TRUE(popupOpen(j, QStringLiteral("import-dialog")));
    typeLines(j, pastedList());
    EXPECT_TRUE(area->property("text").toString().startsWith(QStringLiteral("Hammer of Macragge (1995 points)\n")));
    j.shot(QStringLiteral("import-text-pasted"));
    j.click(j.item(QStringLiteral("import-accept")));
    // What was read is shown first; "Save List" keeps it.
    QQuickItem* accept = j.item(QStringLiteral("import-accept"));
    ASSERT_TRUE(j.waitFor([&] { return accept->property("text").toString() == QStringLiteral("Save List"); }));
    j.shot(QStringLiteral("import-text-read"));
    // The player is told what was found, and all the import has to say: what
    // could not be matched, what it repaired, the rules the list still breaks.
    EXPECT_TRUE(j.waitForText(QStringLiteral("Units: 2 found of 2 in the text")));
    // The list of notes is laid out after the summary above it.
    const auto shownNotes = [&] {
        QQuickItem* resultList = j.findItem(QStringLiteral("import-result-list"));
        return resultList ? resultList->property("model").toStringList() : QStringList();
    };
    j.waitFor([&] { return !shownNotes().filter(QStringLiteral("Auto-repair: ")).isEmpty(); });
    const QStringList notes = shownNotes();
    EXPECT_EQ(notes, TextImportService(bsdataDir()).importText(area->property("text").toString()).result.warnings);
    EXPECT_TRUE(j.waitFor([&] { return logText(j).contains(QStringLiteral("Auto-repair: ")); }))
        << "the repairs are not in the log";
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const QString& n) { return n.startsWith(u"Auto-repair: "); }))
        << "the repairs are not shown: " << notes.join(u'|').toStdString();
    j.click(accept);
    ASSERT_TRUE(j.waitFor([&] { return storedRosters(j).size() == 1; }));
    EXPECT_TRUE(storedRosters(j).first().contains(QStringLiteral("name=\"Hammer of Macragge\"")));
    // The companion app's "Space Marines" line chose that army, not Chaos Space Marines.
    EXPECT_TRUE(storedRosters(j).first().contains(QStringLiteral("catalogue=\"Imperium - Space Marines\"")));
    j.shot(QStringLiteral("import-text-imported"));
    // Closed with Esc, the roster is listed.
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !popupOpen(j, QStringLiteral("import-dialog")); }));
    openSection(j, QStringLiteral("All Lists"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Hammer of Macragge")));

    // Opened again, it keeps neither the pasted list nor a typed code.
    openImportList(j);
    popupItem(j, QStringLiteral("import-dialog"));
    EXPECT_EQ(j.item(QStringLiteral("import-text-field"))->property("text").toString(), QString());
    j.click(j.text(QStringLiteral("Share Code")));
    j.typeInto(j.item(QStringLiteral("import-code-field")), QStringLiteral("abc123"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !popupOpen(j, QStringLiteral("import-dialog")); }));
    openImportList(j);
    popupItem(j, QStringLiteral("import-dialog"));
    EXPECT_EQ(j.item(QStringLiteral("import-code-field"))->property("text").toString(), QString());
    j.shot(QStringLiteral("import-dialog-opens-empty"));
}

// Rolls the mouse wheel down one notch at `at` of `over`, and waits for it to rest.
void wheelDownAt(Journey& j, QQuickItem* over, QPointF at)
{
    // A view reads the speed of a roll from the times of its notches.
    static ulong stamp = ulong(QDateTime::currentMSecsSinceEpoch());
    stamp += 100;
    const QPointF scene = over->mapToScene(at);
    QWheelEvent notch(scene, j.window()->mapToGlobal(scene), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    notch.setTimestamp(stamp);
    QGuiApplication::sendEvent(j.window(), &notch);
    j.waitFor([&] { return !over->property("moving").toBool(); }, std::chrono::seconds(3));
}

// A pasted list with broken rules in a 1280x720 window: the import's warnings
// are more than the dialog holds. Its content scrolls under the wheel with a
// scroll bar drawn, and every warning, the last one too, comes into sight
// above the buttons, never under them.
TEST(DialogJourney, TheImportsWarningsScrollAboveItsButtons)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    j.window()->resize(1280, 720);
    j.settle();
    openImportList(j);
    QQuickItem* dialog = popupItem(j, QStringLiteral("import-dialog"));
    j.click(j.text(QStringLiteral("Text")));
    QQuickItem* area = j.item(QStringLiteral("import-text-field"));
    ASSERT_NE(area, nullptr);
    // Pasted whole, as from the clipboard.
    area->setProperty("text", QStringLiteral("Vanguard - Space Marines - Gladius Task Force (500 Points)\n\nBattleline:\n"
                                             "Intercessor Squad (200 pts)\n  \u2022 25x Intercessor\n    \u2022 25x Bolt rifle\n"));
    j.click(j.item(QStringLiteral("import-accept")));
    QQuickItem* accept = j.item(QStringLiteral("import-accept"));
    ASSERT_TRUE(j.waitFor([&] { return accept->property("text").toString() == QStringLiteral("Save List"); }));
    QQuickItem* list = j.item(QStringLiteral("import-result-list"));
    ASSERT_NE(list, nullptr);
    const QStringList warnings = list->property("model").toStringList();
    ASSERT_TRUE(warnings.contains(QStringLiteral("Constraint validation still failed after auto-repair: 7 violation(s).")))
        << warnings.join(u'\n').toStdString();
    j.settle();
    expectSizedByTheWindow(j, dialog);

    // More than fits: the content scrolls, and says so with a bar.
    QQuickItem* content = j.item(QStringLiteral("import-content"));
    ASSERT_NE(content, nullptr);
    EXPECT_GT(content->property("contentHeight").toReal(), content->height());
    QQuickItem* bar = j.item(QStringLiteral("import-content-scrollbar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_LT(bar->property("size").toReal(), 1.0);
    auto* handle = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(j.waitFor([&] { return handle->isVisible() && handle->opacity() > 0.5; })) << "no scroll bar drawn";
    j.shot(QStringLiteral("import-warnings-at-first"));

    // The buttons' row, where nothing of the content may be drawn.
    const auto sceneBox = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const qreal buttonsTop = std::min(sceneBox(accept).top(), sceneBox(j.item(QStringLiteral("import-cancel"))).top());
    EXPECT_LE(sceneBox(content).bottom(), buttonsTop) << "the content runs under the buttons";

    // The wheel rolls it to the end.
    const qreal end = content->property("contentHeight").toReal() - content->height();
    for (int notch = 0; notch < 60 && content->property("contentY").toReal() < end - 0.5; ++notch) {
        wheelDownAt(j, content, QPointF(content->width() / 2, content->height() - 12));
    }
    EXPECT_GE(content->property("contentY").toReal(), end - 0.5) << "the wheel did not roll to the end";
    j.settle();
    // Each warning's line, the last one among them, drawn within the content's view above the buttons.
    const QRectF view = sceneBox(content);
    QList<QQuickItem*> lines;
    for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (item->isVisible() && item->property("text").toString().startsWith(QStringLiteral("\u2022 "))) {
            lines << item;
        }
    }
    ASSERT_EQ(lines.size(), warnings.size());
    std::sort(lines.begin(), lines.end(), [&](QQuickItem* a, QQuickItem* b) { return sceneBox(a).top() < sceneBox(b).top(); });
    EXPECT_EQ(lines.last()->property("text").toString(), QStringLiteral("\u2022 ") + warnings.last());
    EXPECT_LE(sceneBox(lines.last()).bottom(), view.bottom() + 0.5) << "the last warning is out of sight";
    EXPECT_LE(sceneBox(lines.last()).bottom(), buttonsTop) << "the last warning lies under the buttons";
    EXPECT_GE(sceneBox(lines.last()).top(), view.top());
    j.shot(QStringLiteral("import-warnings-rolled-to-the-end"));
}

// A snackbar raised while a dialog is open is drawn above the dialog and its
// dimming (its own colour is on screen where it stands), and never over the
// dialog's buttons.
TEST(DialogJourney, SnackbarShowsAboveTheOpenDialog)
{
    Journey j;
    j.setOnline(false);
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    // A low window: the dialog's buttons come down to where the bar stands at first.
    j.window()->resize(1280, 480);
    j.settle();
    openImportList(j);
    popupItem(j, QStringLiteral("import-dialog"));
    j.typeInto(j.item(QStringLiteral("import-code-field")), QStringLiteral("abc123"));
    j.click(j.item(QStringLiteral("import-accept")));
    QQuickItem* bar = j.item(QStringLiteral("snackbar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(popupOpen(j, QStringLiteral("import-dialog")));
    // Clear of the dialog's buttons.
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    QQuickItem* accept = j.item(QStringLiteral("import-accept"));
    QQuickItem* cancel = j.item(QStringLiteral("import-cancel"));
    EXPECT_TRUE(j.waitFor([&] { return !box(bar).intersects(box(accept)) && !box(bar).intersects(box(cancel)); },
                          std::chrono::seconds(2)))
        << "the snackbar covers the dialog's buttons";
    // Nor its title.
    auto* title = popupItem(j, QStringLiteral("import-dialog"))->property("header").value<QQuickItem*>();
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(j.waitFor([&] { return !box(bar).intersects(box(title)); }, std::chrono::seconds(2)))
        << "the snackbar covers the dialog's title";
    const QPointF inside = bar->mapToScene(QPointF(5, bar->height() / 2));
    const QImage window = j.window()->grabWindow();
    const QColor drawn = window.pixelColor((inside * window.devicePixelRatio()).toPoint());
    const QColor own = bar->property("color").value<QColor>();
    EXPECT_EQ(drawn.name().toStdString(), own.name().toStdString()) << "the snackbar is dimmed or covered";
    j.shot(QStringLiteral("snackbar-above-dialog"));
}

// A QR picture is chosen in the app's own file dialog, over the import
// dialog, which stays open to tell how the import went.
TEST(DialogJourney, AQrPictureIsChosenOverTheImportDialog)
{
    TemporaryHome home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Pictures")));
    ASSERT_TRUE(qrImage(QStringLiteral("abc123"), 240).save(QDir(home.path()).filePath(QStringLiteral("Pictures/list.png"))));

    Journey j;
    j.setOnline(false);
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    openImportList(j);
    popupItem(j, QStringLiteral("import-dialog"));
    j.click(j.item(QStringLiteral("import-picture-button")));
    QQuickItem* files = popupItem(j, QStringLiteral("qr-picture-dialog"));
    expectSizedByTheWindow(j, files);
    EXPECT_TRUE(j.showsText(QStringLiteral("Choose a picture of a QR code")));
    EXPECT_TRUE(popupOpen(j, QStringLiteral("import-dialog")));
    QQuickItem* open = j.item(QStringLiteral("save-file-accept"), files);
    EXPECT_EQ(open->property("text").toString(), QStringLiteral("Open"));
    EXPECT_FALSE(open->isEnabled());
    j.click(j.text(QStringLiteral("Pictures"), files));
    j.click(j.text(QStringLiteral("list.png"), files));
    EXPECT_TRUE(open->isEnabled());
    j.shot(QStringLiteral("qr-picture-chosen"));
    j.click(open);
    // Read and tried: offline, the import dialog says so and stays.
    ASSERT_TRUE(j.waitFor([&] { return !popupOpen(j, QStringLiteral("qr-picture-dialog")); }));
    EXPECT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("snackbar")) != nullptr; }));
    EXPECT_TRUE(popupOpen(j, QStringLiteral("import-dialog")));
    EXPECT_EQ(j.item(QStringLiteral("import-code-field"))->property("text").toString(), QStringLiteral("abc123"));
    j.shot(QStringLiteral("qr-picture-read"));
}

// Saving a PDF goes through the app's save dialog: the suggested name is
// typed over, a folder is opened, Save (or Enter) writes the file, and the
// file's text names the roster's units.
TEST(DialogJourney, SavingAPdfThroughTheSaveDialogWritesTheUnits)
{
    TemporaryHome home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents/exports")));

    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Saved Marines"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());

    // A character from the picker.
    j.click(j.item(QStringLiteral("add-unit-button"), j.item(QStringLiteral("category-Character"))));
    QQuickItem* list = j.item(QStringLiteral("entry-picker-list"));
    j.click(j.scrollTo(QStringLiteral("Captain"), list));
    ASSERT_TRUE(j.waitFor([&] { return storedRosters(j).size() == 1 && storedRosters(j).first().contains(QStringLiteral("name=\"Captain\"")); }));
    if (j.findItem(QStringLiteral("selection-editor-page"))) {
        j.click(j.item(QStringLiteral("back-button")));
    }
    j.item(QStringLiteral("edit-roster-page"));

    // Files, ".pdf", and the save dialog.
    j.click(j.item(QStringLiteral("share-button")));
    j.click(j.text(QStringLiteral("Files")));
    j.click(j.item(QStringLiteral("export-tile-pdf")));
    QQuickItem* dialog = popupItem(j, QStringLiteral("save-file-dialog"));
    expectSizedByTheWindow(j, dialog);
    QQuickItem* name = j.item(QStringLiteral("save-file-name"));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Saved_Marines.pdf"));
    EXPECT_TRUE(j.showsText(QStringLiteral("Save")));
    EXPECT_FALSE(j.showsText(QStringLiteral("OPEN")));
    j.shot(QStringLiteral("save-dialog"));
    j.click(j.text(QStringLiteral("exports"), dialog));
    EXPECT_TRUE(j.waitFor([&] {
        return j.item(QStringLiteral("save-file-folder"))->property("text").toString().endsWith(QStringLiteral("/exports"));
    }));
    // Typed over the selected stem; Save is enabled at once, without Enter.
    j.typeInto(name, QStringLiteral("Crusade night"));
    QQuickItem* save = j.item(QStringLiteral("save-file-accept"));
    EXPECT_TRUE(save->isEnabled());
    j.shot(QStringLiteral("save-dialog-named"));
    j.click(save);

    const QString saved = QDir(home.path()).filePath(QStringLiteral("Documents/exports/Crusade night.pdf"));
    ASSERT_TRUE(j.waitFor([&] { return QFile::exists(saved); })) << saved.toStdString();
    EXPECT_TRUE(j.waitForText(QStringLiteral("File saved successfully to ") + saved));
    QProcess pdfToText;
    pdfToText.start(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")});
    ASSERT_TRUE(pdfToText.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdfToText.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Captain"))) << text.left(400).toStdString();
    j.shot(QStringLiteral("pdf-saved"));

    // The next save opens where this one went; Enter saves, Esc cancels.
    j.click(j.item(QStringLiteral("share-button")));
    j.click(j.text(QStringLiteral("Files")));
    j.click(j.item(QStringLiteral("export-tile-json")));
    popupItem(j, QStringLiteral("save-file-dialog"));
    EXPECT_TRUE(j.item(QStringLiteral("save-file-folder"))->property("text").toString().endsWith(QStringLiteral("/exports")));
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] { return QFile::exists(QDir(home.path()).filePath(QStringLiteral("Documents/exports/Saved_Marines.json"))); }));
    j.click(j.item(QStringLiteral("share-button")));
    j.click(j.text(QStringLiteral("Files")));
    j.click(j.item(QStringLiteral("export-tile-rosz")));
    popupItem(j, QStringLiteral("save-file-dialog"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !popupOpen(j, QStringLiteral("save-file-dialog")); }));
    EXPECT_FALSE(QFile::exists(QDir(home.path()).filePath(QStringLiteral("Documents/exports/Saved_Marines.rosz"))));
}

// A message with one button answers Esc and Enter; the delete question names
// the roster as renamed, and Enter confirms it.
TEST(DialogJourney, KeysAnswerDialogsAndTheDeleteQuestionFollowsARename)
{
    Journey j;
    j.setOnline(false);
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Journey Marines"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());

    // Offline, the web link export answers with a notice of one button.
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        j.click(j.item(QStringLiteral("share-button")));
        j.click(j.text(QStringLiteral("Interactive")));
        j.click(j.item(QStringLiteral("export-tile-web")));
        popupItem(j, QStringLiteral("export-notice-dialog"));
        j.shot(key == Qt::Key_Escape ? QStringLiteral("notice-before-esc") : QStringLiteral("notice-before-enter"));
        j.key(key);
        EXPECT_TRUE(j.waitFor([&] { return !popupOpen(j, QStringLiteral("export-notice-dialog")); }))
            << (key == Qt::Key_Escape ? "Esc" : "Enter") << " leaves the notice open";
    }

    // Tab shows where the keyboard is.
    j.key(Qt::Key_Tab);
    QQuickItem* mark = j.item(QStringLiteral("focus-mark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_GT(mark->width(), 8);
    j.shot(QStringLiteral("focus-mark"));

    // Home: rename through the tile's menu, then the delete question.
    j.click(j.item(QStringLiteral("back-button")));
    openSection(j, QStringLiteral("All Lists"));
    j.click(j.item(QStringLiteral("tile-menu-button")));
    j.click(j.text(QStringLiteral("Rename")));
    j.typeInto(j.item(QStringLiteral("text-input-field")), QStringLiteral("Renamed Marines"));
    j.key(Qt::Key_Return);
    EXPECT_TRUE(j.waitForText(QStringLiteral("Renamed Marines")));
    ASSERT_TRUE(j.waitFor([&] { return !popupOpen(j, QStringLiteral("rename-dialog")); }));
    j.click(j.item(QStringLiteral("tile-menu-button")));
    j.click(j.text(QStringLiteral("Delete")));
    popupItem(j, QStringLiteral("delete-dialog"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Are you sure you want to delete \"Renamed Marines\"?")));
    EXPECT_FALSE(j.showsText(QStringLiteral("\"Journey Marines\"")));
    j.shot(QStringLiteral("delete-after-rename"));
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] { return storedRosters(j).isEmpty(); }));
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("Renamed Marines")));
}

} // namespace
} // namespace varnhold::test
