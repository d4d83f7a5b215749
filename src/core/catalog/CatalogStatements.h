#pragma once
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
    // The database detail: check constraints, index columns, foreign-key column pairs. The
    // index query leaves statistics out, whatever their names: a sysindexes row with status bit
    // 64 is statistics (CREATE STATISTICS, or the server's own), not an index.
    static QString ConstraintQuery();
    static QString IndexQuery();
    static QString ForeignKeyColumnQuery();
};

} // namespace kelvaro
