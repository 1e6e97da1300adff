#pragma once

// The exports the roster editor offers (its export options dialog calls these).
// Each operation takes the roster to export, asks its own questions and shows its
// own messages, and catches its own failures (an "Export Failed" snackbar); none
// returns a result the caller reads.

#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QString>

namespace varnhold {

class IExportService {
public:
    virtual ~IExportService() = default;

    // behavior: "detailed", "wtc", "simple", "super_simple" or "short".
    virtual QCoro::Task<> exportText(ArmyListPtr roster, QString behavior = QStringLiteral("short"),
                                     bool includeUndeployed = false) = 0;
    virtual QCoro::Task<> showWebSharingDialog(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportRoszFile(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportRosterJson(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportPdf(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportToYellowScribe(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportToAuspexArray(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportToDaimonUnitCrunch(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportToArmyAssist(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportToAdeptusMinimus(ArmyListPtr roster) = 0;
    virtual QCoro::Task<> exportToGameDatacards(ArmyListPtr roster) = 0;
    // The WAR 40K tool.
    virtual QCoro::Task<> exportRosterJsonEncodedTest(ArmyListPtr roster) = 0;
};

} // namespace varnhold
