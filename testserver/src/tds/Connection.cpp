#include "tds/Connection.h"

#include "tds/GssAcceptor.h"
#include "tds/Handshake.h"
#include "tds/TlsSession.h"
#include "tds/RpcRequest.h"
#include "tds/StreamingSink.h"
#include "tds/TextCodec.h"
#include "tds/Tokens.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace ts::tds {

namespace {

// A client message larger than this is not a request we could serve: the connection is dropped.
constexpr std::size_t kMaxMessage = 64 * 1024 * 1024;

// Where ALL_HEADERS ends (7.2 and later put it before batches, RPCs and transaction requests).
std::size_t skipAllHeaders(const Bytes& p)
{
    if (p.size() < 4)
        return 0;
    const std::uint32_t total = getU32(p.data());
    if (total < 4 || total > p.size())
        return 0;
    if (total > 4 && (total < 10 || getU32(p.data() + 4) > total - 4))
        return 0;
    return total;
}

// 7.2 to 7.4 share everything this server sends (ALL_HEADERS, 8-byte counts, 4-byte user
// types): a client pinned to one of them gets its own version back, any other gets 7.4. A server
// whose newest is 7.1 (SQL Server 2000) answers 7.1 to every client, as SQL Server 2000 does to one
// that asks for more.
std::uint32_t ackedTdsVersion(std::uint32_t requested, std::uint32_t newest)
{
    if (newest < 0x72000000)
        return newest;
    switch (requested) {
    case 0x72090002:
    case 0x730A0003:
    case 0x730B0003:
    case 0x74000004:
        return requested;
    default:
        return 0x74000004;
    }
}

} // namespace

std::size_t Connection::headersEnd(const Bytes& payload) const
{
    // TDS 7.1 requests carry no ALL_HEADERS.
    return m_tds72 ? skipAllHeaders(payload) : 0;
}

Connection::Connection(int fd, std::uint16_t spid, Engine& engine, std::string serverName, EncryptionPolicy encryption)
    : m_fd(fd)
    , m_spid(spid)
    , m_engine(engine)
    , m_encryption(encryption)
    , m_serverName(std::move(serverName))
    , m_channel(fd, spid)
{
}

Connection::~Connection()
{
    if (m_reader.joinable()) {
        ::shutdown(m_fd, SHUT_RDWR);
        m_reader.join();
    }
    ::close(m_fd);
}

void Connection::abort()
{
    m_cancel.store(true);
    ::shutdown(m_fd, SHUT_RDWR);
}

void Connection::push(Request r, bool attention)
{
    {
        std::lock_guard lock(m_mutex);
        // Set together with queuing, so the executor that sees the flag also finds the request.
        if (attention || r.closed)
            m_cancel.store(true);
        m_queue.push_back(std::move(r));
    }
    m_wake.notify_one();
}

Connection::Request Connection::pop()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_queue.empty(); });
    Request r = std::move(m_queue.front());
    m_queue.pop_front();
    return r;
}

void Connection::readLoop()
{
    Bytes message;
    for (;;) {
        PacketHeader h;
        const std::size_t before = message.size();
        if (!m_channel.readPacket(h, message) || message.size() > kMaxMessage)
            break;
        if (h.type == static_cast<std::uint8_t>(PacketType::Attention)) {
            message.resize(before);
            push(Request{h.type, {}, false}, true);
            continue;
        }
        if (!(h.status & kStatusEndOfMessage))
            continue;
        if (h.status & kStatusIgnore) {
            // The client abandoned the message it was sending.
            message.clear();
            continue;
        }
        push(Request{h.type, std::move(message), false}, false);
        message = Bytes();
    }
    push(Request{0, {}, true}, false);
}

bool Connection::readMessage(PacketHeader& h, Bytes& message)
{
    message.clear();
    do {
        if (!m_channel.readPacket(h, message) || message.size() > kMaxMessage)
            return false;
    } while (!(h.status & kStatusEndOfMessage));
    return true;
}

bool Connection::negotiate()
{
    // The PRELOGIN exchange and, under TLS, the LOGIN7 happen here, before the reader thread
    // starts: while the handshake runs the socket's bytes belong to the TLS session, and a
    // login-only encryption ends right after the LOGIN7.
    PacketHeader h;
    Bytes message;
    if (!readMessage(h, message))
        return false;
    if (h.type != static_cast<std::uint8_t>(PacketType::PreLogin)) {
        push(Request{h.type, std::move(message), false}, false);
        return true;
    }
    std::uint8_t client = encryption::kOff;
    if (!decodePreLoginEncryption(message, client))
        return false;
    const bool clientWants = client == encryption::kOn || client == encryption::kRequired;
    const bool clientCan = client != encryption::kNotSupported;
    // A server that does not insist answers a client that cannot encrypt in kind: nothing is
    // encrypted, not even the login (FreeTDS would otherwise encrypt the login anyway).
    std::uint8_t answer = encryption::kNotSupported;
    if (m_encryption.credentials && (clientCan || m_encryption.force))
        answer = m_encryption.force ? encryption::kRequired : clientWants ? encryption::kOn : encryption::kOff;
    Bytes b;
    appendPreLoginResponse(b, m_engine.wireVersion(), answer);
    m_channel.beginMessage(PacketType::TabularResult);
    m_channel.write(b);
    m_channel.endMessage();
    if (answer == encryption::kNotSupported || !clientCan) {
        // A client that cannot encrypt, facing a server that insists, ends the connection as the
        // protocol asks; so does a client that insists facing a server without a certificate.
        if (m_encryption.force && !clientCan)
            return false;
        return true;
    }
    m_tls = std::make_unique<TlsSession>(m_fd, m_spid, *m_encryption.credentials);
    std::string error;
    if (!m_tls->handshake(error)) {
        std::fprintf(stderr, "kelvaro-testserver: TLS handshake failed: %s\n", error.c_str());
        return false;
    }
    m_channel.setTls(m_tls.get());
    if (!readMessage(h, message))
        return false;
    const bool whole = answer != encryption::kOff;
    m_encrypted = whole;
    if (!whole)
        m_channel.setTls(nullptr);
    push(Request{h.type, std::move(message), false}, false);
    return true;
}

void Connection::run()
{
    bool negotiated = false;
    try {
        m_session = m_engine.createSession();
        negotiated = negotiate();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvaro-testserver: connection ended: %s\n", e.what());
    }
    if (!negotiated) {
        ::shutdown(m_fd, SHUT_RDWR);
        m_session.reset();
        m_finished.store(true);
        return;
    }
    m_reader = std::thread([this] { readLoop(); });
    try {
        for (;;) {
            Request r = pop();
            if (r.closed || m_channel.failed() || !handle(r))
                break;
            if (m_channel.failed())
                break;
        }
    } catch (const std::exception& e) {
        // A fault outside a batch (in the login, say) ends this connection, not the server.
        std::fprintf(stderr, "kelvaro-testserver: connection ended: %s\n", e.what());
    }
    ::shutdown(m_fd, SHUT_RDWR);
    m_reader.join();
    m_session.reset();
    m_finished.store(true);
}

bool Connection::handle(Request& r)
{
    switch (static_cast<PacketType>(r.type)) {
    case PacketType::PreLogin:
        // PRELOGIN comes once, first; it was answered before the reader started.
        return false;
    case PacketType::Login7:
        if (m_loggedIn)
            return false;
        return answerLogin(r.payload);
    case PacketType::Attention:
        acknowledgeAttention();
        return true;
    case PacketType::SqlBatch:
        return m_loggedIn && answerBatch(r.payload);
    case PacketType::Rpc:
        return m_loggedIn && answerRpc(r.payload);
    case PacketType::TransactionManager:
        if (!m_loggedIn)
            return false;
        answerTransaction(r.payload);
        return true;
    default:
        // Pre-7 logins, SSPI outside a login, bulk load, federated authentication: not spoken here.
        return false;
    }
}

bool Connection::answerLogin(const Bytes& payload)
{
    Login7 login;
    if (!decodeLogin7(payload, login))
        return false;
    Bytes lastToken;
    if (login.integrated && !authenticate(login, lastToken))
        return false;
    const std::uint32_t acked = ackedTdsVersion(login.tdsVersion, m_engine.tdsVersion());
    m_tds72 = acked >= 0x72000000;
    // Until the LOGINACK the client reads tokens as its own version has them (FreeTDS does): what
    // goes before it, and a refusal, which has none, are written so.
    const bool asked72 = login.tdsVersion >= 0x72000000;
    login.request.encrypted = m_encrypted;
    login.request.packetSize = static_cast<int>(login.packetSize == 0 ? 4096 : login.packetSize);
    const LoginResult result = m_session->login(login.request);
    Bytes b;
    // The server's last token (Kerberos's mutual authentication) comes first in a good answer.
    if (result.ok && !lastToken.empty())
        putSspi(b, lastToken);
    if (!result.ok) {
        for (const Message& m : result.errors)
            putMessage(b, m, m_serverName, asked72);
        putDone(b, Token::Done, done::kError, 0, 0, asked72);
        m_channel.beginMessage(PacketType::TabularResult);
        m_channel.write(b);
        m_channel.endMessage();
        return true;    // the client closes; a new LOGIN7 on the same socket is not expected
    }
    const std::size_t packetSize = login.packetSize == 0 ? 4096 : login.packetSize;
    const std::string database = result.database.empty() ? "master" : result.database;
    putEnvChange(b, EnvChangeType::Database, database, "master");
    Message m;
    m.number = 5701;
    m.state = 2;
    m.text = "Changed database context to '" + database + "'.";
    putMessage(b, m, m_serverName, asked72);
    putEnvChangeBinary(b, EnvChangeType::Collation, Bytes(std::begin(kCollation), std::end(kCollation)), {});
    putEnvChange(b, EnvChangeType::Language, "us_english", "");
    m.number = 5703;
    m.state = 1;
    m.text = "Changed language setting to us_english.";
    putMessage(b, m, m_serverName, asked72);
    putLoginAck(b, acked, "Microsoft SQL Server", m_engine.wireVersion().data());
    m_channel.setPacketSize(packetSize);
    const std::size_t negotiated = m_channel.packetSize();
    putEnvChange(b, EnvChangeType::PacketSize, std::to_string(negotiated), "4096");
    putDone(b, Token::Done, done::kFinal, 0, 0, m_tds72);
    // The login answer itself still goes in packets of the initial size.
    m_channel.setPacketSize(4096);
    m_channel.beginMessage(PacketType::TabularResult);
    m_channel.write(b);
    m_channel.endMessage();
    m_channel.setPacketSize(negotiated);
    m_loggedIn = true;
    return true;
}

bool Connection::authenticate(Login7& login, Bytes& lastToken)
{
    login.request.kind = LoginKind::WindowsUntrusted;
    login.request.password.clear();
    GssAcceptor acceptor;
    Bytes in = login.sspi;
    for (;;) {
        Bytes out;
        const GssAcceptor::State state = acceptor.step(in, out);
        if (state == GssAcceptor::State::Failed) {
            // SQL Server writes the handshake's failure to its log and tells the client only 18452.
            std::fprintf(stderr, "kelvaro-testserver: SSPI handshake failed: %s\n", acceptor.error().c_str());
            return true;
        }
        if (state == GssAcceptor::State::Complete) {
            lastToken = std::move(out);
            const std::string user = windowsLoginOf(acceptor.clientPrincipal(), acceptor.serviceRealm());
            if (user.empty()) {
                std::fprintf(stderr, "kelvaro-testserver: %s is not of the server's realm %s\n",
                             acceptor.clientPrincipal().c_str(), acceptor.serviceRealm().c_str());
                return true;
            }
            login.request.kind = LoginKind::Windows;
            login.request.user = user;
            return true;
        }
        // Another leg: the token goes back alone, the client answers with an SSPI message.
        Bytes b;
        putSspi(b, out);
        m_channel.beginMessage(PacketType::TabularResult);
        m_channel.write(b);
        m_channel.endMessage();
        Request r = pop();
        if (r.closed || r.type != static_cast<std::uint8_t>(PacketType::Sspi))
            return false;
        in = std::move(r.payload);
    }
}

bool Connection::answerBatch(const Bytes& payload)
{
    const std::size_t start = headersEnd(payload);
    const std::string sql = utf16ToUtf8(payload.data() + start, (payload.size() - start) / 2);
    m_channel.beginMessage(PacketType::TabularResult);
    StreamingSink sink(m_channel, m_serverName, m_cancel, m_transactions, m_tds72);
    try {
        m_session->executeBatch(sql, sink, m_cancel);
    } catch (const std::exception& e) {
        // An engine fault answers this batch with an error; the connection lives on.
        Message m;
        m.number = 50000;
        m.severity = 16;
        m.text = std::string("Internal test server error: ") + e.what();
        sink.message(m);
    }
    return finishResponse(sink);
}

bool Connection::finishResponse(StreamingSink& sink)
{
    if (m_channel.failed())
        return false;
    if (!m_cancel.load()) {
        sink.finish();
        m_channel.endMessage();
        return true;
    }
    // Cancelled: the engine has stopped, so the response ends here, and the acknowledgement follows
    // as a message of its own, as SQL Server sends it (a client reads the cancelled response to its
    // end, then waits for the acknowledgement). The ATTENTION (or the end of the connection) is
    // waiting in the queue.
    m_channel.endMessage();
    for (;;) {
        Request r = pop();
        if (r.closed)
            return false;
        if (r.type == static_cast<std::uint8_t>(PacketType::Attention))
            break;
    }
    acknowledgeAttention();
    return true;
}

void Connection::acknowledgeAttention()
{
    m_cancel.store(false);
    m_channel.beginMessage(PacketType::TabularResult);
    Bytes b;
    putDone(b, Token::Done, done::kAttention, 0, 0, m_tds72);
    m_channel.write(b);
    m_channel.endMessage();
}

void Connection::sendError(int number, const std::string& text, bool procDone, int state)
{
    Message m;
    m.number = number;
    m.state = state;
    m.severity = 16;
    m.text = text;
    Bytes b;
    putMessage(b, m, m_serverName, m_tds72);
    putDone(b, procDone ? Token::DoneProc : Token::Done, done::kError, 0, 0, m_tds72);
    m_channel.beginMessage(PacketType::TabularResult);
    m_channel.write(b);
    m_channel.endMessage();
}

bool Connection::answerRpc(const Bytes& payload)
{
    std::vector<RpcCall> calls;
    std::string error;
    if (!decodeRpc(payload, headersEnd(payload), calls, error)) {
        sendError(8009, "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is incorrect. " +
                            (error.empty() ? std::string("The request is cut short.") : error),
                  true);
        return true;
    }
    m_channel.beginMessage(PacketType::TabularResult);
    StreamingSink sink(m_channel, m_serverName, m_cancel, m_transactions, m_tds72);
    sink.setRpc(true);
    for (const RpcCall& call : calls) {
        if (m_cancel.load())
            break;
        try {
            runRpc(call, sink);
        } catch (const std::exception& e) {
            Message m;
            m.number = 50000;
            m.severity = 16;
            m.text = std::string("Internal test server error: ") + e.what();
            sink.message(m);
        }
    }
    return finishResponse(sink);
}

namespace {

// RETURNVALUE of an int output parameter (a prepared statement's handle).
void putReturnInt(Bytes& b, std::uint16_t ordinal, const std::string& name, std::int32_t value, bool tds72)
{
    b.push_back(0xAC);
    putU16(b, ordinal);
    putBVarChar(b, name);
    b.push_back(0x01);  // an output parameter
    if (tds72)
        putU32(b, 0);   // user type, 2 bytes before 7.2
    else
        putU16(b, 0);
    putU16(b, 0);       // flags
    b.push_back(0x26);  // INTN
    b.push_back(4);
    b.push_back(4);
    putU32(b, static_cast<std::uint32_t>(value));
}

std::string textOf(const ProcedureArgument& a) { return a.value.value_or(std::string()); }

} // namespace

void Connection::runRpc(const RpcCall& call, StreamingSink& sink)
{
    const auto& p = call.params;
    std::string proc = call.procName;
    for (char& c : proc)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto fail = [&](int number, const std::string& text) {
        Message m;
        m.number = number;
        m.severity = 16;
        m.text = text;
        sink.message(m);
        sink.procedureEnd(1, true);
    };
    if (proc == "sp_executesql" || proc == "sp_prepexec" || proc == "sp_prepare" || proc == "sp_execute" ||
        proc == "sp_unprepare") {
        sink.procedureBegin();
        if (proc == "sp_executesql") {
            if (p.empty())
                return fail(201, "Procedure or function 'sp_executesql' expects parameter '@statement', which was not supplied.");
            const std::string decl = p.size() > 1 ? textOf(p[1]) : std::string();
            const std::vector<ProcedureArgument> values(p.begin() + std::min<std::size_t>(p.size(), 2), p.end());
            m_session->executeParameterised(textOf(p[0]), decl, values, sink, m_cancel);
            sink.procedureEnd(0, false);
            return;
        }
        if (proc == "sp_prepexec" || proc == "sp_prepare") {
            if (p.size() < 3)
                return fail(201, "Procedure or function '" + proc + "' expects parameter '@stmt', which was not supplied.");
            const std::int32_t handle = m_nextPrepared++;
            m_prepared[handle] = Prepared{textOf(p[1]), textOf(p[2])};
            if (proc == "sp_prepexec") {
                const std::vector<ProcedureArgument> values(p.begin() + 3, p.end());
                m_session->executeParameterised(textOf(p[2]), textOf(p[1]), values, sink, m_cancel);
            }
            Bytes rv;
            putReturnInt(rv, 0, p[0].name, handle, m_tds72);
            sink.procedureEnd(0, false, rv);
            return;
        }
        // sp_execute and sp_unprepare name a handle.
        const std::int32_t handle = p.empty() || !p[0].value ? 0 : std::atoi(p[0].value->c_str());
        auto it = m_prepared.find(handle);
        if (it == m_prepared.end())
            return fail(8179, "Could not find prepared statement with handle " + std::to_string(handle) + ".");
        if (proc == "sp_unprepare") {
            m_prepared.erase(it);
        } else {
            const std::vector<ProcedureArgument> values(p.begin() + 1, p.end());
            m_session->executeParameterised(it->second.statement, it->second.declaration, values, sink, m_cancel);
        }
        sink.procedureEnd(0, false);
        return;
    }
    if (call.procId != 0) {
        // Cursors and sp_prepexecrpc are not served.
        Message m;
        m.number = 2812;
        m.state = 62;
        m.severity = 16;
        m.text = "Could not find stored procedure '" + call.procName + "'.";
        sink.message(m);
        sink.statementDone(-1, true);
        return;
    }
    m_session->callProcedure(call.procName, p, sink, m_cancel);
}

void Connection::answerTransaction(const Bytes& payload)
{
    // The transaction manager's requests ([MS-TDS] 2.2.6.9) go to the session's real transaction;
    // the sink sends the ENVCHANGE tokens with the descriptors.
    std::size_t at = headersEnd(payload);
    if (at + 2 > payload.size()) {
        sendError(3998, "Malformed transaction manager request.", false);
        return;
    }
    const std::uint16_t request = getU16(payload.data() + at);
    at += 2;
    // A transaction's name is a B_VARBYTE: its length byte counts bytes of UCS-2.
    auto readName = [&]() {
        std::string name;
        if (at < payload.size()) {
            const std::size_t bytes = payload[at];
            if (at + 1 + bytes <= payload.size())
                name = utf16ToUtf8(payload.data() + at + 1, bytes / 2);
            at += 1 + bytes;
        }
        return name;
    };
    m_channel.beginMessage(PacketType::TabularResult);
    StreamingSink sink(m_channel, m_serverName, m_cancel, m_transactions, m_tds72);
    switch (request) {
    case 5: // begin: isolation level, name
        at += 1;
        m_session->transaction(TransactionRequest::Begin, readName(), sink);
        break;
    case 7: // commit
    case 8: // rollback
    {
        // XACT_NAME, then flags: 0x01 begins a new transaction at once.
        const std::string name = readName();
        const bool beginNew = at < payload.size() && (payload[at] & 0x01) != 0;
        // As COMMIT TRANSACTION and ROLLBACK TRANSACTION: a commit inside a nested begin only
        // counts down, a rollback without a save point's name undoes every level.
        m_session->transaction(request == 7 ? TransactionRequest::Commit : TransactionRequest::Rollback, name, sink);
        if (beginNew && m_session->transactionCount() == 0)
            m_session->transaction(TransactionRequest::Begin, {}, sink);
        break;
    }
    case 9: // save point
        m_session->transaction(TransactionRequest::Save, readName(), sink);
        break;
    default: {
        Message m;
        m.number = 3998;
        m.severity = 16;
        m.text = "Distributed transactions are not supported by this server.";
        sink.message(m);
        break;
    }
    }
    finishResponse(sink);
}

} // namespace ts::tds
