// Rules-bundle repair over arbitrary script text: it decodes or fails with its message.
#include "fuzz_support.h"
#include "rules/internal/bundle_repair.h"

#include <QString>

#include <exception>

using namespace varnhold;
using namespace varnhold::rules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)decodeBundle(text);
    } catch (const std::exception&) {
    }
    if (const auto reference = findBundleReference(text)) {
        (void)resolveBundleAddress(*reference, QStringLiteral("https://rules.example/app/"));
    }
    return 0;
}
