#pragma once

#include "core/time_utils.h"

#include <QDateTime>
#include <QString>

#include <cstddef>

namespace varnhold {

// A document-store time: whole seconds since the epoch and the part of a
// second after them. Values made here hold whole milliseconds.
struct Timestamp {
    qint64 seconds = 0;
    qint64 nanoseconds = 0;

    // Rounded down to the millisecond, toward the past.
    static Timestamp fromDate(TimePoint time);
    static Timestamp fromMillisSinceEpoch(qint64 ms);

    qint64 toMillisSinceEpoch() const;
    // The local date-time of the whole milliseconds.
    QDateTime toDate() const;
    // "2024-03-01T14:05:09.123Z"
    QString toUtcIsoString() const;
    // "Timestamp(seconds: <s>, nanoseconds: <n>)"
    QString toString() const;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

std::size_t qHash(const Timestamp& t, std::size_t seed = 0);

} // namespace varnhold
