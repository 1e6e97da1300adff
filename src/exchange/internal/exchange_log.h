/*
 * Defines the log category that exchange code such as PDF rendering writes to.
 */
#pragma once

#include "core/log_category.h"

namespace varnhold {

inline constexpr LogCategory kExchangeLog{"varnhold.exchange"};

} // namespace varnhold
