/*
 * Splits the arriving bytes into lines, wherever the chunks break, and judges each line once its
 * LF is in. feed() gathers a line in m_line and hands it to line(), which tracks whether a head is
 * open; a finished head queues its HTTP/1.0 flag for takeIsHttp10(). A refusal is final, since
 * feed() reads on only while m_verdict is Pass.
 */
#include "play/internal/overlay_request_heads.h"

namespace varnhold {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && isBlank(text.back())) {
        text.chop(1);
    }
    return text;
}

// An empty value gives false, so a Content-Length without a value counts as a body. "0" and "000"
// give true, "0, 0" gives false.
bool onlyZeros(QByteArrayView value)
{
    if (value.isEmpty()) {
        return false;
    }
    for (const char c : value) {
        if (c != '0') {
            return false;
        }
    }
    return true;
}

} // namespace

OverlayRequestHeads::Verdict OverlayRequestHeads::feed(QByteArrayView bytes)
{
    while (m_verdict == Verdict::Pass && !bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const qsizetype taken = end < 0 ? bytes.size() : end + 1;
        m_headSize += taken;
        // Checked before the bytes are kept, so m_line cannot outgrow kMaxHead. Line ends count
        // too: a head of 32768 bytes passes, one more byte is refused.
        if (m_headSize > kMaxHead) {
            m_verdict = Verdict::BadHead;
            break;
        }
        if (end < 0) {
            m_line.append(bytes.data(), bytes.size());
            break;
        }
        m_line.append(bytes.data(), end);
        bytes = bytes.sliced(taken);
        QByteArrayView text(m_line);
        if (text.endsWith('\r')) {
            text.chop(1);
        }
        // text points into m_line, so the line must be judged before it is cleared.
        m_verdict = line(text);
        m_line.clear();
    }
    return m_verdict;
}

std::optional<bool> OverlayRequestHeads::takeIsHttp10()
{
    if (m_ended.empty()) {
        return std::nullopt;
    }
    const bool http10 = m_ended.front();
    m_ended.pop_front();
    return http10;
}

OverlayRequestHeads::Verdict OverlayRequestHeads::line(QByteArrayView text)
{
    // Some parsers end a line at a lone CR: what follows it is read two ways.
    if (text.contains('\r')) {
        return Verdict::BadHead;
    }
    if (text.isEmpty()) {
        // Blank lines before a request line are skipped; after one, the head
        // ends, and with no body the next request begins right after it.
        if (m_inHead) {
            m_inHead = false;
            m_lastAnnouncedBody = false;
            m_ended.push_back(m_http10);
        }
        m_headSize = 0;
        return Verdict::Pass;
    }
    if (!m_inHead) {
        m_inHead = true; // the request line
        m_http10 = trimmed(text).endsWith("HTTP/1.0");
        return Verdict::Pass;
    }
    if (isBlank(text.front())) {
        // A folded line continues the header before it.
        return m_lastAnnouncedBody ? Verdict::Body : Verdict::Pass;
    }
    const qsizetype colon = text.indexOf(':');
    const QByteArrayView name = trimmed(colon < 0 ? text : text.first(colon));
    const QByteArrayView value = colon < 0 ? QByteArrayView() : trimmed(text.sliced(colon + 1));
    m_lastAnnouncedBody = false;
    if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
        return Verdict::Body;
    }
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        // Set for a zero length too: "Content-Length: 0" passes, but a folded " 5" after it would
        // extend the value and is refused as a body.
        m_lastAnnouncedBody = true;
        return onlyZeros(value) ? Verdict::Pass : Verdict::Body;
    }
    return Verdict::Pass;
}

} // namespace varnhold
