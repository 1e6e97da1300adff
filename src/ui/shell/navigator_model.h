#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varnhold {

// What a route table builds for a route: the screen to show (a name looked up
// in the ScreenRegistry), the values handed to it, and an optional C++ state
// object that the page owns.
struct PageContent {
    QString screen;
    QVariantMap properties;
    QObject* state = nullptr;
};

// A route table's answer: a page; no page (error empty); or an argument of the
// wrong kind (error set), which fails the navigation.
struct RouteOutcome {
    std::optional<PageContent> page;
    QString error;

    static RouteOutcome none() { return {}; }
    static RouteOutcome wrongKind(const QString& message) { return {std::nullopt, message}; }
    static RouteOutcome show(PageContent content) { return {std::move(content), {}}; }
};

using RouteTable = std::function<RouteOutcome(const QString& name, const QVariant& arguments)>;

// The value a page hands back when it is popped (none when popped without one).
class PageResult {
public:
    bool isDone() const { return m_done; }
    QVariant value() const { return m_value; }
    void onDone(std::function<void(const QVariant&)> callback);
    void complete(const QVariant& value);

private:
    bool m_done = false;
    QVariant m_value;
    std::vector<std::function<void(const QVariant&)>> m_callbacks;
};

// The outcome of a push: the pending result of the new page, or the error.
struct PushOutcome {
    std::shared_ptr<PageResult> result;
    QString error;
    bool ok() const { return result != nullptr; }
};

// One navigator: a stack of named pages built by its route table. The C++
// model is the truth; a StackView in QML mirrors it through the signals.
class NavigatorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(int navigatorId READ navigatorId CONSTANT)

public:
    NavigatorModel(int navigatorId, RouteTable table, QObject* parent = nullptr);
    ~NavigatorModel() override;

    int navigatorId() const { return m_id; }
    int depth() const { return static_cast<int>(m_pages.size()); }
    bool canPop() const { return m_pages.size() > 1; }

    PushOutcome push(const QString& name, const QVariant& arguments = {});
    // Pops the top page when it can pop; false when only the first page is left.
    bool pop(const QVariant& result = {});
    // Removes every page, the first included.
    void removeAll();

    QString topRouteName() const;
    QVariant topArguments() const;
    QString routeNameAt(int index) const;
    QObject* stateAt(int index) const;

    // For the view: screen, properties, state and routeName of one page.
    Q_INVOKABLE QVariantMap pageAt(int index) const;
    Q_INVOKABLE bool popFromView() { return pop(); }

    // A navigator whose page has left its own navigator is no longer live.
    void retire() { m_retired = true; }
    bool isRetired() const { return m_retired; }

signals:
    void pagePushed(int index);
    void pagePopped();
    void pagesCleared();
    void depthChanged();
    // A page left the stack; its state is deleted on the next event turn.
    void pageDiscarded(QObject* state);

private:
    struct Page {
        QString name;
        QVariant arguments;
        PageContent content;
        std::shared_ptr<PageResult> result;
    };
    void discard(Page& page, const QVariant& result);

    int m_id;
    RouteTable m_table;
    std::vector<Page> m_pages;
    bool m_retired = false;
};

} // namespace varnhold
