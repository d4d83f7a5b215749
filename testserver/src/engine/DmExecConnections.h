#pragma once
// The virtual table behind sys.dm_exec_connections (see ConnectionRegistry.h).

struct sqlite3;

namespace ts {

extern const char* const kDmExecConnectionsModule;
void registerDmExecConnections(sqlite3* db);

} // namespace ts
