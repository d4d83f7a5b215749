#include "tds/PacketChannel.h"

#include "tds/TlsSession.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>

namespace ts::tds {

namespace {
// Complete packets are gathered up to this size before one send(): fewer system calls for
// large results, while memory stays bounded.
constexpr std::size_t kSendThreshold = 64 * 1024;

std::atomic<long long> answerLatencyMs{0};
} // namespace

void setAnswerLatency(std::chrono::milliseconds latency)
{
    answerLatencyMs.store(latency.count(), std::memory_order_relaxed);
}

PacketChannel::PacketChannel(int fd, std::uint16_t spid)
    : m_fd(fd)
    , m_spid(spid)
{
    m_out.reserve(kSendThreshold + 32768 + kHeaderSize);
}

bool PacketChannel::readExact(std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = m_tls ? m_tls->recv(p, n) : ::recv(m_fd, p, n, 0);
        if (got == 0)
            return false;
        if (got < 0) {
            if (!m_tls && errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool PacketChannel::readPacket(PacketHeader& header, Bytes& payload)
{
    std::uint8_t h[kHeaderSize];
    if (!readExact(h, kHeaderSize))
        return false;
    header.type = h[0];
    header.status = h[1];
    header.length = static_cast<std::uint16_t>((h[2] << 8) | h[3]);
    if (header.length < kHeaderSize)
        return false;
    const std::size_t n = header.length - kHeaderSize;
    const std::size_t at = payload.size();
    payload.resize(at + n);
    return readExact(payload.data() + at, n);
}

void PacketChannel::setPacketSize(std::size_t size)
{
    m_packetSize = std::clamp<std::size_t>(size, 512, 32767);
}

void PacketChannel::beginMessage(PacketType type)
{
    if (const long long latency = answerLatencyMs.load(std::memory_order_relaxed); latency > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    m_type = static_cast<std::uint8_t>(type);
    m_packetId = 1;
    m_out.clear();
    m_current = 0;
    m_out.resize(kHeaderSize);
    m_inMessage = true;
}

void PacketChannel::write(const std::uint8_t* data, std::size_t n)
{
    while (n > 0) {
        const std::size_t used = m_out.size() - m_current;
        if (used >= m_packetSize) {
            closePacket(false);
            continue;
        }
        const std::size_t k = std::min(n, m_packetSize - used);
        m_out.insert(m_out.end(), data, data + k);
        data += k;
        n -= k;
    }
}

void PacketChannel::endMessage()
{
    if (!m_inMessage)
        return;
    closePacket(true);
    m_inMessage = false;
}

void PacketChannel::closePacket(bool last)
{
    const std::size_t len = m_out.size() - m_current;
    std::uint8_t* h = m_out.data() + m_current;
    h[0] = m_type;
    h[1] = last ? kStatusEndOfMessage : 0;
    h[2] = static_cast<std::uint8_t>(len >> 8);
    h[3] = static_cast<std::uint8_t>(len);
    h[4] = static_cast<std::uint8_t>(m_spid >> 8);
    h[5] = static_cast<std::uint8_t>(m_spid);
    h[6] = m_packetId++;
    h[7] = 0;
    if (last || m_out.size() >= kSendThreshold) {
        sendBuffered();
        m_out.clear();
    }
    if (!last) {
        m_current = m_out.size();
        m_out.resize(m_current + kHeaderSize);
    }
}

void PacketChannel::sendBuffered()
{
    if (failed())
        return;
    const std::uint8_t* p = m_out.data();
    std::size_t n = m_out.size();
    if (m_tls) {
        if (!m_tls->send(p, n))
            m_failed.store(true, std::memory_order_relaxed);
        return;
    }
    while (n > 0) {
        const ssize_t sent = ::send(m_fd, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            m_failed.store(true, std::memory_order_relaxed);
            return;
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
}

} // namespace ts::tds
