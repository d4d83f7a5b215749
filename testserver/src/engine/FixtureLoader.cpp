#include "engine/FixtureLoader.h"

#include "engine/Lexer.h"
#include "engine/SqlFunctions.h"
#include "engine/Translator.h"
#include "engine/Values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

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

// Fixed object ids of the system tables, as SQL Server 2000 numbers them.
int systemTableId(const std::string& n)
{
    static const std::map<std::string, int> ids = {
        {"sysobjects", 1}, {"sysindexes", 2}, {"syscolumns", 3}, {"systypes", 4}, {"syscomments", 6},
        {"sysforeignkeys", 7}, {"sysusers", 10}, {"sysreferences", 11}, {"sysindexkeys", 17},
        {"sysdatabases", 30}, {"syslogins", 31}};
    auto it = ids.find(n);
    return it == ids.end() ? 99 : it->second;
}

std::string hex8(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

const char* kCreateDate = "2026-01-05 09:30:00.000";

} // namespace

struct FixtureLoader::Impl {
    Catalog& cat;
    sqlite3* db;
    std::vector<Token> t;
    size_t p = 0;
    std::string src;
    DatabaseDef* cur = nullptr;
    bool systemMode = false;
    int stmtLine = 1;       // where the statement being run starts: fixture errors point there
    int sidCounter = 1;
    std::map<std::string, sqlite3_stmt*> insertCache;

    Impl(Catalog& c, sqlite3* d) : cat(c), db(d) {}
    ~Impl()
    {
        for (auto& [k, s] : insertCache)
            sqlite3_finalize(s);
    }

    [[noreturn]] void fail(const std::string& msg, int line = 0)
    {
        throw FixtureError{line ? line : stmtLine, msg};
    }

    void exec(const std::string& sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : "SQLite error";
            sqlite3_free(err);
            fail(m);
        }
    }

    const Token& tok() const { return t[p]; }
    bool word(const char* w) { if (t[p].isWord(w)) { ++p; return true; } return false; }
    bool op(const char* o) { if (t[p].isOp(o)) { ++p; return true; } return false; }
    void expectWord(const char* w) { if (!word(w)) fail(std::string("Expected ") + w + " near '" + t[p].text + "'."); }
    void expectOp(const char* o) { if (!op(o)) fail(std::string("Expected '") + o + "' near '" + t[p].text + "'."); }
    std::string name()
    {
        if (!t[p].isName()) fail("Expected a name near '" + t[p].text + "'.");
        return t[p++].text;
    }
    std::vector<std::string> multiName()
    {
        std::vector<std::string> parts{name()};
        while (t[p].isOp(".")) {
            ++p;
            if (t[p].isOp(".")) parts.push_back(std::string());
            else parts.push_back(name());
        }
        if (parts.size() > 3) fail("Too many name parts.");
        return parts;
    }
    DatabaseDef& current()
    {
        if (!cur) fail("No current database: USE one first.");
        return *cur;
    }
    std::string sourceText(size_t b, size_t e) const { return src.substr(t[b].begin, t[e - 1].end - t[b].begin); }
    size_t matchParen(size_t i)
    {
        int depth = 0;
        for (size_t k = i; k < t.size(); ++k) {
            if (t[k].isOp("(")) ++depth;
            else if (t[k].isOp(")") && --depth == 0) return k;
        }
        fail("Missing ')'.");
    }

    // ---- server objects ----

    std::string newSid()
    {
        std::string s;
        int v = sidCounter++;
        for (int k = 0; k < 16; ++k)
            s += static_cast<char>((v * 37 + k * 11) & 0xFF);
        return s;
    }

    DatabaseDef& createDatabase(const std::string& n)
    {
        if (cat.database(n)) fail("Database '" + n + "' already exists. Choose a different database name.");
        auto d = std::make_unique<DatabaseDef>();
        d->dbid = static_cast<int>(cat.databases.size()) + 1;
        d->name = n;
        d->crdate = kCreateDate;
        d->users.push_back({1, "dbo", "sa", true, {}});
        bool guestOn = nameEq(n, "master") || nameEq(n, "tempdb") || nameEq(n, "msdb");
        d->users.push_back({2, "guest", "", guestOn, {}});
        d->users.push_back({3, "INFORMATION_SCHEMA", "", false, {}});
        d->users.push_back({4, "system_function_schema", "", false, {}});
        DatabaseDef& ref = *d;
        cat.databases.push_back(std::move(d));
        DatabaseDef* save = cur;
        cur = &ref;
        bool saveMode = systemMode;
        systemMode = true;
        runText(kSystemTables, 1);
        if (ref.dbid == 1)
            runText(kMasterTables, 1);
        systemMode = saveMode;
        cur = save;
        return ref;
    }

    void runText(const std::string& text, int line)
    {
        std::vector<Token> saveT = std::move(t);
        size_t saveP = p;
        std::string saveSrc = std::move(src);
        int saveLine = stmtLine;
        src = text;
        try {
            t = tokenize(src, line);
        } catch (const LexError& e) {
            throw FixtureError{e.line, e.message};
        }
        p = 0;
        while (t[p].kind != TokKind::End)
            statement();
        t = std::move(saveT);
        p = saveP;
        src = std::move(saveSrc);
        stmtLine = saveLine;
    }

    void statement()
    {
        if (op(";")) return;
        const Token& s = tok();
        stmtLine = s.line;
        if (word("GO")) {
            if (tok().kind == TokKind::Number && tok().line == s.line) ++p;
            return;
        }
        if (word("CREATE")) {
            if (word("LOGIN")) return createLogin();
            if (word("DATABASE")) { std::string n = name(); createDatabase(n); return; }
            if (word("USER")) return createUser();
            if (word("TYPE")) return createType();
            if (word("TABLE")) return createTable();
            if (word("STATISTICS")) return createStatistics(false);
            if (word("AUTO")) { expectWord("STATISTICS"); return createStatistics(true); }
            bool unique = word("UNIQUE");
            bool clustered = false;
            if (word("CLUSTERED")) clustered = true;
            else word("NONCLUSTERED");
            if (word("INDEX")) return createIndex(unique, clustered);
            fail("Unsupported CREATE statement.");
        }
        if (word("ALTER")) {
            if (word("LOGIN")) return alterLogin();
            if (word("TABLE")) return alterTable();
            fail("Unsupported ALTER statement.");
        }
        if (word("USE")) {
            std::string n = name();
            DatabaseDef* d = cat.database(n);
            if (!d) fail("Database '" + n + "' does not exist.");
            cur = d;
            return;
        }
        if (word("EXEC") || word("EXECUTE")) return execProcedure();
        if (word("INSERT")) return insert();
        if (word("GENERATE")) return generate();
        if (word("GRANT")) return grant(Permit::Grant);
        if (word("DENY")) return grant(Permit::Deny);
        if (word("REVOKE")) return grant(Permit::Revoke);
        if (word("SET") || word("PRINT")) {
            // Session options have no meaning for the fixture: skip to the end of the line's statement.
            int line = s.line;
            while (t[p].kind != TokKind::End && t[p].line == line && !t[p].isOp(";")) ++p;
            return;
        }
        fail("Unsupported statement near '" + s.text + "'.");
    }

    void createLogin()
    {
        std::string n = name();
        LoginDef l;
        l.name = n;
        l.sid = newSid();
        bool exists = cat.login(n) != nullptr;
        parseLoginOptions(l);
        if (exists) {
            // sa exists from the start: CREATE LOGIN sa only sets its password and default database.
            if (!nameEq(n, "sa")) fail("The server principal '" + n + "' already exists.");
            for (LoginDef& e : cat.logins)
                if (nameEq(e.name, n)) { e.password = l.password; e.defaultDb = l.defaultDb; }
            return;
        }
        cat.logins.push_back(l);
    }

    void parseLoginOptions(LoginDef& l)
    {
        expectWord("WITH");
        do {
            std::string opt = upper(name());
            expectOp("=");
            if (opt == "PASSWORD") {
                if (tok().kind != TokKind::String) fail("PASSWORD needs a string.");
                l.password = t[p++].text;
            } else if (opt == "DEFAULT_DATABASE") {
                l.defaultDb = name();
            } else {
                ++p;    // CHECK_POLICY = OFF and the like
            }
        } while (op(","));
    }

    void alterLogin()
    {
        std::string n = name();
        LoginDef* target = nullptr;
        for (LoginDef& e : cat.logins)
            if (nameEq(e.name, n)) target = &e;
        if (!target) fail("Cannot alter the login '" + n + "', because it does not exist.");
        LoginDef copy = *target;
        parseLoginOptions(copy);
        *target = copy;
    }

    void createUser()
    {
        DatabaseDef& d = current();
        std::string n = name();
        std::string login = n;
        if (word("FOR") || word("FROM")) {
            expectWord("LOGIN");
            login = name();
        } else if (word("WITHOUT")) {
            expectWord("LOGIN");
            login.clear();
        }
        if (word("WITH")) { name(); expectOp("="); name(); }
        if (d.user(n)) fail("User, group, or role '" + n + "' already exists in the current database.");
        if (!login.empty() && !cat.login(login)) fail("'" + login + "' is not a valid login or you do not have permission.");
        d.users.push_back({d.nextUid++, n, login, true, {}});
    }

    enum class Permit { Grant, Deny, Revoke };

    // GRANT | DENY SELECT ON table TO grantee, ...; REVOKE SELECT ON table FROM grantee, ...
    // A grantee is a user, a fixed role or public. Other permissions than SELECT mean nothing on a
    // read-only server and are accepted without effect.
    void grant(Permit how)
    {
        DatabaseDef& d = current();
        if (how != Permit::Revoke && word("CONNECT")) {
            expectWord("TO");
            do {
                std::string u = name();
                bool found = false;
                for (UserDef& x : d.users)
                    if (nameEq(x.name, u)) { x.hasDbAccess = how == Permit::Grant; found = true; }
                if (!found) fail("Cannot find the user '" + u + "', because it does not exist or you do not have permission.");
            } while (op(","));
            return;
        }
        bool select = false;
        do {
            std::string perm = upper(name());
            if (perm == "SELECT") select = true;
            else if (perm != "INSERT" && perm != "UPDATE" && perm != "DELETE" && perm != "REFERENCES")
                fail("Unsupported permission '" + perm + "'.");
        } while (op(","));
        expectWord("ON");
        std::vector<std::string> parts = multiName();
        TableDef* tab = findTable(parts);
        if (how == Permit::Revoke) { if (!word("FROM")) expectWord("TO"); }
        else expectWord("TO");
        do {
            std::string u = name();
            int uid = 0;
            if (const RoleInfo* r = databaseRole(u)) uid = r->uid;
            else if (const UserDef* ud = d.user(u)) uid = ud->uid;
            else fail("Cannot find the user '" + u + "', because it does not exist or you do not have permission.");
            if (!select) continue;
            auto drop = [uid](std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), uid), v.end()); };
            drop(tab->grantedUids);
            drop(tab->deniedUids);
            if (how == Permit::Grant) tab->grantedUids.push_back(uid);
            if (how == Permit::Deny) tab->deniedUids.push_back(uid);
        } while (op(","));
    }

    // EXEC sp_addrolemember 'role', 'user': a member of a fixed database role.
    void addRoleMember()
    {
        DatabaseDef& d = current();
        auto text = [&]() {
            if (tok().kind != TokKind::String && !tok().isName()) fail("sp_addrolemember needs a role and a user.");
            return t[p++].text;
        };
        std::string role = text();
        expectOp(",");
        std::string user = text();
        const RoleInfo* r = databaseRole(role);
        if (!r || r->uid == 0) fail("The role '" + role + "' does not exist in the current database.");
        UserDef* member = nullptr;
        for (UserDef& x : d.users)
            if (nameEq(x.name, user)) member = &x;
        if (!member) fail("User or role '" + user + "' does not exist in this database.");
        if (member->uid == 1) fail("Cannot use the special principal 'dbo'.");
        if (std::find(member->roles.begin(), member->roles.end(), r->uid) == member->roles.end())
            member->roles.push_back(r->uid);
    }

    // EXEC sp_addtype name, 'basetype', 'NULL' | 'NOT NULL': the older spelling of CREATE TYPE.
    void execProcedure()
    {
        std::string proc = name();
        if (nameEq(proc, "sp_addrolemember")) return addRoleMember();
        if (!nameEq(proc, "sp_addtype")) fail("Unsupported procedure '" + proc + "' in a fixture.");
        DatabaseDef& d = current();
        UserTypeDef u;
        u.name = name();
        expectOp(",");
        if (tok().kind != TokKind::String && !tok().isName()) fail("sp_addtype needs a base type.");
        std::vector<Token> tt = tokenize(t[p++].text);
        size_t k = 0;
        if (!parseTypeName(tt, k, &d, u.type, nullptr) || tt[k].kind != TokKind::End) fail("Unknown base type for sp_addtype.");
        if (op(",")) {
            if (tok().kind != TokKind::String) fail("sp_addtype needs 'NULL' or 'NOT NULL'.");
            u.nullable = upper(t[p++].text) != "NOT NULL";
        }
        if (d.type(u.name)) fail("The type '" + u.name + "' already exists.");
        u.xusertype = 257 + static_cast<int>(d.types.size());
        d.types.push_back(u);
    }

    void createType()
    {
        DatabaseDef& d = current();
        std::string n = name();
        expectWord("FROM");
        UserTypeDef u;
        u.name = n;
        if (!parseTypeName(t, p, &d, u.type, nullptr)) fail("Unknown base type near '" + tok().text + "'.");
        if (word("NOT")) { expectWord("NULL"); u.nullable = false; }
        else word("NULL");
        if (d.type(n)) fail("The type '" + n + "' already exists.");
        u.xusertype = 257 + static_cast<int>(d.types.size());
        d.types.push_back(u);
    }

    // Moves past one item of a parenthesised list: up to the next "," or ")" at its own depth.
    void skipListItem()
    {
        int depth = 0;
        while (tok().kind != TokKind::End) {
            if (tok().isOp("(")) ++depth;
            else if (tok().isOp(")")) { if (depth == 0) break; --depth; }
            else if (tok().isOp(",") && depth == 0) break;
            ++p;
        }
    }

    // The database and owner a [db.][owner.]name names; dbo (uid 1) when no owner is given.
    std::pair<DatabaseDef*, int> databaseAndOwner(const std::vector<std::string>& parts)
    {
        DatabaseDef* d = &current();
        if (parts.size() == 3 && !parts[0].empty()) {
            d = cat.database(parts[0]);
            if (!d) fail("Database '" + parts[0] + "' does not exist.");
        }
        int uid = 1;
        if (parts.size() >= 2 && !parts[parts.size() - 2].empty()) {
            const UserDef* u = d->user(parts[parts.size() - 2]);
            if (!u) fail("The specified schema name \"" + parts[parts.size() - 2] + "\" does not exist.");
            uid = u->uid;
        }
        return {d, uid};
    }

    TableDef* findTable(const std::vector<std::string>& parts)
    {
        auto [d, uid] = databaseAndOwner(parts);
        TableDef* tab = d->table(parts.back(), uid);
        if (!tab && parts.size() == 1)
            for (const auto& x : d->tables)
                if (nameEq(x->name, parts.back())) { tab = x.get(); break; }
        if (!tab) fail("Invalid object name '" + parts.back() + "'.");
        return tab;
    }

    DatabaseDef& dbOf(const TableDef& tab)
    {
        for (const auto& d : cat.databases)
            for (const auto& x : d->tables)
                if (x.get() == &tab) return *d;
        fail("internal: table without database");
    }

    std::string autoName(const char* prefix, const TableDef& tab, const std::string& middle, int id)
    {
        std::string s = std::string(prefix) + "__" + utf8Prefix(tab.name, 9) + "__";
        if (!middle.empty()) s += utf8Prefix(middle, 5) + "__";
        return s + hex8(id);
    }

    void addObject(DatabaseDef& d, int id, const std::string& n, int uid, const std::string& xtype, int parent, TableDef* tab)
    {
        if (!systemMode && d.objectByName(n, uid))
            fail("There is already an object named '" + n + "' in the database.");
        d.objects.push_back({id, n, uid, xtype, parent, tab});
    }

    void createTable()
    {
        std::vector<std::string> parts = multiName();
        auto [d, uid] = databaseAndOwner(parts);
        auto tab = std::make_unique<TableDef>();
        TableDef& tb = *tab;
        tb.name = parts.back();
        tb.uid = uid;
        tb.system = systemMode;
        tb.crdate = kCreateDate;
        tb.id = systemMode ? systemTableId(tb.name) : d->allocateId();
        tb.sqliteName = systemMode ? d->catalogTable(tb.name) : "t" + std::to_string(d->dbid) + "_" + std::to_string(tb.id);
        addObject(*d, tb.id, tb.name, uid, systemMode ? "S" : "U", 0, &tb);
        d->tables.push_back(std::move(tab));
        expectOp("(");
        std::vector<std::function<void()>> deferred;
        do {
            if (tok().isWord("CONSTRAINT") || tok().isWord("PRIMARY") || tok().isWord("UNIQUE") ||
                tok().isWord("FOREIGN") || tok().isWord("CHECK")) {
                tableConstraint(*d, tb, deferred);
            } else {
                columnDef(*d, tb, deferred);
            }
        } while (op(","));
        expectOp(")");
        // Constraints refer to columns that may come later in the list.
        for (auto& f : deferred) f();
        std::string sql = "CREATE TABLE " + quoteSqlite(tb.sqliteName) + " (";
        for (size_t k = 0; k < tb.columns.size(); ++k) {
            const ColumnDef& c = tb.columns[k];
            // No affinity for exact numbers ("BLOB" in the declared type): a value that a double
            // cannot hold stays decimal text. Result metadata skips the word.
            const std::string& b = c.type.base;
            bool exact = b == "decimal" || b == "numeric" || b == "money" || b == "smallmoney";
            sql += (k ? ", " : "") + quoteSqlite(c.name) + (exact ? " BLOB " : " ") + typeDeclaration(c.type);
            if (!c.nullable) sql += " NOT NULL";
            if (isCharType(c.type.base) || c.type.base == "uniqueidentifier") sql += std::string(" COLLATE ") + kCollation;
        }
        sql += ")";
        exec(sql);
    }

    void columnDef(DatabaseDef& d, TableDef& tb, std::vector<std::function<void()>>& deferred)
    {
        ColumnDef c;
        c.name = name();
        c.colid = static_cast<int>(tb.columns.size()) + 1;
        std::string alias;
        if (!parseTypeName(t, p, &d, c.type, &alias)) fail("Column, parameter, or variable #" + std::to_string(c.colid) + ": Cannot find data type " + tok().text + ".");
        const BaseTypeInfo* bi = baseTypeInfo(c.type.base);
        c.xusertype = bi ? bi->xtype : 0;
        if (!alias.empty()) {
            c.userType = alias;
            if (alias == "sysname") c.xusertype = 256;
            else if (const UserTypeDef* u = d.type(alias)) { c.xusertype = u->xusertype; c.nullable = u->nullable; }
        }
        if (tb.column(c.name)) fail("Column names in each table must be unique. Column name '" + c.name + "' in table '" + tb.name + "' is specified more than once.");
        bool explicitNull = false;
        while (true) {
            if (word("COLLATE")) { name(); continue; }
            if (word("IDENTITY")) {
                c.identity = true;
                c.nullable = false;
                if (op("(")) {
                    c.seed = number();
                    expectOp(",");
                    c.increment = number();
                    expectOp(")");
                }
                continue;
            }
            if (word("ROWGUIDCOL")) continue;
            if (word("NOT")) {
                if (word("FOR")) { expectWord("REPLICATION"); continue; }
                expectWord("NULL");
                c.nullable = false;
                explicitNull = true;
                continue;
            }
            if (word("NULL")) { c.nullable = true; explicitNull = true; continue; }
            std::string cname;
            if (word("CONSTRAINT")) cname = name();
            if (word("DEFAULT")) {
                size_t b = p;
                skipExpression();
                std::string text = sourceText(b, p);
                bool wrapped = t[b].isOp("(") && matchParen(b) == p - 1;
                c.defaultText = wrapped ? text : "(" + text + ")";
                int id = d.allocateId();
                c.defaultId = id;
                std::string n = cname.empty() ? autoName("DF", tb, c.name, id) : cname;
                addObject(d, id, n, tb.uid, "D", tb.id, nullptr);
                CheckDef def;   // kept as syscomments text of the D object
                def.name = n;
                def.id = id;
                def.text = *c.defaultText;
                def.colid = -c.colid;
                tb.checks.push_back(def);
                continue;
            }
            if (tok().isWord("PRIMARY") || tok().isWord("UNIQUE")) {
                bool pk = word("PRIMARY");
                if (pk) expectWord("KEY"); else expectWord("UNIQUE");
                int clustered = clusterOption();
                int colid = c.colid;
                if (pk) { c.nullable = false; }
                deferred.push_back([this, &d, &tb, pk, clustered, colid, cname]() {
                    keyConstraint(d, tb, pk, clustered, {colid}, cname);
                });
                continue;
            }
            if (tok().isWord("REFERENCES") || tok().isWord("FOREIGN")) {
                if (word("FOREIGN")) expectWord("KEY");
                expectWord("REFERENCES");
                std::vector<std::string> ref = multiName();
                std::vector<std::string> refCols;
                if (op("(")) { do refCols.push_back(name()); while (op(",")); expectOp(")"); }
                referentialActions();
                std::string colName = c.name;
                int line = t[p - 1].line;
                deferred.push_back([this, &d, &tb, ref, refCols, colName, cname, line]() {
                    foreignKey(d, tb, {colName}, ref, refCols, cname, line);
                });
                continue;
            }
            if (word("CHECK")) {
                word("NOT") && word("FOR") && word("REPLICATION");
                if (!tok().isOp("(")) fail("CHECK needs a parenthesised condition.");
                size_t b = p;
                p = matchParen(p) + 1;
                std::string text = sourceText(b, p);
                int colid = c.colid;
                std::string colName = c.name;
                deferred.push_back([this, &d, &tb, text, colid, colName, cname]() { check(d, tb, text, colid, colName, cname); });
                continue;
            }
            if (!cname.empty()) fail("Expected a constraint after CONSTRAINT " + cname + ".");
            break;
        }
        (void)explicitNull;
        tb.columns.push_back(c);
    }

    long long number()
    {
        bool neg = op("-");
        if (tok().kind != TokKind::Number) fail("Expected a number near '" + tok().text + "'.");
        long long v = std::stoll(t[p++].text);
        return neg ? -v : v;
    }

    void skipExpression()
    {
        // Up to the next , or ) or constraint keyword at this depth.
        while (tok().kind != TokKind::End) {
            if (tok().isOp("(")) { p = matchParen(p) + 1; continue; }
            if (tok().isOp(",") || tok().isOp(")")) return;
            if (tok().isWord("CONSTRAINT") || tok().isWord("PRIMARY") || tok().isWord("UNIQUE") ||
                tok().isWord("REFERENCES") || tok().isWord("CHECK") || tok().isWord("NOT") || tok().isWord("NULL") ||
                tok().isWord("FOREIGN") || tok().isWord("IDENTITY") || tok().isWord("COLLATE"))
                return;
            ++p;
        }
    }

    int clusterOption()
    {
        if (word("CLUSTERED")) return 1;
        if (word("NONCLUSTERED")) return 0;
        return -1;
    }

    void referentialActions()
    {
        while (tok().isWord("ON") || tok().isWord("NOT")) {
            if (word("NOT")) { expectWord("FOR"); expectWord("REPLICATION"); continue; }
            ++p;
            if (!word("DELETE")) expectWord("UPDATE");
            if (word("NO")) expectWord("ACTION");
            else if (word("SET")) { if (!word("NULL")) expectWord("DEFAULT"); }
            else if (!word("CASCADE")) fail("Expected a referential action.");
        }
    }

    std::vector<int> columnList(TableDef& tb, bool allowOrder)
    {
        std::vector<int> ids;
        expectOp("(");
        do {
            std::string n = name();
            const ColumnDef* c = tb.column(n);
            if (!c) fail("Column name '" + n + "' does not exist in the target table or view.");
            ids.push_back(c->colid);
            if (allowOrder && !word("ASC")) word("DESC");
        } while (op(","));
        expectOp(")");
        return ids;
    }

    void tableConstraint(DatabaseDef& d, TableDef& tb, std::vector<std::function<void()>>& deferred)
    {
        std::string cname;
        if (word("CONSTRAINT")) cname = name();
        if (tok().isWord("PRIMARY") || tok().isWord("UNIQUE")) {
            bool pk = word("PRIMARY");
            if (pk) expectWord("KEY"); else expectWord("UNIQUE");
            int clustered = clusterOption();
            std::vector<std::string> cols;
            expectOp("(");
            do { cols.push_back(name()); if (!word("ASC")) word("DESC"); } while (op(","));
            expectOp(")");
            skipWith();
            int line = t[p - 1].line;
            deferred.push_back([this, &d, &tb, pk, clustered, cols, cname, line]() {
                std::vector<int> ids;
                for (const std::string& n : cols) {
                    const ColumnDef* c = tb.column(n);
                    if (!c) fail("Column name '" + n + "' does not exist in the target table or view.", line);
                    ids.push_back(c->colid);
                    if (pk) for (ColumnDef& x : tb.columns) if (x.colid == c->colid) x.nullable = false;
                }
                keyConstraint(d, tb, pk, clustered, ids, cname);
            });
            return;
        }
        if (word("FOREIGN")) {
            expectWord("KEY");
            std::vector<std::string> cols;
            expectOp("(");
            do cols.push_back(name()); while (op(","));
            expectOp(")");
            expectWord("REFERENCES");
            std::vector<std::string> ref = multiName();
            std::vector<std::string> refCols;
            if (op("(")) { do refCols.push_back(name()); while (op(",")); expectOp(")"); }
            referentialActions();
            int line = t[p - 1].line;
            deferred.push_back([this, &d, &tb, cols, ref, refCols, cname, line]() { foreignKey(d, tb, cols, ref, refCols, cname, line); });
            return;
        }
        if (word("CHECK")) {
            word("NOT") && word("FOR") && word("REPLICATION");
            if (!tok().isOp("(")) fail("CHECK needs a parenthesised condition.");
            size_t b = p;
            p = matchParen(p) + 1;
            std::string text = sourceText(b, p);
            deferred.push_back([this, &d, &tb, text, cname]() { check(d, tb, text, 0, "", cname); });
            return;
        }
        fail("Expected a constraint near '" + tok().text + "'.");
    }

    void skipWith()
    {
        if (tok().isWord("WITH") && t[p + 1].isOp("(")) { ++p; p = matchParen(p) + 1; }
        else if (word("WITH")) { while (tok().isName() || tok().isOp("=") || tok().kind == TokKind::Number || tok().isOp(",")) ++p; }
        if (word("ON")) name();
    }

    bool hasClustered(const TableDef& tb) const
    {
        for (const IndexDef& i : tb.indexes) if (i.indid == 1) return true;
        return false;
    }

    void keyConstraint(DatabaseDef& d, TableDef& tb, bool pk, int clustered, const std::vector<int>& colids, const std::string& cname)
    {
        if (pk) for (const IndexDef& i : tb.indexes) if (i.primaryKey) fail("Cannot add multiple PRIMARY KEY constraints to table '" + tb.name + "'.");
        int id = d.allocateId();
        std::string n = cname.empty() ? autoName(pk ? "PK" : "UQ", tb, "", id) : cname;
        addObject(d, id, n, tb.uid, pk ? "PK" : "UQ", tb.id, nullptr);
        IndexDef ix;
        ix.name = n;
        ix.unique = true;
        ix.primaryKey = pk;
        ix.uniqueConstraint = !pk;
        ix.constraintId = id;
        ix.clustered = clustered == 1 || (clustered == -1 && pk && !hasClustered(tb));
        if (ix.clustered && hasClustered(tb)) fail("Cannot create more than one clustered index on table '" + tb.name + "'.");
        ix.indid = ix.clustered ? 1 : tb.nextIndid();
        ix.colids = colids;
        tb.indexes.push_back(ix);
    }

    void foreignKey(DatabaseDef& d, TableDef& tb, const std::vector<std::string>& cols, const std::vector<std::string>& ref,
                    std::vector<std::string> refCols, const std::string& cname, int line)
    {
        TableDef* rt = nullptr;
        if (ref.size() == 1 && nameEq(ref.back(), tb.name)) rt = &tb;
        else rt = findTable(ref);
        if (refCols.empty()) {
            for (const IndexDef& i : rt->indexes)
                if (i.primaryKey)
                    for (int c : i.colids)
                        for (const ColumnDef& col : rt->columns)
                            if (col.colid == c) refCols.push_back(col.name);
            if (refCols.empty()) fail("There are no primary or candidate keys in the referenced table '" + rt->name + "'.", line);
        }
        if (refCols.size() != cols.size()) fail("The number of columns in the referencing column list does not match the referenced key.", line);
        ForeignKeyDef fk;
        for (const std::string& n : cols) {
            const ColumnDef* c = tb.column(n);
            if (!c) fail("Foreign key references invalid column '" + n + "'.", line);
            fk.colids.push_back(c->colid);
        }
        for (const std::string& n : refCols) {
            const ColumnDef* c = rt->column(n);
            if (!c) fail("Foreign key references invalid column '" + n + "' in referenced table '" + rt->name + "'.", line);
            fk.refColids.push_back(c->colid);
        }
        bool keyed = false;
        for (const IndexDef& i : rt->indexes) {
            std::vector<int> a = i.colids, b = fk.refColids;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (i.unique && !i.statistics && a == b) keyed = true;
        }
        if (!keyed) fail("There are no primary or candidate keys in the referenced table '" + rt->name + "' that match the referencing column list in the foreign key.", line);
        fk.id = d.allocateId();
        fk.refTableId = rt->id;
        fk.name = cname.empty() ? autoName("FK", tb, utf8Prefix(rt->name, 9), fk.id) : cname;
        // Whole referenced table name is cut to 9 characters like the table part.
        if (cname.empty()) fk.name = "FK__" + utf8Prefix(tb.name, 9) + "__" + utf8Prefix(rt->name, 9) + "__" + hex8(fk.id);
        addObject(d, fk.id, fk.name, tb.uid, "F", tb.id, nullptr);
        tb.foreignKeys.push_back(fk);
    }

    void check(DatabaseDef& d, TableDef& tb, const std::string& text, int colid, const std::string& colName, const std::string& cname)
    {
        CheckDef c;
        c.id = d.allocateId();
        c.name = cname.empty() ? autoName("CK", tb, colName, c.id) : cname;
        c.text = text;
        c.colid = colid;
        addObject(d, c.id, c.name, tb.uid, "C", tb.id, nullptr);
        tb.checks.push_back(c);
    }

    void alterTable()
    {
        DatabaseDef& d = current();
        TableDef* tb = findTable(multiName());
        word("WITH") && (word("CHECK") || word("NOCHECK"));
        expectWord("ADD");
        std::vector<std::function<void()>> deferred;
        do {
            if (tok().isWord("CONSTRAINT") || tok().isWord("PRIMARY") || tok().isWord("UNIQUE") ||
                tok().isWord("FOREIGN") || tok().isWord("CHECK"))
                tableConstraint(d, *tb, deferred);
            else
                fail("ALTER TABLE ... ADD supports constraints only.");
        } while (op(","));
        for (auto& f : deferred) f();
    }

    void createIndex(bool unique, bool clustered)
    {
        DatabaseDef& d = current();
        std::string n = name();
        expectWord("ON");
        TableDef* tb = findTable(multiName());
        IndexDef ix;
        ix.name = n;
        ix.unique = unique;
        ix.clustered = clustered;
        ix.colids = columnList(*tb, true);
        skipWith();
        for (const IndexDef& i : tb->indexes)
            if (nameEq(i.name, n)) fail("The operation failed because an index or statistics with name '" + n + "' already exists on table '" + tb->name + "'.");
        if (clustered && hasClustered(*tb)) fail("Cannot create more than one clustered index on table '" + tb->name + "'.");
        ix.indid = clustered ? 1 : tb->nextIndid();
        (void)d;
        tb->indexes.push_back(ix);
    }

    void createStatistics(bool automatic)
    {
        std::string n;
        if (!automatic) n = name();
        expectWord("ON");
        TableDef* tb = findTable(multiName());
        IndexDef ix;
        ix.statistics = true;
        ix.autoStatistics = automatic;
        ix.colids = columnList(*tb, false);
        skipWith();
        if (automatic) {
            const ColumnDef* c = nullptr;
            for (const ColumnDef& x : tb->columns) if (x.colid == ix.colids[0]) c = &x;
            n = "_WA_Sys_" + c->name + "_" + hex8(tb->id);
        }
        ix.name = n;
        ix.indid = tb->nextIndid();
        tb->indexes.push_back(ix);
    }

    // ---- rows ----

    sqlite3_stmt* prepare(const std::string& sql)
    {
        auto it = insertCache.find(sql);
        if (it != insertCache.end()) { sqlite3_reset(it->second); return it->second; }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
        insertCache[sql] = st;
        return st;
    }

    NameContext names()
    {
        NameContext n;
        n.catalog = &cat;
        n.db = cur;
        n.login = "sa";
        n.sysadmin = true;
        return n;
    }

    Cell evaluate(size_t b, size_t e, int line)
    {
        // Plain literals directly; anything else through the translator and SQLite.
        if (e == b + 1) {
            const Token& x = t[b];
            if (x.kind == TokKind::String) return Cell::text(x.text);
            if (x.kind == TokKind::Number) {
                if (x.text.find_first_of(".eE") == std::string::npos) return Cell::integer(std::stoll(x.text));
                return Cell::real(std::stod(x.text));
            }
            if (x.kind == TokKind::Hex) return Cell::blob(hexToBytes(x.text));
            if (x.isWord("NULL")) return Cell::null();
        }
        if (e == b + 2 && t[b].isOp("-") && t[b + 1].kind == TokKind::Number) {
            if (t[b + 1].text.find_first_of(".eE") == std::string::npos) return Cell::integer(-std::stoll(t[b + 1].text));
            return Cell::real(-std::stod(t[b + 1].text));
        }
        std::string expr;
        try {
            NameContext n = names();
            expr = translateExpression(t, b, e, n, TranslateOptions{});
        } catch (const SqlError& err) {
            fail(err.text, line);
        }
        return evaluateSql(expr, line);
    }

    Cell evaluateSql(const std::string& expr, int line)
    {
        sqlite3_stmt* st = nullptr;
        std::string sql = "SELECT " + expr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            std::string m = sqlite3_errmsg(db);
            fail(m, line);
        }
        Cell out;
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            switch (sqlite3_column_type(st, 0)) {
            case SQLITE_INTEGER: out = Cell::integer(sqlite3_column_int64(st, 0)); break;
            case SQLITE_FLOAT: out = Cell::real(sqlite3_column_double(st, 0)); break;
            case SQLITE_TEXT: out = Cell::text(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))); break;
            case SQLITE_BLOB: out = Cell::blob(std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0))); break;
            default: break;
            }
        } else if (rc != SQLITE_DONE) {
            std::string m = sqlite3_errmsg(db);
            sqlite3_finalize(st);
            fail(m, line);
        }
        sqlite3_finalize(st);
        return out;
    }

    void bind(sqlite3_stmt* st, int k, const Cell& c)
    {
        switch (c.kind) {
        case Cell::Kind::Int: sqlite3_bind_int64(st, k, c.i); break;
        case Cell::Kind::Real: sqlite3_bind_double(st, k, c.d); break;
        case Cell::Kind::Text: sqlite3_bind_text(st, k, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT); break;
        case Cell::Kind::Blob: sqlite3_bind_blob(st, k, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT); break;
        default: sqlite3_bind_null(st, k);
        }
    }

    std::vector<const ColumnDef*> targetColumns(TableDef& tb)
    {
        std::vector<const ColumnDef*> cols;
        if (op("(")) {
            do {
                std::string n = name();
                const ColumnDef* c = tb.column(n);
                if (!c) fail("Invalid column name '" + n + "'.");
                cols.push_back(c);
            } while (op(","));
            expectOp(")");
        } else {
            for (const ColumnDef& c : tb.columns)
                if (!c.identity) cols.push_back(&c);
        }
        return cols;
    }

    std::string insertSql(const TableDef& tb)
    {
        std::string sql = "INSERT INTO " + quoteSqlite(tb.sqliteName) + " (";
        for (size_t k = 0; k < tb.columns.size(); ++k) sql += (k ? ", " : "") + quoteSqlite(tb.columns[k].name);
        sql += ") VALUES (";
        for (size_t k = 0; k < tb.columns.size(); ++k) sql += k ? ", ?" : "?";
        return sql + ")";
    }

    void insert()
    {
        word("INTO");
        TableDef* tb = findTable(multiName());
        if (tb->system) fail("Ad hoc updates to system catalogs are not allowed.");
        std::vector<const ColumnDef*> cols = targetColumns(*tb);
        expectWord("VALUES");
        sqlite3_stmt* st = prepare(insertSql(*tb));
        std::map<int, Cell> defaults;
        for (const ColumnDef& c : tb->columns) {
            bool given = std::find(cols.begin(), cols.end(), &c) != cols.end();
            if (!given && c.defaultText) {
                std::vector<Token> save = std::move(t);
                size_t sp = p;
                std::string ssrc = std::move(src);
                src = *c.defaultText;
                t = tokenize(src);
                Cell v = evaluate(0, t.size() - 1, save[sp].line);
                t = std::move(save);
                p = sp;
                src = std::move(ssrc);
                defaults[c.colid] = v;
            }
        }
        do {
            int line = tok().line;
            expectOp("(");
            std::vector<Cell> row(tb->columns.size());
            std::vector<bool> set(tb->columns.size(), false);
            for (size_t k = 0; k < cols.size(); ++k) {
                if (k) expectOp(",");
                size_t b = p;
                skipListItem();
                if (b == p) fail("Missing value.", line);
                Cell v = tok().isWord("DEFAULT") ? Cell::null() : evaluate(b, p, line);
                row[cols[k]->colid - 1] = v;
                set[cols[k]->colid - 1] = true;
            }
            if (!tok().isOp(")")) fail("There are more columns in the INSERT statement than values specified in the VALUES clause.", line);
            ++p;
            for (const ColumnDef& c : tb->columns) {
                Cell& v = row[c.colid - 1];
                if (!set[c.colid - 1]) {
                    if (c.identity) {
                        v = Cell::integer(tb->identityUsed ? tb->identityLast + c.increment : c.seed);
                    } else if (defaults.count(c.colid)) {
                        v = defaults[c.colid];
                    }
                }
                if (c.identity && v.kind == Cell::Kind::Int) {
                    if (!tb->identityUsed || (c.increment > 0 ? v.i > tb->identityLast : v.i < tb->identityLast)) tb->identityLast = v.i;
                    tb->identityUsed = true;
                }
                try {
                    v = coerceToType(c.type, v);
                } catch (const ConversionError& e) {
                    fail(std::string(e.what()) + " (column " + c.name + ")", line);
                }
                if (v.kind == Cell::Kind::Null && !c.nullable)
                    fail("Cannot insert the value NULL into column '" + c.name + "', table '" + tb->name + "'; column does not allow nulls. INSERT fails.", line);
                bind(st, c.colid, v);
            }
            if (sqlite3_step(st) != SQLITE_DONE) fail(sqlite3_errmsg(db), line);
            sqlite3_reset(st);
        } while (op(","));
    }

    // GENERATE n ROWS INTO table [(cols)] VALUES (expr, ...): @n is the row number, 1 to n.
    void generate()
    {
        int line = tok().line;
        long long n = number();
        expectWord("ROWS");
        expectWord("INTO");
        TableDef* tb = findTable(multiName());
        std::vector<const ColumnDef*> cols = targetColumns(*tb);
        expectWord("VALUES");
        expectOp("(");
        TranslateOptions opts;
        opts.variables["@N"] = "g.n";
        NameContext nc = names();
        std::map<int, std::string> exprs;
        for (size_t k = 0; k < cols.size(); ++k) {
            if (k) expectOp(",");
            size_t b = p;
            skipListItem();
            try {
                exprs[cols[k]->colid] = translateExpression(t, b, p, nc, opts);
            } catch (const SqlError& e) {
                fail(e.text, line);
            }
        }
        expectOp(")");
        std::string sql = "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < " + std::to_string(n) +
                          ") INSERT INTO " + quoteSqlite(tb->sqliteName) + " (";
        std::string sel;
        bool first = true;
        for (const ColumnDef& c : tb->columns) {
            std::string e;
            if (exprs.count(c.colid)) e = exprs[c.colid];
            else if (c.identity) {
                long long start = tb->identityUsed ? tb->identityLast + c.increment : c.seed;
                e = "(" + std::to_string(start) + " + (g.n - 1) * " + std::to_string(c.increment) + ")";
                tb->identityLast = start + (n - 1) * c.increment;
                tb->identityUsed = true;
            } else if (c.defaultText) {
                std::vector<Token> dt = tokenize(*c.defaultText);
                e = translateExpression(dt, 0, dt.size() - 1, nc, opts);
            } else continue;
            sql += (first ? "" : ", ") + quoteSqlite(c.name);
            sel += std::string(first ? "" : ", ") + "ts_convert(" + quoteLiteral(c.type.base) + ", " + std::to_string(c.type.length) +
                   ", " + std::to_string(c.type.precision) + ", " + std::to_string(c.type.scale) + ", " + e + ", NULL)";
            first = false;
        }
        sql += ") SELECT " + sel + " FROM g";
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : "SQLite error";
            sqlite3_free(err);
            if (!m.empty() && m[0] == '#') m = m.substr(m.find('#', 1) + 1);
            fail(m, line);
        }
    }

    // ---- catalog tables ----

    void writeRow(DatabaseDef& d, const std::string& table, const std::vector<Cell>& values)
    {
        TableDef* tb = d.table(table, 1);
        if (!tb) {
            DatabaseDef* master = cat.databaseById(1);
            tb = master->table(table, 1);
        }
        sqlite3_stmt* st = prepare(insertSql(*tb));
        for (size_t k = 0; k < values.size() && k < tb->columns.size(); ++k) bind(st, static_cast<int>(k) + 1, values[k]);
        for (size_t k = values.size(); k < tb->columns.size(); ++k) bind(st, static_cast<int>(k) + 1, Cell::null());
        if (sqlite3_step(st) != SQLITE_DONE) fail(std::string("catalog ") + table + ": " + sqlite3_errmsg(db));
        sqlite3_reset(st);
    }

    static Cell I(long long v) { return Cell::integer(v); }
    static Cell S(const std::string& v) { return Cell::text(v); }
    static Cell N() { return Cell::null(); }
    static Cell B(const std::string& v) { return Cell::blob(v); }
    static std::string pad2(const std::string& x) { return x.size() == 1 ? x + " " : x; }

    void writeObject(DatabaseDef& d, const ObjectRef& o)
    {
        std::string type = o.xtype == "PK" || o.xtype == "UQ" ? "K" : o.xtype;
        int status = o.xtype == "U" ? 0 : o.xtype == "S" ? -2147483647 : 0;
        int category = o.xtype == "S" ? 2 : 0;
        if (o.table && !o.table->system)
            for (const ColumnDef& c : o.table->columns) if (c.identity) category |= 1;
        writeRow(d, "sysobjects", {S(o.name), I(o.id), S(pad2(o.xtype)), I(o.uid), I(o.table ? static_cast<int>(o.table->columns.size()) : 0),
                                   I(status), I(0), I(0), I(o.parent), S(kCreateDate), I(0), I(0), I(0), S(pad2(type)), I(0),
                                   I(o.xtype == "U" ? 1 : 0), I(0), S(kCreateDate), I(0), I(0), I(0), I(0), I(0), I(category), I(0)});
    }

    void writeColumns(DatabaseDef& d, const TableDef& tb)
    {
        int offset = 4;
        for (const ColumnDef& c : tb.columns) {
            const BaseTypeInfo* bi = baseTypeInfo(c.type.base);
            int len = storageLength(c.type);
            int prec = bi->hasLength ? c.type.length : bi->hasPrecision ? c.type.precision : bi->prec;
            Cell scale = bi->hasPrecision ? I(c.type.scale) : bi->scale >= 0 ? I(bi->scale) : N();
            int status = (c.nullable ? 0x08 : 0) | (c.identity ? 0x80 : 0);
            bool chars = isCharType(c.type.base);
            int usertype = bi->usertype;
            if (c.userType == "sysname") usertype = 18;
            else if (!c.userType.empty()) usertype = c.xusertype;
            int thisOffset = bi->variable || isLobType(c.type.base) ? -1 : offset;
            if (thisOffset > 0) offset += len;
            writeRow(d, "syscolumns", {S(c.name), I(tb.id), I(bi->xtype), I(0), I(c.xusertype), I(len),
                                       I(bi->hasPrecision ? c.type.precision : 0), I(bi->hasPrecision ? c.type.scale : 0),
                                       I(c.colid), I(thisOffset), I(0), I(0), I(c.identity ? 1 : 0), I(c.defaultId),
                                       I(checkOf(tb, c.colid)), I(0), I(c.colid), N(), I(thisOffset),
                                       chars ? I(872468488) : N(), I(0), I(status), I(bi->xtype), I(usertype), N(),
                                       I(prec), scale, I(0), I(0), I(c.nullable ? 1 : 0),
                                       chars ? S("SQL_Latin1_General_CP1_CI_AS") : N()});
        }
    }

    static int checkOf(const TableDef& tb, int colid)
    {
        for (const CheckDef& c : tb.checks) if (c.colid == colid && colid > 0) return c.id;
        return 0;
    }

    void writeIndexes(DatabaseDef& d, const TableDef& tb)
    {
        long long rows = tb.rowCount;
        long long pages = rows == 0 ? 0 : rows / 40 + 1;
        int minlen = 4;
        for (const ColumnDef& c : tb.columns) { const BaseTypeInfo* bi = baseTypeInfo(c.type.base); if (!bi->variable && !isLobType(c.type.base)) minlen += storageLength(c.type); }
        auto row = [&](int indid, int status, int keycnt, const std::string& name, long long dp) {
            writeRow(d, "sysindexes", {I(tb.id), I(status), B(std::string(6, '\0')), I(indid), B(std::string(6, '\0')), I(minlen),
                                       I(keycnt), I(1), I(dp), I(dp + (dp ? 2 : 0)), I(dp + (dp ? 1 : 0)), I(rows), I(0), I(0), I(0),
                                       I(8060), I(0), I(0), I(0), I(0), B(std::string(6, '\0')), I(0), I(0), I(0), N(), S(name), N(),
                                       I(8000), I(rows)});
        };
        bool clustered = hasClustered(tb);
        if (!clustered) row(0, 0, 0, tb.name, pages);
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
            row(ix.indid, status, static_cast<int>(ix.colids.size()), ix.name, ix.indid == 1 ? pages : ix.statistics ? 0 : rows / 200 + 1);
            for (size_t k = 0; k < ix.colids.size(); ++k)
                writeRow(d, "sysindexkeys", {I(tb.id), I(ix.indid), I(ix.colids[k]), I(static_cast<long long>(k) + 1)});
        }
        bool lob = false;
        for (const ColumnDef& c : tb.columns) lob = lob || isLobType(c.type.base);
        if (lob) row(255, 0, 0, "t" + tb.name, rows ? rows / 10 + 1 : 0);
    }

    void writeForeignKeys(DatabaseDef& d, const TableDef& tb)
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
                writeRow(d, "sysforeignkeys", {I(fk.id), I(tb.id), I(fk.refTableId), I(fk.colids[k]), I(fk.refColids[k]), I(static_cast<long long>(k) + 1)});
            std::vector<Cell> r = {I(fk.id), I(tb.id), I(fk.refTableId), I(rkeyindid), I(static_cast<long long>(fk.colids.size())),
                                   B(std::string(32, '\0')), B(std::string(32, '\0')), I(0), I(0)};
            for (int k = 0; k < 16; ++k) r.push_back(I(k < static_cast<int>(fk.colids.size()) ? fk.colids[k] : 0));
            for (int k = 0; k < 16; ++k) r.push_back(I(k < static_cast<int>(fk.refColids.size()) ? fk.refColids[k] : 0));
            writeRow(d, "sysreferences", r);
        }
    }

    void writeComments(DatabaseDef& d, const TableDef& tb)
    {
        for (const CheckDef& c : tb.checks) {
            // Long definitions continue over several rows of at most 4000 characters each.
            std::string rest = c.text;
            int colid = 1;
            do {
                std::string part = utf8Prefix(rest, 4000);
                rest = rest.substr(part.size());
                writeRow(d, "syscomments", {I(c.id), I(0), I(colid++), I(0), B(part), I(2), I(0), I(0), I(0), S(part)});
            } while (!rest.empty());
        }
    }

    void writeTypes(DatabaseDef& d)
    {
        for (const BaseTypeInfo& b : baseTypes()) {
            bool chars = isCharType(b.name);
            writeRow(d, "systypes", {S(b.name), I(b.xtype), I(0), I(b.xtype), I(b.length), I(b.hasPrecision ? 38 : b.prec <= 255 ? b.prec : 0),
                                     I(b.hasPrecision ? 38 : b.scale > 0 ? b.scale : 0), I(0), I(0), I(4), I(0),
                                     chars ? I(872468488) : N(), I(b.usertype), I(b.variable ? 1 : 0), I(1), I(b.xtype), N(),
                                     I(b.prec), b.scale >= 0 ? I(b.scale) : N(), chars ? S("SQL_Latin1_General_CP1_CI_AS") : N()});
        }
        writeRow(d, "systypes", {S("sysname"), I(231), I(0), I(256), I(256), I(0), I(0), I(0), I(0), I(4), I(0), I(872468488),
                                 I(18), I(1), I(0), I(39), N(), I(128), N(), S("SQL_Latin1_General_CP1_CI_AS")});
        for (const UserTypeDef& u : d.types) {
            const BaseTypeInfo* b = baseTypeInfo(u.type.base);
            bool chars = isCharType(u.type.base);
            int prec = b->hasLength ? u.type.length : b->hasPrecision ? u.type.precision : b->prec;
            writeRow(d, "systypes", {S(u.name), I(b->xtype), I(0), I(u.xusertype), I(storageLength(u.type)),
                                     I(b->hasPrecision ? u.type.precision : 0), I(b->hasPrecision ? u.type.scale : 0), I(0), I(0),
                                     I(u.uid), I(0), chars ? I(872468488) : N(), I(u.xusertype), I(b->variable ? 1 : 0),
                                     I(u.nullable ? 1 : 0), I(b->xtype), N(), I(prec), b->hasPrecision ? I(u.type.scale) : N(),
                                     chars ? S("SQL_Latin1_General_CP1_CI_AS") : N()});
        }
    }

    void writeUsers(DatabaseDef& d)
    {
        for (const UserDef& u : d.users) {
            const LoginDef* l = u.login.empty() ? nullptr : cat.login(u.login);
            std::string sid = u.uid == 1 ? std::string(1, '\x01') : l ? l->sid : u.uid == 2 ? std::string(1, '\0') : std::string();
            writeRow(d, "sysusers", {I(u.uid), I(u.uid == 1 || l ? 2 : 0), S(u.name), sid.empty() ? N() : B(sid), B(std::string(1, '\0')),
                                     S(kCreateDate), S(kCreateDate), I(0), N(), I(0), N(), I(u.hasDbAccess ? 1 : 0),
                                     I(l || u.uid == 1 ? 1 : 0), I(0), I(0), I(0), I(1), I(0), I(0), I(0)});
        }
        // public and the fixed roles, as every database has them.
        for (const RoleInfo& r : databaseRoles())
            writeRow(d, "sysusers", {I(r.uid), I(0), S(r.name), r.uid == 0 ? B(std::string(1, '\x01')) : N(), N(), S(kCreateDate),
                                     S(kCreateDate), I(0), N(), I(r.uid), N(), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(1),
                                     I(0)});
    }

    void finish()
    {
        for (const auto& dptr : cat.databases) {
            DatabaseDef& d = *dptr;
            for (const auto& tb : d.tables) {
                if (tb->system) continue;
                sqlite3_stmt* st = nullptr;
                std::string sql = "SELECT count(*) FROM " + quoteSqlite(tb->sqliteName);
                sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
                if (sqlite3_step(st) == SQLITE_ROW) tb->rowCount = sqlite3_column_int64(st, 0);
                sqlite3_finalize(st);
            }
            for (const ObjectRef& o : d.objects) writeObject(d, o);
            for (const auto& tb : d.tables) {
                writeColumns(d, *tb);
                if (!tb->system) {
                    writeIndexes(d, *tb);
                    writeForeignKeys(d, *tb);
                    writeComments(d, *tb);
                }
            }
            writeTypes(d);
            writeUsers(d);
            std::string p = quoteSqlite(d.catalogTable(""));
            auto idx = [&](const std::string& table, const std::string& cols) {
                exec("CREATE INDEX " + quoteSqlite(d.catalogTable(table) + "_ix_" + cols) + " ON " + quoteSqlite(d.catalogTable(table)) + " (" + cols + ")");
            };
            idx("sysobjects", "id");
            idx("sysobjects", "parent_obj");
            idx("syscolumns", "id");
            idx("sysindexes", "id");
            idx("sysindexkeys", "id");
            idx("sysforeignkeys", "constid");
            idx("sysforeignkeys", "fkeyid");
            idx("sysreferences", "fkeyid");
            idx("syscomments", "id");
        }
        DatabaseDef* master = cat.databaseById(1);
        for (const auto& d : cat.databases) {
            bool system = d->dbid <= 4;
            writeRow(*master, "sysdatabases", {S(d->name), I(d->dbid), B(std::string(1, '\x01')), I(0), I(system ? 8 : 16), I(1090519040),
                                               S(d->crdate), S("1900-01-01 00:00:00.000"), I(0), I(80),
                                               S("C:\\Program Files\\Microsoft SQL Server\\MSSQL\\data\\" + d->name + ".mdf"), I(539)});
        }
        for (const LoginDef& l : cat.logins) {
            writeRow(*master, "syslogins", {B(l.sid), I(9), S(kCreateDate), S(kCreateDate), S(kCreateDate), I(0), I(0), I(0), I(0), I(0),
                                            S(l.name), S(l.defaultDb), N(), S("us_english"), I(0), I(1), I(0), I(0), I(0),
                                            I(l.sysadmin ? 1 : 0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), S(l.name)});
        }
    }
};

FixtureLoader::FixtureLoader(Catalog& catalog, sqlite3* db) : m_impl(new Impl(catalog, db)) {}

FixtureLoader::~FixtureLoader() { delete m_impl; }

void FixtureLoader::createServer()
{
    LoginDef sa;
    sa.name = "sa";
    sa.sysadmin = true;
    sa.sid = std::string(1, '\x01');
    m_impl->cat.logins.push_back(sa);
    for (const char* n : {"master", "tempdb", "model", "msdb"})
        m_impl->createDatabase(n);
}

void FixtureLoader::runScript(const std::string& text)
{
    // GO on a line of its own ends a batch; batches only matter for line numbers here.
    m_impl->cur = m_impl->cat.database("master");
    m_impl->runText(text, 1);
}

void FixtureLoader::finish() { m_impl->finish(); }

} // namespace ts
