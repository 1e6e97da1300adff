#pragma once

#include "social_ui_services.h"

#include <QString>

#include <exception>

namespace varnhold {

// The whole text of a failure ("PublicProfileApiException(404): …" for the backend's).
QString socialErrorText(const std::exception& error);
// What a snackbar says: the backend's message, else the failure's text.
QString socialErrorMessage(const std::exception& error);

// The viewer's localId when a user is signed in and not anonymous; nothing
// when nobody is or the look-up fails.
QCoro::Task<std::optional<QString>> signedInUserId(SocialUiServices services);

// Calls `follow` (while `owner` lives) whenever the signed-in account changes.
void followSessionChanges(const SocialUiServices& services, QObject* owner, std::function<void()> follow);

} // namespace varnhold
