// The engine's 2019 flavour against tests/schemas_2019.sql: schemas apart from users, name
// resolution by default schema, the catalog's 2005+ forms; answers worked out by hand from the
// fixture. Also the version each flavour reports, and the fixture rules of CREATE SCHEMA.

#include "EngineHarness.h"
#include "engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <tuple>
#include <unistd.h>

namespace {

using enginetest::Capture;
using enginetest::pick;
using enginetest::Row;
using enginetest::rowsOf;
using enginetest::run;
using enginetest::show;

// One collector for the whole program: every test function reports into it with a condition, a
// name and sometimes the rows it got, and main turns it into the exit code through finish(). A
// failed check does not stop the run, so the code after one must still cope with the state that
// made it fail.
enginetest::Checks check;

// The one engine that the login-based tests share. Each login() opens a new session on it, so what
// one session creates is visible to later ones, and a test that changes the database has to put it
// back.
struct Server {
    std::unique_ptr<ts::Engine> engine;

    // Opens a session in the Shop database. A failed login is recorded here and gives null, so
    // callers only need to test the pointer and skip their work; they report nothing themselves.
    // The engine must be set first, as it is dereferenced without a test.
    std::unique_ptr<ts::Session> login(const std::string& user, const std::string& pw)
    {
        enginetest::Login l = enginetest::logIn(*engine, user, pw, "Shop");
        if (!l.result.ok) {
            check(false, "login " + user);
            return nullptr;
        }
        // The move is needed: session is a member of the local l, so it is not moved implicitly on
        // return, and a unique_ptr cannot be copied.
        return std::move(l.session);
    }
};

// Gives back the path of the written file. The caller removes it once the engine has been created
// from it.
std::string writeFixture(const std::string& text)
{
    return enginetest::writeFixture("/tmp/schema-engine-test-", text);
}

// A statement run in a session of its own login, and the rows it should give.
struct AsLogin {
    const char* login;
    const char* password;
    const char* sql;
    // Cells are compared as text and in row order, so a query with several rows needs a fixed
    // order. NULL is written as <NULL>. With rowsOf, a failing statement gives one row of two
    // cells, the error number and the message, for example "error 208" and "Invalid object name
    // 'Contact'."
    std::vector<Row> expected;
};

// Checks each case, named "TOPIC as LOGIN: SQL"; `answer` turns the statement's batch into rows.
void checkAsLogins(Server& srv, const std::string& topic, const std::vector<AsLogin>& cases,
                   std::vector<Row> (*answer)(ts::Session&, const std::string&) = rowsOf)
{
    // A new session for each case means the login's own default schema applies and no session
    // state carries over from the case before.
    for (const AsLogin& c : cases) {
        auto s = srv.login(c.login, c.password);
        // login() has already recorded the failure; the remaining cases still run.
        if (!s)
            continue;
        auto rows = answer(*s, c.sql);
        check(rows == c.expected, topic + " as " + c.login + ": " + c.sql, show(rows));
    }
}

// Builds a small engine of its own for each version case. The session passed in belongs to the
// main fixture and is used only for the last check.
void testVersions(ts::Session& sa19)
{
    struct Case {
        const char* what;
        const char* version; // --version; empty: the fixture's first line decides
        const char* firstLine;
        const char* productVersion;
        // Only the beginning of @@VERSION is compared, so the rest of that text may change without
        // touching the table.
        const char* versionStart;
        // The top byte of @@MICROSOFTVERSION. The query divides by 16777216, which is 2 to the
        // power 24, and integer division drops the lower three bytes: for version 15 the quotient
        // is 15 whatever the build number below it is.
        const char* majorVersion;
    };
    const Case cases[] = {
        {"default is 2000", "", "-- no version named", "8.00.2039",
         "Microsoft SQL Server  2000 - 8.00.2039 (Intel X86)", "8"},
        {"first line names 2019", "", "-- kelvaro-server-version: 2019", "15.0.2000.5",
         "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)", "15"},
        {"first line names 2000", "", "-- kelvaro-server-version: 2000", "8.00.2039",
         "Microsoft SQL Server  2000 - ", "8"},
        {"--version wins over the first line", "2000", "-- kelvaro-server-version: 2019",
         "8.00.2039", "Microsoft SQL Server  2000 - ", "8"},
    };
    for (const Case& c : cases) {
        // The line under test has to be the very first of the file, since that is where the
        // version is looked for; the login follows so that a session can be opened.
        std::string path =
            writeFixture(std::string(c.firstLine) + "\nCREATE LOGIN sa WITH PASSWORD = 'x'\n");
        auto engine = ts::createEngine(path, "V", c.version);
        // The file is removed before the first login, so the engine must have read all it needs
        // from it by the time createEngine returns.
        std::remove(path.c_str());
        // Declared after engine, so the session is destroyed before the engine it runs on.
        auto s = enginetest::logIn(*engine, "sa", "x").session;
        auto rows = rowsOf(
            *s, "SELECT CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')), @@VERSION, "
                "@@MICROSOFTVERSION / 16777216");
        // The two size tests come first and guard the indexing: an error gives a row of two cells
        // and stops there, without reading rows[0][2]. rfind with position 0 can match only at the
        // start, which makes it a prefix test.
        bool ok = rows.size() == 1 && rows[0].size() == 3 && rows[0][0] == c.productVersion
                  && rows[0][1].rfind(c.versionStart, 0) == 0 && rows[0][2] == c.majorVersion;
        check(ok, std::string("versions: ") + c.what, show(rows));
        // SQL Server 2000 has no schema functions.
        const bool has2019 = std::string(c.majorVersion) == "15";
        for (const auto& [function, call, answer] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"SCHEMA_ID", "SCHEMA_ID('dbo')", "1"},
                 {"SCHEMA_NAME", "SCHEMA_NAME(1)", "dbo"},
                 {"OBJECT_SCHEMA_NAME", "OBJECT_SCHEMA_NAME(OBJECT_ID('sysobjects'))", "sys"}}) {
            auto rows = rowsOf(*s, "SELECT " + call);
            // Each function has two right answers. In a 2019 case SCHEMA_NAME(1) must give the
            // single cell dbo; in a 2000 case the same call must fail with error 195, and the
            // message must carry the function's name without its arguments.
            check(rows == (has2019 ? std::vector<Row>{{answer}}
                                   : std::vector<Row>{{"error 195", "'" + function
                                                                        + "' is not a recognized built-in function name."}}),
                  "versions: " + function + " when " + c.what, show(rows));
        }
    }
    // Becomes true only when createEngine throws a FixtureError. If it returns normally, or
    // something else is thrown and ends in the outer handler, the flag stays false and the check
    // below fails while the run goes on.
    bool refused = false;
    try {
        std::string path = writeFixture("CREATE LOGIN sa WITH PASSWORD = 'x'\n");
        try {
            ts::createEngine(path, "V", "2005");
        } catch (const ts::FixtureError&) {
            refused = true;
        }
        std::remove(path.c_str());
    } catch (...) {
    }
    check(refused, "versions: an unknown version is refused");
    // Uses the session main opened on the fixture from the command line, so it also guards the
    // later tests: their 2005+ answers hold only if that file was loaded as 2019.
    check(rowsOf(sa19, "SELECT SERVERPROPERTY('ProductVersion')")
              == std::vector<Row>{{"15.0.2000.5"}},
          "versions: the schemas fixture is 2019 by its first line");
}

// One-part names: the caller's default schema, then dbo; two-part names as written.
void testResolution(Server& srv)
{
    // The row counts tell the two Orders tables apart: 3 means Sales.Orders and 1 means
    // dbo.Orders. The bare name gives clerk, whose default schema is Sales, 3 rows, and gives sa 1
    // row. Changing the number of rows in the fixture so that both tables have the same count
    // would make these cases pass for the wrong table.
    const std::vector<AsLogin> cases = {
        {"clerk", "clerk-19", "SELECT COUNT(*) FROM Orders", {{"3"}}}, // Sales.Orders
        {"clerk", "clerk-19", "SELECT COUNT(*) FROM dbo.Orders", {{"1"}}},
        {"clerk", "clerk-19", "SELECT COUNT(*) FROM Shop..Orders", {{"3"}}},
        {"clerk", "clerk-19", "SELECT COUNT(*) FROM ErrorLog", {{"0"}}}, // only in dbo
        {"clerk",
         "clerk-19",
         "SELECT COUNT(*) FROM Contact",
         {{"error 208", "Invalid object name 'Contact'."}}},
        {"clerk", "clerk-19", "SELECT COUNT(*) FROM Person.Contact", {{"0"}}},
        {"clerk",
         "clerk-19",
         "SELECT COUNT(*) FROM Nobody.Orders",
         {{"error 208", "Invalid object name 'Nobody.Orders'."}}},
        {"auditor",
         "auditor-19",
         "SELECT CASE WHEN OBJECT_ID('Orders') = OBJECT_ID('dbo.Orders') THEN 'dbo' END",
         {{"dbo"}}},
        {"auditor",
         "auditor-19",
         "SELECT * FROM Orders", // no default schema: dbo's, which auditor may not read
         {{"error 229", "The SELECT permission was denied on the object 'Orders', database 'Shop', "
                        "schema 'dbo'."}}},
        {"sa", "sa-19", "SELECT COUNT(*) FROM Orders", {{"1"}}},
        {"clerk",
         "clerk-19",
         "SELECT CASE WHEN OBJECT_ID('Orders') = OBJECT_ID('Sales.Orders') THEN 'Sales' END, "
         "CASE WHEN OBJECT_ID('[dbo].[Orders]') <> OBJECT_ID('Orders') THEN 'apart' END",
         {{"Sales", "apart"}}},
        {"sa",
         "sa-19",
         "SELECT CASE WHEN OBJECT_ID('Orders') = OBJECT_ID('dbo.Orders') THEN 'dbo' END",
         {{"dbo"}}},
        {"clerk", "clerk-19", "SELECT OBJECT_ID('Contact')", {{"<NULL>"}}},
        // The system tables stay reachable from every schema, bare or as dbo's.
        {"clerk", "clerk-19", "SELECT COUNT(*) FROM sysobjects WHERE name = 'Log'", {{"1"}}},
        {"clerk", "clerk-19", "SELECT COUNT(*) FROM dbo.sysusers WHERE name = 'clerk'", {{"1"}}},
        {"clerk",
         "clerk-19",
         "SELECT COUNT(*) FROM Sales.sysobjects",
         {{"error 208", "Invalid object name 'Sales.sysobjects'."}}},
        // A denied read names the table's schema.
        {"clerk",
         "clerk-19",
         "SELECT * FROM Secret",
         {{"error 229", "The SELECT permission was denied on the object 'Secret', database 'Shop', "
                        "schema 'Sales'."}}},
        // Writes resolve the same way; clerk may not write.
        {"clerk",
         "clerk-19",
         "INSERT INTO Orders VALUES (99, 1, 0)",
         {{"error 229", "The INSERT permission was denied on the object 'Orders', database 'Shop', "
                        "schema 'Sales'."}}},
        {"clerk",
         "clerk-19",
         "DELETE FROM dbo.Orders",
         {{"error 229", "The DELETE permission was denied on the object 'Orders', database 'Shop', "
                        "schema 'dbo'."}}},
        // The schema's owner reads its tables without a grant.
        {"auditor", "auditor-19", "SELECT COUNT(*) FROM Audit.Log", {{"1"}}},
        {"auditor",
         "auditor-19",
         "SELECT COUNT(*) FROM Sales.Orders",
         {{"error 229", "The SELECT permission was denied on the object 'Orders', database 'Shop', "
                        "schema 'Sales'."}}},
    };
    checkAsLogins(srv, "resolution", cases);
}

// sysobjects.uid is the schema; the schema functions; users and schemas numbered apart.
void testSchemaIds(Server& srv)
{
    // Schema and user numbers overlap on purpose in these cases: 5 is the schema Sales but the
    // user auditor, and 6 is Person but clerk. Mixing up the two numberings therefore gives a
    // wrong name and not just NULL. The same goes for owners: Sales.Orders has SchemaId 5 and
    // OwnerId 1, because dbo owns Sales, while Audit.Log has uid 7 and OwnerId 5, because auditor
    // owns Audit.
    const std::vector<AsLogin> cases = {
        {"sa",
         "sa-19",
         "SELECT SCHEMA_ID('dbo'), SCHEMA_ID('guest'), SCHEMA_ID('INFORMATION_SCHEMA'), "
         "SCHEMA_ID('sys'), "
         "SCHEMA_ID('db_owner'), SCHEMA_ID('db_denydatawriter'), SCHEMA_ID('Sales'), "
         "SCHEMA_ID('Person'), "
         "SCHEMA_ID('Audit'), SCHEMA_ID('clerk')",
         {{"1", "2", "3", "4", "16384", "16393", "5", "6", "7", "<NULL>"}}},
        {"sa",
         "sa-19",
         "SELECT SCHEMA_NAME(5), USER_NAME(5), SCHEMA_NAME(6), USER_NAME(6), SCHEMA_NAME(16390), "
         "SCHEMA_NAME(99)",
         {{"Sales", "auditor", "Person", "clerk", "db_datareader", "<NULL>"}}},
        {"sa",
         "sa-19",
         "SELECT name, uid, SCHEMA_NAME(uid) FROM sysobjects WHERE xtype = 'U' AND name IN "
         "('Orders', 'Log', 'Contact') ORDER BY name, uid",
         {{"Contact", "6", "Person"},
          {"Log", "7", "Audit"},
          {"Orders", "1", "dbo"},
          {"Orders", "5", "Sales"}}},
        // A constraint belongs to its table's schema.
        {"sa",
         "sa-19",
         "SELECT SCHEMA_NAME(uid), OBJECT_SCHEMA_NAME(id), OBJECT_SCHEMA_NAME(parent_obj) FROM "
         "sysobjects WHERE name = 'CK_Log_Qty'",
         {{"Audit", "Audit", "Audit"}}},
        {"sa", "sa-19", "SELECT DISTINCT uid FROM sysobjects WHERE xtype = 'S'", {{"4"}}},
        {"sa",
         "sa-19",
         "SELECT OBJECTPROPERTY(OBJECT_ID('Audit.Log'), 'OwnerId'), "
         "OBJECTPROPERTY(OBJECT_ID('Sales.Orders'), 'OwnerId')",
         {{"5", "1"}}},
        // SchemaId: the object's schema; a constraint's is its table's, as its owner is.
        {"sa",
         "sa-19",
         "SELECT OBJECTPROPERTY(OBJECT_ID('Sales.Orders'), 'SchemaId'), "
         "OBJECTPROPERTY(OBJECT_ID('dbo.Orders'), 'SchemaId'), "
         "OBJECTPROPERTY(OBJECT_ID('Audit.CK_Log_Qty'), 'SchemaId'), "
         "OBJECTPROPERTY(OBJECT_ID('Audit.CK_Log_Qty'), 'OwnerId'), "
         "OBJECTPROPERTY(OBJECT_ID('sysobjects'), 'SchemaId'), "
         "OBJECTPROPERTY(OBJECT_ID('sysobjects'), 'IsMSShipped'), "
         "OBJECTPROPERTY(OBJECT_ID('Audit.Log'), 'IsMSShipped')",
         {{"5", "1", "7", "5", "4", "1", "0"}}},
        {"clerk",
         "clerk-19",
         "SELECT name FROM sysobjects WHERE OBJECTPROPERTY(id, 'SchemaId') = SCHEMA_ID('Person') "
         "AND OBJECTPROPERTY(id, 'IsUserTable') = 1 ORDER BY name",
         {{"Contact"}, {"Special_Offer"}}},
        {"clerk",
         "clerk-19",
         "SELECT SCHEMA_NAME(), SCHEMA_ID(), USER_NAME(), USER_ID()",
         {{"Sales", "5", "clerk", "6"}}},
        {"auditor", "auditor-19", "SELECT SCHEMA_NAME(), USER_NAME()", {{"dbo", "auditor"}}},
        {"sa", "sa-19", "SELECT SCHEMA_NAME(), USER_NAME()", {{"dbo", "dbo"}}},
        // sys.schemas: every schema with its owner; a catalog view, named with sys. only and not in
        // sysobjects.
        {"clerk",
         "clerk-19",
         "SELECT name, schema_id, principal_id FROM sys.schemas WHERE schema_id BETWEEN 4 AND 7 OR "
         "name = 'db_owner' ORDER BY schema_id",
         {{"sys", "4", "4"},
          {"Sales", "5", "1"},
          {"Person", "6", "1"},
          {"Audit", "7", "5"},
          {"db_owner", "16384", "16384"}}},
        {"clerk",
         "clerk-19",
         "SELECT COUNT(*) FROM schemas",
         {{"error 208", "Invalid object name 'schemas'."}}},
        {"sa", "sa-19", "SELECT COUNT(*) FROM sysobjects WHERE name = 'schemas'", {{"0"}}},
        {"sa",
         "sa-19",
         "SELECT uid, name FROM sysusers WHERE uid < 16384 ORDER BY uid",
         {{"0", "public"},
          {"1", "dbo"},
          {"2", "guest"},
          {"3", "INFORMATION_SCHEMA"},
          {"4", "sys"},
          {"5", "auditor"},
          {"6", "clerk"}}},
    };
    checkAsLogins(srv, "schema ids", cases);
}

// sp_columns: the fast path through OBJECT_ID('[owner].[name]'), the LIKE path otherwise; the owner
// argument on both; TABLE_OWNER the schema.
// TABLE_OWNER, TABLE_NAME, COLUMN_NAME of the call's first result, or its error.
std::vector<Row> spColumnsRows(ts::Session& s, const std::string& call)
{
    // Picks columns by name, so the position of the others in the result does not matter. An error
    // becomes a single row of one cell, which can equal neither an expected three-cell row nor an
    // expected empty list: a call that should find nothing must succeed with no rows, not fail.
    Capture r = run(s, call);
    return r.error() ? std::vector<Row>{{"error " + r.error()->text}}
                     : pick(r, {"TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME"});
}

void testSpColumns(Server& srv)
{
    // Rows for the two Orders tables, whose columns have no name in common. It shows at once which
    // table was described: the same call must give clerk the three Sales rows and sa the two dbo
    // rows.
    const Row salesId = {"Sales", "Orders", "SalesOrderID"},
              salesTotal = {"Sales", "Orders", "Total"},
              salesStatus = {"Sales", "Orders", "Status"}, dboId = {"dbo", "Orders", "OrderID"},
              dboNote = {"dbo", "Orders", "Note"};
    // Two tables called Special_Offer, and SpecialXOffer, which differs from them only where the
    // underscore stands. The X table appears when the underscore acts as a wildcard and must
    // vanish when it is written [_].
    const Row personOffer1 = {"Person", "Special_Offer", "OfferID"},
              personOffer2 = {"Person", "Special_Offer", "Note"},
              salesOffer1 = {"Sales", "Special_Offer", "OfferID"},
              salesOffer2 = {"Sales", "Special_Offer", "Discount"},
              xOffer = {"dbo", "SpecialXOffer", "X"};
    // Where several tables match, the expected rows are ordered by owner, then table, then the
    // column's place in its table. That is why dbo's SpecialXOffer comes before Person's and
    // Sales' Special_Offer.
    const std::vector<AsLogin> cases = {
        {"clerk", "clerk-19", "sp_columns 'Orders'", {salesId, salesTotal, salesStatus}},
        {"sa", "sa-19", "sp_columns 'Orders'", {dboId, dboNote}},
        {"auditor", "auditor-19", "sp_columns 'Orders'", {dboId, dboNote}},
        {"clerk", "clerk-19", "sp_columns 'Orders', 'dbo'", {dboId, dboNote}},
        {"sa",
         "sa-19",
         "sp_columns @table_name = 'Orders', @table_owner = 'Sales'",
         {salesId, salesTotal, salesStatus}},
        {"sa", "sa-19", "sp_columns 'Orders', 'Person'", {}},
        {"sa", "sa-19", "sp_columns 'Orders', 'Sales', NULL, 'Total'", {salesTotal}},
        // `_` sends the name down the LIKE path: every schema, `_` any one character.
        {"clerk",
         "clerk-19",
         "sp_columns 'Special_Offer'",
         {xOffer, personOffer1, personOffer2, salesOffer1, salesOffer2}},
        {"clerk",
         "clerk-19",
         "sp_columns 'Special[_]Offer'",
         {personOffer1, personOffer2, salesOffer1, salesOffer2}},
        {"clerk", "clerk-19", "sp_columns 'Special[_]Offer', 'Sales'", {salesOffer1, salesOffer2}},
        {"clerk", "clerk-19", "sp_columns 'Special_Offer', 'P%'", {personOffer1, personOffer2}},
        {"sa",
         "sa-19",
         "sp_columns 'Orders', '%'",
         {dboId, dboNote}}, // '%' is no owner: the fast path
        {"sa", "sa-19", "sp_columns 'Ord%'", {dboId, dboNote, salesId, salesTotal, salesStatus}},
        // OBJECT_ID cannot find Person's Contact from Sales or dbo: the LIKE path still does.
        {"clerk",
         "clerk-19",
         "sp_columns 'Contact'",
         {{"Person", "Contact", "ContactID"}, {"Person", "Contact", "Name"}}},
        {"clerk", "clerk-19", "sp_columns 'Contact', 'Sales'", {}},
    };
    // Passes spColumnsRows in place of the default rowsOf, so only owner, table and column names
    // are compared here; the defaults are looked at separately below.
    checkAsLogins(srv, "sp_columns", cases, spColumnsRows);
    auto sa = srv.login("sa", "sa-19");
    if (!sa)
        return;
    // Log is in Audit, which is not sa's default schema, so the owner argument is needed for the
    // lookup. Action has no default and must come back as NULL, not as an empty string.
    Capture r = run(*sa, "sp_columns 'Log', 'Audit'");
    check(pick(r, {"COLUMN_NAME", "COLUMN_DEF"})
              == std::vector<Row>{{"LoggedAt", "(getdate())"},
                                  {"Qty", "((0))"},
                                  {"Action", "<NULL>"},
                                  {"Code", "('A')"}},
          "sp_columns: COLUMN_DEF as 2005+ keeps it", show(pick(r, {"COLUMN_NAME", "COLUMN_DEF"})));
}

void testHelpUser(Server& srv)
{
    // Any login that may run the procedure would do here, since the rows describe all the users of
    // the database and not the caller.
    auto s = srv.login("clerk", "clerk-19");
    if (!s)
        return;
    Capture r = run(*s, "sp_helpuser");
    std::vector<std::string> names;
    // Without a result set the list stays empty, and the column check fails instead of reading
    // results[0] out of bounds.
    if (!r.results.empty())
        for (const auto& c : r.results[0].cols)
            names.push_back(c.name);
    // The names are compared with their order. SID is checked here only as a column; its value is
    // left out of the rows picked below.
    check(names
              == std::vector<std::string>{"UserName", "RoleName", "LoginName", "DefDBName",
                                          "DefSchemaName", "UserID", "SID"},
          "sp_helpuser: the 2008 columns");
    auto rows =
        pick(r, {"UserName", "RoleName", "LoginName", "DefDBName", "DefSchemaName", "UserID"});
    // Ordered by user; the order of one user's roles is not documented.
    for (auto run = rows.begin(); run != rows.end();) {
        // Finds the end of the rows with the same user name as the first one. That first row
        // always matches itself, so end lies at least one past run and the loop moves on. Inside
        // the loop, run is the iterator and hides the harness function of that name.
        auto end = std::find_if(run, rows.end(), [&](const Row& x) { return x[0] != (*run)[0]; });
        // Sorts inside one user's rows only, which puts clerk's db_datareader before db_ddladmin
        // however they arrived. Sorting the whole list would hide a wrong order of users, and
        // would also move INFORMATION_SCHEMA to the front, as capitals sort before small letters.
        std::sort(run, end);
        run = end;
    }
    // User names are in order without regard to case, so INFORMATION_SCHEMA stands between guest
    // and sys. A user in two roles has two rows; one in no listed role has a single row with
    // public.
    const std::vector<Row> expected = {
        {"auditor", "public", "auditor", "Shop", "dbo", "5"},
        {"clerk", "db_datareader", "clerk", "Shop", "Sales", "6"},
        {"clerk", "db_ddladmin", "clerk", "Shop", "Sales", "6"},
        {"dbo", "db_owner", "sa", "master", "dbo", "1"},
        {"guest", "public", "<NULL>", "<NULL>", "guest", "2"},
        {"INFORMATION_SCHEMA", "public", "<NULL>", "<NULL>", "<NULL>", "3"},
        {"sys", "public", "<NULL>", "<NULL>", "<NULL>", "4"},
    };
    check(rows == expected, "sp_helpuser: every principal but the roles, one row per role",
          show(rows));
}

// Runs as sa, so Audit.Log and Sales.Orders are named with their schema throughout: a bare Orders
// would mean dbo's table.
void testCatalogForms(Server& srv)
{
    auto s = srv.login("sa", "sa-19");
    if (!s)
        return;
    // A heap's indid 0 row has no name; a table with a clustered key has no indid 0 row.
    check(rowsOf(*s, "SELECT name FROM sysindexes WHERE id = OBJECT_ID('Audit.Log') AND indid = 0")
              == std::vector<Row>{{"<NULL>"}},
          "sysindexes: the heap's row is NULL-named");
    check(
        rowsOf(*s,
               "SELECT COUNT(*) FROM sysindexes WHERE id = OBJECT_ID('Sales.Orders') AND indid = 0")
            == std::vector<Row>{{"0"}},
        "sysindexes: no heap row under a clustered key");
    // The table's id is part of the statistics name checked next, so it is asked of the engine and
    // not written into the test.
    auto id = rowsOf(*s, "SELECT OBJECT_ID('Audit.Log')");
    char hex[16];
    // Eight hex digits in capitals, padded with zeros: an id of 255 becomes 000000FF. With the
    // closing zero byte that takes 9 of the 16 characters.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(std::stol(id.at(0).at(0))));
    // The status bit keeps only the automatic statistics, and exactly one such row is expected. In
    // its name 00000002 is the column id, here the second column, Qty, and the last eight digits
    // are the table id from above. Automatic statistics on another column would add a row and fail
    // the check.
    check(rowsOf(*s, "SELECT name FROM sysindexes WHERE id = OBJECT_ID('Audit.Log') AND (status & "
                     "0x800000) <> 0")
              == std::vector<Row>{{std::string("_WA_Sys_00000002_") + hex}},
          "sysindexes: automatic statistics named by column id and table id");

    struct Case {
        const char* constraint;
        const char* text;
    };
    // Compared character by character. Names stand in brackets, and each number has parentheses of
    // its own, with the sign inside, as in (-5). A numeric default therefore shows two pairs,
    // ((1)), while a string or a function call has only the outer one, ('A'). An OR under an AND
    // keeps its parentheses, as in CK_Log_Mixed, because the meaning would change without them.
    const Case cases[] = {
        {"CK_Orders_Total", "([Total]>=(0.00))"},
        {"DF_Orders_Status", "((1))"},
        {"CK_Log_Action", "([Action]='D' OR [Action]='U' OR [Action]='I')"},
        {"CK_Log_Qty", "([Qty]>=(1) AND [Qty]<=(10))"},
        {"CK_Log_Mixed", "([Qty]>(0) AND ([Action]='I' OR [Qty]<(-5)))"},
        {"CK_Log_Code", "(upper([Code]) like 'A%' OR [Code] IS NULL)"},
        {"CK_Log_Recent",
         "([LoggedAt]>=dateadd(year,(-1),getdate()) AND [Qty]<>(4) AND [Qty]<>(3))"},
        {"DF_Log_LoggedAt", "(getdate())"},
        {"DF_Log_Qty", "((0))"},
        {"DF_Log_Code", "('A')"},
    };
    for (const Case& c : cases) {
        // Looks the constraint up by bare name, so these names must be unique over all schemas of
        // the fixture: a second one would add a row and fail the comparison.
        auto rows = rowsOf(*s, std::string("SELECT c.text FROM syscomments c JOIN sysobjects o ON "
                                           "o.id = c.id WHERE o.name = '")
                                   + c.constraint + "'");
        check(rows == std::vector<Row>{{c.text}}, std::string("stored text of ") + c.constraint,
              show(rows));
    }
    auto tables = rowsOf(*s, "sp_tables 'Orders'");
    std::vector<Row> owners;
    // Cells 1 and 2 are the owner and the table name. The size test skips a two-cell error row, so
    // a failed call leaves owners empty and is reported by the check below with the rows it did
    // give.
    for (const Row& r : tables)
        if (r.size() > 2)
            owners.push_back({r[1], r[2]});
    check(owners == std::vector<Row>{{"dbo", "Orders"}, {"Sales", "Orders"}},
          "sp_tables: TABLE_OWNER is the schema", show(tables));
}

// CREATE TABLE puts an unqualified name in the creator's default schema.
void testCreateTable(Server& srv)
{
    auto s = srv.login("clerk", "clerk-19");
    if (!s)
        return;
    // The result is not looked at here. If the statement fails, the queries that follow give no
    // row or an error, and their checks report it.
    run(*s, "CREATE TABLE Fresh (x int NOT NULL)");
    // A single row is expected, so this also shows that no other schema had a table of this name
    // before.
    check(rowsOf(*s, "SELECT SCHEMA_NAME(uid) FROM sysobjects WHERE name = 'Fresh'")
              == std::vector<Row>{{"Sales"}},
          "CREATE TABLE: the default schema");
    check(rowsOf(*s, "SELECT COUNT(*) FROM Sales.Fresh") == std::vector<Row>{{"0"}},
          "CREATE TABLE: reached by schema");
    run(*s, "CREATE TABLE Person.Fresh (y int NULL)");
    check(rowsOf(*s, "SELECT COUNT(*) FROM sysobjects WHERE name = 'Fresh'")
              == std::vector<Row>{{"2"}},
          "CREATE TABLE: one name in two schemas");
    // The bare name must resolve to Sales.Fresh, as it did on creation, so the statement drops one
    // table by default schema and one by explicit schema. It also restores the shared engine: a
    // Person.Fresh left behind would be an extra row in the list of Person's tables that
    // testSchemaIds expects.
    run(*s, "DROP TABLE Fresh, Person.Fresh");
    check(rowsOf(*s, "SELECT COUNT(*) FROM sysobjects WHERE name = 'Fresh'")
              == std::vector<Row>{{"0"}},
          "DROP TABLE by schema");
}

// Needs no shared engine: each case loads a fixture text of its own, and what is checked is
// whether it loads and, if not, which line is blamed.
void testFixtureRules()
{
    struct Case {
        const char* what;
        const char* text;
        // Counted from 1 over the whole file, with the version line and the GO lines included.
        int line; // 0: loads
    };
    const Case cases[] = {
        {"CREATE SCHEMA alone in its batch",
         "-- kelvaro-server-version: 2019\nCREATE DATABASE A\nGO\nUSE A\nGO\nCREATE SCHEMA S "
         "AUTHORIZATION dbo\nGO\nCREATE TABLE S.T (x int)\n",
         0},
        {"CREATE SCHEMA after another statement",
         "-- kelvaro-server-version: 2019\nCREATE DATABASE A\nGO\nUSE A\nCREATE SCHEMA S\n", 5},
        {"a statement after CREATE SCHEMA in its batch",
         "-- kelvaro-server-version: 2019\nCREATE DATABASE A\nGO\nUSE A\nGO\nCREATE SCHEMA "
         "S\nCREATE SCHEMA T\n",
         7},
        {"CREATE SCHEMA on 2000", "CREATE DATABASE A\nGO\nUSE A\nGO\nCREATE SCHEMA S\n", 5},
        {"a table in a schema that does not exist",
         "-- kelvaro-server-version: 2019\nCREATE DATABASE A\nGO\nUSE A\nCREATE TABLE Nope.T (x "
         "int)\n",
         5},
        {"a schema named twice",
         "-- kelvaro-server-version: 2019\nCREATE DATABASE A\nGO\nUSE A\nGO\nCREATE SCHEMA dbo\n",
         6},
        // On 2000 a user is the owner: a table qualified by a user still loads.
        {"owner.table on 2000",
         "CREATE LOGIN u WITH PASSWORD = 'p'\nCREATE DATABASE A\nGO\nUSE A\nCREATE USER u\nCREATE "
         "TABLE u.T (x int)\n",
         0},
    };
    for (const Case& c : cases) {
        std::string path = writeFixture(c.text);
        // Stays 0 when the fixture loads, which is the value the table uses for success, so one
        // comparison covers both outcomes.
        int line = 0;
        try {
            // No version is passed, so the first line of the text decides. The engine is dropped
            // at once, as only loading is tested.
            ts::createEngine(path, "X");
        } catch (const ts::FixtureError& e) {
            line = e.line;
        }
        // Stands after the handler so that the file is removed both when the fixture loads and
        // when it is refused.
        std::remove(path.c_str());
        check(line == c.line, std::string("fixture: ") + c.what, "line " + std::to_string(line));
    }
}

} // namespace

// Exit code 2 means a missing argument and 1 that the fixture could not be loaded or sa could not
// log in, in which case no test has run. Otherwise the code comes from the collected checks.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: kelvaro-schema-engine-test FIXTURE\n";
        return 2;
    }
    Server srv;
    srv.engine = enginetest::loadFixture(argv[1], "SCHEMATEST");
    if (!srv.engine)
        return 1;
    // Serves as an early test that the fixture is usable. It stays open during all the tests and,
    // being declared after srv, closes before the engine is destroyed.
    auto sa = srv.login("sa", "sa-19");
    if (!sa)
        return 1;
    testVersions(*sa);
    testResolution(srv);
    testSchemaIds(srv);
    testSpColumns(srv);
    testHelpUser(srv);
    testCatalogForms(srv);
    // The one test that adds tables to the shared engine; it comes after the tests that list the
    // catalog, and drops its tables itself.
    testCreateTable(srv);
    testFixtureRules();
    return check.finish();
}
