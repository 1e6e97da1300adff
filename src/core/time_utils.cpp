/*
 * Converts between microsecond time points and ISO text, with QDateTime doing the calendar and
 * zone work. Since QDateTime holds milliseconds, the finer digits travel beside it: writing splits
 * them off and appends them, reading adds the fraction to whole seconds. Splitting rounds down
 * rather than toward zero, which keeps the remainder positive for times before 1970.
 */
#include "core/time_utils.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace varnhold {

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    // C++ division drops the fraction toward zero: -1 / 1000 is 0 with remainder -1, and the
    // correction makes it -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

QString isoString(TimePoint t, bool utc)
{
    const qint64 micros = toMicrosSinceEpoch(t);
    const qint64 millis = floorDiv(micros, 1000);
    // Stays within 0 to 999. For -1 microsecond, millis is -1 and this is 999, so the text ends in
    // ".999999".
    const int extraMicros = static_cast<int>(micros - millis * 1000);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(millis, utc ? Qt::UTC : Qt::LocalTime);
    QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extraMicros != 0) {
        text += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    }
    if (utc) {
        text += QLatin1Char('Z');
    }
    return text;
}

} // namespace

TimePoint nowMicros()
{
    return std::chrono::time_point_cast<Microseconds>(std::chrono::system_clock::now());
}

TimePoint fromMicrosSinceEpoch(qint64 micros)
{
    return TimePoint(Microseconds(micros));
}

qint64 toMicrosSinceEpoch(TimePoint t)
{
    return t.time_since_epoch().count();
}

qint64 toMillisSinceEpoch(TimePoint t)
{
    return floorDiv(toMicrosSinceEpoch(t), 1000);
}

QString toLocalIsoString(TimePoint t)
{
    return isoString(t, false);
}

QString toUtcIsoString(TimePoint t)
{
    return isoString(t, true);
}

std::optional<TimePoint> parseIsoString(const QString& text)
{
    // The zone is part of the optional time group, so a date followed directly by "Z" does not
    // match.
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})-(\\d\\d)-(\\d\\d)"
        "(?:[T ](\\d\\d):(\\d\\d)(?::(\\d\\d)(?:[.,](\\d+))?)?"
        "\\s*(Z|z|[+-]\\d\\d(?::?\\d\\d)?)?)?\\z"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    // Four-digit years only: far-off years would overflow the count of microseconds.
    const int year = m.captured(1).toInt();
    if (year < 0 || year > 9999) {
        return std::nullopt;
    }
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    // Groups that did not take part are empty and convert to 0, so a date alone means midnight.
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Padding on the right gives the digits their place value: "5" becomes "500000", half a
    // second. Digits past the sixth are cut, not rounded.
    QString fraction = m.captured(7).left(6);
    while (fraction.size() < 6) {
        fraction += QLatin1Char('0');
    }
    const qint64 micros = fraction.toLongLong();
    const QTime time(hour, minute, second);

    QDateTime dt;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        dt = QDateTime(date, time, Qt::UTC);
    } else {
        // "+05:30" becomes "0530", which gives 5 * 3600 + 30 * 60 = 19800 seconds east of UTC.
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int offHours = digits.left(2).toInt();
        const int offMinutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        dt = QDateTime(date, time, Qt::OffsetFromUTC, sign * (offHours * 3600 + offMinutes * 60));
    }
    if (!dt.isValid()) {
        return std::nullopt;
    }
    // The time was built from whole seconds, so the fraction is counted once. It is added before
    // 1970 as well: "1969-12-31T23:59:59.5Z" gives -1000000 + 500000 = -500000.
    return fromMicrosSinceEpoch(dt.toMSecsSinceEpoch() * 1000 + micros);
}

} // namespace varnhold
