#pragma once
#include "core/browser/ItemList.h"

#include <QStringView>

namespace kelvaro {

// How a FillLvDBDetail holder lays out its three groups side by side, each read from the first row
// down to its end: check constraints in columns 0-2 (table, name, text), index columns in 3-5
// (table, index, column) and foreign-key pairs in 6-10. The comparison and the snapshot read the
// holder through these, so the layout is known in one place.
namespace DetailGroups {

// visit(table, name, text) for each constraint, up to the first row without a table.
template <typename Visit>
void forEachConstraint(const ItemList& holder, Visit visit)
{
    for (int row = 0; row < holder.rowCount(); ++row) {
        const QStringView table = holder.cellView(row, 0);
        if (table.isEmpty())
            break;
        visit(table, holder.cellView(row, 1), holder.cellView(row, 2));
    }
}

// visit(table, index, column) for each index column. Blank table and index-name cells stand for
// the nearest value above; the group ends at the first row whose three cells are all blank.
template <typename Visit>
void forEachIndexColumn(const ItemList& holder, Visit visit)
{
    QStringView table;
    QStringView index;
    for (int row = 0; row < holder.rowCount(); ++row) {
        const QStringView tableCell = holder.cellView(row, 3);
        const QStringView indexCell = holder.cellView(row, 4);
        const QStringView column = holder.cellView(row, 5);
        if (tableCell.isEmpty() && indexCell.isEmpty() && column.isEmpty())
            break;
        if (!tableCell.isEmpty())
            table = tableCell;
        if (!indexCell.isEmpty())
            index = indexCell;
        visit(table, index, column);
    }
}

// visit(name, table, column, referencedTable, referencedColumn) for each foreign-key pair, up to
// the first row without a name.
template <typename Visit>
void forEachForeignKey(const ItemList& holder, Visit visit)
{
    for (int row = 0; row < holder.rowCount(); ++row) {
        const QStringView name = holder.cellView(row, 6);
        if (name.isEmpty())
            break;
        visit(name, holder.cellView(row, 7), holder.cellView(row, 8), holder.cellView(row, 9),
              holder.cellView(row, 10));
    }
}

} // namespace DetailGroups

} // namespace kelvaro
