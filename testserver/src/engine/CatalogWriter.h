#pragma once
// Writes the catalog model into SQL Server 2000's system tables once the fixture has loaded:
// sysobjects, syscolumns, sysindexes, ... in every database, sysdatabases and syslogins in master.

#include "engine/Catalog.h"
#include "engine/Engine.h"
#include "engine/StatementCache.h"
#include "engine/Values.h"

#include <string>
#include <vector>

struct sqlite3;

namespace ts {

class CatalogWriter {
public:
    // The creation date of every fixture object, so that runs compare equal.
    static constexpr const char* kCreateDate = "2026-01-05 09:30:00.000";

    // Fixture statements that create the system tables of a database / the master-only ones.
    static const char* systemTablesScript();
    static const char* masterTablesScript();
    // The catalog views of a 2019-flavour database, in the sys schema.
    static const char* catalogViewsScript();
    // Fixed object ids of the system tables, as SQL Server 2000 numbers them.
    static int systemTableId(const std::string& name);

    CatalogWriter(Catalog& catalog, StatementCache& statements);

    // Counts rows and writes every catalog table; call once after the scripts. Throws FixtureError.
    void writeAll();
    // The catalog rows of one table a session created: its sysobjects rows and its constraints',
    // syscolumns, sysindexes, sysindexkeys, sysforeignkeys, sysreferences, syscomments; `crdate`
    // is the objects' creation date. Throws FixtureError.
    void writeTable(DatabaseDef& d, const TableDef& tb, const std::string& crdate);
    // Deletes the catalog rows of table `tableId` and its constraints through `db`. Returns false
    // when SQLite refuses.
    static bool deleteTable(sqlite3* db, const DatabaseDef& d, int tableId);
    // One row of a system table of `d` (or of master's); the syscolumns rows of a table or view.
    void writeRow(DatabaseDef& d, const std::string& table, const std::vector<Cell>& values);
    void writeColumns(DatabaseDef& d, const TableDef& tb);

private:
    [[noreturn]] void fail(const std::string& message) const;
    void exec(const std::string& sql);
    void writeObject(DatabaseDef& d, const ObjectRef& o);
    static int checkOf(const TableDef& tb, int colid);
    void writeIndexes(DatabaseDef& d, const TableDef& tb);
    void writeForeignKeys(DatabaseDef& d, const TableDef& tb);
    void writeComments(DatabaseDef& d, const TableDef& tb);
    void writeTypes(DatabaseDef& d);
    void writeUsers(DatabaseDef& d);

    Catalog& m_catalog;
    sqlite3* m_db;
    StatementCache& m_statements;
    std::string m_crdate = kCreateDate;
};

} // namespace ts
