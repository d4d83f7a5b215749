#pragma once
#include <QString>

namespace kelvaro {

// The databases and tables the lists and the tree leave out. Both tests are exact and
// case-sensitive, as the server's names come back: "Master" and "SysLog" are user objects.
bool isSystemDatabase(const QString& name);
bool isSystemTable(const QString& name);
// The views, procedures and functions a server puts in every database: SQL Server 2000's
// sysconstraints and syssegments views, and the dt_ procedures that come with dtproperties.
bool isSystemObject(const QString& name);

} // namespace kelvaro
