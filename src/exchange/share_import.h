#pragma once

// A roster another player shared, brought in from its link, its bare id or the
// text of its QR code. Every failure ends as a notice for the player.

#include "cloud/shared_army_list.h"
#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace varnhold {

// The share id in a share link (with or without scheme, query ignored), in any
// text with a "/" (the last piece), or the trimmed text itself.
QString extractListIdFromUrl(const QString& text, const QString& shareHost);

// "wh40k-10e" and branch aliases to the folder name of the downloaded data.
QString normalizeSharedGameSystemName(const QString& name);

struct ShareImportNotice {
    QString title;
    QString message;
};

struct ShareImportOutcome {
    ArmyListPtr roster;                     // null after a notice
    std::optional<ShareImportNotice> notice; // set exactly when there is no roster
};

struct ShareImportSources {
    std::function<bool()> isOnline;
    std::function<QCoro::Task<std::optional<SharedArmyList>>(QString)> fetch;
    std::function<QCoro::Task<QStringList>()> downloadedGameSystems;
    QString shareHost;
    // A share that takes longer, or whose roster is larger, is refused before parsing.
    std::chrono::milliseconds limit{std::chrono::seconds(30)};
    qint64 maxRosterBytes = 8 * 1024 * 1024;
    // Failure texts name the QR code, or the typed id.
    bool fromQrCode = true;
};

// The text of the first QR code in a still image or camera frame; none without one.
std::optional<QString> decodeQrText(const QImage& image);

QCoro::Task<ShareImportOutcome> importSharedList(ShareImportSources sources, QString text);

} // namespace varnhold
