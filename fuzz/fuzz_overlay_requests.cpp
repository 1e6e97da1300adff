// The overlay's reader of request heads, over bytes from a connection: the
// first byte picks where the rest is split, as the bytes may arrive in any
// pieces; the verdict must not depend on the split.
#include "fuzz_support.h"
#include "play/internal/overlay_request_heads.h"

#include <QByteArrayView>

#include <cstdlib>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    OverlayRequestHeads whole;
    const OverlayRequestHeads::Verdict once = whole.feed(bytes);

    const qsizetype step = 1 + data[0] % 17;
    OverlayRequestHeads pieces;
    OverlayRequestHeads::Verdict last = OverlayRequestHeads::Verdict::Pass;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        last = pieces.feed(bytes.sliced(at, std::min(step, bytes.size() - at)));
    }
    if (last != once) {
        std::abort();
    }
    return 0;
}
