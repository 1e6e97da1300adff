#pragma once

#include "core/log_category.h"

namespace varnhold {

inline constexpr LogCategory kRulesLog{"varnhold.rules"};

} // namespace varnhold
