#pragma once

// The bundle repair over UTF-8 bytes. Every character a step looks for is
// ASCII or a fixed multi-byte sequence, and no byte of a multi-byte character
// is ever ASCII, so each step reads bytes as the text-wide steps read
// characters. The steps take turns between two buffers reserved once; a
// stretch without anything to change is copied in one piece.

#include <string>
#include <string_view>

namespace varnhold::rules::bytes {

// The object literal `text` starts with, up to its matching "}"; the single
// "{" when the braces never balance.
std::string_view cutObject(std::string_view text);

// From object-literal notation to JSON text.
std::string repair(std::string_view cut);

} // namespace varnhold::rules::bytes
