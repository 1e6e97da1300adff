#pragma once

// The social and tournament side of the loopback backend, on the same server
// as FakeBackend's shares: profiles published with their lists become posts
// (one per list, kept by the list's local id), captions can be patched,
// posts pointed at new shares, user names checked; the tournament
// submissions are set by the test. The caller is the user of the bearer
// token (the fake identity's JWT).

#include "fakes/fake_cloud_servers.h"

#include <QMap>

namespace varnhold::test {

class FakePublishingBackend {
public:
    // Its routes go on the server after the ones already there, so they answer first.
    explicit FakePublishingBackend(FakeHttpServer& http);

    struct Post {
        qint64 postId = 0;
        FakeJson list; // the published list entry
        QString caption;
    };
    struct Profile {
        QString username;
        FakeJson details = FakeJson::object(); // displayName, bio, links
        QString lastPublished;
        QList<Post> posts;
        qint64 followers = 0;
    };

    std::optional<Profile> profile(const QString& userId) const;
    // The share id the user's post of that roster points at; empty without one.
    QString postShareOf(const QString& userId, const QString& rosterId) const;
    void setTakenUsername(const QString& username) { m_taken.insert(username); }
    void setTournamentSubmissions(FakeJson submissions) { m_submissions = std::move(submissions); }
    void setUnreadCount(qint64 count) { m_unread = count; }
    // Every answer waits this long before it is sent.
    void setLatency(std::chrono::milliseconds latency) { m_latency = latency; }

    int publishCount() const { return m_publishes; }
    int reshareCount() const { return m_reshares; }
    // The body of the last publish.
    FakeJson lastPublish() const { return m_lastPublish; }

private:
    FakeReply handle(const RecordedRequest& request);
    FakeJson metadataOf(const QString& userId, const Profile& p) const;
    FakeJson postOf(const QString& userId, const Profile& p, const Post& post) const;

    FakeHttpServer& m_http;
    QMap<QString, Profile> m_profiles; // by user id
    QSet<QString> m_taken;
    FakeJson m_submissions = FakeJson::array();
    qint64 m_unread = 0;
    qint64 m_nextPostId = 1;
    int m_publishes = 0;
    int m_reshares = 0;
    int m_clock = 0;
    FakeJson m_lastPublish;
    std::chrono::milliseconds m_latency{0};
};

} // namespace varnhold::test
