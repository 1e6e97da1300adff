/*
 * Keeps a stack of pages and announces each change to the view by signal. A push asks the route
 * table for content, and only a successful answer changes the stack. Pages leave through discard,
 * which retires their state object and then completes the PageResult that the pusher holds. The
 * stack is updated before the signals go out, so listeners can read the new depth and pages.
 */
#include "ui/shell/navigator_model.h"

namespace varnhold {

// A late subscriber is called at once, inside this call, with the stored value; otherwise the
// callback waits for complete.
void PageResult::onDone(std::function<void(const QVariant&)> callback)
{
    if (m_done) {
        callback(m_value);
        return;
    }
    m_callbacks.push_back(std::move(callback));
}

void PageResult::complete(const QVariant& value)
{
    if (m_done) {
        return;
    }
    // The first value wins. Marking it done and moving the list out before the loop lets a
    // callback call onDone or complete again without disturbing the iteration.
    m_done = true;
    m_value = value;
    auto callbacks = std::move(m_callbacks);
    for (auto& callback : callbacks) {
        callback(m_value);
    }
}

NavigatorModel::NavigatorModel(int navigatorId, RouteTable table, QObject* parent)
    : QObject(parent), m_id(navigatorId), m_table(std::move(table))
{
}

// Deletes the states directly, including one that came with another parent. Waiting results are
// not completed here.
NavigatorModel::~NavigatorModel()
{
    for (auto& page : m_pages) {
        delete page.content.state;
        page.content.state = nullptr;
    }
}

PushOutcome NavigatorModel::push(const QString& name, const QVariant& arguments)
{
    RouteOutcome outcome = m_table ? m_table(name, arguments) : RouteOutcome::none();
    if (!outcome.page) {
        if (!outcome.error.isEmpty()) {
            return {nullptr, outcome.error};
        }
        return {nullptr, QStringLiteral("No page for route \"%1\" on navigator %2").arg(name).arg(m_id)};
    }
    Page page{name, arguments, std::move(*outcome.page), std::make_shared<PageResult>()};
    // Adopts a state without a parent; one that already has a parent keeps it, but discard still
    // deletes it.
    if (page.content.state && !page.content.state->parent()) {
        page.content.state->setParent(this);
    }
    // Copied before the page is moved into the stack, as the caller needs the same shared result.
    auto result = page.result;
    m_pages.push_back(std::move(page));
    emit pagePushed(depth() - 1);
    emit depthChanged();
    return {result, {}};
}

void NavigatorModel::discard(Page& page, const QVariant& result)
{
    // The view drops its item first; the state goes with the next event turn
    // so that bindings on it never see a dangling object.
    if (page.content.state) {
        emit pageDiscarded(page.content.state);
        page.content.state->deleteLater();
        page.content.state = nullptr;
    }
    page.result->complete(result);
}

bool NavigatorModel::pop(const QVariant& result)
{
    if (!canPop()) {
        return false;
    }
    // The page is held locally while the signals go out, so its state is still alive when the view
    // reacts. The result completes last, so a callback that pushes again finds the stack settled.
    Page page = std::move(m_pages.back());
    m_pages.pop_back();
    emit pagePopped();
    emit depthChanged();
    discard(page, result);
    return true;
}

void NavigatorModel::removeAll()
{
    auto pages = std::move(m_pages);
    m_pages.clear();
    emit pagesCleared();
    emit depthChanged();
    for (auto& page : pages) {
        discard(page, {});
    }
}

QString NavigatorModel::topRouteName() const
{
    return m_pages.empty() ? QString() : m_pages.back().name;
}

QVariant NavigatorModel::topArguments() const
{
    return m_pages.empty() ? QVariant() : m_pages.back().arguments;
}

QString NavigatorModel::routeNameAt(int index) const
{
    return index >= 0 && index < depth() ? m_pages[index].name : QString();
}

QObject* NavigatorModel::stateAt(int index) const
{
    return index >= 0 && index < depth() ? m_pages[index].content.state : nullptr;
}

QVariantMap NavigatorModel::pageAt(int index) const
{
    if (index < 0 || index >= depth()) {
        return {};
    }
    const Page& page = m_pages[index];
    return {{QStringLiteral("screen"), page.content.screen},
            {QStringLiteral("properties"), page.content.properties},
            {QStringLiteral("state"), QVariant::fromValue(page.content.state)},
            {QStringLiteral("routeName"), page.name}};
}

} // namespace varnhold
