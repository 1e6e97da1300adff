#pragma once

// The text form of a roster in five styles ("detailed", "wtc", "simple",
// "super_simple", "short"). The importer reads "detailed" and "wtc" back, so
// every blank and line break here is part of the format.

#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace varnhold {

struct TextExportOptions {
    bool includeUndeployed = false;
    bool skipWebLink = false;
};

// What a text export reads beside the roster itself.
struct TextExportContext {
    // The roster whose crusade state prices the points texts (the editor's current
    // roster); the exported roster when null.
    ArmyListPtr currentRoster;
    QString playerName;
    QString teamName;
    // Creates a share link for the "wtc" header; absent: no link line.
    std::function<QCoro::Task<QString>(ArmyListPtr)> makeWebLink;
    std::chrono::milliseconds webLinkLimit{10000};
};

using GearCounts = QList<QPair<QString, qint64>>;

// Gear of a selection, in order of first appearance, counts summed by text.
GearCounts collectWargear(const Selection& selection, const QString& style, bool isTopLevel = false);

// Throws std::runtime_error on a roster without forces.
QCoro::Task<QString> generateTextExport(ArmyListPtr roster, QString behavior, TextExportOptions options,
                                        TextExportContext context);

// The same without a web link, synchronously (never waits).
QString generateTextExportNow(const ArmyList& roster, const QString& behavior,
                              const TextExportOptions& options, const TextExportContext& context);

} // namespace varnhold
