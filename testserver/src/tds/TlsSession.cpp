#include "tds/TlsSession.h"

#include "tds/PacketChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>

namespace ts::tds {

namespace {

bool sendAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool recvAll(int fd, std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

TlsSession::TlsSession(int fd, std::uint16_t spid, const TlsCredentials& credentials)
    : m_fd(fd)
    , m_spid(spid)
{
    // No session tickets: TDS 7.x switches to bare records right after the handshake, so nothing
    // may follow the server's Finished inside PRELOGIN packets.
    if (gnutls_init(&m_session, GNUTLS_SERVER | GNUTLS_NO_TICKETS) < 0)
        throw std::runtime_error("TLS: cannot create a session");
    // SQL Server speaks TLS 1.2 at most on TDS 7.x; TLS 1.3 belongs to TDS 8's strict mode.
    const char* failedAt = nullptr;
    if (gnutls_priority_set_direct(m_session, "NORMAL:-VERS-TLS1.3", &failedAt) < 0
        || gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, credentials.get()) < 0) {
        gnutls_deinit(m_session);
        throw std::runtime_error("TLS: cannot configure the session");
    }
    gnutls_certificate_server_set_request(m_session, GNUTLS_CERT_IGNORE);
    gnutls_transport_set_ptr(m_session, this);
    gnutls_transport_set_push_function(m_session, &TlsSession::pushRecord);
    gnutls_transport_set_pull_function(m_session, &TlsSession::pullRecord);
}

TlsSession::~TlsSession()
{
    gnutls_deinit(m_session);
}

bool TlsSession::handshake(std::string& error)
{
    int rc;
    do {
        rc = gnutls_handshake(m_session);
    } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
    if (rc < 0) {
        error = gnutls_strerror(rc);
        return false;
    }
    m_wrapped = false;
    return true;
}

ssize_t TlsSession::recv(std::uint8_t* p, std::size_t n)
{
    for (;;) {
        const ssize_t got = gnutls_record_recv(m_session, p, n);
        if (got >= 0)
            return got;
        if (got == GNUTLS_E_INTERRUPTED || got == GNUTLS_E_AGAIN)
            continue;
        return -1;
    }
}

bool TlsSession::send(const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t sent = gnutls_record_send(m_session, p, n);
        if (sent == GNUTLS_E_INTERRUPTED || sent == GNUTLS_E_AGAIN)
            continue;
        if (sent < 0)
            return false;
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string TlsSession::description() const
{
    const char* version = gnutls_protocol_get_name(gnutls_protocol_get_version(m_session));
    const char* cipher = gnutls_cipher_get_name(gnutls_cipher_get(m_session));
    return std::string(version ? version : "?") + " " + (cipher ? cipher : "?");
}

ssize_t TlsSession::pushRecord(gnutls_transport_ptr_t self, const void* data, std::size_t n)
{
    auto* s = static_cast<TlsSession*>(self);
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!s->m_wrapped) {
        if (!sendAll(s->m_fd, p, n)) {
            gnutls_transport_set_errno(s->m_session, EPIPE);
            return -1;
        }
        return static_cast<ssize_t>(n);
    }
    // Each flight of the handshake goes out as one PRELOGIN message, split into packets of 4,096.
    constexpr std::size_t kMaxPayload = 4096 - kHeaderSize;
    Bytes packet;
    std::size_t left = n;
    const std::uint8_t* at = p;
    do {
        const std::size_t k = std::min(left, kMaxPayload);
        const std::size_t len = k + kHeaderSize;
        packet.assign(kHeaderSize, 0);
        packet[0] = static_cast<std::uint8_t>(PacketType::PreLogin);
        packet[1] = k == left ? kStatusEndOfMessage : 0;
        packet[2] = static_cast<std::uint8_t>(len >> 8);
        packet[3] = static_cast<std::uint8_t>(len);
        packet[4] = static_cast<std::uint8_t>(s->m_spid >> 8);
        packet[5] = static_cast<std::uint8_t>(s->m_spid);
        packet[6] = s->m_packetId++;
        packet.insert(packet.end(), at, at + k);
        if (!sendAll(s->m_fd, packet.data(), packet.size())) {
            gnutls_transport_set_errno(s->m_session, EPIPE);
            return -1;
        }
        at += k;
        left -= k;
    } while (left > 0);
    return static_cast<ssize_t>(n);
}

bool TlsSession::readWrapped()
{
    std::uint8_t h[kHeaderSize];
    if (!recvAll(m_fd, h, kHeaderSize))
        return false;
    const std::size_t len = static_cast<std::size_t>((h[2] << 8) | h[3]);
    if (h[0] != static_cast<std::uint8_t>(PacketType::PreLogin) || len < kHeaderSize)
        return false;
    m_in.resize(len - kHeaderSize);
    m_inAt = 0;
    return recvAll(m_fd, m_in.data(), m_in.size());
}

ssize_t TlsSession::pullRecord(gnutls_transport_ptr_t self, void* data, std::size_t n)
{
    auto* s = static_cast<TlsSession*>(self);
    if (!s->m_wrapped) {
        for (;;) {
            const ssize_t got = ::recv(s->m_fd, data, n, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                gnutls_transport_set_errno(s->m_session, errno);
            return got;
        }
    }
    while (s->m_inAt >= s->m_in.size()) {
        if (!s->readWrapped()) {
            gnutls_transport_set_errno(s->m_session, ECONNRESET);
            return 0;
        }
    }
    const std::size_t k = std::min(n, s->m_in.size() - s->m_inAt);
    std::memcpy(data, s->m_in.data() + s->m_inAt, k);
    s->m_inAt += k;
    return static_cast<ssize_t>(k);
}

} // namespace ts::tds
