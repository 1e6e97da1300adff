/*
 * Turns a download record into JSON and back, and derives its key from the url. Reading checks one
 * field after another and throws at the first that is absent or of the wrong type, except that the
 * branch may be left out.
 */
#include "gamedata/repository_info.h"

#include <QStringList>

#include <stdexcept>

namespace varnhold {

QString RepositoryInfo::key() const
{
    const QStringList parts = url.split(QLatin1Char('/'));
    // A web address of host, owner and repo splits into the scheme, an empty part between the two
    // slashes, host, owner and repo, so index 4 is repo and branch main gives repo_main.
    if (parts.size() < 5) {
        return {};
    }
    return parts.at(4) + QLatin1Char('_') + branch;
}

namespace {

QString requiredText(const Json& json, const char* name)
{
    auto it = json.find(name);
    if (it == json.end() || !it->is_string()) {
        throw std::runtime_error(std::string("Missing or invalid field: ") + name);
    }
    return fromStd(it->get<std::string>());
}

} // namespace

RepositoryInfo RepositoryInfo::fromJson(const Json& json)
{
    if (!json.is_object()) {
        throw std::runtime_error("Repository info is not an object");
    }
    RepositoryInfo info;
    info.url = requiredText(json, "url");
    const QString when = requiredText(json, "lastDownloaded");
    const auto time = parseIsoString(when);
    if (!time) {
        throw std::runtime_error("Invalid date format: " + when.toStdString());
    }
    info.lastDownloaded = *time;
    info.lastCommitSha = requiredText(json, "lastCommitSha");
    auto branch = json.find("branch");
    // Only an absent or null branch becomes main; an empty string is kept.
    if (branch == json.end() || branch->is_null()) {
        info.branch = QStringLiteral("main");
    } else if (branch->is_string()) {
        info.branch = fromStd(branch->get<std::string>());
    } else {
        throw std::runtime_error("Invalid field: branch");
    }
    return info;
}

Json RepositoryInfo::toJson() const
{
    Json j = Json::object();
    j["url"] = toStd(url);
    j["lastDownloaded"] = toStd(toLocalIsoString(lastDownloaded));
    j["lastCommitSha"] = toStd(lastCommitSha);
    j["branch"] = toStd(branch);
    return j;
}

} // namespace varnhold
