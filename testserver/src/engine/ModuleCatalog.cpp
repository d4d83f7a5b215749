#include "engine/ModuleCatalog.h"

#include "engine/CatalogWriter.h"
#include "engine/Grammar.h"
#include "engine/SqlFunctions.h"
#include "engine/StatementCache.h"
#include "engine/Values.h"

#include <sqlite3.h>

#include <memory>

namespace ts {

namespace {

std::string padTo2(const std::string& x)
{
    return x.size() == 1 ? x + " " : x;
}

std::string table(const DatabaseDef& d, const char* name)
{
    return quoteSqlite(d.catalogTable(name));
}

void run(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "SQLite error";
        sqlite3_free(err);
        throw SqlError{50000, 16, m};
    }
}

// sys.objects' type_desc of every type the server makes.
const char* kTypeDescs[][2] = {{"U", "USER_TABLE"},
                               {"V", "VIEW"},
                               {"P", "SQL_STORED_PROCEDURE"},
                               {"FN", "SQL_SCALAR_FUNCTION"},
                               {"IF", "SQL_INLINE_TABLE_VALUED_FUNCTION"},
                               {"TF", "SQL_TABLE_VALUED_FUNCTION"},
                               {"TR", "SQL_TRIGGER"},
                               {"PK", "PRIMARY_KEY_CONSTRAINT"},
                               {"UQ", "UNIQUE_CONSTRAINT"},
                               {"F", "FOREIGN_KEY_CONSTRAINT"},
                               {"C", "CHECK_CONSTRAINT"},
                               {"D", "DEFAULT_CONSTRAINT"},
                               {"S", "SYSTEM_TABLE"}};

// A view's result columns, named and typed as far as the translator and SQLite tell; what neither
// types is typed from the first row's value, as a query's column is.
std::vector<ColumnDef> viewColumns(sqlite3* db, const std::string& sqliteView,
                                   const Translation& tr, const ModuleDefinition& m)
{
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT * FROM " + quoteSqlite(sqliteView);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        throw SqlError{50000, 16, message};
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    const int n = sqlite3_column_count(st);
    const std::string& viewName = m.nameParts.back();
    if (!m.columnNames.empty() && static_cast<int>(m.columnNames.size()) != n)
        throw static_cast<int>(m.columnNames.size()) < n
            ? SqlError{8158, 16,
                       "'" + viewName
                           + "' has more columns than were specified in the column list.",
                       1}
            : SqlError{
                8159, 16,
                "'" + viewName + "' has fewer columns than were specified in the column list.", 1};
    const bool byItems = tr.itemsKnown && static_cast<int>(tr.items.size()) == n;
    int rc = SQLITE_DONE;
    bool stepped = false;
    std::vector<ColumnDef> cols;
    for (int k = 0; k < n; ++k) {
        ColumnDef c;
        c.colid = k + 1;
        c.name = !m.columnNames.empty() ? m.columnNames[static_cast<size_t>(k)]
                 : byItems              ? tr.items[static_cast<size_t>(k)].name
                           : (sqlite3_column_name(st, k) ? sqlite3_column_name(st, k) : "");
        if (c.name.empty())
            throw SqlError{
                4511, 16,
                "Create View or Function failed because no column name was specified for column "
                    + std::to_string(k + 1) + ".",
                1};
        for (const ColumnDef& other : cols)
            if (nameEq(other.name, c.name))
                throw SqlError{4506, 16,
                               "Column names in each view or function must be unique. Column name '"
                                   + c.name + "' in view or function '" + viewName
                                   + "' is specified more than once.",
                               1};
        bool typed = false;
        if (byItems && tr.items[static_cast<size_t>(k)].type) {
            c.type = *tr.items[static_cast<size_t>(k)].type;
            c.nullable = tr.items[static_cast<size_t>(k)].nullable;
            typed = true;
        } else if (const char* decl = sqlite3_column_decltype(st, k)) {
            std::vector<Token> dt = tokenize(decl);
            size_t p = dt[0].isWord("BLOB") ? 1 : 0;
            if (parseTypeName(dt, p, nullptr, c.type, nullptr)) {
                typed = true;
                const char* origin = sqlite3_column_origin_name(st, k);
                const char* from = sqlite3_column_table_name(st, k);
                int notNull = 0, pk = 0, autoinc = 0;
                if (from && origin
                    && sqlite3_table_column_metadata(db, nullptr, from, origin, nullptr, nullptr,
                                                     &notNull, &pk, &autoinc)
                           == SQLITE_OK)
                    c.nullable = !notNull;
            }
        }
        if (!typed) {
            if (!stepped) {
                rc = sqlite3_step(st);
                stepped = true;
            }
            const int ct = rc == SQLITE_ROW ? sqlite3_column_type(st, k) : SQLITE_NULL;
            if (ct == SQLITE_INTEGER) {
                const long long v = sqlite3_column_int64(st, k);
                c.type.base = (v > 2147483647LL || v < -2147483648LL) ? "bigint" : "int";
            } else if (ct == SQLITE_FLOAT) {
                c.type.base = "float";
            } else if (ct == SQLITE_BLOB) {
                c.type.base = "varbinary";
                c.type.length = 8000;
            } else if (ct == SQLITE_TEXT) {
                c.type.base = "nvarchar";
                c.type.length = 4000;
            } else {
                c.type.base = "int";
            }
        }
        const BaseTypeInfo* bi = baseTypeInfo(c.type.base);
        c.xusertype = bi ? bi->xtype : 0;
        cols.push_back(c);
    }
    return cols;
}

void insert(sqlite3* db, const std::string& sql, const std::vector<Cell>& values)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        throw SqlError{50000, 16, message};
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    for (size_t k = 0; k < values.size(); ++k)
        StatementCache::bind(st, static_cast<int>(k) + 1, values[k]);
    if (sqlite3_step(st) != SQLITE_DONE)
        throw SqlError{50000, 16, sqlite3_errmsg(db)};
}

std::string placeholders(size_t n)
{
    std::string s;
    for (size_t k = 0; k < n; ++k)
        s += k ? ", ?" : "?";
    return s;
}

void writeRows(sqlite3* db, const DatabaseDef& d, const ObjectRef& o, const ModuleDefinition& m,
               const std::string& text, const std::string& crdate)
{
    const std::string& x = o.xtype;
    // sysstat and the trigger columns as SQL Server 2005's sys.sysobjects derives them for 2000's
    // clients.
    const int sysstat = x == "V" ? 2 : x == "P" ? 4 : x == "TR" ? 8 : 0;
    const int columns = o.table ? static_cast<int>(o.table->columns.size()) : 0;
    std::vector<Cell> row = {Cell::text(o.name),      Cell::integer(o.id),
                             Cell::text(padTo2(x)),   Cell::integer(o.uid),
                             Cell::integer(columns),  Cell::integer(0),
                             Cell::integer(0),        Cell::integer(0),
                             Cell::integer(o.parent), Cell::text(crdate),
                             Cell::integer(0),        Cell::integer(0),
                             Cell::integer(0),        Cell::text(padTo2(x)),
                             Cell::integer(0),        Cell::integer(sysstat),
                             Cell::integer(0),        Cell::text(crdate),
                             Cell::integer(0),        Cell::integer(x == "TR" ? o.parent : 0),
                             Cell::integer(0),        Cell::integer(0),
                             Cell::integer(0),        Cell::integer(0),
                             Cell::integer(0)};
    insert(db,
           "INSERT INTO " + table(d, "sysobjects") + " VALUES (" + placeholders(row.size()) + ")",
           row);

    // The text in rows of at most 4000 characters; a procedure's rows are its group number 1's.
    const int number = x == "P" ? 1 : 0;
    std::string rest = text;
    int colid = 1;
    do {
        const std::string part = utf8Prefix(rest, 4000);
        rest = rest.substr(part.size());
        insert(db, "INSERT INTO " + table(d, "syscomments") + " VALUES (" + placeholders(10) + ")",
               {Cell::integer(o.id), Cell::integer(number), Cell::integer(colid++),
                Cell::integer(0), Cell::blob(m.encrypted ? std::string() : part),
                Cell::integer(m.encrypted ? 6 : 2), Cell::integer(0),
                Cell::integer(m.encrypted ? 1 : 0), Cell::integer(0),
                m.encrypted ? Cell::null() : Cell::text(part)});
    } while (!rest.empty());

    insert(db, "INSERT INTO " + table(d, "modules") + " VALUES (" + placeholders(15) + ")",
           {Cell::integer(o.id), m.encrypted ? Cell::null() : Cell::text(text), Cell::integer(1),
            Cell::integer(1), Cell::integer(m.schemaBound), Cell::integer(m.recompile),
            Cell::integer(m.nullOnNullInput), m.executeAsOwner ? Cell::integer(-2) : Cell::null(),
            Cell::integer(m.checkOption), Cell::integer(m.insteadOf),
            Cell::integer(m.notForReplication), Cell::integer(m.onInsert),
            Cell::integer(m.onUpdate), Cell::integer(m.onDelete), Cell::integer(o.parent)});
}

} // namespace

std::string ModuleCatalog::setupSql(const DatabaseDef& d)
{
    std::string s = "CREATE TABLE " + table(d, "modules")
                    + " (object_id int NOT NULL PRIMARY KEY, definition nvarchar(2147483647) NULL, "
                      "uses_ansi_nulls bit NOT NULL,"
                      " uses_quoted_identifier bit NOT NULL, is_schema_bound bit NOT NULL, "
                      "is_recompiled bit NOT NULL,"
                      " null_on_null_input bit NOT NULL, execute_as_principal_id int NULL, "
                      "check_option bit NOT NULL,"
                      " instead_of bit NOT NULL, not_for_replication bit NOT NULL, on_insert bit "
                      "NOT NULL, on_update bit NOT NULL,"
                      " on_delete bit NOT NULL, parent_id int NOT NULL);";
    if (!d.schemas)
        return s;
    // Constants come from typed columns, so that a client sees bit, tinyint and nvarchar(60) as on
    // SQL Server, not the types SQLite's literals would give them.
    const std::string k = table(d, "catalog_constants");
    const std::string types = table(d, "type_descs");
    s += "CREATE TABLE " + k
         + " (zero bit NOT NULL, one tinyint NOT NULL, no_principal int NULL,"
           " object_or_column nvarchar(60) NOT NULL, sql_trigger nvarchar(60) NOT NULL);"
           "INSERT INTO "
         + k
         + " VALUES (0, 1, NULL, 'OBJECT_OR_COLUMN', 'SQL_TRIGGER');"
           "CREATE TABLE "
         + types + " (xtype char(2) NOT NULL PRIMARY KEY, type_desc nvarchar(60) NOT NULL);";
    for (const auto& t : kTypeDescs)
        s += "INSERT INTO " + types + " VALUES (" + quoteLiteral(padTo2(t[0])) + ", "
             + quoteLiteral(t[1]) + ");";
    const std::string objects = table(d, "objects");
    const std::string modules = table(d, "modules");
    const std::string common =
        "o.name AS name, o.object_id AS object_id, o.principal_id AS principal_id, o.schema_id AS "
        "schema_id,"
        " o.parent_object_id AS parent_object_id, o.type AS type, o.type_desc AS type_desc,"
        " o.create_date AS create_date, o.modify_date AS modify_date, o.is_ms_shipped AS "
        "is_ms_shipped,"
        " o.is_published AS is_published, o.is_schema_published AS is_schema_published";
    s += "DROP TABLE " + objects
         + ";"
           "CREATE VIEW "
         + objects
         + " AS SELECT s.name AS name, s.id AS object_id, k.no_principal AS principal_id,"
           " s.uid AS schema_id, s.parent_obj AS parent_object_id, s.xtype AS type, t.type_desc AS "
           "type_desc,"
           " s.crdate AS create_date, s.refdate AS modify_date, k.zero AS is_ms_shipped, k.zero AS "
           "is_published,"
           " k.zero AS is_schema_published FROM "
         + table(d, "sysobjects") + " s CROSS JOIN " + k + " k LEFT JOIN " + types
         + " t ON t.xtype = s.xtype WHERE s.xtype <> 'S ';";
    s += "DROP TABLE " + table(d, "views")
         + ";"
           "CREATE VIEW "
         + table(d, "views") + " AS SELECT " + common
         + ", k.zero AS is_replicated,"
           " k.zero AS has_replication_filter, k.zero AS has_opaque_metadata, k.zero AS "
           "has_unchecked_assembly_data,"
           " m.check_option AS with_check_option, k.zero AS is_date_correlation_view, k.zero AS "
           "is_tracked_by_cdc FROM "
         + objects + " o CROSS JOIN " + k + " k LEFT JOIN " + modules
         + " m ON m.object_id = o.object_id WHERE o.type = 'V ';";
    s += "DROP TABLE " + table(d, "procedures")
         + ";"
           "CREATE VIEW "
         + table(d, "procedures") + " AS SELECT " + common
         + ", k.zero AS is_auto_executed,"
           " k.zero AS is_execution_replicated, k.zero AS is_repl_serializable_only, k.zero AS "
           "skips_repl_constraints FROM "
         + objects + " o CROSS JOIN " + k + " k WHERE o.type = 'P ';";
    s += "DROP TABLE " + table(d, "triggers")
         + ";"
           "CREATE VIEW "
         + table(d, "triggers")
         + " AS SELECT o.name AS name, o.object_id AS object_id, k.one AS parent_class,"
           " k.object_or_column AS parent_class_desc, o.parent_object_id AS parent_id, o.type AS "
           "type, k.sql_trigger AS type_desc,"
           " o.create_date AS create_date, o.modify_date AS modify_date, o.is_ms_shipped AS "
           "is_ms_shipped, k.zero AS is_disabled,"
           " m.not_for_replication AS is_not_for_replication, m.instead_of AS "
           "is_instead_of_trigger FROM "
         + objects + " o CROSS JOIN " + k + " k LEFT JOIN " + modules
         + " m ON m.object_id = o.object_id WHERE o.type = 'TR';";
    s +=
        "DROP TABLE " + table(d, "sql_modules")
        + ";"
          "CREATE VIEW "
        + table(d, "sql_modules")
        + " AS SELECT m.object_id AS object_id, m.definition AS definition,"
          " m.uses_ansi_nulls AS uses_ansi_nulls, m.uses_quoted_identifier AS "
          "uses_quoted_identifier,"
          " m.is_schema_bound AS is_schema_bound, k.zero AS uses_database_collation, "
          "m.is_recompiled AS is_recompiled,"
          " m.null_on_null_input AS null_on_null_input, m.execute_as_principal_id AS "
          "execute_as_principal_id,"
          " k.zero AS uses_native_compilation, k.zero AS inline_type, k.zero AS is_inlineable FROM "
        + modules + " m CROSS JOIN " + k + " k WHERE m.object_id IN (SELECT id FROM "
        + table(d, "sysobjects") + ");";
    return s;
}

ObjectRef& ModuleCatalog::create(Catalog& catalog, DatabaseDef& d, sqlite3* db,
                                 const std::vector<Token>& toks, const ModuleDefinition& m,
                                 const std::string& text, int ownerUid, const NameContext& names,
                                 const std::string& crdate, const void* pending)
{
    const std::vector<std::string>& parts = m.nameParts;
    if (parts.size() == 3 && !parts[0].empty() && !nameEq(parts[0], d.name))
        throw SqlError{
            166, 15,
            "'CREATE/ALTER " + m.kind
                + "' does not allow specifying the database name as a prefix to the object name.",
            1};
    int uid = ownerUid;
    if (parts.size() >= 2 && !parts[parts.size() - 2].empty()) {
        std::optional<int> owner = d.ownerId(parts[parts.size() - 2]);
        if (!owner)
            throw SqlError{
                2760, 16,
                "The specified schema name \"" + parts[parts.size() - 2]
                    + "\" either does not exist or you do not have permission to use it.",
                1};
        uid = *owner;
    }
    int parent = 0;
    if (m.xtype == "TR") {
        const DatabaseDef* where = nullptr;
        const ObjectRef* t = resolveObject(names, m.tableParts, &where, nullptr);
        if (!t || where != &d || !(t->xtype == "U" || (t->xtype == "V" && m.insteadOf)))
            throw SqlError{8197, 16,
                           "The object '" + m.tableWritten
                               + "' does not exist or is invalid for this operation.",
                           4};
        if (parts.size() >= 2 && !parts[parts.size() - 2].empty() && uid != t->uid && d.schemas)
            throw SqlError{2108, 16,
                           "Cannot create trigger on '" + m.tableWritten
                               + "' as the target is not in the same schema.",
                           1};
        // A trigger belongs to its table's owner.
        uid = t->uid;
        parent = t->id;
    }
    if (d.objectByName(parts.back(), uid))
        throw SqlError{2714, 16,
                       "There is already an object named '" + parts.back() + "' in the database.",
                       6};

    const int id = d.allocateId();
    TableDef* view = nullptr;
    if (m.xtype == "V") {
        const Translation tr =
            translateQuery(toks, m.selectBegin, m.selectEnd, names, TranslateOptions{});
        auto tb = std::make_unique<TableDef>();
        tb->id = id;
        tb->name = parts.back();
        tb->uid = uid;
        tb->view = true;
        tb->crdate = crdate;
        tb->sqliteName = "v" + std::to_string(d.dbid) + "_" + std::to_string(id);
        tb->pendingCreate = pending;
        run(db, "CREATE VIEW " + quoteSqlite(tb->sqliteName) + " AS " + tr.sql);
        tb->columns = viewColumns(db, tb->sqliteName, tr, m);
        view = tb.get();
        d.tables.push_back(std::move(tb));
    }
    ObjectRef o{id, parts.back(), uid, m.xtype, parent, view};
    o.pendingCreate = pending;
    d.objects.push_back(o);
    ObjectRef& made = d.objects.back();
    try {
        writeRows(db, d, made, m, text, crdate);
        if (view) {
            StatementCache statements(db);
            CatalogWriter writer(catalog, statements);
            writer.writeColumns(d, *view);
        }
        if (parent)
            refreshTriggerColumns(db, d, parent);
    } catch (const FixtureError& f) {
        throw SqlError{50000, 16, f.message};
    }
    return made;
}

void ModuleCatalog::drop(sqlite3* db, const DatabaseDef& d, const ObjectRef& o)
{
    const std::string id = std::to_string(o.id);
    // A view's INSTEAD OF triggers go with it.
    const std::string owned =
        "(SELECT id FROM " + table(d, "sysobjects") + " WHERE parent_obj = " + id + ")";
    std::string sql = "DELETE FROM " + table(d, "syscomments") + " WHERE id = " + id + " OR id IN "
                      + owned + ";" + "DELETE FROM " + table(d, "sysobjects") + " WHERE id = " + id
                      + " OR parent_obj = " + id + ";" + "DELETE FROM " + table(d, "syscolumns")
                      + " WHERE id = " + id + ";" + "DELETE FROM " + table(d, "modules")
                      + " WHERE object_id = " + id + ";";
    if (o.table)
        sql += "DROP VIEW " + quoteSqlite(o.table->sqliteName) + ";";
    run(db, sql);
    if (o.xtype == "TR")
        refreshTriggerColumns(db, d, o.parent);
}

void ModuleCatalog::refreshTriggerColumns(sqlite3* db, const DatabaseDef& d, int tableId)
{
    // A table's deltrig, instrig and updtrig name its first trigger of each kind, 0 when it has
    // none.
    const std::string objects = table(d, "sysobjects");
    auto first = [&](const char* event) {
        return "coalesce((SELECT m.object_id FROM " + table(d, "modules") + " m JOIN " + objects
               + " x ON x.id = m.object_id WHERE m.parent_id = t.id AND m." + event
               + " = 1 ORDER BY m.rowid LIMIT 1), 0)";
    };
    std::string sql = "UPDATE " + objects + " AS t SET deltrig = " + first("on_delete")
                      + ", instrig = " + first("on_insert") + ", updtrig = " + first("on_update")
                      + " WHERE t.xtype = 'U '";
    if (tableId)
        sql += " AND t.id = " + std::to_string(tableId);
    run(db, sql);
}

bool ModuleCatalog::isKind(const ObjectRef& o, const std::string& kind)
{
    if (kind == "VIEW")
        return o.xtype == "V";
    if (kind == "PROCEDURE")
        return o.xtype == "P";
    if (kind == "FUNCTION")
        return o.xtype == "FN" || o.xtype == "IF" || o.xtype == "TF";
    if (kind == "TRIGGER")
        return o.xtype == "TR";
    return false;
}

std::string ModuleCatalog::kindWordOf(const ObjectRef& o)
{
    if (o.xtype == "U")
        return "table";
    if (o.xtype == "V")
        return "view";
    if (o.xtype == "P")
        return "procedure";
    if (o.xtype == "FN" || o.xtype == "IF" || o.xtype == "TF")
        return "function";
    if (o.xtype == "TR")
        return "trigger";
    return "";
}

void fnObjectDefinition(sqlite3_context* c, int, sqlite3_value** a)
{
    const auto* f = static_cast<const FunctionContext*>(sqlite3_user_data(c));
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || !f->names.db) {
        sqlite3_result_null(c);
        return;
    }
    const DatabaseDef& d = *f->names.db;
    const int id = sqlite3_value_int(a[0]);
    if (!d.object(id)) {
        sqlite3_result_null(c);
        return;
    }
    sqlite3* db = sqlite3_context_db_handle(c);
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT text, encrypted FROM " + table(d, "syscomments")
                            + " WHERE id = ? ORDER BY number, colid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        sqlite3_result_null(c);
        return;
    }
    sqlite3_bind_int(st, 1, id);
    std::string text;
    bool any = false, encrypted = false;
    while (sqlite3_step(st) == SQLITE_ROW) {
        any = true;
        encrypted = encrypted || sqlite3_column_int(st, 1) != 0;
        if (const unsigned char* p = sqlite3_column_text(st, 0))
            text.append(reinterpret_cast<const char*>(p),
                        static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    if (!any || encrypted)
        sqlite3_result_null(c);
    else
        sqlite3_result_text(c, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace ts
