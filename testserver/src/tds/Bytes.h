#pragma once
// Little helpers to append TDS's little-endian integers and strings to a byte buffer.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ts::tds {

using Bytes = std::vector<std::uint8_t>;

inline void putU8(Bytes& b, std::uint8_t v) { b.push_back(v); }

inline void putU16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void putU32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putU64(Bytes& b, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putU32BE(Bytes& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putRaw(Bytes& b, const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    b.insert(b.end(), p, p + n);
}

inline void putRaw(Bytes& b, std::string_view s) { putRaw(b, s.data(), s.size()); }

// Overwrites a 16-bit little-endian length reserved earlier at `at`.
inline void patchU16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t getU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace ts::tds
