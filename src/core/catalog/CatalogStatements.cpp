#include "core/catalog/CatalogStatements.h"
#include "core/odbc/SqlQuote.h"

namespace kelvaro {

QString CatalogStatements::DatabaseQuery()
{
    return QStringLiteral("SELECT Name ")
                              + QStringLiteral("FROM master..sysdatabases ")
                              + QStringLiteral("ORDER BY Name ASC");
}

QString CatalogStatements::ServerVersionQuery()
{
    return QStringLiteral("SELECT CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')) AS ProductVersion");
}

QString CatalogStatements::ServerPropertiesQuery()
{
    return QStringLiteral(
        "SELECT CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')) AS ProductVersion, "
        "CONVERT(nvarchar(128), SERVERPROPERTY('Collation')) AS Collation");
}

QString CatalogStatements::TableQuery(OwnerModel owners)
{
    // sysobjects.uid is the owning user on 2000 and the schema from 2005 on; each server names
    // it with its own function (SCHEMA_NAME is unknown to 2000).
    const QString owner = owners == OwnerModel::Schemas ? QStringLiteral("SCHEMA_NAME(uid)")
                                                        : QStringLiteral("USER_NAME(uid)");
    return QStringLiteral("SELECT Name, ") + owner + QStringLiteral(" AS Owner ")
           + QStringLiteral("FROM sysobjects ") + QStringLiteral("WHERE (Type = 'U') ")
           + QStringLiteral("ORDER BY Name ASC, Owner ASC");
}

QString CatalogStatements::escapeLikePattern(const QString& name)
{
    QString escaped;
    escaped.reserve(name.size() + 8);
    for (const QChar c : name) {
        if (c == QLatin1Char('_') || c == QLatin1Char('%') || c == QLatin1Char('[')) {
            escaped += QLatin1Char('[');
            escaped += c;
            escaped += QLatin1Char(']');
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QString CatalogStatements::ColumnQuery(const TableRef& table)
{
    QString query = QStringLiteral("sp_columns ") + quoteUnicodeLiteral(escapeLikePattern(table.name));
    if (table.hasOwner())
        query += QStringLiteral(", ") + quoteUnicodeLiteral(escapeLikePattern(table.owner));
    return query;
}

namespace {

// The table's name as OBJECT_ID and INDEX_COL take it: qualified when the owner is known.
QString objectNameLiteral(const TableRef& table)
{
    return quoteUnicodeLiteral(table.hasOwner() ? table.quoted() : table.name);
}

} // namespace

QString CatalogStatements::PrimaryKeyQuery(const TableRef& table)
{
    const QString name = objectNameLiteral(table);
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

namespace {

// The column pairs of foreign keys: sysforeignkeys with the names of both columns and of the
// referenced table, one row per pair, so that every column of a key over several columns is
// marked, not only its first (sysreferences.fkey1).
QString foreignKeyPairs()
{
    return QStringLiteral("       sysobjects_1.name AS RefTableName, ")
           + QStringLiteral("       syscolumns_1.name AS RefColName ")
           + QStringLiteral("FROM (syscolumns AS syscolumns_1 ")
           + QStringLiteral("INNER JOIN ((syscolumns ")
           + QStringLiteral("  INNER JOIN sysforeignkeys ")
           + QStringLiteral("  ON (syscolumns.colid = sysforeignkeys.fkey) AND ")
           + QStringLiteral("     (syscolumns.id = sysforeignkeys.fkeyid)) ")
           + QStringLiteral("    INNER JOIN sysobjects ")
           + QStringLiteral("    ON syscolumns.id = sysobjects.id) ")
           + QStringLiteral("ON (syscolumns_1.colid = sysforeignkeys.rkey) AND ")
           + QStringLiteral("   (syscolumns_1.id = sysforeignkeys.rkeyid)) ")
           + QStringLiteral("INNER JOIN sysobjects AS sysobjects_1 ")
           + QStringLiteral("ON syscolumns_1.id = sysobjects_1.id ");
}

QString ownerOf(OwnerModel owners, const QString& column)
{
    return (owners == OwnerModel::Schemas ? QStringLiteral("SCHEMA_NAME(")
                                          : QStringLiteral("USER_NAME("))
           + column + QLatin1Char(')');
}

} // namespace

QString CatalogStatements::ForeignKeyQuery(const TableRef& table)
{
    // By name alone the tables of one name under different owners would mix; the owner's
    // table is found by its id.
    const QString which = table.hasOwner()
                              ? QStringLiteral("WHERE (((sysobjects.id = OBJECT_ID(")
                                    + objectNameLiteral(table) + QStringLiteral("))))")
                              : QStringLiteral("WHERE (((sysobjects.Name = ")
                                    + quoteUnicodeLiteral(table.name) + QStringLiteral(")))");
    return QStringLiteral("SELECT syscolumns.name AS ColName, ") + foreignKeyPairs() + which;
}

QString CatalogStatements::OwnerColumnsQuery(const QString& owner)
{
    if (owner.isEmpty())
        return QStringLiteral("sp_columns N'%'");
    return QStringLiteral("sp_columns N'%', ") + quoteUnicodeLiteral(escapeLikePattern(owner));
}

QString CatalogStatements::AllPrimaryKeysQuery(OwnerModel owners)
{
    return QStringLiteral("SELECT ") + ownerOf(owners, QStringLiteral("o.uid"))
           + QStringLiteral(" AS Owner, CONVERT(sysname,o.name) AS TableName, ")
           + QStringLiteral("CONVERT(sysname,c.name) AS ColName ")
           + QStringLiteral("FROM sysobjects AS o ")
           + QStringLiteral("INNER JOIN sysindexes AS i ON i.id = o.id ")
           + QStringLiteral("INNER JOIN sysindexkeys AS k ON k.id = i.id AND k.indid = i.indid ")
           + QStringLiteral("INNER JOIN syscolumns AS c ON c.id = k.id AND c.colid = k.colid ")
           + QStringLiteral("WHERE (o.xtype = 'U') AND ((i.status & 0x800) = 0x800)");
}

QString CatalogStatements::AllForeignKeysQuery(OwnerModel owners)
{
    return QStringLiteral("SELECT ") + ownerOf(owners, QStringLiteral("sysobjects.uid"))
           + QStringLiteral(" AS Owner, sysobjects.name AS TableName, ")
           + QStringLiteral("syscolumns.name AS ColName, ") + foreignKeyPairs()
           + QStringLiteral("WHERE (sysobjects.xtype = 'U')");
}

QString CatalogStatements::TableCountQuery()
{
    return QStringLiteral("SELECT COUNT(*) AS Tables FROM sysobjects WHERE (Type = 'U')");
}

QString CatalogStatements::ConstraintQuery()
{
    return QStringLiteral("select sysobjects_2.name as A, sysobjects_1.name as B, syscomments.text C ")
    + QStringLiteral("from sysobjects as sysobjects_1 ,syscomments, sysobjects as sysobjects_2 ")
    + QStringLiteral("where sysobjects_1.xtype   = 'C'")
    + QStringLiteral("  and sysobjects_1.id = syscomments.id ")
    + QStringLiteral("  and sysobjects_1.parent_obj = sysobjects_2.id ")
    + QStringLiteral("order by A, B asc ");
}

QString CatalogStatements::IndexQuery()
{
    return QStringLiteral(
               "select sysobjects.name as A, sysindexes.name as B, syscolumns.name as C ")
           + QStringLiteral("from sysindexes, sysobjects, syscolumns, sysindexkeys ")
           + QStringLiteral("where sysindexes.indid <> 255 ")
           + QStringLiteral("  and sysindexes.name not like '_WA_Sys%' ")
           + QStringLiteral("  and (sysindexes.status & 64) = 0 ")
           + QStringLiteral("  and sysobjects.name <> 'dtproperties' ")
           + QStringLiteral("  and sysobjects.name not like 'sys%' ")
           + QStringLiteral("  and sysobjects.xtype = 'u' ")
           + QStringLiteral("  and sysobjects.id = sysindexes.id ")
           + QStringLiteral("  and sysobjects.id = syscolumns.id ")
           + QStringLiteral("  and sysobjects.id = sysindexkeys.id ")
           + QStringLiteral("  and sysindexes.indid = sysindexkeys.indid ")
           + QStringLiteral("  and sysindexkeys.colid = syscolumns.colid ")
           + QStringLiteral("  and sysindexes.name <> sysobjects.name ")
           + QStringLiteral("order by A, B asc ");
}

QString CatalogStatements::ForeignKeyColumnQuery()
{
    return QStringLiteral("select sysobjects_1.name as A, sysobjects_2.name as B, ")
    + QStringLiteral("  syscolumns_1.name as C, sysobjects_3.name as D, syscolumns_2.name as E ")
    + QStringLiteral("from sysforeignkeys, sysobjects as sysobjects_1, ")
    + QStringLiteral("  sysobjects as sysobjects_2, sysobjects as sysobjects_3, ")
    + QStringLiteral("  syscolumns as syscolumns_1, syscolumns as syscolumns_2 ")
    + QStringLiteral("where sysforeignkeys.constid = sysobjects_1.id ")
    + QStringLiteral("  and sysforeignkeys.fkeyid = sysobjects_2.id ")
    + QStringLiteral("  and sysforeignkeys.rkeyid = sysobjects_3.id ")
    + QStringLiteral("  and sysforeignkeys.fkeyid = syscolumns_1.id ")
    + QStringLiteral("  and sysforeignkeys.rkeyid = syscolumns_2.id ")
    + QStringLiteral("  and sysforeignkeys.fkey = syscolumns_1.colid ")
    + QStringLiteral("  and sysforeignkeys.rkey = syscolumns_2.colid ")
    + QStringLiteral("order by A, B asc ");
}

namespace {

QString xtypeList(const QStringList& xtypes)
{
    QStringList quoted;
    for (const QString& xtype : xtypes)
        quoted << quoteLiteral(xtype);
    return quoted.join(QLatin1Char(','));
}

} // namespace

QString CatalogStatements::ObjectListQuery(OwnerModel owners)
{
    QStringList xtypes;
    for (const ObjectKind kind : AllObjectKinds)
        xtypes << ObjectKinds::xtypes(kind);
    return QStringLiteral("SELECT Name, ") + ownerOf(owners, QStringLiteral("uid"))
           + QStringLiteral(" AS Owner, xtype AS Kind ") + QStringLiteral("FROM sysobjects ")
           + QStringLiteral("WHERE xtype IN (") + xtypeList(xtypes) + QStringLiteral(") ")
           + QStringLiteral("ORDER BY Name ASC, Owner ASC");
}

QString CatalogStatements::ObjectQuery(ObjectKind kind, OwnerModel owners)
{
    // syscomments is the one place both server kinds keep module texts (a compatibility view
    // from 2005 on), in rows of up to 4,000 characters numbered by colid.
    return QStringLiteral("SELECT o.id AS Id, o.name AS Name, ")
           + ownerOf(owners, QStringLiteral("o.uid")) + QStringLiteral(" AS Owner, ")
           + QStringLiteral("p.name AS Parent, c.text AS Definition, c.encrypted AS Encrypted ")
           + QStringLiteral("FROM sysobjects AS o ")
           + QStringLiteral("LEFT JOIN syscomments AS c ON c.id = o.id ")
           + QStringLiteral("LEFT JOIN sysobjects AS p ON p.id = o.parent_obj ")
           + QStringLiteral("WHERE o.xtype IN (") + xtypeList(ObjectKinds::xtypes(kind))
           + QStringLiteral(") ") + QStringLiteral("ORDER BY o.id, c.number, c.colid");
}

QString CatalogStatements::CollationQuery()
{
    // The server's, not the database's: DATABASEPROPERTYEX would name the database's own, which
    // is the server's unless the database was created with another.
    return QStringLiteral("SELECT CONVERT(nvarchar(128), SERVERPROPERTY('Collation')) AS Collation");
}

QString CatalogStatements::ObjectDefinitionQuery(const TableRef& object)
{
    return QStringLiteral("SELECT text AS Definition, encrypted AS Encrypted ")
           + QStringLiteral("FROM syscomments ") + QStringLiteral("WHERE id = OBJECT_ID(")
           + objectNameLiteral(object) + QStringLiteral(") ")
           + QStringLiteral("ORDER BY number, colid");
}

} // namespace kelvaro
