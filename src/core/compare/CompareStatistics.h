#pragma once
#include <QtGlobal>
#include <chrono>

namespace kelvaro {

// What one run cost, for the benchmark and the tests of the fetching.
struct CompareStatistics {
    using Duration = std::chrono::nanoseconds;

    Duration total{0};         // the whole of CompareDatabases
    Duration engine{0};        // the comparison itself: total minus fetching, waits and yields
    Duration fetchWait{0};     // waiting for holders (the UI thread yields meanwhile)
    Duration yielding{0};      // inside the yield function
    Duration longestGap{0};    // the longest stretch between two yields (or from start or to end)
    qint64 yields = 0;

    // Per side (index 0: system 1, 1: system 2).
    qint64 logins[2] = {0, 0};      // connections opened
    qint64 batches[2] = {0, 0};     // statements sent (a batch of many statements counts once)
    qint64 tables[2] = {0, 0};      // table definitions fetched
    // Catalog statements sent, each statement of a batch counted (not the SET ROWCOUNT and USE
    // that put a reused connection back).
    qint64 statements[2] = {0, 0};
    qint64 databaseReads[2] = {0, 0}; // definitions read for the whole database at once
};

} // namespace kelvaro
