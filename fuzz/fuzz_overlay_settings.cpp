// The overlay's stored settings and its pages' request texts: the first byte
// picks the reader. A stored record may be refused with std::runtime_error;
// the settings fit for pages, and the pages built for any section and side,
// must keep request texts out of markup and script.
#include "fuzz_support.h"
#include "play/internal/overlay_pages.h"
#include "play/overlay_records.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <stdexcept>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (json.is_discarded()) {
            return 0;
        }
        try {
            const OverlaySettings safe = OverlaySettings::fromJson(json).forPages();
            if (!isCssColour(safe.player1BackgroundColor) || !isPlainFontName(safe.fontFamily)) {
                std::abort();
            }
            overlayCssVariables(safe);
        } catch (const std::runtime_error&) {
        }
        return 0;
    }
    const QString text = QString::fromUtf8(bytes);
    const QString page = sectionOverlayPage(OverlaySettings{}, 8080, QString(), text, text);
    // One script element, whatever the section and side hold.
    if (page.count(QStringLiteral("</script>")) != 1 || page.count(QStringLiteral("<script>")) != 1) {
        std::abort();
    }
    return 0;
}
