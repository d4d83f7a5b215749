#include "engine/SessionImpl.h"

#include "engine/ConnectionRegistry.h"

#include "engine/Values.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace ts {

namespace {

std::atomic<int> g_nextSpid{51};

SqlType sqlTypeOf(const std::string& b)
{
    static const std::pair<const char*, SqlType> map[] = {
        {"int", SqlType::Int}, {"smallint", SqlType::SmallInt}, {"tinyint", SqlType::TinyInt},
        {"bigint", SqlType::BigInt}, {"bit", SqlType::Bit}, {"decimal", SqlType::Decimal},
        {"numeric", SqlType::Numeric}, {"money", SqlType::Money}, {"smallmoney", SqlType::SmallMoney},
        {"float", SqlType::Float}, {"real", SqlType::Real}, {"char", SqlType::Char}, {"varchar", SqlType::VarChar},
        {"nchar", SqlType::NChar}, {"nvarchar", SqlType::NVarChar}, {"text", SqlType::Text}, {"ntext", SqlType::NText},
        {"datetime", SqlType::DateTime}, {"smalldatetime", SqlType::SmallDateTime}, {"binary", SqlType::Binary},
        {"varbinary", SqlType::VarBinary}, {"image", SqlType::Image}, {"timestamp", SqlType::Binary},
        {"uniqueidentifier", SqlType::UniqueIdentifier}};
    for (auto& [n, t] : map)
        if (b == n) return t;
    return SqlType::NVarChar;
}

Value formatValue(sqlite3_stmt* st, int k, const ColumnMeta& m)
{
    int type = sqlite3_column_type(st, k);
    if (type == SQLITE_NULL)
        return std::nullopt;
    auto asText = [&]() {
        const unsigned char* t = sqlite3_column_text(st, k);
        return std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st, k));
    };
    switch (m.type) {
    case SqlType::Int: case SqlType::SmallInt: case SqlType::TinyInt: case SqlType::BigInt: case SqlType::Bit:
        if (type == SQLITE_INTEGER) {
            // SQLite computes in 64 bits; a result outside its column's type overflows as in SQL Server.
            long long v = sqlite3_column_int64(st, k);
            if (m.type == SqlType::Int && (v < -2147483648LL || v > 2147483647LL))
                throw SqlError{8115, 16, "Arithmetic overflow error converting expression to data type int."};
            if ((m.type == SqlType::SmallInt && (v < -32768 || v > 32767)) || (m.type == SqlType::TinyInt && (v < 0 || v > 255)))
                throw SqlError{220, 16, std::string("Arithmetic overflow error for data type ") +
                                            (m.type == SqlType::SmallInt ? "smallint" : "tinyint") + ", value = " +
                                            std::to_string(v) + "."};
            return std::to_string(v);
        }
        if (type == SQLITE_FLOAT) return std::to_string(static_cast<long long>(sqlite3_column_double(st, k)));
        return std::to_string(std::strtoll(asText().c_str(), nullptr, 10));
    case SqlType::Decimal: case SqlType::Numeric: case SqlType::Money: case SqlType::SmallMoney:
        if (type == SQLITE_TEXT) return asText();
        return formatScaled(type == SQLITE_TEXT ? std::strtod(asText().c_str(), nullptr) : sqlite3_column_double(st, k), m.scale);
    case SqlType::Float:
        return formatDouble(type == SQLITE_TEXT ? std::strtod(asText().c_str(), nullptr) : sqlite3_column_double(st, k), 17);
    case SqlType::Real:
        return formatDouble(type == SQLITE_TEXT ? std::strtod(asText().c_str(), nullptr) : sqlite3_column_double(st, k), 9);
    case SqlType::DateTime: case SqlType::SmallDateTime: {
        std::string s = asText(), c;
        if (s.size() == 23) return s;
        if (parseDateTime(s, c)) return c;
        return s;
    }
    case SqlType::Binary: case SqlType::VarBinary: case SqlType::Image:
        if (type == SQLITE_INTEGER && m.length > 0) {
            // A short hex literal is an integer in SQLite (so that it masks status bits): its bytes
            // are the integer's, big-endian, cut or padded on the left to the column's length.
            unsigned long long v = static_cast<unsigned long long>(sqlite3_column_int64(st, k));
            std::string bytes(static_cast<size_t>(m.length), '\0');
            for (int b = m.length - 1; b >= 0 && v; --b, v >>= 8)
                bytes[static_cast<size_t>(b)] = static_cast<char>(v & 0xFF);
            return bytes;
        }
        return std::string(static_cast<const char*>(sqlite3_column_blob(st, k)), sqlite3_column_bytes(st, k));
    default:
        if (type == SQLITE_FLOAT) return formatDouble(sqlite3_column_double(st, k), 15);
        return asText();
    }
}

// Maps SQLite's complaints onto the SQL Server errors a client expects.
// SQL Server names the token where parsing stopped; a keyword is error 156, other tokens 102.
SqlError syntaxNear(const Token& t)
{
    if (t.kind == TokKind::Word && isReservedWord(t))
        return SqlError{156, 15, "Incorrect syntax near the keyword '" + t.text + "'."};
    return SqlError{102, 15, "Incorrect syntax near '" + t.text + "'."};
}

} // namespace

SqlError mapSqliteError(const std::string& msg, const DatabaseDef* db, const Token& last,
                        const std::vector<std::string>& tables)
{
    if (!msg.empty() && msg[0] == '#') {
        size_t e = msg.find('#', 1);
        if (e != std::string::npos)
            return SqlError{std::atoi(msg.substr(1, e - 1).c_str()), 16, msg.substr(e + 1)};
    }
    auto after = [&](const char* prefix) -> std::optional<std::string> {
        size_t n = std::strlen(prefix);
        if (msg.compare(0, n, prefix) == 0) return msg.substr(n);
        return std::nullopt;
    };
    if (auto c = after("no such column: ")) {
        size_t dot = c->rfind('.');
        if (dot != std::string::npos) {
            std::string prefix = c->substr(0, dot);
            for (const std::string& t : tables)
                if (nameEq(t, prefix))
                    return SqlError{207, 16, "Invalid column name '" + c->substr(dot + 1) + "'."};
            return SqlError{4104, 16, "The multi-part identifier \"" + *c + "\" could not be bound."};
        }
        return SqlError{207, 16, "Invalid column name '" + *c + "'."};
    }
    if (auto c = after("ambiguous column name: "))
        return SqlError{209, 16, "Ambiguous column name '" + *c + "'."};
    if (auto c = after("no such function: "))
        return SqlError{195, 15, "'" + *c + "' is not a recognized built-in function name.", 10};
    if (auto c = after("wrong number of arguments to function ")) {
        std::string f = upper(c->substr(0, c->find('(')));
        if (f == "SUBSTR") f = "substring";
        else if (f.rfind("TS_", 0) == 0) f = f.substr(3);
        return SqlError{174, 15, "The " + foldCase(f) + " function requires a different number of arguments."};
    }
    if (auto c = after("near \"")) {
        std::vector<Token> near;
        try {
            near = tokenize(c->substr(0, c->find('"')));
        } catch (const LexError&) {
        }
        if (!near.empty() && near[0].kind != TokKind::End)
            return syntaxNear(near[0]);
        return syntaxNear(last);
    }
    if (msg.find("incomplete input") != std::string::npos)
        return syntaxNear(last);
    if (msg.find("readonly") != std::string::npos)
        return SqlError{3906, 16, "Failed to update database \"" + (db ? db->name : std::string()) + "\" because the database is read-only."};
    if (msg.find("interrupted") != std::string::npos)
        return SqlError{0, 0, ""};
    return SqlError{50000, 16, msg};
}

// While another session writes: wait, unless the running batch is cancelled, without holding the
// catalog lock meanwhile.
int SessionImpl::busyWait(void* session, int)
{
    auto* s = static_cast<SessionImpl*>(session);
    const std::atomic<bool>* cancel = s->m_busyCancel;
    if (cancel && cancel->load(std::memory_order_relaxed))
        return 0;
    const CatalogPause pause(*s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 1;
}

SessionImpl::CatalogShared::CatalogShared(SessionImpl& s) : m_s(s)
{
    if (m_s.m_catalogHold != CatalogHold::None)
        return;
    m_s.m_server->catalogLock.lock_shared();
    m_s.m_catalogHold = CatalogHold::Shared;
    m_took = true;
}

SessionImpl::CatalogShared::~CatalogShared()
{
    if (!m_took)
        return;
    if (m_s.m_catalogHold == CatalogHold::Shared)
        m_s.m_server->catalogLock.unlock_shared();
    m_s.m_catalogHold = CatalogHold::None;
}

SessionImpl::CatalogExclusive::CatalogExclusive(SessionImpl& s) : m_s(s), m_before(s.m_catalogHold)
{
    if (m_before == CatalogHold::Exclusive)
        return;
    if (m_before == CatalogHold::Shared)
        m_s.m_server->catalogLock.unlock_shared();
    m_s.m_server->catalogLock.lock();
    m_s.m_catalogHold = CatalogHold::Exclusive;
}

SessionImpl::CatalogExclusive::~CatalogExclusive()
{
    if (m_before == CatalogHold::Exclusive)
        return;
    m_s.m_server->catalogLock.unlock();
    if (m_before == CatalogHold::Shared)
        m_s.m_server->catalogLock.lock_shared();
    m_s.m_catalogHold = m_before;
}

SessionImpl::CatalogPause::CatalogPause(SessionImpl& s) : m_s(s)
{
    if (m_s.m_catalogHold != CatalogHold::Shared)
        return;
    m_s.m_server->catalogLock.unlock_shared();
    m_s.m_catalogHold = CatalogHold::None;
    m_paused = true;
}

SessionImpl::CatalogPause::~CatalogPause()
{
    if (!m_paused)
        return;
    m_s.m_server->catalogLock.lock_shared();
    m_s.m_catalogHold = CatalogHold::Shared;
}

ColumnMeta metaFor(const std::string& name, const TypeDesc& t, bool nullable)
{
    ColumnMeta m;
    m.name = name;
    m.type = sqlTypeOf(t.base);
    m.nullable = nullable;
    int len = storageLength(t);
    m.length = isLobType(t.base) || t.length < 0 ? -1 : len;
    if (t.base == "decimal" || t.base == "numeric") { m.precision = t.precision; m.scale = t.scale; }
    if (t.base == "money") { m.precision = 19; m.scale = 4; }
    if (t.base == "smallmoney") { m.precision = 10; m.scale = 4; }
    return m;
}

SessionImpl::SessionImpl(std::shared_ptr<const ServerState> server) : m_server(std::move(server))
{
    m_spid = g_nextSpid++;
    m_fn.names.catalog = &m_server->catalog;
    m_fn.names.db = m_server->catalog.database("master");
    m_fn.serverName = m_server->serverName;
    // Each session writes through its own connection; the file is in WAL mode, so readers see the
    // last committed state while another session's transaction is open.
    // A warm connection from the server's pool: its schema is parsed already, so a login costs the
    // same on any size of server.
    m_db = m_server->connections->acquire();
    if (m_db) {
        sqlite3_exec(m_db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        // A write waits for another session's transaction, as on a lock, until it ends or a cancel.
        sqlite3_busy_handler(m_db, busyWait, this);
        registerFunctions(m_db, &m_fn);
    }
}

SessionImpl::~SessionImpl()
{
    connections::remove(m_spid);
    // Giving the connection back rolls back a transaction the client left open; the catalog
    // changes it made are undone with it.
    if (!m_ddl.empty()) {
        const CatalogExclusive lock(*this);
        if (m_db)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        settleDdl(false, 0);
    }
    m_server->connections->release(m_db);
}

LoginResult SessionImpl::login(const LoginRequest& req)
{
    LoginResult r;
    auto loginFailed = [&]() {
        r.errors.push_back(Message{18456, 1, 14, "Login failed for user '" + req.user + "'.", "", 1});
        return r;
    };
    const Catalog& cat = m_server->catalog;
    if (req.kind == LoginKind::WindowsUntrusted) {
        r.errors.push_back(Message{18452, 1, 14,
                                   cat.version == ServerVersion::Sql2000
                                       ? "Login failed for user '(null)'. Reason: Not associated with a trusted SQL Server connection."
                                       : "Login failed. The login is from an untrusted domain and cannot be used with Windows authentication.",
                                   "", 1});
        return r;
    }
    const LoginDef* l = cat.login(req.user);
    const bool windows = req.kind == LoginKind::Windows;
    if (!l || l->windows != windows || (!windows && l->password != req.password))
        return loginFailed();
    NameContext ctx;
    ctx.catalog = &cat;
    ctx.login = l->name;
    ctx.sysadmin = l->sysadmin;
    std::string want = req.database.empty() ? l->defaultDb : req.database;
    const DatabaseDef* db = cat.database(want);
    if (!db || ctx.uidIn(*db) == 0) {
        if (req.database.empty())
            r.errors.push_back(Message{4064, 1, 11, "Cannot open user default database. Login failed.", "", 1});
        else
            r.errors.push_back(Message{4060, 1, 11, "Cannot open database \"" + req.database + "\" requested by the login. The login failed.", "", 1});
        return loginFailed();
    }
    ctx.db = db;
    m_fn.names = ctx;
    m_fn.hostName = req.hostName;
    m_fn.appName = req.appName;
    m_loggedIn = true;
    r.ok = m_db != nullptr;
    if (r.ok)
        connections::add({m_spid, currentDateTime(), req.encrypted,
                          req.kind == LoginKind::Windows ? "KERBEROS" : "SQL", req.packetSize});
    r.database = db->name;
    if (!m_db)
        r.errors.push_back(Message{50000, 1, 16, "The server could not open its data file.", "", 1});
    return r;
}

const ColumnDef* SessionImpl::sourceColumn(const char* sqliteTable, const char* column) const
{
    // A user table's rows live in "t<dbid>_<object id>".
    int dbid = 0, id = 0;
    char tail = 0;
    if (std::sscanf(sqliteTable, "t%d_%d%c", &dbid, &id, &tail) != 2)
        return nullptr;
    const DatabaseDef* db = m_server->catalog.databaseById(dbid);
    const TableDef* t = db ? db->tableById(id) : nullptr;
    return t ? t->column(column) : nullptr;
}

std::string SessionImpl::currentDatabase() const
{
    return m_fn.names.db ? m_fn.names.db->name : std::string("master");
}

void SessionImpl::fail(Out& out, const SqlError& err)
{
    m_lastError = err.number;
    out.sink.message(Message{err.number, err.state, err.severity, err.text, "", err.line ? err.line : m_statementLine});
    out.sink.statementDone(-1, true);
}

std::optional<std::string> SessionImpl::globalVariable(const std::string& n) const
{
    if (n == "@@SERVERNAME" || n == "@@SERVICENAME")
        return quoteLiteral(n == "@@SERVERNAME" ? m_server->serverName : std::string("MSSQLSERVER"));
    if (n == "@@VERSION")
        return quoteLiteral(versionText(m_server->catalog.version));
    if (n == "@@MICROSOFTVERSION") return std::to_string(microsoftVersion(m_server->catalog.version));
    if (n == "@@SPID") return std::to_string(m_spid);
    if (n == "@@ROWCOUNT") return std::to_string(m_lastCount);
    if (n == "@@ERROR") return std::to_string(m_lastError);
    if (n == "@@TRANCOUNT") return std::to_string(m_tranCount);
    if (n == "@@NESTLEVEL" || n == "@@FETCH_STATUS") return std::string("0");
    if (n == "@@LANGUAGE") return quoteLiteral("us_english");
    if (n == "@@LANGID") return std::string("0");
    if (n == "@@MAX_PRECISION") return std::string("38");
    if (n == "@@TEXTSIZE") return std::string("2147483647");
    if (n == "@@DATEFIRST") return std::string("7");
    if (n == "@@IDENTITY") return m_lastIdentity ? std::to_string(*m_lastIdentity) : std::string("NULL");
    if (n == "@@OPTIONS") return std::string("5496");
    return std::nullopt;
}

bool SessionImpl::sendResult(Out& out, const std::vector<ColumnMeta>& cols, const std::vector<std::vector<Value>>& rows)
{
    size_t at = 0;
    return sendResult(out, cols, [&]() { return at < rows.size() ? &rows[at++] : nullptr; });
}

bool SessionImpl::sendResult(Out& out, const std::vector<ColumnMeta>& cols, const std::function<const std::vector<Value>*()>& next)
{
    out.sink.beginResult(cols);
    long long n = 0;
    while (!(m_rowcount > 0 && n >= m_rowcount)) {
        const std::vector<Value>* r = next();
        if (!r) break;
        if (out.cancel.load()) { out.stopped = true; return false; }
        bool taken;
        {
            const CatalogPause pause(*this);    // a slow client must not hold up a CREATE or DROP
            taken = out.sink.row(*r);
        }
        if (!taken) { out.stopped = true; return false; }
        ++n;
    }
    m_lastCount = n;
    out.sink.statementDone(m_nocount ? -1 : n, false);
    return true;
}

TypeDesc SessionImpl::resultColumnType(const Translation& tr, bool byItems, sqlite3_stmt* st, int rc, int k,
                                       std::string& name, bool& nullable, bool& identity) const
{
    name = byItems ? tr.items[k].name : (sqlite3_column_name(st, k) ? sqlite3_column_name(st, k) : "");
    TypeDesc td;
    bool typed = false;
    if (byItems && tr.items[k].type) {
        td = *tr.items[k].type;
        nullable = tr.items[k].nullable;
        typed = true;
    } else if (const char* decl = sqlite3_column_decltype(st, k)) {
        std::vector<Token> dt = tokenize(decl);
        size_t p = dt[0].isWord("BLOB") ? 1 : 0;
        if (parseTypeName(dt, p, nullptr, td, nullptr)) {
            typed = true;
            const char* table = sqlite3_column_table_name(st, k);
            const char* origin = sqlite3_column_origin_name(st, k);
            int notNull = 0, pk = 0, autoinc = 0;
            if (table && origin &&
                sqlite3_table_column_metadata(m_db, nullptr, table, origin, nullptr, nullptr, &notNull, &pk, &autoinc) == SQLITE_OK)
                nullable = !notNull;
            if (table && origin)
                if (const ColumnDef* c = sourceColumn(table, origin))
                    identity = c->identity;
        }
    }
    if (!typed) {
        int ct = rc == SQLITE_ROW ? sqlite3_column_type(st, k) : SQLITE_NULL;
        if (ct == SQLITE_INTEGER) {
            long long v = sqlite3_column_int64(st, k);
            td.base = (v > 2147483647LL || v < -2147483648LL) ? "bigint" : "int";
        } else if (ct == SQLITE_FLOAT) {
            td.base = "float";
        } else if (ct == SQLITE_TEXT) {
            td.base = "nvarchar";
            td.length = 4000;
        } else if (ct == SQLITE_BLOB) {
            td.base = "varbinary";
            td.length = 8000;
        } else {
            td.base = "int";
        }
    }
    return td;
}

void SessionImpl::runQuery(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    TranslateOptions opts;
    opts.globalVariable = [this](const std::string& n) { return globalVariable(n); };
    for (const auto& [name, bound] : m_parameters)
        opts.variables[name] = bound.sqlite;
    Translation tr = translateQuery(t, b, e, m_fn.names, opts);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, tr.sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        SqlError err = mapSqliteError(sqlite3_errmsg(m_db), m_fn.names.db, t[e - 1], tr.tableNames);
        sqlite3_finalize(st);
        throw err;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw mapSqliteError(sqlite3_errmsg(m_db), m_fn.names.db, t[e - 1], tr.tableNames);
    int n = sqlite3_column_count(st);
    std::vector<ColumnMeta> cols;
    bool byItems = tr.itemsKnown && static_cast<int>(tr.items.size()) == n;
    for (int k = 0; k < n; ++k) {
        std::string name;
        bool nullable = true;
        bool identity = false;
        const TypeDesc td = resultColumnType(tr, byItems, st, rc, k, name, nullable, identity);
        cols.push_back(metaFor(name, td, nullable));
        cols.back().identity = identity;
    }
    out.sink.beginResult(cols);
    long long count = 0;
    std::vector<Value> row(n);
    while (rc == SQLITE_ROW) {
        if (m_rowcount > 0 && count >= m_rowcount) break;
        if (out.cancel.load()) { out.stopped = true; return; }
        for (int k = 0; k < n; ++k)
            row[k] = formatValue(st, k, cols[k]);
        bool taken;
        {
            const CatalogPause pause(*this);    // a slow client must not hold up a CREATE or DROP
            taken = out.sink.row(row);
        }
        if (!taken) { out.stopped = true; return; }
        ++count;
        rc = sqlite3_step(st);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        SqlError err = mapSqliteError(sqlite3_errmsg(m_db), m_fn.names.db, t[e - 1], tr.tableNames);
        m_lastCount = count;
        throw err;
    }
    m_lastCount = count;
    m_lastError = 0;
    out.sink.statementDone(m_nocount ? -1 : count, false);
}

void SessionImpl::runUse(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    if (e != b + 2 || !t[b + 1].isName())
        throw SqlError{102, 15, "Incorrect syntax near '" + (e > b + 1 ? t[b + 1].text : t[b].text) + "'."};
    const std::string& n = t[b + 1].text;
    const DatabaseDef* db = m_server->catalog.database(n);
    if (!db)
        throw SqlError{911, 16, "Database '" + n + "' does not exist. Make sure that the name is entered correctly."};
    if (m_fn.names.uidIn(*db) == 0)
        throw SqlError{916, 14, "The server principal \"" + m_fn.names.login + "\" is not able to access the database \"" +
                                    db->name + "\" under the current security context."};
    std::string old = currentDatabase();
    m_fn.names.db = db;
    out.sink.databaseChanged(old, db->name);
    out.sink.statementDone(-1, false);
}

void SessionImpl::runSet(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    if (e <= b + 1)
        throw SqlError{102, 15, "Incorrect syntax near 'SET'."};
    std::string opt = upper(t[b + 1].text);
    if (opt == "ROWCOUNT") {
        if (e != b + 3 || t[b + 2].kind != TokKind::Number)
            throw SqlError{102, 15, "Incorrect syntax near '" + (e > b + 2 ? t[b + 2].text : opt) + "'."};
        m_rowcount = std::stoll(t[b + 2].text);
    } else if (opt == "NOCOUNT") {
        if (e != b + 3)
            throw SqlError{102, 15, "Incorrect syntax near 'NOCOUNT'."};
        m_nocount = t[b + 2].isWord("ON");
    } else if (opt == "IMPLICIT_TRANSACTIONS") {
        if (e != b + 3)
            throw SqlError{102, 15, "Incorrect syntax near 'IMPLICIT_TRANSACTIONS'."};
        m_implicitTransactions = t[b + 2].isWord("ON");
    }
    // Other options (ANSI_*, TEXTSIZE, DATEFORMAT, LOCK_TIMEOUT, ...) do not change this server's answers.
    out.sink.statementDone(-1, false);
}

void SessionImpl::runWaitFor(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    if (e != b + 3 || !t[b + 1].isWord("DELAY") || t[b + 2].kind != TokKind::String)
        throw SqlError{102, 15, "Incorrect syntax near '" + (e > b + 1 ? t[b + 1].text : t[b].text) + "'."};
    int h = 0, m = 0, s = 0, ms = 0;
    const std::string& v = t[b + 2].text;
    int fields = std::sscanf(v.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms);
    if (fields < 2)
        throw SqlError{148, 15, "Incorrect time syntax in time string '" + v + "' used with WAITFOR."};
    auto until = std::chrono::steady_clock::now() + std::chrono::hours(h) + std::chrono::minutes(m) +
                 std::chrono::seconds(s) + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (out.cancel.load()) { out.stopped = true; return; }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    out.sink.statementDone(-1, false);
}

void SessionImpl::runExec(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    if (b >= e)
        throw SqlError{102, 15, "Incorrect syntax near 'EXEC'."};
    size_t i = b;
    if (t[i].kind == TokKind::Variable && i + 1 < e && t[i + 1].isOp("=")) i += 2;
    std::string proc;
    std::string written;
    // [db.][owner.]procedure: names joined by dots.
    bool wantName = true;
    while (i < e && (wantName ? t[i].isName() || t[i].isOp(".") : t[i].isOp("."))) {
        written += t[i].text;
        if (t[i].isName()) { proc = t[i].text; wantName = false; }
        else wantName = true;
        ++i;
    }
    if (proc.empty())
        throw SqlError{102, 15, "Incorrect syntax near '" + t[b].text + "'."};
    std::vector<std::pair<std::string, Value>> args;
    while (i < e) {
        std::string pname;
        if (t[i].kind == TokKind::Variable && i + 1 < e && t[i + 1].isOp("=")) {
            pname = upper(t[i].text);
            i += 2;
        }
        if (i >= e) throw SqlError{102, 15, "Incorrect syntax near '='."};
        Value v;
        const Token& x = t[i];
        if (x.isOp("-") && i + 1 < e && t[i + 1].kind == TokKind::Number) {
            v = "-" + t[i + 1].text;
            ++i;
        } else if (x.kind == TokKind::String || x.kind == TokKind::Number || x.kind == TokKind::QuotedId) {
            v = x.text;
        } else if (x.isWord("NULL")) {
            v = std::nullopt;
        } else if (x.isWord("DEFAULT")) {
            ++i;
            if (i < e && t[i].isOp(",")) ++i;
            continue;
        } else if (x.kind == TokKind::Word) {
            v = x.text;
        } else if (x.kind == TokKind::Variable) {
            if (auto bound = m_parameters.find(upper(x.text)); bound != m_parameters.end()) {
                v = bound->second.value;
            } else if (auto g = globalVariable(upper(x.text))) {
                std::vector<Token> gt = tokenize(*g);
                v = gt[0].kind == TokKind::String || gt[0].kind == TokKind::Number ? Value(gt[0].text) : std::nullopt;
            } else {
                throw SqlError{137, 15, "Must declare the scalar variable \"" + x.text + "\".", 2};
            }
        } else {
            throw SqlError{102, 15, "Incorrect syntax near '" + x.text + "'."};
        }
        args.emplace_back(pname, v);
        ++i;
        if (i < e) {
            if (!t[i].isOp(",")) throw SqlError{102, 15, "Incorrect syntax near '" + t[i].text + "'."};
            ++i;
        }
    }
    runProcedure(proc, written, args, out);
}

void SessionImpl::runProcedure(const std::string& proc, const std::string& written,
                               const std::vector<std::pair<std::string, Value>>& args, Out& out)
{
    std::string p = foldCase(proc);
    void (*run)(SessionImpl&, Out&, const std::vector<std::pair<std::string, Value>>&) = nullptr;
    if (p == "sp_columns") run = procColumns;
    else if (p == "sp_helpuser") run = procHelpUser;
    else if (p == "sp_tables") run = procTables;
    else if (p == "sp_helptext") run = procHelpText;
    if (!run) {
        // A procedure of the database's own is stored, with its text, but never run here.
        std::vector<std::string> parts;
        const DatabaseDef* where = nullptr;
        if (splitObjectName(proc, parts))
            if (const ObjectRef* o = resolveObject(m_fn.names, parts, &where, nullptr); o && o->xtype == "P")
                throw SqlError{50000, 16, "This test server stores procedures but does not run them: '" + written + "'."};
    }
    if (!run)
        throw SqlError{2812, 16, "Could not find stored procedure '" + written + "'.", 62};
    out.sink.procedureBegin();
    try {
        run(*this, out, args);
    } catch (const SqlError& err) {
        if (err.number == 0)
            throw;
        // The procedure's error ends it (RETURNSTATUS, DONEPROC with the error bit) and the batch.
        m_lastError = err.number;
        out.sink.message(Message{err.number, err.state, err.severity, err.text, "", 1});
        out.sink.procedureEnd(1, true);
        throw SqlError{0, 0, ""};
    }
    if (!out.stopped)
        out.sink.procedureEnd(0, false);
}

} // namespace ts
