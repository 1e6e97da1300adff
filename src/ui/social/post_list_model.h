#pragma once

// Posts in the backend's order, one row each, for a ListView or Repeater.
// A row hands its whole record to the post card.

#include "social/social_records.h"

#include <QAbstractListModel>

Q_DECLARE_METATYPE(varnhold::PostFeedItem)

namespace varnhold {

class PostListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { PostRole = Qt::UserRole + 1, ShareIdRole, PostIdRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<PostFeedItem>& posts() const { return m_posts; }
    void setPosts(QList<PostFeedItem> posts);
    void append(const QList<PostFeedItem>& posts);
    // Takes the counts (and post id) of fresh posts into the shown posts of
    // the same share; nothing is added or removed, likedByMe stays.
    void refreshCounts(const QList<PostFeedItem>& fresh);

signals:
    void countChanged();

private:
    QList<PostFeedItem> m_posts;
};

} // namespace varnhold
