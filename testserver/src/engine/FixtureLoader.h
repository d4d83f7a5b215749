#pragma once
// Runs a fixture script: logins, databases, users, types, tables with their constraints and indexes,
// and rows, into the catalog model and one SQLite database file. Then writes the catalog tables.

#include "engine/Catalog.h"
#include "engine/Engine.h"

#include <string>

struct sqlite3;

namespace ts {

class FixtureLoader {
public:
    FixtureLoader(Catalog& catalog, sqlite3* db);
    ~FixtureLoader();
    FixtureLoader(const FixtureLoader&) = delete;
    FixtureLoader& operator=(const FixtureLoader&) = delete;

    // Creates master, model, msdb and tempdb and the login sa.
    void createServer();
    // Throws FixtureError.
    void runScript(const std::string& text);
    // Counts rows and writes the catalog tables; call once after the scripts.
    void finish();

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace ts
