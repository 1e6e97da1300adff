// What the outside list tools and shared addresses hand back: the first byte picks
// the reader (Auspex Array's share reply, YellowScribe's code reply, an address
// payload, a zip archive), the rest is its input. Readers may refuse; they must
// not crash, and a payload that decodes must encode back to text that decodes the same.
#include "fuzz_support.h"
#include "exchange/export_files.h"
#include "exchange/outside_tools.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int reader = data[0] % 4;
    const int status = 100 + data[1] * 2;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    try {
        switch (reader) {
        case 0:
            parseAuspexReply(status, bytes);
            break;
        case 1:
            parseYellowScribeReply(status, bytes);
            break;
        case 2: {
            const auto text = decodeUriPayload(QString::fromLatin1(bytes));
            if (text && decodeUriPayload(compressToEncodedURIComponent(*text)) != text && !text->isEmpty()) {
                std::fprintf(stderr, "a decoded payload did not survive a round trip\n");
                std::abort();
            }
            break;
        }
        case 3:
            readZipEntries(bytes);
            break;
        }
    } catch (const std::exception&) {
        // Refusing is allowed.
    }
    return 0;
}
