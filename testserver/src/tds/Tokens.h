#pragma once
// Builders of the TDS tokens that are not row data: ENVCHANGE, INFO/ERROR, LOGINACK, DONE.

#include "engine/Engine.h"
#include "tds/Bytes.h"

#include <cstdint>
#include <string_view>

namespace ts::tds {

enum class Token : std::uint8_t {
    ColMetadata = 0x81,
    Error = 0xAA,
    Info = 0xAB,
    LoginAck = 0xAD,
    ReturnStatus = 0x79,
    Row = 0xD1,
    EnvChange = 0xE3,
    Sspi = 0xED,
    Done = 0xFD,
    DoneProc = 0xFE,
    DoneInProc = 0xFF,
};

enum class EnvChangeType : std::uint8_t {
    Database = 1,
    Language = 2,
    PacketSize = 4,
    Collation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
};

namespace done {
constexpr std::uint16_t kFinal = 0x00;
constexpr std::uint16_t kMore = 0x01;
constexpr std::uint16_t kError = 0x02;
constexpr std::uint16_t kInTransaction = 0x04;
constexpr std::uint16_t kCount = 0x10;
constexpr std::uint16_t kAttention = 0x20;
constexpr std::uint16_t kServerError = 0x100;
} // namespace done

// The collation every character column and the session report: Latin1_General, case-insensitive,
// accent-sensitive, code page 1252 (LCID 0x0409, flags 0xD0, sort id 0x34).
inline constexpr std::uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};

// B_VARCHAR: a length byte (UTF-16 units, at most 255) and UCS-2 text.
void putBVarChar(Bytes& b, std::string_view utf8);
// US_VARCHAR: a 16-bit length (UTF-16 units) and UCS-2 text.
void putUsVarChar(Bytes& b, std::string_view utf8);

void putEnvChange(Bytes& b, EnvChangeType type, std::string_view newValue, std::string_view oldValue);
void putEnvChangeBinary(Bytes& b, EnvChangeType type, const Bytes& newValue, const Bytes& oldValue);
// INFO for severity <= 10, ERROR above.
// The line number is 4 bytes from TDS 7.2 on, 2 bytes before (`tds72` false).
void putMessage(Bytes& b, const Message& m, std::string_view serverName, bool tds72);
void putLoginAck(Bytes& b, std::uint32_t tdsVersion, std::string_view programName, const std::uint8_t version[4]);
// The row count is 8 bytes from TDS 7.2 on, 4 bytes before (`tds72` false).
void putDone(Bytes& b, Token token, std::uint16_t status, std::uint16_t curCmd, std::uint64_t rowCount, bool tds72);
void putReturnStatus(Bytes& b, std::int32_t status);
// SSPI: a security token of the integrated login's exchange.
void putSspi(Bytes& b, const Bytes& token);

} // namespace ts::tds
