#pragma once
#include <QString>

#include <functional>
#include <vector>

namespace kelvaro {

class KeyedCollection;
class OdbcStatement;

// One column of a table's definition as sp_columns describes it.
struct TableColumn {
    QString name;
    QString typeText;   // the short notation, e.g. "varchar(40)"
    bool nullable = false;
};

// Reads the answers of the table definition's three catalog statements (CatalogStatements'
// ColumnQuery, PrimaryKeyQuery and ForeignKeyQuery) from an executed statement, to its end. The
// definition pane and the comparison read them alike through these.
class TableDefinitionReader {
public:
    static std::vector<TableColumn> readColumns(OdbcStatement& recordset);
    // Every key column, keyed by its name.
    static void readPrimaryKey(OdbcStatement& recordset, KeyedCollection& keys);
    // Every foreign-key column, keyed by its name, with "RefTable.RefColumn"; a column's later
    // foreign keys are kept under keys no column name can be.
    static void readForeignKey(OdbcStatement& recordset, KeyedCollection& keys);
    // Adds one row of a foreign-key answer (its rowNumber-th, from 1) as readForeignKey does.
    static void addForeignKey(KeyedCollection& keys, const QString& column,
                              const QString& reference, int rowNumber);

    // The answers of the whole-database statements (OwnerColumnsQuery, AllPrimaryKeysQuery,
    // AllForeignKeysQuery), row by row, each with its table's owner and name as the server wrote
    // them; the column texts are made as the one-table readers make them.
    using ColumnRow =
        std::function<void(const QString& owner, const QString& table, TableColumn column)>;
    using KeyRow =
        std::function<void(const QString& owner, const QString& table, const QString& column)>;
    using ForeignKeyRow = std::function<void(const QString& owner, const QString& table,
                                             const QString& column, const QString& reference)>;
    static void readTableColumns(OdbcStatement& recordset, const ColumnRow& row);
    static void readTablePrimaryKeys(OdbcStatement& recordset, const KeyRow& row);
    static void readTableForeignKeys(OdbcStatement& recordset, const ForeignKeyRow& row);
};

} // namespace kelvaro
