#pragma once
#include <QString>

namespace kelvaro {

// The databases and tables the lists and the tree leave out. Both tests are exact and
// case-sensitive, as the server's names come back: "Master" and "SysLog" are user objects.
bool isSystemDatabase(const QString& name);
bool isSystemTable(const QString& name);

} // namespace kelvaro
