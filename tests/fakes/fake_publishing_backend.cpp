/*
 * Requests under the two route prefixes go to one handler, which splits the path into parts, finds
 * the caller from the bearer token and then tests the endpoints in order. State lives in memory:
 * publishing creates or updates a profile and its posts, and the later reads, caption patches and
 * reshares work on those same entries. The order of the tests matters, because fixed words such as
 * "publish" and "me" stand in the path position that otherwise holds a user id.
 */
#include "fakes/fake_publishing_backend.h"

#include <QUrl>

namespace varnhold::test {

namespace {

FakeReply reply(int status, const FakeJson& body)
{
    return FakeReply{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

FakeJson parseBody(const QByteArray& body)
{
    try {
        // A body that is empty or not JSON becomes a null value instead of an exception, so
        // callers have to check is_object() or contains() before reading fields.
        return FakeJson::parse(body.constData(), body.constData() + body.size());
    } catch (const std::exception&) {
        return FakeJson();
    }
}

// The user id of a fake identity token, or empty.
QString callerOf(const RecordedRequest& r)
{
    const QByteArray auth = r.header("Authorization");
    if (!auth.startsWith("Bearer ")) {
        return {};
    }
    // Past the seven characters of "Bearer " a token has three parts separated by dots. Only the
    // middle one, the base64url claims, is read, and its user_id becomes the caller.
    const QList<QByteArray> parts = auth.mid(7).split('.');
    if (parts.size() != 3) {
        return {};
    }
    const FakeJson claims = parseBody(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding));
    if (!claims.is_object() || !claims.contains("user_id")) {
        return {};
    }
    return QString::fromStdString(claims["user_id"].get<std::string>());
}

QString text(const FakeJson& j, const char* key)
{
    // A missing key, a value that is not a string and a body that is not an object all give an
    // empty string, so callers can't tell these cases apart.
    return j.is_object() && j.contains(key) && j[key].is_string() ? QString::fromStdString(j[key].get<std::string>())
                                                                  : QString();
}

} // namespace

FakePublishingBackend::FakePublishingBackend(FakeHttpServer& http)
    : m_http(http)
{
    const auto route = [this](const RecordedRequest& r) {
        // The request is handled on arrival and only the reply is delayed, so state changes and
        // counters are visible to the test before the client gets its answer.
        FakeReply answer = handle(r);
        answer.delay = m_latency;
        return answer;
    };
    m_http.on("*", QStringLiteral("/api/profiles*"), route);
    m_http.on("*", QStringLiteral("/api/tournaments*"), route);
}

std::optional<FakePublishingBackend::Profile> FakePublishingBackend::profile(const QString& userId) const
{
    const auto it = m_profiles.constFind(userId);
    return it == m_profiles.constEnd() ? std::nullopt : std::optional<Profile>(*it);
}

QString FakePublishingBackend::postShareOf(const QString& userId, const QString& rosterId) const
{
    const auto it = m_profiles.constFind(userId);
    if (it == m_profiles.constEnd()) {
        return {};
    }
    for (const Post& post : it->posts) {
        // The roster id is the "id" inside the published list entry, not the numeric postId. The
        // share id is read from the same entry, so it reflects a reshare.
        if (post.list.value("id", std::string()) == rosterId.toStdString()) {
            return QString::fromStdString(post.list.value("shareId", std::string()));
        }
    }
    return {};
}

FakeJson FakePublishingBackend::metadataOf(const QString& userId, const Profile& p) const
{
    FakeJson m = {{"userId", userId.toStdString()},
                  {"username", p.username.toStdString()},
                  {"profileUrl", ("/p/" + p.username).toStdString()},
                  {"profileVersion", "1"},
                  {"totalLists", p.posts.size()},
                  {"totalFollowers", p.followers},
                  {"totalFollowing", 0},
                  {"lastPublished", p.lastPublished.toStdString()},
                  {"links", p.details.value("links", FakeJson::array())}};
    // These two are copied only when the last publish supplied them; otherwise the key is absent
    // rather than null or empty.
    for (const char* key : {"displayName", "bio"}) {
        if (p.details.contains(key)) {
            m[key] = p.details[key];
        }
    }
    return m;
}

FakeJson FakePublishingBackend::postOf(const QString& userId, const Profile& p, const Post& post) const
{
    FakeJson j = {{"postId", post.postId},
                  {"shareId", post.list.value("shareId", "")},
                  {"localId", post.list.value("id", "")},
                  {"caption", post.caption.toStdString()},
                  {"userId", userId.toStdString()},
                  {"username", p.username.toStdString()},
                  {"listName", post.list.value("name", "")},
                  {"gameSystem", post.list.value("gameSystem", "")},
                  {"catalogue", post.list.value("catalogue", "")},
                  {"points", post.list.value("points", 0)},
                  {"totalFollowers", p.followers}};
    if (post.list.contains("detachment")) {
        j["detachment"] = post.list["detachment"];
    }
    // An empty caption is left out of the reply, so a client sees a missing key for a post without
    // one.
    if (post.caption.isEmpty()) {
        j.erase("caption");
    }
    return j;
}

FakeReply FakePublishingBackend::handle(const RecordedRequest& r)
{
    const QString path = QUrl::fromPercentEncoding(r.encodedPath.toUtf8());
    // For "/api/profiles/u1/posts/7" the parts are api, profiles, u1, posts and 7, so index 2 is
    // the user and index 3 the resource. Decoding happens before the split, so an escaped slash
    // inside an id would count as a separator.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // api, profiles, …
    const FakeJson body = parseBody(r.body);
    const QString caller = callerOf(r);
    const auto notFound = reply(404, FakeJson{{"error", "Not found"}});
    const auto unauthorised = reply(401, FakeJson{{"error", "Unauthorized"}});

    if (parts.value(1) == u"tournaments") {
        if (caller.isEmpty()) {
            return unauthorised;
        }
        if (parts.value(2) == u"my-submissions") {
            return reply(200, FakeJson{{"submissions", m_submissions}});
        }
        return reply(200, FakeJson{{"ok", true}});
    }

    if (parts.size() == 3 && parts[2] == u"publish" && r.method == "POST") {
        if (caller.isEmpty()) {
            return unauthorised;
        }
        const QString username = text(body, "username");
        // The lookup creates an empty profile for a new caller. That is why the conflict branch
        // removes it again: a refused first publish must not leave a profile behind. The reference
        // p is invalid after that removal.
        Profile& p = m_profiles[caller];
        // An empty user name marks a profile that has not been published yet. The taken names are
        // checked only then, so a profile that already has a name skips the conflict test.
        const bool first = p.username.isEmpty();
        if (first && m_taken.contains(username)) {
            m_profiles.remove(caller);
            return reply(409, FakeJson{{"error", "Conflict"}, {"message", "username already taken"}});
        }
        ++m_publishes;
        m_lastPublish = body;
        p.username = username;
        // Details are rebuilt on each publish, so a field that is missing or null in the body
        // disappears from the profile. The request's display_name is stored as displayName, the
        // key metadataOf() reads.
        p.details = FakeJson::object();
        for (const char* key : {"display_name", "bio", "links"}) {
            if (body.contains(key) && !body[key].is_null()) {
                p.details[key == std::string("display_name") ? "displayName" : key] = body[key];
            }
        }
        // The minute comes from a counter, not the real clock, which keeps results repeatable: the
        // first publish gives 10:01, the second 10:02, and the 60th wraps to 10:00.
        p.lastPublished = QStringLiteral("2026-12-15T10:%1:00Z").arg(++m_clock % 60, 2, 10, QLatin1Char('0'));
        // Without a lists array the existing posts stay as they are, whereas an empty array
        // removes them all.
        if (body.contains("lists") && body["lists"].is_array()) {
            QList<Post> posts;
            for (const FakeJson& list : body["lists"]) {
                const QString id = text(list, "id");
                Post post;
                // An entry whose local id is already posted starts from the old post and so keeps
                // its postId. If list "r1" was post 1, publishing "r1" and "r2" again gives 1 and
                // the next free number.
                for (const Post& old : p.posts) {
                    if (text(old.list, "id") == id) {
                        post = old;
                    }
                }
                // Real ids start at 1, so 0 means no earlier post matched.
                if (post.postId == 0) {
                    post.postId = m_nextPostId++;
                    post.caption = text(list, "caption");
                } else if (list.contains("caption")) {
                    post.caption = text(list, "caption");
                } else {
                    // Republishing a list without a caption key clears the caption it had,
                    // including one set by PATCH.
                    post.caption.clear();
                }
                post.list = list;
                posts.append(post);
            }
            // The new sequence replaces the old one, so posts follow the order of the request and
            // lists not named in it are dropped.
            p.posts = posts;
        }
        return reply(200, FakeJson{{"userId", caller.toStdString()},
                                   {"username", username.toStdString()},
                                   {"profileVersion", "1"},
                                   {"profileUrl", ("/p/" + username).toStdString()},
                                   {"totalLists", p.posts.size()}});
    }
    if (parts.size() == 4 && parts[2] == u"check-username") {
        bool available = !m_taken.contains(parts[3]);
        // A name is also unavailable when it belongs to a stored profile, the caller's own
        // included.
        for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
            available = available && it->username != parts[3];
        }
        return reply(200, FakeJson{{"available", available}});
    }
    // Tested before the user lookup below, which would treat "me" as a user id and answer 404.
    if (parts.size() >= 4 && parts[2] == u"me" && parts[3] == u"notifications") {
        if (caller.isEmpty()) {
            return unauthorised;
        }
        return reply(200, FakeJson{{"items", FakeJson::array()}, {"unreadCount", m_unread}});
    }
    // From here on parts[2] and parts[3] are read directly, so shorter paths have to leave first.
    if (parts.size() < 4) {
        return notFound;
    }
    const QString userId = parts[2];
    const auto profileIt = m_profiles.find(userId);
    if (profileIt == m_profiles.end()) {
        return notFound;
    }
    // A reference, not a copy, so that caption patches and reshares below change the stored
    // profile.
    Profile& p = *profileIt;
    if (parts[3] == u"metadata" && r.method == "GET") {
        return reply(200, metadataOf(userId, p));
    }
    if (parts[3] == u"posts" && parts.size() == 4 && r.method == "GET") {
        FakeJson items = FakeJson::array();
        for (const Post& post : p.posts) {
            items.push_back(postOf(userId, p, post));
        }
        return reply(200, FakeJson{{"items", items}});
    }
    // Metadata and the list of posts were answered above without a caller. The remaining post
    // operations belong to the owner, and a request without a valid token also gets 403 here,
    // since its empty caller matches no user id.
    if (parts[3] == u"posts" && caller != userId) {
        return reply(403, FakeJson{{"error", "Forbidden"}});
    }
    if (parts[3] == u"posts" && parts.size() == 5 && r.method == "PATCH") {
        for (Post& post : p.posts) {
            // The number is compared as text, so a path part that is not a number simply finds no
            // post and ends in 404.
            if (QString::number(post.postId) == parts[4]) {
                post.caption = text(body, "caption");
                return reply(200, postOf(userId, p, post));
            }
        }
        return notFound;
    }
    // The path "/api/profiles/u1/posts/by-local-id/r1/reshare" has seven parts, with the local id
    // at index 5.
    if (parts[3] == u"posts" && parts.size() == 7 && parts[4] == u"by-local-id" && parts[6] == u"reshare") {
        for (Post& post : p.posts) {
            if (text(post.list, "id") == parts[5]) {
                // Only the share id inside the list entry changes; the postId and caption stay,
                // and postShareOf() returns the new value.
                post.list["shareId"] = body.value("shareId", "");
                ++m_reshares;
                return reply(200, FakeJson{{"ok", true}});
            }
        }
        return notFound;
    }
    return notFound;
}

} // namespace varnhold::test
