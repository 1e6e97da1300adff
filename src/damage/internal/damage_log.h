/*
 * Gives the damage code one shared log category, varnhold.damage.
 */
#pragma once

#include "core/log_category.h"

namespace varnhold {

inline constexpr LogCategory kDamageLog{"varnhold.damage"};

} // namespace varnhold
