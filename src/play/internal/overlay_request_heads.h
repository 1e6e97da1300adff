#pragma once

// The heads of the requests on one overlay connection, read as the bytes
// arrive and before the HTTP server reads them: the overlay's pages and API
// take no body, so a request that announces one is refused before any of it
// is kept.

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <optional>

namespace varnhold {

class OverlayRequestHeads {
public:
    enum class Verdict {
        Pass,
        // A Content-Length other than zero, or any Transfer-Encoding.
        Body,
        // A head longer than kMaxHead, or a line that ends with a bare CR.
        BadHead,
    };
    static constexpr qsizetype kMaxHead = 32 * 1024;

    // The bytes that arrived since the last call. Once it refuses, it refuses
    // whatever follows.
    Verdict feed(QByteArrayView bytes);
    // For the oldest whole head not yet taken: whether its request line named
    // HTTP/1.0, whose connection ends with the answer unless the request asks
    // to keep it. None when no head is waiting.
    std::optional<bool> takeIsHttp10();

private:
    Verdict line(QByteArrayView text);

    Verdict m_verdict = Verdict::Pass;
    QByteArray m_line;
    qsizetype m_headSize = 0;
    bool m_inHead = false;
    // The header before a folded line announced a body.
    bool m_lastAnnouncedBody = false;
    bool m_http10 = false;
    std::deque<bool> m_ended;
};

} // namespace varnhold
