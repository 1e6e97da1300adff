/*
 * Checks and rewrites names before they become part of a request path or a file path. Some
 * functions judge the text alone, while staysInsideFolder also asks the file system where a path
 * really leads. checkedChildPath joins both kinds: the name must be plain, and the resolved path
 * must lie in the folder. parseRepositoryUrl takes a web address apart and puts the pieces through
 * the owner, repository and branch checks. Refusals come back as false or an empty string, except
 * from parseRepositoryUrl, which throws.
 */
#include "gamedata/github_names.h"

#include "gamedata/service_error.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace varnhold {

bool isValidBranchName(const QString& branch)
{
    if (branch.isEmpty() || branch == QLatin1String("@")) {
        return false;
    }
    if (branch.startsWith(QLatin1Char('.')) || branch.startsWith(QLatin1Char('-'))
        || branch.endsWith(QLatin1Char('.')) || branch.endsWith(QLatin1String(".lock"))
        || branch.contains(QLatin1String("..")) || branch.contains(QLatin1String("@{"))) {
        return false;
    }
    // Characters beyond ASCII pass. "feature/x" is refused at its slash, although git allows it,
    // because the name has to be a single path component.
    for (const QChar c : branch) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || QStringLiteral(" ~^:?*[\\/").contains(c)) {
            return false;
        }
    }
    return true;
}

bool isValidRepositoryPart(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // Explicit ASCII ranges, since QChar::isLetter would also let accented and non-Latin
        // letters through.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '.' || u == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

QString encodePathSegment(const QString& name)
{
    // The encoded form is pure ASCII, so Latin-1 loses nothing. A slash is encoded too: "a/b"
    // becomes "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString cleanRepositoryFilePath(const QString& repositoryPath)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QStringList out;
    for (QString part : repositoryPath.split(QLatin1Char('/'))) {
        for (QChar& c : part) {
            if (forbidden.contains(c)) {
                c = QLatin1Char('_');
            }
        }
        // Tested after the replacement, so "data/a:b.cat" becomes "data/a_b.cat" and passes.
        // "a//b" has an empty component, which refuses the whole path instead of dropping that
        // part.
        if (!isPlainName(part)) {
            return {};
        }
        out << part;
    }
    return out.join(QLatin1Char('/'));
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    const QString p = QDir::cleanPath(path);
    QString f = QDir::cleanPath(folder);
    // The closing slash keeps "/lib/data2" from counting as inside "/lib/data".
    if (!f.endsWith(QLatin1Char('/'))) {
        f += QLatin1Char('/');
    }
    // The size test matters for the root folder: "/" starts with "/" but is not strictly inside
    // it.
    return p.startsWith(f) && p.size() > f.size();
}

bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) {
        return false;
    }
    // On Windows "C:x" names a place on another drive even without a slash. "ab:c" is not caught
    // here, as its colon is not the second character.
    const bool drive = name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
    return !drive;
}

bool staysInsideFolder(const QString& path, const QString& folder)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty()) {
        return true; // nothing there to read
    }
    // The folder is resolved as well; if it were itself reached through a link, its own files
    // would otherwise seem to lie outside it.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    return !realFolder.isEmpty() && isInsideFolder(real, realFolder);
}

QString checkedChildPath(const QString& folder, const QString& name, const QString& suffix)
{
    if (!isPlainName(name)) {
        return {};
    }
    // Only the name has to be plain; the suffix is joined as it stands.
    const QString path = folder + QLatin1Char('/') + name + suffix;
    return staysInsideFolder(path, folder) ? path : QString();
}

RepositoryAddress parseRepositoryUrl(const QString& text, const QString& webBase)
{
    const QUrl uri(text.trimmed(), QUrl::StrictMode);
    if (!uri.isValid()) {
        throw ServiceError(QStringLiteral("Invalid URL format"));
    }
    if (uri.host() != QUrl(webBase).host()) {
        throw ServiceError(QStringLiteral("Not a GitHub URL. Please enter a valid GitHub repository URL"));
    }
    // Empty parts are skipped, so a doubled or trailing slash does not shift the owner and
    // repository positions.
    const QStringList segments = uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 2) {
        throw ServiceError(QStringLiteral("Invalid GitHub URL format. Expected format: ") + webBase
                           + QStringLiteral("/owner/repository"));
    }
    RepositoryAddress a;
    a.owner = segments.at(0);
    a.repository = segments.at(1);
    // Cut before the name checks, so a repository given as just ".git" becomes empty and is
    // refused below.
    if (a.repository.endsWith(QLatin1String(".git"))) {
        a.repository.chop(4);
    }
    // "/me/rules/tree/dev" has four segments with "tree" third, so the branch is "dev".
    // "/me/rules" gives "main", and segments after the branch are ignored.
    a.branch = (segments.size() >= 4 && segments.at(2) == QLatin1String("tree")) ? segments.at(3)
                                                                                  : QStringLiteral("main");
    if (!isValidRepositoryPart(a.owner) || !isValidRepositoryPart(a.repository)) {
        throw ServiceError(QStringLiteral("Invalid repository or owner name format"));
    }
    if (!isValidBranchName(a.branch)) {
        throw ServiceError(QStringLiteral("Invalid branch name format"));
    }
    return a;
}

} // namespace varnhold
