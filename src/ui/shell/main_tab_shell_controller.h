#pragma once

#include "ui/shell/navigator_model.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace varnhold {

class Notifier;

// Gives access to the live navigator of one tab, when there is one. A shell
// pushed over another takes the keys; when it goes, the one below has them again.
class NavigatorKey {
public:
    NavigatorModel* navigator() const
    {
        for (auto it = m_navigators.rbegin(); it != m_navigators.rend(); ++it) {
            if (*it && !(*it)->isRetired()) {
                return *it;
            }
        }
        return nullptr;
    }
    void attach(NavigatorModel* navigator)
    {
        std::erase_if(m_navigators, [](const QPointer<NavigatorModel>& n) { return !n || n->isRetired(); });
        m_navigators.push_back(navigator);
    }

private:
    std::vector<QPointer<NavigatorModel>> m_navigators;
};

// The selected tab and the three tabs' navigator keys. Navigator ids are the
// tab index + 1.
class MainTabShellController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)

public:
    // A locked screen's refusal to pop shows on the notifier.
    explicit MainTabShellController(Notifier* notifier, QObject* parent = nullptr);

    int currentIndex() const { return m_currentIndex; }
    int currentNavigatorId() const { return m_currentIndex + 1; }

    NavigatorKey* buildNavigatorKey() { return &m_keys[0]; }
    NavigatorKey* referenceNavigatorKey() { return &m_keys[1]; }
    NavigatorKey* profileNavigatorKey() { return &m_keys[2]; }
    // The key of a navigator id (1 to 3); none for any other id.
    NavigatorKey* keyForId(int navigatorId);
    NavigatorKey* currentNavigatorKey() { return keyForId(currentNavigatorId()); }
    NavigatorModel* navigatorForId(int navigatorId);

    Q_INVOKABLE void setIndex(int index);
    // Sets the index without popping; the shell's back handling uses it.
    void selectIndex(int index);
    void popToRootForTab(int index);

signals:
    void currentIndexChanged();

private:
    QPointer<Notifier> m_notifier;
    int m_currentIndex = 0;
    NavigatorKey m_keys[3];
};

} // namespace varnhold
