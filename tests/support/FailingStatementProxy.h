#pragma once
// A loopback relay in front of a test server that makes one statement fail wherever a client
// sends it, alone or inside a batch of many, as a server would on which that statement fails:
//
// - Failure::BatchAborting: the statement is replaced by a conversion of a text to int, so that
//   the server itself answers 245 at run time, an error that ends the whole batch on SQL Server
//   (the test server ends a batch at its first error as well).
// - Failure::StatementOnly: the statement is replaced by a PRINT of the text of error 1222, and
//   the server's answer to it is turned into that error (class 16) and a DONE with its error
//   bit, which is what SQL Server sends for an error that ends only its statement: the
//   statements after it in the batch still run and answer.
//
// Which statement: one that starts with `prefix` (or with EXEC and the prefix) and names `table`
// as a literal (N'T' or N'[owner].[T]'), or, for a `table` given in quotes ('V'), holds that
// text; it runs to the next ';' or to the end of the batch.
// Texts keep their length, so every packet keeps its size (a statement shorter than its
// replacement is left alone). Batches travel as UTF-16LE.
//
//     test::FailingStatementProxy proxy(port, prefix, QStringLiteral("Customers"),
//                                       test::FailingStatementProxy::Failure::StatementOnly);
//     ... connect to 127.0.0.1,proxy.port() ...
//     QVERIFY(proxy.rewrites() > 0);

#include "support/LoopbackRelay.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstring>

namespace kelvaro::test {

// The two directions of one relayed connection: bytes come in, whole messages go out.
struct FailingStatementStreams {
    struct Stream {
        QByteArray pending;   // bytes of packets not yet complete
        QByteArray message;   // complete packets of the message not yet ended
    };
    Stream up;
    Stream down;
};

class FailingStatementProxy : public LoopbackRelay<FailingStatementStreams> {
public:
    enum class Failure { BatchAborting, StatementOnly };

    FailingStatementProxy(int serverPort, const QString& prefix, const QString& table,
                          Failure failure)
        : LoopbackRelay(serverPort), m_prefix(prefix), m_table(table), m_failure(failure)
    {
        start();
    }
    ~FailingStatementProxy() override { stop(); }

    // Statements made to fail so far (batches and single statements alike).
    int rewrites() const { return m_rewrites; }
    // Answers turned into an error (StatementOnly).
    int errorsSent() const { return m_errorsSent; }

    static constexpr const char16_t* LockTimeout = u"Lock request time out period exceeded.";

private:
    using Stream = FailingStatementStreams::Stream;

    static QByteArray wide(QStringView text)
    {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }

    // The payload of a message of whole packets (8-byte headers), and writing it back in place.
    static QByteArray payloadOf(const QByteArray& message)
    {
        QByteArray out;
        for (qsizetype at = 0; at + 8 <= message.size();) {
            const int length = (quint8(message[at + 2]) << 8) | quint8(message[at + 3]);
            out.append(message.constData() + at + 8, length - 8);
            at += length;
        }
        return out;
    }
    static void writeBack(QByteArray& message, const QByteArray& payload)
    {
        qsizetype from = 0;
        for (qsizetype at = 0; at + 8 <= message.size();) {
            const int length = (quint8(message[at + 2]) << 8) | quint8(message[at + 3]);
            std::memcpy(message.data() + at + 8, payload.constData() + from, size_t(length - 8));
            from += length - 8;
            at += length;
        }
    }

    // The client's batch: the chosen statement, wherever it stands, made to fail. UTF-16 text is
    // searched at even offsets only.
    bool rewriteRequest(QByteArray& payload)
    {
        const QByteArray prefix = wide(m_prefix);
        const bool quoted = m_table.startsWith(QLatin1Char('\''));
        const QByteArray named[] = {
            wide(quoted ? m_table : QString(QStringLiteral("N'") + m_table + QLatin1Char('\''))),
            wide(quoted ? m_table : QString(QLatin1Char('[') + m_table + QStringLiteral("]'")))};
        const QByteArray exec = wide(u"EXEC ");
        const QByteArray semicolon = wide(u";");
        bool changed = false;
        for (qsizetype at = payload.indexOf(prefix); at >= 0;
             at = payload.indexOf(prefix, at + 2)) {
            if (at % 2 != 0)
                continue;
            qsizetype end = payload.indexOf(semicolon, at);
            const qsizetype start =
                at >= exec.size() && payload.mid(at - exec.size(), exec.size()) == exec
                    ? at - exec.size()
                    : at;
            while (end >= 0 && end % 2 != 0)
                end = payload.indexOf(semicolon, end + 1);
            if (end < 0)
                end = payload.size();
            const QByteArray statement = payload.mid(start, end - start);
            if (!statement.contains(named[0]) && !statement.contains(named[1]))
                continue;
            QString replacement = m_failure == Failure::BatchAborting
                                      ? QStringLiteral("SELECT CONVERT(int, 'x')")
                                      : QStringLiteral("PRINT N'") + QString::fromUtf16(LockTimeout)
                                            + QLatin1Char('\'');
            if (replacement.size() * 2 > statement.size())
                continue;
            replacement = replacement.leftJustified(statement.size() / 2, QLatin1Char(' '));
            const QByteArray bytes = wide(replacement);
            std::memcpy(payload.data() + start, bytes.constData(), size_t(bytes.size()));
            ++m_rewrites;
            changed = true;
        }
        return changed;
    }

    // The server's answer: the PRINT's INFO token becomes an ERROR token (1222, class 16), and
    // the DONE right after it gets its error bit.
    bool rewriteAnswer(QByteArray& payload)
    {
        const QByteArray marker = wide(LockTimeout);
        bool changed = false;
        for (qsizetype at = payload.indexOf(marker); at >= 0;
             at = payload.indexOf(marker, at + 2)) {
            // INFO: 0xAB, length (2), number (4), state, class, text length (2), text, ...
            const qsizetype token = at - 11;
            if (token < 0 || quint8(payload[token]) != 0xAB)
                continue;
            const int length = quint8(payload[token + 1]) | (quint8(payload[token + 2]) << 8);
            payload[token] = char(0xAA);
            const quint32 number = 1222;
            for (int i = 0; i < 4; ++i)
                payload[token + 3 + i] = char((number >> (8 * i)) & 0xFF);
            payload[token + 7] = char(52); // state
            payload[token + 8] = char(16); // class
            const qsizetype done = token + 3 + length;
            if (done + 3 <= payload.size() && quint8(payload[done]) == 0xFD)
                payload[done + 1] = char(quint8(payload[done + 1]) | 0x02);
            ++m_errorsSent;
            changed = true;
        }
        return changed;
    }

    // Takes in what was read; sends every message that is now whole. False when sending failed.
    bool relay(Stream& stream, const char* data, qsizetype n, int to, bool clientSide)
    {
        stream.pending.append(data, n);
        while (stream.pending.size() >= 8) {
            const int length = (quint8(stream.pending[2]) << 8) | quint8(stream.pending[3]);
            if (length < 8 || stream.pending.size() < length)
                break;
            const bool last = (quint8(stream.pending[1]) & 0x01) != 0;
            stream.message.append(stream.pending.constData(), length);
            stream.pending.remove(0, length);
            if (!last)
                continue;
            QByteArray payload = payloadOf(stream.message);
            if (clientSide ? rewriteRequest(payload) : rewriteAnswer(payload))
                writeBack(stream.message, payload);
            const bool sent = sendAll(to, stream.message.constData(), stream.message.size());
            stream.message.clear();
            if (!sent)
                return false;
        }
        return true;
    }

    bool fromClient(Pair& pair, const char* data, qint64 size) override
    {
        return relay(pair.state.up, data, size, pair.server, true);
    }
    bool fromServer(Pair& pair, const char* data, qint64 size) override
    {
        return relay(pair.state.down, data, size, pair.client, false);
    }

    QString m_prefix;
    QString m_table;
    Failure m_failure;
    std::atomic<int> m_rewrites{0};
    std::atomic<int> m_errorsSent{0};
};

} // namespace kelvaro::test
