#include "tds/Tokens.h"

#include "tds/TextCodec.h"

#include <algorithm>

namespace ts::tds {

void putBVarChar(Bytes& b, std::string_view utf8)
{
    const std::size_t at = b.size();
    b.push_back(0);
    b[at] = static_cast<std::uint8_t>(appendUtf16(b, utf8, 255));
}

void putUsVarChar(Bytes& b, std::string_view utf8)
{
    const std::size_t at = b.size();
    putU16(b, 0);
    patchU16(b, at, static_cast<std::uint16_t>(appendUtf16(b, utf8, 65535)));
}

void putEnvChange(Bytes& b, EnvChangeType type, std::string_view newValue, std::string_view oldValue)
{
    b.push_back(static_cast<std::uint8_t>(Token::EnvChange));
    const std::size_t at = b.size();
    putU16(b, 0);
    b.push_back(static_cast<std::uint8_t>(type));
    putBVarChar(b, newValue);
    putBVarChar(b, oldValue);
    patchU16(b, at, static_cast<std::uint16_t>(b.size() - at - 2));
}

void putEnvChangeBinary(Bytes& b, EnvChangeType type, const Bytes& newValue, const Bytes& oldValue)
{
    b.push_back(static_cast<std::uint8_t>(Token::EnvChange));
    const std::size_t at = b.size();
    putU16(b, 0);
    b.push_back(static_cast<std::uint8_t>(type));
    b.push_back(static_cast<std::uint8_t>(newValue.size()));
    putRaw(b, newValue.data(), newValue.size());
    b.push_back(static_cast<std::uint8_t>(oldValue.size()));
    putRaw(b, oldValue.data(), oldValue.size());
    patchU16(b, at, static_cast<std::uint16_t>(b.size() - at - 2));
}

void putMessage(Bytes& b, const Message& m, std::string_view serverName, bool tds72)
{
    b.push_back(static_cast<std::uint8_t>(m.isError() ? Token::Error : Token::Info));
    const std::size_t at = b.size();
    putU16(b, 0);
    putU32(b, static_cast<std::uint32_t>(m.number));
    b.push_back(static_cast<std::uint8_t>(std::clamp(m.state, 0, 255)));
    b.push_back(static_cast<std::uint8_t>(std::clamp(m.severity, 0, 255)));
    // A token's length is 16 bits: keep very long texts within it.
    putUsVarChar(b, std::string_view(m.text).substr(0, 30000));
    putBVarChar(b, serverName);
    putBVarChar(b, m.procName);
    if (tds72)
        putU32(b, static_cast<std::uint32_t>(m.line));
    else
        putU16(b, static_cast<std::uint16_t>(std::min(m.line, 0xFFFF)));
    patchU16(b, at, static_cast<std::uint16_t>(b.size() - at - 2));
}

void putLoginAck(Bytes& b, std::uint32_t tdsVersion, std::string_view programName, const std::uint8_t version[4])
{
    b.push_back(static_cast<std::uint8_t>(Token::LoginAck));
    const std::size_t at = b.size();
    putU16(b, 0);
    b.push_back(1); // interface: SQL
    putU32BE(b, tdsVersion);
    putBVarChar(b, programName);
    putRaw(b, version, 4);
    patchU16(b, at, static_cast<std::uint16_t>(b.size() - at - 2));
}

void putDone(Bytes& b, Token token, std::uint16_t status, std::uint16_t curCmd, std::uint64_t rowCount, bool tds72)
{
    b.push_back(static_cast<std::uint8_t>(token));
    putU16(b, status);
    putU16(b, curCmd);
    if (tds72)
        putU64(b, rowCount);
    else
        putU32(b, static_cast<std::uint32_t>(std::min<std::uint64_t>(rowCount, 0xFFFFFFFFu)));
}

void putReturnStatus(Bytes& b, std::int32_t status)
{
    b.push_back(static_cast<std::uint8_t>(Token::ReturnStatus));
    putU32(b, static_cast<std::uint32_t>(status));
}

void putSspi(Bytes& b, const Bytes& token)
{
    b.push_back(static_cast<std::uint8_t>(Token::Sspi));
    putU16(b, static_cast<std::uint16_t>(token.size()));
    putRaw(b, token.data(), token.size());
}

} // namespace ts::tds
