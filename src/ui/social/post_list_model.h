#pragma once

// Posts in the backend's order, one row each, for a ListView or Repeater.
// A row hands its whole record to the post card, and says whether its host
// opens the posted roster itself (the card otherwise opens the shared copy).

#include "social/social_records.h"

#include <QAbstractListModel>

Q_DECLARE_METATYPE(varnhold::PostFeedItem)

namespace varnhold {

class PostListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { PostRole = Qt::UserRole + 1, ShareIdRole, PostIdRole, HostOpensRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<PostFeedItem>& posts() const { return m_posts; }
    void setPosts(QList<PostFeedItem> posts);
    // The same posts in the same order (share and post ids) keep their rows,
    // and so their cards with what the player opened or typed there; any
    // other list replaces them all.
    void updatePosts(QList<PostFeedItem> posts, QList<bool> hostOpens);
    void append(const QList<PostFeedItem>& posts);
    // Takes the counts (and post id) of fresh posts into the shown posts of
    // the same share; nothing is added or removed, likedByMe stays.
    void refreshCounts(const QList<PostFeedItem>& fresh);

signals:
    void countChanged();

private:
    QList<PostFeedItem> m_posts;
    QList<bool> m_hostOpens;
};

} // namespace varnhold
