// The session's CREATE TABLE, DROP TABLE and SELECT ... INTO.
//
// A statement that changes the catalog first takes SQLite's write lock (beginning its own
// transaction when the session has none open), so no other session can change the catalog until
// it ends; then, holding the server's catalog lock exclusively, it changes SQLite (the table and its
// rows in sysobjects, syscolumns, ...) and the catalog model together. A new table is seen only by
// its session and a dropped one still by the others until the transaction commits; a rollback,
// also to a save point, or a connection that ends undoes both.

#include "engine/SessionImpl.h"

#include "engine/CatalogWriter.h"
#include "engine/FixtureParser.h"
#include "engine/Grammar.h"
#include "engine/ModuleCatalog.h"
#include "engine/RowLoader.h"
#include "engine/StatementCache.h"
#include "engine/Values.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace ts {

namespace {

SqlError syntaxError(const std::vector<Token>& t, size_t i, size_t e)
{
    const Token& k = i < e ? t[i] : t[e - 1];
    if (k.kind == TokKind::Word && isReservedWord(k))
        return SqlError{156, 15, "Incorrect syntax near the keyword '" + k.text + "'."};
    return SqlError{102, 15, "Incorrect syntax near '" + k.text + "'."};
}

// [db.][owner.]name at t[i]; moves i past it.
std::vector<std::string> objectName(const std::vector<Token>& t, size_t& i, size_t e, std::string& written)
{
    std::vector<std::string> parts = nameParts(t, i, e, written);
    if (parts.empty() || parts.size() > 3)
        throw syntaxError(t, i, e);
    return parts;
}

// Who may create tables, and drop any table: sysadmin, dbo, db_owner and db_ddladmin.
bool mayChangeSchema(const DatabaseDef& db, int uid, bool sysadmin)
{
    if (sysadmin || uid == 1)
        return true;
    const UserDef* u = db.userById(uid);
    if (!u)
        return false;
    constexpr int kRoleDdlAdmin = 16387;
    for (int r : u->roles)
        if (r == kRoleDbOwner || r == kRoleDdlAdmin)
            return true;
    return false;
}

// Now, as datetime keeps it (in 1/300 seconds).
std::string nowText()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    ms = std::min(997L, std::lround(std::lround(ms * 0.3) * 10 / 3.0));
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

// The fixture parser's complaints about a CREATE TABLE, as SQL Server words and numbers them.
SqlError fromFixture(const FixtureError& f)
{
    const std::string& m = f.message;
    auto starts = [&](const char* p) { return m.rfind(p, 0) == 0; };
    if (starts("There is already an object named"))
        return SqlError{2714, 16, m, 6};
    if (starts("Column names in each table must be unique"))
        return SqlError{2705, 16, m, 3};
    if (starts("Column, parameter, or variable #"))
        return SqlError{2715, 16, m, 6};
    if (starts("Cannot add multiple PRIMARY KEY"))
        return SqlError{8110, 16, m, 1};
    if (starts("Incorrect syntax near"))
        return SqlError{102, 15, m, 1};
    // "Expected a name near ')'.": where the parser stopped, as SQL Server reports it.
    const size_t near = m.rfind(" near '");
    if (starts("Expected") && near != std::string::npos && m.size() >= near + 9) {
        const std::string token = m.substr(near + 7, m.size() - near - 9);
        std::vector<Token> tokens;
        try {
            tokens = tokenize(token);
        } catch (const LexError&) {
        }
        if (!tokens.empty() && tokens[0].kind == TokKind::Word && isReservedWord(tokens[0]))
            return SqlError{156, 15, "Incorrect syntax near the keyword '" + token + "'.", 1};
        return SqlError{102, 15, "Incorrect syntax near '" + token + "'.", 1};
    }
    return SqlError{50000, 16, m, 1};
}

// Passes a statement's answer on but its DONE, which the caller sends once its transaction is settled.
struct WithoutDone : ResultSink {
    ResultSink& real;
    explicit WithoutDone(ResultSink& r) : real(r) {}
    void message(const Message& m) override { real.message(m); }
    void beginResult(const std::vector<ColumnMeta>& c) override { real.beginResult(c); }
    bool row(const std::vector<Value>& v) override { return real.row(v); }
    void statementDone(long long, bool) override {}
    void databaseChanged(const std::string& a, const std::string& b) override { real.databaseChanged(a, b); }
    void transactionBegan() override { real.transactionBegan(); }
    void transactionEnded(bool c) override { real.transactionEnded(c); }
};

} // namespace

bool SessionImpl::beginDdl()
{
    auto run = [this](const std::string& sql) {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            if (m_busyCancel && m_busyCancel->load())
                throw SqlError{0, 0, ""};
            throw sqliteError("");
        }
    };
    if (m_tranCount == 0) {
        run("BEGIN IMMEDIATE");
        return true;
    }
    // A write that changes nothing takes SQLite's write lock, held until the transaction ends. The
    // statement's own changes go back alone when it fails, as on SQL Server.
    run("DELETE FROM " + quoteSqlite(m_fn.names.db->catalogTable("sysobjects")) + " WHERE 0");
    run("SAVEPOINT ddl_statement");
    return false;
}

void SessionImpl::endDdl(bool ownTransaction, size_t from, bool ok)
{
    const CatalogExclusive lock(*this);
    if (ownTransaction) {
        if (ok && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
            settleDdl(true, from);
            return;
        }
        const SqlError err = sqliteError("");
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        settleDdl(false, from);
        if (ok)
            throw err;
        return;
    }
    if (!ok) {
        sqlite3_exec(m_db, "ROLLBACK TO ddl_statement", nullptr, nullptr, nullptr);
        settleDdl(false, from);
    }
    sqlite3_exec(m_db, "RELEASE ddl_statement", nullptr, nullptr, nullptr);
}

void SessionImpl::settleDdl(bool committed, size_t from)
{
    if (from >= m_ddl.size())
        return;
    auto owned = [](const DdlChange& c, const ObjectRef& o) {
        const int id = c.table ? c.table->id : c.objectId;
        return o.id == id || o.parent == id;
    };
    auto retire = [&](const DdlChange& c) {
        auto& tables = c.db->tables;
        auto it = std::find_if(tables.begin(), tables.end(), [&](const auto& p) { return c.table && p.get() == c.table; });
        if (it != tables.end()) {
            c.db->retired.push_back(std::move(*it));
            tables.erase(it);
        }
        auto& objects = c.db->objects;
        objects.erase(std::remove_if(objects.begin(), objects.end(), [&](const ObjectRef& o) { return owned(c, o); }),
                      objects.end());
    };
    auto publish = [&](const DdlChange& c) {
        if (c.table)
            c.table->pendingCreate = nullptr;
        for (ObjectRef& o : c.db->objects)
            if (owned(c, o))
                o.pendingCreate = nullptr;
    };
    auto restore = [&](const DdlChange& c) {
        if (c.table)
            c.table->pendingDrop = nullptr;
        for (ObjectRef& o : c.db->objects)
            if (owned(c, o))
                o.pendingDrop = nullptr;
    };
    if (committed) {
        for (size_t k = from; k < m_ddl.size(); ++k)
            m_ddl[k].created ? publish(m_ddl[k]) : retire(m_ddl[k]);
    } else {
        for (size_t k = m_ddl.size(); k-- > from;)
            m_ddl[k].created ? retire(m_ddl[k]) : restore(m_ddl[k]);
    }
    m_ddl.resize(from);
}

void SessionImpl::runDdl(const std::function<void()>& change)
{
    const bool own = beginDdl();
    const size_t from = m_ddl.size();
    try {
        change();
    } catch (...) {
        endDdl(own, from, false);
        throw;
    }
    endDdl(own, from, true);
}

void SessionImpl::runDdlStatement(const std::function<void()>& change, Out& out)
{
    runDdl(change);
    m_lastCount = 0;
    m_lastError = 0;
    out.sink.statementDone(-1, false);
}

TableDef& SessionImpl::createTable(const std::string& text, const std::string& /*written*/)
{
    DatabaseDef& d = const_cast<DatabaseDef&>(*m_fn.names.db);
    Catalog& catalog = writableCatalog();
    // An unqualified name is the creating user's own, as in SQL Server 2000 (sa's is dbo's), or in
    // the user's default schema on 2019.
    const int uid = d.defaultOwnerOf(m_fn.names.uidIn(d));
    const CatalogExclusive lock(*this);
    const size_t tables = d.tables.size();
    const size_t objects = d.objects.size();
    StatementCache statements(m_db);
    RowLoader rows(statements);
    FixtureParser parser(catalog, m_db, rows);
    try {
        TableDef& tb = parser.createSessionTable(d, text, uid);
        tb.crdate = nowText();
        tb.pendingCreate = this;
        for (size_t k = objects; k < d.objects.size(); ++k)
            d.objects[k].pendingCreate = this;
        m_ddl.push_back(DdlChange{&d, &tb, true, m_savepoints.size()});
        CatalogWriter writer(catalog, statements);
        writer.writeTable(d, tb, tb.crdate);
        return tb;
    } catch (const FixtureError& f) {
        // What the parser had put into the model goes; SQLite's part goes with the statement.
        if (!m_ddl.empty() && d.tables.size() > tables && m_ddl.back().table == d.tables.back().get())
            m_ddl.pop_back();
        d.forgetAdded(tables, objects);
        throw fromFixture(f);
    }
}

void SessionImpl::runCreate(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    size_t i = b + 2;   // past CREATE TABLE
    std::string written;
    const std::vector<std::string> parts = objectName(t, i, e, written);
    if (parts.size() == 3 && !parts[0].empty() && !nameEq(parts[0], currentDatabase()))
        throw SqlError{50000, 16, "This test server creates tables only in the current database."};
    if (!parts.back().empty() && parts.back()[0] == '#')
        throw SqlError{50000, 16, "This test server does not make temporary tables."};
    const DatabaseDef& db = *m_fn.names.db;
    if (!mayChangeSchema(db, m_fn.names.uidIn(db), m_fn.names.sysadmin))
        throw SqlError{262, 14, "CREATE TABLE permission denied in database '" + db.name + "'.", 1};
    if (i >= e || !t[i].isOp("("))
        throw syntaxError(t, i, e);
    // As written: the catalog keeps defaults and checks in their own words.
    const std::string text = m_batchSource ? m_batchSource->substr(t[b + 2].begin, t[e - 1].end - t[b + 2].begin)
                                           : tokensText(t, b + 2, e);
    runDdlStatement([&] { createTable(text, written); }, out);
}

void SessionImpl::runDrop(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    // DROP TABLE name [, name ...]
    std::vector<std::pair<std::vector<std::string>, std::string>> names;
    size_t i = b + 2;
    while (true) {
        std::string written;
        std::vector<std::string> parts = objectName(t, i, e, written);
        names.emplace_back(std::move(parts), written);
        if (i < e && t[i].isOp(",")) {
            ++i;
            continue;
        }
        break;
    }
    if (i < e && !t[i].isOp(";"))
        throw syntaxError(t, i, e);
    runDdlStatement([&] {
        for (const auto& [parts, written] : names) {
            const DatabaseDef* where = nullptr;
            const ObjectRef* o = resolveObject(m_fn.names, parts, &where, nullptr);
            TableDef* tb = o ? o->table : nullptr;
            const DatabaseDef& db = *m_fn.names.db;
            if (o && where == &db && o->xtype != "U" && o->xtype != "S" && !ModuleCatalog::kindWordOf(*o).empty())
                throw SqlError{3705, 16, "Cannot use DROP TABLE with '" + written + "' because '" + written + "' is a " +
                                             ModuleCatalog::kindWordOf(*o) + ". Use DROP " + upper(ModuleCatalog::kindWordOf(*o)) + ".", 1};
            const int uid = m_fn.names.uidIn(db);
            if (!tb || tb->system || where != &db || !(db.principalOf(tb->uid) == uid || mayChangeSchema(db, uid, m_fn.names.sysadmin)))
                throw SqlError{3701, 11, "Cannot drop the table '" + written +
                                             "', because it does not exist or you do not have permission.", 5};
            for (const auto& other : db.tables)
                if (other.get() != tb && isVisible(*other))
                    for (const ForeignKeyDef& fk : other->foreignKeys)
                        if (fk.refTableId == tb->id)
                            throw SqlError{3726, 16, "Could not drop object '" + written +
                                                         "' because it is referenced by a FOREIGN KEY constraint.", 1};
            DatabaseDef& d = const_cast<DatabaseDef&>(db);
            const CatalogExclusive lock(*this);
            execSqlite("DROP TABLE " + quoteSqlite(tb->sqliteName));
            if (!CatalogWriter::deleteTable(m_db, d, tb->id))
                throw sqliteError(written);
            tb->pendingDrop = this;
            for (ObjectRef& x : d.objects)
                if (x.id == tb->id || x.parent == tb->id)
                    x.pendingDrop = this;
            m_ddl.push_back(DdlChange{&d, tb, false, m_savepoints.size()});
        }
    }, out);
}

void SessionImpl::runSelectInto(const std::vector<Token>& t, size_t b, size_t e, size_t into, Out& out)
{
    size_t i = into + 1;
    std::string written;
    const std::vector<std::string> parts = objectName(t, i, e, written);
    const size_t nameEnd = i;
    if (parts.size() == 3 && !parts[0].empty() && !nameEq(parts[0], currentDatabase()))
        throw SqlError{50000, 16, "This test server creates tables only in the current database."};
    if (!parts.back().empty() && parts.back()[0] == '#')
        throw SqlError{50000, 16, "This test server does not make temporary tables."};
    // The query without its INTO clause gives the new table's columns and rows.
    std::vector<Token> query(t.begin() + static_cast<std::ptrdiff_t>(b), t.begin() + static_cast<std::ptrdiff_t>(into));
    query.insert(query.end(), t.begin() + static_cast<std::ptrdiff_t>(nameEnd), t.begin() + static_cast<std::ptrdiff_t>(e));
    query.push_back(t.back());
    const size_t qe = query.size() - 1;
    const DatabaseDef& db = *m_fn.names.db;
    if (!mayChangeSchema(db, m_fn.names.uidIn(db), m_fn.names.sysadmin))
        throw SqlError{262, 14, "CREATE TABLE permission denied in database '" + db.name + "'.", 1};

    std::string columns;
    {
        TranslateOptions opts;
        opts.globalVariable = [this](const std::string& n) { return globalVariable(n); };
        for (const auto& [name, bound] : m_parameters)
            opts.variables[name] = bound.sqlite;
        const Translation tr = translateQuery(query, 0, qe, m_fn.names, opts);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, tr.sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(m_db);
            sqlite3_finalize(st);
            throw SqlError{50000, 16, message};
        }
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
        const int n = sqlite3_column_count(st);
        const bool byItems = tr.itemsKnown && static_cast<int>(tr.items.size()) == n;
        // Only a column the typer cannot type needs a row to be typed.
        bool needRow = false;
        for (int k = 0; k < n; ++k)
            if (!(byItems && tr.items[static_cast<size_t>(k)].type) && !sqlite3_column_decltype(st, k))
                needRow = true;
        const int rc = needRow ? sqlite3_step(st) : SQLITE_DONE;
        std::vector<std::string> seen;
        for (int k = 0; k < n; ++k) {
            std::string name;
            bool nullable = true;
            bool identity = false;
            TypeDesc td = resultColumnType(tr, byItems, st, rc, k, name, nullable, identity);
            if (name.empty())
                throw SqlError{1038, 15, "An object or column name is missing or empty. For SELECT INTO statements, "
                                         "verify each column has a name. For other statements, look for empty alias "
                                         "names. Aliases defined as \"\" or [] are not allowed. Change the alias to a "
                                         "valid name.", 5};
            for (const std::string& s : seen)
                if (nameEq(s, name))
                    throw SqlError{2705, 16, "Column names in each table must be unique. Column name '" + name +
                                                 "' in table '" + parts.back() + "' is specified more than once.", 3};
            seen.push_back(name);
            if ((isCharType(td.base) || isBinaryType(td.base)) && !isLobType(td.base) && td.length == 0)
                td.length = 1;
            columns += (k ? ", " : "") + quoteName(name) + " " + typeDeclaration(td) + (nullable ? " NULL" : " NOT NULL");
        }
    }

    long long count = 0;
    runDdl([&] {
        TableDef& tb = createTable(tokensText(t, into + 1, nameEnd) + " (" + columns + ")", written);
        // The query as written (a binary literal's token does not spell it again), without INTO.
        const std::string select =
            m_batchSource ? m_batchSource->substr(t[b].begin, t[into - 1].end - t[b].begin) +
                                (nameEnd < e ? " " + m_batchSource->substr(t[nameEnd].begin, t[e - 1].end - t[nameEnd].begin)
                                             : std::string())
                          : tokensText(query, 0, qe);
        const std::vector<Token> insert = tokenize("INSERT INTO " + tokensText(t, into + 1, nameEnd) + " " + select);
        WithoutDone quiet(out.sink);
        Out inner{quiet, out.cancel};
        runInsert(insert, 0, insert.size() - 1, inner);
        count = m_lastCount;
        // SELECT INTO counts its rows into sysindexes, as SQL Server does for a new heap.
        execSqlite("UPDATE " + quoteSqlite(db.catalogTable("sysindexes")) + " SET rows = " + std::to_string(count) +
                   ", rowcnt = " + std::to_string(count) + " WHERE id = " + std::to_string(tb.id) + " AND indid = 0");
        tb.rowCount = count;
    });
    m_lastCount = count;
    m_lastError = 0;
    out.sink.statementDone(m_nocount ? -1 : count, false);
}

} // namespace ts
