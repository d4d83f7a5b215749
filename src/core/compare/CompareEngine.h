#pragma once
#include "core/compare/CompareOptions.h"
#include "core/compare/CompareOutcome.h"
#include "core/compare/CompareStatistics.h"
#include "core/compare/CompareTuning.h"
#include "core/compare/ObjectPair.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kelvaro {

class DBConnection;
class ItemList;
class MessageSink;
class CompareProgress;
class CompareSource;
struct ProgramValues;

// One comparison of system 1 against system 2: the result window's CompareDatabases, free of
// widgets. It fetches the holders (through a CompareSource; by default CatalogCompareSource over
// the two connection objects), writes the result rows into the two result lists and tells the
// progress dialog its steps, row for row and step for step what the result window's walks write,
// but with keyed lookups instead of nested walks.
//
//     CompareEngine engine(*DBConn1, *DBConn2, values, sink);
//     engine.setOptions(options);
//     engine.setYield([] { QCoreApplication::processEvents(); });
//     CompareOutcome outcome = engine.CompareDatabases(lvSystem1, lvSystem2, progress,
//                                                      lblTitle0, lblTitle1);
//
// Connection objects: their server, database, table and connection string as the selection
// dialog set them. The table field of DBConn1 chooses the mode ("(All Tables)" in any case); in
// all-tables mode the run sets both table fields as it goes and leaves the last pair in them.
//
// Result rows (appended to lvSystem1 / lvSystem2, never any other change): a text, an icon (a
// CompareIcon value) and up to four sub-items. The lists' five column captions are added first.
//
// Views, procedures, functions and triggers (each kind when its option is set) follow the
// foreign keys and come before the tables: a heading row per kind ("Views", ...) on each side,
// then one row per object of that side: its name (owner.name outside dbo), Matched when the
// other side has the object of that owner and name with the same definition (ObjectPairing),
// Unmatched otherwise; sub-items: the definition's state (ObjectPair::state) and, for a
// trigger, its table. objectPairs() keeps both texts of every object for the diff view and the
// reports.
//
// Yield and cancel: the yield function processes pending events once. The engine calls it at
// most every tuning().yieldInterval of work (every half of it while the source waits for the
// servers) and at least once per table, and tests values.UserCancelled after each call; a set
// flag stops the run at its next test: what was written stays, no finished step. The progress
// dialog is shown before anything is fetched. Its own catalog source also tests the flag while
// it waits: the running statements are cancelled on the servers at once, and a server silent
// for tuning().statementTimeout fails the run as a lost connection would; meanwhile the
// progress hears how long the servers have been silent (waitingForServer). Later detail
// routines still write their heading rows, as the window's own routines do. Between two yields
// the result lists are in batch mode (ItemList::beginUpdate): by each yield, and by the end of
// the run, every row written has been announced.
//
// Failures: a failed table is reported by the source as the catalog fillers report it, and the
// run goes on. A lost connection is reported once (one error box) and stops the run as a cancel
// would. A fault inside the engine itself is reported once as "CompareDatabases" of
// "frmCompareResult" and stops the run. CompareDatabases never throws.
//
// Lifetime: lvSystem1, lvSystem2, the progress and the sink must stay alive until
// CompareDatabases returns, even when their window closes during a yield: the window calls
// abandon() from its close handler and defers its own deletion until the run has returned.
// After abandon() the engine touches neither the lists nor the progress again.
class CompareEngine {
public:
    CompareEngine(DBConnection& DBConn1, DBConnection& DBConn2, ProgramValues& values,
                  MessageSink& sink);
    ~CompareEngine();
    CompareEngine(const CompareEngine&) = delete;
    CompareEngine& operator=(const CompareEngine&) = delete;

    void setOptions(const CompareOptions& options) { m_options = options; }
    const CompareOptions& options() const { return m_options; }
    // Default: does nothing (a run without an event loop).
    void setYield(std::function<void()> yield) { m_yield = std::move(yield); }
    void setTuning(const CompareTuning& tuning) { m_tuning = tuning; }
    const CompareTuning& tuning() const { return m_tuning; }
    // Holders from elsewhere (tests); the engine does not own it. Null: fetch from the servers.
    void setSource(CompareSource* source) { m_source = source; }

    // Runs the whole comparison once. strSystem1 / strSystem2: the two titles handed to the
    // progress dialog.
    CompareOutcome CompareDatabases(ItemList& lvSystem1, ItemList& lvSystem2,
                                    CompareProgress& progress, const QString& strSystem1,
                                    const QString& strSystem2);

    // From the window's close handler, during a yield: stop at the next test, touch nothing more.
    void abandon() { m_abandoned = true; }
    bool isAbandoned() const { return m_abandoned; }
    bool isRunning() const { return m_running; }

    // After a run.
    const CompareStatistics& statistics() const { return m_statistics; }
    // The hidden holders as the run left them: the last table pair's definitions, the table
    // names with their marks (0 not paired, 1 paired).
    const ItemList& ListView1() const;
    const ItemList& ListView2() const;
    const QStringList& cbTable1() const { return m_names[0]; }
    const QStringList& cbTable2() const { return m_names[1]; }
    const QList<int>& cbTable1Marks() const { return m_marks[0]; }
    const QList<int>& cbTable2Marks() const { return m_marks[1]; }
    // The views, procedures, functions and triggers compared, in the order of their rows, with
    // the rows written for them.
    const std::vector<ObjectPair>& objectPairs() const { return m_objectPairs; }

private:
    class Run;
    friend class Run;

    DBConnection& m_conn1;
    DBConnection& m_conn2;
    ProgramValues& m_values;
    MessageSink& m_sink;
    CompareOptions m_options;
    CompareTuning m_tuning;
    std::function<void()> m_yield;
    CompareSource* m_source = nullptr;
    std::unique_ptr<ItemList> m_holders[2];
    QStringList m_names[2];
    QStringList m_owners[2];  // each name's owner, in the same order (empty when unknown)
    QList<int> m_marks[2];
    std::vector<SchemaObject> m_objects[2];
    std::vector<ObjectPair> m_objectPairs;
    CompareStatistics m_statistics;
    bool m_abandoned = false;
    bool m_running = false;
};

} // namespace kelvaro
