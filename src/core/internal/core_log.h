/*
 * Defines the one log category that the core sources share.
 */
#pragma once

#include "core/log_category.h"

namespace varnhold {

inline constexpr LogCategory kCoreLog{"varnhold.core"};

} // namespace varnhold
