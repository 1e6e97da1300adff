/*
 * Holds the state behind a player's own profile page: editable fields, posts, roster picker,
 * unread count and share dialog. loadProfile resolves the account, fetches its metadata and then
 * has the social service refresh the posts; changes there or in the roster repository end in
 * postsChanged, which refills the posts model. Edits mark the profile dirty, and publish sends
 * either the details alone or the details with the chosen rosters. A load number retires loads
 * that a newer one has overtaken, and the dirty flag keeps a background poll from replacing
 * metadata under unsaved edits. Coroutines may resume after the object is gone, hence the QPointer
 * tests before members are used.
 */
#include "ui/social/own_profile_state.h"

#include "cloud/firebase_rest_service.h"
#include "core/atomic_file.h"
#include "core/error.h"
#include "core/logging_service.h"
#include "engine/app_controller.h"
#include "engine/irosterrepository.h"
#include "exchange/export_files.h"
#include "social/public_profile_api_service.h"
#include "ui/widgets/notifier.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace varnhold {

namespace {

const QString kProfileTitle = QStringLiteral("Profile");

QString failureText(const std::exception& e)
{
    return errorText(e);
}

bool isConflict(const QString& text)
{
    // Only the message text is available to judge by, so the test is a search for telling words,
    // whatever their case: "HTTP 409" and "Name ALREADY used" both count. publish pays attention
    // to the result only while the account has no profile yet.
    const QString lower = text.toLower();
    for (const char* word : {"unique", "conflict", "409", "duplicate", "already"}) {
        if (lower.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

// The game system by its name, never its id.
QString pointsLine(qint64 points, const QString& gameSystemId)
{
    return QStringLiteral("%1 pts · %2").arg(points).arg(AppController::formatGameSystemName(gameSystemId));
}

} // namespace

OwnProfileState::OwnProfileState(OwnProfileServices services, QObject* parent)
    : QObject(parent)
    , m_publisher(ProfilePublisher::Deps{})
{
    // Connected before attach, whose closing postsChanged fills the model for the first time. The
    // timer gets its interval in attach but runs only once setPolling counts a view.
    connect(this, &OwnProfileState::postsChanged, this, &OwnProfileState::syncPostsModel);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        loadUnreadCount(); // not awaited
        pollMetadata();    // not awaited
    });
    attach(std::move(services));
}

void OwnProfileState::attach(OwnProfileServices services)
{
    // The old connections must go before m_services is overwritten, because the pointers needed to
    // disconnect them are lost with it. Otherwise a second attach would leave the former services
    // still driving this object.
    if (m_services.rosters) {
        disconnect(m_services.rosters, nullptr, this, nullptr);
    }
    if (m_services.social) {
        disconnect(m_services.social.get(), nullptr, this, nullptr);
    }
    if (m_services.identity) {
        disconnect(&m_services.identity->sessionEvents(), nullptr, this, nullptr);
    }
    m_services = std::move(services);
    m_pollTimer.setInterval(m_services.pollIntervalMs);
    if (m_services.identity) {
        connect(&m_services.identity->sessionEvents(), &SessionEvents::sessionChanged, this,
                &OwnProfileState::followSession);
    }
    // The publisher takes its dependencies when it is built, so it is built anew after m_services
    // holds the new ones. The constructor gave it empty ones only as a start.
    m_publisher = ProfilePublisher(
        ProfilePublisher::Deps{m_services.identity, m_services.rosters, m_services.store, m_services.sources});
    if (m_services.rosters) {
        connect(m_services.rosters, &IRosterRepository::armyListMetadataChanged, this, &OwnProfileState::postsChanged);
        connect(m_services.rosters, &IRosterRepository::publicListIdsChanged, this, &OwnProfileState::postsChanged);
        connect(m_services.rosters, &IRosterRepository::publicListCaptionsChanged, this,
                &OwnProfileState::postsChanged);
    }
    if (m_services.social) {
        connect(m_services.social.get(), &PublicProfileApiService::ownPostsChanged, this,
                &OwnProfileState::postsChanged);
    }
    emit changed();
    emit postsChanged();
}

OwnProfileState::~OwnProfileState() = default;

// Wipes what belongs to the account that was signed in, fields and unsaved edits included, and
// then loads for the new session. The loadProfile call raises m_loads, so a load still waiting for
// the former account finds itself outdated and changes nothing.
void OwnProfileState::followSession()
{
    m_userId.reset();
    m_metadata.reset();
    m_username.clear();
    m_displayName.clear();
    m_bio.clear();
    m_links.clear();
    m_lastPublished.reset();
    m_dirty = false;
    m_edited = false;
    m_usernameError.reset();
    m_unreadCount = 0;
    m_share.reset();
    // A new cache object rather than a cleared one: work that still holds the old pointer keeps
    // writing to the old cache, not to the new account's. The flag makes the next full publish
    // read the stored cache again.
    m_shareCache = std::make_shared<ShareCache>();
    m_shareCacheLoaded = false;
    if (m_services.social) {
        m_services.social->clearOwnPosts();
    }
    emit changed();
    emit postsChanged();
    // Before the first start the page has asked for nothing, so a session change alone doesn't set
    // off a load.
    if (m_started) {
        loadProfile(); // not awaited; it says when it is done
    }
}

// ---- What the page shows ------------------------------------------------------------------------

QString OwnProfileState::shownDisplayName() const
{
    const QString name = m_displayName.trimmed();
    return name.isEmpty() ? QStringLiteral("Display name") : name;
}

QString OwnProfileState::shownUsername() const
{
    const QString name = m_username.trimmed();
    return QStringLiteral("@") + (name.isEmpty() ? QStringLiteral("username") : name);
}

QString OwnProfileState::badgeText() const
{
    if (m_unreadCount <= 0) {
        return {};
    }
    // 99 is shown as "99", 100 as "99+"; zero or less gives an empty text.
    return m_unreadCount > 99 ? QStringLiteral("99+") : QString::number(m_unreadCount);
}

std::optional<QString> OwnProfileState::initialsFromDisplayName(const QString& text)
{
    // Splits at runs of blanks and takes the first letters of the first two words, not of the
    // last: "Red Storm Clan" gives "RS". A single word gives its first two letters, so "nova"
    // becomes "NO", and blank text gives no initials at all.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList pieces = text.split(blanks, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    if (pieces.size() == 1) {
        return pieces.first().left(2).toUpper();
    }
    return (pieces[0].left(1) + pieces[1].left(1)).toUpper();
}

QVariantList OwnProfileState::links() const
{
    QVariantList out;
    for (const ProfileLink& link : m_links) {
        // Keeps what follows the first dot of the enum's text, so a value written "Type.name"
        // reaches the page as "name".
        const QString site = toString(detectSiteType(link.url)).section(QLatin1Char('.'), 1);
        out.append(QVariantMap{{QStringLiteral("url"), link.url},
                               {QStringLiteral("label"), link.label},
                               {QStringLiteral("site"), site},
                               {QStringLiteral("text"), link.label.isEmpty() ? link.url : link.label}});
    }
    return out;
}

QList<ArmyListMetadata> OwnProfileState::chosenRosters() const
{
    QList<ArmyListMetadata> chosen;
    if (!m_services.rosters) {
        return chosen;
    }
    // The order is that of the roster metadata, not the order in which lists were made public. A
    // public id without a roster in the repository is left out.
    const QStringList ids = m_services.rosters->publicListIds();
    for (const ArmyListMetadata& summary : m_services.rosters->armyListMetadata()) {
        if (ids.contains(summary.id)) {
            chosen.append(summary);
        }
    }
    return chosen;
}

bool OwnProfileState::ownPostsKnown() const
{
    // Loaded posts count only if they were fetched for the user now shown. A loaded but empty list
    // counts as known too, which is how shownPosts tells "no posts" from "not answered yet".
    return m_services.social && m_userId && m_services.social->ownPostsLoaded()
           && m_services.social->ownPostsUserId() == *m_userId;
}

QList<PostFeedItem> OwnProfileState::shownPosts() const
{
    if (ownPostsKnown()) {
        return m_services.social->ownPosts();
    }
    // Until the backend answers, the chosen rosters stand in for their posts.
    QList<PostFeedItem> provisional;
    const QVariantMap captions = m_services.rosters ? m_services.rosters->publicListCaptions() : QVariantMap();
    for (const ArmyListMetadata& summary : chosenRosters()) {
        PostFeedItem post;
        // 0 marks a post the backend hasn't confirmed: composeForPost treats ids from 1 up as
        // existing posts. The roster's own id goes into shareId, so matchOf finds the roster again
        // by that.
        post.postId = 0;
        post.shareId = summary.id;
        // Left unset when no caption is stored, so that composeForPost can tell a missing caption
        // from an empty one.
        if (captions.contains(summary.id)) {
            post.caption = captions.value(summary.id).toString();
        }
        post.userId = m_userId.value_or(QString());
        // Names come from the metadata last received, not from the fields, so half-typed edits
        // don't show up on the posts.
        post.username = m_metadata ? m_metadata->username : QString();
        post.displayName = m_metadata ? m_metadata->displayName : std::nullopt;
        post.listName = summary.name;
        post.catalogue = summary.catalogue;
        post.points = summary.points;
        post.detachment = summary.detachment;
        post.totalFollowers = m_metadata ? m_metadata->totalFollowers : 0;
        provisional.append(post);
    }
    return provisional;
}

// Finds the chosen roster behind a post, trying the surest key first: the local id, then the share
// id, then the name. Only rosters that are currently public are searched, so a post whose roster
// was taken off the list has no match unless another chosen one bears its name.
std::optional<ArmyListMetadata> OwnProfileState::matchOf(const PostFeedItem& post) const
{
    const QList<ArmyListMetadata> chosen = chosenRosters();
    const auto byId = [&](const QString& id) -> std::optional<ArmyListMetadata> {
        for (const ArmyListMetadata& s : chosen) {
            if (s.id == id) {
                return s;
            }
        }
        return std::nullopt;
    };
    if (post.localId) {
        if (auto hit = byId(*post.localId)) {
            return hit;
        }
    }
    if (auto hit = byId(post.shareId)) {
        return hit;
    }
    // With rosters a "Alpha", b "Beta" and c "Beta", a post named "Beta" without a usable id ends
    // at c.
    std::optional<ArmyListMetadata> byName;
    for (const ArmyListMetadata& s : chosen) {
        if (s.name == post.listName) {
            byName = s; // the later of two with one name
        }
    }
    return byName;
}

ArmyListMetadata OwnProfileState::syntheticMetadata(const PostFeedItem& post)
{
    // Stands in for a roster when matchOf finds none, so the compose sheet and the removal
    // question still have a name and an id. The id is the local one if the post carries it,
    // otherwise the share id.
    ArmyListMetadata s;
    s.id = post.localId.value_or(post.shareId);
    s.name = post.listName;
    s.catalogue = post.catalogue.value_or(QString());
    s.gameSystemName = post.gameSystem.value_or(QString());
    s.points = post.points.value_or(0);
    s.detachment = post.detachment;
    return s;
}

QVariantList OwnProfileState::posts() const
{
    QVariantList out;
    const QList<PostFeedItem> list = shownPosts();
    for (int i = 0; i < list.size(); ++i) {
        const PostFeedItem& post = list[i];
        const auto match = matchOf(post);
        // The index is the position in shownPosts at this moment. openPost, composeForPost and
        // removalFor build that list again and look the index up in it, so an index kept across
        // postsChanged may mean another post.
        out.append(QVariantMap{{QStringLiteral("index"), i},
                               {QStringLiteral("postId"), post.postId},
                               {QStringLiteral("listName"), post.listName},
                               {QStringLiteral("caption"), post.caption.value_or(QString())},
                               {QStringLiteral("canOpen"), match.has_value()},
                               {QStringLiteral("rosterId"), match ? match->id : syntheticMetadata(post).id}});
    }
    return out;
}

void OwnProfileState::syncPostsModel()
{
    QList<PostFeedItem> list = shownPosts();
    // Runs parallel to the list: entry i tells whether post i has a roster here that can be
    // opened. It has to be filled before the list is moved into the model.
    QList<bool> hostOpens;
    hostOpens.reserve(list.size());
    for (const PostFeedItem& post : list) {
        hostOpens.append(matchOf(post).has_value());
    }
    m_postsModel.updatePosts(std::move(list), std::move(hostOpens));
}

bool OwnProfileState::showEmptyPosts() const
{
    // Metadata that speaks of lists, say totalLists 3, while the posts haven't arrived means they
    // are still to come, so the empty text is held back. It may show once the posts are known, or
    // when there is no metadata or it counts no lists.
    const bool none = ownPostsKnown() || !m_metadata || m_metadata->totalLists <= 0;
    return none && !showPostsFailed() && chosenRosters().isEmpty() && shownPosts().isEmpty();
}

bool OwnProfileState::showPostsFailed() const
{
    // A failure is shown only if it concerns this user and there is nothing to put in its place:
    // with chosen rosters the page shows those as provisional posts instead.
    return m_services.social && m_userId && !ownPostsKnown() && m_services.social->ownPostsFailed()
           && m_services.social->ownPostsUserId() == *m_userId && chosenRosters().isEmpty();
}

void OwnProfileState::retryPosts()
{
    if (m_services.social && m_userId) {
        m_services.social->refreshOwnPosts(*m_userId); // not awaited
    }
}

QVariantList OwnProfileState::pickerRows() const
{
    QVariantList out;
    if (!m_services.rosters) {
        return out;
    }
    QList<ArmyListMetadata> rosters;
    for (const ArmyListMetadata& s : m_services.rosters->armyListMetadata()) {
        // Rosters without a name, or with a name that starts with an underscore, aren't offered.
        if (!s.name.isEmpty() && !s.name.startsWith(QLatin1Char('_'))) {
            rosters.append(s);
        }
    }
    // Newest first, with undated rosters after all dated ones. Two undated rosters compare as
    // equal, and the stable sort leaves them in the repository's order.
    std::stable_sort(rosters.begin(), rosters.end(), [](const ArmyListMetadata& a, const ArmyListMetadata& b) {
        if (a.lastModified && b.lastModified) {
            return *a.lastModified > *b.lastModified;
        }
        return a.lastModified.has_value() && !b.lastModified.has_value();
    });
    const QStringList chosen = m_services.rosters->publicListIds();
    for (const ArmyListMetadata& s : rosters) {
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("name"), s.name},
                               {QStringLiteral("line"), pointsLine(s.points, s.gameSystemName)},
                               {QStringLiteral("chosen"), chosen.contains(s.id)}});
    }
    return out;
}

// ---- Small actions --------------------------------------------------------------------------------

void OwnProfileState::notify(const QString& title, const QString& message, int ms)
{
    if (m_services.notifier) {
        m_services.notifier->show(title, message, ms);
    }
}

void OwnProfileState::markDirty()
{
    // Two flags, because they differ in one case: an account without a profile gets a suggested
    // username, which is worth publishing (dirty) though nobody typed it (not edited).
    // pollMetadata relies on that difference when a profile turns up later.
    m_edited = true;
    if (!m_dirty) {
        m_dirty = true;
    }
    emit changed();
}

void OwnProfileState::setUserError(std::optional<QString> message)
{
    if (message != m_usernameError) {
        m_usernameError = std::move(message);
        emit changed();
    }
}

void OwnProfileState::setUsernameText(const QString& text)
{
    if (text == m_username) {
        return;
    }
    m_username = text;
    markDirty();
    // The field keeps the text as typed, and only the name derived from it is checked. An empty
    // name clears the error instead of raising one, since the field may just be on its way to a
    // new name; publish is where an empty name is refused.
    const QString name = usernameFromField(text);
    setUserError(!name.isEmpty() && !isValidUsername(name)
                     ? std::optional<QString>(QStringLiteral("3-30 chars: letters, numbers, _ . - only"))
                     : std::nullopt);
}

void OwnProfileState::setDisplayNameText(const QString& text)
{
    if (text != m_displayName) {
        m_displayName = text;
        markDirty();
    }
}

void OwnProfileState::setBioText(const QString& text)
{
    if (text != m_bio) {
        m_bio = text;
        markDirty();
    }
}

bool OwnProfileState::saveLink(int editIndex, const QString& url, const QString& label)
{
    const QString address = url.trimmed();
    if (address.isEmpty()
        || !(address.startsWith(QLatin1String("https://")) || address.startsWith(QLatin1String("http://")))) {
        return false;
    }
    const ProfileLink link{address, label.trimmed().left(100)};
    // An index outside the list means a new link, which is added only below kMaxLinks; existing
    // links can still be changed when the list is full. False tells the caller that nothing was
    // stored.
    if (editIndex >= 0 && editIndex < m_links.size()) {
        m_links[editIndex] = link;
    } else if (m_links.size() < kMaxLinks) {
        m_links.append(link);
    } else {
        return false;
    }
    markDirty();
    return true;
}

void OwnProfileState::removeLink(int index)
{
    if (index >= 0 && index < m_links.size()) {
        m_links.removeAt(index);
        markDirty();
    }
}

void OwnProfileState::finishEditing()
{
    // Sends the details alone, so leaving the edit mode doesn't share any rosters again. Without
    // pending changes nothing is sent.
    if (m_dirty) {
        publish(true); // not awaited
    }
}

void OwnProfileState::start()
{
    // Counts this view in, so it needs a matching setPolling(false) when the view goes, or the
    // timer keeps running.
    setPolling(true);
    // Back from the settings page after a sign-in: load again.
    if (!m_started || m_notSignedIn) {
        m_started = true;
        loadProfile(); // not awaited
    } else {
        shown();
    }
}

void OwnProfileState::shown()
{
    // A load running fetches everything anyway.
    if (!m_started || m_loading) {
        return;
    }
    if (m_notSignedIn) {
        loadProfile(); // not awaited
    } else {
        pollMetadata(); // not awaited
    }
}

void OwnProfileState::signIn()
{
    if (m_services.navigate) {
        m_services.navigate(QStringLiteral("/settings"), {});
    }
}

void OwnProfileState::notificationsSeen()
{
    if (m_unreadCount != 0) {
        m_unreadCount = 0;
        emit changed();
    }
}

void OwnProfileState::setPolling(bool on)
{
    // Counts the views that want polling instead of holding a flag: with two views on, the first
    // to leave takes the count from 2 to 1 and the timer runs on, and only the second stops it.
    // The lower bound of 0 keeps a surplus "off" from swallowing a later "on".
    m_pollingViews = std::max(0, m_pollingViews + (on ? 1 : -1));
    if (m_pollingViews > 0 && !m_pollTimer.isActive()) {
        m_pollTimer.start();
    } else if (m_pollingViews == 0) {
        m_pollTimer.stop();
    }
}

// ---- Loading --------------------------------------------------------------------------------------

QCoro::Task<> OwnProfileState::loadProfile()
{
    QPointer<OwnProfileState> self(this);
    // Each load takes a new number, and after a wait it goes on only if its number is still the
    // latest. An overtaken load returns without resetting m_loading, because that flag now belongs
    // to the newer load.
    const quint64 load = ++m_loads;
    // A sign-in or sign-out started a newer load: this one's answers are of the session before.
    const auto outdated = [&self, this, load] { return !self || load != m_loads; };
    LoggingService::info(QStringLiteral("OwnProfileScreen: _loadProfile started"));
    m_loading = true;
    m_error.reset();
    m_notSignedIn = false;
    emit changed();
    std::optional<QVariantMap> user;
    try {
        if (!m_services.identity || !m_services.social || !m_services.rosters) {
            // Thrown inside the try so that missing services end like any failed load, with an
            // error shown and m_loading off.
            throw KindedError(QStringLiteral("The profile service is not available"));
        }
        auto userCall = m_services.identity->getCurrentUser();
        user = co_await std::move(userCall);
        if (outdated()) {
            co_return;
        }
        // An anonymous session counts as not signed in. m_notSignedIn makes a later start or shown
        // load again instead of only polling.
        if (!user || user->value(QStringLiteral("isAnonymous")).toBool()) {
            LoggingService::info(QStringLiteral("OwnProfileScreen: not signed in, aborting load"));
            m_notSignedIn = true;
            m_loading = false;
            emit changed();
            co_return;
        }
        const QString localId = user->value(QStringLiteral("localId")).toString();
        if (localId.isEmpty()) {
            LoggingService::info(QStringLiteral("OwnProfileScreen: could not get user id, aborting load"));
            m_error = QStringLiteral("Could not get user id");
            m_loading = false;
            emit changed();
            co_return;
        }
        // Set before the metadata is fetched: an account whose profile doesn't exist yet ends in
        // the handler below, and publish needs the id to create one.
        m_userId = localId;
        LoggingService::info(QStringLiteral("OwnProfileScreen: user resolved (%1), fetching metadata").arg(localId));
        // chosenRosters reads these ids as soon as postsChanged is emitted below, so they have to
        // be loaded by then for the provisional posts to appear.
        auto ensure = m_services.rosters->ensurePublicListIdsLoaded();
        co_await std::move(ensure);
        if (outdated()) {
            co_return;
        }
        auto fetch = m_services.social->getMetadataByUserId(localId);
        ProfileMetadata metadata = co_await std::move(fetch);
        if (outdated()) {
            co_return;
        }
        takeProfile(metadata);
        m_loading = false;
        emit changed();
        emit postsChanged();
        loadUnreadCount(); // not awaited
        LoggingService::info(QStringLiteral("OwnProfileScreen: metadata loaded, triggering own posts load"));
        // Asked for last, when the page can already be shown: the chosen rosters fill the list
        // until ownPostsChanged brings the real posts.
        m_services.social->refreshOwnPosts(localId); // not awaited
        co_return;
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        if (outdated()) {
            co_return;
        }
        // Needs a resolved user, so a "not found" from the sign-in step isn't taken for a missing
        // profile. Here it isn't an error but the setup state of an account that hasn't published
        // yet.
        if (user && (text.contains(QLatin1String("404")) || text.contains(QLatin1String("not found")))) {
            LoggingService::info(QStringLiteral("OwnProfileScreen: no profile found (404), showing setup state"));
            m_metadata.reset();
            m_username = repairUsername(user->value(QStringLiteral("username")).toString());
            m_displayName.clear();
            m_bio.clear();
            m_lastPublished.reset();
            // A suggested username is enough for finishEditing to publish, while m_edited stays
            // false so that pollMetadata may still adopt a profile created elsewhere.
            m_dirty = !m_username.isEmpty();
            m_edited = false;
            m_loading = false;
            emit changed();
            emit postsChanged();
            co_return;
        }
        LoggingService::error(QStringLiteral("Own profile load error: ") + text);
        m_error = text;
        m_loading = false;
        emit changed();
    }
}

void OwnProfileState::takeProfile(const ProfileMetadata& metadata)
{
    m_metadata = metadata;
    m_displayName = metadata.displayName.value_or(QString());
    m_bio = metadata.bio.value_or(QString());
    // The field shows spaces as underscores, so "Iron Wolf" becomes "Iron_Wolf"; m_metadata keeps
    // the name as it came. Both flags are cleared, because the fields now equal what the backend
    // holds.
    m_username = QString(metadata.username).replace(QLatin1Char(' '), QLatin1Char('_'));
    m_links = metadata.links;
    m_lastPublished = metadata.lastPublished;
    m_dirty = false;
    m_edited = false;
}

QCoro::Task<> OwnProfileState::loadUnreadCount()
{
    QPointer<OwnProfileState> self(this);
    if (!m_services.social) {
        co_return;
    }
    try {
        // Asks for a single item, as only unreadCount is read. changed is emitted only if the
        // number differs, so regular polling doesn't refresh the page for nothing.
        auto call = m_services.social->getNotifications(1);
        const NotificationsResponse answer = co_await std::move(call);
        if (self && answer.unreadCount != m_unreadCount) {
            m_unreadCount = int(answer.unreadCount);
            emit changed();
        }
    } catch (const std::exception& e) {
        LoggingService::debug(QStringLiteral("Failed to load unread notification count: ") + failureText(e));
    }
}

QCoro::Task<> OwnProfileState::pollMetadata()
{
    QPointer<OwnProfileState> self(this);
    if (!m_userId || !m_services.social) {
        co_return;
    }
    const QString userId = *m_userId;
    // Posted or removed on another installation meanwhile: asked each time.
    if (!m_services.social->refreshingOwnPosts()) {
        m_services.social->refreshOwnPosts(userId); // not awaited
    }
    try {
        auto call = m_services.social->getMetadataByUserId(userId);
        const ProfileMetadata fresh = co_await std::move(call);
        // A sign-out resets m_userId and another sign-in changes it; either way this answer
        // belongs to a former account.
        if (!self || m_userId != userId) {
            co_return;
        }
        // Made on another installation while this one found none and had
        // nothing typed into it: taken whole, so the fields show it and a
        // save here does not overwrite it with the account's name alone.
        if (!m_metadata && !m_edited) {
            takeProfile(fresh);
            emit changed();
            emit postsChanged();
            co_return;
        }
        const bool changedProfile = !m_metadata || fresh.totalFollowers != m_metadata->totalFollowers
                                    || fresh.totalFollowing != m_metadata->totalFollowing
                                    || fresh.totalLists != m_metadata->totalLists
                                    || fresh.lastPublished != m_metadata->lastPublished;
        // With unsaved edits the answer is dropped and a later tick compares again. Otherwise it
        // is taken only if a count or the publishing time moved, which spares the page needless
        // updates.
        if (!m_dirty && changedProfile) {
            m_metadata = fresh;
            emit changed();
            emit postsChanged();
        }
    } catch (const std::exception&) {
        // The next tick tries again.
    }
}

// ---- Publishing -----------------------------------------------------------------------------------

QCoro::Task<> OwnProfileState::publish(bool detailOnly)
{
    // Sends the profile and reads it back, with detailOnly leaving the rosters out. A call while
    // another publish runs returns at once. The flag is set without a wait between test and set,
    // so two calls can't both get through; from there on, the paths that end while the object
    // lives must clear it.
    QPointer<OwnProfileState> self(this);
    if (!m_userId || m_publishing) {
        co_return;
    }
    const QString userId = *m_userId;
    const QString username = usernameFromField(m_username);
    if (username.isEmpty()) {
        notify(kProfileTitle, publish_texts::usernameRequired);
        co_return;
    }
    if (!isValidUsername(username)) {
        notify(kProfileTitle, publish_texts::usernameRule);
        co_return;
    }
    m_publishing = true;
    emit changed();
    // A share of its own, so the service stays alive through the waits even if attach swaps
    // m_services or this object goes away.
    auto social = m_services.social;
    try {
        if (!social || !m_services.identity || !m_services.rosters) {
            throw KindedError(QStringLiteral("The profile service is not available"));
        }
        // Only a first publish needs to ask whether the name is free, since an account with a
        // profile would meet its own name.
        if (!m_metadata) {
            try {
                auto check = social->checkUsername(username);
                const CheckUsernameResponse answer = co_await std::move(check);
                if (!self) {
                    co_return;
                }
                if (!answer.available) {
                    m_usernameError = publish_texts::usernameTakenField;
                    m_publishing = false;
                    emit changed();
                    notify(kProfileTitle,
                           QStringLiteral("@%1 is already taken. Choose a different username.").arg(username), 4000);
                    co_return;
                }
            } catch (const std::exception& e) {
                // A failed check doesn't stop the publish. If the name is in fact taken, the
                // backend refuses the request, and the outer handler recognises the conflict.
                LoggingService::debug(QStringLiteral("Username availability check failed: ") + failureText(e));
            }
        }
        auto refresh = m_services.identity->forceRefreshToRealUser();
        co_await std::move(refresh);
        if (!self) {
            co_return;
        }
        PublishProfileRequest request;
        request.username = username;
        // Blank fields stay unset in the request rather than being sent as empty text.
        if (const QString name = m_displayName.trimmed(); !name.isEmpty()) {
            request.displayName = name;
        }
        if (const QString bio = m_bio.trimmed(); !bio.isEmpty()) {
            request.bio = bio;
        }
        if (!m_links.isEmpty()) {
            request.links = m_links;
        }
        if (detailOnly) {
            auto send = social->publishProfile(request);
            co_await std::move(send);
            // Read back instead of assumed, so the publishing time and the counts shown are the
            // backend's own.
            auto fetch = social->getMetadataByUserId(userId);
            const ProfileMetadata metadata = co_await std::move(fetch);
            if (!self) {
                co_return;
            }
            m_metadata = metadata;
            m_lastPublished = metadata.lastPublished;
            m_dirty = false;
            m_edited = false;
            m_publishing = false;
            emit changed();
            notify(kProfileTitle, publish_texts::updated, 1000);
            co_return;
        }
        // Read once per session: followSession clears the flag along with the cache.
        if (!m_shareCacheLoaded) {
            auto read = m_publisher.loadCache(QStringLiteral("Could not load share cache: "));
            *m_shareCache = co_await std::move(read);
            if (!self) {
                co_return;
            }
            m_shareCacheLoaded = true;
        }
        auto sharing = m_publisher.shareChosenRosters(m_shareCache);
        const SharedRosters shared = co_await std::move(sharing);
        if (!self) {
            co_return;
        }
        // Stops when rosters are chosen but none could be shared, because the request would then
        // carry an empty list. With none chosen, publicCount is 0 and the empty list does go out,
        // which is how removing the last post reaches the backend.
        if (shared.entries.empty() && shared.publicCount > 0) {
            m_publishing = false;
            emit changed();
            notify(kProfileTitle, publish_texts::noShares);
            co_return;
        }
        // A partial result is still published: with five rosters chosen and two skipped, the
        // notice names 2 and the other three are sent.
        if (!shared.skipped.isEmpty()) {
            notify(kProfileTitle,
                   QStringLiteral("%1 list(s) skipped — could not create share.").arg(shared.skipped.size()));
        }
        LoggingService::info(
            QStringLiteral("Profile publish: %1 lists, username=%2").arg(shared.entries.size()).arg(username));
        request.lists = shared.entries;
        auto send = social->publishProfile(request);
        co_await std::move(send);
        LoggingService::info(QStringLiteral("Profile publish success"));
        if (!self) {
            co_return;
        }
        try {
            auto save = m_publisher.saveCache(*m_shareCache);
            co_await std::move(save);
        } catch (const std::exception& e) {
            // The profile is already published at this point, so a cache that can't be stored is
            // only logged and doesn't turn the result into a failure.
            LoggingService::debug(QStringLiteral("Could not save share cache: ") + failureText(e));
        }
        auto fetch = social->getMetadataByUserId(userId);
        const ProfileMetadata metadata = co_await std::move(fetch);
        if (!self) {
            co_return;
        }
        m_metadata = metadata;
        m_lastPublished = metadata.lastPublished;
        m_dirty = false;
        m_edited = false;
        m_publishing = false;
        emit changed();
        social->refreshOwnPosts(userId); // not awaited
        notify(kProfileTitle, publish_texts::updated, 1000);
        co_return;
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        LoggingService::error(QStringLiteral("Publish error: ") + text);
        if (!self) {
            co_return;
        }
        m_publishing = false;
        // Without a profile, a conflict is read as a taken username and shown at the field as
        // well. Once a profile exists, the same words get the general failure message.
        if (isConflict(text) && !m_metadata) {
            m_usernameError = publish_texts::usernameTakenField;
            notify(kProfileTitle, publish_texts::conflict, 4000);
        } else {
            notify(kProfileTitle, publish_texts::failed);
        }
        emit changed();
    }
    // Reached only after a failure, since the other paths return earlier. removePostAsync drops
    // the loaded posts before it publishes, so they are asked for again here to show what the
    // backend still holds.
    if (self && social) {
        social->refreshOwnPosts(userId); // not awaited
    }
}

// ---- Compose sheet and picker ---------------------------------------------------------------------

QVariantMap OwnProfileState::composeForPost(int postIndex) const
{
    const QList<PostFeedItem> list = shownPosts();
    if (postIndex < 0 || postIndex >= list.size()) {
        return {};
    }
    const PostFeedItem& post = list[postIndex];
    // The roster's current name and points win over those stored with the post; the post's own
    // data fill in when no roster matches.
    const ArmyListMetadata summary = matchOf(post).value_or(syntheticMetadata(post));
    const bool existing = post.postId >= 1;
    QString caption = post.caption.value_or(QString());
    // Only a caption that is unset falls back to the stored one. A caption that is set but empty
    // stays empty, so a deliberately cleared text doesn't come back.
    if (!post.caption && m_services.rosters) {
        caption = m_services.rosters->publicListCaptions().value(summary.id).toString();
    }
    // submitComposeAsync gets this map back and takes the roster id, the post id, its owner and
    // the choice between update and new post from it.
    return QVariantMap{{QStringLiteral("rosterId"), summary.id},
                       {QStringLiteral("name"), summary.name},
                       {QStringLiteral("line"), pointsLine(summary.points, summary.gameSystemName)},
                       {QStringLiteral("existing"), existing},
                       {QStringLiteral("postId"), post.postId},
                       {QStringLiteral("postUserId"), post.userId},
                       {QStringLiteral("title"), existing ? QStringLiteral("Edit post") : QStringLiteral("New post")},
                       {QStringLiteral("button"), existing ? QStringLiteral("Update") : QStringLiteral("Post")},
                       {QStringLiteral("caption"), caption}};
}

QVariantMap OwnProfileState::composeForRoster(const QString& rosterId) const
{
    if (!m_services.rosters) {
        return {};
    }
    for (const ArmyListMetadata& s : m_services.rosters->armyListMetadata()) {
        if (s.id == rosterId) {
            return QVariantMap{{QStringLiteral("rosterId"), s.id},
                               {QStringLiteral("name"), s.name},
                               {QStringLiteral("line"), pointsLine(s.points, s.gameSystemName)},
                               {QStringLiteral("existing"), false},
                               {QStringLiteral("postId"), 0},
                               {QStringLiteral("title"), QStringLiteral("New post")},
                               {QStringLiteral("button"), QStringLiteral("Post")},
                               {QStringLiteral("caption"),
                                m_services.rosters->publicListCaptions().value(s.id).toString()}};
        }
    }
    // An unknown id gives an empty map, which submitComposeAsync refuses for lack of a rosterId.
    return {};
}

void OwnProfileState::submitCompose(const QVariantMap& compose, const QString& caption)
{
    submitComposeAsync(compose, caption); // not awaited
}

QCoro::Task<bool> OwnProfileState::submitComposeAsync(QVariantMap compose, QString caption)
{
    // Both arguments are taken by value, because the caller's objects may be gone when the
    // coroutine resumes. A new post is stored as a public roster and goes out with a full publish;
    // an existing one has only its caption changed on the backend.
    QPointer<OwnProfileState> self(this);
    const QString rosterId = compose.value(QStringLiteral("rosterId")).toString();
    IRosterRepository* rosters = m_services.rosters;
    if (rosterId.isEmpty() || !rosters) {
        co_return false;
    }
    if (!compose.value(QStringLiteral("existing")).toBool()) {
        LoggingService::info(QStringLiteral("New post: \"%1\" id=%2")
                                 .arg(compose.value(QStringLiteral("name")).toString(), rosterId));
        // Must finish before publish, which collects the public rosters and their captions from
        // the repository.
        auto add = rosters->addPublicListWithCaption(rosterId, caption);
        co_await std::move(add);
        if (!self) {
            co_return false;
        }
        // The sheet closes as soon as the post is stored and doesn't wait for the publish, which
        // reports its own outcome through notices. The true below therefore says that the publish
        // has run, not that it succeeded.
        emit composeClosed();
        auto run = publish(false);
        co_await std::move(run);
        co_return true;
    }
    const qint64 postId = compose.value(QStringLiteral("postId")).toLongLong();
    LoggingService::info(QStringLiteral("Patch post caption: postId=%1").arg(postId));
    try {
        auto update = m_services.social->updatePostCaption(compose.value(QStringLiteral("postUserId")).toString(),
                                                           postId, caption);
        co_await std::move(update);
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        LoggingService::error(QStringLiteral("Patch post caption failed: postId=%1 %2").arg(postId).arg(text));
        // composeClosed isn't emitted on this path, so the sheet isn't told to close and the text
        // can be sent again.
        if (self && m_services.notifier) {
            m_services.notifier->showError(QStringLiteral("Error"), QStringLiteral("Failed to update caption: ") + text);
        }
        co_return false;
    }
    LoggingService::info(QStringLiteral("Patch post caption success: postId=%1").arg(postId));
    // The backend has accepted the caption, so the answer is true even though nobody is left to
    // update.
    if (!self) {
        co_return true;
    }
    // Stored, not only held: the next publish sends the captions kept on disk,
    // and an old one there would overwrite the post's new caption.
    if (rosters->publicListIds().contains(rosterId)) {
        auto store = rosters->addPublicListWithCaption(rosterId, caption);
        co_await std::move(store);
        if (!self) {
            co_return true;
        }
    }
    emit composeClosed();
    if (m_userId) {
        m_services.social->refreshOwnPosts(*m_userId); // not awaited
    }
    co_return true;
}

QVariantMap OwnProfileState::removalFor(int postIndex) const
{
    const QList<PostFeedItem> list = shownPosts();
    if (postIndex < 0 || postIndex >= list.size()) {
        return {};
    }
    // Falls back to the post's own data, so a post can be removed even if its roster is no longer
    // here.
    const ArmyListMetadata summary = matchOf(list[postIndex]).value_or(syntheticMetadata(list[postIndex]));
    return QVariantMap{
        {QStringLiteral("rosterId"), summary.id},
        {QStringLiteral("name"), summary.name},
        {QStringLiteral("question"), QStringLiteral("Remove \"%1\" from your public profile?").arg(summary.name)}};
}

void OwnProfileState::removePost(const QVariantMap& removal)
{
    removePostAsync(removal); // not awaited
}

QCoro::Task<> OwnProfileState::removePostAsync(QVariantMap removal)
{
    const QString id = removal.value(QStringLiteral("rosterId")).toString();
    if (id.isEmpty() || !m_services.rosters) {
        co_return;
    }
    LoggingService::info(
        QStringLiteral("Remove post: \"%1\" id=%2").arg(removal.value(QStringLiteral("name")).toString(), id));
    // Toggled only while it is listed: toggling an id that isn't there would add the roster
    // instead of removing it.
    if (m_services.rosters->publicListIds().contains(id)) {
        m_services.rosters->togglePublicListId(id);
    }
    // Without the loaded posts the page falls back to the chosen rosters, which no longer include
    // this one, so the post disappears before the backend has answered.
    if (m_services.social) {
        m_services.social->clearOwnPosts();
    }
    // There is no request for a single removal: the full list is published again without this
    // roster.
    auto run = publish(false);
    co_await std::move(run);
}

void OwnProfileState::removeFromPicker(const QString& rosterId)
{
    removeFromPickerAsync(rosterId); // not awaited
}

QCoro::Task<> OwnProfileState::removeFromPickerAsync(QString rosterId)
{
    QPointer<OwnProfileState> self(this);
    if (!m_services.rosters) {
        co_return;
    }
    m_services.rosters->togglePublicListId(rosterId);
    auto run = publish(false);
    co_await std::move(run);
    // Unlike the compose sheet, the picker is told to close only after the publish has ended,
    // whatever its outcome.
    if (self) {
        emit pickerClosed();
    }
}

void OwnProfileState::openPost(int postIndex)
{
    const QList<PostFeedItem> list = shownPosts();
    if (postIndex < 0 || postIndex >= list.size()) {
        return;
    }
    // A post without a matching roster does nothing when tapped, in line with canOpen being false
    // in posts.
    if (auto match = matchOf(list[postIndex])) {
        openList(*match); // not awaited
    }
}

void OwnProfileState::openFollowList(const QString& kind)
{
    if (!m_userId) {
        return;
    }
    // Any kind other than "followers" is passed on as "following", together with the matching
    // count.
    const bool followers = kind == QLatin1String("followers");
    emit followListRequested(*m_userId, followers ? QStringLiteral("followers") : QStringLiteral("following"),
                             followers ? this->followers() : following());
}

QCoro::Task<> OwnProfileState::openList(ArmyListMetadata summary)
{
    // First makes sure that the list's game system is downloaded, then loads the full roster and
    // navigates to it. Where the host gives no way to ask for downloaded systems, the first step
    // is skipped.
    QPointer<OwnProfileState> self(this);
    try {
        if (m_services.downloadedGameSystems) {
            auto names = m_services.downloadedGameSystems();
            const QStringList downloaded = co_await std::move(names);
            if (!self) {
                co_return;
            }
            if (!downloaded.contains(summary.gameSystemName)) {
                emit gameSystemRequired(QStringLiteral("The game system \"%1\" is required to open this list. "
                                                       "Download it from the Build tab.")
                                            .arg(summary.gameSystemName));
                co_return;
            }
        }
    } catch (const std::exception& e) {
        // A failed check ends the attempt with a log entry only, while a failure to load the
        // roster below is also shown to the user.
        LoggingService::error(QStringLiteral("Error checking game system for list: ") + failureText(e));
        co_return;
    }
    try {
        auto load = m_services.rosters->loadFullArmyList(summary.id);
        ArmyListPtr roster = co_await std::move(load);
        if (self && m_services.navigate) {
            m_services.navigate(QStringLiteral("/view-roster"), QVariant::fromValue(roster));
        }
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        LoggingService::error(QStringLiteral("Failed to open list %1: %2").arg(summary.id, text));
        if (self && m_services.notifier) {
            m_services.notifier->showError(QStringLiteral("Error"), QStringLiteral("Could not open list: ") + text);
        }
    }
}

// ---- Sharing --------------------------------------------------------------------------------------

QString OwnProfileState::profileLink(const QString& shareSite, const QString& username)
{
    // One path segment, whatever the field holds: "/" or "?" never reach the address.
    return shareSite + QStringLiteral("/p/") + QString::fromUtf8(QUrl::toPercentEncoding(username.trimmed()));
}

QString OwnProfileState::qrFileName(const QString& username)
{
    QString safe;
    for (const QChar c : username.trimmed()) {
        // Only ASCII letters, digits, "_", "-" and "." are kept; every other UTF-16 unit becomes
        // an underscore. "Iron Wolf/7" gives "qr_profile_Iron_Wolf_7.png", so a slash can't lead
        // into another folder.
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                           || c == u'_' || c == u'-' || c == u'.';
        safe += plain ? c : QLatin1Char('_');
    }
    return QStringLiteral("qr_profile_") + safe + QStringLiteral(".png");
}

std::optional<OwnProfileState::ShareOutcome> OwnProfileState::prepareShare()
{
    // Works on the text in the field, which may not be published yet. On success the link and the
    // file are kept in m_share for the copy, save and close actions; on failure the user has been
    // told and m_share is unchanged.
    const QString username = m_username.trimmed();
    if (username.isEmpty()) {
        notify(kProfileTitle, QStringLiteral("Set a username before sharing"));
        return std::nullopt;
    }
    try {
        const QString link = profileLink(m_services.shareSite, username);
        const QImage image = qrImage(link, 200);
        if (image.isNull()) {
            throw KindedError(QStringLiteral("Failed to generate QR code image"));
        }
        const QString folder = m_services.tempDir.isEmpty() ? QDir::tempPath() : m_services.tempDir;
        const QString file = QDir(folder).filePath(qrFileName(username));
        // Encoded in memory first, so a failed encoding leaves the file untouched and the write
        // gets the complete image.
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
            throw KindedError(QStringLiteral("Could not write %1").arg(file));
        }
        // The shared temporary folder is swept of no one else's files: only
        // what a killed write of this very file left.
        removeUnfinishedWrites(file);
        writeFileWholeOrThrow(file, png);
        m_share = ShareOutcome{link, file};
        return m_share;
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        LoggingService::error(QStringLiteral("Share profile dialog error: ") + text);
        notify(QStringLiteral("Share"), QStringLiteral("Failed to generate link: ") + text);
        return std::nullopt;
    }
}

void OwnProfileState::share()
{
    // Every call ends in one of the two signals, so the page can wait for either.
    if (auto outcome = prepareShare()) {
        emit shareReady(outcome->link, QUrl::fromLocalFile(outcome->file));
    } else {
        emit shareFailed();
    }
}

void OwnProfileState::copyShareLink()
{
    // Does nothing without a prepared share, or where the host offers no clipboard; the notice
    // appears only after the copy was handed over.
    if (m_share && m_services.copyText) {
        m_services.copyText(m_share->link);
        notify(QStringLiteral("Copied"), QStringLiteral("Link copied to clipboard"));
    }
}

void OwnProfileState::saveShareImage()
{
    if (m_share && m_services.saveFile) {
        m_services.saveFile(m_share->file);
    }
}

void OwnProfileState::closeShare()
{
    // The file goes first, as its path is held only in m_share. A second call finds nothing and
    // does nothing.
    if (m_share) {
        QFile::remove(m_share->file); // a failure leaves the file; the dialog closes all the same
        m_share.reset();
    }
}

} // namespace varnhold
