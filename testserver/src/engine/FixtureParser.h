#pragma once
// Reads fixture scripts: logins, databases, users, types, tables with their constraints and indexes
// go into the catalog model (and the tables into SQLite); INSERT and GENERATE go to the row loader.

#include "engine/Catalog.h"
#include "engine/RowLoader.h"
#include "engine/TokenCursor.h"
#include "engine/Translator.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace ts {

class FixtureParser {
public:
    FixtureParser(Catalog& catalog, sqlite3* db, RowLoader& rows);

    // Creates a database with its system tables. Throws FixtureError.
    DatabaseDef& createDatabase(const std::string& name);
    // Runs a script with master as the current database. Throws FixtureError.
    void runScript(const std::string& text);
    // A session's CREATE TABLE: `text` is the statement from the table's name on, in `d`; an
    // unqualified name is owned by `ownerUid`. The table and its constraints go into the catalog
    // model and SQLite through the parser's connection. Throws FixtureError.
    TableDef& createSessionTable(DatabaseDef& d, const std::string& text, int ownerUid);

private:
    enum class Permit { Grant, Deny, Revoke };

    std::string newSid();
    void runText(const std::string& text, int line);
    void statement();
    DatabaseDef& current();
    NameContext names() const;
    void insert();
    void generate();
    void createLogin();
    void parseLoginOptions(LoginDef& l);
    void alterLogin();
    void createUser();
    void createSchema();
    void grant(Permit how);
    void addRoleMember();
    void execProcedure();
    void createType();
    // CREATE VIEW, PROCEDURE, FUNCTION or TRIGGER: the rest of the batch.
    void createModule();
    std::pair<DatabaseDef*, int> databaseAndOwner(const std::vector<std::string>& parts);
    TableDef* findTable(const std::vector<std::string>& parts);
    std::string autoName(const char* prefix, const TableDef& tab, const std::string& middle, int id);
    void addObject(DatabaseDef& d, int id, const std::string& n, int uid, const std::string& xtype, int parent, TableDef* tab);
    void createTable();
    void columnDef(DatabaseDef& d, TableDef& tb, std::vector<std::function<void()>>& deferred);
    // name AS expression [PERSISTED [NOT NULL]] [constraints]: the column's type waits for typeComputed.
    void computedColumn(DatabaseDef& d, TableDef& tb, ColumnDef& c, std::vector<std::function<void()>>& deferred);
    // Types a computed column from its expression once every column is known; returns its SQLite expression.
    std::string typeComputed(DatabaseDef& d, TableDef& tb, ColumnDef& c, int line);
    // A computed column in a PRIMARY KEY or UNIQUE constraint: what SQL Server asks of it.
    void computedKeyColumn(const DatabaseDef& d, const TableDef& tb, const ColumnDef& c, bool pk, int line);
    void skipExpression();
    int clusterOption();
    void referentialActions();
    std::vector<int> columnList(TableDef& tb, bool allowOrder);
    void tableConstraint(DatabaseDef& d, TableDef& tb, std::vector<std::function<void()>>& deferred);
    void skipWith();
    void foreignKey(DatabaseDef& d, TableDef& tb, const std::vector<std::string>& cols,
                    const std::vector<std::string>& ref, std::vector<std::string> refCols, const std::string& cname,
                    int line);
    void keyConstraint(DatabaseDef& d, TableDef& tb, bool pk, int clustered, const std::vector<int>& colids, const std::string& cname);
    void check(DatabaseDef& d, TableDef& tb, const std::string& text, int colid, const std::string& colName, const std::string& cname);
    void alterTable();
    void createIndex(bool unique, bool clustered);
    void createStatistics(bool automatic);
    void exec(const std::string& sql);

    Catalog& m_catalog;
    sqlite3* m_db;
    RowLoader& m_rows;
    TokenCursor m_in;
    DatabaseDef* m_current = nullptr;
    bool m_systemMode = false;      // creating the system tables: ids and names of their own
    int m_nextSid = 1;
    int m_defaultUid = 1;           // the owner of an unqualified new name
    bool m_batchStart = true;       // the next statement is the first of its batch
    bool m_schemaBatch = false;     // a CREATE SCHEMA began this batch
    size_t m_batchOffset = 0;       // where the running batch's text begins in the script
};

} // namespace ts
