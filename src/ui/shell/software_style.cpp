#include "software_style.h"

#include "core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlFile>
#include <QQuickWindow>
#include <QRegularExpression>

namespace varnhold {

namespace {

bool isStyleFile(const QUrl& url)
{
    const QString path = url.path();
    return path.endsWith(QLatin1String(".qml")) && path.contains(QLatin1String("/QtQuick/Controls/Material/"));
}

} // namespace

QString SoftwareStyleInterceptor::withoutEffects(const QString& qml)
{
    QString text = qml;
    // Every layer of the style holds an elevation shadow; without it the item draws itself.
    static const QRegularExpression layer(QStringLiteral("(\\blayer\\.enabled:)[^\\n]*"));
    text.replace(layer, QStringLiteral("\\1 false"));
    static const QRegularExpression ripple(QStringLiteral("(\\bRipple\\s*\\{)"));
    text.replace(ripple, QStringLiteral("\\1 visible: false;"));
    return text;
}

QUrl SoftwareStyleInterceptor::intercept(const QUrl& url, DataType type)
{
    if (type != QmlFile || !isStyleFile(url) || !m_folder.isValid()) {
        return url;
    }
    if (const auto served = m_served.constFind(url); served != m_served.constEnd()) {
        return *served;
    }
    QFile original(QQmlFile::urlToLocalFileOrQrc(url));
    if (!original.open(QIODevice::ReadOnly)) {
        return url;
    }
    const QString text = QString::fromUtf8(original.readAll());
    const QString patched = withoutEffects(text);
    if (patched == text) {
        m_served.insert(url, url);
        return url;
    }
    // Kept under the same relative path: the style's files import by module name only.
    const QString relative = url.path().mid(url.path().indexOf(QLatin1String("/QtQuick/Controls/Material/")) + 1);
    const QString target = QDir(m_folder.path()).filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Whole or not at all: a copy cut short would be loaded as the style.
    if (writeFileWhole(target, patched.toUtf8())) {
        return url;
    }
    const QUrl local = QUrl::fromLocalFile(target);
    m_served.insert(url, local);
    return local;
}

bool usesSoftwareRenderer()
{
    // The software renderer is a scene graph backend of its own; the graphics
    // API query answers for the hardware path only. Until the first window is
    // made, the backend query knows only a backend the program asked for, not
    // one the environment names.
    const auto software = [](const QString& name) {
        return name == QLatin1String("software") || name == QLatin1String("softwarecontext");
    };
    if (software(QQuickWindow::sceneGraphBackend())) {
        return true;
    }
    const QString named = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ? qEnvironmentVariable("QT_QUICK_BACKEND")
                                                                       : qEnvironmentVariable("QMLSCENE_DEVICE");
    return software(named.trimmed().toLower());
}

} // namespace varnhold
