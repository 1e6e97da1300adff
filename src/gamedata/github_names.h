#pragma once

// Checks on names that arrive from the user's address or from the server and
// end up in request paths and folder names.

#include <QString>

namespace varnhold {

// A branch name by the git ref-name rules, and one path component (it names
// one library folder): no control characters, blank, "~^:?*[\" or "/", no
// "..", "@{", leading "." or "-", trailing "." or ".lock", not "@".
bool isValidBranchName(const QString& branch);

// Owner and repository names: ASCII letters, digits, "_", "." and "-", at
// least one; "." and ".." are refused, they would change the request path.
bool isValidRepositoryPart(const QString& name);

// Percent-encodes a name for one request-path segment.
QString encodePathSegment(const QString& name);

// The library path of a repository file: each "/"-component with the
// characters <>:"/\|?* replaced by "_". Empty when a component is empty, "."
// or "..", so that the file could land outside its folder.
QString cleanRepositoryFilePath(const QString& repositoryPath);

// True when `path` lies strictly inside `folder` (both absolute, cleaned).
bool isInsideFolder(const QString& path, const QString& folder);

// One file or folder name taken from data, safe to join to a folder: not
// empty, "." or "..", without "/", "\" or NUL, and no drive ("C:...").
bool isPlainName(const QString& name);

// True when `path` does not exist or, links followed, lies inside `folder`.
bool staysInsideFolder(const QString& path, const QString& folder);

// "<folder>/<name><suffix>" for a plain name; empty when the name is not
// plain or the path does not stay inside the folder. Names from game data go
// through here before they touch a file.
QString checkedChildPath(const QString& folder, const QString& name, const QString& suffix = {});

struct RepositoryAddress {
    QString owner;
    QString repository;
    QString branch;
};

// Reads a repository's web address as the "Add Game System" dialog accepts it
// (webBase: scheme and host of the service's web site). Throws ServiceError:
// "Invalid URL format", "Not a GitHub URL. Please enter a valid GitHub
// repository URL", "Invalid GitHub URL format. Expected format: <web>/owner/repository",
// "Invalid repository or owner name format", "Invalid branch name format".
RepositoryAddress parseRepositoryUrl(const QString& text, const QString& webBase);

} // namespace varnhold
