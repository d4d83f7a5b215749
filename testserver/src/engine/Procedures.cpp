// The system procedures the product calls: sp_columns, sp_helpuser and sp_tables, answered from the
// catalog model the way SQL Server's own procedures answer.

#include "engine/SessionImpl.h"
#include "engine/SqlFunctions.h"
#include "engine/Values.h"

#include <algorithm>

namespace ts {

namespace {

using Args = std::vector<std::pair<std::string, Value>>;

// The argument given by name or at its position; `present` tells an omitted one from NULL.
Value arg(const Args& args, const std::vector<std::string>& names, size_t index, bool* present = nullptr)
{
    if (present) *present = false;
    for (const auto& [n, v] : args)
        if (!n.empty() && n == names[index]) { if (present) *present = true; return v; }
    size_t pos = 0;
    for (const auto& [n, v] : args) {
        if (!n.empty()) continue;
        if (pos == index) { if (present) *present = true; return v; }
        ++pos;
    }
    return std::nullopt;
}

void checkArgs(const Args& args, const std::vector<std::string>& names, const char* proc)
{
    for (const auto& [n, v] : args)
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end())
            throw SqlError{8145, 16, n + " is not a parameter for procedure " + proc + "."};
    size_t positional = 0;
    for (const auto& [n, v] : args) if (n.empty()) ++positional;
    if (positional > names.size())
        throw SqlError{8144, 16, std::string("Procedure or function ") + proc + " has too many arguments specified."};
}

TypeDesc sysname() { TypeDesc t; t.base = "nvarchar"; t.length = 128; return t; }
TypeDesc simple(const char* b) { TypeDesc t; t.base = b; return t; }
TypeDesc sized(const char* b, int n) { TypeDesc t; t.base = b; t.length = n; return t; }

Value num(long long v) { return std::to_string(v); }

struct OdbcFacts {
    int dataType;
    Value precision, length, scale, radix;
    int sqlDataType;
    Value datetimeSub, octetLength;
    int ssNullable, ssNotNull;
};

OdbcFacts factsFor(const ColumnDef& c, bool odbc3)
{
    const TypeDesc& t = c.type;
    const std::string& b = t.base;
    auto same = [](int dt, Value p, Value l, Value s, Value r, int ss1, int ss0) {
        return OdbcFacts{dt, p, l, s, r, dt, std::nullopt, std::nullopt, ss1, ss0};
    };
    Value ten = num(10), zero = num(0), none = std::nullopt;
    if (b == "bit") return same(-7, num(1), num(1), none, none, 50, 50);
    if (b == "tinyint") return same(-6, num(3), num(1), zero, ten, 38, 48);
    if (b == "smallint") return same(5, num(5), num(2), zero, ten, 38, 52);
    if (b == "int") return same(4, num(10), num(4), zero, ten, 38, 56);
    if (b == "bigint") return same(-5, num(19), num(8), zero, ten, 38, 127);
    if (b == "decimal") return same(3, num(t.precision), num(t.precision + 2), num(t.scale), ten, 106, 106);
    if (b == "numeric") return same(2, num(t.precision), num(t.precision + 2), num(t.scale), ten, 108, 108);
    if (b == "money") return same(3, num(19), num(21), num(4), ten, 110, 60);
    if (b == "smallmoney") return same(3, num(10), num(12), num(4), ten, 110, 122);
    if (b == "float") return same(6, num(15), num(8), none, ten, 109, 62);
    if (b == "real") return same(7, num(7), num(4), none, ten, 109, 59);
    if (b == "datetime" || b == "smalldatetime") {
        bool small = b == "smalldatetime";
        return OdbcFacts{odbc3 ? 93 : 11, num(small ? 16 : 23), num(16), num(small ? 0 : 3), none, 9, num(3), none, 111, small ? 58 : 61};
    }
    auto chars = [&](int dt, long long prec, long long len, int ss) {
        OdbcFacts f = same(dt, num(prec), num(len), none, none, ss, ss);
        f.octetLength = num(len);
        return f;
    };
    bool max = t.length < 0;
    if (b == "char") return chars(1, t.length, t.length, 47);
    if (b == "varchar") return max ? chars(-1, 2147483647, 2147483647, 35) : chars(12, t.length, t.length, 39);
    if (b == "nchar") return chars(-8, t.length, 2LL * t.length, 47);
    if (b == "nvarchar") return max ? chars(-10, 1073741823, 2147483646, 35) : chars(-9, t.length, 2LL * t.length, 39);
    if (b == "text") return chars(-1, 2147483647, 2147483647, 35);
    if (b == "ntext") return chars(-10, 1073741823, 2147483646, 35);
    if (b == "binary") return same(-2, num(t.length), num(t.length), none, none, 45, 45);
    if (b == "varbinary") return max ? same(-4, num(2147483647), num(2147483647), none, none, 34, 34)
                                     : same(-3, num(t.length), num(t.length), none, none, 37, 37);
    if (b == "image") return same(-4, num(2147483647), num(2147483647), none, none, 34, 34);
    if (b == "timestamp") return same(-2, num(8), num(8), none, none, 45, 45);
    if (b == "uniqueidentifier") return same(-11, num(36), num(16), none, none, 39, 39);
    return same(12, num(t.length), num(t.length), none, none, 39, 39);
}

std::string typeNameFor(const ColumnDef& c)
{
    std::string n = !c.userType.empty() ? c.userType : c.type.base;
    if (c.type.length < 0 && c.userType.empty())
        n = c.type.base == "varchar" ? "text" : c.type.base == "nvarchar" ? "ntext" : "image";
    // sp_datatype_info's names: the parameterised types keep their "()" placeholder.
    if (c.identity) n += (c.userType.empty() && (n == "decimal" || n == "numeric") ? "() identity" : " identity");
    return n;
}

bool hasWildcard(const std::string& s) { return s.find_first_of("%_") != std::string::npos; }

// sp_tables lists only the tables the caller may SELECT from (ACCESSIBLE_TABLES is Y).
bool readable(const SessionImpl& s, const DatabaseDef& db, const TableDef& t)
{
    return db.canSelect(t, s.names().uidIn(db), s.names().sysadmin);
}

std::string ownerName(const DatabaseDef& db, int uid) { return db.ownerName(uid); }

} // namespace

void procColumns(SessionImpl& s, SessionImpl::Out& out, const Args& args)
{
    static const std::vector<std::string> names = {"@TABLE_NAME", "@TABLE_OWNER", "@TABLE_QUALIFIER", "@COLUMN_NAME", "@ODBCVER"};
    checkArgs(args, names, "sp_columns");
    bool given = false;
    Value table = arg(args, names, 0, &given);
    if (!given)
        throw SqlError{201, 16, "Procedure or function 'sp_columns' expects parameter '@table_name', which was not supplied."};
    Value owner = arg(args, names, 1);
    Value qualifier = arg(args, names, 2);
    Value column = arg(args, names, 3);
    Value ver = arg(args, names, 4);
    const DatabaseDef& db = *s.names().db;
    if (qualifier && !nameEq(*qualifier, db.name))
        throw SqlError{15250, 16, "The database name component of the object qualifier must be the name of the current database."};
    bool odbc3 = ver && *ver == "3";
    if (table && *table == "%") table.reset();
    if (owner && *owner == "%") owner.reset();
    if (column && *column == "%") column.reset();
    if (owner && owner->empty()) owner = std::string(" ");

    std::vector<const TableDef*> tables;
    bool fast = false;
    std::string full = (owner ? quoteName(*owner) : std::string()) + "." + (table ? quoteName(*table) : std::string());
    bool patterned = (owner && (hasWildcard(*owner) || owner->find('[') != std::string::npos)) ||
                     (table && (hasWildcard(*table) || table->find('[') != std::string::npos)) ||
                     (column && hasWildcard(*column));
    if (!patterned && table) {
        std::vector<std::string> parts;
        if (utf8Length(*table) <= 128 && (!owner || utf8Length(*owner) <= 128) && splitObjectName(full, parts)) {
            const DatabaseDef* where = nullptr;
            const ObjectRef* o = resolveObject(s.names(), parts, &where, nullptr);
            if (o && o->table && where == &db) {
                tables.push_back(o->table);
                fast = true;
            }
        }
    }
    if (!fast) {
        for (const auto& t : db.tables) {
            if (!isVisible(*t)) continue;
            if (table && !likeMatch(t->name, *table)) continue;
            // SQL Server 2000's procedure reads sysobjects without a permission check: a table the
            // caller may not read still shows its columns.
            if (owner && !likeMatch(ownerName(db, t->uid), *owner)) continue;
            tables.push_back(t.get());
        }
        std::sort(tables.begin(), tables.end(), [&](const TableDef* a, const TableDef* b) {
            int c = compareNames(ownerName(db, a->uid), ownerName(db, b->uid));
            if (c) return c < 0;
            return compareNames(a->name, b->name) < 0;
        });
    }

    std::vector<ColumnMeta> cols = {
        metaFor("TABLE_QUALIFIER", sysname(), true), metaFor("TABLE_OWNER", sysname(), false),
        metaFor("TABLE_NAME", sysname(), false), metaFor("COLUMN_NAME", sysname(), false),
        metaFor("DATA_TYPE", simple("smallint"), false), metaFor("TYPE_NAME", sysname(), false),
        metaFor("PRECISION", simple("int"), true), metaFor("LENGTH", simple("int"), true),
        metaFor("SCALE", simple("smallint"), true), metaFor("RADIX", simple("smallint"), true),
        metaFor("NULLABLE", simple("smallint"), false), metaFor("REMARKS", sized("varchar", 254), true),
        metaFor("COLUMN_DEF", sized("nvarchar", 4000), true), metaFor("SQL_DATA_TYPE", simple("smallint"), false),
        metaFor("SQL_DATETIME_SUB", simple("smallint"), true), metaFor("CHAR_OCTET_LENGTH", simple("int"), true),
        metaFor("ORDINAL_POSITION", simple("int"), false), metaFor("IS_NULLABLE", sized("varchar", 254), true),
        metaFor("SS_DATA_TYPE", simple("tinyint"), true)};
    // Row by row: a whole database's columns are hundreds of thousands of rows. The tables stay
    // valid while the catalog is paused for the client (a dropped one is kept, retired).
    size_t nextTable = 0, nextColumn = 0;
    std::string tableOwner;
    std::vector<Value> row;
    s.sendResult(out, cols, [&]() -> const std::vector<Value>* {
        for (; nextTable < tables.size(); ++nextTable, nextColumn = 0) {
            const TableDef* t = tables[nextTable];
            if (nextColumn == 0) tableOwner = ownerName(db, t->uid);
            while (nextColumn < t->columns.size()) {
                const ColumnDef& c = t->columns[nextColumn++];
                if (column && (fast ? compareNames(c.name, *column) != 0 : !likeMatch(c.name, *column))) continue;
                OdbcFacts f = factsFor(c, odbc3);
                row = {db.name, tableOwner, t->name, c.name, num(f.dataType), typeNameFor(c), f.precision,
                       f.length, f.scale, f.radix, num(c.nullable ? 1 : 0), std::nullopt,
                       c.defaultText ? Value(*c.defaultText) : std::nullopt, num(f.sqlDataType), f.datetimeSub,
                       f.octetLength, num(c.colid), std::string(c.nullable ? "YES" : "NO"),
                       num(c.nullable ? f.ssNullable : f.ssNotNull)};
                return &row;
            }
        }
        return nullptr;
    });
}

void procHelpUser(SessionImpl& s, SessionImpl::Out& out, const Args& args)
{
    static const std::vector<std::string> names = {"@NAME_IN_DB"};
    checkArgs(args, names, "sp_helpuser");
    Value who = arg(args, names, 0);
    const DatabaseDef& db = *s.names().db;
    std::vector<const UserDef*> users;
    for (const UserDef& u : db.users)
        if (!who || nameEq(u.name, *who)) users.push_back(&u);
    if (who && users.empty())
        throw SqlError{15198, 16, "The name supplied (" + *who + ") is not a user, role, or aliased login."};
    std::sort(users.begin(), users.end(), [](const UserDef* a, const UserDef* b) { return compareNames(a->name, b->name) < 0; });
    // 2008 and later name the second column RoleName and add the default schema; 2000 has neither.
    std::vector<ColumnMeta> cols = {metaFor("UserName", sysname(), false), metaFor(db.schemas ? "RoleName" : "GroupName", sysname(), true),
                                    metaFor("LoginName", sysname(), true), metaFor("DefDBName", sysname(), true),
                                    metaFor("UserID", simple("smallint"), false), metaFor("SID", sized("varbinary", 85), true)};
    if (db.schemas) cols.insert(cols.begin() + 4, metaFor("DefSchemaName", sysname(), true));
    std::vector<std::vector<Value>> rows;
    for (const UserDef* u : users) {
        const LoginDef* l = u->login.empty() ? nullptr : s.catalog().login(u->login);
        Value sid = u->uid == 1 ? Value(std::string(1, '\x01')) : l ? Value(l->sid) : u->uid == 2 ? Value(std::string(1, '\0')) : std::nullopt;
        // One row per role the user belongs to; public when it is in none. dbo is the owner, db_owner.
        std::vector<std::string> groups;
        if (u->uid == 1) groups.push_back("db_owner");
        for (const RoleInfo& r : databaseRoles())
            if (std::find(u->roles.begin(), u->roles.end(), r.uid) != u->roles.end()) groups.push_back(r.name);
        if (groups.empty()) groups.push_back("public");
        for (const std::string& g : groups) {
            rows.push_back({u->name, g, l ? Value(l->name) : std::nullopt, l ? Value(l->defaultDb) : std::nullopt, num(u->uid), sid});
            if (db.schemas)
                rows.back().insert(rows.back().begin() + 4, u->defaultSchema.empty() ? std::nullopt : Value(u->defaultSchema));
        }
    }
    s.sendResult(out, cols, rows);
}

void procTables(SessionImpl& s, SessionImpl::Out& out, const Args& args)
{
    static const std::vector<std::string> names = {"@TABLE_NAME", "@TABLE_OWNER", "@TABLE_QUALIFIER", "@TABLE_TYPE"};
    checkArgs(args, names, "sp_tables");
    Value table = arg(args, names, 0), owner = arg(args, names, 1), qualifier = arg(args, names, 2), type = arg(args, names, 3);
    const DatabaseDef& db = *s.names().db;
    if (qualifier && !nameEq(*qualifier, db.name))
        throw SqlError{15250, 16, "The database name component of the object qualifier must be the name of the current database."};
    std::vector<const TableDef*> tables;
    for (const auto& t : db.tables) {
        if (!isVisible(*t) || t->catalogView) continue;
        if (table && !likeMatch(t->name, *table)) continue;
        if (owner && !likeMatch(ownerName(db, t->uid), *owner)) continue;
        std::string kind = t->system ? "'SYSTEM TABLE'" : t->view ? "'VIEW'" : "'TABLE'";
        if (type && foldCase(*type).find(foldCase(kind)) == std::string::npos) continue;
        if (!readable(s, db, *t)) continue;
        tables.push_back(t.get());
    }
    // By TABLE_TYPE first: 'SYSTEM TABLE' sorts before 'TABLE', 'TABLE' before 'VIEW'.
    std::sort(tables.begin(), tables.end(), [&](const TableDef* a, const TableDef* b) {
        if (a->system != b->system) return a->system;
        if (a->view != b->view) return b->view;
        int c = compareNames(ownerName(db, a->uid), ownerName(db, b->uid));
        if (c) return c < 0;
        return compareNames(a->name, b->name) < 0;
    });
    std::vector<ColumnMeta> cols = {metaFor("TABLE_QUALIFIER", sysname(), true), metaFor("TABLE_OWNER", sysname(), true),
                                    metaFor("TABLE_NAME", sysname(), true), metaFor("TABLE_TYPE", sized("varchar", 32), true),
                                    metaFor("REMARKS", sized("varchar", 254), true)};
    std::vector<std::vector<Value>> rows;
    for (const TableDef* t : tables)
        rows.push_back({db.name, ownerName(db, t->uid), t->name, std::string(t->system ? "SYSTEM TABLE" : t->view ? "VIEW" : "TABLE"),
                        std::nullopt});
    s.sendResult(out, cols, rows);
}

} // namespace ts
