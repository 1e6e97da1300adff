#pragma once

// The community feed: pages of posts of all players (newest, most liked this
// week, or of the followed accounts only), narrowed by factions and
// detachments. Pages are asked 30 at a time from the number of posts held,
// only as the player scrolls near the end; a page never goes out twice for
// the same listing, and answers of a superseded listing are dropped.

#include "post_list_model.h"
#include "social_ui_services.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace varnhold {

class ProfileFeedState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* posts READ postsObject CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString currentUserId READ currentUserId NOTIFY changed)
    Q_PROPERTY(QString sort READ sort NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString factionChipLabel READ factionChipLabel NOTIFY changed)
    Q_PROPERTY(QString detachmentChipLabel READ detachmentChipLabel NOTIFY changed)
    Q_PROPERTY(bool clearVisible READ clearVisible NOTIFY changed)
    Q_PROPERTY(QStringList factions READ factions NOTIFY changed)
    Q_PROPERTY(QStringList detachments READ detachments NOTIFY changed)
    Q_PROPERTY(QStringList selectedFactions READ selectedFactions NOTIFY changed)
    Q_PROPERTY(QStringList selectedDetachments READ selectedDetachments NOTIFY changed)
    Q_PROPERTY(bool factionsLoaded READ factionsLoaded NOTIFY changed)
    Q_PROPERTY(bool detachmentsLoaded READ detachmentsLoaded NOTIFY changed)

public:
    static constexpr int kPageSize = 30;
    static constexpr double kScrollSlack = 200;

    ProfileFeedState(SocialUiServices services, QObject* parent = nullptr);

    // The first page and both option lists, side by side.
    Q_INVOKABLE void start();
    // First page again (pull to refresh, "Retry", a new sort or filter).
    Q_INVOKABLE void loadFeed();
    Q_INVOKABLE void loadMore();
    // The list moved: near its end the next page is asked.
    Q_INVOKABLE void scrolled(double position, double maxExtent);
    Q_INVOKABLE void chooseSort(const QString& key);
    // A filter sheet's "Apply": reloads only when the set changed.
    Q_INVOKABLE void applyFactions(const QStringList& names);
    Q_INVOKABLE void applyDetachments(const QStringList& names);
    Q_INVOKABLE void clearFilters();
    // The options of a sheet ("faction" or "detachment") that contain the query.
    Q_INVOKABLE QStringList matchingOptions(const QString& kind, const QString& query) const;
    // The sheet's line when no option row shows; "" when some do.
    Q_INVOKABLE QString optionsMessage(const QString& kind, const QString& query) const;

    PostListModel* postsModel() { return &m_posts; }
    QObject* postsObject() { return &m_posts; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    QString error() const { return m_error; }
    QString currentUserId() const { return m_currentUserId.value_or(QString()); }
    QString sort() const { return m_sort; }
    QString emptyText() const;
    QString factionChipLabel() const;
    QString detachmentChipLabel() const;
    bool clearVisible() const;
    QStringList factions() const { return m_factions; }
    QStringList detachments() const { return m_detachments; }
    QStringList selectedFactions() const { return m_selectedFactions; }
    QStringList selectedDetachments() const { return m_selectedDetachments; }
    bool factionsLoaded() const { return m_factionsLoaded; }
    bool detachmentsLoaded() const { return m_detachmentsLoaded; }

signals:
    void changed();

private:
    QCoro::Task<> runLoadFeed();
    QCoro::Task<> runLoadMore();
    QCoro::Task<> runLoadFactions();
    QCoro::Task<> runLoadDetachments();
    std::optional<QString> filterText(const QStringList& names) const;

    SocialUiServices m_services;
    PostListModel m_posts;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = true;
    QString m_error;
    std::optional<QString> m_currentUserId;
    QString m_sort = QStringLiteral("following");
    QStringList m_factions;
    QStringList m_selectedFactions;
    bool m_factionsLoaded = false;
    QStringList m_detachments;
    QStringList m_selectedDetachments;
    bool m_detachmentsLoaded = false;
    // Counts first-page loads: an answer of an older listing is dropped.
    quint64 m_listing = 0;
};

} // namespace varnhold
