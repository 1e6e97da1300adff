// The controller's saved unit default configurations.
//
// PENDING: the unit-defaults collaborator replaces this body.

#include "engine/app_controller.h"

namespace varnhold {

QCoro::Task<> AppController::loadAllUnitDefaults()
{
    co_return;
}

} // namespace varnhold
