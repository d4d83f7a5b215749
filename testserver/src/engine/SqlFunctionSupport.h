#pragma once
// What the T-SQL functions registered on SQLite share: reading arguments, giving results,
// registering. For SqlFunctions.cpp and CatalogFunctions.cpp only.

#include "engine/SqlFunctions.h"

#include <sqlite3.h>

#include <string>

namespace ts::sqlfunctions {

inline std::string text(sqlite3_value* v)
{
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v)) : std::string();
}

inline bool isNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

inline void resultText(sqlite3_context* c, const std::string& s)
{
    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

inline FunctionContext* fctx(sqlite3_context* c) { return static_cast<FunctionContext*>(sqlite3_user_data(c)); }

inline void add(sqlite3* db, const char* name, int argc, void (*fn)(sqlite3_context*, int, sqlite3_value**), void* ud,
                bool deterministic = true)
{
    int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    sqlite3_create_function_v2(db, name, argc, flags, ud, fn, nullptr, nullptr, nullptr);
}

// OBJECT_ID, INDEX_COL, OBJECTPROPERTY and the other functions that read the catalog.
void registerCatalogFunctions(sqlite3* db, FunctionContext* ctx);

} // namespace ts::sqlfunctions
