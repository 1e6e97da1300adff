/*
 * Defines the one log category that the including game-data code shares.
 */
#pragma once

#include "core/log_category.h"

namespace varnhold {

inline constexpr LogCategory kGamedataLog{"varnhold.gamedata"};

} // namespace varnhold
