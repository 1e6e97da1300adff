/*
 * Gives the engine's sources one shared log category, named varnhold.engine.
 */
#pragma once

#include "core/log_category.h"

namespace varnhold {

inline constexpr LogCategory kEngineLog{"varnhold.engine"};

} // namespace varnhold
