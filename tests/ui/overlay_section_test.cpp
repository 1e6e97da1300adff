// The video-overlay card's state over a real overlay service and device
// store in a temporary data folder: the switch, port changes, the colour
// texts, and the addresses.

#include "ui/settings/overlay_section_state.h"

#include "core/secure_storage_service.h"
#include "engine/secure_device_settings_store.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Port 0 lets the system choose. The probe stops listening when it goes out of scope, so the
// returned number can be bound by the caller.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The card's state and the service work on the same store, so a test can check what was saved by
// reading it directly. The store and service are declared before the state that uses them. Both
// spies record a title as argument 0 and a message as argument 1.
class OverlaySectionTest : public ::testing::Test {
protected:
    TempDataDir data;
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>();
    SecureDeviceSettingsStore store{storage};
    std::shared_ptr<OverlayService> service = std::make_shared<OverlayService>(&store);
    OverlaySectionState state{service, &store};
    QSignalSpy notes{&state, &OverlaySectionState::notify};
    QSignalSpy errors{&state, &OverlaySectionState::notifyError};

    void TearDown() override { service->stopServer(); }
};

TEST_F(OverlaySectionTest, PortFieldTable)
{
    run(state.load());
    struct Case {
        QString text;
        bool accepted;
        int port;
    };
    // The limits are tested with their neighbours: 1023 and 65536 are refused, 1024 and 65535
    // taken. Spaces around a number are dropped. The overlay is never switched on here, so no
    // server has to bind these ports.
    const Case cases[] = {
        {"1023", false, 8080}, {"65536", false, 8080}, {"abc", false, 8080}, {"", false, 8080},
        {"1024", true, 1024},  {"65535", true, 65535}, {" 9000 ", true, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        state.editPort();
        state.setPortText(c.text);
        run(state.changePortAsync());
        EXPECT_EQ(state.port(), c.port == 8080 ? state.port() : c.port);
        EXPECT_EQ(state.editingPort(), !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(errors.last().at(0).toString(), QStringLiteral("Invalid Port"));
            // A refused text is replaced by the port in force, while the field stays open for
            // another try.
            EXPECT_EQ(state.portText(), QString::number(state.port()));
        }
        // Closes the field a refused row left open, so the next row starts from the same point.
        state.cancelPortEdit();
    }
    // The last accepted row is what remains stored, as the number 9000 and not as the typed text.
    EXPECT_EQ(run(store.readDeviceSetting(kOverlayPortKey)), std::optional<Json>(Json(9000)));
}

TEST_F(OverlaySectionTest, SwitchAndRestartOnANewPortAndTakenPorts)
{
    // Stored before load(), so the state starts out with a port that is known to be free.
    const int first = freePort();
    run(store.writeDeviceSetting(kOverlayPortKey, Json(first)));
    run(state.load());
    run(state.toggleOverlayAsync(true));
    EXPECT_TRUE(state.overlayEnabled());
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(notes.last().at(1).toString(), QStringLiteral("Overlay server started at http://localhost:%1").arg(first));

    const int second = freePort();
    state.editPort();
    state.setPortText(QString::number(second));
    run(state.changePortAsync());
    // Changing the port while the overlay is on also moves the running server to it.
    EXPECT_EQ(service->port(), second);
    EXPECT_TRUE(service->isRunning());

    // Keeps listening until the test ends, so both the restart and the later start find the port
    // taken.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    state.editPort();
    state.setPortText(QString::number(holder.serverPort()));
    run(state.changePortAsync());
    EXPECT_FALSE(state.overlayEnabled());
    EXPECT_EQ(errors.last().at(1).toString(),
              QStringLiteral("Failed to restart server on port %1.").arg(holder.serverPort()));

    // The taken port stays the chosen one, so switching on fails again, this time with the message
    // for a start and not for a restart.
    run(state.toggleOverlayAsync(true));
    EXPECT_FALSE(state.overlayEnabled());
    EXPECT_EQ(errors.last().at(1).toString(), QStringLiteral("Failed to start overlay server. Port may be in use."));
    // The stored flag says what the player asked for, not whether the server runs: the failed
    // starts switch the card off but leave true in the store.
    EXPECT_EQ(run(store.readDeviceSetting(kOverlayEnabledKey)), std::optional<Json>(Json(true)));
}

// The switch, the port and the looks on a full disk: the switch's failure is
// the page's own "Failed to toggle overlay server" and the server stays off;
// the port and the looks are refused in the disk's words.
TEST(OverlaySectionOnAFullDisk, TheSwitchAndThePortAreRefusedSaidAndShownAsStored)
{
    SmallFileSystem disk(512 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    // The data folder lies on the small disk, so the settings are written there. That is why this
    // test builds its own objects instead of using the fixture.
    const TempDataDir data(disk.path());
    auto storage = std::make_shared<SecureStorageService>();
    SecureDeviceSettingsStore store{storage};
    auto service = std::make_shared<OverlayService>(&store);
    OverlaySectionState state{service, &store};
    QSignalSpy errors{&state, &OverlaySectionState::notifyError};
    // Saved while there is still room, so the refused change below has a stored port to fall back
    // to.
    run(store.writeDeviceSetting(kOverlayPortKey, Json(freePort())));
    run(state.load());
    const int port = state.port();

    disk.fillLeaving(0);
    LogCapture log;
    run(state.toggleOverlayAsync(true));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.last().at(0).toString(), QStringLiteral("Error"));
    EXPECT_EQ(errors.last().at(1).toString(), QStringLiteral("Failed to toggle overlay server"));
    // The log line names what failed.
    const QStringList logged = log.messages(LogLevel::Severe).filter(QRegularExpression(QStringLiteral("^Error toggling overlay: ")));
    ASSERT_EQ(logged.size(), 1) << log.messages().join(u'|').toStdString();
    EXPECT_TRUE(logged.first().contains(QStringLiteral("The disk is full"))) << logged.first().toStdString();
    EXPECT_FALSE(state.overlayEnabled());
    EXPECT_FALSE(service->isRunning());

    state.editPort();
    state.setPortText(QString::number(port + 1));
    run(state.changePortAsync());
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.last().at(1).toString().startsWith(
        QStringLiteral("The port could not be saved.\nThe disk is full: ")))
        << errors.last().at(1).toString().toStdString();
    EXPECT_EQ(state.port(), port);
    EXPECT_EQ(state.portText(), QString::number(port));
    // Unlike an invalid number, a port that could not be saved closes the field and shows the
    // stored port again.
    EXPECT_FALSE(state.editingPort());

    // The looks show on the overlay at once; one that is not stored is said.
    state.setFontFamily(QStringLiteral("Roboto"));
    // The setter returns before its save is finished, so the third error has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 3; }));
    EXPECT_TRUE(errors.last().at(1).toString().startsWith(
        QStringLiteral("The overlay's looks could not be saved.\nThe disk is full: ")))
        << errors.last().at(1).toString().toStdString();
    disk.free();
    EXPECT_EQ(run(store.readDeviceSetting(kOverlayPortKey)), std::optional<Json>(Json(port)));
    // There is no fixture here to stop the server at the end.
    service->stopServer();
}

TEST(OverlaySectionColours, ReadingTable)
{
    struct Case {
        QString text;
        QColor colour;
    };
    // Eight hex digits start with the alpha, so #80ff8800 has alpha 128. A decimal alpha is scaled
    // to 255 and rounded: 0.95 gives 242.25, so 242, and 0.5 gives 127.5, so 128. A channel above
    // 255 keeps its low byte, 300 - 256 = 44. Other forms become opaque white, including names
    // such as "red" that QColor itself would know.
    const Case cases[] = {
        {"#ff8800", QColor(255, 136, 0, 255)},
        {"#80ff8800", QColor(255, 136, 0, 128)},
        {"#fff", QColor(255, 255, 255)},
        {"rgba(0, 0, 0, 0.95)", QColor(0, 0, 0, 242)},
        {"rgba(10,20,30,0.5)", QColor(10, 20, 30, 128)},
        {"rgba(300, 0, 0, 1)", QColor(44, 0, 0, 255)},
        {"rgb(1, 2, 3)", QColor(1, 2, 3, 255)},
        {"hsl(120, 50%, 50%)", QColor(255, 255, 255)},
        {"red", QColor(255, 255, 255)},
        {"#gggggg", QColor(255, 255, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The packed 8-bit values are compared, because QColor's own equality also looks at the
        // finer 16-bit channels.
        EXPECT_EQ(OverlaySectionState::parseColor(c.text).rgba(), c.colour.rgba());
    }
    // The alpha survives the round trip: 0.95 is read as 242, and 242 / 255 = 0.949 is written
    // with two decimals as 0.95.
    EXPECT_EQ(OverlaySectionState::colorToRgbaString(OverlaySectionState::parseColor("rgba(0, 0, 0, 0.95)")),
              QStringLiteral("rgba(0, 0, 0, 0.95)"));
    EXPECT_EQ(OverlaySectionState::colorToRgbaString(OverlaySectionState::parseColor("#FFFFFF")),
              QStringLiteral("rgba(255, 255, 255, 1.00)"));
}

TEST_F(OverlaySectionTest, AddressesSizesAndStoredLooks)
{
    run(state.load());
    EXPECT_EQ(state.recommendedSize(), QStringLiteral("1920x1080"));
    state.setResolutionIndex(1);
    state.setBaseFontSize(0.5);
    EXPECT_EQ(state.recommendedSize(), QStringLiteral("3840x2160"));
    EXPECT_EQ(state.separateSizes(), QStringLiteral("• Title: 1200x360  • Rules: 1600x1200  • Units: 1600x1920"));
    // No port was stored, so the address has the default 8080. The second player's pages differ by
    // the side in the query.
    EXPECT_EQ(state.player2Urls().at(2).toMap().value("url").toString(),
              QStringLiteral("http://localhost:8080/overlay-units.html?side=player2"));
    EXPECT_EQ(state.fontSizeText(), QStringLiteral("50%"));
    // The looks are saved in the background, so the store is read until both changes are in it.
    // Nothing may be stored yet on the first read, hence the check before the fields.
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = run(store.readDeviceSetting(kOverlaySettingsKey));
        return stored && (*stored)["resolution"] == "4k" && (*stored)["baseFontSize"] == 0.5;
    }));
    EXPECT_EQ(service->settings().resolution, OverlayResolution::Res4k);
}

} // namespace
