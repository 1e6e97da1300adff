/*
 * Holds a folder's ordered roster ids and turns folders into JSON and back. Reading is strict
 * about ids, names and the list's shape, where it throws, but lenient about times. The id list may
 * be absent as well as empty; the writer stores both as an empty array and the reader yields an
 * empty list, so a round trip loses the difference. Of the list helpers at the end, copyFolders
 * makes new objects, while liveFolders hands back the very ones it was given.
 */
#include "engine/folder.h"

#include "engine/internal/engine_log.h"

#include <stdexcept>

namespace varnhold {

Folder::Folder(QString id_, QString name_, std::optional<QStringList> ids,
               std::optional<TimePoint> created, std::optional<TimePoint> deleted)
    : id(std::move(id_)), name(std::move(name_)), armyListIds(std::move(ids)),
      createdAt(created), deletedAt(deleted)
{
}

// An absent list counts as holding nothing.
bool Folder::contains(const QString& armyListId) const
{
    return armyListIds && armyListIds->contains(armyListId);
}

QString folderTimeToString(TimePoint t)
{
    return toUtcIsoString(t);
}

Json Folder::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    Json ids = Json::array();
    if (armyListIds) {
        for (const auto& listId : *armyListIds) {
            ids.push_back(listId);
        }
    }
    // Written even when the list is absent, whereas the two times below get a key only when set.
    j["armyListIds"] = std::move(ids);
    if (createdAt) {
        j["createdAt"] = folderTimeToString(*createdAt);
    }
    if (deletedAt) {
        j["deletedAt"] = folderTimeToString(*deletedAt);
    }
    return j;
}

std::optional<TimePoint> Folder::_parseIsoDate(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = fromStd(value.get<std::string>());
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return parseIsoString(text);
}

Folder Folder::fromJson(const Json& json)
{
    if (!json.is_object()) {
        throw std::invalid_argument("folder record is not an object");
    }
    auto idIt = json.find("id");
    auto nameIt = json.find("name");
    if (idIt == json.end() || !idIt->is_string()) {
        throw std::invalid_argument("folder record without a textual id");
    }
    if (nameIt == json.end() || !nameIt->is_string()) {
        throw std::invalid_argument("folder record without a textual name");
    }
    // Starts with an empty list rather than an absent one, because the loop below appends through
    // the optional without checking it.
    Folder folder(fromStd(idIt->get<std::string>()), fromStd(nameIt->get<std::string>()),
                  QStringList());
    auto idsIt = json.find("armyListIds");
    if (idsIt != json.end() && !idsIt->is_null()) {
        if (!idsIt->is_array()) {
            throw std::invalid_argument("folder armyListIds is not a list");
        }
        for (const auto& element : *idsIt) {
            if (!element.is_string()) {
                throw std::invalid_argument("folder armyListIds holds a value that is not a text");
            }
            folder.armyListIds->append(fromStd(element.get<std::string>()));
        }
    }
    if (auto it = json.find("createdAt"); it != json.end()) {
        folder.createdAt = _parseIsoDate(*it);
    }
    // A deletion time that can't be read leaves deletedAt unset, and isTombstone then reports the
    // folder as live.
    if (auto it = json.find("deletedAt"); it != json.end()) {
        folder.deletedAt = _parseIsoDate(*it);
    }
    return folder;
}

// An id already in the list keeps its position; an absent list is created first.
void Folder::addArmyListId(const QString& armyListId)
{
    if (!armyListIds) {
        armyListIds = QStringList();
    }
    if (!armyListIds->contains(armyListId)) {
        armyListIds->append(armyListId);
    }
}

void Folder::removeArmyListId(const QString& armyListId)
{
    if (!armyListIds) {
        return;
    }
    const auto show = [](const QStringList& ids) {
        return QStringLiteral("[") + ids.join(QStringLiteral(", ")) + QStringLiteral("]");
    };
    kEngineLog.debug(QStringLiteral("Before removal: ") + show(*armyListIds));
    armyListIds->removeOne(armyListId);
    kEngineLog.debug(QStringLiteral("After removal: ") + show(*armyListIds));
}

void Folder::reorderList(const QString& armyListId, qsizetype newIndex)
{
    if (!armyListIds || !armyListIds->contains(armyListId)) {
        return;
    }
    // Removing before clamping makes the index count in the shortened list: moving A to 2 in [A,
    // B, C] leaves [B, C], and inserting at 2 gives [B, C, A]. An index of 9 is also cut to 2, and
    // a negative one becomes 0.
    armyListIds->removeOne(armyListId);
    newIndex = std::clamp<qsizetype>(newIndex, 0, armyListIds->size());
    armyListIds->insert(newIndex, armyListId);
}

Json foldersToJson(const QList<FolderPtr>& folders, bool includeAll)
{
    Json array = Json::array();
    for (const auto& folder : folders) {
        if (!folder || (!includeAll && folder->id == Folder::kAllId)) {
            continue;
        }
        array.push_back(folder->toJson());
    }
    return array;
}

QList<FolderPtr> foldersFromJson(const Json& json)
{
    if (!json.is_array()) {
        throw std::invalid_argument("folder list is not an array");
    }
    QList<FolderPtr> folders;
    folders.reserve(qsizetype(json.size()));
    for (const auto& element : json) {
        // One unreadable record throws out of the loop, so the caller gets the whole list or none
        // of it.
        folders.append(std::make_shared<Folder>(Folder::fromJson(element)));
    }
    return folders;
}

QList<FolderPtr> copyFolders(const QList<FolderPtr>& folders)
{
    QList<FolderPtr> copies;
    copies.reserve(folders.size());
    for (const auto& folder : folders) {
        // Null entries are dropped, so the result can be shorter than the input.
        if (folder) {
            copies.append(std::make_shared<Folder>(*folder));
        }
    }
    return copies;
}

// The result shares its folder objects with the input; a change made through one shows in the
// other.
QList<FolderPtr> liveFolders(const QList<FolderPtr>& folders)
{
    QList<FolderPtr> live;
    for (const auto& folder : folders) {
        if (folder && !folder->isTombstone()) {
            live.append(folder);
        }
    }
    return live;
}

} // namespace varnhold
