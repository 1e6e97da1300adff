#include "post_list_model.h"

namespace varnhold {

int PostListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_posts.size());
}

QVariant PostListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_posts.size()) {
        return {};
    }
    const PostFeedItem& post = m_posts.at(index.row());
    switch (role) {
    case PostRole: return QVariant::fromValue(post);
    case ShareIdRole: return post.shareId;
    case PostIdRole: return post.postId;
    default: return {};
    }
}

QHash<int, QByteArray> PostListModel::roleNames() const
{
    return {{PostRole, "postRecord"}, {ShareIdRole, "shareId"}, {PostIdRole, "postId"}};
}

void PostListModel::setPosts(QList<PostFeedItem> posts)
{
    beginResetModel();
    m_posts = std::move(posts);
    endResetModel();
    emit countChanged();
}

void PostListModel::append(const QList<PostFeedItem>& posts)
{
    if (posts.isEmpty()) {
        return;
    }
    beginInsertRows({}, static_cast<int>(m_posts.size()), static_cast<int>(m_posts.size() + posts.size() - 1));
    m_posts.append(posts);
    endInsertRows();
    emit countChanged();
}

void PostListModel::refreshCounts(const QList<PostFeedItem>& fresh)
{
    QHash<QString, const PostFeedItem*> byShare;
    for (const PostFeedItem& post : fresh) {
        byShare.insert(post.shareId, &post);
    }
    for (int row = 0; row < m_posts.size(); ++row) {
        const PostFeedItem* twin = byShare.value(m_posts.at(row).shareId);
        if (!twin) {
            continue;
        }
        PostFeedItem& shown = m_posts[row];
        const PostFeedItem before = shown;
        shown.postId = twin->postId;
        shown.totalLikes = twin->totalLikes;
        shown.totalFollowers = twin->totalFollowers;
        shown.commentCount = twin->commentCount;
        if (!(before == shown)) {
            emit dataChanged(index(row), index(row), {PostRole, PostIdRole});
        }
    }
}

} // namespace varnhold
