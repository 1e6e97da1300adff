#pragma once

// FakeSocialBackend: a loopback peer of the social API holding players,
// their posts, likes, comments, follows and notifications in memory. A
// bearer token "token-<userId>", or a fake identity token (its `user_id`),
// signs a request in as that player. Publishing a profile makes its player
// and one post per published list (kept by the list's local id); user names
// are checked and changed. Feed pages are recorded (sort, offset, filters)
// so tests can tell a page asked twice.
//
// On its own server, or on a shared one (the backend's, as the app sees a
// single backend address) where it answers the profile and feed paths.

#include "fakes/fake_http_server.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace varnhold::test {

class FakeSocialBackend : public QObject {
public:
    struct Player {
        QString userId;
        QString username;
        QString displayName;
        QString bio;
        QList<QPair<QString, QString>> links; // url, label
    };
    struct Post {
        qint64 postId = 0;
        QString userId;
        QString shareId;
        QString localId; // the list's id in its poster's library
        QString listName;
        QString catalogue;
        QString gameSystem;
        std::optional<qint64> points;
        QString detachment;
        QString caption;
        QDateTime postedAt;
        QSet<QString> likes;
    };
    struct FeedRequest {
        QString sort;
        int offset = 0;
        QString faction;
        QString detachment;
        QString userId; // of the token, empty without one
    };

    explicit FakeSocialBackend(QObject* parent = nullptr);
    // Its routes go on `shared` after the ones already there, so they answer first.
    explicit FakeSocialBackend(FakeHttpServer& shared, QObject* parent = nullptr);

    FakeHttpServer& http() { return *m_server; }
    QString baseUrl() const { return m_server->baseUrl(); }
    static QString tokenFor(const QString& userId) { return QStringLiteral("token-") + userId; }

    void addPlayer(Player player);
    // Returns the post's id; posts made later count as newer.
    qint64 addPost(Post post);
    void follow(const QString& follower, const QString& followed);
    void addComment(const QString& userId, qint64 postId, const QString& text);
    void notify(const QString& recipient, const QString& actor, const QString& type, std::optional<qint64> postId,
                const QString& text = {});

    std::optional<Player> player(const QString& userId) const;
    // The player's posts, newest first.
    QList<Post> postsOf(const QString& userId) const;
    // A user name no one may take.
    void setTakenUsername(const QString& username) { m_taken.insert(username); }
    int publishCount() const { return m_publishes; }

    QList<FeedRequest> feedRequests() const { return m_feed; }
    int countOf(const QString& pathPrefix) const;
    bool follows(const QString& follower, const QString& followed) const { return m_follows.contains({follower, followed}); }
    bool likes(const QString& userId, qint64 postId) const;
    QStringList commentTexts(qint64 postId) const;
    int unreadCount(const QString& userId) const;
    // Every answer waits this long first.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // Requests to paths starting with this prefix answer 500.
    void failPaths(const QString& prefix) { m_failing = prefix; }

    // Players, posts, likes, comments, follows and notifications; restore()
    // replaces them.
    nlohmann::ordered_json state() const;
    void restore(const nlohmann::ordered_json& state);

private:
    using J = nlohmann::ordered_json;
    struct Comment {
        qint64 id = 0;
        qint64 postId = 0;
        QString userId;
        QString username;
        QString text;
        std::optional<qint64> parentId;
        QDateTime createdAt;
    };
    struct Note {
        qint64 id = 0;
        QString recipient;
        QString actor;
        QString type;
        std::optional<qint64> postId;
        QString profileId;
        QString text;
        bool read = false;
        QDateTime createdAt;
    };

    void install();
    FakeReply handle(const RecordedRequest& request);
    FakeReply route(const RecordedRequest& request, const QString& viewer);
    FakeReply publish(const RecordedRequest& request, const QString& viewer);
    bool usernameFree(const QString& username, const QString& except) const;
    J postJson(const Post& post, const QString& viewer) const;
    J metadataJson(const Player& player, const QString& viewer) const;
    static QString simplified(const QString& catalogue);

    std::unique_ptr<FakeHttpServer> m_own;
    FakeHttpServer* m_server = nullptr;
    QMap<QString, Player> m_players;
    QSet<QString> m_taken;
    int m_publishes = 0;
    QList<Post> m_posts;
    QList<Comment> m_comments;
    QSet<QPair<QString, QString>> m_follows;
    QList<Note> m_notes;
    QList<FeedRequest> m_feed;
    QDateTime m_clock = QDateTime::currentDateTimeUtc().addDays(-20);
    qint64 m_nextId = 1;
    std::chrono::milliseconds m_delay{0};
    QString m_failing;
};

} // namespace varnhold::test
