// The preference store's INI reader over any bytes a player's file may hold:
// whatever it reads, writing it and reading that again gives the same texts,
// so a change never alters the keys it does not touch.
#include "fuzz_support.h"
#include "core/preference_file.h"

#include <cstdlib>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PreferenceValues read =
        parsePreferenceIni(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (parsePreferenceIni(formatPreferenceIni(read)) != read) {
        std::abort();
    }
    return 0;
}
