#define ZX_USE_UTF8 1
#include "exchange/share_import.h"

#include "core/async.h"
#include "core/text_sanitization_utils.h"
#include "exchange/internal/exchange_log.h"
#include "gamedata/army_list_parser.h"

#include <QUrl>

#include <ZXing/ReadBarcode.h>

#include <stdexcept>

namespace varnhold {

namespace {

const QString kFailed = QStringLiteral("Import Failed");

QString failureMessage(const QString& error, bool qr)
{
    if (error.contains(u"401") || error.contains(u"UNAUTHENTICATED")) {
        return QStringLiteral("Authentication error. Please try again.");
    }
    if (error.contains(u"404")) {
        return qr ? QStringLiteral("List not found. Please check the QR code and try again.")
                  : QStringLiteral("List not found. Please check the ID and try again.");
    }
    if (error.contains(u"network") || error.contains(u"connection")) {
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
    if (!normalized.contains(u'_')) {
        normalized += QStringLiteral("_main");
    }
    return normalized;
}

QCoro::Task<ShareImportOutcome> importSharedList(ShareImportSources sources, QString text)
{
    try {
        if (sources.isOnline && !sources.isOnline()) {
            co_return notice(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."));
        }
        const QString id = extractListIdFromUrl(text, sources.shareHost);
        auto fetching = sources.fetch(id);
        auto limited = withTimeout(std::move(fetching), sources.limit);
        const std::optional<std::optional<SharedArmyList>> answer = co_await std::move(limited);
        if (!answer) {
            throw std::runtime_error("the share did not arrive in time (connection too slow)");
        }
        if (!*answer) {
            co_return notice(QStringLiteral("Error"), QStringLiteral("List not found."));
        }
        const SharedArmyList& list = **answer;
        const QString system = normalizeSharedGameSystemName(list.gameSystemName.value_or(QString()));
        const QStringList downloaded = sources.downloadedGameSystems ? sources.downloadedGameSystems() : QStringList();
        if (!downloaded.contains(system)) {
            co_return notice(QStringLiteral("Game System Required"),
                             QStringLiteral("Please download the %1 game system first.").arg(system));
        }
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
        co_return ShareImportOutcome{roster, std::nullopt};
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        kExchangeLog.error(QStringLiteral("QR import error: ") + error);
        co_return notice(kFailed, failureMessage(error, sources.fromQrCode));
    }
}

} // namespace varnhold
