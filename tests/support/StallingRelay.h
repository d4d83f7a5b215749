#pragma once
// A loopback relay in front of a test server that falls silent, as a server that was stopped
// (SIGSTOP) does, but for the connections of one test only: everything passes until a client's
// request holds `trigger` and the server has answered it with `bytesAfterTrigger` more bytes;
// from then on nothing passes either way (the cancel requests included), while every connection
// stays open. Destroying the relay closes them. Batches travel as UTF-16LE, so the trigger is
// looked for in that form.
//
//     test::StallingRelay relay(test::serverPort("query"), QStringLiteral("FROM [Thousand]"));
//     ... connect to 127.0.0.1,relay.port(), send the statement ...
//     QTRY_VERIFY(relay.isSilent());

#include "support/LoopbackRelay.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace kelvaro::test {

struct StallingRelayState { };

class StallingRelay : public LoopbackRelay<StallingRelayState> {
public:
    StallingRelay(int serverPort, const QString& trigger, qint64 bytesAfterTrigger = 0)
        : LoopbackRelay(serverPort),
          m_trigger(reinterpret_cast<const char*>(trigger.utf16()), trigger.size() * 2),
          m_bytesAfterTrigger(bytesAfterTrigger)
    {
        start();
    }
    ~StallingRelay() override { stop(); }

    // True once the relay has fallen silent.
    bool isSilent() const { return m_silent; }
    // Bytes the clients sent after the relay fell silent (a cancel request is some).
    qint64 swallowed() const { return m_swallowed; }

private:
    bool fromClient(Pair& pair, const char* data, qint64 size) override
    {
        if (m_silent) {
            m_swallowed += size;
            return true;
        }
        if (!m_triggered) {
            m_seen.append(data, qsizetype(size));
            m_triggered = m_seen.contains(m_trigger);
            if (m_seen.size() > (1 << 20))
                m_seen.remove(0, m_seen.size() - m_trigger.size());
            if (m_triggered && m_bytesAfterTrigger == 0) {
                m_silent = true; // the request itself never arrives
                return true;
            }
        }
        return sendAll(pair.server, data, size);
    }

    bool fromServer(Pair& pair, const char* data, qint64 size) override
    {
        if (m_silent)
            return true;
        if (m_triggered && m_sentAfter + size >= m_bytesAfterTrigger) {
            m_silent = true;
            sendAll(pair.client, data, m_bytesAfterTrigger - m_sentAfter);
            return true;
        }
        if (!sendAll(pair.client, data, size))
            return false;
        if (m_triggered)
            m_sentAfter += size;
        return true;
    }

    QByteArray m_trigger;
    qint64 m_bytesAfterTrigger = 0;
    QByteArray m_seen; // the clients' bytes, until the trigger shows
    bool m_triggered = false;
    qint64 m_sentAfter = 0;
    std::atomic<bool> m_silent{false};
    std::atomic<qint64> m_swallowed{0};
};

} // namespace kelvaro::test
