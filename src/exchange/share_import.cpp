// Turns the text of a share link, a bare id or a QR code into a roster, or into a notice that
// tells the player why there is none. importSharedList drives it: it checks the connection, takes
// the id out of the text, fetches the share under a time limit, lists the game systems on hand and
// passes both to rosterOf, which checks, parses and names the roster. Raw error texts go to the
// log through failed, while failureMessage picks the words shown. decodeQrText stands before this
// path and yields the text to import.
#define ZX_USE_UTF8 1
#include "exchange/share_import.h"

#include "core/async.h"
#include "core/error.h"
#include "core/text_sanitization_utils.h"
#include "exchange/internal/exchange_log.h"
#include "gamedata/army_list_parser.h"

#include <QUrl>

#include <ZXing/ReadBarcode.h>

#include <stdexcept>

namespace varnhold {

namespace {

const QString kFailed = QStringLiteral("Import Failed");

QString failureMessage(const QString& error, bool qr, ErrorKind kind)
{
    // The first hit wins, so a text with both "401" and "connection" gives the authentication
    // message.
    if (error.contains(u"401") || error.contains(u"UNAUTHENTICATED")) {
        return QStringLiteral("Authentication error. Please try again.");
    }
    if (error.contains(u"404")) {
        return qr ? QStringLiteral("List not found. Please check the QR code and try again.")
                  : QStringLiteral("List not found. Please check the ID and try again.");
    }
    // An unreachable host is a network error whatever words the socket used.
    if (kind == ErrorKind::Network || error.contains(u"network") || error.contains(u"connection")) {
        return QStringLiteral("Network error. Please check your connection and try again.");
    }
    return qr ? QStringLiteral("Failed to import list from QR code") : QStringLiteral("Failed to import list");
}

ShareImportOutcome notice(const QString& title, const QString& message)
{
    return ShareImportOutcome{nullptr, ShareImportNotice{title, message}};
}

} // namespace

QString extractListIdFromUrl(const QString& text, const QString& shareHost)
{
    const QString trimmed = text.trimmed();
    if (!shareHost.isEmpty() && trimmed.contains(shareHost + u'/')) {
        const QString withScheme = trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("https://") + trimmed;
        const QUrl url(withScheme);
        if (url.isValid()) {
            // The path of "/list/abc?x=1" is "/list/abc", which splits into "", "list" and "abc",
            // so the last piece is the id without its query.
            const QStringList segments = url.path().split(u'/');
            if (segments.size() > 1) {
                return segments.last();
            }
        }
    }
    if (trimmed.contains(u'/')) {
        return trimmed.split(u'/').last();
    }
    return trimmed;
}

std::optional<QString> decodeQrText(const QImage& image)
{
    if (image.isNull()) {
        return std::nullopt;
    }
    // One byte per pixel is what ImageFormat::Lum reads. Rows of a QImage are padded to four
    // bytes, so a 30 pixel row takes 32 and the stride must be passed along. The view only points
    // into grey, which therefore has to live until the read is done.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const auto result = ZXing::ReadBarcode(
        ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine())),
        hints);
    if (!result.isValid() || result.text().empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(result.text());
}

QString normalizeSharedGameSystemName(const QString& name)
{
    QString normalized = name;
    normalized.replace(QStringLiteral("Brindlecoat"), QStringLiteral("main"));
    // "wh40k-10e" becomes "wh40k-10e_main"; a name that already has an underscore keeps its
    // branch.
    if (!normalized.contains(u'_')) {
        normalized += QStringLiteral("_main");
    }
    return normalized;
}

namespace {

ShareImportOutcome failed(const QString& error, bool qr, ErrorKind kind = ErrorKind::Unknown)
{
    kExchangeLog.error(QStringLiteral("QR import error: ") + error);
    return notice(kFailed, failureMessage(error, qr, kind));
}

// The fetched share to a roster, once its game system is known to be here.
ShareImportOutcome rosterOf(const SharedArmyList& list, const QStringList& downloaded, const ShareImportSources& sources)
{
    try {
        const QString system = normalizeSharedGameSystemName(list.gameSystemName.value_or(QString()));
        if (!downloaded.contains(system)) {
            return notice(QStringLiteral("Game System Required"),
                          QStringLiteral("Please download the %1 game system first.").arg(system));
        }
        // The size counts UTF-8 bytes, not QString's UTF-16 units, and is tested before the parser
        // sees the text; a roster of exactly the limit passes.
        if (list.rosterData.toUtf8().size() > sources.maxRosterBytes) {
            throw std::runtime_error("the shared roster is too large");
        }
        ArmyListPtr roster = ArmyListParser::parseArmyList(list.rosterData);
        if (!roster) {
            throw std::runtime_error("the shared roster could not be read");
        }
        // The sharer's name is outside text: cleaned like a name typed here.
        roster->name = TextSanitizationUtils::sanitizeText(roster->name, 50);
        if (roster->name.isEmpty()) {
            roster->name = QStringLiteral("Imported List");
        }
        // The roster belongs to the game system it was checked against, as the
        // library names it; the sharer's file may carry the system's display name.
        roster->gameSystemName = system;
        return ShareImportOutcome{roster, std::nullopt};
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()), sources.fromQrCode);
    }
}

} // namespace

// Both parameters are taken by value because the coroutine goes on after its first suspension,
// when a caller's temporaries may be gone.
QCoro::Task<ShareImportOutcome> importSharedList(ShareImportSources sources, QString text)
{
    if (sources.isOnline && !sources.isOnline()) {
        co_return notice(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."));
    }
    // The outer optional is empty when time ran out, the inner one when the fetch found no such
    // list.
    std::optional<std::optional<SharedArmyList>> answer;
    QString error;
    ErrorKind kind = ErrorKind::Unknown;
    try {
        const QString id = extractListIdFromUrl(text, sources.shareHost);
        auto fetching = sources.fetch(id);
        auto limited = withTimeout(std::move(fetching), sources.limit);
        std::optional<std::optional<SharedArmyList>> arrived = co_await std::move(limited);
        answer = std::move(arrived);
        if (!answer) {
            // kind stays Unknown on a timeout; the word "connection" in this text is what leads
            // failureMessage to the network message.
            error = QStringLiteral("the share did not arrive in time (connection too slow)");
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        kind = errorKind(std::current_exception());
    }
    if (!error.isEmpty()) {
        co_return failed(error, sources.fromQrCode, kind);
    }
    if (!*answer) {
        co_return notice(QStringLiteral("Error"), QStringLiteral("List not found."));
    }
    QStringList downloaded;
    // Without this function the list stays empty, so rosterOf answers that the game system is
    // required.
    if (sources.downloadedGameSystems) {
        try {
            auto listing = sources.downloadedGameSystems();
            QStringList names = co_await std::move(listing);
            downloaded = names;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (!error.isEmpty()) {
        co_return failed(error, sources.fromQrCode);
    }
    ShareImportOutcome outcome = rosterOf(**answer, downloaded, sources);
    co_return outcome;
}

} // namespace varnhold
