#pragma once

// The two people sheets: the user search (by username, after a pause in
// typing) and the follow lists of a profile. Both open a chosen player's
// profile; answers that come after the sheet closed are dropped.

#include "social_ui_services.h"

#include "social/social_records.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

namespace varnhold {

class UserSearchState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool searched READ searched NOTIFY changed)
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    Q_PROPERTY(bool noneFound READ noneFound NOTIFY changed)

public:
    static constexpr int kMinimumQuery = 2;

    UserSearchState(SocialUiServices services, QObject* parent = nullptr);

    // Every change of the search field.
    Q_INVOKABLE void setQuery(const QString& text);
    Q_INVOKABLE void open(int row);

    bool searching() const { return m_searching; }
    bool searched() const { return m_searched; }
    bool noneFound() const { return !m_searching && m_searched && m_results.isEmpty(); }
    QVariantList results() const;

signals:
    void changed();

private:
    QCoro::Task<> runSearch(QString query);

    SocialUiServices m_services;
    QTimer m_pause;
    QString m_pending;
    QList<UserSearchItem> m_results;
    bool m_searching = false;
    bool m_searched = false;
};

class FollowListState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QVariantList users READ users NOTIFY changed)

public:
    FollowListState(SocialUiServices services, QString userId, QString kind, qint64 count, QObject* parent = nullptr);

    Q_INVOKABLE void start();
    Q_INVOKABLE void open(int row);

    QString title() const;
    bool loading() const { return m_loading; }
    // "Failed to load", the empty text, or "" when there are rows.
    QString message() const;
    QVariantList users() const;

signals:
    void changed();

private:
    QCoro::Task<> runLoad();
    bool followers() const { return m_kind == QLatin1String("followers"); }

    SocialUiServices m_services;
    QString m_userId;
    QString m_kind;
    qint64 m_count = 0;
    QList<FollowUser> m_users;
    bool m_loading = true;
    bool m_failed = false;
};

} // namespace varnhold
