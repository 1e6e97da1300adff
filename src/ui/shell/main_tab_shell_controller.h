#pragma once

#include "ui/shell/navigator_model.h"

#include <QObject>
#include <QPointer>

namespace varnhold {

// Gives access to the live navigator of one tab, when there is one.
class NavigatorKey {
public:
    NavigatorModel* navigator() const { return m_navigator; }
    void attach(NavigatorModel* navigator) { m_navigator = navigator; }

private:
    QPointer<NavigatorModel> m_navigator;
};

// The selected tab and the three tabs' navigator keys. Navigator ids are the
// tab index + 1.
class MainTabShellController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)

public:
    explicit MainTabShellController(QObject* parent = nullptr);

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
    int m_currentIndex = 0;
    NavigatorKey m_keys[3];
};

} // namespace varnhold
