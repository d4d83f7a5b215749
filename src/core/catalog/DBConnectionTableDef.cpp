// The table definition of DBConnection: one row per column with its type, nullability,
// foreign-key mark and the primary-key picture.
#include "core/browser/ItemList.h"
#include "core/catalog/CatalogFailure.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/catalog/TableDefinitionReader.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/SqlQuote.h"

#include <vector>

namespace kelvaro {

namespace {

constexpr int PrimaryKeyImage = 5;

} // namespace

void DBConnection::FillLvTblDef(ItemList& list, const QString& database, const TableRef& table,
                                MessageSink& sink)
{
    list.clearRows();
    if (database == Placeholder::NoConnection || table.name == Placeholder::NoPermission)
        return;
    try {
        OdbcConnection connection;
        connection.open(m_connectionString, database);

        // The key queries run on the same connection, so the column rows are read to the end
        // first; the rows are then written in the order sp_columns gave them.
        std::vector<TableColumn> columns;
        {
            OdbcStatement recordset(connection);
            recordset.execute(CatalogStatements::ColumnQuery(table));
            columns = TableDefinitionReader::readColumns(recordset);
        }
        if (columns.empty())
            list.addRow(Placeholder::NoColumnDefined);

        KeyedCollection primaryKey;
        FindTablePrimaryKey(connection, table, primaryKey, sink);
        KeyedCollection foreignKey;
        const bool foreignKeyFound = FindTableForeignKey(connection, table, foreignKey, sink);

        ItemList::UpdateGuard batch(list);
        for (const TableColumn& column : columns) {
            const int row = list.addRow(column.name,
                                        InCollection(primaryKey, column.name) ? PrimaryKeyImage : 0);
            list.setSubItem(row, 1, column.typeText);
            list.setSubItem(row, 2, column.nullable ? QStringLiteral("Yes") : QString());
            if (foreignKeyFound && InCollection(foreignKey, column.name))
                list.setSubItem(row, 3, QStringLiteral("Yes"));
        }
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FillLvTblDef"));
    }
}

bool DBConnection::FindTablePrimaryKey(OdbcConnection& connection, const TableRef& table,
                                       KeyedCollection& keys, MessageSink& sink)
{
    try {
        OdbcStatement recordset(connection);
        recordset.execute(CatalogStatements::PrimaryKeyQuery(table));
        TableDefinitionReader::readPrimaryKey(recordset, keys);
        recordset.close();
        return true;
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FindTablePrimaryKey"));
        return false;
    }
}

bool DBConnection::FindTableForeignKey(OdbcConnection& connection, const TableRef& table,
                                       KeyedCollection& keys, MessageSink& sink)
{
    try {
        OdbcStatement recordset(connection);
        recordset.execute(CatalogStatements::ForeignKeyQuery(table));
        TableDefinitionReader::readForeignKey(recordset, keys);
        recordset.close();
        return true;
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FindTableForeignKey"));
        return false;
    }
}

} // namespace kelvaro
