#pragma once
// The ResultSink of one batch: turns what the engine produces into tokens and writes them to the
// client as they come, so a result of any size streams with bounded memory.

#include "engine/Engine.h"
#include "tds/Bytes.h"
#include "tds/PacketChannel.h"
#include "tds/ResultEncoder.h"
#include "tds/Tokens.h"

#include <atomic>
#include <optional>
#include <string>

namespace ts::tds {

// The connection's transaction descriptors: the open transaction's (0 when none) and the next one.
struct TransactionDescriptors {
    std::uint64_t current = 0;
    std::uint64_t next = 1;
};

class StreamingSink : public ResultSink {
public:
    // `tds72`: the connection speaks TDS 7.2 or later (8-byte row counts, the transaction
    // ENVCHANGEs); false for 7.1.
    StreamingSink(PacketChannel& channel, const std::string& serverName, const std::atomic<bool>& cancel,
                  TransactionDescriptors& transactions, bool tds72);

    void message(const Message& m) override;
    void beginResult(const std::vector<ColumnMeta>& columns) override;
    bool row(const std::vector<Value>& values) override;
    void statementDone(long long rowCount, bool error) override;
    void databaseChanged(const std::string& oldDb, const std::string& newDb) override;
    void procedureBegin() override;
    void procedureEnd(int returnStatus, bool error) override;
    // ENVCHANGE begin (8) with a new descriptor; commit (9) or rollback (10) with the old one.
    // TDS 7.1 has neither: the transaction shows only in the DONE status then.
    void transactionBegan() override;
    void transactionEnded(bool committed) override;
    // As procedureEnd, with the procedure's RETURNVALUE tokens between RETURNSTATUS and DONEPROC.
    void procedureEnd(int returnStatus, bool error, const Bytes& returnValues);
    // The response to an RPC: statements outside a procedure end with DONEPROC, not DONE.
    void setRpc(bool rpc) { m_rpc = rpc; }

    // Writes the batch's last DONE (a bare one when no statement ran). Not after a cancel: the
    // attention acknowledgement ends the response then.
    void finish();
    bool stopped() const;

private:
    struct PendingDone {
        long long rowCount = -1;
        bool error = false;
        bool hadResult = false;
        Token token = Token::Done;
    };
    // A statement's DONE is held back until it is known whether more follows (the MORE bit).
    void flushPending(bool more);
    Token outerDone() const;
    void send();

    PacketChannel& m_channel;
    const std::string& m_serverName;
    const std::atomic<bool>& m_cancel;
    TransactionDescriptors& m_transactions;
    bool m_tds72 = true;
    Bytes m_scratch;
    std::optional<ResultEncoder> m_encoder;
    std::optional<PendingDone> m_pending;
    bool m_errorSinceDone = false;
    bool m_resultSinceDone = false;
    bool m_justChangedDatabase = false;   // an engine's own 5701 right after is not sent twice
    int m_procDepth = 0;                  // statements inside a procedure end with DONEINPROC
    bool m_rpc = false;
};

} // namespace ts::tds
