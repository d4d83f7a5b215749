#pragma once
#include "core/compare/CompareSource.h"
#include "core/compare/CompareStatistics.h"
#include "core/compare/CompareTuning.h"

#include <chrono>
#include <functional>
#include <memory>

namespace kelvaro {

class DBConnection;
class MessageSink;

// The holders fetched from the two servers with the catalog fillers' own statements, but with
// one connection per side for the whole run (SET ROWCOUNT and the current database reset before
// each use), the table definitions of many tables in one batch (read result set by result set,
// each table's rows what its own statements return; a table whose statements fail is fetched
// again alone and reported as FillLvTblDef reports it), and the two sides fetched at the same
// time on two worker threads that touch nothing but their connection. Failures reach the sink
// on the calling thread, in the order the fillers would report them. A side whose database
// refuses the login is fetched by the fillers themselves. A lost connection is reported once;
// then failed() is true and nothing more is fetched. Nothing ever waits for a silent server
// without yielding, and the source's end never waits for its workers.
class CatalogCompareSource : public CompareSource {
public:
    // wait: called while the calling thread waits for a worker (the engine's yield).
    CatalogCompareSource(DBConnection& DBConn1, DBConnection& DBConn2, MessageSink& sink,
                         CompareTuning tuning, std::function<void()> wait);
    // One side only: system 2 is nobody, its holders and lists stay empty (a side compared
    // with a snapshot, or a snapshot being taken).
    CatalogCompareSource(DBConnection& DBConn1, MessageSink& sink, CompareTuning tuning,
                         std::function<void()> wait);
    ~CatalogCompareSource() override;

    void fetchDetails(ItemList& listView1, ItemList& listView2) override;
    void fetchTableNames(QStringList& cbTable1, QStringList& cbTable2) override;
    void planDefinitions(const QStringList& system1Tables,
                         const QStringList& system2Tables) override;
    void fetchDefinition(int side, const QString& table, ItemList& holder) override;
    // Each table's owner as the table list gave it; the definitions are fetched as that
    // owner's tables.
    void tableOwners(QStringList& owners1, QStringList& owners2) override;
    void planTables(const QList<TableRef>& system1Tables,
                    const QList<TableRef>& system2Tables) override;
    void fetchTable(int side, const TableRef& table, ItemList& holder) override;
    bool failed() const override;
    // One batch per side: the server's collation, then a statement per kind
    // (CatalogStatements::ObjectQuery), read result set by result set. A side whose database
    // refuses the login has no objects; a failed batch is reported as "FillObjects" and leaves
    // that side without objects.
    void fetchObjects(const QList<ObjectKind>& kinds, std::vector<SchemaObject>& system1,
                      std::vector<SchemaObject>& system2) override;

    // Tested after each wait: true stops the run at once (a cancel). The running statements are
    // cancelled on the servers (SQLCancel) and their workers left to end on their own; every
    // later call leaves its holders empty. A wait that sees no progress for the tuning's
    // statement time-out does the same and reports the time-out once (failed() is then true).
    void setStopTest(std::function<bool()> stopRequested);
    // How long the wait now going on has had no answer; zero when none goes on.
    std::chrono::milliseconds silence() const;

    // Adds the logins, batches and tables of each side to the statistics.
    void addStatistics(CompareStatistics& statistics) const;
    // Time the calling thread spent waiting for the workers.
    CompareStatistics::Duration waited() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace kelvaro
