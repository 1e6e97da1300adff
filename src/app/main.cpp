#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnhold"));
    QCoreApplication::setApplicationName(QStringLiteral("Varnhold"));

    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral(
        "import QtQuick\n"
        "Window { width: 1280; height: 720; visible: true; title: \"Varnhold\" }\n"));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return app.exec();
}
