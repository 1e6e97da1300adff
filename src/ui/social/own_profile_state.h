#pragma once

// The signed-in player's own public profile page: loading it, publishing the
// details and the chosen rosters, the edit sheet with its links, the compose
// sheet and the list picker, and the share dialog's link and QR image. It
// outlives its view (switching tabs keeps it), so the view only reads it.

#include "gamedata/army_list.h"
#include "post_list_model.h"
#include "social/profile_publishing.h"
#include "social/social_records.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class FirebaseRestService;
class IRosterRepository;
class ISharePayloadSources;
class Notifier;
class PublicProfileApiService;
class SecureStorageService;

struct OwnProfileServices {
    std::shared_ptr<FirebaseRestService> identity;
    std::shared_ptr<PublicProfileApiService> social;
    IRosterRepository* rosters = nullptr;
    std::shared_ptr<SecureStorageService> store;
    std::shared_ptr<ISharePayloadSources> sources;
    Notifier* notifier = nullptr;
    // Opens a route of the profile tab ("/settings", "/profile", "/view-roster").
    std::function<void(const QString& route, const QVariant& arguments)> navigate;
    // The names of the downloaded game systems; none: every roster opens.
    std::function<QCoro::Task<QStringList>()> downloadedGameSystems;
    // The public share site (scheme and host), for the profile link.
    QString shareSite;
    // Where the QR image is written; empty: the system's temporary folder.
    QString tempDir;
    std::function<void(const QString&)> copyText;
    // The save-as of the QR image.
    std::function<void(const QString& file)> saveFile;
    int pollIntervalMs = 10000;
};

class OwnProfileState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool notSignedIn READ notSignedIn NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool publishing READ publishing NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(QString lastPublished READ lastPublished NOTIFY changed)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString bio READ bio NOTIFY changed)
    Q_PROPERTY(QString shownDisplayName READ shownDisplayName NOTIFY changed)
    Q_PROPERTY(bool displayNameMissing READ displayNameMissing NOTIFY changed)
    Q_PROPERTY(QString shownUsername READ shownUsername NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(int followers READ followers NOTIFY changed)
    Q_PROPERTY(int following READ following NOTIFY changed)
    Q_PROPERTY(QString userId READ userId NOTIFY changed)
    Q_PROPERTY(bool canOpenFollowLists READ canOpenFollowLists NOTIFY changed)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QVariantList links READ links NOTIFY changed)
    Q_PROPERTY(bool canAddLink READ canAddLink NOTIFY changed)
    Q_PROPERTY(QObject* postsModel READ postsObject CONSTANT)
    Q_PROPERTY(bool showEmptyPosts READ showEmptyPosts NOTIFY postsChanged)
    Q_PROPERTY(bool showPostsFailed READ showPostsFailed NOTIFY postsChanged)
    Q_PROPERTY(QVariantList pickerRows READ pickerRows NOTIFY postsChanged)

public:
    static constexpr int kMaxLinks = 5;

    explicit OwnProfileState(OwnProfileServices services = {}, QObject* parent = nullptr);
    ~OwnProfileState() override;
    // The collaborators, once the composition root has them.
    void attach(OwnProfileServices services);

    bool loading() const { return m_loading; }
    bool notSignedIn() const { return m_notSignedIn; }
    QString error() const { return m_error.value_or(QString()); }
    bool publishing() const { return m_publishing; }
    bool dirty() const { return m_dirty; }
    bool hasProfile() const { return m_metadata.has_value(); }
    QString lastPublished() const { return m_lastPublished.value_or(QString()); }
    QString usernameError() const { return m_usernameError.value_or(QString()); }
    QString username() const { return m_username; }
    QString displayName() const { return m_displayName; }
    QString bio() const { return m_bio; }
    QString shownDisplayName() const;
    // No display name yet: the card shows "Display name" as a prompt, not as a name.
    bool displayNameMissing() const { return m_displayName.trimmed().isEmpty(); }
    QString shownUsername() const;
    QString initials() const { return initialsFromDisplayName(m_displayName.trimmed()).value_or(QString()); }
    int followers() const { return m_metadata ? int(m_metadata->totalFollowers) : 0; }
    int following() const { return m_metadata ? int(m_metadata->totalFollowing) : 0; }
    // The lists are of the signed-in user: nothing to open before their id is known.
    bool canOpenFollowLists() const { return m_userId.has_value(); }
    int unreadCount() const { return m_unreadCount; }
    QString badgeText() const;
    QVariantList links() const;
    bool canAddLink() const { return m_links.size() < kMaxLinks; }
    // One row per shown post: index, postId, listName, caption, canOpen, rosterId.
    QVariantList posts() const;
    // The same posts for the cards, kept in step with posts().
    PostListModel* postsModel() { return &m_postsModel; }
    QObject* postsObject() { return &m_postsModel; }
    // "No posts yet" only when that is known: the own posts were fetched, or
    // the profile counts none or is not published yet.
    bool showEmptyPosts() const;
    // Nothing chosen here and the own posts could not be fetched: said
    // instead of "No posts yet".
    bool showPostsFailed() const;
    QVariantList pickerRows() const;
    QString userId() const { return m_userId.value_or(QString()); }
    std::optional<ProfileMetadata> metadata() const { return m_metadata; }
    QList<ProfileLink> linkList() const { return m_links; }

    static std::optional<QString> initialsFromDisplayName(const QString& text);

    // ---- For the view -------------------------------------------------------------------------
    // The view's first showing loads the profile; later ones keep the state.
    Q_INVOKABLE void start();
    // Each later showing (another tab and back, back from a page above)
    // asks again for the posts and the profile.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void load() { loadProfile(); }
    Q_INVOKABLE void publishDetails() { publish(true); }
    // Typing in the sheet's fields: every change marks unsaved edits.
    Q_INVOKABLE void setUsernameText(const QString& text);
    Q_INVOKABLE void setDisplayNameText(const QString& text);
    Q_INVOKABLE void setBioText(const QString& text);
    // The link dialog: false (and nothing changes) for a URL that is not http(s).
    Q_INVOKABLE bool saveLink(int editIndex, const QString& url, const QString& label);
    Q_INVOKABLE void removeLink(int index);
    // The edit sheet's main button: publishes the details when edits are unsaved.
    Q_INVOKABLE void finishEditing();
    // What the compose sheet shows for a post of the card, or a roster of the picker.
    Q_INVOKABLE QVariantMap composeForPost(int postIndex) const;
    Q_INVOKABLE QVariantMap composeForRoster(const QString& rosterId) const;
    Q_INVOKABLE void submitCompose(const QVariantMap& compose, const QString& caption);
    // What a post's removal takes away, fixed when the question is asked, so
    // that posts arriving meanwhile do not change which roster goes:
    // rosterId, name and the question.
    Q_INVOKABLE QVariantMap removalFor(int postIndex) const;
    // The remove confirmations were accepted.
    Q_INVOKABLE void removePost(const QVariantMap& removal);
    Q_INVOKABLE void removeFromPicker(const QString& rosterId);
    Q_INVOKABLE void openPost(int postIndex);
    Q_INVOKABLE void openFollowList(const QString& kind);
    Q_INVOKABLE void signIn();
    // The posts card's "Retry": the own posts fetched again.
    Q_INVOKABLE void retryPosts();
    Q_INVOKABLE void share();
    Q_INVOKABLE void copyShareLink();
    Q_INVOKABLE void saveShareImage();
    Q_INVOKABLE void closeShare();
    Q_INVOKABLE void notificationsSeen();
    // The poll runs while any view asks for it: a view made again (a tab
    // rebuilt after a sign-in) asks before the old one lets go.
    Q_INVOKABLE void setPolling(bool on);
    bool polling() const { return m_pollTimer.isActive(); }

    // ---- The operations, for tests and the view ----------------------------------------------
    QCoro::Task<> loadProfile();
    QCoro::Task<> publish(bool detailOnly = false);
    QCoro::Task<bool> submitComposeAsync(QVariantMap compose, QString caption);
    QCoro::Task<> removePostAsync(QVariantMap removal);
    QCoro::Task<> removeFromPickerAsync(QString rosterId);
    QCoro::Task<> loadUnreadCount();
    QCoro::Task<> pollMetadata();
    // The profile link and the QR image file; nothing when there is no user name.
    struct ShareOutcome {
        QString link;
        QString file;
    };
    std::optional<ShareOutcome> prepareShare();
    static QString profileLink(const QString& shareSite, const QString& username);
    static QString qrFileName(const QString& username);

signals:
    void changed();
    void postsChanged();
    // The view opens or closes its sheets and dialogs.
    void composeClosed();
    void pickerClosed();
    void shareReady(const QString& link, const QUrl& image);
    void shareFailed();
    void followListRequested(const QString& userId, const QString& kind, int count);
    // A roster to open needs a game system that is not downloaded.
    void gameSystemRequired(const QString& message);

private:
    // A sign-in or sign-out: the shown account goes at once, and a started
    // page loads the new one.
    void followSession();
    void markDirty();
    // The loaded profile into the fields; no edits left.
    void takeProfile(const ProfileMetadata& metadata);
    void syncPostsModel();
    void setUserError(std::optional<QString> message);
    void notify(const QString& title, const QString& message, int ms = 3000);
    QCoro::Task<> openList(ArmyListMetadata summary);
    std::optional<ArmyListMetadata> matchOf(const PostFeedItem& post) const;
    QList<PostFeedItem> shownPosts() const;
    // The own posts the social client holds are this user's.
    bool ownPostsKnown() const;
    QList<ArmyListMetadata> chosenRosters() const;
    static ArmyListMetadata syntheticMetadata(const PostFeedItem& post);

    OwnProfileServices m_services;
    ProfilePublisher m_publisher;
    PostListModel m_postsModel;
    QString m_username;
    QString m_displayName;
    QString m_bio;
    std::optional<ProfileMetadata> m_metadata;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_notSignedIn = false;
    bool m_publishing = false;
    bool m_dirty = false;
    // The player typed or changed a link here since the last load or publish
    // (a profile not found yet is dirty with the account's name alone).
    bool m_edited = false;
    std::optional<QString> m_lastPublished;
    QList<ProfileLink> m_links;
    std::optional<QString> m_userId;
    int m_unreadCount = 0;
    QTimer m_pollTimer;
    int m_pollingViews = 0;
    std::shared_ptr<ShareCache> m_shareCache = std::make_shared<ShareCache>();
    bool m_shareCacheLoaded = false;
    std::optional<QString> m_usernameError;
    std::optional<ShareOutcome> m_share;
    bool m_started = false;
    // The newest load: an older one still running drops what it gets.
    quint64 m_loads = 0;
};

} // namespace varnhold
