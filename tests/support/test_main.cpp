#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs inside a Qt application so that timers,
// coroutines and network replies have an event loop.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Widgets-based: the charts draw through a graphics scene.
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnhold"));
    QCoreApplication::setApplicationName(QStringLiteral("VarnholdTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
