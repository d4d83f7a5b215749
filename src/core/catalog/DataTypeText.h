#pragma once
#include <QString>

namespace kelvaro {

// The table definition's short notation of a column's type, from sp_columns' TYPE_NAME, LENGTH
// and PRECISION: Integer, Char(10), Varchar(50), nVarChar(50), nText, Datetime, ...
// LENGTH is the transfer size in bytes, which for nchar and nvarchar is twice the declared
// length, so those two show PRECISION (their length in characters) instead.
QString dataTypeText(const QString& typeName, const QString& length, const QString& precision);

} // namespace kelvaro
