/*
 * One inline log category, shared by the files that include it.
 */
#pragma once

#include "core/log_category.h"

namespace varnhold {

inline constexpr LogCategory kUiLog{"varnhold.ui"};

} // namespace varnhold
