#pragma once
// A loopback relay in front of a test server that dies part-way through an answer, as seen from
// the client: once the server has sent `bytesAfterTrigger` bytes in answer to the first request
// whose text holds `trigger`, both sides of every relayed connection are closed and nothing more
// is accepted. Batches travel as UTF-16LE, so the trigger is looked for in that form.
//
//     test::DyingServerProxy proxy(test::serverPort("catalog_objects"), "SELECT * FROM", 4096);
//     ... connect to 127.0.0.1,proxy.port() and read a large result ...
//     QVERIFY(proxy.hasCut());

#include "support/LoopbackRelay.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace kelvaro::test {

struct DyingServerState {};

class DyingServerProxy : public LoopbackRelay<DyingServerState> {
public:
    DyingServerProxy(int serverPort, const QString& trigger, qint64 bytesAfterTrigger)
        : LoopbackRelay(serverPort),
          m_trigger(reinterpret_cast<const char*>(trigger.utf16()), trigger.size() * 2),
          m_bytesAfterTrigger(bytesAfterTrigger)
    {
        start();
    }
    ~DyingServerProxy() override { stop(); }

    bool hasCut() const { return m_cut; }

private:
    bool fromClient(Pair& pair, const char* data, qint64 size) override
    {
        if (!sendAll(pair.server, data, size))
            return false;
        if (!m_triggered) {
            m_seen.append(data, qsizetype(size));
            m_triggered = m_seen.contains(m_trigger);
            if (m_seen.size() > (1 << 20))
                m_seen.remove(0, m_seen.size() - m_trigger.size());
        }
        return true;
    }

    bool fromServer(Pair& pair, const char* data, qint64 size) override
    {
        if (m_triggered && m_sentAfter + size >= m_bytesAfterTrigger) {
            // The server "dies" here: what it sent so far arrives, nothing more.
            m_cut = true;
            sendAll(pair.client, data, m_bytesAfterTrigger - m_sentAfter);
            cutEverything();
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
    QByteArray m_seen;   // the clients' bytes, until the trigger shows
    bool m_triggered = false;
    qint64 m_sentAfter = 0;
    std::atomic<bool> m_cut{false};
};

} // namespace kelvaro::test
