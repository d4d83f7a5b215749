#pragma once
// TLS on one client socket, as TDS 7.x carries it: the handshake's records travel inside PRELOGIN
// (0x12) packets; once it is done the TLS records go straight on the socket and the TDS packets
// travel inside them. One thread may send while another receives (GnuTLS allows one of each).

#include "tds/Bytes.h"
#include "tds/TlsCredentials.h"

#include <gnutls/gnutls.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace ts::tds {

class TlsSession {
public:
    TlsSession(int fd, std::uint16_t spid, const TlsCredentials& credentials);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Runs the server side of the handshake. False with the reason when it fails.
    bool handshake(std::string& error);

    // After the handshake. recv: bytes read, 0 at the end of the stream, -1 on an error.
    ssize_t recv(std::uint8_t* p, std::size_t n);
    bool send(const std::uint8_t* p, std::size_t n);

    // The protocol and cipher, for the log.
    std::string description() const;

private:
    static ssize_t pushRecord(gnutls_transport_ptr_t self, const void* data, std::size_t n);
    static ssize_t pullRecord(gnutls_transport_ptr_t self, void* data, std::size_t n);
    bool readWrapped();

    int m_fd;
    std::uint16_t m_spid;
    gnutls_session_t m_session = nullptr;
    bool m_wrapped = true;          // during the handshake
    Bytes m_in;                     // payload of the PRELOGIN packet being read
    std::size_t m_inAt = 0;
    std::uint8_t m_packetId = 1;
};

} // namespace ts::tds
