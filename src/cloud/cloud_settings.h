#pragma once

#include "core/clock.h"
#include "core/endpoints.h"

#include <QString>

#include <chrono>
#include <memory>

namespace varnhold {

// How payload documents named by the backend may be fetched. Their addresses
// come from outside, so they are held to HTTPS, a time limit and a size cap,
// and never carry the user's token.
struct PayloadPolicy {
    // Plain HTTP to 127.0.0.1 / ::1 / localhost only; for the loopback fakes.
    bool allowLoopbackHttp = false;
    std::chrono::milliseconds limit{std::chrono::seconds(60)};
    qint64 maxBytes = 32 * 1024 * 1024;
};

// What the cloud clients are configured with; tests shorten the limits.
struct CloudSettings {
    Endpoints endpoints;
    QString apiKey;                  // FIREBASE_API_KEY, sent as the query parameter `key`
    QString projectId = QStringLiteral("varnhold"); // FIREBASE_PROJECT_ID

    // Requests the protocol leaves unbounded get this limit, so that a hung
    // peer never holds a screen forever.
    std::chrono::milliseconds requestLimit{std::chrono::seconds(30)};
    std::chrono::milliseconds lookupLimit{std::chrono::seconds(5)};
    std::chrono::milliseconds refreshLimit{std::chrono::seconds(10)};
    std::chrono::milliseconds currentUserLimit{std::chrono::seconds(8)};
    std::chrono::milliseconds flagLimit{std::chrono::seconds(3)};
    std::chrono::milliseconds tokenLookupLimit{std::chrono::seconds(10)}; // the sync client's token wait
    PayloadPolicy payloads;

    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();

    // Endpoints::current() and the `.env` values; logs the warning
    // "Firebase API key not found in .env file" when there is no key.
    static CloudSettings fromEnvironment();
};

} // namespace varnhold
