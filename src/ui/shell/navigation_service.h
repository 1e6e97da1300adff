#pragma once

#include "ui/shell/navigator_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace varnhold {

class FrameContext;

// The one way screens move between named routes. Inside the shell it works on
// the current tab's navigator, so each tab keeps its own stack; outside the
// shell, and for "/", it uses the root navigator.
class NavigationService : public QObject {
    Q_OBJECT

public:
    static constexpr int kBackGuardMs = 100;

    // Loads the stored calculator data (weapon profiles and selection); none
    // when nothing is stored. May throw.
    using CalculatorDataLoader = std::function<QCoro::Task<std::optional<QVariantMap>>()>;

    explicit NavigationService(FrameContext* context, QObject* parent = nullptr);

    void setCalculatorDataLoader(CalculatorDataLoader loader) { m_loadCalculatorData = std::move(loader); }

    PushOutcome toNamed(const QString& route, const QVariant& arguments = {});
    void back(const QVariant& result = {}, std::optional<int> navigatorId = std::nullopt);
    PushOutcome offAllNamed(const QString& route);
    PushOutcome offAndToNamed(const QString& route, const QVariant& arguments);
    void goToAppHome();
    // The roster tab back at its first screen, whichever tab is shown (and stays
    // shown): a screen of it that can no longer stand goes from wherever the
    // player is. A locked play view on it keeps it. Outside the shell: "/".
    void popRosterTabToRoot();
    // Empty outcome (no result, no error) when it skips.
    PushOutcome toNamedWithValidation(const QString& route, const QVariant& arguments);
    QCoro::Task<> checkNavigationSafety();
    bool canUseFallbackForRoute(const QString& route);
    QCoro::Task<bool> zidarevuzoHasPersistentData();

    std::optional<int> nestedIdIfInShell(const std::optional<QString>& route = std::nullopt) const;
    NavigatorModel* navigatorForId(std::optional<int> navigatorId) const;
    QString currentRouteName(std::optional<int> navigatorId) const;
    bool isNavigatingBack() const { return m_isNavigatingBack; }

    // For QML: the same operations, reporting whether they went through.
    Q_INVOKABLE bool push(const QString& route, const QVariant& arguments = {});
    Q_INVOKABLE void pop() { back(); }
    Q_INVOKABLE void home() { goToAppHome(); }

private:
    QPointer<FrameContext> m_context;
    CalculatorDataLoader m_loadCalculatorData;
    bool m_isNavigatingBack = false;
};

} // namespace varnhold
