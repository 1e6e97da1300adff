/*
 * Helpers the community screens share: two turn an exception into text, one awaits the signed-in
 * user's record, one ties a callback to account changes. Backend exceptions are told apart by a
 * dynamic_cast; others give their what() text.
 */
#include "social_ui_common.h"

#include "cloud/session_events.h"
#include "social/public_profile_api_service.h"

namespace varnhold {

QString socialErrorText(const std::exception& error)
{
    if (auto api = dynamic_cast<const PublicProfileApiException*>(&error)) {
        return api->toString();
    }
    return QString::fromUtf8(error.what());
}

QString socialErrorMessage(const std::exception& error)
{
    if (auto api = dynamic_cast<const PublicProfileApiException*>(&error)) {
        return api->message();
    }
    return QString::fromUtf8(error.what());
}

// The services are taken by value, so the suspended coroutine has its own copy while the look-up
// runs.
QCoro::Task<std::optional<QString>> signedInUserId(SocialUiServices services)
{
    if (!services.currentUser) {
        co_return std::nullopt;
    }
    try {
        auto lookup = services.currentUser();
        const std::optional<QVariantMap> user = co_await std::move(lookup);
        if (!user || user->value(QStringLiteral("isAnonymous")).toBool()) {
            co_return std::nullopt;
        }
        const QString id = user->value(QStringLiteral("localId")).toString();
        // A record without a localId counts as nobody signed in, so a returned id is never empty.
        if (id.isEmpty()) {
            co_return std::nullopt;
        }
        std::optional<QString> result = id;
        co_return result;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

void followSessionChanges(const SocialUiServices& services, QObject* owner, std::function<void()> follow)
{
    if (services.session) {
        QObject::connect(services.session, &SessionEvents::sessionChanged, owner, std::move(follow));
    }
}

} // namespace varnhold
