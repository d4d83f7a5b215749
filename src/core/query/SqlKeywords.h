#pragma once
#include <QString>

namespace kelvaro {

// The T-SQL reserved keywords (SQL Server's documented list) and the few unreserved words a
// module's text leans on (PROC, RETURNS, INSTEAD, AFTER, ...). Keywords compare without regard
// to case whatever the collation: the colouring of definitions and the comparison of texts
// under a case-sensitive collation read them here.
class SqlKeywords {
public:
    static bool isKeyword(const QString& word);
};

} // namespace kelvaro
