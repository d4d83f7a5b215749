// The T-SQL functions that read the catalog: OBJECT_ID, INDEX_COL, OBJECTPROPERTY, USER_NAME, ...

#include "engine/Lexer.h"
#include "engine/DmExecConnections.h"
#include "engine/ModuleCatalog.h"
#include "engine/SqlFunctionSupport.h"
#include "engine/Values.h"

#include <algorithm>
#include <map>

namespace ts::sqlfunctions {

namespace {

const ObjectRef* objectFromName(FunctionContext* f, sqlite3_value* v, const DatabaseDef** db)
{
    std::vector<std::string> parts;
    if (!splitObjectName(text(v), parts))
        return nullptr;
    return resolveObject(f->names, parts, db, nullptr);
}

void fnObjectId(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    const DatabaseDef* db = nullptr;
    const ObjectRef* o = objectFromName(f, a[0], &db);
    if (!o) { sqlite3_result_null(c); return; }
    if (argc > 1 && !isNull(a[1])) {
        std::string want = rtrimBlanks(upper(text(a[1])));
        std::string have = o->xtype;
        if (want != have) { sqlite3_result_null(c); return; }
    }
    sqlite3_result_int(c, o->id);
}

const DatabaseDef* dbArg(FunctionContext* f, int argc, sqlite3_value** a, int k)
{
    if (argc > k && !isNull(a[k]))
        return f->names.catalog->databaseById(sqlite3_value_int(a[k]));
    return f->names.db;
}

void fnObjectName(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef* db = dbArg(f, argc, a, 1);
    if (isNull(a[0]) || !db) { sqlite3_result_null(c); return; }
    const ObjectRef* o = db->object(sqlite3_value_int(a[0]));
    if (!o) { sqlite3_result_null(c); return; }
    resultText(c, o->name);
}

void fnIndexCol(sqlite3_context* c, int, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    if (isNull(a[0]) || isNull(a[1]) || isNull(a[2])) { sqlite3_result_null(c); return; }
    const DatabaseDef* db = nullptr;
    const ObjectRef* o = objectFromName(f, a[0], &db);
    if (!o || !o->table) { sqlite3_result_null(c); return; }
    int indid = sqlite3_value_int(a[1]);
    long long key = sqlite3_value_int64(a[2]);
    for (const IndexDef& ix : o->table->indexes) {
        if (ix.indid != indid) continue;
        if (key < 1 || key > static_cast<long long>(ix.colids.size())) break;
        for (const ColumnDef& col : o->table->columns)
            if (col.colid == ix.colids[key - 1]) { resultText(c, col.name); return; }
    }
    sqlite3_result_null(c);
}

void fnColName(sqlite3_context* c, int, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(c); return; }
    const ObjectRef* o = f->names.db->object(sqlite3_value_int(a[0]));
    if (o && o->table)
        for (const ColumnDef& col : o->table->columns)
            if (col.colid == sqlite3_value_int(a[1])) { resultText(c, col.name); return; }
    sqlite3_result_null(c);
}

void fnColLength(sqlite3_context* c, int, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef* db = nullptr;
    const ObjectRef* o = isNull(a[0]) ? nullptr : objectFromName(f, a[0], &db);
    if (o && o->table && !isNull(a[1]))
        if (const ColumnDef* col = o->table->column(text(a[1]))) { sqlite3_result_int(c, storageLength(col->type)); return; }
    sqlite3_result_null(c);
}

void fnUserName(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    int uid = argc > 0 && !isNull(a[0]) ? sqlite3_value_int(a[0]) : f->names.uidIn(*f->names.db);
    if (const UserDef* u = f->names.db->userById(uid)) resultText(c, u->name);
    else sqlite3_result_null(c);
}

// SCHEMA_NAME([id]): the schema's name, by default the caller's default schema; the translator
// refuses it on 2000.
void fnSchemaName(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef& db = *f->names.db;
    if (!db.schemas) { sqlite3_result_null(c); return; }
    if (argc > 0 && isNull(a[0])) { sqlite3_result_null(c); return; }
    int id = argc > 0 ? sqlite3_value_int(a[0]) : db.defaultOwnerOf(f->names.uidIn(db));
    if (const SchemaDef* s = db.schemaById(id)) resultText(c, s->name);
    else sqlite3_result_null(c);
}

// SCHEMA_ID([name]); the translator refuses it on 2000.
void fnSchemaId(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef& db = *f->names.db;
    if (argc == 0) { sqlite3_result_int(c, db.defaultOwnerOf(f->names.uidIn(db))); return; }
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    if (const SchemaDef* s = db.schema(text(a[0]))) sqlite3_result_int(c, s->id);
    else sqlite3_result_null(c);
}

// OBJECT_SCHEMA_NAME(id [, dbid]).
void fnObjectSchemaName(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef* db = dbArg(f, argc, a, 1);
    if (isNull(a[0]) || !db) { sqlite3_result_null(c); return; }
    const ObjectRef* o = db->object(sqlite3_value_int(a[0]));
    if (!o) { sqlite3_result_null(c); return; }
    resultText(c, db->ownerName(o->uid));
}

void fnUserId(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    if (argc == 0 || isNull(a[0])) { sqlite3_result_int(c, f->names.uidIn(*f->names.db)); return; }
    if (const UserDef* u = f->names.db->user(text(a[0]))) sqlite3_result_int(c, u->uid);
    else sqlite3_result_null(c);
}

void fnDbName(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef* db = dbArg(f, argc, a, 0);
    if (db) resultText(c, db->name);
    else sqlite3_result_null(c);
}

void fnDbId(sqlite3_context* c, int argc, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef* db = argc > 0 && !isNull(a[0]) ? f->names.catalog->database(text(a[0])) : f->names.db;
    if (db) sqlite3_result_int(c, db->dbid);
    else sqlite3_result_null(c);
}

void fnSuserName(sqlite3_context* c, int, sqlite3_value**) { resultText(c, fctx(c)->names.login); }
void fnHostName(sqlite3_context* c, int, sqlite3_value**) { resultText(c, fctx(c)->hostName); }
void fnAppName(sqlite3_context* c, int, sqlite3_value**) { resultText(c, fctx(c)->appName); }

void fnHasDbAccess(sqlite3_context* c, int, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef* db = isNull(a[0]) ? nullptr : f->names.catalog->database(text(a[0]));
    if (!db) { sqlite3_result_null(c); return; }
    sqlite3_result_int(c, f->names.uidIn(*db) != 0);
}

void fnObjectProperty(sqlite3_context* c, int, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(c); return; }
    const DatabaseDef& db = *f->names.db;
    const ObjectRef* o = db.object(sqlite3_value_int(a[0]));
    if (!o) { sqlite3_result_null(c); return; }
    const std::string p = upper(text(a[1]));
    const std::string& x = o->xtype;
    // The properties that test an object's kind answer 0 for an object of another kind (NULL
    // only for an id that is no object), as the documentation's IsTable example shows.
    static const std::map<std::string, std::vector<std::string>> kinds = {
        {"ISUSERTABLE", {"U"}}, {"ISSYSTEMTABLE", {"S"}}, {"ISTABLE", {"U", "S"}}, {"ISVIEW", {"V"}},
        {"ISPROCEDURE", {"P"}}, {"ISTRIGGER", {"TR"}}, {"ISEXTENDEDPROC", {"X"}}, {"ISPRIMARYKEY", {"PK"}},
        {"ISFOREIGNKEY", {"F"}}, {"ISCHECKCNST", {"C"}}, {"ISDEFAULTCNST", {"D"}}, {"ISUNIQUECNST", {"UQ"}},
        {"ISCONSTRAINT", {"PK", "UQ", "F", "C", "D"}}, {"ISSCALARFUNCTION", {"FN"}}, {"ISINLINEFUNCTION", {"IF"}},
        {"ISTABLEFUNCTION", {"TF", "IF"}}, {"ISEXECUTED", {"V", "P", "TR", "X", "FN", "IF", "TF"}}};
    if (auto k = kinds.find(p); k != kinds.end()) {
        sqlite3_result_int(c, std::find(k->second.begin(), k->second.end(), x) != k->second.end());
        return;
    }
    // A child object (a constraint) answers with its parent's schema and owner.
    const ObjectRef* owner = o->parent ? db.object(o->parent) : o;
    if (!owner) owner = o;
    if (p == "ISMSSHIPPED") sqlite3_result_int(c, x == "S");
    else if (p == "OWNERID") sqlite3_result_int(c, db.principalOf(owner->uid));
    // SchemaId came with SQL Server 2005's schemas; SQL Server 2000 does not know the name (NULL).
    else if (p == "SCHEMAID" && db.schemas) sqlite3_result_int(c, owner->uid);
    else if (p == "TABLEHASPRIMARYKEY" && o->table) {
        bool has = false;
        for (const IndexDef& ix : o->table->indexes) has = has || ix.primaryKey;
        sqlite3_result_int(c, has);
    } else if (p == "TABLEHASIDENTITY" && o->table) {
        bool has = false;
        for (const ColumnDef& col : o->table->columns) has = has || col.identity;
        sqlite3_result_int(c, has);
    } else sqlite3_result_null(c);
}

void fnServerProperty(sqlite3_context* c, int, sqlite3_value** a)
{
    std::string p = upper(text(a[0]));
    FunctionContext* f = fctx(c);
    const ServerVersion v = f->names.catalog->version;
    if (p == "PRODUCTVERSION") resultText(c, productVersion(v));
    else if (p == "PRODUCTLEVEL") resultText(c, productLevel(v));
    else if (p == "EDITION") resultText(c, v == ServerVersion::Sql2019 ? "Developer Edition (64-bit)" : "Developer Edition");
    else if (p == "SERVERNAME" || p == "MACHINENAME") resultText(c, f->serverName);
    else if (p == "COLLATION") resultText(c, "SQL_Latin1_General_CP1_CI_AS");
    else if (p == "ISINTEGRATEDSECURITYONLY") sqlite3_result_int(c, 0);
    else sqlite3_result_null(c);
}

void fnTypeName(sqlite3_context* c, int, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    int id = sqlite3_value_int(a[0]);
    for (const BaseTypeInfo& b : baseTypes())
        if (b.xtype == id) { resultText(c, b.name); return; }
    if (id == 256) { resultText(c, "sysname"); return; }
    for (const UserTypeDef& t : f->names.db->types)
        if (t.xusertype == id) { resultText(c, t.name); return; }
    sqlite3_result_null(c);
}

void fnIdent(sqlite3_context* c, int, sqlite3_value** a)
{
    FunctionContext* f = fctx(c);
    const DatabaseDef* db = nullptr;
    const ObjectRef* o = isNull(a[0]) ? nullptr : objectFromName(f, a[0], &db);
    if (!o || !o->table) { sqlite3_result_null(c); return; }
    for (const ColumnDef& col : o->table->columns)
        if (col.identity) {
            sqlite3_result_int64(c, o->table->identityUsed ? o->table->identityLast : col.seed);
            return;
        }
    sqlite3_result_null(c);
}

} // namespace

void registerCatalogFunctions(sqlite3* db, FunctionContext* ctx)
{
    registerDmExecConnections(db);
    add(db, "object_id", 1, fnObjectId, ctx);
    add(db, "object_id", 2, fnObjectId, ctx);
    add(db, "object_name", 1, fnObjectName, ctx);
    add(db, "object_name", 2, fnObjectName, ctx);
    add(db, "index_col", 3, fnIndexCol, ctx);
    add(db, "col_name", 2, fnColName, ctx);
    add(db, "col_length", 2, fnColLength, ctx);
    add(db, "user_name", 0, fnUserName, ctx);
    add(db, "user_name", 1, fnUserName, ctx);
    add(db, "schema_name", 0, fnSchemaName, ctx);
    add(db, "schema_name", 1, fnSchemaName, ctx);
    add(db, "schema_id", 0, fnSchemaId, ctx);
    add(db, "schema_id", 1, fnSchemaId, ctx);
    add(db, "object_schema_name", 1, fnObjectSchemaName, ctx);
    add(db, "object_schema_name", 2, fnObjectSchemaName, ctx);
    add(db, "object_definition", 1, fnObjectDefinition, ctx, false);
    add(db, "user_id", 0, fnUserId, ctx);
    add(db, "user_id", 1, fnUserId, ctx);
    add(db, "db_name", 0, fnDbName, ctx);
    add(db, "db_name", 1, fnDbName, ctx);
    add(db, "db_id", 0, fnDbId, ctx);
    add(db, "db_id", 1, fnDbId, ctx);
    add(db, "suser_sname", 0, fnSuserName, ctx);
    add(db, "suser_name", 0, fnSuserName, ctx);
    add(db, "host_name", 0, fnHostName, ctx);
    add(db, "app_name", 0, fnAppName, ctx);
    add(db, "has_dbaccess", 1, fnHasDbAccess, ctx);
    add(db, "objectproperty", 2, fnObjectProperty, ctx);
    add(db, "serverproperty", 1, fnServerProperty, ctx);
    add(db, "type_name", 1, fnTypeName, ctx);
    add(db, "ident_current", 1, fnIdent, ctx);
}

} // namespace ts::sqlfunctions
