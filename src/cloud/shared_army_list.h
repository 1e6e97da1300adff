#pragma once

// The payload of one shared roster: the roster XML and what a reader without
// the game data needs beside it (detachment, its rules and stratagems, four
// ready-made text exports).

#include "core/json.h"
#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace varnhold {

// What the payload takes from the rules database and the text exports; the
// layers above fill it. Each may throw.
class ISharePayloadSources {
public:
    virtual ~ISharePayloadSources() = default;
    // Arrays of stratagem objects, and of {name, description} rule objects.
    virtual QCoro::Task<Json> stratagemsOf(QString detachment) = 0;
    virtual QCoro::Task<Json> detachmentRulesOf(QString detachment) = 0;
    virtual QCoro::Task<Json> armyRulesOf(QString detachment) = 0;
    // The text export in "simple", "short", "detailed" or "wtc", without a web link.
    virtual QCoro::Task<QString> textExport(ArmyListPtr roster, QString style) = 0;
};

struct SharedArmyList {
    QString id;
    QString name;
    std::optional<QString> gameSystemName;
    std::optional<QString> catalogue;
    qint64 points = 0;
    QString rosterData;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> detachment;
    std::optional<QString> armyRules;       // JSON text of an array
    std::optional<QString> detachmentRules; // JSON text of an array
    std::optional<QString> stratagems;      // JSON text of an array
    std::optional<QString> simpleText;
    std::optional<QString> shortText;
    std::optional<QString> detailedText;
    std::optional<QString> wtcText;

    // Never fails: what cannot be had stays none. Without sources the rules
    // and texts stay none.
    static QCoro::Task<SharedArmyList> fromArmyList(ArmyListPtr roster, QString xml,
                                                    ISharePayloadSources* sources = nullptr);

    // The payload read back: the allowances of older payloads (`xml`,
    // `gameSystem`, points as text). Throws std::runtime_error on a field of
    // another type.
    static SharedArmyList parseSharePayload(const Json& payload, const QString& shareId);

    // The sixteen fields, none as null.
    Json toJson() const;
    // The body that creates a share. Throws when a rules text is not a JSON array.
    Json shareRequestBody() const;
};

} // namespace varnhold
