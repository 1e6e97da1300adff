#pragma once

#include "core/log_category.h"

#include <QString>

#include <stdexcept>

namespace varnhold {

inline constexpr LogCategory kRulesLog{"varnhold.rules"};

namespace rules {

// The rules database is not on this device (yet): expected until its first
// download, and reported once by the loading that found it missing.
class DatabaseMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A query's failure at error level (with the trace line under `tracePrefix`
// when given), or as a warning when it is only the missing database: that is
// expected before the first download, and its loading has reported it.
inline void logQueryFailure(const QString& message, const std::exception& error, const QString& tracePrefix = {})
{
    const QString text = message + QString::fromUtf8(error.what());
    if (dynamic_cast<const DatabaseMissing*>(&error)) {
        kRulesLog.warning(text);
        return;
    }
    kRulesLog.error(text);
    if (!tracePrefix.isEmpty()) {
        kRulesLog.error(tracePrefix + QStringLiteral("Stack trace: (not available)"));
    }
}

} // namespace rules
} // namespace varnhold
