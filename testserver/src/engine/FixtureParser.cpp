#include "engine/FixtureParser.h"

#include "engine/DmExecConnections.h"

#include "engine/CatalogWriter.h"
#include "engine/DefinitionText.h"
#include "engine/ExpressionTyper.h"
#include "engine/Grammar.h"
#include "engine/Lexer.h"
#include "engine/ModuleCatalog.h"
#include "engine/ModuleDefinition.h"
#include "engine/SqlFunctions.h"
#include "engine/Values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace ts {

namespace {

std::string hex8(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

} // namespace

FixtureParser::FixtureParser(Catalog& catalog, sqlite3* db, RowLoader& rows) : m_catalog(catalog), m_db(db), m_rows(rows) {}

void FixtureParser::runScript(const std::string& text)
{
    // GO on a line of its own ends a batch; batches matter for line numbers and CREATE SCHEMA.
    m_current = m_catalog.database("master");
    m_batchStart = true;
    m_schemaBatch = false;
    m_batchOffset = 0;
    runText(text, 1);
}

void FixtureParser::runText(const std::string& text, int line)
{
    ScopedTokenSource script(m_in, text, line);
    while (!m_in.atEnd())
        statement();
}

TableDef& FixtureParser::createSessionTable(DatabaseDef& d, const std::string& text, int ownerUid)
{
    m_current = &d;
    m_defaultUid = ownerUid;
    ScopedTokenSource source(m_in, text, 1);
    const size_t before = d.tables.size();
    createTable();
    m_in.acceptOp(";");
    if (!m_in.atEnd())
        m_in.fail("Incorrect syntax near '" + m_in.current().text + "'.");
    if (d.tables.size() != before + 1)
        m_in.fail("The table was not created in the current database.");
    return *d.tables.back();
}

DatabaseDef& FixtureParser::current()
{
    if (!m_current) m_in.fail("No current database: USE one first.");
    return *m_current;
}

NameContext FixtureParser::names() const
{
    NameContext n;
    n.catalog = &m_catalog;
    n.db = m_current;
    n.login = "sa";
    n.sysadmin = true;
    return n;
}

void FixtureParser::exec(const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "SQLite error";
        sqlite3_free(err);
        m_in.fail(m);
    }
}

void FixtureParser::insert()
{
    m_in.acceptWord("INTO");
    TableDef* table = findTable(m_in.multiName());
    m_rows.insert(m_in, *table, names());
}

// GENERATE n ROWS INTO table [(cols)] VALUES (expr, ...): @n is the row number, 1 to n.
void FixtureParser::generate()
{
    int line = m_in.current().line;
    long long rowCount = m_in.number();
    m_in.expectWord("ROWS");
    m_in.expectWord("INTO");
    TableDef* table = findTable(m_in.multiName());
    m_rows.generate(m_in, *table, rowCount, line, names());
}

std::string FixtureParser::newSid()
{
    std::string s;
    int v = m_nextSid++;
    for (int k = 0; k < 16; ++k)
        s += static_cast<char>((v * 37 + k * 11) & 0xFF);
    return s;
}

DatabaseDef& FixtureParser::createDatabase(const std::string& n)
{
    if (m_catalog.database(n)) m_in.fail("Database '" + n + "' already exists. Choose a different database name.");
    auto d = std::make_unique<DatabaseDef>();
    d->dbid = static_cast<int>(m_catalog.databases.size()) + 1;
    d->name = n;
    d->crdate = CatalogWriter::kCreateDate;
    d->schemas = m_catalog.version == ServerVersion::Sql2019;
    d->users.push_back({1, "dbo", "sa", true, {}, "dbo"});
    bool guestOn = nameEq(n, "master") || nameEq(n, "tempdb") || nameEq(n, "msdb");
    d->users.push_back({2, "guest", "", guestOn, {}, "guest"});
    d->users.push_back({3, "INFORMATION_SCHEMA", "", false, {}, ""});
    d->users.push_back({4, d->schemas ? "sys" : "system_function_schema", "", false, {}, ""});
    if (d->schemas) {
        // The schemas every 2005+ database has: one per built-in principal and fixed role, each
        // with its principal's id and owned by it.
        for (const UserDef& u : d->users) d->schemaList.push_back({u.uid, u.name, u.uid});
        for (const RoleInfo& r : databaseRoles())
            if (r.uid != 0) d->schemaList.push_back({r.uid, r.name, r.uid});
    }
    DatabaseDef& ref = *d;
    m_catalog.databases.push_back(std::move(d));
    DatabaseDef* save = m_current;
    m_current = &ref;
    bool saveMode = m_systemMode;
    int saveOwner = m_defaultUid;
    m_systemMode = true;
    m_defaultUid = ref.systemOwner();
    runText(CatalogWriter::systemTablesScript(), 1);
    if (ref.dbid == 1)
        runText(CatalogWriter::masterTablesScript(), 1);
    if (ref.schemas) {
        const size_t before = ref.tables.size();
        runText(CatalogWriter::catalogViewsScript(), 1);
        for (size_t k = before; k < ref.tables.size(); ++k) {
            ref.tables[k]->catalogView = true;
            // The sessions of the moment, not stored rows.
            if (nameEq(ref.tables[k]->name, "dm_exec_connections"))
                exec("DROP TABLE " + quoteSqlite(ref.tables[k]->sqliteName) + "; CREATE VIEW "
                     + quoteSqlite(ref.tables[k]->sqliteName) + " AS SELECT * FROM " + kDmExecConnectionsModule);
        }
    }
    exec(ModuleCatalog::setupSql(ref));
    m_systemMode = saveMode;
    m_defaultUid = saveOwner;
    m_current = save;
    return ref;
}

void FixtureParser::statement()
{
    if (m_in.acceptOp(";")) return;
    const Token& s = m_in.current();
    m_in.setStatementLine(s.line);
    if (m_in.acceptWord("GO")) {
        if (m_in.current().kind == TokKind::Number && m_in.current().line == s.line) m_in.advance();
        m_batchStart = true;
        m_schemaBatch = false;
        // The next batch's text begins on the line after GO.
        const size_t lineEnd = m_in.source().find('\n', m_in.at(m_in.position() - 1).end);
        m_batchOffset = lineEnd == std::string::npos ? m_in.source().size() : lineEnd + 1;
        return;
    }
    // SQL Server reads what follows CREATE SCHEMA in its batch as the schema's own elements; this
    // loader takes the schema alone.
    if (m_schemaBatch) m_in.fail("CREATE SCHEMA must be the only statement in its batch here: end it with GO.");
    const bool first = m_batchStart;
    m_batchStart = false;
    std::string moduleKind;
    if (isModuleCreate(m_in.tokens(), m_in.position(), &moduleKind)) {
        if (!first) m_in.fail(notFirstInBatch(moduleKind).text);
        return createModule();
    }
    if (s.isWord("CREATE") && m_in.at(m_in.position() + 1).isWord("SCHEMA")) {
        if (!first) m_in.fail("'CREATE SCHEMA' must be the first statement in a query batch.");
        m_in.advance();
        m_in.advance();
        m_schemaBatch = true;
        return createSchema();
    }
    if (m_in.acceptWord("CREATE")) {
        if (m_in.acceptWord("LOGIN")) return createLogin();
        if (m_in.acceptWord("DATABASE")) { std::string n = m_in.name(); createDatabase(n); return; }
        if (m_in.acceptWord("USER")) return createUser();
        if (m_in.acceptWord("TYPE")) return createType();
        if (m_in.acceptWord("TABLE")) return createTable();
        if (m_in.acceptWord("STATISTICS")) return createStatistics(false);
        if (m_in.acceptWord("AUTO")) { m_in.expectWord("STATISTICS"); return createStatistics(true); }
        bool unique = m_in.acceptWord("UNIQUE");
        bool clustered = false;
        if (m_in.acceptWord("CLUSTERED")) clustered = true;
        else m_in.acceptWord("NONCLUSTERED");
        if (m_in.acceptWord("INDEX")) return createIndex(unique, clustered);
        m_in.fail("Unsupported CREATE statement.");
    }
    if (m_in.acceptWord("ALTER")) {
        if (m_in.acceptWord("LOGIN")) return alterLogin();
        if (m_in.acceptWord("TABLE")) return alterTable();
        m_in.fail("Unsupported ALTER statement.");
    }
    if (m_in.acceptWord("USE")) {
        std::string n = m_in.name();
        DatabaseDef* d = m_catalog.database(n);
        if (!d) m_in.fail("Database '" + n + "' does not exist.");
        m_current = d;
        return;
    }
    if (m_in.acceptWord("EXEC") || m_in.acceptWord("EXECUTE")) return execProcedure();
    if (m_in.acceptWord("INSERT")) return insert();
    if (m_in.acceptWord("GENERATE")) return generate();
    if (m_in.acceptWord("GRANT")) return grant(Permit::Grant);
    if (m_in.acceptWord("DENY")) return grant(Permit::Deny);
    if (m_in.acceptWord("REVOKE")) return grant(Permit::Revoke);
    if (m_in.acceptWord("SET") || m_in.acceptWord("PRINT")) {
        // Session options have no meaning for the fixture: skip to the end of the line's statement.
        int line = s.line;
        while (m_in.current().kind != TokKind::End && m_in.current().line == line && !m_in.current().isOp(";")) m_in.advance();
        return;
    }
    m_in.fail("Unsupported statement near '" + s.text + "'.");
}

void FixtureParser::createLogin()
{
    std::string n = m_in.name();
    LoginDef l;
    l.name = n;
    l.sid = newSid();
    bool exists = m_catalog.login(n) != nullptr;
    if (m_in.acceptWord("FROM")) {
        // A Windows login: DOMAIN\name, no password; its options are optional.
        m_in.expectWord("WINDOWS");
        if (n.find('\\') == std::string::npos)
            m_in.fail("Windows NT user or group '" + n + "' not found. Check the name again.");
        l.windows = true;
        if (m_in.current().isWord("WITH"))
            parseLoginOptions(l);
        if (exists) m_in.fail("The server principal '" + n + "' already exists.");
        m_catalog.logins.push_back(l);
        return;
    }
    parseLoginOptions(l);
    if (exists) {
        // sa exists from the start: CREATE LOGIN sa only sets its password and default database.
        if (!nameEq(n, "sa")) m_in.fail("The server principal '" + n + "' already exists.");
        for (LoginDef& e : m_catalog.logins)
            if (nameEq(e.name, n)) { e.password = l.password; e.defaultDb = l.defaultDb; }
        return;
    }
    m_catalog.logins.push_back(l);
}

void FixtureParser::parseLoginOptions(LoginDef& l)
{
    m_in.expectWord("WITH");
    do {
        std::string opt = upper(m_in.name());
        m_in.expectOp("=");
        if (opt == "PASSWORD") {
            if (m_in.current().kind != TokKind::String) m_in.fail("PASSWORD needs a string.");
            l.password = m_in.take().text;
        } else if (opt == "DEFAULT_DATABASE") {
            l.defaultDb = m_in.name();
        } else {
            m_in.advance();    // CHECK_POLICY = OFF and the like
        }
    } while (m_in.acceptOp(","));
}

void FixtureParser::alterLogin()
{
    std::string n = m_in.name();
    LoginDef* target = nullptr;
    for (LoginDef& e : m_catalog.logins)
        if (nameEq(e.name, n)) target = &e;
    if (!target) m_in.fail("Cannot alter the login '" + n + "', because it does not exist.");
    LoginDef copy = *target;
    parseLoginOptions(copy);
    *target = copy;
}

void FixtureParser::createUser()
{
    DatabaseDef& d = current();
    std::string n = m_in.name();
    std::string login = n;
    if (m_in.acceptWord("FOR") || m_in.acceptWord("FROM")) {
        m_in.expectWord("LOGIN");
        login = m_in.name();
    } else if (m_in.acceptWord("WITHOUT")) {
        m_in.expectWord("LOGIN");
        login.clear();
    }
    std::string defaultSchema = "dbo";
    if (m_in.acceptWord("WITH")) {
        do {
            std::string opt = upper(m_in.name());
            m_in.expectOp("=");
            std::string value = m_in.name();
            if (opt == "DEFAULT_SCHEMA") defaultSchema = value;
        } while (m_in.acceptOp(","));
    }
    if (d.user(n) || databaseRole(n)) m_in.fail("User, group, or role '" + n + "' already exists in the current database.");
    if (!login.empty() && !m_catalog.login(login)) m_in.fail("'" + login + "' is not a valid login or you do not have permission.");
    d.users.push_back({d.nextUid++, n, login, true, {}, defaultSchema});
}

// CREATE SCHEMA name [AUTHORIZATION owner]: 2019 only; the owner a user or a fixed role, dbo by default.
void FixtureParser::createSchema()
{
    DatabaseDef& d = current();
    if (!d.schemas) m_in.fail("CREATE SCHEMA needs the 2019 server version (--version 2019).");
    std::string n = m_in.name();
    int owner = 1;
    if (m_in.acceptWord("AUTHORIZATION")) {
        std::string o = m_in.name();
        if (const UserDef* u = d.user(o)) owner = u->uid;
        else if (const RoleInfo* r = databaseRole(o); r && r->uid != 0) owner = r->uid;
        else m_in.fail("Cannot find the user '" + o + "', because it does not exist or you do not have permission.");
    }
    if (d.schema(n)) m_in.fail("There is already an object named '" + n + "' in the database.");
    d.schemaList.push_back({d.nextSchemaId++, n, owner});
}

// GRANT | DENY SELECT ON table TO grantee, ...; REVOKE SELECT ON table FROM grantee, ...
// A grantee is a user, a fixed role or public. Other permissions than SELECT mean nothing on a
// read-only server and are accepted without effect.
void FixtureParser::grant(Permit how)
{
    DatabaseDef& d = current();
    if (how != Permit::Revoke && m_in.acceptWord("CONNECT")) {
        m_in.expectWord("TO");
        do {
            std::string u = m_in.name();
            bool found = false;
            for (UserDef& x : d.users)
                if (nameEq(x.name, u)) { x.hasDbAccess = how == Permit::Grant; found = true; }
            if (!found) m_in.fail("Cannot find the user '" + u + "', because it does not exist or you do not have permission.");
        } while (m_in.acceptOp(","));
        return;
    }
    bool select = false;
    do {
        std::string perm = upper(m_in.name());
        if (perm == "SELECT") select = true;
        else if (perm != "INSERT" && perm != "UPDATE" && perm != "DELETE" && perm != "REFERENCES")
            m_in.fail("Unsupported permission '" + perm + "'.");
    } while (m_in.acceptOp(","));
    m_in.expectWord("ON");
    std::vector<std::string> parts = m_in.multiName();
    TableDef* tab = findTable(parts);
    if (how == Permit::Revoke) { if (!m_in.acceptWord("FROM")) m_in.expectWord("TO"); }
    else m_in.expectWord("TO");
    do {
        std::string u = m_in.name();
        int uid = 0;
        if (const RoleInfo* r = databaseRole(u)) uid = r->uid;
        else if (const UserDef* ud = d.user(u)) uid = ud->uid;
        else m_in.fail("Cannot find the user '" + u + "', because it does not exist or you do not have permission.");
        if (!select) continue;
        auto drop = [uid](std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), uid), v.end()); };
        drop(tab->grantedUids);
        drop(tab->deniedUids);
        if (how == Permit::Grant) tab->grantedUids.push_back(uid);
        if (how == Permit::Deny) tab->deniedUids.push_back(uid);
    } while (m_in.acceptOp(","));
}

// EXEC sp_addrolemember 'role', 'user': a member of a fixed database role.
void FixtureParser::addRoleMember()
{
    DatabaseDef& d = current();
    auto text = [&]() {
        if (m_in.current().kind != TokKind::String && !m_in.current().isName()) m_in.fail("sp_addrolemember needs a role and a user.");
        return m_in.take().text;
    };
    std::string role = text();
    m_in.expectOp(",");
    std::string user = text();
    const RoleInfo* r = databaseRole(role);
    if (!r || r->uid == 0) m_in.fail("The role '" + role + "' does not exist in the current database.");
    UserDef* member = nullptr;
    for (UserDef& x : d.users)
        if (nameEq(x.name, user)) member = &x;
    if (!member) m_in.fail("User or role '" + user + "' does not exist in this database.");
    if (member->uid == 1) m_in.fail("Cannot use the special principal 'dbo'.");
    if (std::find(member->roles.begin(), member->roles.end(), r->uid) == member->roles.end())
        member->roles.push_back(r->uid);
}

// EXEC sp_addtype name, 'basetype', 'NULL' | 'NOT NULL': the older spelling of CREATE TYPE.
void FixtureParser::execProcedure()
{
    std::string proc = m_in.name();
    if (nameEq(proc, "sp_addrolemember")) return addRoleMember();
    if (!nameEq(proc, "sp_addtype")) m_in.fail("Unsupported procedure '" + proc + "' in a fixture.");
    DatabaseDef& d = current();
    UserTypeDef u;
    u.name = m_in.name();
    m_in.expectOp(",");
    if (m_in.current().kind != TokKind::String && !m_in.current().isName()) m_in.fail("sp_addtype needs a base type.");
    std::vector<Token> tt = tokenize(m_in.take().text);
    size_t k = 0;
    if (!parseTypeName(tt, k, &d, u.type, nullptr) || tt[k].kind != TokKind::End) m_in.fail("Unknown base type for sp_addtype.");
    if (m_in.acceptOp(",")) {
        if (m_in.current().kind != TokKind::String) m_in.fail("sp_addtype needs 'NULL' or 'NOT NULL'.");
        u.nullable = upper(m_in.take().text) != "NOT NULL";
    }
    if (d.type(u.name)) m_in.fail("The type '" + u.name + "' already exists.");
    u.xusertype = 257 + static_cast<int>(d.types.size());
    d.types.push_back(u);
}

// The module takes the rest of its batch, up to a GO that stands at the start of a line, and keeps
// the batch's whole text: comments before CREATE too, as SQL Server keeps what the client sent.
void FixtureParser::createModule()
{
    const std::vector<Token>& toks = m_in.tokens();
    const size_t b = m_in.position();
    size_t e = b;
    while (toks[e].kind != TokKind::End &&
           !(toks[e].isWord("GO") && (e == 0 || toks[e - 1].line < toks[e].line) &&
             (toks[e + 1].kind == TokKind::End || toks[e + 1].line > toks[e].line || toks[e + 1].kind == TokKind::Number)))
        ++e;
    const std::string& src = m_in.source();
    size_t textEnd = src.size();
    if (toks[e].kind != TokKind::End) {
        const size_t lineStart = src.rfind('\n', toks[e].begin);
        textEnd = lineStart == std::string::npos ? 0 : lineStart;  // the line break before GO is the separator's
        if (textEnd > 0 && src[textEnd - 1] == '\r') --textEnd;
    }
    const size_t textBegin = std::min(m_batchOffset, toks[b].begin);
    const std::string text = src.substr(textBegin, textEnd > textBegin ? textEnd - textBegin : 0);
    try {
        const ModuleDefinition m = parseModuleDefinition(toks, b, e);
        ModuleCatalog::create(m_catalog, current(), m_db, toks, m, text, m_defaultUid, names(), CatalogWriter::kCreateDate, nullptr);
    } catch (const SqlError& err) {
        m_in.fail(err.text, err.line);
    }
    m_in.moveTo(e);
}

void FixtureParser::createType()
{
    DatabaseDef& d = current();
    std::string n = m_in.name();
    m_in.expectWord("FROM");
    UserTypeDef u;
    u.name = n;
    if (!m_in.parseType(&d, u.type, nullptr)) m_in.fail("Unknown base type near '" + m_in.current().text + "'.");
    if (m_in.acceptWord("NOT")) { m_in.expectWord("NULL"); u.nullable = false; }
    else m_in.acceptWord("NULL");
    if (d.type(n)) m_in.fail("The type '" + n + "' already exists.");
    u.xusertype = 257 + static_cast<int>(d.types.size());
    d.types.push_back(u);
}

// The database and owner a [db.][owner.]name names; dbo (uid 1) when no owner is given.
std::pair<DatabaseDef*, int> FixtureParser::databaseAndOwner(const std::vector<std::string>& parts)
{
    DatabaseDef* d = &current();
    if (parts.size() == 3 && !parts[0].empty()) {
        d = m_catalog.database(parts[0]);
        if (!d) m_in.fail("Database '" + parts[0] + "' does not exist.");
    }
    int uid = m_defaultUid;
    if (parts.size() >= 2 && !parts[parts.size() - 2].empty()) {
        std::optional<int> owner = d->ownerId(parts[parts.size() - 2]);
        if (!owner) m_in.fail("The specified schema name \"" + parts[parts.size() - 2] + "\" does not exist.");
        uid = *owner;
    }
    return {d, uid};
}

TableDef* FixtureParser::findTable(const std::vector<std::string>& parts)
{
    auto [d, uid] = databaseAndOwner(parts);
    TableDef* tab = d->table(parts.back(), uid);
    if (!tab && parts.size() == 1)
        for (const auto& x : d->tables)
            if (nameEq(x->name, parts.back()) && isVisible(*x)) { tab = x.get(); break; }
    if (!tab) m_in.fail("Invalid object name '" + parts.back() + "'.");
    if (tab->view) m_in.fail("A fixture writes rows into tables only; '" + parts.back() + "' is a view.");
    return tab;
}

std::string FixtureParser::autoName(const char* prefix, const TableDef& tab, const std::string& middle, int id)
{
    std::string s = std::string(prefix) + "__" + utf8Prefix(tab.name, 9) + "__";
    if (!middle.empty()) s += utf8Prefix(middle, 5) + "__";
    return s + hex8(id);
}

void FixtureParser::addObject(DatabaseDef& d, int id, const std::string& n, int uid, const std::string& xtype, int parent, TableDef* tab)
{
    if (!m_systemMode && d.objectByName(n, uid))
        m_in.fail("There is already an object named '" + n + "' in the database.");
    d.objects.push_back({id, n, uid, xtype, parent, tab});
}

void FixtureParser::createTable()
{
    std::vector<std::string> parts = m_in.multiName();
    auto [d, uid] = databaseAndOwner(parts);
    auto tab = std::make_unique<TableDef>();
    TableDef& tb = *tab;
    tb.name = parts.back();
    tb.uid = uid;
    tb.system = m_systemMode;
    tb.crdate = CatalogWriter::kCreateDate;
    tb.id = m_systemMode ? CatalogWriter::systemTableId(tb.name) : d->allocateId();
    tb.sqliteName = m_systemMode ? d->catalogTable(tb.name) : "t" + std::to_string(d->dbid) + "_" + std::to_string(tb.id);
    addObject(*d, tb.id, tb.name, uid, m_systemMode ? "S" : "U", 0, &tb);
    d->tables.push_back(std::move(tab));
    m_in.expectOp("(");
    std::vector<std::function<void()>> deferred;
    do {
        if (isConstraintStart(m_in.current())) {
            tableConstraint(*d, tb, deferred);
        } else {
            columnDef(*d, tb, deferred);
        }
    } while (m_in.acceptOp(","));
    const int closeLine = m_in.current().line;
    m_in.expectOp(")");
    // A computed column may read columns that come after it; its type decides its keys' rules.
    std::vector<std::string> generated(tb.columns.size());
    for (ColumnDef& c : tb.columns)
        if (c.computed) generated[c.colid - 1] = typeComputed(*d, tb, c, closeLine);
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
        // SQLite computes a computed column itself, a PERSISTED one stored as SQL Server stores it.
        if (c.computed)
            sql += " GENERATED ALWAYS AS (ts_convert(" + quoteLiteral(c.type.base) + ", " + std::to_string(c.type.length) + ", " +
                   std::to_string(c.type.precision) + ", " + std::to_string(c.type.scale) + ", " + generated[k] + ", NULL)) " +
                   (c.persisted ? "STORED" : "VIRTUAL");
        if (!c.nullable) sql += " NOT NULL";
        if (isCharType(c.type.base) || c.type.base == "uniqueidentifier") sql += std::string(" COLLATE ") + kCollation;
    }
    sql += ")";
    exec(sql);
}

void FixtureParser::columnDef(DatabaseDef& d, TableDef& tb, std::vector<std::function<void()>>& deferred)
{
    ColumnDef c;
    c.name = m_in.name();
    c.colid = static_cast<int>(tb.columns.size()) + 1;
    if (m_in.acceptWord("AS")) return computedColumn(d, tb, c, deferred);
    std::string alias;
    if (!m_in.parseType(&d, c.type, &alias)) m_in.fail("Column, parameter, or variable #" + std::to_string(c.colid) + ": Cannot find data type " + m_in.current().text + ".");
    const BaseTypeInfo* bi = baseTypeInfo(c.type.base);
    c.xusertype = bi ? bi->xtype : 0;
    if (!alias.empty()) {
        c.userType = alias;
        // sysname is nvarchar(128) that is not nullable unless the column says NULL.
        if (alias == "sysname") { c.xusertype = 256; c.nullable = false; }
        else if (const UserTypeDef* u = d.type(alias)) { c.xusertype = u->xusertype; c.nullable = u->nullable; }
    }
    if (tb.column(c.name)) m_in.fail("Column names in each table must be unique. Column name '" + c.name + "' in table '" + tb.name + "' is specified more than once.");
    bool explicitNull = false;
    while (true) {
        if (m_in.acceptWord("COLLATE")) { m_in.name(); continue; }
        if (m_in.acceptWord("IDENTITY")) {
            c.identity = true;
            c.nullable = false;
            if (m_in.acceptOp("(")) {
                c.seed = m_in.number();
                m_in.expectOp(",");
                c.increment = m_in.number();
                m_in.expectOp(")");
            }
            continue;
        }
        if (m_in.acceptWord("ROWGUIDCOL")) continue;
        if (m_in.acceptWord("NOT")) {
            if (m_in.acceptWord("FOR")) { m_in.expectWord("REPLICATION"); continue; }
            m_in.expectWord("NULL");
            c.nullable = false;
            explicitNull = true;
            continue;
        }
        if (m_in.acceptWord("NULL")) { c.nullable = true; explicitNull = true; continue; }
        std::string cname;
        if (m_in.acceptWord("CONSTRAINT")) cname = m_in.name();
        if (m_in.acceptWord("DEFAULT")) {
            size_t b = m_in.position();
            skipExpression();
            std::string text = m_in.sourceText(b, m_in.position());
            bool wrapped = m_in.at(b).isOp("(") && m_in.matchParen(b) == m_in.position() - 1;
            c.defaultText = wrapped ? text : "(" + text + ")";
            if (d.schemas)
                if (std::optional<std::string> decoded = decodedDefinition(text, tb)) c.defaultText = *decoded;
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
        if (m_in.current().isWord("PRIMARY") || m_in.current().isWord("UNIQUE")) {
            bool pk = m_in.acceptWord("PRIMARY");
            if (pk) m_in.expectWord("KEY"); else m_in.expectWord("UNIQUE");
            int clustered = clusterOption();
            int colid = c.colid;
            if (pk) { c.nullable = false; }
            deferred.push_back([this, &d, &tb, pk, clustered, colid, cname]() {
                keyConstraint(d, tb, pk, clustered, {colid}, cname);
            });
            continue;
        }
        if (m_in.current().isWord("REFERENCES") || m_in.current().isWord("FOREIGN")) {
            if (m_in.acceptWord("FOREIGN")) m_in.expectWord("KEY");
            m_in.expectWord("REFERENCES");
            std::vector<std::string> ref = m_in.multiName();
            std::vector<std::string> refCols;
            if (m_in.acceptOp("(")) { do refCols.push_back(m_in.name()); while (m_in.acceptOp(",")); m_in.expectOp(")"); }
            referentialActions();
            std::string colName = c.name;
            int line = m_in.at(m_in.position() - 1).line;
            deferred.push_back([this, &d, &tb, ref, refCols, colName, cname, line]() {
                foreignKey(d, tb, {colName}, ref, refCols, cname, line);
            });
            continue;
        }
        if (m_in.acceptWord("CHECK")) {
            m_in.acceptWord("NOT") && m_in.acceptWord("FOR") && m_in.acceptWord("REPLICATION");
            if (!m_in.current().isOp("(")) m_in.fail("CHECK needs a parenthesised condition.");
            size_t b = m_in.position();
            m_in.moveTo(m_in.matchParen(m_in.position()) + 1);
            std::string text = m_in.sourceText(b, m_in.position());
            int colid = c.colid;
            std::string colName = c.name;
            deferred.push_back([this, &d, &tb, text, colid, colName, cname]() { check(d, tb, text, colid, colName, cname); });
            continue;
        }
        if (!cname.empty()) m_in.fail("Expected a constraint after CONSTRAINT " + cname + ".");
        break;
    }
    (void)explicitNull;
    tb.columns.push_back(c);
}

void FixtureParser::computedColumn(DatabaseDef& d, TableDef& tb, ColumnDef& c, std::vector<std::function<void()>>& deferred)
{
    if (tb.column(c.name)) m_in.fail("Column names in each table must be unique. Column name '" + c.name + "' in table '" + tb.name + "' is specified more than once.");
    c.computed = true;
    // The expression runs to the first , or ) at its depth, or to what may follow it.
    const size_t b = m_in.position();
    while (m_in.current().kind != TokKind::End) {
        const Token& t = m_in.current();
        if (t.isOp("(")) { m_in.moveTo(m_in.matchParen(m_in.position()) + 1); continue; }
        if (t.isOp(",") || t.isOp(")") || t.isWord("PERSISTED") || isConstraintStart(t) || t.isWord("REFERENCES") ||
            t.isWord("DEFAULT") || t.isWord("IDENTITY") || t.isWord("COLLATE"))
            break;
        if (t.isWord("NOT") && m_in.at(m_in.position() + 1).isWord("NULL") && !m_in.at(m_in.position() - 1).isWord("IS")) break;
        m_in.advance();
    }
    if (m_in.position() == b) m_in.fail("Incorrect syntax near '" + m_in.current().text + "'.");
    c.computedExpression = m_in.sourceText(b, m_in.position());
    const bool wrapped = m_in.at(b).isOp("(") && m_in.matchParen(b) == m_in.position() - 1;
    c.computedText = wrapped ? c.computedExpression : "(" + c.computedExpression + ")";
    // SQL Server 2000 takes only keys on a computed column; 2005 and later also CHECK, FOREIGN KEY
    // and NOT NULL, once the column is PERSISTED.
    const std::string onlyKeys = d.schemas
        ? "Only UNIQUE or PRIMARY KEY constraints can be created on computed columns, while CHECK, FOREIGN KEY, and NOT NULL constraints require that computed columns also be persisted."
        : "Only UNIQUE or PRIMARY KEY constraints are allowed on computed columns.";
    bool notNull = false;
    while (true) {
        if (m_in.current().isWord("PERSISTED")) {
            if (!d.schemas) m_in.fail("Incorrect syntax near 'PERSISTED'.");
            m_in.advance();
            c.persisted = true;
            if (m_in.acceptWord("NOT")) { m_in.expectWord("NULL"); notNull = true; }
            continue;
        }
        if (m_in.current().isWord("NOT") && m_in.at(m_in.position() + 1).isWord("NULL")) m_in.fail(onlyKeys);
        std::string cname;
        if (m_in.acceptWord("CONSTRAINT")) cname = m_in.name();
        if (m_in.current().isWord("PRIMARY") || m_in.current().isWord("UNIQUE")) {
            const bool pk = m_in.acceptWord("PRIMARY");
            if (pk) m_in.expectWord("KEY"); else m_in.expectWord("UNIQUE");
            const int clustered = clusterOption();
            const int colid = c.colid;
            const int line = m_in.at(m_in.position() - 1).line;
            deferred.push_back([this, &d, &tb, pk, clustered, colid, cname, line]() {
                computedKeyColumn(d, tb, tb.columns[colid - 1], pk, line);
                keyConstraint(d, tb, pk, clustered, {colid}, cname);
            });
            continue;
        }
        const Token& t = m_in.current();
        if (t.isWord("CHECK") || t.isWord("REFERENCES") || t.isWord("FOREIGN")) {
            if (!c.persisted) m_in.fail(onlyKeys);
            m_in.fail("This test server takes only PRIMARY KEY and UNIQUE constraints on a computed column.");
        }
        if (t.isWord("DEFAULT") || t.isWord("IDENTITY") || t.isWord("COLLATE") || t.isWord("NULL"))
            m_in.fail("Incorrect syntax near the keyword '" + t.text + "'.");
        if (!cname.empty()) m_in.fail("Expected a constraint after CONSTRAINT " + cname + ".");
        break;
    }
    c.nullable = !notNull;
    tb.columns.push_back(c);
}

namespace {

// Functions whose value changes from call to call: SQL Server neither persists nor indexes them.
bool isNondeterministic(const Token& t)
{
    static const char* words[] = {"GETDATE", "GETUTCDATE", "CURRENT_TIMESTAMP", "NEWID", "RAND", "SYSDATETIME", "SYSUTCDATETIME"};
    if (t.kind == TokKind::Variable) return true;
    for (const char* w : words)
        if (t.isWord(w)) return true;
    return false;
}

// SQL Server takes most expressions as nullable even over NOT NULL columns (an overflow gives NULL);
// ISNULL with a value that is never NULL is not, and neither is a column or a constant on its own.
bool keepsNullability(const std::vector<Token>& et, size_t begin, size_t end)
{
    while (end - begin >= 2 && et[begin].isOp("(") && closingParen(et, begin, end) == end - 1) { ++begin; --end; }
    if (end - begin == 1) return true;
    return et[begin].isWord("ISNULL") && et[begin + 1].isOp("(") && closingParen(et, begin + 1, end) == end - 1;
}

} // namespace

std::string FixtureParser::typeComputed(DatabaseDef& d, TableDef& tb, ColumnDef& c, int line)
{
    std::vector<Token> et;
    try {
        et = tokenize(c.computedExpression);
    } catch (const LexError& e) {
        m_in.fail(e.message, line);
    }
    const size_t end = et.size() - 1;
    bool deterministic = true;
    for (size_t k = 0; k < end; ++k) {
        deterministic = deterministic && !isNondeterministic(et[k]);
        if (!et[k].isName() || (k + 1 < end && et[k + 1].isOp("("))) continue;
        if (const ColumnDef* other = tb.column(et[k].text); other && other->computed)
            m_in.fail("Computed column '" + other->name + "' in table '" + tb.name + "' is not allowed to be used in another computed-column definition.", line);
    }
    if (!deterministic) {
        if (c.persisted) m_in.fail("Computed column '" + c.name + "' in table '" + tb.name + "' cannot be persisted because the column is non-deterministic.", line);
        m_in.fail("This test server computes deterministic computed columns only: '" + c.name + "' is not.", line);
    }
    TypeScopes scopes;
    TypeScope scope;
    scope.tables.push_back({tb.name, &tb});
    ExpressionTyper typer(et, scopes, &d);
    std::optional<ExprType> t = typer.typeOf(0, end, scope);
    if (!t) m_in.fail("The computed column '" + c.name + "' reads an unknown column or an expression this test server cannot type.", line);
    c.type = t->type.base.empty() ? TypeDesc{"int", 0, 0, 0} : t->type;     // NULL alone is an int, as in a select list
    const BaseTypeInfo* bi = baseTypeInfo(c.type.base);
    if (!bi) m_in.fail("The computed column '" + c.name + "' has a type this test server cannot store.", line);
    c.xusertype = bi->xtype;
    if (c.nullable) c.nullable = keepsNullability(et, 0, end) ? t->nullable : true;
    if (d.schemas)
        if (std::optional<std::string> decoded = decodedDefinition(c.computedExpression, tb)) c.computedText = *decoded;
    try {
        return translateExpression(et, 0, end, names(), TranslateOptions{});
    } catch (const SqlError& e) {
        m_in.fail(e.text, line);
    }
}

void FixtureParser::computedKeyColumn(const DatabaseDef& d, const TableDef& tb, const ColumnDef& c, bool pk, int line)
{
    if (pk && (c.nullable || (d.schemas && !c.persisted))) {
        if (d.schemas)
            m_in.fail("Cannot define PRIMARY KEY constraint on column '" + c.name + "' in table '" + tb.name + "'. The computed column has to be persisted and not nullable.", line);
        m_in.fail("Cannot define PRIMARY KEY constraint on nullable column in table '" + tb.name + "'.", line);
    }
    // SQL Server indexes an imprecise (float, real) computed column only when it is PERSISTED.
    if (!c.persisted && (c.type.base == "float" || c.type.base == "real"))
        m_in.fail("Cannot create index or statistics on table '" + tb.name + "' because the computed column '" + c.name + "' is imprecise and not persisted.", line);
}

void FixtureParser::skipExpression()
{
    // Up to the next , or ) or constraint keyword at this depth.
    while (m_in.current().kind != TokKind::End) {
        if (m_in.current().isOp("(")) { m_in.moveTo(m_in.matchParen(m_in.position()) + 1); continue; }
        if (m_in.current().isOp(",") || m_in.current().isOp(")")) return;
        const Token& at = m_in.current();
        if (isConstraintStart(at) || at.isWord("REFERENCES") || at.isWord("NOT") || at.isWord("NULL") ||
            at.isWord("IDENTITY") || at.isWord("COLLATE"))
            return;
        m_in.advance();
    }
}

int FixtureParser::clusterOption()
{
    if (m_in.acceptWord("CLUSTERED")) return 1;
    if (m_in.acceptWord("NONCLUSTERED")) return 0;
    return -1;
}

void FixtureParser::referentialActions()
{
    while (m_in.current().isWord("ON") || m_in.current().isWord("NOT")) {
        if (m_in.acceptWord("NOT")) { m_in.expectWord("FOR"); m_in.expectWord("REPLICATION"); continue; }
        m_in.advance();
        if (!m_in.acceptWord("DELETE")) m_in.expectWord("UPDATE");
        if (m_in.acceptWord("NO")) m_in.expectWord("ACTION");
        else if (m_in.acceptWord("SET")) { if (!m_in.acceptWord("NULL")) m_in.expectWord("DEFAULT"); }
        else if (!m_in.acceptWord("CASCADE")) m_in.fail("Expected a referential action.");
    }
}

std::vector<int> FixtureParser::columnList(TableDef& tb, bool allowOrder)
{
    std::vector<int> ids;
    m_in.expectOp("(");
    do {
        std::string n = m_in.name();
        const ColumnDef* c = tb.column(n);
        if (!c) m_in.fail("Column name '" + n + "' does not exist in the target table or view.");
        ids.push_back(c->colid);
        if (allowOrder && !m_in.acceptWord("ASC")) m_in.acceptWord("DESC");
    } while (m_in.acceptOp(","));
    m_in.expectOp(")");
    return ids;
}

void FixtureParser::tableConstraint(DatabaseDef& d, TableDef& tb, std::vector<std::function<void()>>& deferred)
{
    std::string cname;
    if (m_in.acceptWord("CONSTRAINT")) cname = m_in.name();
    if (m_in.current().isWord("PRIMARY") || m_in.current().isWord("UNIQUE")) {
        bool pk = m_in.acceptWord("PRIMARY");
        if (pk) m_in.expectWord("KEY"); else m_in.expectWord("UNIQUE");
        int clustered = clusterOption();
        std::vector<std::string> cols;
        m_in.expectOp("(");
        do { cols.push_back(m_in.name()); if (!m_in.acceptWord("ASC")) m_in.acceptWord("DESC"); } while (m_in.acceptOp(","));
        m_in.expectOp(")");
        skipWith();
        int line = m_in.at(m_in.position() - 1).line;
        deferred.push_back([this, &d, &tb, pk, clustered, cols, cname, line]() {
            std::vector<int> ids;
            for (const std::string& n : cols) {
                const ColumnDef* c = tb.column(n);
                if (!c) m_in.fail("Column name '" + n + "' does not exist in the target table or view.", line);
                ids.push_back(c->colid);
                if (c->computed) computedKeyColumn(d, tb, *c, pk, line);
                else if (pk) for (ColumnDef& x : tb.columns) if (x.colid == c->colid) x.nullable = false;
            }
            keyConstraint(d, tb, pk, clustered, ids, cname);
        });
        return;
    }
    if (m_in.acceptWord("FOREIGN")) {
        m_in.expectWord("KEY");
        std::vector<std::string> cols;
        m_in.expectOp("(");
        do cols.push_back(m_in.name()); while (m_in.acceptOp(","));
        m_in.expectOp(")");
        m_in.expectWord("REFERENCES");
        std::vector<std::string> ref = m_in.multiName();
        std::vector<std::string> refCols;
        if (m_in.acceptOp("(")) { do refCols.push_back(m_in.name()); while (m_in.acceptOp(",")); m_in.expectOp(")"); }
        referentialActions();
        int line = m_in.at(m_in.position() - 1).line;
        deferred.push_back([this, &d, &tb, cols, ref, refCols, cname, line]() { foreignKey(d, tb, cols, ref, refCols, cname, line); });
        return;
    }
    if (m_in.acceptWord("CHECK")) {
        m_in.acceptWord("NOT") && m_in.acceptWord("FOR") && m_in.acceptWord("REPLICATION");
        if (!m_in.current().isOp("(")) m_in.fail("CHECK needs a parenthesised condition.");
        size_t b = m_in.position();
        m_in.moveTo(m_in.matchParen(m_in.position()) + 1);
        std::string text = m_in.sourceText(b, m_in.position());
        deferred.push_back([this, &d, &tb, text, cname]() { check(d, tb, text, 0, "", cname); });
        return;
    }
    m_in.fail("Expected a constraint near '" + m_in.current().text + "'.");
}

void FixtureParser::skipWith()
{
    if (m_in.current().isWord("WITH") && m_in.at(m_in.position() + 1).isOp("(")) { m_in.advance(); m_in.moveTo(m_in.matchParen(m_in.position()) + 1); }
    else if (m_in.acceptWord("WITH")) { while (m_in.current().isName() || m_in.current().isOp("=") || m_in.current().kind == TokKind::Number || m_in.current().isOp(",")) m_in.advance(); }
    if (m_in.acceptWord("ON")) m_in.name();
}

void FixtureParser::keyConstraint(DatabaseDef& d, TableDef& tb, bool pk, int clustered, const std::vector<int>& colids, const std::string& cname)
{
    if (pk) for (const IndexDef& i : tb.indexes) if (i.primaryKey) m_in.fail("Cannot add multiple PRIMARY KEY constraints to table '" + tb.name + "'.");
    int id = d.allocateId();
    std::string n = cname.empty() ? autoName(pk ? "PK" : "UQ", tb, "", id) : cname;
    addObject(d, id, n, tb.uid, pk ? "PK" : "UQ", tb.id, nullptr);
    IndexDef ix;
    ix.name = n;
    ix.unique = true;
    ix.primaryKey = pk;
    ix.uniqueConstraint = !pk;
    ix.constraintId = id;
    ix.clustered = clustered == 1 || (clustered == -1 && pk && !tb.hasClusteredIndex());
    if (ix.clustered && tb.hasClusteredIndex()) m_in.fail("Cannot create more than one clustered index on table '" + tb.name + "'.");
    ix.indid = ix.clustered ? 1 : tb.nextIndid();
    ix.colids = colids;
    tb.indexes.push_back(ix);
}

void FixtureParser::foreignKey(DatabaseDef& d, TableDef& tb, const std::vector<std::string>& cols,
                               const std::vector<std::string>& ref, std::vector<std::string> refCols,
                               const std::string& cname, int line)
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
        if (refCols.empty()) m_in.fail("There are no primary or candidate keys in the referenced table '" + rt->name + "'.", line);
    }
    if (refCols.size() != cols.size()) m_in.fail("The number of columns in the referencing column list does not match the referenced key.", line);
    ForeignKeyDef fk;
    for (const std::string& n : cols) {
        const ColumnDef* c = tb.column(n);
        if (!c) m_in.fail("Foreign key references invalid column '" + n + "'.", line);
        fk.colids.push_back(c->colid);
    }
    for (const std::string& n : refCols) {
        const ColumnDef* c = rt->column(n);
        if (!c) m_in.fail("Foreign key references invalid column '" + n + "' in referenced table '" + rt->name + "'.", line);
        fk.refColids.push_back(c->colid);
    }
    bool keyed = false;
    for (const IndexDef& i : rt->indexes) {
        std::vector<int> a = i.colids, b = fk.refColids;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (i.unique && !i.statistics && a == b) keyed = true;
    }
    if (!keyed) m_in.fail("There are no primary or candidate keys in the referenced table '" + rt->name + "' that match the referencing column list in the foreign key.", line);
    fk.id = d.allocateId();
    fk.refTableId = rt->id;
    fk.name = cname.empty() ? autoName("FK", tb, utf8Prefix(rt->name, 9), fk.id) : cname;
    // Whole referenced table name is cut to 9 characters like the table part.
    if (cname.empty()) fk.name = "FK__" + utf8Prefix(tb.name, 9) + "__" + utf8Prefix(rt->name, 9) + "__" + hex8(fk.id);
    addObject(d, fk.id, fk.name, tb.uid, "F", tb.id, nullptr);
    tb.foreignKeys.push_back(fk);
}

void FixtureParser::check(DatabaseDef& d, TableDef& tb, const std::string& text, int colid, const std::string& colName, const std::string& cname)
{
    CheckDef c;
    c.id = d.allocateId();
    c.name = cname.empty() ? autoName("CK", tb, colName, c.id) : cname;
    c.text = text;
    if (d.schemas)
        if (std::optional<std::string> decoded = decodedDefinition(text, tb)) c.text = *decoded;
    c.colid = colid;
    addObject(d, c.id, c.name, tb.uid, "C", tb.id, nullptr);
    tb.checks.push_back(c);
}

void FixtureParser::alterTable()
{
    DatabaseDef& d = current();
    TableDef* tb = findTable(m_in.multiName());
    m_in.acceptWord("WITH") && (m_in.acceptWord("CHECK") || m_in.acceptWord("NOCHECK"));
    m_in.expectWord("ADD");
    std::vector<std::function<void()>> deferred;
    do {
        if (isConstraintStart(m_in.current()))
            tableConstraint(d, *tb, deferred);
        else
            m_in.fail("ALTER TABLE ... ADD supports constraints only.");
    } while (m_in.acceptOp(","));
    for (auto& f : deferred) f();
}

void FixtureParser::createIndex(bool unique, bool clustered)
{
    DatabaseDef& d = current();
    std::string n = m_in.name();
    m_in.expectWord("ON");
    TableDef* tb = findTable(m_in.multiName());
    IndexDef ix;
    ix.name = n;
    ix.unique = unique;
    ix.clustered = clustered;
    ix.colids = columnList(*tb, true);
    skipWith();
    for (const IndexDef& i : tb->indexes)
        if (nameEq(i.name, n)) m_in.fail("The operation failed because an index or statistics with name '" + n + "' already exists on table '" + tb->name + "'.");
    if (clustered && tb->hasClusteredIndex()) m_in.fail("Cannot create more than one clustered index on table '" + tb->name + "'.");
    ix.indid = clustered ? 1 : tb->nextIndid();
    (void)d;
    tb->indexes.push_back(ix);
}

void FixtureParser::createStatistics(bool automatic)
{
    std::string n;
    if (!automatic) n = m_in.name();
    m_in.expectWord("ON");
    TableDef* tb = findTable(m_in.multiName());
    IndexDef ix;
    ix.statistics = true;
    ix.autoStatistics = automatic;
    ix.colids = columnList(*tb, false);
    skipWith();
    if (automatic) {
        const ColumnDef* c = nullptr;
        for (const ColumnDef& x : tb->columns) if (x.colid == ix.colids[0]) c = &x;
        // 2005 and later name them by the column's id, 2000 by its name.
        n = "_WA_Sys_" + (current().schemas ? hex8(c->colid) : c->name) + "_" + hex8(tb->id);
    }
    ix.name = n;
    ix.indid = tb->nextIndid();
    tb->indexes.push_back(ix);
}

} // namespace ts
