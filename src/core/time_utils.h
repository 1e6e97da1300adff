#pragma once

// Timestamps that keep microseconds (QDateTime stops at milliseconds).

#include <QString>

#include <chrono>
#include <optional>

namespace varnhold {

using Microseconds = std::chrono::microseconds;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Microseconds>;

TimePoint nowMicros();
TimePoint fromMicrosSinceEpoch(qint64 micros);
qint64 toMicrosSinceEpoch(TimePoint t);
qint64 toMillisSinceEpoch(TimePoint t);

// ISO 8601 in the local zone without a zone mark: "2024-03-01T14:05:09.123",
// with three more digits when the microseconds are not zero ("…09.123456").
QString toLocalIsoString(TimePoint t);
// The same in UTC, ending in "Z".
QString toUtcIsoString(TimePoint t);

// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.f…]]" (a blank also separates
// date and time), up to six fraction digits kept (more are dropped), with an
// optional "Z" or "±HH[:MM]". Without a zone the time is local. Nothing when
// the text is not such a time or its year is outside 0 to 9999.
std::optional<TimePoint> parseIsoString(const QString& text);

} // namespace varnhold
