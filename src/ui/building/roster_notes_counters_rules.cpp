/*
 * Cleans note and counter names and reads counter values. A typed name is trimmed and sanitised
 * first, and duplicates are then judged on that stored form. Numbers are read digit by digit, so
 * any text gives a value.
 */
#include "ui/building/roster_notes_counters_rules.h"

#include "core/text_sanitization_utils.h"

#include <limits>

namespace varnhold::notes_counters {

namespace {
constexpr int kNameLength = 50;
}

QString storedName(const QString& typed)
{
    return TextSanitizationUtils::sanitizeText(typed.trimmed(), kNameLength);
}

QString refusal(const QStringList& existing, const QString& original, const QString& typed, const QString& kind)
{
    if (typed.trimmed().isEmpty()) {
        return kind + QStringLiteral(" name cannot be empty");
    }
    const QString name = storedName(typed);
    if (name.isEmpty()) {
        return kind + QStringLiteral(" name needs letters or digits, not only symbols that are removed");
    }
    // An entry that keeps its stored name may be saved over itself, so changing only its text or
    // value is not refused as a duplicate.
    if (name != storedName(original) && existing.contains(name)) {
        return QStringLiteral("A %1 named \"%2\" already exists").arg(kind.toLower(), name);
    }
    return {};
}

qint64 parseCounterValue(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < t.size() && (t[at] == u'-' || t[at] == u'+')) {
        negative = t[at] == u'-';
        ++at;
    }
    if (at == t.size()) {
        return 0;
    }
    qint64 value = 0;
    bool saturated = false;
    for (; at < t.size(); ++at) {
        const QChar c = t[at];
        if (c < u'0' || c > u'9') {
            return 0;
        }
        // For "-12" the value runs 0, -1, -12, because each digit is subtracted.
        const int digit = c.unicode() - u'0';
        // Built towards the sign so that the smallest value is reachable.
        if (!saturated && (__builtin_mul_overflow(value, qint64(10), &value)
                           || __builtin_add_overflow(value, negative ? -digit : digit, &value))) {
            // The scan goes on after an overflow, so that a later non-digit still gives 0 and not
            // the limit.
            saturated = true;
        }
    }
    if (saturated) {
        return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return value;
}

} // namespace varnhold::notes_counters
