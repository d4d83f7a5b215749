#include "app/compare/FilteredCompareSource.h"

#include "core/browser/ItemList.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kelvaro {

FilteredCompareSource::FilteredCompareSource(CompareSource& inner, TableFilter filter)
    : m_inner(inner), m_filter(std::move(filter))
{
}

void FilteredCompareSource::fetchDetails(ItemList& listView1, ItemList& listView2)
{
    m_inner.fetchDetails(listView1, listView2);
    filterDetails(listView1);
    filterDetails(listView2);
}

void FilteredCompareSource::fetchTableNames(QStringList& cbTable1, QStringList& cbTable2)
{
    m_inner.fetchTableNames(cbTable1, cbTable2);
    m_inner.tableOwners(m_owners[0], m_owners[1]);
    auto keep = [this](QStringList& names, QStringList& owners) {
        const bool withOwners = owners.size() == names.size();
        QStringList keptNames;
        QStringList keptOwners;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (!m_filter.accepts(names[i]))
                continue;
            keptNames << names[i];
            if (withOwners)
                keptOwners << owners[i];
        }
        names = std::move(keptNames);
        owners = std::move(keptOwners);
    };
    keep(cbTable1, m_owners[0]);
    keep(cbTable2, m_owners[1]);
}

void FilteredCompareSource::tableOwners(QStringList& owners1, QStringList& owners2)
{
    owners1 = m_owners[0];
    owners2 = m_owners[1];
}

void FilteredCompareSource::planTables(const QList<TableRef>& system1Tables,
                                       const QList<TableRef>& system2Tables)
{
    m_inner.planTables(system1Tables, system2Tables);
}

void FilteredCompareSource::fetchTable(int side, const TableRef& table, ItemList& holder)
{
    m_inner.fetchTable(side, table, holder);
}

void FilteredCompareSource::planDefinitions(const QStringList& system1Tables, const QStringList& system2Tables)
{
    m_inner.planDefinitions(system1Tables, system2Tables);
}

void FilteredCompareSource::fetchDefinition(int side, const QString& table, ItemList& holder)
{
    m_inner.fetchDefinition(side, table, holder);
}

bool FilteredCompareSource::failed() const
{
    return m_inner.failed();
}

void FilteredCompareSource::filterDetails(ItemList& holder) const
{
    if (m_filter.isEmpty())
        return;
    if (holder.rowCount() == 1 && holder.storedCellCount(0) == 1)
        return;  // "<No Permission>" (or a lone row of nothing else): not a table's detail
    using Cells = std::vector<QString>;
    std::vector<Cells> constraints, indexes, foreignKeys;
    const int rows = holder.rowCount();
    for (int row = 0; row < rows; ++row) {
        if (holder.text(row).isEmpty())
            break;
        Cells c{holder.text(row), holder.subItem(row, 1), holder.subItem(row, 2)};
        if (m_filter.accepts(c[0]))
            constraints.push_back(std::move(c));
    }
    QString table, index;
    for (int row = 0; row < rows; ++row) {
        Cells c{holder.subItem(row, 3), holder.subItem(row, 4), holder.subItem(row, 5)};
        if (c[0].isEmpty() && c[1].isEmpty() && c[2].isEmpty())
            break;
        if (c[0].isEmpty())
            c[0] = table;
        else
            table = c[0];
        if (c[1].isEmpty())
            c[1] = index;
        else
            index = c[1];
        if (m_filter.accepts(c[0]))
            indexes.push_back(std::move(c));
    }
    for (int row = 0; row < rows; ++row) {
        if (holder.subItem(row, 6).isEmpty())
            break;
        Cells c;
        for (int j = 6; j <= 10; ++j)
            c.push_back(holder.subItem(row, j));
        if (m_filter.accepts(c[1]))
            foreignKeys.push_back(std::move(c));
    }
    const size_t kept = std::max({constraints.size(), indexes.size(), foreignKeys.size()});
    ItemList::UpdateGuard guard(holder);
    holder.clearRows();
    for (size_t i = 0; i < kept; ++i) {
        QStringList cells(11);
        if (i < constraints.size())
            for (int j = 0; j < 3; ++j)
                cells[j] = constraints[i][j];
        if (i < indexes.size())
            for (int j = 0; j < 3; ++j)
                cells[3 + j] = indexes[i][j];
        if (i < foreignKeys.size())
            for (int j = 0; j < 5; ++j)
                cells[6 + j] = foreignKeys[i][j];
        holder.addRow(cells);
    }
}

} // namespace kelvaro
