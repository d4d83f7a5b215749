#include "core/catalog/TableDefinitionReader.h"
#include "core/catalog/DataTypeText.h"
#include "core/catalog/KeyedCollection.h"
#include "core/odbc/OdbcStatement.h"

namespace kelvaro {

namespace {

// The key of a column's second and later foreign keys. It is longer than any column name can be
// (a sysname holds at most 128 characters), so no column is ever taken for one of these entries:
// a plain "ID2" would mark a column ID2 that is in no foreign key.
QString numberedForeignKey(const QString& column, int rowNumber)
{
    return column.leftJustified(129, QChar(0)) + QString::number(rowNumber);
}

// The fields of sp_columns' answer a definition uses.
struct ColumnFields {
    explicit ColumnFields(OdbcStatement& recordset)
        : name(recordset.columnIndex(QStringLiteral("COLUMN_NAME"))),
          type(recordset.columnIndex(QStringLiteral("TYPE_NAME"))),
          length(recordset.columnIndex(QStringLiteral("LENGTH"))),
          precision(recordset.columnIndex(QStringLiteral("PRECISION"))),
          nullable(recordset.columnIndex(QStringLiteral("NULLABLE")))
    { }
    TableColumn read(OdbcStatement& recordset) const
    {
        TableColumn column;
        column.name = recordset.text(name);
        column.typeText =
            dataTypeText(recordset.text(type), recordset.text(length), recordset.text(precision));
        column.nullable = recordset.text(nullable).trimmed().toInt() != 0;
        return column;
    }
    int name, type, length, precision, nullable;
};

} // namespace

std::vector<TableColumn> TableDefinitionReader::readColumns(OdbcStatement& recordset)
{
    const ColumnFields fields(recordset);
    std::vector<TableColumn> columns;
    while (recordset.fetch())
        columns.push_back(fields.read(recordset));
    return columns;
}

void TableDefinitionReader::readTableColumns(OdbcStatement& recordset, const ColumnRow& row)
{
    const ColumnFields fields(recordset);
    const int owner = recordset.columnIndex(QStringLiteral("TABLE_OWNER"));
    const int table = recordset.columnIndex(QStringLiteral("TABLE_NAME"));
    while (recordset.fetch())
        row(recordset.text(owner), recordset.text(table), fields.read(recordset));
}

void TableDefinitionReader::readTablePrimaryKeys(OdbcStatement& recordset, const KeyRow& row)
{
    const int owner = recordset.columnIndex(QStringLiteral("Owner"));
    const int table = recordset.columnIndex(QStringLiteral("TableName"));
    const int column = recordset.columnIndex(QStringLiteral("ColName"));
    while (recordset.fetch())
        row(recordset.text(owner), recordset.text(table), recordset.text(column));
}

void TableDefinitionReader::readTableForeignKeys(OdbcStatement& recordset, const ForeignKeyRow& row)
{
    const int owner = recordset.columnIndex(QStringLiteral("Owner"));
    const int table = recordset.columnIndex(QStringLiteral("TableName"));
    const int column = recordset.columnIndex(QStringLiteral("ColName"));
    const int refTable = recordset.columnIndex(QStringLiteral("RefTableName"));
    const int refColumn = recordset.columnIndex(QStringLiteral("RefColName"));
    while (recordset.fetch())
        row(recordset.text(owner), recordset.text(table), recordset.text(column),
            recordset.text(refTable) + QLatin1Char('.') + recordset.text(refColumn));
}

void TableDefinitionReader::readPrimaryKey(OdbcStatement& recordset, KeyedCollection& keys)
{
    const int field = recordset.columnIndex(QStringLiteral("ColName"));
    while (recordset.fetch()) {
        const QString column = recordset.text(field);
        keys.add(column, column);
    }
}

void TableDefinitionReader::readForeignKey(OdbcStatement& recordset, KeyedCollection& keys)
{
    const int columnField = recordset.columnIndex(QStringLiteral("ColName"));
    const int refTableField = recordset.columnIndex(QStringLiteral("RefTableName"));
    const int refColumnField = recordset.columnIndex(QStringLiteral("RefColName"));
    int rowNumber = 0;
    while (recordset.fetch())
        addForeignKey(keys, recordset.text(columnField),
                      recordset.text(refTableField) + QLatin1Char('.')
                          + recordset.text(refColumnField),
                      ++rowNumber);
}

void TableDefinitionReader::addForeignKey(KeyedCollection& keys, const QString& column,
                                          const QString& reference, int rowNumber)
{
    if (keys.contains(column))
        keys.add(numberedForeignKey(column, rowNumber), reference);
    else
        keys.add(column, reference);
}

} // namespace kelvaro
