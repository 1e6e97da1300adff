/*
 * Saves and reloads preferences through the real chain of controller, secure settings store and
 * storage service, with an in-memory credential store at the bottom. The harness owns that chain
 * for a whole test while controllers are created on top of it, so a second controller sees what
 * the first one stored, as after a restart.
 */
#include "engine/app_controller.h"
#include "engine/secure_device_settings_store.h"

#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

struct SecureHarness {
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(credentials);
    // Built from storage, which is built from credentials, so the declaration order matters.
    SecureDeviceSettingsStore settings{storage};

    SecureHarness()
    {
        // Retries wait no real time.
        storage->setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    }

    AppControllerServices services()
    {
        AppControllerServices s;
        s.deviceSettings = &settings;
        return s;
    }
};

} // namespace

TEST(SecurePreferences, DefaultsAreStoredOnceAndChangesSurviveARestart)
{
    SecureHarness h;
    {
        AppController first(h.services());
        run(first.loadAllPreferences());
        EXPECT_EQ(run(h.storage->getDeviceSetting(QStringLiteral("unitCardsStartExpanded"))), Json(true));
        EXPECT_EQ(run(h.storage->getDeviceSetting(QStringLiteral("fontSizeMultiplier"))), Json(1.0));
        run(first.savePreference(QStringLiteral("fontSizeMultiplier"), 1.3));
        run(first.savePreference(QStringLiteral("playerName"), "Ada"));
    }
    AppController second(h.services());
    run(second.loadAllPreferences());
    EXPECT_DOUBLE_EQ(second.fontSizeMultiplier(), 1.3);
    EXPECT_EQ(second.playerName(), QStringLiteral("Ada"));
    EXPECT_TRUE(second.swipeToCopyEnabled());
}

TEST(SecurePreferences, FailingStoreFallsBackToDefaults)
{
    SecureHarness h;
    // True is the opposite of the default, so a value read despite the failure would show.
    run(h.storage->saveDeviceSetting(QStringLiteral("showFactionFolders"), true));
    h.credentials->setFailing(true);
    AppController controller(h.services());
    run(controller.loadAllPreferences());
    EXPECT_FALSE(controller.showFactionFolders());
    EXPECT_DOUBLE_EQ(controller.fontSizeMultiplier(), 1.0);
}
