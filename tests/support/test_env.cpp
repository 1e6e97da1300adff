/*
 * Supplies the surroundings tests run in: the real game data located through environment
 * variables, a temporary data folder published through VARNHOLD_DATA_DIR, and a wait that keeps Qt
 * events flowing. The data folder variable is process-wide, so nested TempDataDir objects must end
 * in reverse order to restore the right value.
 */
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>

namespace varnhold::test {

QString bsdataDir()
{
    QString dir = qEnvironmentVariable("VARNHOLD_BSDATA");
    // The default counts only when the first variable is unset or empty; a first variable naming a
    // missing folder gives an empty result without trying the default.
    if (dir.isEmpty()) {
        dir = qEnvironmentVariable("VARNHOLD_BSDATA_DEFAULT");
    }
    if (dir.isEmpty() || !QDir(dir).exists()) {
        return {};
    }
    return QDir(dir).absolutePath();
}

bool realDataRequired()
{
    return qgetenv("CI") == "true";
}

std::string missingRealDataMessage()
{
    QString where;
    // Same order of lookup as bsdataDir(), so the message names the folder that was really tried.
    if (const QString given = qEnvironmentVariable("VARNHOLD_BSDATA"); !given.isEmpty()) {
        where = QStringLiteral("looked in VARNHOLD_BSDATA=") + given;
    } else if (const QString fallback = qEnvironmentVariable("VARNHOLD_BSDATA_DEFAULT"); !fallback.isEmpty()) {
        where = QStringLiteral("looked in VARNHOLD_BSDATA_DEFAULT=") + fallback;
    } else {
        where = QStringLiteral("neither VARNHOLD_BSDATA nor VARNHOLD_BSDATA_DEFAULT is set");
    }
    QString text = QStringLiteral("The wh40k-10e game data is missing (%1)").arg(where);
    if (realDataRequired()) {
        text += QStringLiteral("; under CI=true the tests that read it must run");
    }
    return text.toStdString();
}

TempDataDir::TempDataDir(const QString& parent) : m_dir(QDir(parent).filePath(QStringLiteral("varnhold-XXXXXX")))
{
    // Kept apart from the value, because an unset variable and one set to empty both read as empty
    // but are restored differently.
    m_hadPrevious = qEnvironmentVariableIsSet("VARNHOLD_DATA_DIR");
    m_previous = qgetenv("VARNHOLD_DATA_DIR");
    qputenv("VARNHOLD_DATA_DIR", m_dir.path().toUtf8());
}

TempDataDir::TempDataDir()
{
    m_hadPrevious = qEnvironmentVariableIsSet("VARNHOLD_DATA_DIR");
    m_previous = qgetenv("VARNHOLD_DATA_DIR");
    qputenv("VARNHOLD_DATA_DIR", m_dir.path().toUtf8());
}

TempDataDir::~TempDataDir()
{
    if (m_hadPrevious) {
        qputenv("VARNHOLD_DATA_DIR", m_previous);
    } else {
        qunsetenv("VARNHOLD_DATA_DIR");
    }
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!pred()) {
        if (deadline.hasExpired()) {
            // One last check, as the condition may have come true since the loop tested it.
            return pred();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool installRealGameSystem(const QString& dataDir)
{
    const QString source = bsdataDir();
    if (source.isEmpty()) {
        return false;
    }
    const QString target = dataDir + QStringLiteral("/BSData/wh40k-10e_main");
    QDir().mkpath(target);
    // Takes only files directly in the source folder, without descending into subfolders.
    QDirIterator it(source, QDir::Files);
    while (it.hasNext()) {
        it.next();
        // QFile::copy does not overwrite, so a file already in the target stays as it is.
        QFile::copy(it.filePath(), target + QLatin1Char('/') + it.fileName());
    }
    return true;
}

} // namespace varnhold::test
