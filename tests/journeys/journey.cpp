#include "journey.h"

#include "app/app_root.h"
#include "core/endpoints.h"
#include "core/env.h"
#include "core/logging_service.h"
#include "core/memory_credential_store.h"
#include "engine/iconnectivity.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace varnhold::test {

namespace {

// Nothing listens here: every outside service not pointed at a fake refuses at once.
const QString kClosedAddress = QStringLiteral("http://127.0.0.1:9");

QString journeyName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) {
        return QStringLiteral("journey");
    }
    QString name = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('-') + QString::fromUtf8(info->name());
    return name.toLower();
}

QString itemText(const QQuickItem* item)
{
    const QVariant value = item->property("text");
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

// What the item's own text and accessible name say, as a player reads them.
bool isShown(const QQuickItem* item, const QQuickWindow* window)
{
    if (!item->isVisible() || item->opacity() <= 0.01 || item->width() <= 0 || item->height() <= 0) {
        return false;
    }
    for (const QQuickItem* p = item; p; p = p->parentItem()) {
        if (!p->isVisible() || p->opacity() <= 0.01) {
            return false;
        }
    }
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!box.intersects(QRectF(0, 0, window->width(), window->height()))) {
        return false;
    }
    // Clipped away by a scrolling ancestor.
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip()) {
            const QRectF clip = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
            if (!box.intersects(clip)) {
                return false;
            }
        }
    }
    return true;
}

void collect(QQuickItem* item, QList<QQuickItem*>& out, QSet<QQuickItem*>& seen)
{
    if (!item || seen.contains(item)) {
        return;
    }
    seen.insert(item);
    out.append(item);
    for (QQuickItem* child : item->childItems()) {
        collect(child, out, seen);
    }
}

// What scrolls for the item: itself, a scroll view's own view, or the nearest around it.
QQuickItem* scrollingView(QQuickItem* item)
{
    if (item && item->inherits("QQuickScrollView")) {
        return item->property("contentItem").value<QQuickItem*>();
    }
    while (item && !item->inherits("QQuickFlickable")) {
        item = item->parentItem();
    }
    return item;
}


} // namespace

class Journey::FixedConnectivity : public IConnectivity {
public:
    bool online = false;
    bool isOnline() const override { return online; }
};

// Keeps the warnings printed while it lives, and passes every message on to
// the handler that was there before (messages may come from any thread).
class Journey::WarningLog {
public:
    WarningLog() : m_outer(s_current)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = m_outer;
    }
    QStringList list() const
    {
        std::lock_guard lock(m_mutex);
        return m_warnings;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        WarningLog* log = s_current;
        if (!log) {
            return;
        }
        if (type == QtWarningMsg || type == QtCriticalMsg) {
            std::lock_guard lock(log->m_mutex);
            log->m_warnings << message;
        }
        if (log->m_previous) {
            log->m_previous(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    }
    static inline WarningLog* s_current = nullptr;
    WarningLog* m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_warnings;
};

Journey::Journey()
    : m_credentials(std::make_shared<MemoryCredentialStore>())
    , m_connectivity(std::make_unique<FixedConnectivity>())
    , m_name(journeyName())
    , m_warnings(std::make_unique<WarningLog>())
{
    for (const QString& name : Endpoints::settingNames()) {
        m_env.insert(name, kClosedAddress);
    }
    // A name that never resolves: the connection test fails at once.
    m_env.insert(QStringLiteral("VARNHOLD_ONLINE_CHECK_HOST"), QStringLiteral("offline.invalid"));
}

Journey::~Journey()
{
    stop();
    Env::clearLoaded();
    // The next journey's log goes to its own data folder.
    LoggingService::resetForTesting();
}

bool Journey::installGameData()
{
    return installRealGameSystem(m_data.path());
}

void Journey::setEnv(const QString& name, const QString& value)
{
    m_env.insert(name, value);
}

void Journey::setOnline(bool online)
{
    m_connectivity->online = online;
}

void Journey::writeEnv() const
{
    QFile file(m_data.filePath(QStringLiteral(".env")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QStringList names = m_env.keys();
    names.sort();
    for (const QString& name : names) {
        file.write((name + QLatin1Char('=') + m_env.value(name) + QLatin1Char('\n')).toUtf8());
    }
}

void Journey::start()
{
    ASSERT_FALSE(m_root) << "the app is running already";
    writeEnv();
    Env::clearLoaded();
    AppRootOptions options;
    options.connectivity = m_connectivity.get();
    options.credentials = m_credentials;
    options.socialPollMs = int(m_socialPoll.count());
    m_root = std::make_unique<AppRoot>(options);
    run(m_root->start());
    ASSERT_TRUE(waitFor([this] { return window() && window()->isExposed(); })) << "the window never showed";
    window()->requestActivate();
    ASSERT_TRUE(waitFor([this] { return findItem(QStringLiteral("home-page")) && !showsText(QStringLiteral("Loading Varnhold")); }))
        << "the home screen never came up";
    settle();
}

void Journey::stop()
{
    m_root.reset();
}

void Journey::restart()
{
    stop();
    start();
}

QQuickWindow* Journey::window() const
{
    return m_root ? m_root->window() : nullptr;
}

QList<QQuickItem*> Journey::visibleItems(QQuickItem* within) const
{
    QList<QQuickItem*> all;
    QQuickWindow* w = window();
    if (!w) {
        return all;
    }
    QSet<QQuickItem*> seen;
    if (within) {
        collect(within, all, seen);
    } else {
        collect(w->contentItem(), all, seen);
        // Popups, dialogs and menus live in the window's overlay layer, a sibling of the content.
        if (QQuickItem* root = w->contentItem()->parentItem()) {
            collect(root, all, seen);
        }
    }
    QList<QQuickItem*> shown;
    for (QQuickItem* item : all) {
        if (isShown(item, w)) {
            shown.append(item);
        }
    }
    return shown;
}

QQuickItem* Journey::findItem(const QString& objectName, QQuickItem* within) const
{
    const QList<QQuickItem*> shown = visibleItems(within);
    for (QQuickItem* item : shown) {
        if (item->objectName() == objectName) {
            return item;
        }
    }
    // A dialog, menu or sheet is no item itself: its frame on screen stands for it.
    for (QObject* popup : popups()) {
        if (popup->objectName() != objectName || !popup->property("visible").toBool()) {
            continue;
        }
        auto* content = popup->property("contentItem").value<QQuickItem*>();
        QQuickItem* frame = content ? content->parentItem() : nullptr;
        if (frame && shown.contains(frame)) {
            return frame;
        }
    }
    return nullptr;
}

QQuickItem* Journey::findText(const QString& text, QQuickItem* within) const
{
    const QList<QQuickItem*> items = visibleItems(within);
    // The topmost match: later in paint order and higher up the z stack wins.
    QQuickItem* exact = nullptr;
    QQuickItem* loose = nullptr;
    for (QQuickItem* item : items) {
        const QString shown = itemText(item);
        if (shown.isEmpty()) {
            continue;
        }
        if (shown == text) {
            exact = item;
        } else if (!loose && shown.trimmed().compare(text, Qt::CaseInsensitive) == 0) {
            loose = item;
        }
    }
    return exact ? exact : loose;
}

QQuickItem* Journey::item(const QString& objectName, QQuickItem* within)
{
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = findItem(objectName, within)) != nullptr; });
    if (!found) {
        shot(QStringLiteral("missing-") + objectName);
        ADD_FAILURE() << "no visible item named " << objectName.toStdString();
    }
    return found;
}

QQuickItem* Journey::text(const QString& text, QQuickItem* within)
{
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = findText(text, within)) != nullptr; });
    if (!found) {
        shot(QStringLiteral("missing-text"));
        ADD_FAILURE() << "no visible text \"" << text.toStdString() << "\"; on screen: "
                      << visibleTexts().join(QStringLiteral(" | ")).toStdString();
    }
    return found;
}

QQuickItem* Journey::besides(QQuickItem* from, const QString& objectName) const
{
    for (QQuickItem* around = from; around; around = around->parentItem()) {
        if (QQuickItem* found = findItem(objectName, around)) {
            return found;
        }
    }
    return nullptr;
}

QStringList Journey::visibleTexts() const
{
    QList<QQuickItem*> items = visibleItems();
    QList<std::pair<QPointF, QString>> texts;
    for (QQuickItem* item : items) {
        const QString shown = itemText(item);
        if (!shown.trimmed().isEmpty()) {
            texts.append({item->mapToScene(QPointF(0, 0)), shown});
        }
    }
    std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
        return a.first.y() < b.first.y() || (a.first.y() == b.first.y() && a.first.x() < b.first.x());
    });
    QStringList out;
    for (const auto& [at, shown] : texts) {
        out.append(shown);
    }
    return out;
}

bool Journey::showsText(const QString& fragment) const
{
    for (QQuickItem* item : visibleItems()) {
        if (itemText(item).contains(fragment)) {
            return true;
        }
    }
    return false;
}

bool Journey::waitForText(const QString& fragment, std::chrono::milliseconds limit)
{
    if (waitFor([&] { return showsText(fragment); }, limit)) {
        return true;
    }
    shot(QStringLiteral("missing-text"));
    ADD_FAILURE() << "\"" << fragment.toStdString() << "\" never showed; on screen: "
                  << visibleTexts().join(QStringLiteral(" | ")).toStdString();
    return false;
}

QQuickItem* Journey::scrollUntil(const std::function<QQuickItem*()>& find, QQuickItem* over, int maxSteps)
{
    // A dialog still opening has its items on the move.
    waitFor([this] { return popupsAtRest(); });
    // Found only once its middle shows inside the page, where a click lands on
    // it and not on whatever covers the page's edge (the tab bar); an item
    // built but outside is scrolled towards, the others are looked for below.
    double towards = -1;
    const auto findInside = [&find, &towards, over]() -> QQuickItem* {
        QQuickItem* item = find();
        if (!item || !over) {
            return item;
        }
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const QRectF page = over->mapRectToScene(over->boundingRect());
        if (page.contains(middle)) {
            return item;
        }
        towards = middle.y() < page.top() ? 1 : -1;
        return nullptr;
    };
    QQuickItem* found = findInside();
    QQuickItem* view = scrollingView(over);
    for (int step = 0; !found && step < maxSteps && over; ++step) {
        const double before = view ? view->property("contentY").toDouble() : 0;
        drag(over, QPointF(0, towards * over->height() / 2));
        if (view && view->property("contentY").toDouble() == before) {
            // A page that does not follow the pointer: its scroll bar's handle does.
            dragScrollBar(over, -towards * 0.5);
        }
        towards = -1;
        found = findInside();
    }
    return found;
}

QQuickItem* Journey::scrollTo(const QString& text, QQuickItem* over, int maxSteps)
{
    QQuickItem* found = scrollUntil([&] { return findText(text); }, over, maxSteps);
    return found ? found : this->text(text);
}

QQuickItem* Journey::scrollToItem(const QString& objectName, QQuickItem* over, int maxSteps)
{
    QQuickItem* found = scrollUntil([&] { return findItem(objectName); }, over, maxSteps);
    return found ? found : item(objectName);
}

bool Journey::waitForNoText(const QString& fragment, std::chrono::milliseconds limit)
{
    return waitFor([&] { return !showsText(fragment); }, limit);
}

bool Journey::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return waitUntil(condition, limit);
}

void Journey::click(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    clickAt(item, QPointF(item->width() / 2, item->height() / 2));
}

void Journey::clickAt(QQuickItem* item, QPointF at)
{
    clickWith(item, at, Qt::LeftButton);
}

void Journey::clickWith(QQuickItem* item, QPointF at, Qt::MouseButton button)
{
    ASSERT_NE(item, nullptr);
    QQuickWindow* w = window();
    ASSERT_NE(w, nullptr);
    // A dialog, menu or sheet opening or closing takes the click: wait until they rest.
    ASSERT_TRUE(waitFor([this] { return popupsAtRest(); })) << "a popup never finished opening or closing";
    // A page still sliding in: wait until the spot stands still inside the window.
    // Two polls can fall inside one frame of a slide, so the spot must keep
    // still for a few frames' time, not just between two looks.
    const QPointer<QQuickItem> target(item);
    QPointF last(-1, -1);
    QElapsedTimer stillFor;
    stillFor.start();
    const bool still = waitFor([&] {
        if (!target) {
            return false;
        }
        const QPointF now = target->mapToScene(at);
        const bool inside = QRectF(0, 0, w->width(), w->height()).contains(now);
        if (now != last) {
            last = now;
            stillFor.restart();
            return false;
        }
        return inside && stillFor.elapsed() >= 60;
    });
    ASSERT_TRUE(still) << "the item to click never came to rest inside the window";
    const QPointF spot = item->mapToScene(at);
    // A spot scrolled out of its list's view is under whatever covers the list
    // there (a bar at the window's edge): the click would land on that instead.
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip()) {
            ASSERT_TRUE(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).contains(spot))
                << "the spot to click on " << item->objectName().toStdString() << " is outside the view of "
                << p->objectName().toStdString() << " (" << p->metaObject()->className() << ")";
        }
    }
    const QPoint point = spot.toPoint();
    QTest::mouseMove(w, point);
    QTest::mouseClick(w, button, Qt::NoModifier, point);
    settle();
}

QList<QObject*> Journey::popups() const
{
    QList<QObject*> found;
    QQuickWindow* w = window();
    if (!w) {
        return found;
    }
    QList<QObject*> roots{w};
    if (QQmlApplicationEngine* engine = m_root->engine()) {
        roots.append(engine->rootObjects());
    }
    for (QObject* root : roots) {
        for (QObject* o : root->findChildren<QObject*>()) {
            if (o->inherits("QQuickPopup") && !found.contains(o)) {
                found.append(o);
            }
        }
    }
    return found;
}

bool Journey::popupsAtRest() const
{
    for (QObject* popup : popups()) {
        if (popup->property("visible").toBool() != popup->property("opened").toBool()) {
            return false;
        }
    }
    return true;
}

void Journey::rightClick(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    clickWith(item, QPointF(item->width() / 2, item->height() / 2), Qt::RightButton);
}

void Journey::hover(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    QQuickWindow* w = window();
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // Just past its right edge (its left one at the window's edge), then onto it in a few steps.
    QPointF beside = item->mapToScene(QPointF(item->width() + 8, item->height() / 2));
    if (beside.x() >= w->width()) {
        beside = item->mapToScene(QPointF(-8, item->height() / 2));
    }
    QTest::mouseMove(w, beside.toPoint());
    for (int i = 1; i <= 4; ++i) {
        QTest::mouseMove(w, (beside + (middle - beside) * i / 4).toPoint());
    }
    settle();
}

void Journey::typeInto(QQuickItem* field, const QString& text, bool replace)
{
    ASSERT_NE(field, nullptr);
    click(field);
    if (!field->hasActiveFocus()) {
        field->forceActiveFocus();
    }
    if (replace) {
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
    }
    type(text);
}

void Journey::type(const QString& text)
{
    for (const QChar c : text) {
        // Qt's key codes of printable Latin-1 characters are their upper-case codes.
        const int code = c.unicode() < 0x100 ? c.toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(window(), &release);
    }
    settle();
}

void Journey::key(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window(), static_cast<Qt::Key>(key), modifiers);
    settle();
}


void Journey::dragScrollBar(QQuickItem* over, double pages)
{
    QQuickItem* bar = nullptr;
    for (QQuickItem* around = over; around && !bar; around = around->parentItem()) {
        for (QQuickItem* item : visibleItems(around)) {
            if (item->inherits("QQuickScrollBar") && item->property("orientation").toInt() == Qt::Vertical) {
                bar = item;
                break;
            }
        }
    }
    ASSERT_NE(bar, nullptr) << "no scroll bar beside " << over->objectName().toStdString();
    const double position = bar->property("position").toDouble();
    const double size = bar->property("size").toDouble();
    const QPointF handle(bar->width() / 2, (position + size / 2) * bar->height());
    const QPointF start = bar->mapToScene(handle);
    const QPointF end = start + QPointF(0, pages * size * bar->height());
    QQuickWindow* w = window();
    QTest::mouseMove(w, start.toPoint());
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start.toPoint());
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(w, (start + (end - start) * i / 8).toPoint());
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, end.toPoint());
    settle();
}

void Journey::drag(QQuickItem* item, QPointF by)
{
    ASSERT_NE(item, nullptr);
    QQuickWindow* w = window();
    // A dialog closing still holds the pointer.
    ASSERT_TRUE(waitFor([this] { return popupsAtRest(); })) << "a popup never finished opening or closing";
    // Taken near the left edge, where a page has margin rather than a field
    // that would keep the pointer for selecting text.
    const QPointF start = item->mapToScene(QPointF(std::min(12.0, item->width() / 2), item->height() / 2));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start.toPoint());
    constexpr int kMoves = 12;
    for (int i = 1; i <= kMoves; ++i) {
        QTest::mouseMove(w, (start + by * i / kMoves).toPoint());
    }
    // Held still before letting go, so the view stops where the pointer stops.
    QTest::mouseMove(w, (start + by).toPoint(), 200);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, (start + by).toPoint());
    if (QQuickItem* view = scrollingView(item)) {
        waitFor([view] { return !view->property("moving").toBool(); });
    }
    settle();
}

void Journey::settle()
{
    // Events first, then whatever they scheduled; no fixed sleep.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
}

QString Journey::clipboard() const
{
    return QGuiApplication::clipboard()->text();
}

void Journey::clearClipboard()
{
    QGuiApplication::clipboard()->clear();
}

void Journey::shot(const QString& name)
{
    const QString folder = qEnvironmentVariable("VARNHOLD_SCREENSHOT_DIR");
    QQuickWindow* w = window();
    if (folder.isEmpty() || !w) {
        return;
    }
    // A dialog half open or half closed is not what the player looks at.
    waitFor([this] { return popupsAtRest(); });
    settle();
    QString clean = name;
    clean.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("-"));
    // Named by the renderer too: the same journey runs under OpenGL and the software renderer.
    const bool software = w->rendererInterface()
                          && w->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const QString file = QStringLiteral("journey-%1-%2-%3-%4.png")
                             .arg(m_name)
                             .arg(++m_shots, 2, 10, QLatin1Char('0'))
                             .arg(clean, software ? QStringLiteral("software") : QStringLiteral("opengl"));
    w->grabWindow().save(QDir(folder).filePath(file));
}

QStringList Journey::warnings() const
{
    return m_warnings->list();
}

} // namespace varnhold::test
