#include "core/compare/SnapshotCompareSource.h"
#include "core/browser/ItemList.h"
#include "core/catalog/CatalogFailure.h"

#include <algorithm>

namespace kelvaro {

namespace {

constexpr int PrimaryKeyImage = 5;

const char* const DetailCaptions[11] = {
    "Constraint Table", "Constraint Name", "Constraint Check", "Indexed Table",
    "Index Name",       "Index Column",    "Foreign Key Name", "Foreign Table",
    "Foreign Column",   "Reference Table", "Reference Column",
};

} // namespace

SnapshotCompareSource::SnapshotCompareSource(const SchemaSnapshot* system1,
                                             const SchemaSnapshot* system2, CompareSource* live)
    : m_snapshots{system1, system2}, m_live(live)
{ }

QString SnapshotCompareSource::unsupported(const SchemaSnapshot& snapshot,
                                           const CompareOptions& options)
{
    if (options.any() && !snapshot.details)
        return QStringLiteral(
            "was taken without indexes, check constraints and foreign keys: take it "
            "again with them, or compare without them");
    QStringList missing;
    for (const ObjectKind kind : AllObjectKinds)
        if (options.compareObjects(kind) && !snapshot.objectKinds.contains(kind))
            missing << ObjectKinds::heading(kind).toLower();
    if (!missing.isEmpty())
        return QStringLiteral("was taken without ") + missing.join(QStringLiteral(", "))
               + QStringLiteral(": take it again with them, or compare without them");
    return QString();
}

void SnapshotCompareSource::writeDetails(const SnapshotDetails& details, ItemList& holder)
{
    holder.clearColumns();
    holder.clearRows();
    for (const char* caption : DetailCaptions)
        holder.addColumn(QString::fromLatin1(caption));
    ItemList::UpdateGuard batch(holder);
    const qsizetype count = std::max({details.constraints.size(), details.indexes.size(),
                                      details.foreignKeys.size(), qsizetype(1)});
    // A table or index name the row above already shows stays blank, as the listing writes it.
    QString lastTable;
    QString lastIndex;
    std::array<QString, 11> cells;
    for (qsizetype i = 0; i < count; ++i) {
        cells.fill(QString());
        if (i < details.constraints.size()) {
            const auto& c = details.constraints[i];
            cells[0] = c.table;
            cells[1] = c.name;
            cells[2] = c.check;
        }
        if (i < details.indexes.size()) {
            const auto& index = details.indexes[i];
            if (index.table != lastTable) {
                cells[3] = index.table;
                lastTable = index.table;
            }
            if (index.index != lastIndex) {
                cells[4] = index.index;
                lastIndex = index.index;
            }
            cells[5] = index.column;
        }
        if (i < details.foreignKeys.size()) {
            const auto& f = details.foreignKeys[i];
            cells[6] = f.name;
            cells[7] = f.table;
            cells[8] = f.column;
            cells[9] = f.referencedTable;
            cells[10] = f.referencedColumn;
        }
        holder.addRow(std::span<const QString>(cells.data(), cells.size()));
    }
}

void SnapshotCompareSource::writeDefinition(const SnapshotTable* table, ItemList& holder)
{
    holder.clearRows();
    // A table the database does not have lists no column, as sp_columns finds none.
    if (!table || table->columns.isEmpty()) {
        holder.addRow(Placeholder::NoColumnDefined);
        return;
    }
    ItemList::UpdateGuard batch(holder);
    std::array<QString, 4> cells;
    cells[3] = QStringLiteral("Yes");
    for (const SnapshotColumn& column : table->columns) {
        cells[0] = column.name;
        cells[1] = column.type;
        cells[2] = column.nullable ? QStringLiteral("Yes") : QString();
        holder.addRow(std::span<const QString>(cells.data(), column.foreignKey ? 4 : 3),
                      column.primaryKey ? PrimaryKeyImage : 0);
    }
}

void SnapshotCompareSource::fetchDetails(ItemList& listView1, ItemList& listView2)
{
    std::array<ItemList*, 2> holders = {&listView1, &listView2};
    for (ItemList* holder : holders) {
        holder->clearColumns();
        holder->clearRows();
    }
    for (int side = 0; side < 2; ++side) {
        if (!m_snapshots[size_t(side)]) {
            if (m_live) {
                ItemList nobody;
                m_live->fetchDetails(*holders[size_t(side)], nobody);
            }
        } else if (m_snapshots[size_t(side)]->details) {
            writeDetails(*m_snapshots[size_t(side)]->details, *holders[size_t(side)]);
        }
    }
}

void SnapshotCompareSource::fetchTableNames(QStringList& cbTable1, QStringList& cbTable2)
{
    std::array<QStringList*, 2> lists = {&cbTable1, &cbTable2};
    m_liveOwners.clear();
    for (int side = 0; side < 2; ++side) {
        QStringList& names = *lists[size_t(side)];
        names.clear();
        if (const SchemaSnapshot* snapshot = m_snapshots[size_t(side)]) {
            names.reserve(snapshot->tables.size());
            for (const SnapshotTable& table : snapshot->tables)
                names << table.name;
        } else if (m_live) {
            QStringList nobody;
            QStringList nobodysOwners;
            m_live->fetchTableNames(names, nobody);
            m_live->tableOwners(m_liveOwners, nobodysOwners);
        }
    }
}

void SnapshotCompareSource::tableOwners(QStringList& owners1, QStringList& owners2)
{
    std::array<QStringList*, 2> lists = {&owners1, &owners2};
    for (int side = 0; side < 2; ++side) {
        QStringList& owners = *lists[size_t(side)];
        owners.clear();
        if (const SchemaSnapshot* snapshot = m_snapshots[size_t(side)]) {
            owners.reserve(snapshot->tables.size());
            for (const SnapshotTable& table : snapshot->tables)
                owners << table.owner;
        } else {
            owners = m_liveOwners;
        }
    }
}

void SnapshotCompareSource::planDefinitions(const QStringList& system1Tables,
                                            const QStringList& system2Tables)
{
    planTables(QList<TableRef>(system1Tables.begin(), system1Tables.end()),
               QList<TableRef>(system2Tables.begin(), system2Tables.end()));
}

void SnapshotCompareSource::planTables(const QList<TableRef>& system1Tables,
                                       const QList<TableRef>& system2Tables)
{
    if (!m_live)
        return;
    if (!m_snapshots[0])
        m_live->planTables(system1Tables, {});
    else if (!m_snapshots[1])
        m_live->planTables(system2Tables, {});
}

void SnapshotCompareSource::fetchDefinition(int side, const QString& table, ItemList& holder)
{
    fetchTable(side, TableRef(table), holder);
}

void SnapshotCompareSource::fetchTable(int side, const TableRef& table, ItemList& holder)
{
    holder.clearRows();
    if (side < 1 || side > 2)
        return;
    if (const SchemaSnapshot* snapshot = m_snapshots[size_t(side - 1)]) {
        if (table.name != Placeholder::NoPermission)
            writeDefinition(snapshot->find(table), holder);
        return;
    }
    if (m_live)
        m_live->fetchTable(1, table, holder);
}

void SnapshotCompareSource::fetchObjects(const QList<ObjectKind>& kinds,
                                         std::vector<SchemaObject>& system1,
                                         std::vector<SchemaObject>& system2)
{
    std::array<std::vector<SchemaObject>*, 2> lists = {&system1, &system2};
    for (int side = 0; side < 2; ++side) {
        std::vector<SchemaObject>& objects = *lists[size_t(side)];
        objects.clear();
        if (const SchemaSnapshot* snapshot = m_snapshots[size_t(side)]) {
            // Kind by kind in the order asked, each kind's as the catalog listed them.
            for (const ObjectKind kind : kinds)
                for (const SnapshotObject& object : snapshot->objects)
                    if (object.kind == kind)
                        objects.push_back(
                            object.toSchemaObject(snapshot->objectNamesCaseSensitive));
        } else if (m_live) {
            std::vector<SchemaObject> nobody;
            m_live->fetchObjects(kinds, objects, nobody);
        }
    }
}

bool SnapshotCompareSource::failed() const
{
    return m_live && m_live->failed();
}

} // namespace kelvaro
