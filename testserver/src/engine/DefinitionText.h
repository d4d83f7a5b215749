#pragma once
// The text SQL Server 2005 and later keep for a CHECK or DEFAULT expression (syscomments.text,
// sp_columns' COLUMN_DEF): not as written but decoded from the stored expression tree. Column names
// bracketed, no blanks around operators, number literals in parentheses, function names in lower
// case, IN as an OR chain in reverse order, BETWEEN as two comparisons, the whole in one pair of
// parentheses: CHECK (Qty > 0) keeps `([Qty]>(0))`, DEFAULT 0 keeps `((0))`.

#include "engine/Catalog.h"

#include <optional>
#include <string>

namespace ts {

// `written` is the expression as the statement writes it (its own parentheses may be there or
// not); `table` gives the columns' spelling. nullopt when the expression is not one this reader
// knows.
std::optional<std::string> decodedDefinition(const std::string& written, const TableDef& table);

} // namespace ts
