/*
 * Checks that registering the ad service logs its start and returns before initialisation is done,
 * which then completes while the test waits; the locator is reset before and after to keep
 * services out of other tests.
 */
#include "core/admob_service.h"
#include "core/platform_name.h"
#include "core/service_locator.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/test_env.h"

using namespace varnhold;

TEST(AdMobService, RegistrationLogsAtOnceAndInitialisesWithoutBlocking)
{
    ServiceLocator::resetForTests(true);
    test::LogCapture log;
    auto ads = ServiceLocator::put<AdMobService>(makeService<AdMobService>(), true);
    EXPECT_TRUE(log.messages(LogLevel::Info).contains(QStringLiteral("AdMobService initializing on ") + platformName()));
    EXPECT_FALSE(ads->isInitialized()) << "started, not awaited";
    EXPECT_TRUE(test::waitUntil([&] { return ads->isInitialized(); }));
    ServiceLocator::resetForTests(true);
}
