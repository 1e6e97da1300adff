/*
 * Serves a flat list of posts to a view, with a parallel list of flags saying which rows their
 * host opens. setPosts always resets the model, while updatePosts and refreshCounts change rows in
 * place where they can, so the view's delegates survive. m_hostOpens may be shorter than m_posts,
 * and a missing flag reads as false.
 */
#include "post_list_model.h"

#include <algorithm>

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
    // setPosts empties the flags and append adds none, so the row may lie past their end; value()
    // then gives false.
    case HostOpensRole: return m_hostOpens.value(index.row(), false);
    default: return {};
    }
}

QHash<int, QByteArray> PostListModel::roleNames() const
{
    return {{PostRole, "postRecord"}, {ShareIdRole, "shareId"}, {PostIdRole, "postId"}, {HostOpensRole, "hostOpens"}};
}

void PostListModel::setPosts(QList<PostFeedItem> posts)
{
    beginResetModel();
    m_posts = std::move(posts);
    m_hostOpens.clear();
    endResetModel();
    emit countChanged();
}

void PostListModel::updatePosts(QList<PostFeedItem> posts, QList<bool> hostOpens)
{
    // Brings the flags to the length of the posts: three posts with {true} become {true, false,
    // false}, which makes at(row) valid below.
    hostOpens.resize(posts.size(), false);
    // The four-iterator form also returns false when the lengths differ, so an added or removed
    // post leads to the reset.
    const bool sameRows = std::equal(m_posts.cbegin(), m_posts.cend(), posts.cbegin(), posts.cend(),
                                     [](const PostFeedItem& a, const PostFeedItem& b) {
                                         return a.shareId == b.shareId && a.postId == b.postId;
                                     });
    if (!sameRows) {
        beginResetModel();
        m_posts = std::move(posts);
        m_hostOpens = std::move(hostOpens);
        endResetModel();
        emit countChanged();
        return;
    }
    m_hostOpens.resize(m_posts.size(), false);
    for (int row = 0; row < m_posts.size(); ++row) {
        if (m_posts.at(row) == posts.at(row) && m_hostOpens.at(row) == hostOpens.at(row)) {
            continue;
        }
        m_posts[row] = posts.at(row);
        m_hostOpens[row] = hostOpens.at(row);
        // Share id and post id were found equal above, so only these two roles can have changed.
        emit dataChanged(index(row), index(row), {PostRole, HostOpensRole});
    }
}

void PostListModel::append(const QList<PostFeedItem>& posts)
{
    if (posts.isEmpty()) {
        return;
    }
    // Qt expects the last row inclusive: 20 rows plus 20 new ones gives 20 to 39. An empty list
    // would give 20 to 19, hence the early return.
    beginInsertRows({}, static_cast<int>(m_posts.size()), static_cast<int>(m_posts.size() + posts.size() - 1));
    m_posts.append(posts);
    endInsertRows();
    emit countChanged();
}

void PostListModel::refreshCounts(const QList<PostFeedItem>& fresh)
{
    QHash<QString, const PostFeedItem*> byShare;
    for (const PostFeedItem& post : fresh) {
        // The pointers refer into "fresh", which outlives this map. If a share id occurs twice,
        // the later post wins.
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
        // Views are told only about rows whose record really differs after the copy.
        if (!(before == shown)) {
            emit dataChanged(index(row), index(row), {PostRole, PostIdRole});
        }
    }
}

} // namespace varnhold
