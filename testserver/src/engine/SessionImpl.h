#pragma once
// One client's session: its login, current database, SET options and its own SQLite connection.

#include "engine/Catalog.h"
#include "engine/ConnectionPool.h"
#include "engine/Engine.h"
#include "engine/Lexer.h"
#include "engine/SqlFunctions.h"
#include "engine/Translator.h"

#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace ts {

struct ServerState {
    Catalog catalog;
    std::string dataFile;
    std::string dataDir;
    std::string serverName;
    // Warm connections to dataFile for the sessions (see ConnectionPool.h).
    std::unique_ptr<ConnectionPool> connections;
    // The last identity value given out per table ("<dbid>.<table id>"), across sessions: as on
    // SQL Server, a rollback does not give an identity value back.
    mutable std::mutex identityMutex;
    mutable std::map<std::string, long long> identityLast;
    // Guards the catalog model: every statement reads it holding this shared, a CREATE TABLE, DROP
    // TABLE or the commit or rollback of one changes it holding this exclusively. A session lets go
    // of its shared hold while it waits for another session's write lock or for its client to take
    // a row, so no one waits for a lock while holding this.
    mutable std::shared_mutex catalogLock;
};

class SessionImpl : public Session {
public:
    explicit SessionImpl(std::shared_ptr<const ServerState> server);
    ~SessionImpl() override;

    LoginResult login(const LoginRequest& req) override;
    std::string currentDatabase() const override;
    void executeBatch(const std::string& sqlUtf8, ResultSink& sink, const std::atomic<bool>& cancel) override;
    void executeParameterised(const std::string& sqlUtf8, const std::string& declaration,
                              const std::vector<ProcedureArgument>& values, ResultSink& sink,
                              const std::atomic<bool>& cancel) override;
    void callProcedure(const std::string& name, const std::vector<ProcedureArgument>& args, ResultSink& sink,
                       const std::atomic<bool>& cancel) override;
    void transaction(TransactionRequest request, const std::string& name, ResultSink& sink) override;
    int transactionCount() const override { return m_tranCount; }

    // Used by the system procedures.
    struct Out {
        ResultSink& sink;
        const std::atomic<bool>& cancel;
        bool stopped = false;
    };
    // Sends one result set, honouring SET ROWCOUNT and the cancel flag. Returns false when stopped.
    bool sendResult(Out& out, const std::vector<ColumnMeta>& cols, const std::vector<std::vector<Value>>& rows);
    // The same for rows made one at a time: `next` gives the next row, or null after the last (the
    // row stays valid until the next call), so a large answer never sits in memory whole.
    bool sendResult(Out& out, const std::vector<ColumnMeta>& cols, const std::function<const std::vector<Value>*()>& next);
    const NameContext& names() const { return m_fn.names; }
    const Catalog& catalog() const { return m_server->catalog; }
    // The session's SQLite connection: what a system procedure reads sees the session's own changes.
    sqlite3* database() const { return m_db; }

private:
    void runStatement(const std::vector<Token>& toks, size_t b, size_t e, bool firstInBatch, Out& out);
    void runQuery(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    // The type of result column `k` of a translated query: the typer's, else the table column's,
    // else (what the server cannot type) from the first row's value when `rc` is SQLITE_ROW.
    TypeDesc resultColumnType(const Translation& tr, bool byItems, sqlite3_stmt* st, int rc, int k, std::string& name,
                              bool& nullable, bool& identity) const;
    void runUse(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runSet(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runWaitFor(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runExec(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runProcedure(const std::string& proc, const std::string& written,
                      const std::vector<std::pair<std::string, Value>>& args, Out& out);
    void runStatements(const std::string& sql, Out& out);
    // Writes and transactions (SessionWrites.cpp).
    void runInsert(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runUpdate(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runDelete(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runTransactionStatement(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    // CREATE TABLE, DROP TABLE and SELECT ... INTO (SessionDdl.cpp).
    void runCreate(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runDrop(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    void runSelectInto(const std::vector<Token>& toks, size_t b, size_t e, size_t into, Out& out);
    // A batch that CREATEs a view, procedure, function or trigger, and DROP of one (SessionModules.cpp).
    void runModuleBatch(const std::string& sql, const std::vector<Token>& toks, Out& out);
    void runModuleDrop(const std::vector<Token>& toks, size_t b, size_t e, Out& out);
    // Makes the table `text` declares ("name (columns ...)") in the current database, with its catalog
    // rows; inside the session's transaction, or committed at once when none is open.
    TableDef& createTable(const std::string& text, const std::string& written);
    // Begins the statement's own transaction when none is open and takes SQLite's write lock.
    bool beginDdl();
    // Ends the statement: commits its own transaction, or releases its save point in the session's;
    // when it failed, undoes its SQLite and catalog changes (m_ddl from `from` on).
    void endDdl(bool ownTransaction, size_t from, bool ok);
    // Runs `change`, one statement's catalog changes, between beginDdl and endDdl: a failure
    // undoes it and goes on. The Statement form then ends the statement without a row count.
    void runDdl(const std::function<void()>& change);
    void runDdlStatement(const std::function<void()>& change, Out& out);
    // Makes the catalog changes of m_ddl from `from` on final: committed, or undone. Holds the
    // catalog lock exclusively.
    void settleDdl(bool committed, size_t from);
    Catalog& writableCatalog() const { return const_cast<Catalog&>(m_server->catalog); }
    // The T-SQL select `tsql` translated and run; every row's values copied out.
    std::vector<std::vector<sqlite3_value*>> collectRows(const std::string& tsql, size_t* columns = nullptr);
    // Whether an IF's condition (tokens b..e) holds; NULL does not.
    bool conditionHolds(const std::vector<Token>& toks, size_t b, size_t e);
    // A table the session may write: resolved, not a system table, write permission held.
    TableDef* writableTable(const std::vector<Token>& toks, size_t& i, size_t e, std::string& written);
    // The target of an UPDATE or DELETE at toks[i]: a table, or (name not found, `from` < e) the
    // alias of one in the FROM clause at `from`. Moves i past the name; `target` is the name as
    // the statement refers to it.
    TableDef* writeTarget(const std::vector<Token>& toks, size_t& i, size_t e, size_t from, std::string& written,
                          std::string& target);
    void execSqlite(const std::string& sql);
    SqlError sqliteError(const std::string& written) const;
    long long nextIdentity(const TableDef& t, const ColumnDef& c);
    void fail(Out& out, const SqlError& err);
    // The first syntax or binding error of a batch, found by compiling every statement before any runs.
    std::optional<SqlError> compileError(const std::vector<Token>& toks, const std::vector<std::pair<size_t, size_t>>& stmts);
    std::optional<std::string> globalVariable(const std::string& name) const;
    // The catalog's column behind a result column read straight from a user table, or nullptr.
    const ColumnDef* sourceColumn(const char* sqliteTable, const char* column) const;

    std::shared_ptr<const ServerState> m_server;
    sqlite3* m_db = nullptr;
    FunctionContext m_fn;
    long long m_rowcount = 0;       // SET ROWCOUNT; 0 = no limit
    bool m_nocount = false;
    bool m_implicitTransactions = false;    // SET IMPLICIT_TRANSACTIONS
    long long m_lastCount = 0;      // @@ROWCOUNT
    int m_spid = 51;
    int m_lastError = 0;
    int m_statementLine = 1;        // where the running statement starts in its batch
    const std::string* m_batchSource = nullptr;    // the running batch's text, which its tokens point into
    bool m_loggedIn = false;
    // The bound parameters of the running sp_executesql/sp_execute batch, by upper-case name.
    struct Bound {
        std::string sqlite;     // the value as a SQLite expression
        Value value;
    };
    std::map<std::string, Bound> m_parameters;
    // Set while the batch is compiled: a write reads and checks its rows' statement but neither runs
    // it nor changes a row.
    bool m_compileOnly = false;
    int m_tranCount = 0;                    // @@TRANCOUNT
    std::vector<std::string> m_savepoints;  // SAVE TRAN names, innermost last
    std::string m_tranName;                 // the outermost BEGIN TRAN's name, its first 32 characters
    std::optional<long long> m_lastIdentity; // @@IDENTITY
    const std::atomic<bool>* m_busyCancel = nullptr;   // the running batch's cancel flag, for the busy handler

    // How this session holds ServerState::catalogLock.
    enum class CatalogHold { None, Shared, Exclusive };
    CatalogHold m_catalogHold = CatalogHold::None;
    // Holds the catalog lock shared for a scope, unless it is held already.
    class CatalogShared {
    public:
        explicit CatalogShared(SessionImpl& s);
        ~CatalogShared();
    private:
        SessionImpl& m_s;
        bool m_took = false;
    };
    // Holds it exclusively for a scope; a shared hold is given up meanwhile and taken back after.
    class CatalogExclusive {
    public:
        explicit CatalogExclusive(SessionImpl& s);
        ~CatalogExclusive();
    private:
        SessionImpl& m_s;
        CatalogHold m_before;
    };
    // Lets go of a shared hold for a scope: while waiting for a lock or for the client.
    class CatalogPause {
    public:
        explicit CatalogPause(SessionImpl& s);
        ~CatalogPause();
    private:
        SessionImpl& m_s;
        bool m_paused = false;
    };
    // SQLite's busy handler: waits for another session's write lock, unless the batch is cancelled.
    static int busyWait(void* session, int count);
    // The tables this session's open transaction created or dropped, in order; `savepoints` is how
    // many save points were set when the change was made.
    // `table` is null for a procedure, function or trigger, which `objectId` names then.
    struct DdlChange {
        DatabaseDef* db;
        TableDef* table;
        bool created;
        size_t savepoints;
        int objectId = 0;
    };
    std::vector<DdlChange> m_ddl;
};

// The system procedures; each sends its result sets through the session. Throws SqlError.
void procColumns(SessionImpl& s, SessionImpl::Out& out, const std::vector<std::pair<std::string, Value>>& args);
void procHelpUser(SessionImpl& s, SessionImpl::Out& out, const std::vector<std::pair<std::string, Value>>& args);
void procTables(SessionImpl& s, SessionImpl::Out& out, const std::vector<std::pair<std::string, Value>>& args);
void procHelpText(SessionImpl& s, SessionImpl::Out& out, const std::vector<std::pair<std::string, Value>>& args);

ColumnMeta metaFor(const std::string& name, const TypeDesc& t, bool nullable);

// SQL Server's error for SQLite's message `msg`. `last` is the statement's last token: SQL Server
// reports an unfinished statement near it. `tables`: how the statement names its tables, to tell an
// unknown column of a known table (207) from a prefix that names no table (4104).
SqlError mapSqliteError(const std::string& msg, const DatabaseDef* db, const Token& last,
                        const std::vector<std::string>& tables = {});

} // namespace ts
