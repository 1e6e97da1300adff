/*
 * Builds and sends the requests of the social API and keeps the signed-in user's own posts. Each
 * endpoint method puts together a path and, where needed, a JSON body, passes them to send with
 * its token rule, awaits the answer and has a record's fromJson read it. send is the one place
 * that adds the token, sets the limits and turns failures into exceptions, so the endpoint methods
 * hold no error handling. refreshOwnPosts goes through the same path but catches the failures it
 * gets. It numbers its calls, so that answers arriving out of order or after clearOwnPosts cannot
 * overwrite newer state.
 */
#include "social/public_profile_api_service.h"

#include "core/error.h"
#include "core/http.h"
#include "core/logging_service.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace varnhold {

namespace {

const QString kProfiles = QStringLiteral("/api/profiles/");

// The error mapping: "<error>: <message>", else "<error>", else "HTTP <status>".
QString errorMessageOf(int status, const QByteArray& body)
{
    // The fallback for a body that is not JSON, not an object, or has no "error": status 502 with
    // an HTML page gives "HTTP 502".
    QString message = QStringLiteral("HTTP %1").arg(status);
    Json json;
    try {
        json = Json::parse(body.toStdString());
    } catch (const std::exception&) {
        return message;
    }
    if (!json.is_object()) {
        return message;
    }
    // A value that is not text is shown as its JSON form, so an "error" of 42 gives "42"; null
    // counts as missing.
    const auto textOf = [&](const char* key) -> std::optional<QString> {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) {
            return std::nullopt;
        }
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    };
    const auto error = textOf("error");
    const auto detail = textOf("message");
    // {"error":"Conflict","message":"name in use"} gives "Conflict: name in use". An empty message
    // leaves just "Conflict", and a message without an error is not used at all.
    if (error && detail && !detail->isEmpty()) {
        return *error + QStringLiteral(": ") + *detail;
    }
    if (error) {
        return *error;
    }
    return message;
}

// A missing key or a value that is not a list gives an empty list, so callers must first rule out
// an answer that is no object. Elements that are not text are kept in their JSON form.
QStringList textsUnder(const Json& json, const char* key)
{
    QStringList out;
    auto it = json.find(key);
    if (it == json.end() || !it->is_array()) {
        return out;
    }
    for (const Json& v : *it) {
        out << (v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump()));
    }
    return out;
}

} // namespace

// The base class is initialised before the members, so the text for what() is put together before
// message is moved into m_message.
PublicProfileApiException::PublicProfileApiException(int statusCode, QString message)
    : std::runtime_error(QStringLiteral("PublicProfileApiException(%1): %2").arg(statusCode).arg(message).toStdString())
    , m_status(statusCode)
    , m_message(std::move(message))
{
}

// what() holds the UTF-8 that toStdString wrote, so it has to be read back as UTF-8 for names with
// other than ASCII letters to survive.
QString PublicProfileApiException::toString() const { return QString::fromUtf8(what()); }

PublicProfileApiService::PublicProfileApiService(CloudSettings settings, TokenSource tokens, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_tokens(std::move(tokens))
{
}

// Defined here and not in the header, because the unique_ptr can only delete HttpClient where its
// full type is known.
PublicProfileApiService::~PublicProfileApiService() = default;

// Slashes and query signs are escaped too, so one value stays one path step or one parameter: "a
// b/c" becomes "a%20b%2Fc". The endpoint methods call this inside a coroutine, so a refused value
// surfaces when their task is awaited.
QString PublicProfileApiService::encodeComponent(const QString& value)
{
    // Escaping does not help here: "%2E%2E" is ".." to every normaliser.
    if (value == u"." || value == u"..") {
        throw std::invalid_argument("\".\" and \"..\" cannot be sent as a name or id");
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!~*'()"));
}

// The client is made at the first request and then shared by the later ones for the life of the
// service.
HttpClient& PublicProfileApiService::client()
{
    if (!m_client) {
        m_client = std::make_unique<HttpClient>();
    }
    return *m_client;
}

// pathAndQuery must already be percent-encoded. Failures come out as three kinds:
// PublicProfileApiException for a missing token or a status from 400 up, KindedError for a failed
// exchange, and a value that is no JSON object for an unreadable body, which the record readers
// then refuse.
QCoro::Task<Json> PublicProfileApiService::send(QByteArray method, QString pathAndQuery, Token token,
                                                std::optional<Json> body)
{
    HttpHeaders headers{{"Content-Type", "application/json"}};
    // With Token::None the token source is not even asked. With IfPresent a signed-out user's
    // request still goes out, just without the header.
    if (token != Token::None && m_tokens) {
        auto lookup = m_tokens();
        const std::optional<QString> idToken = co_await std::move(lookup);
        // An empty token counts as no token, so "Bearer " is never sent with nothing behind it.
        if (idToken && !idToken->isEmpty()) {
            headers.append({"Authorization", "Bearer " + idToken->toUtf8()});
        } else if (token == Token::Required) {
            // Thrown before anything is sent, with the status a server would give, so callers
            // handle both cases in one way.
            throw PublicProfileApiException(401, QStringLiteral("Not authenticated"));
        }
    } else if (token == Token::Required) {
        // Reached when the service was built without a token source.
        throw PublicProfileApiException(401, QStringLiteral("Not authenticated"));
    }
    // Strict parsing does not repair a badly encoded address, which is why each free text in a
    // path goes through encodeComponent first.
    HttpRequest request(method, QUrl(m_settings.endpoints.backend + pathAndQuery, QUrl::StrictMode));
    request.headers = headers;
    if (body) {
        request.body = QByteArray::fromStdString(body->dump());
    }
    // A redirect could lead away from the configured backend, and the request may carry the user's
    // token.
    request.followRedirects = false;
    // Every request is bounded, so a hung peer never holds a screen forever.
    request.setTimeout(m_settings.requestLimit);
    auto exchange = client().send(std::move(request));
    const HttpResponse response = co_await std::move(exchange);
    // Tested before the status, as a failed exchange has no usable one. It is not a
    // PublicProfileApiException, so code that catches by status does not see it.
    if (!response.ok()) {
        throw KindedError(response.error, ErrorKind::Network);
    }
    if (response.status >= 400) {
        throw PublicProfileApiException(response.status, errorMessageOf(response.status, response.body));
    }
    // An empty success answer gives a null value. Methods that ignore the answer are content with
    // it, while the record readers throw because it is not an object.
    if (response.body.trimmed().isEmpty()) {
        co_return Json();
    }
    // The false turns off parse exceptions: text that is not JSON gives a discarded value, which
    // is no object either, so the reader reports it as SocialRecordError.
    co_return Json::parse(response.body.toStdString(), nullptr, false);
}

// withAuth adds the token if there is one but does not demand it; without it the token source is
// left alone.
QCoro::Task<ProfileMetadata> PublicProfileApiService::getMetadataByUserId(QString userId, bool withAuth)
{
    auto call = send("GET", kProfiles + encodeComponent(userId) + QStringLiteral("/metadata"),
                     withAuth ? Token::IfPresent : Token::None, std::nullopt);
    const Json json = co_await std::move(call);
    co_return ProfileMetadata::fromJson(json);
}

// Fields not set in the request are left out of the body. The returned record is empty, so what a
// caller learns from it is that the answer had the expected form.
QCoro::Task<PublishProfileResponse> PublicProfileApiService::publishProfile(PublishProfileRequest request)
{
    auto call = send("POST", QStringLiteral("/api/profiles/publish"), Token::Required, request.toJson());
    const Json json = co_await std::move(call);
    co_return PublishProfileResponse::fromJson(json);
}

// Needs no sign-in. The name is a path step here, so it is encoded: "a b" asks for
// check-username/a%20b.
QCoro::Task<CheckUsernameResponse> PublicProfileApiService::checkUsername(QString username)
{
    auto call = send("GET", kProfiles + QStringLiteral("check-username/") + encodeComponent(username), Token::None,
                     std::nullopt);
    const Json json = co_await std::move(call);
    co_return CheckUsernameResponse::fromJson(json);
}

// The name travels in the JSON body and so is not percent-encoded. The answer's content is
// ignored; a refusal shows only as an exception.
QCoro::Task<> PublicProfileApiService::updateUsername(QString username)
{
    Json body = Json::object();
    body["username"] = username;
    auto call = send("PATCH", QStringLiteral("/api/profiles/username"), Token::Required, std::move(body));
    co_await std::move(call);
}

// Asks for the first 50 posts only, and refreshOwnPosts stores just this page.
QCoro::Task<PostFeedResponse> PublicProfileApiService::getUserPosts(QString userId)
{
    auto call = send("GET", kProfiles + encodeComponent(userId) + QStringLiteral("/posts?limit=50&offset=0"),
                     Token::IfPresent, std::nullopt);
    const Json json = co_await std::move(call);
    co_return PostFeedResponse::fromJson(json);
}

QCoro::Task<PostFeedItem> PublicProfileApiService::getPost(QString userId, qint64 postId)
{
    auto call = send("GET", kProfiles + encodeComponent(userId) + QStringLiteral("/posts/") + QString::number(postId),
                     Token::IfPresent, std::nullopt);
    const Json json = co_await std::move(call);
    co_return PostFeedItem::fromJson(json);
}

// An empty caption is sent as "" and not left out. The post returned is read from the answer, not
// patched together from the arguments.
QCoro::Task<PostFeedItem> PublicProfileApiService::updatePostCaption(QString userId, qint64 postId, QString caption)
{
    Json body = Json::object();
    body["caption"] = caption;
    auto call = send("PATCH", kProfiles + encodeComponent(userId) + QStringLiteral("/posts/") + QString::number(postId),
                     Token::Required, std::move(body));
    const Json json = co_await std::move(call);
    co_return PostFeedItem::fromJson(json);
}

// The post is found by the local list id and not by its number. Both ids are path steps, so either
// one being "." or ".." makes the call throw before anything is sent.
QCoro::Task<> PublicProfileApiService::resharePost(QString userId, QString listId, QString shareId)
{
    Json body = Json::object();
    body["shareId"] = shareId;
    auto call = send("PATCH",
                     kProfiles + encodeComponent(userId) + QStringLiteral("/posts/by-local-id/") +
                         encodeComponent(listId) + QStringLiteral("/reshare"),
                     Token::Required, std::move(body));
    co_await std::move(call);
}

// Liking and unliking share one address and differ only in the method, POST here and DELETE in
// unlikePost. Neither sends a body.
QCoro::Task<LikeResponse> PublicProfileApiService::likePost(QString userId, qint64 postId)
{
    auto call = send("POST",
                     kProfiles + encodeComponent(userId) + QStringLiteral("/posts/") + QString::number(postId) +
                         QStringLiteral("/like"),
                     Token::Required, std::nullopt);
    const Json json = co_await std::move(call);
    co_return LikeResponse::fromJson(json);
}

QCoro::Task<LikeResponse> PublicProfileApiService::unlikePost(QString userId, qint64 postId)
{
    auto call = send("DELETE",
                     kProfiles + encodeComponent(userId) + QStringLiteral("/posts/") + QString::number(postId) +
                         QStringLiteral("/like"),
                     Token::Required, std::nullopt);
    const Json json = co_await std::move(call);
    co_return LikeResponse::fromJson(json);
}

// The path names the profile's user, and the post is chosen by the post_id parameter. One page of
// 50 comments is asked for, without a token.
QCoro::Task<CommentsListResponse> PublicProfileApiService::getComments(QString userId, qint64 postId)
{
    auto call = send("GET",
                     kProfiles + encodeComponent(userId) + QStringLiteral("/comments?limit=50&offset=0&post_id=") +
                         QString::number(postId),
                     Token::None, std::nullopt);
    const Json json = co_await std::move(call);
    co_return CommentsListResponse::fromJson(json);
}

// The address names only the profile; which post and which parent comment are meant stands in the
// request's JSON.
QCoro::Task<ProfileComment> PublicProfileApiService::postComment(QString userId, PostCommentRequest request)
{
    auto call = send("POST", kProfiles + encodeComponent(userId) + QStringLiteral("/comments"), Token::Required,
                     request.toJson());
    const Json json = co_await std::move(call);
    co_return ProfileComment::fromJson(json);
}

// Follow and unfollow are POST and DELETE on the same address, and both need a signed-in user.
QCoro::Task<FollowResponse> PublicProfileApiService::followProfile(QString userId)
{
    auto call = send("POST", kProfiles + encodeComponent(userId) + QStringLiteral("/follow"), Token::Required,
                     std::nullopt);
    const Json json = co_await std::move(call);
    co_return FollowResponse::fromJson(json);
}

QCoro::Task<FollowResponse> PublicProfileApiService::unfollowProfile(QString userId)
{
    auto call = send("DELETE", kProfiles + encodeComponent(userId) + QStringLiteral("/follow"), Token::Required,
                     std::nullopt);
    const Json json = co_await std::move(call);
    co_return FollowResponse::fromJson(json);
}

// Like getFollowing, this asks for the first 50 entries and sends no token.
QCoro::Task<FollowListResponse> PublicProfileApiService::getFollowers(QString userId)
{
    auto call = send("GET", kProfiles + encodeComponent(userId) + QStringLiteral("/followers?limit=50&offset=0"),
                     Token::None, std::nullopt);
    const Json json = co_await std::move(call);
    co_return FollowListResponse::fromJson(json);
}

QCoro::Task<FollowListResponse> PublicProfileApiService::getFollowing(QString userId)
{
    auto call = send("GET", kProfiles + encodeComponent(userId) + QStringLiteral("/following?limit=50&offset=0"),
                     Token::None, std::nullopt);
    const Json json = co_await std::move(call);
    co_return FollowListResponse::fromJson(json);
}

// The user is given by the token alone, as the path says "me"; limit goes into the query
// unchanged.
QCoro::Task<NotificationsResponse> PublicProfileApiService::getNotifications(int limit)
{
    auto call = send("GET", QStringLiteral("/api/profiles/me/notifications?limit=%1&offset=0").arg(limit),
                     Token::Required, std::nullopt);
    const Json json = co_await std::move(call);
    co_return NotificationsResponse::fromJson(json);
}

// Sends an empty JSON object as its body, unlike the like and follow calls, which send none.
QCoro::Task<> PublicProfileApiService::markAllNotificationsRead()
{
    auto call = send("POST", QStringLiteral("/api/profiles/me/notifications/mark-read"), Token::Required,
                     Json::object());
    co_await std::move(call);
}

// Encoding keeps typed signs inside the parameter: "a&b" is sent as q=a%26b. The same encoder
// refuses a search for just "." or "..", so callers must expect std::invalid_argument.
QCoro::Task<UserSearchResponse> PublicProfileApiService::searchUsers(QString query)
{
    auto call = send("GET",
                     QStringLiteral("/api/profiles/search?q=") + encodeComponent(query) +
                         QStringLiteral("&limit=10&offset=0"),
                     Token::None, std::nullopt);
    const Json json = co_await std::move(call);
    co_return UserSearchResponse::fromJson(json);
}

// Pages hold 30 posts, so the second page has offset 30. An absent and an empty filter both mean
// no filter. Faction "A B" with offset 30 ends in "&limit=30&offset=30&faction=A%20B".
QCoro::Task<PostFeedResponse> PublicProfileApiService::getFeedPosts(QString sort, int offset,
                                                                    std::optional<QString> faction,
                                                                    std::optional<QString> detachment)
{
    QString path = QStringLiteral("/api/feed/posts?sort=") + encodeComponent(sort) +
                   QStringLiteral("&limit=30&offset=") + QString::number(offset);
    if (faction && !faction->isEmpty()) {
        path += QStringLiteral("&faction=") + encodeComponent(*faction);
    }
    if (detachment && !detachment->isEmpty()) {
        path += QStringLiteral("&detachment=") + encodeComponent(*detachment);
    }
    auto call = send("GET", path, Token::IfPresent, std::nullopt);
    const Json json = co_await std::move(call);
    co_return PostFeedResponse::fromJson(json);
}

QCoro::Task<QStringList> PublicProfileApiService::getFeedFactions()
{
    auto call = send("GET", QStringLiteral("/api/feed/factions"), Token::None, std::nullopt);
    const Json json = co_await std::move(call);
    // Without this test an empty or unreadable answer would look like a feed with no factions,
    // because textsUnder gives an empty list for it.
    if (!json.is_object()) {
        throw SocialRecordError("the answer is not a JSON object");
    }
    co_return textsUnder(json, "factions");
}

QCoro::Task<QStringList> PublicProfileApiService::getFeedDetachments()
{
    auto call = send("GET", QStringLiteral("/api/feed/detachments"), Token::None, std::nullopt);
    const Json json = co_await std::move(call);
    if (!json.is_object()) {
        throw SocialRecordError("the answer is not a JSON object");
    }
    co_return textsUnder(json, "detachments");
}

// A request still under way does not count once a newer one has settled: with 2 outstanding and 3
// settled this is false.
bool PublicProfileApiService::refreshingOwnPosts() const
{
    return std::any_of(m_ownPostsOut.cbegin(), m_ownPostsOut.cend(),
                       [this](quint64 asked) { return asked > m_ownPostsSettled; });
}

QCoro::Task<> PublicProfileApiService::refreshOwnPosts(QString userId)
{
    // The service may be destroyed while the answer is awaited; this pointer then turns null.
    QPointer<PublicProfileApiService> self(this);
    // Numbers start at 1 while m_ownPostsSettled starts at 0, so the first answer counts.
    const quint64 asked = ++m_ownPostsAsked;
    m_ownPostsOut.append(asked);
    // Tells listeners that refreshingOwnPosts is now true, before the wait begins.
    emit ownPostsChanged();
    std::optional<PostFeedResponse> page;
    QString failure;
    try {
        auto fetch = getUserPosts(userId);
        page = co_await std::move(fetch);
    } catch (const PublicProfileApiException& e) {
        // No profile: no posts either.
        if (e.statusCode() == 404) {
            // An empty page and not a failure, so the posts become loaded with none in the list.
            page = PostFeedResponse{};
        } else {
            failure = e.toString();
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Must come before any member is touched after the wait.
    if (!self) {
        co_return;
    }
    // Taken out whatever the outcome, else refreshingOwnPosts could stay true forever.
    m_ownPostsOut.removeOne(asked);
    // If refreshes 1 and 2 are out and 2 answers first, settled becomes 2 and the late answer 1 is
    // dropped. If 1 answers first it is stored, and 2 then replaces it.
    if (asked <= m_ownPostsSettled) {
        LoggingService::debug(QStringLiteral("PublicProfileApiService: dropped an outdated answer of own posts for ")
                              + userId);
    } else if (page) {
        m_ownPosts = std::move(page->items);
        m_ownPostsLoaded = true;
        m_ownPostsFailed = false;
        m_ownPostsUser = userId;
        m_ownPostsSettled = asked;
        LoggingService::info(QStringLiteral("PublicProfileApiService: refreshed %1 own posts for %2")
                                 .arg(m_ownPosts.size())
                                 .arg(userId));
    } else {
        // A failure leaves m_ownPostsSettled as it is, so an older refresh still under way may yet
        // deliver its posts.
        LoggingService::debug(QStringLiteral("PublicProfileApiService: failed to refresh own posts — ") + failure);
        // Posts of the same user are kept through a failure. Those of another user are cleared, so
        // they are never shown under the new user's id.
        if (!m_ownPostsLoaded || m_ownPostsUser != userId) {
            m_ownPosts.clear();
            m_ownPostsLoaded = false;
            m_ownPostsFailed = true;
            m_ownPostsUser = userId;
        }
    }
    emit ownPostsChanged();
}

void PublicProfileApiService::clearOwnPosts()
{
    m_ownPosts.clear();
    m_ownPostsLoaded = false;
    m_ownPostsFailed = false;
    m_ownPostsUser.clear();
    // Outdates every refresh asked for so far: with 3 asked and 1 settled, answers 2 and 3 will be
    // dropped and the next refresh is 4. Without it a late answer could bring back the posts just
    // cleared. m_ownPostsOut is left alone, since each refresh removes its own number.
    m_ownPostsSettled = m_ownPostsAsked;
    emit ownPostsChanged();
}

} // namespace varnhold
