// Every setting of the settings page, changed through the window, taking
// effect where the player looks, and kept across a restart.

#include "journey.h"
#include "steps.h"

#include "ui/widgets/app_colors.h"

#include <QQuickItem>
#include <QFont>
#include <QImage>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

void openSettings(Journey& j)
{
    j.click(j.item(QStringLiteral("settings-button")));
    j.item(QStringLiteral("settings-page"));
}

// Flips the settings page's switch (rolled into view) and waits for it to show the new state.
void flip(Journey& j, const QString& key, bool on)
{
    QQuickItem* toggle = j.scrollToItem(QStringLiteral("switch-") + key, j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(toggle, nullptr);
    if (toggle->property("checked").toBool() != on) {
        j.click(toggle);
    }
    ASSERT_TRUE(j.waitFor([&] { return toggle->property("checked").toBool() == on; })) << key.toStdString();
}

TEST(OfflineJourney, EverySettingTakesEffectAndStaysAfterARestart)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Settings Trial"), QStringLiteral("Imperium - Space Marines"));
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    // Swiped right, a unit is duplicated (while that is switched on).
    QQuickItem* squad = j.text(QStringLiteral("Intercessor Squad"));
    ASSERT_NE(squad, nullptr);
    j.drag(squad, QPointF(400, 0));
    EXPECT_TRUE(j.waitFor([&] { return j.item(QStringLiteral("roster-total"))->property("text").toString() == QStringLiteral("160 pts"); }))
        << "the swipe did not duplicate";
    j.shot(QStringLiteral("swiped-copy"));
    j.click(j.item(QStringLiteral("back-button")));
    openSection(j, QStringLiteral("All Lists"));
    ASSERT_FALSE(HasFatalFailure());

    openSettings(j);
    j.shot(QStringLiteral("settings"));
    // Every part of the page is made as written: no key handling hung on a dialog, which takes none.
    EXPECT_FALSE(j.warnings().join(u'\n').contains(QStringLiteral("Could not attach"))) << j.warnings().join(u'\n').toStdString();
    // A raised button draws its background under whichever renderer runs:
    // inside its left edge the colour differs from the card just outside it.
    {
        QQuickItem* logIn = j.item(QStringLiteral("account-log-in"));
        ASSERT_NE(logIn, nullptr);
        const QImage frame = j.window()->grabWindow();
        const QPointF inside = logIn->mapToScene(QPointF(4, logIn->height() / 2));
        const QPointF outside = logIn->mapToScene(QPointF(-6, logIn->height() / 2));
        EXPECT_NE(frame.pixelColor(inside.toPoint()), frame.pixelColor(outside.toPoint()))
            << "the Log In button has no background";
    }

    // The player's name and team, saved, go into the WTC text.
    j.typeInto(j.item(QStringLiteral("field-playerName")), QStringLiteral("Jo Journey"));
    j.typeInto(j.item(QStringLiteral("field-teamName")), QStringLiteral("Team Trail"));
    j.click(j.item(QStringLiteral("save-player-information")));

    // The display switches, each flipped from its default.
    flip(j, QStringLiteral("showFactionFolders"), true);
    flip(j, QStringLiteral("unitCardsStartExpanded"), false);
    flip(j, QStringLiteral("selectionGroupsStartExpanded"), false);
    flip(j, QStringLiteral("swipeToCopyEnabled"), false);
    // A larger text size, applied.
    QQuickItem* slider = j.scrollToItem(QStringLiteral("font-size-slider"), j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(slider, nullptr);
    j.clickAt(slider, QPointF(slider->width() * 0.75, slider->height() / 2));
    j.click(j.scrollToItem(QStringLiteral("apply-font-size"), j.item(QStringLiteral("settings-scroll"))));
    QQuickItem* sizeLabel = j.item(QStringLiteral("font-size-label"));
    EXPECT_TRUE(j.waitFor([&] { return sizeLabel->property("font").value<QFont>().pixelSize() > 14; }))
        << "the text did not grow";
    // Another theme: the window's colours follow.
    const QColor before = j.window()->grabWindow().pixelColor(5, 5);
    j.click(j.scrollTo(QStringLiteral("Cream"), j.item(QStringLiteral("settings-scroll"))));
    EXPECT_TRUE(j.waitFor([&] { return j.window()->grabWindow().pixelColor(5, 5) != before; }))
        << "the colours stayed";
    j.shot(QStringLiteral("settings-changed"));
    // In the cream theme too, switches and sliders take the palette's colours:
    // the accent's where on or chosen, and every switch that is off is drawn
    // like the others that are off.
    {
        QQuickItem* scroll = j.item(QStringLiteral("settings-scroll"));
        j.dragScrollBar(scroll, -20);
        const auto indicator = [](QQuickItem* control) {
            return control ? control->property("indicator").value<QQuickItem*>() : nullptr;
        };
        QQuickItem* on = j.scrollToItem(QStringLiteral("switch-showFactionFolders"), scroll);
        // (the accent, darkened where it would not stand out from the page)
        EXPECT_TRUE(drawsColour(j, indicator(on), AppColors::controls().switchOnTrack)) << "a switch that is on";
        QQuickItem* fontSize = j.scrollToItem(QStringLiteral("font-size-slider"), scroll);
        EXPECT_TRUE(drawsColour(j, fontSize, AppColors::accentColor())) << "the font size slider";
        QQuickItem* off = indicator(j.scrollToItem(QStringLiteral("switch-unitCardsStartExpanded"), scroll));
        ASSERT_NE(off, nullptr);
        const QImage frame = j.window()->grabWindow();
        const QColor offColour = frame.pixelColor(
            (off->mapToScene(QPointF(off->width() - 6, off->height() / 2)) * frame.devicePixelRatio()).toPoint());
        QQuickItem* overlay = j.scrollToItem(QStringLiteral("overlay-enable"), scroll);
        EXPECT_TRUE(drawsColour(j, indicator(overlay), offColour)) << "the overlay's switch is drawn otherwise";
        j.shot(QStringLiteral("cream-overlay-switch"));
    }

    // Where each shows: the faction's folder on the home screen ...
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Space Marines")));
    j.shot(QStringLiteral("faction-folder"));
    // The home screen's corner, in the cream theme.
    const QColor cream = j.window()->grabWindow().pixelColor(5, 5);
    // ... the unit card and option groups closed in the selection editor ...
    j.click(j.text(QStringLiteral("Settings Trial")));
    j.item(QStringLiteral("edit-roster-page"));
    QQuickItem* firstSquad = j.text(QStringLiteral("Intercessor Squad"));
    // ... no copy from a swipe now ...
    j.drag(firstSquad, QPointF(400, 0));
    j.settle();
    EXPECT_EQ(j.item(QStringLiteral("roster-total"))->property("text").toString(), QStringLiteral("160 pts"));
    j.click(j.text(QStringLiteral("Intercessor Squad")));
    j.item(QStringLiteral("selection-editor-page"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Intercessors")));
    EXPECT_FALSE(j.showsText(QStringLiteral("Objective Secured"))) << "the unit card opened";
    EXPECT_FALSE(j.showsText(QStringLiteral("Intercessor Sergeant"))) << "the option groups opened";
    j.shot(QStringLiteral("selection-editor-closed"));
    j.click(j.item(QStringLiteral("back-button")));
    // ... and the player in the WTC text.
    j.click(j.item(QStringLiteral("share-button")));
    j.click(j.text(QStringLiteral("Text")));
    j.click(j.text(QStringLiteral("WTC Text")));
    QQuickItem* shared = j.item(QStringLiteral("share-text-dialog"));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(j.waitFor([&] { return j.showsText(QStringLiteral("Jo Journey")) && j.showsText(QStringLiteral("Team Trail")); }))
        << "the WTC text lacks the player";
    j.shot(QStringLiteral("wtc-with-player"));
    j.click(j.text(QStringLiteral("Close")));

    // A restart keeps every one of them.
    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitForText(QStringLiteral("Space Marines")));
    EXPECT_EQ(j.window()->grabWindow().pixelColor(5, 5), cream) << "the theme was not kept";
    openSettings(j);
    EXPECT_EQ(j.item(QStringLiteral("field-playerName"))->property("text").toString(), QStringLiteral("Jo Journey"));
    EXPECT_EQ(j.item(QStringLiteral("field-teamName"))->property("text").toString(), QStringLiteral("Team Trail"));
    QQuickItem* scroll = j.item(QStringLiteral("settings-scroll"));
    for (const auto& [key, on] : {std::pair{"showFactionFolders", true}, std::pair{"unitCardsStartExpanded", false},
                                  std::pair{"selectionGroupsStartExpanded", false}, std::pair{"swipeToCopyEnabled", false}}) {
        QQuickItem* toggle = j.scrollToItem(QStringLiteral("switch-") + QLatin1String(key), scroll);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->property("checked").toBool(), on) << key;
    }
    // Where the last switch left the page depends on the window: bring the slider in.
    ASSERT_NE(j.scrollToItem(QStringLiteral("font-size-slider"), scroll), nullptr);
    EXPECT_TRUE(j.waitForText(QStringLiteral("Font Size: 165%")));
    j.shot(QStringLiteral("settings-after-restart"));
}

} // namespace
} // namespace varnhold::test
