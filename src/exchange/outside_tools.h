#pragma once

// The outside list tools: their addresses, the answers of the two that reply,
// and the local page that forwards the browser to a long address.

#include "core/endpoints.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace varnhold {

enum class OutsideTool { War40k, GameDatacards, AdeptusMinimus, Daimon, ArmyAssist, AuspexArray, YellowScribe };

struct OutsideToolTexts {
    QString name;          // as written in dialogs
    QString addressPath;   // after the host; the payload follows
    QString failurePrefix; // of the "Export Failed" snackbar
};

OutsideToolTexts outsideToolTexts(OutsideTool tool);
// The tool's configured base address.
QString configuredBase(const Endpoints& endpoints, OutsideTool tool);

// "https://" + the configured host (and port) + path: the tool is always reached over HTTPS.
QUrl toolAddress(const Endpoints& endpoints, OutsideTool tool, const QString& pathAndPayload);

// True only for an HTTPS address on the tool's configured host (and port, when one is configured).
bool isAllowedToolAddress(const Endpoints& endpoints, OutsideTool tool, const QUrl& address);

// The redirect page: `target` written as a script literal that cannot close the script.
QByteArray redirectPage(const QString& address);
// A JSON string literal with <, >, &, U+2028 and U+2029 escaped.
QString scriptStringLiteral(const QString& text);

// Share-roster request body of Auspex Array (compact); the defender only with both parts.
Json auspexRequestBody(const QString& fileName, const QString& json, const QString& opponentFileName = {},
                       const QString& opponentJson = {});
// The address from a share-roster reply; throws std::runtime_error with the reply's error.
QUrl parseAuspexReply(int status, const QByteArray& body);
// The code from an upload reply; throws std::runtime_error.
QString parseYellowScribeReply(int status, const QByteArray& body);

} // namespace varnhold
