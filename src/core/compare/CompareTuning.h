#pragma once
#include <chrono>

namespace kelvaro {

// Knobs of a run that change its speed, never its rows or steps.
struct CompareTuning {
    // The longest the engine works between two yields. 0: yield at every test of UserCancelled.
    std::chrono::milliseconds yieldInterval{20};
    // Tables whose definitions go to the server in one batch.
    int batchSize = 100;
    // From this many tables planned on a side, their definitions are read for the whole database
    // at once, a statement a kind (sp_columns per owner, the key columns, the foreign keys),
    // rather than three statements a table; only when every table's owner is known and the
    // tables are at least a quarter of the database's. 0: never.
    int databaseReadFrom = 100;
    // Planned tables of up to this many owners are read by an sp_columns for each owner; of more,
    // by one sp_columns for every owner of the database.
    int databaseReadOwners = 16;
    // Fetch the two sides at the same time (one worker thread per side).
    bool parallelSides = true;
    // The longest a fetch may wait without an answer from a server before the run gives up on it
    // as timed out. 0: no limit.
    std::chrono::seconds statementTimeout{120};
};

} // namespace kelvaro
