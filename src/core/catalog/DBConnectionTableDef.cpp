// The table definition of DBConnection: one row per column with its type, nullability,
// foreign-key mark and the primary-key picture.
#include "CatalogFailure.h"
#include "DataTypeText.h"
#include "OdbcConnection.h"
#include "OdbcStatement.h"
#include "SqlQuote.h"
#include "browser/ItemList.h"
#include "connection/DBConnection.h"

#include <vector>

namespace kelvaro {

namespace {

constexpr int PrimaryKeyImage = 5;

QString primaryKeyQuery(const QString& table)
{
    const QString name = quoteUnicodeLiteral(table);
    return QStringLiteral("SELECT CONVERT(sysname,syscolumns.name) ColName ")
           + QStringLiteral("FROM syscolumns ")
           + QStringLiteral("INNER JOIN sysobjects ")
           + QStringLiteral("ON sysobjects.id = OBJECT_ID(") + name + QStringLiteral(") ")
           + QStringLiteral("INNER JOIN sysindexes ")
           + QStringLiteral("ON sysobjects.id = sysindexes.id ")
           + QStringLiteral("INNER JOIN syscolumns syscolumns_1 ")
           + QStringLiteral("ON syscolumns_1.id = OBJECT_ID(") + name + QStringLiteral(") ")
           + QStringLiteral("WHERE (sysobjects.ID = syscolumns.ID) AND ")
           + QStringLiteral("      ((sysindexes.status & 0x800) = 0x800) AND ")
           + QStringLiteral("      (syscolumns.name = INDEX_COL(") + name
           + QStringLiteral(", sysindexes.indid, syscolumns_1.colid))");
}

QString foreignKeyQuery(const QString& table)
{
    return QStringLiteral("SELECT syscolumns.name AS ColName, ")
           + QStringLiteral("       sysobjects_1.name AS RefTableName, ")
           + QStringLiteral("       syscolumns_1.name AS RefColName ")
           + QStringLiteral("FROM (syscolumns AS syscolumns_1 ")
           + QStringLiteral("INNER JOIN ((syscolumns ")
           + QStringLiteral("  INNER JOIN sysreferences ")
           + QStringLiteral("  ON (syscolumns.colid = sysreferences.fkey1) AND ")
           + QStringLiteral("     (syscolumns.id = sysreferences.fkeyid)) ")
           + QStringLiteral("    INNER JOIN sysobjects ")
           + QStringLiteral("    ON syscolumns.id = sysobjects.id) ")
           + QStringLiteral("ON (syscolumns_1.colid = sysreferences.rkey1) AND ")
           + QStringLiteral("   (syscolumns_1.id = sysreferences.rkeyid)) ")
           + QStringLiteral("INNER JOIN sysobjects AS sysobjects_1 ")
           + QStringLiteral("ON syscolumns_1.id = sysobjects_1.id ")
           + QStringLiteral("WHERE (((sysobjects.Name = ") + quoteUnicodeLiteral(table)
           + QStringLiteral(")))");
}

struct ColumnRow {
    QString name;
    QString typeText;
    bool nullable = false;
};

} // namespace

void DBConnection::FillLvTblDef(ItemList& list, const QString& database, const QString& table,
                                MessageSink& sink)
{
    list.clearRows();
    if (database == Placeholder::NoConnection || table == Placeholder::NoPermission)
        return;
    try {
        OdbcConnection connection;
        connection.open(m_connectionString, database);

        // The key queries run on the same connection, so the column rows are read to the end
        // first; the rows are then written in the order sp_columns gave them.
        std::vector<ColumnRow> columns;
        {
            OdbcStatement recordset(connection);
            recordset.execute(QStringLiteral("sp_columns ") + quoteUnicodeLiteral(table));
            const int nameField = recordset.columnIndex(QStringLiteral("COLUMN_NAME"));
            const int typeField = recordset.columnIndex(QStringLiteral("TYPE_NAME"));
            const int lengthField = recordset.columnIndex(QStringLiteral("LENGTH"));
            const int precisionField = recordset.columnIndex(QStringLiteral("PRECISION"));
            const int nullableField = recordset.columnIndex(QStringLiteral("NULLABLE"));
            while (recordset.fetch()) {
                ColumnRow row;
                row.name = recordset.text(nameField);
                row.typeText = dataTypeText(recordset.text(typeField), recordset.text(lengthField),
                                            recordset.text(precisionField));
                row.nullable = recordset.text(nullableField).trimmed().toInt() != 0;
                columns.push_back(std::move(row));
            }
        }
        if (columns.empty())
            list.addRow(Placeholder::NoColumnDefined);

        KeyedCollection primaryKey;
        FindTablePrimaryKey(connection, table, primaryKey, sink);
        KeyedCollection foreignKey;
        const bool foreignKeyFound = FindTableForeignKey(connection, table, foreignKey, sink);

        ItemList::UpdateGuard batch(list);
        for (const ColumnRow& column : columns) {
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

bool DBConnection::FindTablePrimaryKey(OdbcConnection& connection, const QString& table,
                                       KeyedCollection& keys, MessageSink& sink)
{
    try {
        OdbcStatement recordset(connection);
        recordset.execute(primaryKeyQuery(table));
        const int field = recordset.columnIndex(QStringLiteral("ColName"));
        while (recordset.fetch()) {
            const QString column = recordset.text(field);
            keys.add(column, column);
        }
        recordset.close();
        return true;
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FindTablePrimaryKey"));
        return false;
    }
}

bool DBConnection::FindTableForeignKey(OdbcConnection& connection, const QString& table,
                                       KeyedCollection& keys, MessageSink& sink)
{
    try {
        OdbcStatement recordset(connection);
        recordset.execute(foreignKeyQuery(table));
        const int columnField = recordset.columnIndex(QStringLiteral("ColName"));
        const int refTableField = recordset.columnIndex(QStringLiteral("RefTableName"));
        const int refColumnField = recordset.columnIndex(QStringLiteral("RefColName"));
        int rowNumber = 0;
        while (recordset.fetch()) {
            ++rowNumber;
            const QString column = recordset.text(columnField);
            const QString reference = recordset.text(refTableField) + QLatin1Char('.')
                                      + recordset.text(refColumnField);
            if (InCollection(keys, column))
                keys.add(column + QString::number(rowNumber), reference);
            else
                keys.add(column, reference);
        }
        recordset.close();
        return true;
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FindTableForeignKey"));
        return false;
    }
}

} // namespace kelvaro
