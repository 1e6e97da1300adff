/*
 * Checks the conversion between microsecond time points and ISO text in both directions, and which
 * texts the parser refuses. Several expected values come from Qt dates in UTC multiplied by 1000,
 * because Qt counts milliseconds. A refused text gives an empty result.
 */
#include "core/time_utils.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace varnhold;

TEST(TimeUtils, UtcIsoShowsMicrosecondsOnlyWhenNotZero)
{
    const qint64 base = QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9, 123), Qt::UTC).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(toUtcIsoString(fromMicrosSinceEpoch(base)), QStringLiteral("2024-03-01T14:05:09.123Z"));
    // The extra microseconds follow the milliseconds as three padded digits: 7 must give .123007,
    // since .1237 would be another time.
    EXPECT_EQ(toUtcIsoString(fromMicrosSinceEpoch(base + 456)),
              QStringLiteral("2024-03-01T14:05:09.123456Z"));
    EXPECT_EQ(toUtcIsoString(fromMicrosSinceEpoch(base + 7)),
              QStringLiteral("2024-03-01T14:05:09.123007Z"));
    // Before 1970 the sub-millisecond part still counts forwards.
    EXPECT_EQ(toUtcIsoString(fromMicrosSinceEpoch(-1)), QStringLiteral("1969-12-31T23:59:59.999999Z"));
}

TEST(TimeUtils, LocalIsoHasNoZoneAndRoundTrips)
{
    const TimePoint t = fromMicrosSinceEpoch(1'700'000'000'123'456LL);
    const QString local = toLocalIsoString(t);
    EXPECT_FALSE(local.endsWith(QLatin1Char('Z')));
    EXPECT_TRUE(local.endsWith(QStringLiteral(".123456")));
    // Text without a zone must be read as local time, or this would fail on machines outside UTC.
    EXPECT_EQ(parseIsoString(local), t);
    EXPECT_EQ(parseIsoString(toUtcIsoString(t)), t);
}

TEST(TimeUtils, ParsesCommonFormsAndRefusesOthers)
{
    const auto at = [](const char* s) { return parseIsoString(QString::fromLatin1(s)); };
    const qint64 noon = QDateTime(QDate(2024, 1, 2), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(at("2024-01-02T12:00:00Z"), fromMicrosSinceEpoch(noon));
    EXPECT_EQ(at("2024-01-02T14:00:00+02:00"), fromMicrosSinceEpoch(noon));
    // A space may replace the T, and .5 means half a second, not five microseconds.
    EXPECT_EQ(at("2024-01-02 12:00:00.5Z"), fromMicrosSinceEpoch(noon + 500000));
    // The seventh digit is cut off; rounding would give 123457.
    EXPECT_EQ(at("2024-01-02T12:00:00.1234567Z"), fromMicrosSinceEpoch(noon + 123456));
    EXPECT_FALSE(at("2024-13-02T12:00:00Z"));
    EXPECT_FALSE(at("yesterday"));
    EXPECT_FALSE(at(""));
}

TEST(TimeUtils, YearsOutsideFourDigitsAreRefused)
{
    // Years 0001 to 9999 are accepted, also as a date alone. A fifth digit or a leading sign is
    // refused.
    struct Case {
        const char* text;
        bool accepted;
    };
    // Six-digit years once overflowed the microsecond count instead of being refused.
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", true},
        {"1970-01-01", true},
        {"9999-12-31T23:59:59.999999Z", true},
        {"10000-01-01T00:00:00Z", false},
        {"292278-01-01T00:00:00Z", false},
        {"999999-12-31T23:59:59Z", false},
        {"+999999-01-01", false},
        {"-999999-01-01T00:00:00+14:00", false},
        {"-0001-01-01T00:00:00Z", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseIsoString(QString::fromLatin1(c.text)).has_value(), c.accepted) << c.text;
    }
    const qint64 last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(parseIsoString(QStringLiteral("9999-12-31T23:59:59.999999Z")),
              fromMicrosSinceEpoch(last + 999999));
}
