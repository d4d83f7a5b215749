#pragma once
// TDS packet framing over one connected socket: reading whole packets, and writing a response
// message split into packets of the negotiated size. The read side and the write side may be used
// from two different threads (the connection's reader and its executor).

#include "tds/Bytes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ts::tds {

class TlsSession;

enum class PacketType : std::uint8_t {
    SqlBatch = 0x01,
    PreTds7Login = 0x02,
    Rpc = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    BulkLoad = 0x07,
    FederatedAuth = 0x08,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    Sspi = 0x11,
    PreLogin = 0x12,
};

struct PacketHeader {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0;
};

constexpr std::uint8_t kStatusEndOfMessage = 0x01;
constexpr std::uint8_t kStatusIgnore = 0x02;
constexpr std::size_t kHeaderSize = 8;

// Every answer waits this long before its first packet leaves (--latency-ms): a server far away.
void setAnswerLatency(std::chrono::milliseconds latency);

class PacketChannel {
public:
    PacketChannel(int fd, std::uint16_t spid);
    PacketChannel(const PacketChannel&) = delete;
    PacketChannel& operator=(const PacketChannel&) = delete;

    // Reads one packet; appends its payload. False at end of stream or on a malformed header.
    bool readPacket(PacketHeader& header, Bytes& payload);

    void setPacketSize(std::size_t size);
    std::size_t packetSize() const { return m_packetSize; }

    void beginMessage(PacketType type);
    void write(const std::uint8_t* data, std::size_t n);
    void write(const Bytes& b) { write(b.data(), b.size()); }
    void endMessage();
    bool inMessage() const { return m_inMessage; }

    // From then on packets travel inside the TLS session (nullptr: in the clear again). Set only
    // while no other thread uses the channel.
    void setTls(TlsSession* tls) { m_tls = tls; }
    bool encrypted() const { return m_tls != nullptr; }

    // True once a send failed (the client went away); later writes are dropped.
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }

private:
    void closePacket(bool last);
    void sendBuffered();
    bool readExact(std::uint8_t* p, std::size_t n);

    int m_fd;
    TlsSession* m_tls = nullptr;
    std::uint16_t m_spid;
    std::size_t m_packetSize = 4096;
    Bytes m_out;                    // complete packets waiting to be sent, then the current one
    std::size_t m_current = 0;      // offset of the current packet's header in m_out
    std::uint8_t m_type = 0;
    std::uint8_t m_packetId = 1;
    bool m_inMessage = false;
    std::atomic<bool> m_failed{false};
};

} // namespace ts::tds
