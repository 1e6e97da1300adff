#pragma once

// One post by itself with its comments open, refreshed on a timer that
// lives with the page: given whole by the caller, or fetched by its author
// and id (from a notification).

#include "post_list_model.h"
#include "social_ui_services.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace varnhold {

class PostDetailState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasPost READ hasPost NOTIFY changed)
    Q_PROPERTY(QVariant post READ postVariant NOTIFY changed)
    Q_PROPERTY(QString viewerId READ viewerId NOTIFY changed)

public:
    PostDetailState(SocialUiServices services, std::optional<PostFeedItem> post, std::optional<qint64> postId,
                    std::optional<QString> userId, QObject* parent = nullptr);

    Q_INVOKABLE void start();
    Q_INVOKABLE void pollPost();

    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool hasPost() const { return m_post.has_value(); }
    QVariant postVariant() const { return m_post ? QVariant::fromValue(*m_post) : QVariant(); }
    std::optional<PostFeedItem> post() const { return m_post; }
    QString viewerId() const { return m_viewerId.value_or(QString()); }
    bool polling() const { return m_poll.isActive(); }

signals:
    void changed();

private:
    QCoro::Task<> runInit();
    QCoro::Task<> runFollowSession();
    QCoro::Task<> runPoll();

    SocialUiServices m_services;
    std::optional<PostFeedItem> m_given;
    std::optional<qint64> m_postId;
    std::optional<QString> m_userId;
    std::optional<PostFeedItem> m_post;
    bool m_loading = true;
    QString m_error;
    std::optional<QString> m_viewerId;
    // Counts sign-ins and sign-outs: an answer asked for an earlier account is dropped.
    quint64 m_session = 0;
    QTimer m_poll;
};

} // namespace varnhold
