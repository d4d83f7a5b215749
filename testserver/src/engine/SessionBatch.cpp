// A batch: split into statements, compiled whole, run statement by statement.

#include "engine/ModuleDefinition.h"
#include "engine/ProgressGuard.h"
#include "engine/SessionImpl.h"

#include <sqlite3.h>

namespace ts {

namespace {

// Puts a syntax error on the line of the token it is near (SQLite names the token, not its place);
// any other error is on its statement's line.
SqlError locateError(SqlError err, const std::vector<Token>& t, size_t b, size_t e)
{
    if (err.line != 0) return err;
    err.line = t[b].line;
    if (err.number != 102 && err.number != 156) return err;
    size_t open = err.text.find('\'');
    size_t close = err.text.rfind('\'');
    if (open == std::string::npos || close <= open) return err;
    std::string near = err.text.substr(open + 1, close - open - 1);
    err.line = t[e - 1].line;
    for (size_t k = b; k < e; ++k)
        if (nameEq(t[k].text, near)) { err.line = t[k].line; break; }
    return err;
}

// What binding a statement to its tables finds: an unknown or ambiguous column, a prefix naming no table.
bool isBindingError(int number)
{
    return number == 207 || number == 209 || number == 4104;
}

bool isStatementStart(const Token& t)
{
    static const char* words[] = {"SELECT", "SET", "USE", "WAITFOR", "EXEC", "EXECUTE", "PRINT", "DECLARE", "INSERT",
                                  "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "TRUNCATE", "BEGIN", "COMMIT",
                                  "ROLLBACK", "GRANT", "DENY", "REVOKE", "IF", "WHILE", "SAVE", "DBCC", "RAISERROR"};
    if (t.kind != TokKind::Word) return false;
    for (const char* w : words)
        if (t.isWord(w)) return true;
    return false;
}

std::vector<std::pair<size_t, size_t>> splitStatements(const std::vector<Token>& t)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t start = 0;
    int depth = 0;
    bool insertValues = false;  // an INSERT's VALUES list is complete: a SELECT after it begins anew
    auto close = [&](size_t at) {
        if (at > start) out.emplace_back(start, at);
        insertValues = false;
    };
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        const Token& k = t[i];
        if (k.isOp("(")) { ++depth; continue; }
        if (k.isOp(")")) { --depth; continue; }
        if (depth > 0) continue;
        if (k.isOp(";")) { close(i); start = i + 1; continue; }
        if (k.isWord("VALUES") && t[start].isWord("INSERT")) insertValues = true;
        if (i == start || !isStatementStart(k)) continue;
        const Token& prev = t[i - 1];
        const Token& first = t[start];
        if (k.isWord("SELECT") && (prev.isWord("UNION") || prev.isWord("ALL") || prev.isWord("EXCEPT") ||
                                   prev.isWord("INTERSECT") || (first.isWord("INSERT") && !insertValues)))
            continue;
        if (k.isWord("SET") && first.isWord("UPDATE")) continue;
        if (k.isWord("UPDATE") && prev.isWord("FOR")) continue;
        if (first.isWord("GRANT") || first.isWord("DENY") || first.isWord("REVOKE")) continue;
        if (k.isWord("DELETE") && (prev.isWord("ON") || prev.isOp(","))) continue;
        close(i);
        start = i;
    }
    close(t.size() - 1);
    return out;
}

} // namespace

void SessionImpl::executeBatch(const std::string& sql, ResultSink& sink, const std::atomic<bool>& cancel)
{
    const ProgressGuard progress(m_db, cancel, m_busyCancel, this);
    Out out{sink, cancel};
    runStatements(sql, out);
}

void SessionImpl::runStatements(const std::string& sql, Out& out)
{
    const std::atomic<bool>& cancel = out.cancel;
    std::vector<Token> toks;
    try {
        toks = tokenize(sql);
        readFunctionEscapes(toks);
    } catch (const LexError& e) {
        if (e.message.rfind("Missing end comment", 0) == 0)
            fail(out, SqlError{113, 15, e.message, 1, e.line});
        else
            fail(out, SqlError{105, 15, e.message, 1, e.line});
        return;
    }
    m_batchSource = &sql;
    // CREATE VIEW, PROCEDURE, FUNCTION or TRIGGER takes its whole batch; elsewhere in one it is 111.
    if (isModuleCreate(toks, 0)) {
        m_statementLine = toks[0].line;
        try {
            const CatalogShared reading(*this);
            runModuleBatch(sql, toks, out);
        } catch (const SqlError& err) {
            if (err.number == 0) return;
            fail(out, locateError(err, toks, 0, toks.size() - 1));
        }
        return;
    }
    auto stmts = splitStatements(toks);
    if (std::optional<SqlError> err = moduleBatchError(toks, stmts)) {
        fail(out, *err);
        return;
    }
    // One statement compiles as it runs; a longer batch is compiled whole first.
    if (stmts.size() > 1) {
        std::optional<SqlError> err;
        {
            const CatalogShared reading(*this);
            err = compileError(toks, stmts);
        }
        if (err) {
            fail(out, *err);
            return;
        }
    }
    bool first = true;
    size_t skip = 0;    // statements an IF whose condition failed leaves out
    for (size_t k = 0; k < stmts.size(); ++k) {
        const auto [b, e] = stmts[k];
        if (cancel.load()) return;
        if (skip > 0) {
            // An IF left out takes its own statement with it.
            if (!toks[b].isWord("IF"))
                --skip;
            first = false;
            continue;
        }
        m_statementLine = toks[b].line;
        try {
            // A WAITFOR reads no catalog and must not hold up another session's CREATE or DROP.
            std::optional<CatalogShared> reading;
            if (!toks[b].isWord("WAITFOR"))
                reading.emplace(*this);
            if (toks[b].isWord("IF")) {
                // IF condition statement: the one statement after the condition runs only when it holds.
                if (e == b + 1 || k + 1 == stmts.size())
                    throw SqlError{102, 15, "Incorrect syntax near '" + toks[e - 1].text + "'."};
                if (!conditionHolds(toks, b + 1, e))
                    skip = 1;
                first = false;
                continue;
            }
            runStatement(toks, b, e, first, out);
        } catch (const SqlError& err) {
            if (err.number == 0) return;    // interrupted by a cancel
            fail(out, locateError(err, toks, b, e));
            return;     // the batch ends at its first error
        }
        if (out.stopped) return;
        first = false;
    }
}

// SQL Server compiles a batch whole before it runs any of it, so a syntax error anywhere is the
// batch's only answer. A statement whose tables all exist is bound with the batch too, so an unknown
// or ambiguous column of one (207, 209, 4104) is also the batch's only answer; a statement naming a
// table that does not exist yet (208 here) waits for its turn (deferred name resolution).
std::optional<SqlError> SessionImpl::compileError(const std::vector<Token>& t, const std::vector<std::pair<size_t, size_t>>& stmts)
{
    NameContext names = m_fn.names;     // follows the batch's USE statements
    // Bound parameters (sp_executesql) are declared for the whole batch.
    TranslateOptions opts;
    opts.globalVariable = [this](const std::string& n) { return globalVariable(n); };
    for (const auto& [name, bound] : m_parameters)
        opts.variables[name] = bound.sqlite;
    bool first = true;
    for (auto [b, e] : stmts) {
        const Token& k = t[b];
        bool firstInBatch = first;
        first = false;
        if (k.isWord("USE") && e == b + 2) {
            if (const DatabaseDef* db = m_server->catalog.database(t[b + 1].text))
                if (names.uidIn(*db) != 0) names.db = db;
            continue;
        }
        if (k.isWord("SELECT") || k.isOp("(")) {
            try {
                Translation tr = translateQuery(t, b, e, names, opts);
                sqlite3_stmt* st = nullptr;
                int rc = sqlite3_prepare_v2(m_db, tr.sql.c_str(), -1, &st, nullptr);
                std::string message = rc == SQLITE_OK ? std::string() : sqlite3_errmsg(m_db);
                sqlite3_finalize(st);
                if (rc != SQLITE_OK) {
                    // The translator has found every table by now: it raises 208 for the first missing one.
                    SqlError err = mapSqliteError(message, names.db, t[e - 1], tr.tableNames);
                    if (err.severity == 15 || isBindingError(err.number))
                        return locateError(err, t, b, e);
                }
            } catch (const SqlError& err) {
                if (err.severity == 15) return locateError(err, t, b, e);
            }
            continue;
        }
        if (k.isWord("INSERT") || k.isWord("UPDATE") || k.isWord("DELETE")) {
            // The write's own steps up to the rows it reads, in the batch's database, changing nothing.
            struct CompileOnly {
                SessionImpl& s;
                const DatabaseDef* current;
                CompileOnly(SessionImpl& session, const DatabaseDef* db) : s(session), current(session.m_fn.names.db)
                {
                    s.m_fn.names.db = db;
                    s.m_compileOnly = true;
                }
                ~CompileOnly()
                {
                    s.m_compileOnly = false;
                    s.m_fn.names.db = current;
                }
            } compiling(*this, names.db);
            std::optional<SqlError> bound;
            try {
                struct Discard : ResultSink {
                    void message(const Message&) override {}
                    void beginResult(const std::vector<ColumnMeta>&) override {}
                    bool row(const std::vector<Value>&) override { return false; }
                    void statementDone(long long, bool) override {}
                    void databaseChanged(const std::string&, const std::string&) override {}
                } discard;
                const std::atomic<bool> never{false};
                Out quiet{discard, never};
                if (k.isWord("INSERT")) runInsert(t, b, e, quiet);
                else if (k.isWord("UPDATE")) runUpdate(t, b, e, quiet);
                else runDelete(t, b, e, quiet);
            } catch (const SqlError& err) {
                if (err.severity == 15 || isBindingError(err.number))
                    bound = locateError(err, t, b, e);
            }
            if (bound)
                return bound;
            continue;
        }
        if (isStatementStart(k) || (k.isName() && firstInBatch && !isReservedWord(k)))
            continue;
        if (isReservedWord(k))
            return SqlError{156, 15, "Incorrect syntax near the keyword '" + k.text + "'.", 1, k.line};
        return SqlError{102, 15, "Incorrect syntax near '" + k.text + "'.", 1, k.line};
    }
    return std::nullopt;
}

void SessionImpl::runStatement(const std::vector<Token>& t, size_t b, size_t e, bool firstInBatch, Out& out)
{
    const Token& k = t[b];
    // Under SET IMPLICIT_TRANSACTIONS ON a statement that reads or writes a table begins a
    // transaction when none is open, as on SQL Server; it stays open until COMMIT or ROLLBACK.
    if (m_implicitTransactions && m_tranCount == 0 &&
        ((k.isWord("SELECT") && topLevelWord(t, b, e, "FROM") != kNoToken) || k.isWord("INSERT") ||
         k.isWord("UPDATE") || k.isWord("DELETE") || (k.isWord("CREATE") && b + 1 < e && t[b + 1].isWord("TABLE")) ||
         (k.isWord("DROP") && b + 1 < e && t[b + 1].isWord("TABLE"))))
        transaction(TransactionRequest::Begin, {}, out.sink);
    if (k.isWord("SELECT")) {
        const size_t into = topLevelWord(t, b, e, "INTO");
        if (into != kNoToken && into < e) return runSelectInto(t, b, e, into, out);
    }
    if (k.isWord("SELECT") || k.isOp("(")) return runQuery(t, b, e, out);
    if (k.isWord("USE")) return runUse(t, b, e, out);
    if (k.isWord("SET")) return runSet(t, b, e, out);
    if (k.isWord("WAITFOR")) return runWaitFor(t, b, e, out);
    if (k.isWord("EXEC") || k.isWord("EXECUTE")) return runExec(t, b + 1, e, out);
    if (k.isWord("PRINT")) {
        std::string text;
        for (size_t i = b + 1; i < e; ++i)
            if (t[i].kind == TokKind::String) text += t[i].text;
        out.sink.message(Message{0, 1, 0, text, "", t[b].line});
        out.sink.statementDone(-1, false);
        return;
    }
    if (k.isWord("BEGIN") || k.isWord("COMMIT") || k.isWord("ROLLBACK") || k.isWord("SAVE"))
        return runTransactionStatement(t, b, e, out);
    if (k.isWord("INSERT")) return runInsert(t, b, e, out);
    if (k.isWord("UPDATE")) return runUpdate(t, b, e, out);
    if (k.isWord("DELETE")) return runDelete(t, b, e, out);
    if (k.isWord("CREATE") && b + 1 < e && t[b + 1].isWord("TABLE")) return runCreate(t, b, e, out);
    if (k.isWord("DROP") && b + 1 < e && t[b + 1].isWord("TABLE")) return runDrop(t, b, e, out);
    if (isModuleDrop(t, b)) return runModuleDrop(t, b, e, out);
    if (k.isWord("CREATE") || k.isWord("DROP") || k.isWord("ALTER") || k.isWord("TRUNCATE") || k.isWord("GRANT") ||
        k.isWord("DENY") || k.isWord("REVOKE"))
        throw SqlError{50000, 16, "This test server does not run " + upper(k.text) + " statements."};
    if (k.isWord("DECLARE") || k.isWord("IF") || k.isWord("WHILE") || k.isWord("DBCC") || k.isWord("RAISERROR"))
        throw SqlError{50000, 16, "This test server does not run " + upper(k.text) + " statements."};
    if (k.isName() && firstInBatch && !isReservedWord(k)) return runExec(t, b, e, out);
    if (k.kind == TokKind::Word && isReservedWord(k))
        throw SqlError{156, 15, "Incorrect syntax near the keyword '" + k.text + "'."};
    throw SqlError{102, 15, "Incorrect syntax near '" + k.text + "'."};
}

} // namespace ts
