#pragma once
#include "app/compare/TableFilter.h"
#include "core/compare/CompareSource.h"

namespace kelvaro {

// Another source's holders with only the tables a TableFilter accepts: the table name lists,
// and in the detail holders the constraints and indexes of those tables and the foreign keys
// whose foreign table it accepts. The detail groups are written back from the first row down,
// each index row with its table and index name spelt out (the comparison reads a blank as the
// value above, so nothing changes for the rows kept). A "<No Permission>" holder stays as it is.
class FilteredCompareSource : public CompareSource {
public:
    FilteredCompareSource(CompareSource& inner, TableFilter filter);

    void fetchDetails(ItemList& listView1, ItemList& listView2) override;
    void fetchTableNames(QStringList& cbTable1, QStringList& cbTable2) override;
    void planDefinitions(const QStringList& system1Tables, const QStringList& system2Tables) override;
    void fetchDefinition(int side, const QString& table, ItemList& holder) override;
    void tableOwners(QStringList& owners1, QStringList& owners2) override;
    void planTables(const QList<TableRef>& system1Tables, const QList<TableRef>& system2Tables) override;
    void fetchTable(int side, const TableRef& table, ItemList& holder) override;
    bool failed() const override;
    // The filters choose tables; views, procedures, functions and triggers all pass.
    void fetchObjects(const QList<ObjectKind>& kinds, std::vector<SchemaObject>& system1,
                      std::vector<SchemaObject>& system2) override
    {
        m_inner.fetchObjects(kinds, system1, system2);
    }

    void filterDetails(ItemList& holder) const;

private:
    CompareSource& m_inner;
    TableFilter m_filter;
    QStringList m_owners[2];  // the owners of the names kept, in their order
};

} // namespace kelvaro
