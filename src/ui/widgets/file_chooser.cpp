/*
 * Lists one directory at a time and turns a typed or picked name into a local file URL, either for
 * saving or for opening. Both ways of starting go through begin, which settles the mode and the
 * extensions, and then through show, which rebuilds the listing and signals the views. Browsing
 * goes through show as well; the folder is remembered for the next start only when chosenFile
 * accepts a name.
 */
#include "ui/widgets/file_chooser.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace varnhold {

void FileChooser::begin(const QString& filterLabel, const QStringList& extensions, bool opening)
{
    m_opening = opening;
    m_filterLabel = filterLabel;
    m_extensions.clear();
    for (const QString& extension : extensions) {
        m_extensions << (extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension);
    }
    // An empty extension, or a lone dot, counts as none: with an empty list, show filters no files
    // by name and chosenFile adds no suffix.
    m_extensions.removeAll(QString());
    // The remembered folder may be gone by now, so it is tested again before use.
    QString folder = m_lastFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    // Comes last because folderChanged makes views read the mode and the filter text too.
    show(folder);
}

void FileChooser::start(const QString& suggestedName, const QString& filterLabel, const QString& extension)
{
    begin(filterLabel, {extension}, false);
    setFileName(suggestedName);
}

void FileChooser::startOpen(const QString& filterLabel, const QStringList& extensions)
{
    begin(filterLabel, extensions, true);
    setFileName({});
}

void FileChooser::show(const QString& folder)
{
    m_folder = QDir::cleanPath(QDir(folder).absolutePath());
    m_entries.clear();
    const QDir dir(m_folder);
    const auto sortFlags = QDir::Name | QDir::IgnoreCase;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, sortFlags)) {
        m_entries.append(QVariantMap{{QStringLiteral("name"), info.fileName()}, {QStringLiteral("folder"), true}});
    }
    QStringList filter;
    for (const QString& extension : m_extensions) {
        filter << QStringLiteral("*.") + extension;
    }
    for (const QFileInfo& info : dir.entryInfoList(filter, QDir::Files, sortFlags)) {
        m_entries.append(QVariantMap{{QStringLiteral("name"), info.fileName()}, {QStringLiteral("folder"), false}});
    }
    emit folderChanged();
    // Whether a name can be opened depends on the folder too.
    emit fileNameChanged();
}

bool FileChooser::canGoUp() const { return !QDir(m_folder).isRoot(); }

void FileChooser::setFileName(const QString& name)
{
    if (name != m_fileName) {
        m_fileName = name;
        emit fileNameChanged();
    }
}

bool FileChooser::canAccept() const
{
    const QString name = m_fileName.trimmed();
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(QLatin1Char('/'))
        || name.contains(QDir::separator())) {
        return false;
    }
    // When opening, the name must exist here as a file, so a folder's name is refused; when
    // saving, it need not exist yet.
    return !m_opening || QFileInfo(QDir(m_folder).filePath(name)).isFile();
}

QString FileChooser::filterText() const
{
    if (m_extensions.isEmpty()) {
        return m_filterLabel;
    }
    QStringList globs;
    for (const QString& extension : m_extensions) {
        globs << QStringLiteral("*.") + extension;
    }
    return QStringLiteral("%1 (%2)").arg(m_filterLabel, globs.join(QLatin1Char(' ')));
}

void FileChooser::openFolder(const QString& name)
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

void FileChooser::goUp()
{
    QDir dir(m_folder);
    // At the root cdUp fails and the listing stays as it is.
    if (dir.cdUp()) {
        show(dir.absolutePath());
    }
}

QUrl FileChooser::chosenFile()
{
    if (!canAccept()) {
        return {};
    }
    QString name = m_fileName.trimmed();
    // The last suffix decides, whatever its case: with "json" offered, "list.v2" becomes
    // "list.v2.json", while "List.JSON" is kept.
    if (!m_opening && !m_extensions.isEmpty()
        && QFileInfo(name).suffix().compare(m_extensions.first(), Qt::CaseInsensitive) != 0) {
        name += QLatin1Char('.') + m_extensions.first();
    }
    m_lastFolder = m_folder;
    return QUrl::fromLocalFile(QDir(m_folder).filePath(name));
}

} // namespace varnhold
