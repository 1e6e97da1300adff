#pragma once

// The save that ends every change of a roster's or unit's notes and counters:
// the roster is stored, then its upload is asked for.

#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace varnhold {

class AppController;

// The upload is asked for even when the screen that made the change is gone by
// then; the controller outlives every screen.
QCoro::Task<> saveAndSync(AppController& controller, ArmyListPtr roster,
                          std::function<void(const QString& rosterId)> syncList);

} // namespace varnhold
