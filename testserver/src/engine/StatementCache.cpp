#include "engine/StatementCache.h"

#include "engine/Lexer.h"

#include <sqlite3.h>

namespace ts {

StatementCache::~StatementCache()
{
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
}

sqlite3_stmt* StatementCache::prepare(const std::string& sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        sqlite3_reset(it->second);
        return it->second;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    m_statements[sql] = statement;
    return statement;
}

std::string StatementCache::insertSql(const TableDef& table)
{
    // Parameters numbered by column id; computed columns are SQLite's to fill, and have none.
    std::string sql = "INSERT INTO " + quoteSqlite(table.sqliteName) + " (";
    std::string values;
    for (size_t k = 0; k < table.columns.size(); ++k) {
        if (table.columns[k].computed) continue;
        sql += (values.empty() ? "" : ", ") + quoteSqlite(table.columns[k].name);
        values += (values.empty() ? "?" : ", ?") + std::to_string(k + 1);
    }
    return sql + ") VALUES (" + values + ")";
}

void StatementCache::bind(sqlite3_stmt* statement, int index, const Cell& value)
{
    switch (value.kind) {
    case Cell::Kind::Int: sqlite3_bind_int64(statement, index, value.intValue); break;
    case Cell::Kind::Real: sqlite3_bind_double(statement, index, value.realValue); break;
    case Cell::Kind::Text:
        sqlite3_bind_text(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    case Cell::Kind::Blob:
        sqlite3_bind_blob(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    default: sqlite3_bind_null(statement, index);
    }
}

} // namespace ts
