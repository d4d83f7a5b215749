#pragma once
// The boundary between the wire protocol (tds/) and the SQL engine (engine/).
// The protocol side decodes packets and encodes tokens; the engine side owns the fixture,
// the catalog and the execution of batches. Neither side knows the other's internals.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ts {

enum class SqlType {
    Int, SmallInt, TinyInt, BigInt, Bit,
    Decimal, Numeric, Money, SmallMoney, Float, Real,
    Char, VarChar, NChar, NVarChar, Text, NText,
    DateTime, SmallDateTime,
    Binary, VarBinary, Image, UniqueIdentifier
};

// Metadata of one result column, as SQL Server would describe it in COLMETADATA.
struct ColumnMeta {
    std::string name;       // UTF-8
    SqlType type = SqlType::Int;
    int length = 4;         // declared size in bytes (nvarchar(50) -> 100); -1 for max/text types
    int precision = 0;      // decimal/numeric
    int scale = 0;          // decimal/numeric
    bool nullable = true;
    bool identity = false;  // an IDENTITY column of a table
};

// A value in canonical text form; std::nullopt is NULL.
//  integers/bit: decimal digits ("-12", "1");  decimal/numeric/money: plain decimal ("12.50");
//  float/real: decimal or exponent text;  char/varchar/text and n-types: UTF-8 text;
//  datetime: "YYYY-MM-DD HH:MM:SS.mmm";  binary/varbinary/image: the raw bytes;
//  uniqueidentifier: "6F9619FF-8B86-D011-B42D-00C04FC964FF".
using Value = std::optional<std::string>;

// An argument of a procedure called by RPC (a bound parameter of sp_executesql too): the name the
// client gave it ("@P1", may be empty), its type as sent, its value; output when sent by reference.
struct ProcedureArgument {
    std::string name;
    SqlType type = SqlType::NVarChar;
    int length = 0;         // the TYPE_INFO's maximum length in bytes
    int precision = 0;
    int scale = 0;
    Value value;
    bool output = false;
};

struct Message {
    int number = 0;
    int state = 1;
    int severity = 0;       // class: 0..10 informational, 11+ error
    std::string text;       // UTF-8
    std::string procName;
    int line = 1;
    bool isError() const { return severity > 10; }
};

// Receives the answer to a batch, in order. The protocol side implements it and streams tokens.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void message(const Message& m) = 0;
    virtual void beginResult(const std::vector<ColumnMeta>& columns) = 0;
    // Returns false when the client went away or cancelled: the engine stops producing rows.
    virtual bool row(const std::vector<Value>& values) = 0;
    // Ends one statement (DONE / DONEINPROC). rowCount < 0: no count. error: the statement failed.
    virtual void statementDone(long long rowCount, bool error) = 0;
    // A USE changed the current database. The protocol side sends the ENVCHANGE and the INFO 5701
    // "Changed database context to '...'." that goes with it; the engine need not send that message.
    virtual void databaseChanged(const std::string& oldDb, const std::string& newDb) = 0;
    // A stored procedure runs: the statements between begin and end are the procedure's own
    // (DONEINPROC); the end sends its return status and DONEPROC.
    virtual void procedureBegin() {}
    virtual void procedureEnd(int /*returnStatus*/, bool /*error*/) {}
    // The session's outermost transaction began, or ended (committed or rolled back): the protocol
    // side sends the ENVCHANGE with the transaction's descriptor.
    virtual void transactionBegan() {}
    virtual void transactionEnded(bool /*committed*/) {}
};

// The requests of the TDS transaction manager ([MS-TDS] 2.2.6.9).
enum class TransactionRequest { Begin, Commit, Rollback, Save };

// How the client proved who it is: a SQL Server login's password, or the security layer's word
// (an integrated login, whose user is the Windows login it was mapped to), or an integrated login
// whose handshake failed.
enum class LoginKind { Sql, Windows, WindowsUntrusted };

struct LoginRequest {
    LoginKind kind = LoginKind::Sql;
    std::string user;       // UTF-8
    std::string password;
    std::string database;   // may be empty: the login's default database
    std::string hostName;
    std::string appName;
    bool encrypted = false;     // the whole session (not only the LOGIN7) travels under TLS
    int packetSize = 4096;
};

struct LoginResult {
    bool ok = false;
    std::vector<Message> errors;    // e.g. 4060 then 18456
    std::string database;           // the database now current
};

class Session {
public:
    virtual ~Session() = default;
    virtual LoginResult login(const LoginRequest& req) = 0;
    virtual std::string currentDatabase() const = 0;
    // Runs one batch. `cancel` is set by the protocol side when an ATTENTION arrives;
    // long waits (WAITFOR) and row loops must watch it and stop early.
    virtual void executeBatch(const std::string& sqlUtf8, ResultSink& sink,
                              const std::atomic<bool>& cancel) = 0;
    // Runs a batch whose parameters are bound (sp_executesql, sp_prepexec, sp_execute):
    // `declaration` declares them ("@P1 int, @P2 nvarchar(10)"), `values` gives them by name, or in
    // the declaration's order where a value has no name.
    virtual void executeParameterised(const std::string& sqlUtf8, const std::string& declaration,
                                      const std::vector<ProcedureArgument>& values, ResultSink& sink,
                                      const std::atomic<bool>& cancel) = 0;
    // Runs a system procedure called by RPC (sp_columns, ...) with its arguments by position or
    // name; sends the procedure's results, DONEINPROC, RETURNSTATUS and DONEPROC. Unknown: 2812.
    virtual void callProcedure(const std::string& name, const std::vector<ProcedureArgument>& args, ResultSink& sink,
                               const std::atomic<bool>& cancel) = 0;
    // A transaction-manager request: begin, commit or roll back the transaction (a name rolls back
    // to that save point), or set a save point. Errors go to the sink as messages.
    virtual void transaction(TransactionRequest request, const std::string& name, ResultSink& sink) = 0;
    virtual int transactionCount() const = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // One session per client connection; sessions may run on different threads at once.
    virtual std::unique_ptr<Session> createSession() = 0;
    virtual std::string serverName() const = 0;
    // The version PRELOGIN and LOGINACK report: major, minor, build (high byte, low byte).
    virtual std::array<std::uint8_t, 4> wireVersion() const = 0;
    // The newest TDS version the server speaks, as LOGINACK writes it: 7.1 (0x71000001) for SQL
    // Server 2000, 7.4 (0x74000004) for 2019.
    virtual std::uint32_t tdsVersion() const = 0;
};

// Loads a fixture script; on a fixture error throws FixtureError with the line number.
struct FixtureError {
    int line = 0;
    std::string message;
};
// `version` "2000" or "2019"; empty: the version the fixture's first line names, else 2000. An
// unknown version is a FixtureError at line 1.
std::unique_ptr<Engine> createEngine(const std::string& fixturePath, const std::string& serverName,
                                     const std::string& version = std::string());

} // namespace ts
