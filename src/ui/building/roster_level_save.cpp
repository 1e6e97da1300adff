/*
 * Stores the roster through the controller and, once that has finished, passes its id to the sync
 * callback if there is one.
 */
#include "ui/building/roster_level_save.h"

#include "engine/app_controller.h"

namespace varnhold {

QCoro::Task<> saveAndSync(AppController& controller, ArmyListPtr roster,
                          std::function<void(const QString& rosterId)> syncList)
{
    auto saving = controller.saveArmyList(roster);
    co_await std::move(saving);
    if (syncList) {
        syncList(roster->id);
    }
}

} // namespace varnhold
