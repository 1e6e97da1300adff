#include "ui/shell/software_style.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

using namespace varnhold;

namespace {

// A raised button, a switch and a menu of the Material style, as the app makes them.
const QByteArray kControls = R"QML(
import QtQuick
import QtQuick.Controls.Material
Item {
    Button { objectName: "raised"; text: "Raised" }
    Switch { objectName: "switch"; checked: true }
    Menu { objectName: "menu"; MenuItem { text: "Entry" } }
}
)QML";

struct Made {
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> root;
};

Made make(SoftwareStyleInterceptor* interceptor)
{
    Made made{std::make_unique<QQmlEngine>(), nullptr};
    if (interceptor) {
        made.engine->addUrlInterceptor(interceptor);
    }
    QQmlComponent component(made.engine.get());
    component.setData(kControls, QUrl(QStringLiteral("qrc:/varnhold/ui/SoftwareStyleProbe.qml")));
    made.root.reset(component.create());
    EXPECT_NE(made.root, nullptr) << qPrintable(component.errorString());
    return made;
}

// Every item under `item` that draws through a layer, and every visible ripple.
void effects(QQuickItem* item, int& layers, int& ripples)
{
    if (QQmlProperty(item, QStringLiteral("layer.enabled")).read().toBool()) {
        ++layers;
    }
    if (item->inherits("QQuickMaterialRipple") && item->isVisible()) {
        ++ripples;
    }
    for (QQuickItem* child : item->childItems()) {
        effects(child, layers, ripples);
    }
}

} // namespace

// The style's files are served with their shadows' layers and their ripples
// off, so that the software renderer draws every control whole; left alone,
// the same controls draw through layers.
TEST(SoftwareStyle, MaterialControlsLoseTheirLayersAndRipplesAndNothingElse)
{
    for (const bool intercepted : {false, true}) {
        SCOPED_TRACE(intercepted ? "intercepted" : "as shipped");
        SoftwareStyleInterceptor interceptor;
        Made made = make(intercepted ? &interceptor : nullptr);
        ASSERT_NE(made.root, nullptr);
        int layers = 0;
        int ripples = 0;
        for (const char* name : {"raised", "switch"}) {
            auto* control = made.root->findChild<QQuickItem*>(QString::fromLatin1(name));
            ASSERT_NE(control, nullptr);
            effects(control, layers, ripples);
        }
        auto* menu = made.root->findChild<QObject*>(QStringLiteral("menu"));
        ASSERT_NE(menu, nullptr);
        auto* menuBackground = menu->property("background").value<QQuickItem*>();
        ASSERT_NE(menuBackground, nullptr);
        effects(menuBackground, layers, ripples);
        if (intercepted) {
            EXPECT_EQ(layers, 0);
            EXPECT_EQ(ripples, 0);
        } else {
            EXPECT_GT(layers, 0);
            EXPECT_GT(ripples, 0);
        }
        // The rest of each control stays: the button keeps its text and its background.
        auto* raised = made.root->findChild<QQuickItem*>(QStringLiteral("raised"));
        EXPECT_EQ(raised->property("text").toString(), QStringLiteral("Raised"));
        EXPECT_NE(raised->property("background").value<QQuickItem*>(), nullptr);
    }
}

TEST(SoftwareStyle, OnlyLayerSwitchesAndRipplesChangeInAStyleFile)
{
    const QString text = QStringLiteral("Rectangle {\n"
                                        "    layer.enabled: control.enabled && control.Material.buttonColor.a > 0\n"
                                        "    layer.effect: ElevationEffect { elevation: 2 }\n"
                                        "    Ripple {\n        clipRadius: 2\n    }\n}\n");
    EXPECT_EQ(SoftwareStyleInterceptor::withoutEffects(text),
              QStringLiteral("Rectangle {\n"
                             "    layer.enabled: false\n"
                             "    layer.effect: ElevationEffect { elevation: 2 }\n"
                             "    Ripple { visible: false;\n        clipRadius: 2\n    }\n}\n"));
}

// The renderer named in the environment counts before any window is made
// (the app decides on the style's files before its first window): the
// backend query alone knows only what the program itself asked for.
TEST(SoftwareStyle, TheSoftwareRendererNamedInTheEnvironmentIsSeen)
{
    const QByteArray previous = qgetenv("QT_QUICK_BACKEND");
    const bool had = qEnvironmentVariableIsSet("QT_QUICK_BACKEND");
    for (const char* name : {"software", "Software", "softwarecontext"}) {
        qputenv("QT_QUICK_BACKEND", name);
        EXPECT_TRUE(usesSoftwareRenderer()) << name;
    }
    if (had) {
        qputenv("QT_QUICK_BACKEND", previous);
    } else {
        qunsetenv("QT_QUICK_BACKEND");
    }
}
