#pragma once

// The bundle repair over UTF-8 bytes. Every character a step looks for is
// ASCII or a fixed multi-byte sequence, and no byte of a multi-byte character
// is ever ASCII, so each step reads bytes as the text-wide steps read
// characters. The steps (some of them done together in one scan) take turns
// between the two halves of one buffer; a stretch without anything to change
// is copied in one piece.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnhold::rules::bytes {

// Whether the bytes are UTF-8 as a strict decoder reads them: an unfinished
// character at the very end is no fault (a streaming decoder keeps it for the
// next piece), any other bad sequence is.
bool isStrictUtf8(std::string_view text);

// The first `data_version:\s*(\d+)` (with quotedKey, `"data_version":\s*(\d+)`):
// where the match starts, the offset just after the digits, and the digits.
struct VersionMarker {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view digits;
};
std::optional<VersionMarker> findDataVersion(std::string_view text, bool quotedKey = false);

// The object literal `text` starts with, up to its matching "}"; the single
// "{" when the braces never balance.
std::string_view cutObject(std::string_view text);

// A text somewhere in a buffer of its own; the rest is left uninitialised.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(std::size_t capacity) : m_data(new char[capacity]), m_capacity(capacity) {}
    char* begin() { return m_data.get(); }
    std::size_t capacity() const { return m_capacity; }
    void setText(const char* text, std::size_t size)
    {
        m_offset = std::size_t(text - m_data.get());
        m_size = size;
    }
    const char* data() const { return m_data.get() + m_offset; }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {data(), m_size}; }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_offset = 0;
    std::size_t m_size = 0;
};

// From object-literal notation to JSON text.
Buffer repair(std::string_view cut);

} // namespace varnhold::rules::bytes
