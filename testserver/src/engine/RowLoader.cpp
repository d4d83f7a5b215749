#include "engine/RowLoader.h"

#include "engine/Lexer.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace ts {

RowLoader::RowLoader(StatementCache& statements) : m_statements(statements) {}

Cell RowLoader::evaluate(const TokenCursor& in, size_t begin, size_t end, int line, const NameContext& names)
{
    // Plain literals directly; anything else through the translator and SQLite.
    const std::vector<Token>& toks = in.tokens();
    if (end == begin + 1) {
        const Token& literal = toks[begin];
        if (literal.kind == TokKind::String) return Cell::text(literal.text);
        if (literal.kind == TokKind::Number) {
            if (literal.text.find_first_of(".eE") == std::string::npos) return Cell::integer(std::stoll(literal.text));
            return Cell::real(std::stod(literal.text));
        }
        if (literal.kind == TokKind::Money) return Cell::real(std::stod("0" + literal.text));
        if (literal.kind == TokKind::Hex) return Cell::blob(hexToBytes(literal.text));
        if (literal.isWord("NULL")) return Cell::null();
    }
    if (end == begin + 2 && toks[begin].isOp("-") && toks[begin + 1].kind == TokKind::Number) {
        const std::string& digits = toks[begin + 1].text;
        if (digits.find_first_of(".eE") == std::string::npos) return Cell::integer(-std::stoll(digits));
        return Cell::real(-std::stod(digits));
    }
    std::string expression;
    try {
        expression = translateExpression(toks, begin, end, names, TranslateOptions{});
    } catch (const SqlError& err) {
        in.fail(err.text, line);
    }
    return evaluateSql(in, expression, line);
}

Cell RowLoader::evaluateSql(const TokenCursor& in, const std::string& expression, int line)
{
    sqlite3* db = m_statements.database();
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT " + expression;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::string m = sqlite3_errmsg(db);
        in.fail(m, line);
    }
    Cell out;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        switch (sqlite3_column_type(st, 0)) {
        case SQLITE_INTEGER: out = Cell::integer(sqlite3_column_int64(st, 0)); break;
        case SQLITE_FLOAT: out = Cell::real(sqlite3_column_double(st, 0)); break;
        case SQLITE_TEXT: out = Cell::text(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))); break;
        case SQLITE_BLOB: out = Cell::blob(std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0))); break;
        default: break;
        }
    } else if (rc != SQLITE_DONE) {
        std::string m = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        in.fail(m, line);
    }
    sqlite3_finalize(st);
    return out;
}

std::vector<const ColumnDef*> RowLoader::targetColumns(TokenCursor& in, TableDef& table)
{
    std::vector<const ColumnDef*> cols;
    if (in.acceptOp("(")) {
        do {
            std::string n = in.name();
            const ColumnDef* c = table.column(n);
            if (!c) in.fail("Invalid column name '" + n + "'.");
            if (c->computed) in.fail("The column \"" + c->name + "\" cannot be modified because it is either a computed column or is the result of a UNION operator.");
            cols.push_back(c);
        } while (in.acceptOp(","));
        in.expectOp(")");
    } else {
        for (const ColumnDef& c : table.columns)
            if (!c.identity && !c.computed) cols.push_back(&c);
    }
    return cols;
}

void RowLoader::insert(TokenCursor& in, TableDef& table, const NameContext& names)
{
    sqlite3* db = m_statements.database();
    TableDef* tb = &table;
    if (tb->system) in.fail("Ad hoc updates to system catalogs are not allowed.");
    std::vector<const ColumnDef*> cols = targetColumns(in, *tb);
    in.expectWord("VALUES");
    sqlite3_stmt* st = m_statements.prepare(StatementCache::insertSql(*tb));
    if (!st) in.fail(sqlite3_errmsg(db));
    std::map<int, Cell> defaults;
    for (const ColumnDef& c : tb->columns) {
        bool given = std::find(cols.begin(), cols.end(), &c) != cols.end();
        if (!given && c.defaultText) {
            int line = in.current().line;
            ScopedTokenSource defaultText(in, *c.defaultText);
            defaults[c.colid] = evaluate(in, 0, in.tokens().size() - 1, line, names);
        }
    }
    do {
        int line = in.current().line;
        in.expectOp("(");
        std::vector<Cell> row(tb->columns.size());
        std::vector<bool> set(tb->columns.size(), false);
        for (size_t k = 0; k < cols.size(); ++k) {
            if (k) in.expectOp(",");
            size_t b = in.position();
            in.skipListItem();
            if (b == in.position()) in.fail("Missing value.", line);
            Cell v = in.current().isWord("DEFAULT") ? Cell::null() : evaluate(in, b, in.position(), line, names);
            row[cols[k]->colid - 1] = v;
            set[cols[k]->colid - 1] = true;
        }
        if (!in.current().isOp(")")) in.fail("There are more columns in the INSERT statement than values specified in the VALUES clause.", line);
        in.advance();
        for (const ColumnDef& c : tb->columns) {
            if (c.computed) continue;   // SQLite computes it
            Cell& v = row[c.colid - 1];
            if (!set[c.colid - 1]) {
                if (c.identity) {
                    v = Cell::integer(tb->identityUsed ? tb->identityLast + c.increment : c.seed);
                } else if (defaults.count(c.colid)) {
                    v = defaults[c.colid];
                }
            }
            if (c.identity && v.kind == Cell::Kind::Int) {
                if (!tb->identityUsed || (c.increment > 0 ? v.intValue > tb->identityLast : v.intValue < tb->identityLast)) tb->identityLast = v.intValue;
                tb->identityUsed = true;
            }
            try {
                v = coerceToType(c.type, v);
            } catch (const ConversionError& e) {
                in.fail(std::string(e.what()) + " (column " + c.name + ")", line);
            }
            if (v.kind == Cell::Kind::Null && !c.nullable)
                in.fail("Cannot insert the value NULL into column '" + c.name + "', table '" + tb->name + "'; column does not allow nulls. INSERT fails.", line);
            StatementCache::bind(st, c.colid, v);
        }
        if (sqlite3_step(st) != SQLITE_DONE) in.fail(sqlite3_errmsg(db), line);
        sqlite3_reset(st);
    } while (in.acceptOp(","));
}

void RowLoader::generate(TokenCursor& in, TableDef& table, long long rowCount, int line, const NameContext& names)
{
    TableDef* tb = &table;
    long long n = rowCount;
    std::vector<const ColumnDef*> cols = targetColumns(in, *tb);
    in.expectWord("VALUES");
    in.expectOp("(");
    TranslateOptions opts;
    opts.variables["@N"] = "g.n";
    std::map<int, std::string> exprs;
    for (size_t k = 0; k < cols.size(); ++k) {
        if (k) in.expectOp(",");
        size_t b = in.position();
        in.skipListItem();
        try {
            exprs[cols[k]->colid] = translateExpression(in.tokens(), b, in.position(), names, opts);
        } catch (const SqlError& e) {
            in.fail(e.text, line);
        }
    }
    in.expectOp(")");
    std::string sql = "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < " + std::to_string(n) +
                      ") INSERT INTO " + quoteSqlite(tb->sqliteName) + " (";
    std::string sel;
    bool first = true;
    for (const ColumnDef& c : tb->columns) {
        std::string e;
        if (exprs.count(c.colid)) e = exprs[c.colid];
        else if (c.identity) {
            long long start = tb->identityUsed ? tb->identityLast + c.increment : c.seed;
            e = "(" + std::to_string(start) + " + (g.n - 1) * " + std::to_string(c.increment) + ")";
            tb->identityLast = start + (n - 1) * c.increment;
            tb->identityUsed = true;
        } else if (c.defaultText) {
            std::vector<Token> dt = tokenize(*c.defaultText);
            e = translateExpression(dt, 0, dt.size() - 1, names, opts);
        } else continue;
        sql += (first ? "" : ", ") + quoteSqlite(c.name);
        sel += std::string(first ? "" : ", ") + "ts_convert(" + quoteLiteral(c.type.base) + ", " + std::to_string(c.type.length) +
               ", " + std::to_string(c.type.precision) + ", " + std::to_string(c.type.scale) + ", " + e + ", NULL)";
        first = false;
    }
    sql += ") SELECT " + sel + " FROM g";
    char* err = nullptr;
    if (sqlite3_exec(m_statements.database(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "SQLite error";
        sqlite3_free(err);
        if (!m.empty() && m[0] == '#') m = m.substr(m.find('#', 1) + 1);
        in.fail(m, line);
    }
}

} // namespace ts
