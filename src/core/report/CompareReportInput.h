#pragma once
#include "core/compare/CompareOptions.h"
#include "core/compare/CompareOutcome.h"
#include "core/compare/ObjectPair.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvaro {

class ItemList;

// One side of a comparison as the user chose it: the server (or "DSN=" and the data source's
// name), the database and the table ("(All Tables)" for the whole database). These are the
// choices of the selection dialog, the parts of the window's titles, not the connection
// objects' table fields after the run (an all-tables run leaves its last pair in those).
struct CompareReportSide {
    QString server;
    QString database;
    QString table;
};

// Everything a report is written from: the two result lists as the engine wrote them, the
// settings of the run and how it ended. The lists must outlive the writing.
struct CompareReportInput {
    const ItemList* system1 = nullptr;  // lvSystem1
    const ItemList* system2 = nullptr;  // lvSystem2
    CompareReportSide sides[2];
    CompareOptions options;
    QDateTime startedAt;                // when the run began
    CompareOutcome outcome = CompareOutcome::Finished;
    // Leave out rows that found their partner (and headings of tables left with nothing to
    // show); the counts stay those of the whole result.
    bool differencesOnly = false;
    // Table name patterns the command line compared with (--include, --exclude); the window
    // has none.
    QStringList includePatterns;
    QStringList excludePatterns;
    // The views, procedures, functions and triggers of the run with both their texts
    // (CompareEngine::objectPairs()); null when none were compared. Must outlive the writing.
    const std::vector<ObjectPair>* objects = nullptr;

    // True when system 1's table choice is "(All Tables)", in any case: the engine's own test.
    bool allTables() const;
};

} // namespace kelvaro
