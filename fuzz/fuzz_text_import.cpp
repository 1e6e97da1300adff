// Pasted roster text: detection and every layout reader. Unrecognised text may be
// refused; nothing may crash, and a recognised text parses to units or a refusal.
#include "fuzz_support.h"
#include "exchange/text_import.h"

#include <QString>

#include <exception>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = importTextLines(text);
    parseDetailedLines(lines);
    parseGwLines(lines);
    extractWtcHeader(lines);
    parseNrLines(lines);
    for (const auto& line : lines) {
        extractPrefixedCount(line);
        parseNrUnitLine(line.trimmed());
        parseNrModelLine(line.trimmed());
        parseNrWithLine(line.trimmed(), std::nullopt, line);
    }
    try {
        const ParsedRoster parsed = parseImportText(text);
        validateParsedRoster(parsed);
    } catch (const TextImportFormatError&) {
        // Refusing is allowed.
    }
    return 0;
}
