#pragma once
// The T-SQL functions, LIKE and the server collation, registered on each SQLite connection.

#include "engine/Translator.h"

#include <string>

struct sqlite3;

namespace ts {

// What the functions need to know about the calling session; owned by the session, updated on USE.
struct FunctionContext {
    NameContext names;
    std::string hostName;
    std::string appName;
    std::string serverName;
};

// The collation every character column uses: case-insensitive, trailing blanks ignored.
constexpr const char* kCollation = "TSQL";

void registerFunctions(sqlite3* db, FunctionContext* ctx);
int compareNames(const std::string& a, const std::string& b);   // as the collation compares
bool likeMatch(const std::string& value, const std::string& pattern, int escape = -1);

} // namespace ts
