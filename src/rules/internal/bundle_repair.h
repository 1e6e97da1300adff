#pragma once

// Turning the rules web application's script bundle into JSON text.
// The bundle is read as data only: nothing in it is ever run. Every pass here
// is a single linear scan, because the bundle is several megabytes long.

#include "core/json.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace varnhold::rules {

// The "data_version" marker: the digits and where the match ends.
struct DataVersionMarker {
    qsizetype start = 0;
    qsizetype end = 0; // index just after the digits
    QString digits;
};

// White space as JavaScript counts it in `\s`.
bool isScriptSpace(QChar c);

// The cleaner of every rules text (escaped line breaks, asterisks, stray "\x" escapes).
QString cleanText(const QString& text);

// First `data_version:\s*(\d+)` in the text; with quotedKey, `"data_version":\s*(\d+)`.
std::optional<DataVersionMarker> findDataVersion(const QString& text, bool quotedKey = false);

// The object literal that starts at the first "{" after markerEnd (a "{" right at
// markerEnd does not count), up to its matching "}". Empty when there is no "{".
// When the text ends before the braces balance, the cut is the single "{".
std::optional<QString> cutDataObject(const QString& text, qsizetype markerEnd);

// The repair, from object-literal notation to JSON text: every step over the
// UTF-8 bytes, the text never widened.
QString repairObjectLiteral(const QString& cut);

// The steps one by one over the text (a chain of them gives what the repair
// gives), for tests.
QString collapseBlanks(const QString& text);
QString escapeLineBreaks(const QString& text);
QString dropControlCharacters(const QString& text);
QString quoteTokens(const QString& text);
QString escapeStrayBackslashes(const QString& text);
QString escapeInnerQuotes(const QString& text);

// The rules database of a whole bundle as downloaded: the UTF-8 check, the
// marker, the cut, the repair, JSON decoding, the table check and
// `data_version`. Throws with the failure's message; failures from the repair
// on read "Failed to parse data: ...".
std::shared_ptr<Json> decodeBundle(QByteArrayView bundle);
// The same for a bundle already read as text.
std::shared_ptr<Json> decodeBundle(const QString& bundle);

// The script reference of the rules site's page (`src="...index....js"`).
std::optional<QString> findBundleReference(const QString& html);

// The bundle address for a reference: unchanged when it starts with "http", else
// joined to the site root with exactly one "/".
QString resolveBundleAddress(const QString& reference, const QString& siteRoot);

} // namespace varnhold::rules
