// Rules-bundle repair over arbitrary bytes: it decodes or fails with its message,
// and it calls the bytes malformed exactly when the strict text decoder does.
#include "fuzz_support.h"
#include "rules/internal/bundle_repair.h"

#include <QString>
#include <QStringDecoder>

#include <cstdlib>
#include <cstring>
#include <exception>

using namespace varnhold;
using namespace varnhold::rules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bool malformed = false;
    try {
        (void)decodeBundle(bytes);
    } catch (const std::exception& e) {
        malformed = std::strcmp(e.what(), "Malformed UTF-8 in response") == 0;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (malformed != decoder.hasError()) {
        std::abort();
    }
    try {
        (void)decodeBundle(text);
    } catch (const std::exception&) {
    }
    if (const auto reference = findBundleReference(text)) {
        (void)resolveBundleAddress(*reference, QStringLiteral("https://rules.example/app/"));
    }
    return 0;
}
