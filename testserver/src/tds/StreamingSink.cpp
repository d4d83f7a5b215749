#include "tds/StreamingSink.h"

#include "tds/Tokens.h"

namespace ts::tds {

namespace {
constexpr std::uint16_t kCurCmdSelect = 0xC1;
constexpr std::uint16_t kCurCmdExecute = 0xE0;
}

StreamingSink::StreamingSink(PacketChannel& channel, const std::string& serverName, const std::atomic<bool>& cancel,
                             TransactionDescriptors& transactions, bool tds72)
    : m_channel(channel)
    , m_serverName(serverName)
    , m_cancel(cancel)
    , m_transactions(transactions)
    , m_tds72(tds72)
{
    m_scratch.reserve(8192);
}

bool StreamingSink::stopped() const
{
    return m_cancel.load(std::memory_order_relaxed) || m_channel.failed();
}

void StreamingSink::send()
{
    m_channel.write(m_scratch);
    m_scratch.clear();
}

void StreamingSink::flushPending(bool more)
{
    if (!m_pending)
        return;
    std::uint16_t status = more ? done::kMore : done::kFinal;
    if (m_pending->error)
        status |= done::kError;
    if (m_pending->rowCount >= 0)
        status |= done::kCount;
    if (m_transactions.current != 0)
        status |= done::kInTransaction;
    std::uint16_t curCmd = m_pending->hadResult ? kCurCmdSelect : 0;
    if (m_pending->token == Token::DoneProc)
        curCmd = kCurCmdExecute;
    putDone(m_scratch, m_pending->token, status, curCmd,
            m_pending->rowCount >= 0 ? static_cast<std::uint64_t>(m_pending->rowCount) : 0, m_tds72);
    m_pending.reset();
    send();
}

void StreamingSink::message(const Message& m)
{
    if (stopped())
        return;
    const bool repeated = m_justChangedDatabase && m.number == 5701;
    m_justChangedDatabase = false;
    if (repeated)
        return;
    flushPending(true);
    putMessage(m_scratch, m, m_serverName, m_tds72);
    send();
    if (m.isError())
        m_errorSinceDone = true;
}

void StreamingSink::beginResult(const std::vector<ColumnMeta>& columns)
{
    if (stopped())
        return;
    flushPending(true);
    m_justChangedDatabase = false;
    m_encoder.reset();
    if (columns.empty())
        return; // a result without columns has nothing to describe (and no rows to send)
    m_encoder.emplace(columns, m_tds72);
    m_encoder->appendMetadata(m_scratch);
    send();
    m_resultSinceDone = true;
}

bool StreamingSink::row(const std::vector<Value>& values)
{
    if (stopped())
        return false;
    if (!m_encoder)
        return true;
    m_encoder->appendRow(m_scratch, values);
    send();
    return !stopped();
}

void StreamingSink::statementDone(long long rowCount, bool error)
{
    if (stopped())
        return;
    flushPending(true);
    m_pending = PendingDone{rowCount, error || m_errorSinceDone, m_resultSinceDone, outerDone()};
    m_errorSinceDone = false;
    m_resultSinceDone = false;
    m_encoder.reset();
}

void StreamingSink::databaseChanged(const std::string& oldDb, const std::string& newDb)
{
    if (stopped())
        return;
    flushPending(true);
    // As SQL Server does on USE: the ENVCHANGE, then INFO 5701 naming the new database.
    putEnvChange(m_scratch, EnvChangeType::Database, newDb, oldDb);
    Message info;
    info.number = 5701;
    info.state = 1;
    info.severity = 0;
    info.text = "Changed database context to '" + newDb + "'.";
    putMessage(m_scratch, info, m_serverName, m_tds72);
    send();
    m_justChangedDatabase = true;
}

void StreamingSink::procedureBegin()
{
    if (stopped())
        return;
    flushPending(true);
    ++m_procDepth;
}

Token StreamingSink::outerDone() const
{
    if (m_procDepth > 0)
        return Token::DoneInProc;
    return m_rpc ? Token::DoneProc : Token::Done;
}

void StreamingSink::procedureEnd(int returnStatus, bool error)
{
    procedureEnd(returnStatus, error, {});
}

void StreamingSink::procedureEnd(int returnStatus, bool error, const Bytes& returnValues)
{
    if (stopped() || m_procDepth == 0)
        return;
    flushPending(true);
    --m_procDepth;
    // As SQL Server ends every procedure: its return status, its output parameters, then DONEPROC
    // (MORE decided later).
    putReturnStatus(m_scratch, returnStatus);
    m_scratch.insert(m_scratch.end(), returnValues.begin(), returnValues.end());
    send();
    m_pending = PendingDone{-1, error || m_errorSinceDone, false, m_procDepth > 0 ? Token::DoneInProc : Token::DoneProc};
    m_errorSinceDone = false;
    m_resultSinceDone = false;
    m_encoder.reset();
}

void StreamingSink::transactionBegan()
{
    if (stopped())
        return;
    flushPending(true);
    m_transactions.current = m_transactions.next++;
    if (!m_tds72)
        return;
    Bytes d;
    putU64(d, m_transactions.current);
    putEnvChangeBinary(m_scratch, EnvChangeType::BeginTransaction, d, {});
    send();
}

void StreamingSink::transactionEnded(bool committed)
{
    if (m_transactions.current == 0)
        return;
    Bytes d;
    putU64(d, m_transactions.current);
    m_transactions.current = 0;
    if (stopped() || !m_tds72)
        return;
    flushPending(true);
    putEnvChangeBinary(m_scratch, committed ? EnvChangeType::CommitTransaction : EnvChangeType::RollbackTransaction, {}, d);
    send();
}

void StreamingSink::finish()
{
    if (stopped())
        return;
    if (m_pending && !m_errorSinceDone && !m_resultSinceDone) {
        flushPending(false);
        return;
    }
    flushPending(true);
    // Nothing ran, or messages/results followed the last statement: a closing DONE of its own.
    putDone(m_scratch, m_rpc ? Token::DoneProc : Token::Done,
            static_cast<std::uint16_t>((m_errorSinceDone ? done::kError : done::kFinal) |
                                       (m_transactions.current != 0 ? done::kInTransaction : 0)),
            0, 0, m_tds72);
    send();
}

} // namespace ts::tds
