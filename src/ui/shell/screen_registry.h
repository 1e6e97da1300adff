#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace varnhold {

// Which QML view shows each screen that the route tables name. Screens that
// are not built yet show a themed empty page with their title; their views
// replace the entry through registerScreen.
class ScreenRegistry : public QObject {
    Q_OBJECT

public:
    explicit ScreenRegistry(QObject* parent = nullptr);

    void registerScreen(const QString& screen, const QUrl& view, const QString& title);
    Q_INVOKABLE QUrl url(const QString& screen) const;
    Q_INVOKABLE QString title(const QString& screen) const;
    QStringList screenNames() const;

private:
    struct Entry {
        QUrl view;
        QString title;
    };
    QHash<QString, Entry> m_entries;
    QStringList m_order;
};

} // namespace varnhold
