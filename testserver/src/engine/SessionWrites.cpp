// The session's writes (INSERT, UPDATE, DELETE) and its transactions (BEGIN/COMMIT/ROLLBACK/SAVE
// TRAN and the transaction manager's requests).
//
// A write is done in two steps, both general: the rows and values it needs are read with a SELECT
// built from the statement's own clauses and run through the query translator (each new value
// wrapped in CONVERT to its column's type, so it is stored as the fixture loader stores it), then
// the rows are changed by their SQLite rowid. The session's SQLite connection writes; the data file
// is in WAL mode, so other sessions read the last committed state and never an open transaction's
// rows, and a connection that ends closes its SQLite connection, which rolls its transaction back.

#include "engine/SessionImpl.h"

#include "engine/Grammar.h"
#include "engine/Values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace ts {

namespace {

// SQL Server's 271: a computed column is never the target of a write.
SqlError computedTarget(const ColumnDef& c)
{
    return SqlError{271, 16, "The column \"" + c.name + "\" cannot be modified because it is either a computed column or is the result of a UNION operator."};
}

// Ranges of a comma-separated list at the top level of [b, e).
std::vector<std::pair<size_t, size_t>> splitList(const std::vector<Token>& t, size_t b, size_t e)
{
    std::vector<std::pair<size_t, size_t>> out;
    int depth = 0;
    size_t start = b;
    for (size_t i = b; i < e; ++i) {
        if (t[i].isOp("("))
            ++depth;
        else if (t[i].isOp(")"))
            --depth;
        else if (depth == 0 && t[i].isOp(",")) {
            out.emplace_back(start, i);
            start = i + 1;
        }
    }
    out.emplace_back(start, e);
    return out;
}

// Where a keyword stands at the top level of [b, e); e when it does not.
size_t findTop(const std::vector<Token>& t, size_t b, size_t e, const char* word)
{
    const size_t at = topLevelWord(t, b, e, word);
    return at < e ? at : e;
}

SqlError syntaxAt(const std::vector<Token>& t, size_t i, size_t e)
{
    const Token& k = i < e ? t[i] : t[e - 1];
    if (k.kind == TokKind::Word && isReservedWord(k))
        return SqlError{156, 15, "Incorrect syntax near the keyword '" + k.text + "'."};
    return SqlError{102, 15, "Incorrect syntax near '" + k.text + "'."};
}

struct ValueRows {
    std::vector<std::vector<sqlite3_value*>> rows;
    ~ValueRows()
    {
        for (auto& r : rows)
            for (sqlite3_value* v : r)
                sqlite3_value_free(v);
    }
};

bool isWriterRole(const DatabaseDef& db, int uid, bool sysadmin, const TableDef& t)
{
    if (sysadmin || uid == 1 || uid == db.principalOf(t.uid))
        return true;
    const UserDef* u = db.userById(uid);
    if (!u)
        return false;
    auto member = [&](int role) { return std::find(u->roles.begin(), u->roles.end(), role) != u->roles.end(); };
    constexpr int kRoleDataWriter = 16391;
    constexpr int kRoleDenyDataWriter = 16393;
    if (member(kRoleDenyDataWriter))
        return false;
    return member(kRoleDbOwner) || member(kRoleDataWriter);
}

} // namespace

void SessionImpl::execSqlite(const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "SQLite error";
        sqlite3_free(err);
        throw SqlError{50000, 16, m};
    }
}

SqlError SessionImpl::sqliteError(const std::string& written) const
{
    const int code = sqlite3_extended_errcode(m_db);
    const std::string msg = sqlite3_errmsg(m_db);
    if (code == SQLITE_INTERRUPT)
        return SqlError{0, 0, ""};
    if (code == SQLITE_CONSTRAINT_NOTNULL) {
        std::string column = msg.substr(msg.rfind('.') + 1);
        return SqlError{515, 16, "Cannot insert the value NULL into column '" + column + "', table '" + currentDatabase() +
                                     ".dbo." + written + "'; column does not allow nulls. INSERT fails.", 2};
    }
    if (code == SQLITE_BUSY_SNAPSHOT || (code & 0xFF) == SQLITE_BUSY)
        return SqlError{1205, 13, "Transaction (Process ID " + std::to_string(m_spid) +
                                      ") was deadlocked on lock resources with another process and has been chosen as "
                                      "the deadlock victim. Rerun the transaction.", 45};
    if (!msg.empty() && msg[0] == '#') {
        size_t end = msg.find('#', 1);
        if (end != std::string::npos)
            return SqlError{std::atoi(msg.substr(1, end - 1).c_str()), 16, msg.substr(end + 1)};
    }
    return SqlError{50000, 16, msg};
}

bool SessionImpl::conditionHolds(const std::vector<Token>& t, size_t b, size_t e)
{
    ValueRows rows;
    rows.rows = collectRows("SELECT CASE WHEN " + tokensText(t, b, e) + " THEN 1 ELSE 0 END");
    return !rows.rows.empty() && sqlite3_value_int(rows.rows[0][0]) == 1;
}

std::vector<std::vector<sqlite3_value*>> SessionImpl::collectRows(const std::string& tsql, size_t* columns)
{
    const std::vector<Token> toks = tokenize(tsql);
    TranslateOptions opts;
    opts.globalVariable = [this](const std::string& n) { return globalVariable(n); };
    for (const auto& [name, bound] : m_parameters)
        opts.variables[name] = bound.sqlite;
    const Translation tr = translateQuery(toks, 0, toks.size() - 1, m_fn.names, opts);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, tr.sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(m_db);
        sqlite3_finalize(st);
        // An unknown column of the statement's own clauses is SQL Server's binding error.
        const SqlError err = mapSqliteError(message, m_fn.names.db, toks[toks.size() - 2], tr.tableNames);
        if (err.number == 207 || err.number == 209 || err.number == 4104)
            throw err;
        throw SqlError{50000, 16, message};
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    const int n = sqlite3_column_count(st);
    if (columns)
        *columns = static_cast<size_t>(n);
    std::vector<std::vector<sqlite3_value*>> rows;
    if (m_compileOnly)
        return rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<sqlite3_value*> row(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            row[static_cast<size_t>(k)] = sqlite3_value_dup(sqlite3_column_value(st, k));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        for (auto& r : rows)
            for (sqlite3_value* v : r)
                sqlite3_value_free(v);
        throw sqliteError("");
    }
    return rows;
}

TableDef* SessionImpl::writeTarget(const std::vector<Token>& t, size_t& i, size_t e, size_t from,
                                   std::string& written, std::string& target)
{
    const size_t nameAt = i;
    try {
        TableDef* table = writableTable(t, i, e, written);
        target = t[i - 1].text;
        return table;
    } catch (const SqlError& err) {
        if (err.number != 208 || from >= e)
            throw;
        target = t[nameAt].text;
        i = nameAt + 1;
        for (size_t k = from + 1; k + 1 < e; ++k) {
            size_t a = k + 1;
            if (t[a].isWord("AS") && a + 1 < e)
                ++a;
            if (t[k].isName() && t[a].isName() && nameEq(t[a].text, target)) {
                size_t start = k;
                while (start >= from + 3 && t[start - 1].isOp("."))
                    start -= 2;
                size_t p = start;
                return writableTable(t, p, k + 1, written);
            }
        }
        throw;
    }
}

TableDef* SessionImpl::writableTable(const std::vector<Token>& t, size_t& i, size_t e, std::string& written)
{
    std::vector<std::string> parts = nameParts(t, i, e, written);
    if (parts.empty())
        throw syntaxAt(t, i, e);
    const DatabaseDef* db = nullptr;
    SqlError access;
    const ObjectRef* o = resolveObject(m_fn.names, parts, &db, &access);
    if (!o && access.number)
        throw access;
    if (!o || !o->table)
        throw SqlError{208, 16, "Invalid object name '" + written + "'."};
    TableDef* table = o->table;
    if (table->system)
        throw SqlError{259, 16, "Ad hoc updates to system catalogs are not allowed."};
    if (db != m_fn.names.db)
        throw SqlError{50000, 16, "This test server writes only to tables of the current database."};
    return table;
}

long long SessionImpl::nextIdentity(const TableDef& t, const ColumnDef& c)
{
    std::lock_guard lock(m_server->identityMutex);
    const std::string key = std::to_string(m_fn.names.db->dbid) + "." + std::to_string(t.id);
    auto it = m_server->identityLast.find(key);
    long long last;
    if (it != m_server->identityLast.end())
        last = it->second;
    else
        last = t.identityUsed ? t.identityLast : c.seed - c.increment;
    last += c.increment;
    m_server->identityLast[key] = last;
    return last;
}

void SessionImpl::runInsert(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    size_t i = b + 1;
    if (i < e && t[i].isWord("INTO"))
        ++i;
    std::string written;
    TableDef* table = writableTable(t, i, e, written);
    if (!isWriterRole(*m_fn.names.db, m_fn.names.uidIn(*m_fn.names.db), m_fn.names.sysadmin, *table))
        throw SqlError{229, 14, "The INSERT permission was denied on the object '" + table->name + "', database '" +
                                    currentDatabase() + "', schema '" + m_fn.names.db->ownerName(table->uid) + "'.", 5};
    // The columns named, else all but the identity.
    std::vector<const ColumnDef*> targets;
    if (i < e && t[i].isOp("(") ) {
        size_t close = i;
        int depth = 0;
        for (; close < e; ++close) {
            if (t[close].isOp("(")) ++depth;
            else if (t[close].isOp(")") && --depth == 0) break;
        }
        // "(" directly followed by SELECT is a parenthesised query, not a column list.
        if (!(i + 1 < e && t[i + 1].isWord("SELECT"))) {
            for (auto [cb, ce] : splitList(t, i + 1, close)) {
                if (ce != cb + 1 || !t[cb].isName())
                    throw syntaxAt(t, cb, e);
                const ColumnDef* c = table->column(t[cb].text);
                if (!c)
                    throw SqlError{207, 16, "Invalid column name '" + t[cb].text + "'."};
                if (c->computed)
                    throw computedTarget(*c);
                if (c->identity)
                    throw SqlError{544, 16, "Cannot insert explicit value for identity column in table '" + table->name +
                                                "' when IDENTITY_INSERT is set to OFF."};
                targets.push_back(c);
            }
            i = close + 1;
        }
    }
    const bool named = !targets.empty();
    if (!named)
        for (const ColumnDef& c : table->columns)
            if (!c.identity && !c.computed && c.type.base != "timestamp")
                targets.push_back(&c);

    // The source rows, each value converted to its column's type.
    ValueRows source;
    size_t width = 0;
    if (i < e && t[i].isWord("DEFAULT") && i + 1 < e && t[i + 1].isWord("VALUES")) {
        source.rows.emplace_back();
        targets.clear();
        i += 2;
    } else if (i < e && t[i].isWord("VALUES")) {
        ++i;
        while (i < e) {
            if (!t[i].isOp("("))
                throw syntaxAt(t, i, e);
            size_t close = i;
            int depth = 0;
            for (; close < e; ++close) {
                if (t[close].isOp("(")) ++depth;
                else if (t[close].isOp(")") && --depth == 0) break;
            }
            if (close >= e)
                throw syntaxAt(t, e, e);
            const auto items = splitList(t, i + 1, close);
            if (items.size() != targets.size())
                throw SqlError{named ? 109 : 213, 16, items.size() > targets.size()
                        ? "There are more columns in the INSERT statement than values specified in the VALUES clause. The number of values in the VALUES clause must match the number of columns specified in the INSERT statement."
                        : "Column name or number of supplied values does not match table definition."};
            std::string select = "SELECT ";
            for (size_t k = 0; k < items.size(); ++k) {
                const auto [vb, ve] = items[k];
                if (vb == ve)
                    throw syntaxAt(t, vb, e);
                std::string expr = ve == vb + 1 && t[vb].isWord("DEFAULT")
                                       ? targets[k]->defaultText.value_or("NULL")
                                       : tokensText(t, vb, ve);
                select += (k ? ", " : "") + std::string("CONVERT(") + typeDeclaration(targets[k]->type) + ", " + expr + ")";
            }
            ValueRows one;
            one.rows = collectRows(select, &width);
            for (auto& r : one.rows)
                source.rows.push_back(std::move(r));
            one.rows.clear();
            i = close + 1;
            if (i < e && t[i].isOp(","))
                ++i;
            else
                break;
        }
    } else if (i < e && (t[i].isWord("SELECT") || t[i].isOp("("))) {
        // INSERT ... SELECT: the query's rows, then each value converted through its column's type.
        ValueRows raw;
        raw.rows = collectRows(tokensText(t, i, e), &width);
        i = e;
        if (width != targets.size())
            throw SqlError{120, 15, "The select list for the INSERT statement contains fewer items than the insert list. The number of SELECT values must match the number of INSERT columns."};
        std::string convert = "SELECT ";
        for (size_t k = 0; k < targets.size(); ++k)
            convert += (k ? ", " : "") + std::string("CONVERT(") + typeDeclaration(targets[k]->type) + ", @__v" +
                       std::to_string(k + 1) + ")";
        for (auto& r : raw.rows) {
            std::map<std::string, Bound> saved = m_parameters;
            for (size_t k = 0; k < r.size(); ++k) {
                // The value as a literal of its own storage class.
                std::string lit;
                switch (sqlite3_value_type(r[k])) {
                case SQLITE_NULL: lit = "NULL"; break;
                case SQLITE_INTEGER: lit = std::to_string(sqlite3_value_int64(r[k])); break;
                case SQLITE_FLOAT: lit = formatDouble(sqlite3_value_double(r[k]), 17); break;
                case SQLITE_BLOB: {
                    static const char* hex = "0123456789ABCDEF";
                    const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(r[k]));
                    lit = "X'";
                    for (int n = 0; n < sqlite3_value_bytes(r[k]); ++n) {
                        lit += hex[p[n] >> 4];
                        lit += hex[p[n] & 15];
                    }
                    lit += "'";
                    break;
                }
                default:
                    lit = quoteLiteral(reinterpret_cast<const char*>(sqlite3_value_text(r[k])));
                    break;
                }
                m_parameters["@__V" + std::to_string(k + 1)] = Bound{lit, std::nullopt};
            }
            auto converted = collectRows(convert);
            m_parameters = std::move(saved);
            for (auto& c : converted)
                source.rows.push_back(std::move(c));
        }
    } else {
        throw syntaxAt(t, i, e);
    }
    if (i < e && !(t[i].isOp(";")))
        throw syntaxAt(t, i, e);
    if (m_compileOnly)
        return;

    // The statement for one row: the targets, then defaults and the identity for the others.
    std::vector<const ColumnDef*> omitted;
    for (const ColumnDef& c : table->columns)
        if (std::find(targets.begin(), targets.end(), &c) == targets.end() && c.type.base != "timestamp" && !c.computed)
            omitted.push_back(&c);
    std::string defaults;
    bool anyDefault = false;
    for (const ColumnDef* c : omitted) {
        if (c->identity)
            continue;
        defaults += (anyDefault ? ", " : "") + std::string("CONVERT(") + typeDeclaration(c->type) + ", " +
                    c->defaultText.value_or("NULL") + ")";
        anyDefault = true;
    }
    std::string insert = "INSERT INTO " + quoteSqlite(table->sqliteName) + " (";
    std::string marks;
    int column = 0;
    for (const ColumnDef* c : targets) {
        insert += (column ? ", " : "") + quoteSqlite(c->name);
        marks += (column++ ? ", ?" : "?");
    }
    for (const ColumnDef* c : omitted) {
        insert += (column ? ", " : "") + quoteSqlite(c->name);
        marks += (column++ ? ", ?" : "?");
    }
    insert += ") VALUES (" + marks + ")";
    if (column == 0)
        insert = "INSERT INTO " + quoteSqlite(table->sqliteName) + " DEFAULT VALUES";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, insert.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw sqliteError(table->name);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    long long count = 0;
    for (auto& row : source.rows) {
        if (out.cancel.load())
            throw SqlError{0, 0, ""};
        ValueRows defaultValues;
        if (anyDefault)
            defaultValues.rows = collectRows("SELECT " + defaults);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        int k = 1;
        for (sqlite3_value* v : row)
            sqlite3_bind_value(st, k++, v);
        size_t d = 0;
        for (const ColumnDef* c : omitted) {
            if (c->identity) {
                m_lastIdentity = nextIdentity(*table, *c);
                sqlite3_bind_int64(st, k++, *m_lastIdentity);
            } else {
                sqlite3_bind_value(st, k++, defaultValues.rows.empty() ? nullptr : defaultValues.rows[0][d++]);
            }
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            throw sqliteError(table->name);
        ++count;
    }
    m_lastCount = count;
    m_lastError = 0;
    out.sink.statementDone(m_nocount ? -1 : count, false);
}

void SessionImpl::runUpdate(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    size_t i = b + 1;
    std::string written;
    const size_t nameAt = i;
    // The target: a table, or the alias of one in the FROM clause.
    const size_t from = findTop(t, b, e, "FROM");
    std::string target;
    TableDef* table = writeTarget(t, i, e, from, written, target);
    const size_t tableEnd = i;
    if (!isWriterRole(*m_fn.names.db, m_fn.names.uidIn(*m_fn.names.db), m_fn.names.sysadmin, *table))
        throw SqlError{229, 14, "The UPDATE permission was denied on the object '" + table->name + "', database '" +
                                    currentDatabase() + "', schema '" + m_fn.names.db->ownerName(table->uid) + "'.", 5};
    if (i >= e || !t[i].isWord("SET"))
        throw syntaxAt(t, i, e);
    ++i;
    const size_t where = findTop(t, i, e, "WHERE");
    const size_t setEnd = std::min(from, where);
    std::vector<const ColumnDef*> columns;
    std::string select = "SELECT " + quoteName(target) + ".rowid";
    for (auto [sb, se] : splitList(t, i, setEnd)) {
        // [alias.]column = expression
        size_t eq = sb;
        while (eq < se && !t[eq].isOp("="))
            ++eq;
        if (eq == sb || eq + 1 >= se)
            throw syntaxAt(t, eq, e);
        const ColumnDef* c = table->column(t[eq - 1].text);
        if (!c)
            throw SqlError{207, 16, "Invalid column name '" + t[eq - 1].text + "'."};
        if (c->computed)
            throw computedTarget(*c);
        if (c->identity)
            throw SqlError{8102, 16, "Cannot update identity column '" + c->name + "'."};
        columns.push_back(c);
        select += ", CONVERT(" + typeDeclaration(c->type) + ", " + tokensText(t, eq + 1, se) + ")";
    }
    if (from < e)
        select += " " + tokensText(t, from, e);
    else
        select += " FROM " + tokensText(t, nameAt, tableEnd) + (where < e ? " " + tokensText(t, where, e) : std::string());
    ValueRows rows;
    rows.rows = collectRows(select);
    if (m_compileOnly)
        return;
    std::string update = "UPDATE " + quoteSqlite(table->sqliteName) + " SET ";
    for (size_t k = 0; k < columns.size(); ++k)
        update += (k ? ", " : "") + quoteSqlite(columns[k]->name) + " = ?";
    update += " WHERE rowid = ?";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, update.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw sqliteError(table->name);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    long long count = 0;
    std::vector<sqlite3_int64> done;
    for (auto& row : rows.rows) {
        // A row met twice through a join is changed once, as SQL Server does.
        const sqlite3_int64 id = sqlite3_value_int64(row[0]);
        if (std::find(done.begin(), done.end(), id) != done.end())
            continue;
        done.push_back(id);
        sqlite3_reset(st);
        for (size_t k = 1; k < row.size(); ++k)
            sqlite3_bind_value(st, static_cast<int>(k), row[k]);
        sqlite3_bind_int64(st, static_cast<int>(row.size()), id);
        if (sqlite3_step(st) != SQLITE_DONE) {
            SqlError err = sqliteError(table->name);
            if (err.number == 515)
                err.text.replace(err.text.rfind("INSERT"), 6, "UPDATE");
            throw err;
        }
        ++count;
    }
    m_lastCount = count;
    m_lastError = 0;
    out.sink.statementDone(m_nocount ? -1 : count, false);
}

void SessionImpl::runDelete(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    size_t i = b + 1;
    if (i < e && t[i].isWord("FROM"))
        ++i;
    const size_t nameAt = i;
    std::string written;
    const size_t from = findTop(t, i, e, "FROM");
    std::string target;
    TableDef* table = writeTarget(t, i, e, from, written, target);
    if (!isWriterRole(*m_fn.names.db, m_fn.names.uidIn(*m_fn.names.db), m_fn.names.sysadmin, *table))
        throw SqlError{229, 14, "The DELETE permission was denied on the object '" + table->name + "', database '" +
                                    currentDatabase() + "', schema '" + m_fn.names.db->ownerName(table->uid) + "'.", 5};
    std::string select = "SELECT " + quoteName(target) + ".rowid ";
    if (from < e) {
        select += tokensText(t, from, e);
    } else {
        const size_t where = findTop(t, i, e, "WHERE");
        if (where != i && i < e)
            throw syntaxAt(t, i, e);
        select += "FROM " + tokensText(t, nameAt, i) + (where < e ? " " + tokensText(t, where, e) : std::string());
    }
    ValueRows rows;
    rows.rows = collectRows(select);
    if (m_compileOnly)
        return;
    sqlite3_stmt* st = nullptr;
    const std::string del = "DELETE FROM " + quoteSqlite(table->sqliteName) + " WHERE rowid = ?";
    if (sqlite3_prepare_v2(m_db, del.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw sqliteError(table->name);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    long long count = 0;
    for (auto& row : rows.rows) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, sqlite3_value_int64(row[0]));
        if (sqlite3_step(st) != SQLITE_DONE)
            throw sqliteError(table->name);
        count += sqlite3_changes(m_db);
    }
    m_lastCount = count;
    m_lastError = 0;
    out.sink.statementDone(m_nocount ? -1 : count, false);
}

namespace {

// A transaction name as SQL Server keeps it: its first 32 characters.
std::string transactionName(const std::string& name)
{
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && ++characters > 32)
            return name.substr(0, i);
    return name;
}

} // namespace

void SessionImpl::transaction(TransactionRequest request, const std::string& name, ResultSink& sink)
{
    auto refuse = [&](int number, const std::string& text) {
        sink.message(Message{number, 1, 16, text, "", 1});
    };
    try {
        switch (request) {
        case TransactionRequest::Begin:
            if (m_tranCount == 0) {
                execSqlite("BEGIN");
                m_savepoints.clear();
                m_tranName = transactionName(name);
                sink.transactionBegan();
            }
            ++m_tranCount;
            return;
        case TransactionRequest::Commit:
            if (m_tranCount == 0)
                return refuse(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
            if (--m_tranCount == 0) {
                // The catalog's new and dropped tables become everyone's with the rows.
                std::optional<CatalogExclusive> catalog;
                if (!m_ddl.empty())
                    catalog.emplace(*this);
                execSqlite("COMMIT");
                settleDdl(true, 0);
                m_savepoints.clear();
                sink.transactionEnded(true);
            }
            return;
        case TransactionRequest::Rollback: {
            if (m_tranCount == 0)
                return refuse(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
            auto sp = std::find_if(m_savepoints.rbegin(), m_savepoints.rend(),
                                   [&](const std::string& s) { return !name.empty() && nameEq(s, name); });
            if (sp != m_savepoints.rend()) {
                // To the save point: the outer transaction and the save point itself stay.
                const size_t kept = static_cast<size_t>(sp.base() - m_savepoints.begin());
                size_t from = m_ddl.size();
                while (from > 0 && m_ddl[from - 1].savepoints >= kept)
                    --from;
                std::optional<CatalogExclusive> catalog;
                if (from < m_ddl.size())
                    catalog.emplace(*this);
                execSqlite("ROLLBACK TO " + quoteSqlite("sp_" + upper(*sp)));
                settleDdl(false, from);
                m_savepoints.erase(sp.base(), m_savepoints.end());
                return;
            }
            // Else only the outermost transaction's name, in its case whatever the collation;
            // an inner BEGIN TRAN's name is no name to roll back to.
            if (!name.empty() && transactionName(name) != m_tranName)
                return refuse(6401, "Cannot roll back " + name
                                        + ". No transaction or savepoint of that name was found.");
            std::optional<CatalogExclusive> catalog;
            if (!m_ddl.empty())
                catalog.emplace(*this);
            execSqlite("ROLLBACK");
            settleDdl(false, 0);
            m_tranCount = 0;
            m_savepoints.clear();
            sink.transactionEnded(false);
            return;
        }
        case TransactionRequest::Save:
            if (m_tranCount == 0)
                return refuse(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
            execSqlite("SAVEPOINT " + quoteSqlite("sp_" + upper(name)));
            m_savepoints.push_back(name);
            return;
        }
    } catch (const SqlError& err) {
        refuse(err.number, err.text);
    }
}

void SessionImpl::runTransactionStatement(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    // BEGIN TRAN[SACTION] [name], COMMIT [TRAN[SACTION] | WORK] [name], ROLLBACK [TRAN[SACTION] | WORK]
    // [name], SAVE TRAN[SACTION] name.
    const Token& k = t[b];
    size_t i = b + 1;
    const bool tranWord = i < e && (t[i].isWord("TRAN") || t[i].isWord("TRANSACTION"));
    if (tranWord || (i < e && t[i].isWord("WORK") && !k.isWord("BEGIN") && !k.isWord("SAVE")))
        ++i;
    else if (k.isWord("BEGIN") || k.isWord("SAVE"))
        throw SqlError{50000, 16, "This test server does not run BEGIN ... END blocks."};
    std::string name;
    if (i < e && (t[i].isName() || t[i].kind == TokKind::Variable)) {
        name = t[i].text;
        if (auto bound = m_parameters.find(upper(name)); bound != m_parameters.end())
            name = bound->second.value.value_or(std::string());
        ++i;
    }
    if (i < e && k.isWord("BEGIN") && t[i].isWord("WITH")) // WITH MARK 'description'
        i = e;
    if (i < e)
        throw syntaxAt(t, i, e);
    struct Collect : ResultSink {
        ResultSink& real;
        std::optional<Message> error;
        explicit Collect(ResultSink& r) : real(r) {}
        void message(const Message& m) override { error = m; }
        void beginResult(const std::vector<ColumnMeta>&) override {}
        bool row(const std::vector<Value>&) override { return true; }
        void statementDone(long long, bool) override {}
        void databaseChanged(const std::string&, const std::string&) override {}
        void transactionBegan() override { real.transactionBegan(); }
        void transactionEnded(bool committed) override { real.transactionEnded(committed); }
    } collect(out.sink);
    if (k.isWord("BEGIN"))
        transaction(TransactionRequest::Begin, name, collect);
    else if (k.isWord("COMMIT"))
        transaction(TransactionRequest::Commit, name, collect);
    else if (k.isWord("ROLLBACK"))
        transaction(TransactionRequest::Rollback, name, collect);
    else {
        if (name.empty())
            throw SqlError{102, 15, "Incorrect syntax near '" + t[e - 1].text + "'."};
        transaction(TransactionRequest::Save, name, collect);
    }
    if (collect.error)
        throw SqlError{collect.error->number, collect.error->severity, collect.error->text, collect.error->state};
    out.sink.statementDone(-1, false);
}

} // namespace ts
