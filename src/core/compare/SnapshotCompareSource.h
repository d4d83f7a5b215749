#pragma once
#include "core/compare/CompareOptions.h"
#include "core/compare/CompareSource.h"
#include "core/compare/SchemaSnapshot.h"

#include <array>

namespace kelvaro {

// The holders of either side, or both, read from a schema snapshot instead of a server, in the
// very layout the live fetch gives them (CatalogCompareSource), so that a comparison with a
// snapshot writes the rows, steps and reports it writes against the database itself. A side
// without a snapshot is fetched by `live`: a one-sided source (its system 1) over that side's
// connection object. The snapshots and the live source must outlive this source.
class SnapshotCompareSource : public CompareSource {
public:
    SnapshotCompareSource(const SchemaSnapshot* system1, const SchemaSnapshot* system2,
                          CompareSource* live = nullptr);

    // Why a snapshot cannot serve a comparison with these options (empty: it can).
    static QString unsupported(const SchemaSnapshot& snapshot, const CompareOptions& options);

    // The holders as the live source writes them.
    static void writeDetails(const SnapshotDetails& details, ItemList& holder);
    static void writeDefinition(const SnapshotTable* table, ItemList& holder);

    void fetchDetails(ItemList& listView1, ItemList& listView2) override;
    void fetchTableNames(QStringList& cbTable1, QStringList& cbTable2) override;
    void planDefinitions(const QStringList& system1Tables,
                         const QStringList& system2Tables) override;
    void fetchDefinition(int side, const QString& table, ItemList& holder) override;
    void tableOwners(QStringList& owners1, QStringList& owners2) override;
    void planTables(const QList<TableRef>& system1Tables,
                    const QList<TableRef>& system2Tables) override;
    void fetchTable(int side, const TableRef& table, ItemList& holder) override;
    void fetchObjects(const QList<ObjectKind>& kinds, std::vector<SchemaObject>& system1,
                      std::vector<SchemaObject>& system2) override;
    bool failed() const override;

private:
    std::array<const SchemaSnapshot*, 2> m_snapshots;
    CompareSource* m_live;
    QStringList m_liveOwners;
};

} // namespace kelvaro
