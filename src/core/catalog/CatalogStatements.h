#pragma once
#include "core/catalog/ObjectKind.h"
#include "core/catalog/OwnerModel.h"
#include "core/catalog/TableRef.h"

#include <QString>

namespace kelvaro {

// The catalog statements the browser sends, in one place: the fillers run them and the
// benchmarks measure the very same texts. Names go in as Unicode string literals.
class CatalogStatements {
public:
    // User databases; the server's version (ProductVersion), which tells its OwnerModel.
    static QString DatabaseQuery();
    static QString ServerVersionQuery();
    // The server's version and its collation (columns ProductVersion and Collation).
    static QString ServerPropertiesQuery();
    // The user tables of the current database, by name, each with its owner: the owning user
    // or, on a server with schemas, the schema (columns Name and Owner).
    static QString TableQuery(OwnerModel owners = OwnerModel::Users);
    // sp_columns for one table, with its owner when known (sp_columns' own search otherwise).
    // sp_columns takes both as LIKE patterns, so "_", "%" and "[" are written as "[_]", "[%]"
    // and "[[]": order_item must not also find orderXitem.
    static QString ColumnQuery(const TableRef& table);
    static QString escapeLikePattern(const QString& name);
    // The primary-key columns and every column pair of each foreign key of one table: of that
    // owner's table when the owner is known, else of the table the bare name finds.
    static QString PrimaryKeyQuery(const TableRef& table);
    static QString ForeignKeyQuery(const TableRef& table);
    // The same three answers for a whole database at once, a statement a kind, where the
    // comparison reads many tables. Every column of every table of one owner, as sp_columns gives
    // them (its search path with '%' for the name: the same procedure, so the same type names,
    // lengths and precisions), by owner, table and column position; with no owner, of every
    // owner:
    static QString OwnerColumnsQuery(const QString& owner);
    // every primary-key column of every user table (columns Owner, TableName, ColName), read from
    // sysindexkeys, which holds what INDEX_COL gives;
    static QString AllPrimaryKeysQuery(OwnerModel owners = OwnerModel::Users);
    // every column pair of every foreign key of every user table (Owner, TableName, ColName,
    // RefTableName, RefColName), the rows ForeignKeyQuery gives table by table;
    static QString AllForeignKeysQuery(OwnerModel owners = OwnerModel::Users);
    // and how many user tables the database has (column Tables).
    static QString TableCountQuery();
    // The database detail: check constraints, index columns, foreign-key column pairs. The
    // index query leaves statistics out, whatever their names: a sysindexes row with status bit
    // 64 is statistics (CREATE STATISTICS, or the server's own), not an index.
    static QString ConstraintQuery();
    static QString IndexQuery();
    static QString ForeignKeyColumnQuery();

    // Views, procedures, functions and triggers of the current database.
    // The tree's list: columns Name, Owner and Kind (the xtype), by name and owner.
    static QString ObjectListQuery(OwnerModel owners = OwnerModel::Users);
    // Every object of one kind with its text: one row per syscomments row (columns Id, Name,
    // Owner, Parent (a trigger's table), Definition, Encrypted), ordered by object and row
    // number, so that one statement gives a whole database's objects of that kind. An object
    // the server gives no text for has one row with Definition NULL.
    static QString ObjectQuery(ObjectKind kind, OwnerModel owners = OwnerModel::Users);
    // The server's collation (column Collation), which tells whether names differ by case.
    static QString CollationQuery();
    // The text rows of one object (columns Definition, Encrypted), in order.
    static QString ObjectDefinitionQuery(const TableRef& object);
};

} // namespace kelvaro
