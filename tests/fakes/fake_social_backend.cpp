/*
 * Plays a social service for tests, answering requests under /api/profiles and /api/feed from
 * players, posts, comments, follows and notes held in memory. A request enters through handle,
 * which works out the viewer, applies a scripted failure or delay and otherwise passes it to
 * route; route chooses by the parts of the path and leaves publishing to publish. Seeding methods
 * and requests change the same collections, and posts, comments and notes draw their ids from one
 * counter. state and restore turn that data into JSON and back, so another instance can carry on
 * from it.
 */
#include "fakes/fake_social_backend.h"

#include "fakes/fake_cloud_servers.h"

#include <algorithm>

namespace varnhold::test {

namespace {

FakeReply jsonReply(int status, const nlohmann::ordered_json& body)
{
    return FakeReply{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

std::string s(const QString& text) { return text.toStdString(); }

} // namespace

// Owns its server through m_own and points m_server at it. That works only while m_own is
// initialised before m_server, which the order of declaration in the class decides, not the order
// written here.
FakeSocialBackend::FakeSocialBackend(QObject* parent)
    : QObject(parent)
    , m_own(std::make_unique<FakeHttpServer>())
    , m_server(m_own.get())
{
    install();
}

// Joins a server that someone else owns; m_own stays empty. The installed handlers capture this,
// so the object must still exist whenever a matching request comes in.
FakeSocialBackend::FakeSocialBackend(FakeHttpServer& shared, QObject* parent)
    : QObject(parent)
    , m_server(&shared)
{
    install();
}

void FakeSocialBackend::install()
{
    const auto answer = [this](const RecordedRequest& request) { return handle(request); };
    m_server->on("*", QStringLiteral("/api/profiles*"), answer);
    m_server->on("*", QStringLiteral("/api/feed*"), answer);
}

std::optional<FakeSocialBackend::Player> FakeSocialBackend::player(const QString& userId) const
{
    const auto it = m_players.constFind(userId);
    return it == m_players.constEnd() ? std::nullopt : std::optional<Player>(*it);
}

QList<FakeSocialBackend::Post> FakeSocialBackend::postsOf(const QString& userId) const
{
    QList<Post> out;
    for (auto it = m_posts.crbegin(); it != m_posts.crend(); ++it) {
        if (it->userId == userId) {
            out << *it;
        }
    }
    return out;
}

// A name in m_taken is refused to everybody, even to the player in except. Otherwise only another
// player holding it blocks the name, compared with case: if u1 is "Ann", u1 may keep "Ann", u2 may
// not have it, and "ann" is free.
bool FakeSocialBackend::usernameFree(const QString& username, const QString& except) const
{
    if (m_taken.contains(username)) {
        return false;
    }
    return std::none_of(m_players.cbegin(), m_players.cend(),
                        [&](const Player& p) { return p.username == username && p.userId != except; });
}

void FakeSocialBackend::addPlayer(Player player) { m_players.insert(player.userId, std::move(player)); }

// Overwrites any postId the caller set but fills only gaps in the rest: without a time the post
// gets the seeded clock, without a shareId one made from its id, such as "share-7" for post 7.
qint64 FakeSocialBackend::addPost(Post post)
{
    post.postId = m_nextId++;
    // The clock moves a minute for each post, dated or not: with one dated post between two
    // undated ones, those two lie two minutes apart.
    m_clock = m_clock.addSecs(60);
    if (!post.postedAt.isValid()) {
        post.postedAt = m_clock;
    }
    if (post.shareId.isEmpty()) {
        post.shareId = QStringLiteral("share-%1").arg(post.postId);
    }
    m_posts.append(std::move(post));
    return m_posts.last().postId;
}

void FakeSocialBackend::follow(const QString& follower, const QString& followed) { m_follows.insert({follower, followed}); }

// Stores the author's name as it is now; a later rename does not reach the comment. The comment is
// dated five minutes back, has no parent and raises no notification.
void FakeSocialBackend::addComment(const QString& userId, qint64 postId, const QString& text)
{
    m_comments.append({m_nextId++, postId, userId, m_players.value(userId).username, text, std::nullopt,
                       QDateTime::currentDateTimeUtc().addSecs(-300)});
}

// Adds an unread note dated ten minutes back. The recipient is stored a second time as profileId,
// which fits the calls in route, where the owner of the profile in the path is notified.
void FakeSocialBackend::notify(const QString& recipient, const QString& actor, const QString& type,
                               std::optional<qint64> postId, const QString& text)
{
    m_notes.append({m_nextId++, recipient, actor, type, postId, recipient, text, false,
                    QDateTime::currentDateTimeUtc().addSecs(-600)});
}

namespace {

// Yields an empty string for a missing key and for a value that is not a string, so callers need
// no check of their own.
QString str(const nlohmann::ordered_json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::string when(const QDateTime& t) { return t.toString(Qt::ISODateWithMs).toStdString(); }

QDateTime at(const nlohmann::ordered_json& j, const char* key) { return QDateTime::fromString(str(j, key), Qt::ISODateWithMs); }

} // namespace

// Puts the five collections, the id counter and the clock into one object that restore
// understands. The settings m_taken, m_failing and m_delay and the records m_feed and m_publishes
// are not part of it, so they do not carry over to a new instance.
nlohmann::ordered_json FakeSocialBackend::state() const
{
    J players = J::array();
    for (const Player& p : m_players) {
        J links = J::array();
        for (const auto& [url, label] : p.links) {
            links.push_back({{"url", s(url)}, {"label", s(label)}});
        }
        players.push_back({{"userId", s(p.userId)}, {"username", s(p.username)}, {"displayName", s(p.displayName)},
                           {"bio", s(p.bio)}, {"links", links}});
    }
    J posts = J::array();
    for (const Post& p : m_posts) {
        J likes = J::array();
        for (const QString& who : p.likes) {
            likes.push_back(s(who));
        }
        J j = {{"postId", p.postId},         {"userId", s(p.userId)},        {"shareId", s(p.shareId)},
               {"localId", s(p.localId)},     {"listName", s(p.listName)},    {"catalogue", s(p.catalogue)},
               {"gameSystem", s(p.gameSystem)}, {"detachment", s(p.detachment)}, {"caption", s(p.caption)},
               {"postedAt", when(p.postedAt)}, {"likes", likes}};
        // An unset value is left out rather than written as null, because restore takes the mere
        // presence of the key as a number to read; parentId and postId below follow the same rule.
        if (p.points) {
            j["points"] = *p.points;
        }
        posts.push_back(j);
    }
    J comments = J::array();
    for (const Comment& c : m_comments) {
        J j = {{"id", c.id}, {"postId", c.postId}, {"userId", s(c.userId)}, {"username", s(c.username)},
               {"text", s(c.text)}, {"createdAt", when(c.createdAt)}};
        if (c.parentId) {
            j["parentId"] = *c.parentId;
        }
        comments.push_back(j);
    }
    J follows = J::array();
    for (const auto& [follower, followed] : m_follows) {
        // Two plain strings in braces become a JSON array, not an object, so a follow reads
        // ["u1","u2"] with the follower first; restore relies on that order.
        follows.push_back({s(follower), s(followed)});
    }
    J notes = J::array();
    for (const Note& n : m_notes) {
        J j = {{"id", n.id}, {"recipient", s(n.recipient)}, {"actor", s(n.actor)}, {"type", s(n.type)},
               {"profileId", s(n.profileId)}, {"text", s(n.text)}, {"read", n.read}, {"createdAt", when(n.createdAt)}};
        if (n.postId) {
            j["postId"] = *n.postId;
        }
        notes.push_back(j);
    }
    return J{{"players", players}, {"posts", posts}, {"comments", comments}, {"follows", follows},
             {"notifications", notes}, {"nextId", m_nextId}, {"clock", when(m_clock)}};
}

// Replaces the data instead of merging into it: the collections are cleared before the first read,
// and a list missing from the snapshot stays empty. Text fields may be absent, but the ids read
// with the JSON at() are required, as it throws without them.
void FakeSocialBackend::restore(const nlohmann::ordered_json& state)
{
    m_players.clear();
    m_posts.clear();
    m_comments.clear();
    m_follows.clear();
    m_notes.clear();
    for (const J& p : state.value("players", J::array())) {
        Player player{str(p, "userId"), str(p, "username"), str(p, "displayName"), str(p, "bio"), {}};
        for (const J& link : p.value("links", J::array())) {
            player.links.append({str(link, "url"), str(link, "label")});
        }
        m_players.insert(player.userId, player);
    }
    for (const J& p : state.value("posts", J::array())) {
        Post post;
        post.postId = p.at("postId").get<qint64>();
        post.userId = str(p, "userId");
        post.shareId = str(p, "shareId");
        post.localId = str(p, "localId");
        post.listName = str(p, "listName");
        post.catalogue = str(p, "catalogue");
        post.gameSystem = str(p, "gameSystem");
        post.detachment = str(p, "detachment");
        post.caption = str(p, "caption");
        post.postedAt = at(p, "postedAt");
        if (p.contains("points")) {
            post.points = p["points"].get<qint64>();
        }
        for (const J& who : p.value("likes", J::array())) {
            post.likes.insert(QString::fromStdString(who.get<std::string>()));
        }
        m_posts.append(post);
    }
    for (const J& c : state.value("comments", J::array())) {
        Comment comment{c.at("id").get<qint64>(), c.at("postId").get<qint64>(), str(c, "userId"), str(c, "username"),
                        str(c, "text"), std::nullopt, at(c, "createdAt")};
        if (c.contains("parentId")) {
            comment.parentId = c["parentId"].get<qint64>();
        }
        m_comments.append(comment);
    }
    for (const J& f : state.value("follows", J::array())) {
        m_follows.insert({QString::fromStdString(f.at(0).get<std::string>()),
                          QString::fromStdString(f.at(1).get<std::string>())});
    }
    for (const J& n : state.value("notifications", J::array())) {
        Note note{n.at("id").get<qint64>(), str(n, "recipient"), str(n, "actor"), str(n, "type"), std::nullopt,
                  str(n, "profileId"), str(n, "text"), n.value("read", false), at(n, "createdAt")};
        if (n.contains("postId")) {
            note.postId = n["postId"].get<qint64>();
        }
        m_notes.append(note);
    }
    // Has to match the restored items: with ids up to 4 in use the counter must be at least 5, or
    // a new item would repeat an old id.
    m_nextId = state.value("nextId", qint64(1));
    if (const QDateTime clock = at(state, "clock"); clock.isValid()) {
        m_clock = clock;
    }
}

int FakeSocialBackend::countOf(const QString& pathPrefix) const
{
    int n = 0;
    for (const RecordedRequest& r : m_server->requests()) {
        n += r.path.startsWith(pathPrefix) ? 1 : 0;
    }
    return n;
}

bool FakeSocialBackend::likes(const QString& userId, qint64 postId) const
{
    for (const Post& p : m_posts) {
        if (p.postId == postId) {
            return p.likes.contains(userId);
        }
    }
    return false;
}

QStringList FakeSocialBackend::commentTexts(qint64 postId) const
{
    QStringList texts;
    for (const Comment& c : m_comments) {
        if (c.postId == postId) {
            texts << c.text;
        }
    }
    return texts;
}

int FakeSocialBackend::unreadCount(const QString& userId) const
{
    return static_cast<int>(std::count_if(m_notes.begin(), m_notes.end(),
                                          [&](const Note& n) { return n.recipient == userId && !n.read; }));
}

// Keeps what follows the last " - ": "A - B - C" has it at index 5, and mid(8) leaves "C". Without
// the separator the name comes back whole, so "A-B" is unchanged.
QString FakeSocialBackend::simplified(const QString& catalogue)
{
    const qsizetype at = catalogue.lastIndexOf(QLatin1String(" - "));
    return at < 0 ? catalogue : catalogue.mid(at + 3);
}

// Shows a post as viewer sees it; for an empty viewer likedByMe is false. Author names come from
// m_players at call time, so a rename shows at once on old posts, unlike on comments. Blank
// optional fields are dropped from the object, not sent as empty strings.
FakeSocialBackend::J FakeSocialBackend::postJson(const Post& post, const QString& viewer) const
{
    const Player author = m_players.value(post.userId);
    J j = {{"postId", post.postId},
           {"shareId", s(post.shareId)},
           {"localId", s(post.localId)},
           {"userId", s(post.userId)},
           {"username", s(author.username)},
           {"listName", s(post.listName)},
           {"postedAt", s(post.postedAt.toString(Qt::ISODate))},
           {"totalLikes", post.likes.size()},
           {"commentCount", std::count_if(m_comments.begin(), m_comments.end(),
                                          [&](const Comment& c) { return c.postId == post.postId; })},
           {"likedByMe", !viewer.isEmpty() && post.likes.contains(viewer)}};
    if (!author.displayName.isEmpty()) {
        j["displayName"] = s(author.displayName);
    }
    if (!post.caption.isEmpty()) {
        j["caption"] = s(post.caption);
    }
    if (!post.catalogue.isEmpty()) {
        j["catalogue"] = s(post.catalogue);
    }
    if (!post.gameSystem.isEmpty()) {
        j["gameSystem"] = s(post.gameSystem);
    }
    if (post.points) {
        j["points"] = *post.points;
    }
    if (!post.detachment.isEmpty()) {
        j["detachment"] = s(post.detachment);
    }
    return j;
}

// Counts follows and posts afresh on each call, so there are no totals to keep in step. In a
// follow pair, first is the follower and second the followed. followedByMe is missing, not false,
// when there is no viewer.
FakeSocialBackend::J FakeSocialBackend::metadataJson(const Player& player, const QString& viewer) const
{
    J links = J::array();
    for (const auto& [url, label] : player.links) {
        links.push_back({{"url", s(url)}, {"label", s(label)}});
    }
    const auto followers = std::count_if(m_follows.begin(), m_follows.end(),
                                         [&](const auto& f) { return f.second == player.userId; });
    const auto following = std::count_if(m_follows.begin(), m_follows.end(),
                                         [&](const auto& f) { return f.first == player.userId; });
    const auto lists = std::count_if(m_posts.begin(), m_posts.end(),
                                     [&](const Post& p) { return p.userId == player.userId; });
    J j = {{"userId", s(player.userId)},
           {"username", s(player.username)},
           {"profileUrl", "https://share.example/p/" + s(player.username)},
           {"profileVersion", "1"},
           {"totalLists", lists},
           {"totalFollowers", followers},
           {"totalFollowing", following},
           {"links", links}};
    if (!player.displayName.isEmpty()) {
        j["displayName"] = s(player.displayName);
    }
    if (!player.bio.isEmpty()) {
        j["bio"] = s(player.bio);
    }
    if (!viewer.isEmpty()) {
        j["followedByMe"] = m_follows.contains({viewer, player.userId});
    }
    return j;
}

// Finds out who is asking, then answers. "Bearer token-" is 13 characters long, so "Bearer
// token-u1" gives the viewer "u1"; any other header is left to FakeBackend::accountOf.
FakeReply FakeSocialBackend::handle(const RecordedRequest& request)
{
    QString viewer;
    const QByteArray auth = request.header("Authorization");
    if (auth.startsWith("Bearer token-")) {
        viewer = QString::fromUtf8(auth.mid(13));
    } else {
        viewer = FakeBackend::accountOf(request);
    }
    // The emptiness test matters: every path starts with an empty prefix, so without it each
    // request would fail. A scripted failure does not reach route and so changes no data; the
    // delay below applies to it as well.
    FakeReply reply = (!m_failing.isEmpty() && request.path.startsWith(m_failing))
                          ? jsonReply(500, {{"error", "Server error"}, {"message", "try later"}})
                          : route(request, viewer);
    reply.delay = m_delay;
    return reply;
}

// Tests fixed path words before it reads the third part as a user id, so "publish", "username",
// "search" and "me" have to stay above the player lookup. Branches that need a signed-in user
// check for an empty viewer themselves.
FakeReply FakeSocialBackend::route(const RecordedRequest& request, const QString& viewer)
{
    // For "/api/profiles/u1/posts/7/like", part 2 is u1, 3 is posts, 4 is 7 and 5 is like; the
    // branches below index them this way.
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // api, …
    const QByteArray method = request.method;
    const auto param = [&](const char* key) { return request.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    // Cuts one page out of a finished list: five items with limit 2 and offset 4 give just the
    // last. A request without a limit parameter yields 0 from toInt, and so an empty page.
    const auto page = [&](const QList<J>& all, int limit, int offset) {
        J items = J::array();
        for (int i = offset; i < all.size() && i < offset + limit; ++i) {
            items.push_back(all.at(i));
        }
        return items;
    };
    const auto userJson = [&](const QString& id) {
        const Player p = m_players.value(id);
        J j = {{"userId", s(p.userId)}, {"username", s(p.username)}};
        if (!p.displayName.isEmpty()) {
            j["displayName"] = s(p.displayName);
        }
        return j;
    };
    // Tests nothing itself; it only builds the 401 for callers that found viewer empty.
    const auto needsViewer = [&]() { return jsonReply(401, {{"error", "Unauthorized"}}); };

    if (parts.size() == 3 && parts[1] == QLatin1String("feed")) {
        if (parts[2] == QLatin1String("factions")) {
            J names = J::array();
            for (const Post& p : m_posts) {
                if (!p.catalogue.isEmpty()) {
                    names.push_back(s(p.catalogue));
                }
            }
            return jsonReply(200, {{"factions", names}});
        }
        if (parts[2] == QLatin1String("detachments")) {
            QStringList names;
            for (const Post& p : m_posts) {
                if (!p.detachment.isEmpty() && !names.contains(p.detachment)) {
                    names << p.detachment;
                }
            }
            J list = J::array();
            for (const QString& n : names) {
                list.push_back(s(n));
            }
            return jsonReply(200, {{"detachments", list}});
        }
        const QString sort = param("sort");
        const int offset = param("offset").toInt();
        m_feed.append({sort, offset, param("faction"), param("detachment"), viewer});
        // An absent parameter splits into an empty list, which switches that filter off; "A,B"
        // accepts either.
        const QStringList factions = param("faction").split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QStringList detachments = param("detachment").split(QLatin1Char(','), Qt::SkipEmptyParts);
        QList<Post> chosen;
        for (const Post& p : m_posts) {
            // A catalogue "X - A" is matched by "A", not by its full name.
            if (!factions.isEmpty() && !factions.contains(simplified(p.catalogue))) {
                continue;
            }
            if (!detachments.isEmpty() && !detachments.contains(p.detachment)) {
                continue;
            }
            // Without a viewer this does not answer 401: the pair has an empty follower, and no
            // post passes unless such a follow was stored.
            if (sort == QLatin1String("following") && !m_follows.contains({viewer, p.userId})) {
                continue;
            }
            chosen.append(p);
        }
        // Highest id first; "hot" puts the like count before that. Posts 1, 2 and 3 with 2, 0 and
        // 2 likes come out as 3, 1, 2 for "hot" and 3, 2, 1 otherwise. Sorting has to precede the
        // paging, or each page would be ordered only within itself.
        std::stable_sort(chosen.begin(), chosen.end(), [&](const Post& a, const Post& b) {
            if (sort == QLatin1String("hot") && a.likes.size() != b.likes.size()) {
                return a.likes.size() > b.likes.size();
            }
            return a.postId > b.postId;
        });
        QList<J> all;
        for (const Post& p : chosen) {
            all.append(postJson(p, viewer));
        }
        return jsonReply(200, {{"items", page(all, param("limit").toInt(), offset)}, {"limit", 30}, {"offset", offset}});
    }
    if (parts.size() < 3 || parts[1] != QLatin1String("profiles")) {
        return jsonReply(404, {{"error", "Not found"}});
    }
    if (parts.size() == 3 && parts[2] == QLatin1String("publish") && method == "POST") {
        return viewer.isEmpty() ? needsViewer() : publish(request, viewer);
    }
    if (parts.size() == 4 && parts[2] == QLatin1String("check-username")) {
        // No exception is passed, so a player asking about the name they already hold is told it
        // is not available.
        return jsonReply(200, {{"available", usernameFree(parts[3], {})}});
    }
    if (parts.size() == 3 && parts[2] == QLatin1String("username") && method == "PATCH") {
        if (viewer.isEmpty()) {
            return needsViewer();
        }
        // Parsing without exceptions turns broken JSON into a discarded value, which is no object,
        // so the name becomes empty instead of the parser throwing.
        const J body = J::parse(request.body.toStdString(), nullptr, false);
        const QString name = QString::fromStdString(body.is_object() ? body.value("username", std::string()) : std::string());
        // Must come before m_players[viewer], which would insert an empty player for an unknown
        // id.
        if (!m_players.contains(viewer)) {
            return jsonReply(404, {{"error", "Not found"}, {"message", "Profile not found"}});
        }
        if (!usernameFree(name, viewer)) {
            return jsonReply(409, {{"error", "Conflict"}, {"message", "username already taken"}});
        }
        m_players[viewer].username = name;
        return jsonReply(200, {{"ok", true}});
    }
    if (parts[2] == QLatin1String("search")) {
        const QString q = param("q");
        J items = J::array();
        for (const Player& p : m_players) {
            if (p.username.contains(q, Qt::CaseInsensitive) && items.size() < 10) {
                J j = userJson(p.userId);
                items.push_back(j);
            }
        }
        return jsonReply(200, {{"items", items}, {"limit", 10}, {"offset", 0}});
    }
    if (parts[2] == QLatin1String("me") && parts.size() >= 4 && parts[3] == QLatin1String("notifications")) {
        if (viewer.isEmpty()) {
            return needsViewer();
        }
        if (parts.size() == 5 && parts[4] == QLatin1String("mark-read")) {
            for (Note& n : m_notes) {
                n.read = n.read || n.recipient == viewer;
            }
            return jsonReply(200, {{"ok", true}});
        }
        QList<J> all;
        for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it) {
            if (it->recipient != viewer) {
                continue;
            }
            J j = {{"id", it->id},
                   {"actorId", s(it->actor)},
                   {"actorUsername", s(m_players.value(it->actor).username)},
                   {"type", s(it->type)},
                   {"profileId", s(it->profileId)},
                   {"isRead", it->read},
                   {"createdAt", s(it->createdAt.toString(Qt::ISODate))}};
            if (it->postId) {
                j["postId"] = *it->postId;
            }
            if (!it->text.isEmpty()) {
                j["commentText"] = s(it->text);
            }
            all.append(j);
        }
        // unreadCount covers all of the viewer's notes, not just this page, so it can exceed the
        // number of items.
        return jsonReply(200, {{"items", page(all, param("limit").toInt(), 0)},
                               {"unreadCount", unreadCount(viewer)},
                               {"limit", param("limit").toInt()},
                               {"offset", 0}});
    }
    const QString userId = parts[2];
    if (!m_players.contains(userId)) {
        return jsonReply(404, {{"error", "Not found"}, {"message", "Profile not found"}});
    }
    const QString what = parts.value(3);
    if (what == QLatin1String("metadata")) {
        return jsonReply(200, metadataJson(m_players.value(userId), viewer));
    }
    if (what == QLatin1String("follow")) {
        if (viewer.isEmpty()) {
            return needsViewer();
        }
        // Every method but DELETE follows. A repeated follow leaves m_follows as it was but adds
        // another note, and an unfollow takes no note back.
        if (method == "DELETE") {
            m_follows.remove({viewer, userId});
            return jsonReply(200, {{"removed", true}});
        }
        m_follows.insert({viewer, userId});
        notify(userId, viewer, QStringLiteral("follow"), std::nullopt);
        return jsonReply(200, {{"following", true}});
    }
    if (what == QLatin1String("followers") || what == QLatin1String("following")) {
        J items = J::array();
        for (const auto& f : m_follows) {
            const bool match = what == QLatin1String("followers") ? f.second == userId : f.first == userId;
            if (match && items.size() < 50) {
                items.push_back(userJson(what == QLatin1String("followers") ? f.first : f.second));
            }
        }
        return jsonReply(200, {{"items", items}, {"limit", 50}, {"offset", 0}});
    }
    if (what == QLatin1String("comments")) {
        const qint64 postId = method == "POST" ? 0 : param("post_id").toLongLong();
        if (method == "POST") {
            if (viewer.isEmpty()) {
                return needsViewer();
            }
            const J body = J::parse(request.body.toStdString(), nullptr, false);
            // The comment takes its id before notify takes one: from a counter at 12, the comment
            // is 12 and its note 13. The stored name is the one sent in the request, not one
            // looked up in m_players.
            Comment c{m_nextId++, body.value("post_id", qint64(0)), viewer,
                      QString::fromStdString(body.value("commenter_username", std::string())),
                      QString::fromStdString(body.value("text", std::string())), std::nullopt,
                      QDateTime::currentDateTimeUtc()};
            if (body.contains("parent_comment_id")) {
                c.parentId = body["parent_comment_id"].get<qint64>();
            }
            m_comments.append(c);
            // The owner of the profile in the path is notified, for a reply too, not the author of
            // the parent comment.
            notify(userId, viewer, c.parentId ? QStringLiteral("reply") : QStringLiteral("comment"), c.postId, c.text);
            return jsonReply(200, {{"id", c.id}, {"profileId", s(userId)}, {"userId", s(viewer)},
                                   {"commenterUsername", s(c.username)}, {"commentText", s(c.text)}});
        }
        J items = J::array();
        for (const Comment& c : m_comments) {
            if (c.postId == postId && items.size() < 50) {
                J j = {{"id", c.id},
                       {"profileId", s(userId)},
                       {"userId", s(c.userId)},
                       {"commenterUsername", s(c.username)},
                       {"commentText", s(c.text)},
                       {"createdAt", s(c.createdAt.toString(Qt::ISODate))}};
                if (c.parentId) {
                    j["parentCommentId"] = *c.parentId;
                }
                items.push_back(j);
            }
        }
        return jsonReply(200, {{"items", items}, {"limit", 50}, {"offset", 0}});
    }
    if (what == QLatin1String("posts")) {
        if (parts.size() == 4) {
            QList<J> all;
            for (auto it = m_posts.rbegin(); it != m_posts.rend(); ++it) {
                if (it->userId == userId) {
                    all.append(postJson(*it, viewer));
                }
            }
            return jsonReply(200, {{"items", page(all, 50, 0)}, {"limit", 50}, {"offset", 0}});
        }
        // Stands before the numeric lookup, where "by-local-id" would turn into post id 0. The
        // post is found by its owner's localId, parts[5], and only its shareId changes.
        if (parts.size() == 7 && parts[4] == QLatin1String("by-local-id") && parts[6] == QLatin1String("reshare")) {
            if (viewer != userId) {
                return viewer.isEmpty() ? needsViewer() : jsonReply(403, {{"error", "Forbidden"}});
            }
            const J body = J::parse(request.body.toStdString(), nullptr, false);
            for (Post& p : m_posts) {
                if (p.userId == userId && p.localId == parts[5]) {
                    p.shareId = QString::fromStdString(body.is_object() ? body.value("shareId", std::string()) : std::string());
                    return jsonReply(200, {{"ok", true}});
                }
            }
            return jsonReply(404, {{"error", "Not found"}, {"message", "Post not found"}});
        }
        const qint64 postId = parts.value(4).toLongLong();
        // Id and owner must both match, so a post asked for under another user's path is a 404
        // although it exists.
        auto post = std::find_if(m_posts.begin(), m_posts.end(),
                                 [&](const Post& p) { return p.postId == postId && p.userId == userId; });
        if (post == m_posts.end()) {
            return jsonReply(404, {{"error", "Not found"}, {"message", "Post not found"}});
        }
        if (parts.value(5) == QLatin1String("like")) {
            if (viewer.isEmpty()) {
                return needsViewer();
            }
            if (method == "DELETE") {
                post->likes.remove(viewer);
                return jsonReply(200, {{"liked", false}});
            }
            // The iterator stays valid across notify, which appends to m_notes and leaves m_posts
            // alone. Liking twice keeps one like but adds a second note.
            post->likes.insert(viewer);
            notify(userId, viewer, QStringLiteral("like"), postId);
            return jsonReply(200, {{"liked", true}});
        }
        if (method == "PATCH" && parts.size() == 5) {
            if (viewer != userId) {
                return viewer.isEmpty() ? needsViewer() : jsonReply(403, {{"error", "Forbidden"}});
            }
            const J body = J::parse(request.body.toStdString(), nullptr, false);
            post->caption = QString::fromStdString(body.is_object() ? body.value("caption", std::string()) : std::string());
        }
        return jsonReply(200, postJson(*post, viewer));
    }
    return jsonReply(404, {{"error", "Not found"}});
}

// Creates or replaces the viewer's profile and brings their posts in line with the lists sent. A
// body that is no object and a taken name are answered before anything is written, so neither
// changes data or counts in m_publishes.
FakeReply FakeSocialBackend::publish(const RecordedRequest& request, const QString& viewer)
{
    const J body = J::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object()) {
        return jsonReply(400, {{"error", "Bad request"}});
    }
    const auto text = [](const J& j, const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const QString username = text(body, "username");
    if (!usernameFree(username, viewer)) {
        return jsonReply(409, {{"error", "Conflict"}, {"message", "username already taken"}});
    }
    ++m_publishes;
    // Inserts the player on a first publish. The profile fields are replaced as a whole, so one
    // left out of the body ends up empty.
    Player& p = m_players[viewer];
    p.userId = viewer;
    p.username = username;
    p.displayName = text(body, "display_name");
    p.bio = text(body, "bio");
    p.links.clear();
    for (const J& link : body.value("links", J::array())) {
        p.links.append({text(link, "url"), text(link, "label")});
    }
    // Without a lists array the posts stay as they are; an empty array removes all the viewer's
    // posts. With L1 and L2 stored, sending L1 and L3 updates L1, adds L3 and drops L2.
    if (body.contains("lists") && body["lists"].is_array()) {
        QSet<QString> kept;
        for (const J& list : body["lists"]) {
            const QString localId = text(list, "id");
            kept.insert(localId);
            auto old = std::find_if(m_posts.begin(), m_posts.end(),
                                    [&](const Post& post) { return post.userId == viewer && post.localId == localId; });
            Post fresh;
            // Refers to the stored post or to fresh, without copying, so the assignments below
            // either edit in place or fill a new one. postId, likes and postedAt are not assigned
            // here, which is how a republished list keeps them.
            Post& post = old != m_posts.end() ? *old : fresh;
            post.userId = viewer;
            post.localId = localId;
            post.shareId = text(list, "shareId");
            post.listName = text(list, "name");
            post.catalogue = text(list, "catalogue");
            post.gameSystem = text(list, "gameSystem");
            post.detachment = text(list, "detachment");
            post.caption = text(list, "caption");
            // Anything but a number unsets the points; a fraction is cut, 1999.5 to 1999.
            post.points = list.contains("points") && list["points"].is_number()
                              ? std::optional<qint64>(list["points"].get<qint64>())
                              : std::nullopt;
            // Appending may move the storage of m_posts, so old must not be used after addPost.
            if (old == m_posts.end()) {
                fresh.postedAt = QDateTime::currentDateTimeUtc(); // published now, not on the seeded clock
                addPost(std::move(fresh));
            }
        }
        // Runs after the loop, when kept holds every id sent. Other players' posts are spared, and
        // comments on a removed post stay in m_comments.
        m_posts.removeIf([&](const Post& post) { return post.userId == viewer && !kept.contains(post.localId); });
    }
    const qsizetype lists = std::count_if(m_posts.cbegin(), m_posts.cend(), [&](const Post& post) { return post.userId == viewer; });
    return jsonReply(200, {{"userId", s(viewer)},
                           {"username", s(username)},
                           {"profileVersion", "1"},
                           {"profileUrl", "https://share.example/p/" + s(username)},
                           {"totalLists", lists}});
}

} // namespace varnhold::test
