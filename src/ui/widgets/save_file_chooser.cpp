/*
 * Lists one folder at a time for a save dialog and turns the typed name into a file URL. start
 * settles the extension and a folder that exists, then show reads that folder; openFolder and goUp
 * also move by calling show. chosenFile remembers the folder when it hands out a URL, and the next
 * start opens there.
 */
#include "ui/widgets/save_file_chooser.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace varnhold {

void SaveFileChooser::start(const QString& suggestedName, const QString& filterLabel, const QString& extension)
{
    m_filterLabel = filterLabel;
    // Kept without its dot, because the filter, the label and chosenFile each add one: ".txt" and
    // "txt" both become "txt".
    m_extension = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    QString folder = m_lastFolder;
    // The remembered folder may have been removed since the last save, so it is tested again at
    // each start.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    // Needs m_extension set already, since show filters by it; its folderChanged also announces
    // the new filterText.
    show(folder);
    setFileName(suggestedName);
}

void SaveFileChooser::show(const QString& folder)
{
    m_folder = QDir::cleanPath(QDir(folder).absolutePath());
    m_entries.clear();
    const QDir dir(m_folder);
    const auto sortFlags = QDir::Name | QDir::IgnoreCase;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, sortFlags)) {
        m_entries.append(QVariantMap{{QStringLiteral("name"), info.fileName()}, {QStringLiteral("folder"), true}});
    }
    const QStringList filter = m_extension.isEmpty() ? QStringList() : QStringList{QStringLiteral("*.") + m_extension};
    for (const QFileInfo& info : dir.entryInfoList(filter, QDir::Files, sortFlags)) {
        m_entries.append(QVariantMap{{QStringLiteral("name"), info.fileName()}, {QStringLiteral("folder"), false}});
    }
    emit folderChanged();
}

bool SaveFileChooser::canGoUp() const { return !QDir(m_folder).isRoot(); }

void SaveFileChooser::setFileName(const QString& name)
{
    if (name != m_fileName) {
        m_fileName = name;
        emit fileNameChanged();
    }
}

bool SaveFileChooser::canSave() const
{
    const QString name = m_fileName.trimmed();
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/'))
           && !name.contains(QDir::separator());
}

QString SaveFileChooser::filterText() const
{
    return m_extension.isEmpty() ? m_filterLabel : QStringLiteral("%1 (*.%2)").arg(m_filterLabel, m_extension);
}

void SaveFileChooser::openFolder(const QString& name)
{
    // Only a folder listed here: a name from outside never leads elsewhere.
    if (name.contains(QLatin1Char('/')) || name == u"." || name == u"..") {
        return;
    }
    const QFileInfo target(QDir(m_folder).filePath(name));
    if (target.isDir()) {
        show(target.absoluteFilePath());
    }
}

void SaveFileChooser::goUp()
{
    QDir dir(m_folder);
    if (dir.cdUp()) {
        show(dir.absolutePath());
    }
}

QUrl SaveFileChooser::chosenFile()
{
    if (!canSave()) {
        return {};
    }
    QString name = m_fileName.trimmed();
    // suffix is what follows the last dot: with "txt" offered, "list.v2" becomes "list.v2.txt",
    // while "list.TXT" stays as typed.
    if (!m_extension.isEmpty() && QFileInfo(name).suffix().compare(m_extension, Qt::CaseInsensitive) != 0) {
        name += QLatin1Char('.') + m_extension;
    }
    m_lastFolder = m_folder;
    return QUrl::fromLocalFile(QDir(m_folder).filePath(name));
}

} // namespace varnhold
