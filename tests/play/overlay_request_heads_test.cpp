// The reader of the overlay's request heads, fed whole and a byte at a time.

#include "play/internal/overlay_request_heads.h"

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

using Verdict = OverlayRequestHeads::Verdict;

// Each case goes to two fresh readers, one fed whole and one byte by byte, and both must end on
// the same verdict, so no verdict may depend on where a read happens to split the bytes.
TEST(OverlayRequestHeads, VerdictsWhateverPiecesTheBytesArriveIn)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        Verdict verdict;
    };
    const QByteArray get = "GET /api/state HTTP/1.1\r\nHost: localhost:8080\r\n";
    // Several Body cases stop after the header line with no blank line, so the verdict must not
    // wait for the end of the head. The folded length reads as "0 5", which is not zero. In the
    // last case four heads of over half the limit add up to more than twice it and still pass, so
    // the limit counts per head.
    const Case cases[] = {
        {"a head", get + "\r\n", Verdict::Pass},
        {"heads one after another, blank lines before", "\r\n" + get + "\r\n" + get + "\r\n", Verdict::Pass},
        {"lines ended by LF alone", "GET / HTTP/1.1\nHost: x\n\n", Verdict::Pass},
        {"a length of zero", get + "Content-Length: 000\r\n\r\n", Verdict::Pass},
        {"a head not finished yet", get + "Content-Le", Verdict::Pass},
        {"a length", get + "Content-Length: 5\r\n\r\nhello", Verdict::Body},
        {"a length in any case and spacing", get + "content-LENGTH :\t7 \r\n", Verdict::Body},
        {"a length that is no number", get + "Content-Length: -0\r\n", Verdict::Body},
        {"an empty length", get + "Content-Length:\r\n", Verdict::Body},
        {"chunks", get + "Transfer-Encoding: chunked\r\n", Verdict::Body},
        {"any transfer coding", get + "transfer-encoding: identity\r\n", Verdict::Body},
        {"a length folded onto the next line", get + "Content-Length: 0\r\n 5\r\n", Verdict::Body},
        {"a folded line of another header", get + "X-Note: a\r\n Content-Length: 5\r\n\r\n", Verdict::Pass},
        {"a length in the second request", get + "\r\n" + get + "Content-Length: 1\r\n", Verdict::Body},
        {"a lone CR inside a line", get + "X-A: 1\rContent-Length: 5\r\n", Verdict::BadHead},
        {"a head past the limit", get + "X-Pad: " + QByteArray(OverlayRequestHeads::kMaxHead, 'p'), Verdict::BadHead},
        {"many heads, each within the limit",
         (get + "X-Pad: " + QByteArray(OverlayRequestHeads::kMaxHead / 2, 'p') + "\r\n\r\n").repeated(4),
         Verdict::Pass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRequestHeads whole;
        EXPECT_EQ(whole.feed(c.bytes), c.verdict);
        OverlayRequestHeads bytewise;
        Verdict last = Verdict::Pass;
        // Only the verdict after the last byte is compared, so a refusal reached earlier must
        // hold: in "a length" it must still be Body after "hello".
        for (const char byte : c.bytes) {
            last = bytewise.feed(QByteArrayView(&byte, 1));
        }
        EXPECT_EQ(last, c.verdict);
        // Once refused, always refused.
        if (c.verdict != Verdict::Pass) {
            // A fresh reader would pass these bytes.
            EXPECT_EQ(whole.feed(QByteArrayView("\r\n\r\n" + get + "\r\n")), c.verdict);
        }
    }
}

} // namespace
