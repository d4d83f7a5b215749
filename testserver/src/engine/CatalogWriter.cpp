#include "engine/CatalogWriter.h"

#include "engine/Lexer.h"
#include "engine/ModuleCatalog.h"
#include "engine/SqlFunctions.h"
#include "engine/Values.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace ts {

namespace {

const char* kSystemTables = R"(
CREATE TABLE sysobjects (name sysname NOT NULL, id int NOT NULL, xtype char(2) NOT NULL, uid smallint NOT NULL,
 info smallint NOT NULL, status int NOT NULL, base_schema_ver int NOT NULL, replinfo int NOT NULL,
 parent_obj int NOT NULL, crdate datetime NOT NULL, ftcatid smallint NOT NULL, schema_ver int NOT NULL,
 stats_schema_ver int NOT NULL, type char(2) NOT NULL, userstat smallint NOT NULL, sysstat smallint NOT NULL,
 indexdel smallint NOT NULL, refdate datetime NOT NULL, version int NOT NULL, deltrig int NOT NULL,
 instrig int NOT NULL, updtrig int NOT NULL, seltrig int NOT NULL, category int NOT NULL, cache smallint NOT NULL)
CREATE TABLE sysindexes (id int NOT NULL, status int NOT NULL, first binary(6) NULL, indid smallint NOT NULL,
 root binary(6) NULL, minlen smallint NOT NULL, keycnt smallint NOT NULL, groupid smallint NOT NULL,
 dpages int NOT NULL, reserved int NOT NULL, used int NOT NULL, rowcnt bigint NOT NULL, rowmodctr int NOT NULL,
 reserved3 tinyint NOT NULL, reserved4 tinyint NOT NULL, xmaxlen smallint NOT NULL, maxirow smallint NOT NULL,
 OrigFillFactor tinyint NOT NULL, StatVersion tinyint NOT NULL, reserved2 int NOT NULL, FirstIAM binary(6) NULL,
 impid smallint NOT NULL, lockflags smallint NOT NULL, pgmodctr int NOT NULL, keys varbinary(1088) NULL,
 name sysname NULL, statblob image NULL, maxlen int NOT NULL, rows int NOT NULL)
CREATE TABLE syscolumns (name sysname NULL, id int NOT NULL, xtype tinyint NOT NULL, typestat tinyint NOT NULL,
 xusertype smallint NOT NULL, length smallint NOT NULL, xprec tinyint NOT NULL, xscale tinyint NOT NULL,
 colid smallint NOT NULL, xoffset smallint NOT NULL, bitpos tinyint NOT NULL, reserved tinyint NOT NULL,
 colstat smallint NOT NULL, cdefault int NOT NULL, domain int NOT NULL, number smallint NOT NULL,
 colorder smallint NOT NULL, autoval varbinary(255) NULL, offset smallint NOT NULL, collationid int NULL,
 language int NOT NULL, status tinyint NOT NULL, type tinyint NOT NULL, usertype smallint NULL,
 printfmt varchar(255) NULL, prec smallint NULL, scale int NULL, iscomputed int NOT NULL, isoutparam int NOT NULL,
 isnullable int NOT NULL, collation sysname NULL)
CREATE TABLE systypes (name sysname NOT NULL, xtype tinyint NOT NULL, status tinyint NOT NULL,
 xusertype smallint NOT NULL, length smallint NOT NULL, xprec tinyint NOT NULL, xscale tinyint NOT NULL,
 tdefault int NOT NULL, domain int NOT NULL, uid smallint NOT NULL, reserved smallint NOT NULL,
 collationid int NULL, usertype smallint NULL, variable bit NOT NULL, allownulls bit NULL, type tinyint NOT NULL,
 printfmt varchar(255) NULL, prec smallint NULL, scale tinyint NULL, collation sysname NULL)
CREATE TABLE syscomments (id int NOT NULL, number smallint NOT NULL, colid smallint NOT NULL, status smallint NOT NULL,
 ctext varbinary(8000) NOT NULL, texttype smallint NULL, language smallint NULL, encrypted bit NOT NULL,
 compressed bit NOT NULL, text nvarchar(4000) NULL)
CREATE TABLE sysforeignkeys (constid int NOT NULL, fkeyid int NOT NULL, rkeyid int NOT NULL, fkey smallint NOT NULL,
 rkey smallint NOT NULL, keyno smallint NOT NULL)
CREATE TABLE sysusers (uid smallint NULL, status smallint NULL, name sysname NOT NULL, sid varbinary(85) NULL,
 roles varbinary(2048) NULL, createdate datetime NOT NULL, updatedate datetime NOT NULL, altuid smallint NULL,
 password varbinary(256) NULL, gid smallint NULL, environ varchar(255) NULL, hasdbaccess int NULL, islogin int NULL,
 isntname int NULL, isntgroup int NULL, isntuser int NULL, issqluser int NULL, isaliased int NULL,
 issqlrole int NULL, isapprole int NULL)
CREATE TABLE sysreferences (constid int NOT NULL, fkeyid int NOT NULL, rkeyid int NOT NULL, rkeyindid smallint NOT NULL,
 keycnt smallint NOT NULL, forkeys varbinary(32) NOT NULL, refkeys varbinary(32) NOT NULL, fkeydbid smallint NOT NULL,
 rkeydbid smallint NOT NULL,
 fkey1 smallint NOT NULL, fkey2 smallint NOT NULL, fkey3 smallint NOT NULL, fkey4 smallint NOT NULL,
 fkey5 smallint NOT NULL, fkey6 smallint NOT NULL, fkey7 smallint NOT NULL, fkey8 smallint NOT NULL,
 fkey9 smallint NOT NULL, fkey10 smallint NOT NULL, fkey11 smallint NOT NULL, fkey12 smallint NOT NULL,
 fkey13 smallint NOT NULL, fkey14 smallint NOT NULL, fkey15 smallint NOT NULL, fkey16 smallint NOT NULL,
 rkey1 smallint NOT NULL, rkey2 smallint NOT NULL, rkey3 smallint NOT NULL, rkey4 smallint NOT NULL,
 rkey5 smallint NOT NULL, rkey6 smallint NOT NULL, rkey7 smallint NOT NULL, rkey8 smallint NOT NULL,
 rkey9 smallint NOT NULL, rkey10 smallint NOT NULL, rkey11 smallint NOT NULL, rkey12 smallint NOT NULL,
 rkey13 smallint NOT NULL, rkey14 smallint NOT NULL, rkey15 smallint NOT NULL, rkey16 smallint NOT NULL)
CREATE TABLE sysindexkeys (id int NOT NULL, indid smallint NOT NULL, colid smallint NOT NULL, keyno smallint NOT NULL)
)";

const char* kCatalogViews = R"(
CREATE TABLE schemas (name sysname NOT NULL, schema_id int NOT NULL, principal_id int NULL)
CREATE TABLE objects (name sysname NOT NULL, object_id int NOT NULL, principal_id int NULL, schema_id int NOT NULL,
 parent_object_id int NOT NULL, type char(2) NOT NULL, type_desc nvarchar(60) NULL, create_date datetime NOT NULL,
 modify_date datetime NOT NULL, is_ms_shipped bit NOT NULL, is_published bit NOT NULL, is_schema_published bit NOT NULL)
CREATE TABLE views (name sysname NOT NULL, object_id int NOT NULL, principal_id int NULL, schema_id int NOT NULL,
 parent_object_id int NOT NULL, type char(2) NOT NULL, type_desc nvarchar(60) NULL, create_date datetime NOT NULL,
 modify_date datetime NOT NULL, is_ms_shipped bit NOT NULL, is_published bit NOT NULL, is_schema_published bit NOT NULL,
 is_replicated bit NULL, has_replication_filter bit NULL, has_opaque_metadata bit NOT NULL,
 has_unchecked_assembly_data bit NOT NULL, with_check_option bit NOT NULL, is_date_correlation_view bit NOT NULL,
 is_tracked_by_cdc bit NULL)
CREATE TABLE procedures (name sysname NOT NULL, object_id int NOT NULL, principal_id int NULL, schema_id int NOT NULL,
 parent_object_id int NOT NULL, type char(2) NOT NULL, type_desc nvarchar(60) NULL, create_date datetime NOT NULL,
 modify_date datetime NOT NULL, is_ms_shipped bit NOT NULL, is_published bit NOT NULL, is_schema_published bit NOT NULL,
 is_auto_executed bit NOT NULL, is_execution_replicated bit NULL, is_repl_serializable_only bit NULL,
 skips_repl_constraints bit NULL)
CREATE TABLE triggers (name sysname NOT NULL, object_id int NOT NULL, parent_class tinyint NOT NULL,
 parent_class_desc nvarchar(60) NULL, parent_id int NOT NULL, type char(2) NOT NULL, type_desc nvarchar(60) NULL,
 create_date datetime NOT NULL, modify_date datetime NOT NULL, is_ms_shipped bit NOT NULL, is_disabled bit NOT NULL,
 is_not_for_replication bit NOT NULL, is_instead_of_trigger bit NOT NULL)
CREATE TABLE sql_modules (object_id int NOT NULL, definition nvarchar(max) NULL, uses_ansi_nulls bit NULL,
 uses_quoted_identifier bit NULL, is_schema_bound bit NULL, uses_database_collation bit NULL, is_recompiled bit NULL,
 null_on_null_input bit NULL, execute_as_principal_id int NULL, uses_native_compilation bit NULL, inline_type bit NULL,
 is_inlineable bit NULL)
CREATE TABLE dm_exec_connections (session_id int NULL, most_recent_session_id int NULL, connect_time datetime NOT NULL,
 net_transport nvarchar(40) NOT NULL, protocol_type nvarchar(40) NULL, protocol_version int NULL,
 encrypt_option nvarchar(40) NOT NULL, auth_scheme nvarchar(40) NOT NULL, net_packet_size int NULL,
 client_net_address varchar(48) NULL, local_net_address varchar(48) NULL)
)";

const char* kMasterTables = R"(
CREATE TABLE sysdatabases (name sysname NOT NULL, dbid smallint NOT NULL, sid varbinary(85) NULL, mode smallint NOT NULL,
 status int NOT NULL, status2 int NOT NULL, crdate datetime NOT NULL, reserved datetime NOT NULL, category int NOT NULL,
 cmptlevel tinyint NOT NULL, filename nvarchar(260) NULL, version smallint NULL)
CREATE TABLE syslogins (sid varbinary(85) NULL, status smallint NULL, createdate datetime NOT NULL,
 updatedate datetime NOT NULL, accdate datetime NOT NULL, totcpu int NULL, totio int NULL, spacelimit int NULL,
 timelimit int NULL, resultlimit int NULL, name sysname NULL, dbname sysname NULL, password sysname NULL,
 language sysname NULL, denylogin int NULL, hasaccess int NULL, isntname int NULL, isntgroup int NULL,
 isntuser int NULL, sysadmin int NULL, securityadmin int NULL, serveradmin int NULL, setupadmin int NULL,
 processadmin int NULL, diskadmin int NULL, dbcreator int NULL, bulkadmin int NULL, loginname sysname NULL)
)";

Cell intCell(long long v) { return Cell::integer(v); }
Cell textCell(const std::string& v) { return Cell::text(v); }
Cell nullCell() { return Cell::null(); }
Cell blobCell(const std::string& v) { return Cell::blob(v); }
// sysobjects' type columns are char(2): one-letter types carry a blank.
std::string padTo2(const std::string& x) { return x.size() == 1 ? x + " " : x; }
bool isModuleType(const std::string& x) { return x == "V" || x == "P" || x == "FN" || x == "IF" || x == "TF" || x == "TR"; }

} // namespace

const char* CatalogWriter::systemTablesScript() { return kSystemTables; }

const char* CatalogWriter::masterTablesScript() { return kMasterTables; }

const char* CatalogWriter::catalogViewsScript() { return kCatalogViews; }

// Fixed object ids of the system tables, as SQL Server 2000 numbers them.
int CatalogWriter::systemTableId(const std::string& n)
{
    static const std::map<std::string, int> ids = {
        {"sysobjects", 1}, {"sysindexes", 2}, {"syscolumns", 3}, {"systypes", 4}, {"syscomments", 6},
        {"sysforeignkeys", 7}, {"sysusers", 10}, {"sysreferences", 11}, {"sysindexkeys", 17},
        {"sysdatabases", 30}, {"syslogins", 31}, {"schemas", -79}, {"objects", -385},
        {"views", -386}, {"procedures", -387}, {"triggers", -388}, {"sql_modules", -389}, {"dm_exec_connections", -390}};
    auto it = ids.find(n);
    return it == ids.end() ? 99 : it->second;
}


CatalogWriter::CatalogWriter(Catalog& catalog, StatementCache& statements)
    : m_catalog(catalog), m_db(statements.database()), m_statements(statements)
{
}

void CatalogWriter::fail(const std::string& message) const
{
    // Written after the scripts, when no statement is being read: errors point at the first line.
    throw FixtureError{1, message};
}

void CatalogWriter::exec(const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "SQLite error";
        sqlite3_free(err);
        fail(m);
    }
}

void CatalogWriter::writeRow(DatabaseDef& d, const std::string& table, const std::vector<Cell>& values)
{
    TableDef* tb = d.table(table, d.systemOwner());
    if (!tb) {
        DatabaseDef* master = m_catalog.databaseById(1);
        tb = master->table(table, master->systemOwner());
    }
    sqlite3_stmt* st = m_statements.prepare(StatementCache::insertSql(*tb));
    if (!st) fail(sqlite3_errmsg(m_db));
    for (size_t k = 0; k < values.size() && k < tb->columns.size(); ++k) StatementCache::bind(st, static_cast<int>(k) + 1, values[k]);
    for (size_t k = values.size(); k < tb->columns.size(); ++k) StatementCache::bind(st, static_cast<int>(k) + 1, Cell::null());
    if (sqlite3_step(st) != SQLITE_DONE) fail(std::string("catalog ") + table + ": " + sqlite3_errmsg(m_db));
    sqlite3_reset(st);
}

void CatalogWriter::writeObject(DatabaseDef& d, const ObjectRef& o)
{
    std::string type = o.xtype == "PK" || o.xtype == "UQ" ? "K" : o.xtype;
    int status = o.xtype == "U" ? 0 : o.xtype == "S" ? -2147483647 : 0;
    int category = o.xtype == "S" ? 2 : 0;
    if (o.table && !o.table->system)
        for (const ColumnDef& c : o.table->columns) if (c.identity) category |= 1;
    writeRow(d, "sysobjects", {textCell(o.name), intCell(o.id), textCell(padTo2(o.xtype)), intCell(o.uid), intCell(o.table ? static_cast<int>(o.table->columns.size()) : 0),
                               intCell(status), intCell(0), intCell(0), intCell(o.parent), textCell(m_crdate), intCell(0), intCell(0), intCell(0), textCell(padTo2(type)), intCell(0),
                               intCell(o.xtype == "U" ? 1 : 0), intCell(0), textCell(m_crdate), intCell(0), intCell(0), intCell(0), intCell(0), intCell(0), intCell(category), intCell(0)});
}

void CatalogWriter::writeColumns(DatabaseDef& d, const TableDef& tb)
{
    int offset = 4;
    for (const ColumnDef& c : tb.columns) {
        const BaseTypeInfo* bi = baseTypeInfo(c.type.base);
        int len = storageLength(c.type);
        int prec = bi->hasLength ? c.type.length : bi->hasPrecision ? c.type.precision : bi->prec;
        Cell scale = bi->hasPrecision ? intCell(c.type.scale) : bi->scale >= 0 ? intCell(bi->scale) : nullCell();
        int status = (c.nullable ? 0x08 : 0) | (c.identity ? 0x80 : 0);
        bool chars = isCharType(c.type.base);
        int usertype = bi->usertype;
        if (c.userType == "sysname") usertype = 18;
        else if (!c.userType.empty()) usertype = c.xusertype;
        // A computed column that is not PERSISTED takes no room in the row.
        int thisOffset = c.computed && !c.persisted ? 0 : bi->variable || isLobType(c.type.base) ? -1 : offset;
        if (thisOffset > 0) offset += len;
        writeRow(d, "syscolumns", {textCell(c.name), intCell(tb.id), intCell(bi->xtype), intCell(0), intCell(c.xusertype), intCell(len),
                                   intCell(bi->hasPrecision ? c.type.precision : 0), intCell(bi->hasPrecision ? c.type.scale : 0),
                                   intCell(c.colid), intCell(thisOffset), intCell(0), intCell(0), intCell(c.identity ? 1 : 0), intCell(c.defaultId),
                                   intCell(checkOf(tb, c.colid)), intCell(0), intCell(c.colid), nullCell(), intCell(thisOffset),
                                   chars ? intCell(872468488) : nullCell(), intCell(0), intCell(status), intCell(bi->xtype), intCell(usertype), nullCell(),
                                   intCell(prec), scale, intCell(c.computed ? 1 : 0), intCell(0), intCell(c.nullable ? 1 : 0),
                                   chars ? textCell("SQL_Latin1_General_CP1_CI_AS") : nullCell()});
    }
}

int CatalogWriter::checkOf(const TableDef& tb, int colid)
{
    for (const CheckDef& c : tb.checks) if (c.colid == colid && colid > 0) return c.id;
    return 0;
}

void CatalogWriter::writeIndexes(DatabaseDef& d, const TableDef& tb)
{
    long long rows = tb.rowCount;
    long long pages = rows == 0 ? 0 : rows / 40 + 1;
    int minlen = 4;
    for (const ColumnDef& c : tb.columns) { const BaseTypeInfo* bi = baseTypeInfo(c.type.base); if (!bi->variable && !isLobType(c.type.base) && (!c.computed || c.persisted)) minlen += storageLength(c.type); }
    auto row = [&](int indid, int status, int keycnt, const Cell& name, long long dp) {
        writeRow(d, "sysindexes", {intCell(tb.id), intCell(status), blobCell(std::string(6, '\0')), intCell(indid), blobCell(std::string(6, '\0')), intCell(minlen),
                                   intCell(keycnt), intCell(1), intCell(dp), intCell(dp + (dp ? 2 : 0)), intCell(dp + (dp ? 1 : 0)), intCell(rows), intCell(0), intCell(0), intCell(0),
                                   intCell(8060), intCell(0), intCell(0), intCell(0), intCell(0), blobCell(std::string(6, '\0')), intCell(0), intCell(0), intCell(0), nullCell(), name, nullCell(),
                                   intCell(8000), intCell(rows)});
    };
    bool clustered = tb.hasClusteredIndex();
    // 2000 names a heap's row like its table; 2005 and later leave it NULL.
    if (!clustered) row(0, 0, 0, d.schemas ? nullCell() : textCell(tb.name), pages);
    std::vector<IndexDef> sorted = tb.indexes;
    std::sort(sorted.begin(), sorted.end(), [](const IndexDef& a, const IndexDef& b) { return a.indid < b.indid; });
    for (const IndexDef& ix : sorted) {
        int status = 0;
        if (ix.statistics) status = ix.autoStatistics ? 0x800000 | 0x40 : 0x40;
        else {
            if (ix.unique) status |= 0x2;
            if (ix.clustered) status |= 0x10;
            if (ix.primaryKey) status |= 0x800;
            if (ix.uniqueConstraint) status |= 0x1000;
        }
        row(ix.indid, status, static_cast<int>(ix.colids.size()), textCell(ix.name), ix.indid == 1 ? pages : ix.statistics ? 0 : rows / 200 + 1);
        for (size_t k = 0; k < ix.colids.size(); ++k)
            writeRow(d, "sysindexkeys", {intCell(tb.id), intCell(ix.indid), intCell(ix.colids[k]), intCell(static_cast<long long>(k) + 1)});
    }
    bool lob = false;
    for (const ColumnDef& c : tb.columns) lob = lob || isLobType(c.type.base);
    if (lob) row(255, 0, 0, textCell("t" + tb.name), rows ? rows / 10 + 1 : 0);
}

void CatalogWriter::writeForeignKeys(DatabaseDef& d, const TableDef& tb)
{
    for (const ForeignKeyDef& fk : tb.foreignKeys) {
        TableDef* rt = d.tableById(fk.refTableId);
        int rkeyindid = 0;
        for (const IndexDef& i : rt->indexes) {
            std::vector<int> a = i.colids, b = fk.refColids;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (i.unique && a == b && !rkeyindid) rkeyindid = i.indid;
        }
        for (size_t k = 0; k < fk.colids.size(); ++k)
            writeRow(d, "sysforeignkeys", {intCell(fk.id), intCell(tb.id), intCell(fk.refTableId), intCell(fk.colids[k]), intCell(fk.refColids[k]), intCell(static_cast<long long>(k) + 1)});
        std::vector<Cell> r = {intCell(fk.id), intCell(tb.id), intCell(fk.refTableId), intCell(rkeyindid), intCell(static_cast<long long>(fk.colids.size())),
                               blobCell(std::string(32, '\0')), blobCell(std::string(32, '\0')), intCell(0), intCell(0)};
        for (int k = 0; k < 16; ++k) r.push_back(intCell(k < static_cast<int>(fk.colids.size()) ? fk.colids[k] : 0));
        for (int k = 0; k < 16; ++k) r.push_back(intCell(k < static_cast<int>(fk.refColids.size()) ? fk.refColids[k] : 0));
        writeRow(d, "sysreferences", r);
    }
}

void CatalogWriter::writeComments(DatabaseDef& d, const TableDef& tb)
{
    for (const CheckDef& c : tb.checks) {
        // Long definitions continue over several rows of at most 4000 characters each.
        std::string rest = c.text;
        int colid = 1;
        do {
            std::string part = utf8Prefix(rest, 4000);
            rest = rest.substr(part.size());
            writeRow(d, "syscomments", {intCell(c.id), intCell(0), intCell(colid++), intCell(0), blobCell(part), intCell(2), intCell(0), intCell(0), intCell(0), textCell(part)});
        } while (!rest.empty());
    }
    // A computed column's text belongs to its table, numbered by the column's id.
    for (const ColumnDef& c : tb.columns) {
        if (!c.computed) continue;
        std::string rest = c.computedText;
        int colid = 1;
        do {
            std::string part = utf8Prefix(rest, 4000);
            rest = rest.substr(part.size());
            writeRow(d, "syscomments", {intCell(tb.id), intCell(c.colid), intCell(colid++), intCell(0), blobCell(part), intCell(2), intCell(0), intCell(0), intCell(0), textCell(part)});
        } while (!rest.empty());
    }
}

void CatalogWriter::writeTypes(DatabaseDef& d)
{
    for (const BaseTypeInfo& b : baseTypes()) {
        bool chars = isCharType(b.name);
        writeRow(d, "systypes", {textCell(b.name), intCell(b.xtype), intCell(0), intCell(b.xtype), intCell(b.length), intCell(b.hasPrecision ? 38 : b.prec <= 255 ? b.prec : 0),
                                 intCell(b.hasPrecision ? 38 : b.scale > 0 ? b.scale : 0), intCell(0), intCell(0), intCell(4), intCell(0),
                                 chars ? intCell(872468488) : nullCell(), intCell(b.usertype), intCell(b.variable ? 1 : 0), intCell(1), intCell(b.xtype), nullCell(),
                                 intCell(b.prec), b.scale >= 0 ? intCell(b.scale) : nullCell(), chars ? textCell("SQL_Latin1_General_CP1_CI_AS") : nullCell()});
    }
    writeRow(d, "systypes", {textCell("sysname"), intCell(231), intCell(0), intCell(256), intCell(256), intCell(0), intCell(0), intCell(0), intCell(0), intCell(4), intCell(0), intCell(872468488),
                             intCell(18), intCell(1), intCell(0), intCell(39), nullCell(), intCell(128), nullCell(), textCell("SQL_Latin1_General_CP1_CI_AS")});
    for (const UserTypeDef& u : d.types) {
        const BaseTypeInfo* b = baseTypeInfo(u.type.base);
        bool chars = isCharType(u.type.base);
        int prec = b->hasLength ? u.type.length : b->hasPrecision ? u.type.precision : b->prec;
        writeRow(d, "systypes", {textCell(u.name), intCell(b->xtype), intCell(0), intCell(u.xusertype), intCell(storageLength(u.type)),
                                 intCell(b->hasPrecision ? u.type.precision : 0), intCell(b->hasPrecision ? u.type.scale : 0), intCell(0), intCell(0),
                                 intCell(u.uid), intCell(0), chars ? intCell(872468488) : nullCell(), intCell(u.xusertype), intCell(b->variable ? 1 : 0),
                                 intCell(u.nullable ? 1 : 0), intCell(b->xtype), nullCell(), intCell(prec), b->hasPrecision ? intCell(u.type.scale) : nullCell(),
                                 chars ? textCell("SQL_Latin1_General_CP1_CI_AS") : nullCell()});
    }
}

void CatalogWriter::writeUsers(DatabaseDef& d)
{
    for (const UserDef& u : d.users) {
        const LoginDef* l = u.login.empty() ? nullptr : m_catalog.login(u.login);
        std::string sid = u.uid == 1 ? std::string(1, '\x01') : l ? l->sid : u.uid == 2 ? std::string(1, '\0') : std::string();
        writeRow(d, "sysusers", {intCell(u.uid), intCell(u.uid == 1 || l ? 2 : 0), textCell(u.name), sid.empty() ? nullCell() : blobCell(sid), blobCell(std::string(1, '\0')),
                                 textCell(kCreateDate), textCell(kCreateDate), intCell(0), nullCell(), intCell(0), nullCell(), intCell(u.hasDbAccess ? 1 : 0),
                                 intCell(l || u.uid == 1 ? 1 : 0), intCell(0), intCell(0), intCell(0), intCell(1), intCell(0), intCell(0), intCell(0)});
    }
    // public and the fixed roles, as every database has them.
    for (const RoleInfo& r : databaseRoles())
        writeRow(d, "sysusers", {intCell(r.uid), intCell(0), textCell(r.name), r.uid == 0 ? blobCell(std::string(1, '\x01')) : nullCell(), nullCell(), textCell(kCreateDate),
                                 textCell(kCreateDate), intCell(0), nullCell(), intCell(r.uid), nullCell(), intCell(0), intCell(0), intCell(0), intCell(0), intCell(0), intCell(0), intCell(0), intCell(1),
                                 intCell(0)});
}

void CatalogWriter::writeTable(DatabaseDef& d, const TableDef& tb, const std::string& crdate)
{
    m_crdate = crdate;
    for (const ObjectRef& o : d.objects)
        if (o.id == tb.id || o.parent == tb.id)
            writeObject(d, o);
    writeColumns(d, tb);
    writeIndexes(d, tb);
    writeForeignKeys(d, tb);
    writeComments(d, tb);
    m_crdate = kCreateDate;
}

bool CatalogWriter::deleteTable(sqlite3* db, const DatabaseDef& d, int tableId)
{
    const std::string id = std::to_string(tableId);
    const std::string owned = "(SELECT id FROM " + quoteSqlite(d.catalogTable("sysobjects")) + " WHERE parent_obj = " + id + ")";
    const std::string sql =
        "DELETE FROM " + quoteSqlite(d.catalogTable("syscomments")) + " WHERE id = " + id + " OR id IN " + owned + ";" +
        "DELETE FROM " + quoteSqlite(d.catalogTable("sysobjects")) + " WHERE id = " + id + " OR parent_obj = " + id + ";" +
        "DELETE FROM " + quoteSqlite(d.catalogTable("syscolumns")) + " WHERE id = " + id + ";" +
        "DELETE FROM " + quoteSqlite(d.catalogTable("sysindexes")) + " WHERE id = " + id + ";" +
        "DELETE FROM " + quoteSqlite(d.catalogTable("sysindexkeys")) + " WHERE id = " + id + ";" +
        "DELETE FROM " + quoteSqlite(d.catalogTable("sysforeignkeys")) + " WHERE fkeyid = " + id + ";" +
        "DELETE FROM " + quoteSqlite(d.catalogTable("sysreferences")) + " WHERE fkeyid = " + id + ";";
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void CatalogWriter::writeAll()
{
    for (const auto& dptr : m_catalog.databases) {
        DatabaseDef& d = *dptr;
        for (const auto& tb : d.tables) {
            if (tb->system || tb->view) continue;
            sqlite3_stmt* st = nullptr;
            std::string sql = "SELECT count(*) FROM " + quoteSqlite(tb->sqliteName);
            sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW) tb->rowCount = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        // Views, procedures, functions and triggers wrote their rows when they were made.
        for (const ObjectRef& o : d.objects)
            if (!(o.table && (o.table->catalogView || o.table->view)) && !isModuleType(o.xtype)) writeObject(d, o);
        for (const SchemaDef& sc : d.schemaList)
            writeRow(d, "schemas", {textCell(sc.name), intCell(sc.id), intCell(sc.ownerUid)});
        for (const auto& tb : d.tables) {
            if (tb->catalogView || tb->view) continue;
            writeColumns(d, *tb);
            if (!tb->system) {
                writeIndexes(d, *tb);
                writeForeignKeys(d, *tb);
                writeComments(d, *tb);
            }
        }
        writeTypes(d);
        writeUsers(d);
        auto idx = [&](const std::string& table, const std::string& cols) {
            exec("CREATE INDEX " + quoteSqlite(d.catalogTable(table) + "_ix_" + cols) + " ON " + quoteSqlite(d.catalogTable(table)) + " (" + cols + ")");
        };
        idx("sysobjects", "id");
        // In the names' collation: name = N'...' finds its rows at once. Type and owner make it
        // cover the table list too, which reads it in name order without touching the table.
        idx("sysobjects", "name, type, uid");
        idx("sysobjects", "parent_obj");
        // The key joins meet a column by (id, colid) and an index's keys by (id, indid): one
        // seek each, not a walk over every column or key of the table. syscolumns keeps its index
        // on id alone too: without it SQLite plans one table's primary-key statement (syscolumns
        // joined with itself through INDEX_COL) worse, 1.9 ms against 1.2 at 2,000 tables.
        idx("syscolumns", "id, colid");
        idx("syscolumns", "id");
        idx("sysindexes", "id, indid");
        idx("sysindexkeys", "id, indid");
        idx("sysforeignkeys", "constid");
        idx("sysforeignkeys", "fkeyid");
        idx("sysreferences", "fkeyid");
        idx("syscomments", "id");
        ModuleCatalog::refreshTriggerColumns(m_db, d, 0);
    }
    DatabaseDef* master = m_catalog.databaseById(1);
    // Compatibility level and on-disk version: 80 and 539 are 2000's, 150 and 904 2019's.
    const bool v2019 = m_catalog.version == ServerVersion::Sql2019;
    for (const auto& d : m_catalog.databases) {
        bool system = d->dbid <= 4;
        writeRow(*master, "sysdatabases", {textCell(d->name), intCell(d->dbid), blobCell(std::string(1, '\x01')), intCell(0), intCell(system ? 8 : 16), intCell(1090519040),
                                           textCell(d->crdate), textCell("1900-01-01 00:00:00.000"), intCell(0), intCell(v2019 ? 150 : 80),
                                           textCell((v2019 ? "C:\\Program Files\\Microsoft SQL Server\\MSSQL15.MSSQLSERVER\\MSSQL\\DATA\\"
                                                           : "C:\\Program Files\\Microsoft SQL Server\\MSSQL\\data\\") + d->name + ".mdf"),
                                           intCell(v2019 ? 904 : 539)});
    }
    for (const LoginDef& l : m_catalog.logins) {
        writeRow(*master, "syslogins", {blobCell(l.sid), intCell(9), textCell(kCreateDate), textCell(kCreateDate), textCell(kCreateDate), intCell(0), intCell(0), intCell(0), intCell(0), intCell(0),
                                        textCell(l.name), textCell(l.defaultDb), nullCell(), textCell("us_english"), intCell(0), intCell(1), intCell(l.windows ? 1 : 0), intCell(0), intCell(l.windows ? 1 : 0),
                                        intCell(l.sysadmin ? 1 : 0), intCell(0), intCell(0), intCell(0), intCell(0), intCell(0), intCell(0), intCell(0), textCell(l.name)});
    }
}

} // namespace ts
