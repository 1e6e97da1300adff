#pragma once

// The app's cloud clients pointed at the loopback stand-ins.

#include "cloud/cloud_settings.h"
#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "fakes/fake_cloud_stack.h"

#include <chrono>
#include <memory>

namespace varnhold::test {

inline CloudSettings settingsFor(const FakeCloudStack& stack)
{
    CloudSettings s;
    s.endpoints.identity = stack.identity.baseUrl();
    s.endpoints.secureToken = stack.identity.baseUrl();
    s.endpoints.documentStore = stack.documents.baseUrl();
    s.endpoints.backend = stack.backend.baseUrl();
    s.apiKey = FakeCloudStack::apiKey();
    s.requestLimit = std::chrono::milliseconds(3000);
    return s;
}

// A sync API signed in through `client`, which it keeps alive: tests often hold no other reference.
inline std::shared_ptr<ListSyncApiService> syncApiFor(const CloudSettings& settings,
                                                      std::shared_ptr<FirebaseRestService> client)
{
    auto tokens = ListSyncApiService::tokensOf(client);
    return ListSyncApiService::create(settings, [tokens, client]() { return tokens(); });
}

} // namespace varnhold::test
