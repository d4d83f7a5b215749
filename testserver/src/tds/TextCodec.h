#pragma once
// Conversions between the engine's UTF-8 and the wire's UCS-2 (UTF-16LE) and CP1252.

#include "tds/Bytes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ts::tds {

// Appends `utf8` as UTF-16LE, at most `maxUnits` code units (never splitting a surrogate pair);
// returns the number of code units written.
std::size_t appendUtf16(Bytes& out, std::string_view utf8, std::size_t maxUnits = SIZE_MAX);

// Appends `utf8` as CP1252 (unmappable characters become '?'), at most `maxBytes`;
// returns the number of bytes written.
std::size_t appendCp1252(Bytes& out, std::string_view utf8, std::size_t maxBytes = SIZE_MAX);

// Decodes `units` UTF-16LE code units at `p` to UTF-8 (lone surrogates become U+FFFD).
std::string utf16ToUtf8(const std::uint8_t* p, std::size_t units);

} // namespace ts::tds
