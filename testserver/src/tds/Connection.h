#pragma once
// One client connection. A reader thread takes packets off the socket at all times, so that an
// ATTENTION is seen while a batch runs; the connection's own thread executes the requests in order.

#include "engine/Engine.h"
#include "tds/Bytes.h"
#include "tds/EncryptionPolicy.h"
#include "tds/PacketChannel.h"
#include "tds/StreamingSink.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ts::tds {

class Connection {
public:
    Connection(int fd, std::uint16_t spid, Engine& engine, std::string serverName, EncryptionPolicy encryption = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Serves the client until it leaves or abort() is called.
    void run();
    // From another thread: stops a running batch and ends the connection.
    void abort();
    bool finished() const { return m_finished.load(); }

private:
    struct Request {
        std::uint8_t type = 0;
        Bytes payload;
        bool closed = false;    // the client went away (or the connection was aborted)
    };

    bool negotiate();
    bool readMessage(PacketHeader& header, Bytes& message);
    void readLoop();
    void push(Request r, bool attention);
    Request pop();

    bool handle(Request& r);
    bool answerLogin(const Bytes& payload);
    // The SSPI exchange of an integrated login: decides the login's kind and user; `lastToken`
    // is the server's final token, sent with the login's answer. False when the client left.
    bool authenticate(struct Login7& login, Bytes& lastToken);
    bool answerBatch(const Bytes& payload);
    bool answerRpc(const Bytes& payload);
    void runRpc(const struct RpcCall& call, StreamingSink& sink);
    // Ends a response: the final DONE, or after a cancel the acknowledgement in a message of its own.
    bool finishResponse(StreamingSink& sink);
    void answerTransaction(const Bytes& payload);
    void acknowledgeAttention();
    void sendError(int number, const std::string& text, bool procDone, int state = 1);

    int m_fd;
    std::uint16_t m_spid;
    Engine& m_engine;
    EncryptionPolicy m_encryption;
    bool m_encrypted = false;   // the whole session, not only the LOGIN7
    std::unique_ptr<class TlsSession> m_tls;
    std::string m_serverName;
    PacketChannel m_channel;
    std::unique_ptr<Session> m_session;
    bool m_loggedIn = false;
    bool m_tds72 = true;    // the negotiated version is 7.2 or later (else 7.1)
    // Where a request's own data starts: past ALL_HEADERS from TDS 7.2 on.
    std::size_t headersEnd(const Bytes& payload) const;
    TransactionDescriptors m_transactions;
    // Statements prepared by sp_prepexec/sp_prepare, by handle.
    struct Prepared {
        std::string declaration;
        std::string statement;
    };
    std::map<std::int32_t, Prepared> m_prepared;
    std::int32_t m_nextPrepared = 1;

    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_queue;
    std::thread m_reader;
};

} // namespace ts::tds
