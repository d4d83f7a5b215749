#pragma once
// The two messages before a session exists: PRELOGIN (answered) and LOGIN7 (decoded).

#include "engine/Engine.h"
#include "tds/Bytes.h"

#include <cstdint>
#include <string>

namespace ts::tds {

#include <array>

struct Login7 {
    LoginRequest request;
    std::string serverName;     // as the client typed it; "host\0port" arrives with the NUL shown as ','
    std::string language;
    std::uint32_t tdsVersion = 0;
    std::uint32_t packetSize = 4096;
    bool integrated = false;    // fIntSecurity: the login is the SSPI field's token, not user and password
    Bytes sspi;                 // the client's first SSPI (GSSAPI/SPNEGO) token
};

// False when the message is too short or an offset points outside it.
bool decodeLogin7(const Bytes& payload, Login7& out);

// The values of PRELOGIN's ENCRYPTION option.
namespace encryption {
constexpr std::uint8_t kOff = 0x00;          // available, off: only the LOGIN7 is encrypted
constexpr std::uint8_t kOn = 0x01;           // the whole session
constexpr std::uint8_t kNotSupported = 0x02;
constexpr std::uint8_t kRequired = 0x03;
} // namespace encryption

// The client's ENCRYPTION option (kOff when the message has none); false when the option table
// is malformed.
bool decodePreLoginEncryption(const Bytes& payload, std::uint8_t& out);

// The PRELOGIN answer: our version, the ENCRYPTION value, no instance, no MARS.
void appendPreLoginResponse(Bytes& out, const std::array<std::uint8_t, 4>& version, std::uint8_t encryption);

} // namespace ts::tds
