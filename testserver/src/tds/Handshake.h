#pragma once
// The two messages before a session exists: PRELOGIN (answered, no encryption) and LOGIN7 (decoded).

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
};

// False when the message is too short or an offset points outside it.
bool decodeLogin7(const Bytes& payload, Login7& out);

// The PRELOGIN answer: our version, ENCRYPTION 0x02 (not supported), no instance, no MARS.
void appendPreLoginResponse(Bytes& out, const std::array<std::uint8_t, 4>& version);

} // namespace ts::tds
