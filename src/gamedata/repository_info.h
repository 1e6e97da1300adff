#pragma once

// The record of one game-data download, kept in repository_info.json.

#include "core/json.h"
#include "core/time_utils.h"

#include <QString>

namespace varnhold {

class RepositoryInfo {
public:
    QString url;           // web address of the repository (…/owner/repo[/tree/branch])
    TimePoint lastDownloaded{};
    QString lastCommitSha;
    QString branch = QStringLiteral("main");

    // url's fifth "/"-part + "_" + branch; empty when the url has fewer parts.
    QString key() const;

    // Throws std::runtime_error when a field is missing or malformed.
    static RepositoryInfo fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const RepositoryInfo&) const = default;
};

} // namespace varnhold
