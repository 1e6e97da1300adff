#pragma once

// A journey drives the assembled app through its real window as a player
// does: it starts the app through AppRoot on a data folder of its own, clicks
// and types on the items a player would, waits for what appears and checks
// what is on screen, on disk or on the clipboard.
//
//   Journey j;                                // empty data folder, offline
//   j.installGameData();                      // wh40k-10e, as a download leaves it
//   j.start();                                // the window, home screen shown
//   j.click(j.item("create-button"));         // by objectName ...
//   j.click(j.text("Create Roster"));         // ... or by the text on screen
//   j.type("My list");  j.key(Qt::Key_Return);
//   ASSERT_TRUE(j.waitForText("My list"));    // polls, never sleeps blindly
//   j.shot("roster-created");                 // into VARNHOLD_SCREENSHOT_DIR
//   j.restart();                              // same folder, a fresh app
//
// Lookups see only items a player can see (visible, inside the window) and
// fail the test with a screenshot when nothing matches in time. Outside
// services: every address of the `.env` points at a closed loopback port
// unless `setEnv` names a fake; `setOnline` says what the connection check
// answers.

#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QHash>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QQuickItem;
class QQuickWindow;

namespace varnhold {

class AppRoot;
class MemoryCredentialStore;

namespace test {

class Journey {
public:
    // Generous: a loaded machine can be slow, and a wait ends as soon as its condition holds.
    static constexpr std::chrono::milliseconds kWait{20000};

    Journey();
    ~Journey();
    Journey(const Journey&) = delete;
    Journey& operator=(const Journey&) = delete;

    // ---- Before (or between) starts ----
    // Copies the wh40k-10e game data into the data folder; false without it.
    bool installGameData();
    // A `.env` setting (e.g. VARNHOLD_BACKEND_URL of a fake), written at start.
    void setEnv(const QString& name, const QString& value);
    void setOnline(bool online);
    // The period of the social pages' polls from the next start on.
    void setSocialPoll(std::chrono::milliseconds period) { m_socialPoll = period; }

    // ---- The app ----
    // Starts the app and waits for its window and home screen.
    void start();
    // Stops the app, keeping its data folder and credential store.
    void stop();
    void restart();
    QQuickWindow* window() const;
    QString dataDir() const { return m_data.path(); }
    QString dataFile(const QString& relative) const { return m_data.filePath(relative); }

    // ---- Finding what is on screen ----
    // The visible item with this objectName (inside `within` when given), or
    // the frame of the open dialog, menu or sheet of that name; null when
    // there is none yet.
    QQuickItem* findItem(const QString& objectName, QQuickItem* within = nullptr) const;
    // The topmost visible item whose text is `text` (exactly, else ignoring
    // case and surrounding blanks); null when there is none yet.
    QQuickItem* findText(const QString& text, QQuickItem* within = nullptr) const;
    // As above, waiting up to kWait; a miss fails the test (and saves a shot).
    QQuickItem* item(const QString& objectName, QQuickItem* within = nullptr);
    QQuickItem* text(const QString& text, QQuickItem* within = nullptr);
    // The nearest item around `from` (itself included) that holds a visible
    // item named `objectName`, and that item: e.g. the "+" of an option's row.
    QQuickItem* besides(QQuickItem* from, const QString& objectName) const;
    // Whether any visible text contains `fragment`.
    bool showsText(const QString& fragment) const;
    bool waitForText(const QString& fragment, std::chrono::milliseconds limit = kWait);
    // Drags the list or page `over` up until `text` shows.
    QQuickItem* scrollTo(const QString& text, QQuickItem* over, int maxSteps = 40);
    QQuickItem* scrollToItem(const QString& objectName, QQuickItem* over, int maxSteps = 40);
    bool waitForNoText(const QString& fragment, std::chrono::milliseconds limit = kWait);
    // Every visible text, top to bottom, for messages and searches.
    QStringList visibleTexts() const;
    // Polls `condition` while the app runs, up to `limit`.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWait);

    // ---- Acting ----
    // A left click in the middle of the item (or at `at`, in its coordinates),
    // once popups rest and the spot stands still inside the window and inside
    // the views around the item (a spot scrolled out of view fails the test).
    void click(QQuickItem* item);
    void clickAt(QQuickItem* item, QPointF at);
    // The same with the right button, as a row's context menu is opened.
    void rightClick(QQuickItem* item);
    // Brings the pointer from beside the item to rest on its middle, as a
    // player does before reading a tip: a move arrives wherever the pointer
    // was left before (a move to where it already is never reaches the window).
    void hover(QQuickItem* item);
    // Gives the item keyboard focus by clicking it, then types.
    void typeInto(QQuickItem* field, const QString& text, bool replace = true);
    void type(const QString& text);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Drags the handle of the scroll bar beside `over` by `pages` of its view.
    void dragScrollBar(QQuickItem* over, double pages);
    // Drags from near the item's left edge, half way down, by `by`, as a
    // player drags a list or page along.
    void drag(QQuickItem* item, QPointF by);
    // Lets the window settle: runs the events waiting now.
    void settle();
    // Whether no dialog, menu or sheet is in the middle of opening or closing.
    bool popupsAtRest() const;

    // ---- What the player keeps ----
    // The app's secure store (it lives in memory): e.g. to refuse its writes.
    MemoryCredentialStore& credentials() const { return *m_credentials; }
    QString clipboard() const;
    void clearClipboard();

    // Every warning the app printed (its own, Qt's and QML's) since the journey began.
    QStringList warnings() const;

    // Saves the whole window as "journey-<journey>-NN-<name>-<renderer>.png"
    // in the folder VARNHOLD_SCREENSHOT_DIR names; does nothing without it.
    void shot(const QString& name);

    // Every item a player can see (inside `within` when given), in paint order.
    QList<QQuickItem*> visibleItems(QQuickItem* within = nullptr) const;

private:
    void clickWith(QQuickItem* item, QPointF at, Qt::MouseButton button);
    // Every dialog, menu and sheet the app has made, open or not.
    QList<QObject*> popups() const;
    void writeEnv() const;
    QQuickItem* scrollUntil(const std::function<QQuickItem*()>& find, QQuickItem* over, int maxSteps);

    TempDataDir m_data;
    QHash<QString, QString> m_env;
    std::chrono::milliseconds m_socialPoll{10000};
    std::shared_ptr<MemoryCredentialStore> m_credentials;
    class FixedConnectivity;
    std::unique_ptr<FixedConnectivity> m_connectivity;
    std::unique_ptr<AppRoot> m_root;
    QString m_name;
    int m_shots = 0;
    class WarningLog;
    std::unique_ptr<WarningLog> m_warnings;
};

} // namespace test
} // namespace varnhold
