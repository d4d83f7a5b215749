#include "tds/Handshake.h"

#include "tds/TextCodec.h"

namespace ts::tds {

namespace {

constexpr std::size_t kFixedLogin7 = 94;

bool field(const Bytes& p, std::size_t at, std::string& out, bool password = false)
{
    const std::size_t off = getU16(p.data() + at);
    const std::size_t chars = getU16(p.data() + at + 2);
    if (chars == 0) {
        out.clear();
        return true;
    }
    if (off + chars * 2 > p.size())
        return false;
    if (!password) {
        out = utf16ToUtf8(p.data() + off, chars);
        return true;
    }
    // The password is obfuscated: every byte had its nibbles swapped and was XORed with 0xA5.
    Bytes plain(p.begin() + static_cast<std::ptrdiff_t>(off), p.begin() + static_cast<std::ptrdiff_t>(off + chars * 2));
    for (std::uint8_t& b : plain) {
        b ^= 0xA5;
        b = static_cast<std::uint8_t>((b << 4) | (b >> 4));
    }
    out = utf16ToUtf8(plain.data(), chars);
    return true;
}

} // namespace

bool decodeLogin7(const Bytes& p, Login7& out)
{
    if (p.size() < kFixedLogin7)
        return false;
    out.tdsVersion = getU32(p.data() + 4);
    out.packetSize = getU32(p.data() + 8);
    if (!field(p, 36, out.request.hostName) || !field(p, 40, out.request.user)
        || !field(p, 44, out.request.password, true) || !field(p, 48, out.request.appName)
        || !field(p, 52, out.serverName) || !field(p, 64, out.language) || !field(p, 68, out.request.database))
        return false;
    // OptionFlags2's fIntSecurity; the SSPI field counts bytes, and a count of 0xFFFF says that
    // cbSSPILong at the end of the fixed part holds the real one.
    out.integrated = (p[25] & 0x80) != 0;
    const std::size_t sspiAt = getU16(p.data() + 78);
    std::size_t sspiBytes = getU16(p.data() + 80);
    if (sspiBytes == 0xFFFF)
        sspiBytes = getU32(p.data() + 90);
    if (sspiBytes > 0) {
        if (sspiAt + sspiBytes > p.size())
            return false;
        out.sspi.assign(p.begin() + static_cast<std::ptrdiff_t>(sspiAt),
                        p.begin() + static_cast<std::ptrdiff_t>(sspiAt + sspiBytes));
    }
    for (char& c : out.serverName)
        if (c == '\0')
            c = ',';
    return true;
}

bool decodePreLoginEncryption(const Bytes& p, std::uint8_t& out)
{
    out = encryption::kOff;
    // Option table: token, big-endian offset and length, up to the terminator 0xFF.
    for (std::size_t at = 0; at < p.size(); at += 5) {
        const std::uint8_t token = p[at];
        if (token == 0xFF)
            return true;
        if (at + 5 > p.size())
            return false;
        const std::size_t offset = static_cast<std::size_t>((p[at + 1] << 8) | p[at + 2]);
        const std::size_t length = static_cast<std::size_t>((p[at + 3] << 8) | p[at + 4]);
        if (offset + length > p.size())
            return false;
        if (token == 0x01 && length >= 1)
            out = p[offset];
    }
    return false;
}

void appendPreLoginResponse(Bytes& out, const std::array<std::uint8_t, 4>& version, std::uint8_t encryption)
{
    // Option table (token, big-endian offset, big-endian length), 0xFF, then the data.
    struct Option {
        std::uint8_t token;
        std::uint16_t length;
    };
    const Option options[] = {{0x00, 6}, {0x01, 1}, {0x02, 1}, {0x03, 0}, {0x04, 1}};
    std::uint16_t offset = sizeof options / sizeof options[0] * 5 + 1;
    for (const Option& o : options) {
        out.push_back(o.token);
        out.push_back(static_cast<std::uint8_t>(offset >> 8));
        out.push_back(static_cast<std::uint8_t>(offset));
        out.push_back(static_cast<std::uint8_t>(o.length >> 8));
        out.push_back(static_cast<std::uint8_t>(o.length));
        offset = static_cast<std::uint16_t>(offset + o.length);
    }
    out.push_back(0xFF);
    putRaw(out, version.data(), 4);
    putU16(out, 0);     // sub-build
    out.push_back(encryption);
    out.push_back(0x00); // instance: none to check
    out.push_back(0x00); // MARS off
}

} // namespace ts::tds
