// The engine against fixtures/engine_test.sql: the product's catalog statements and the
// behaviours SQL Server documents, with answers worked out by hand from the fixture.

#include "engine/Engine.h"
#include "EngineHarness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

namespace {

using enginetest::Capture;
using enginetest::logIn;
using enginetest::pick;
using enginetest::Row;
using enginetest::run;
using enginetest::show;

enginetest::Checks check;

struct Server {
    std::unique_ptr<ts::Engine> engine;

    std::unique_ptr<ts::Session> login(const std::string& user, const std::string& pw, const std::string& db = {})
    {
        enginetest::Login l = logIn(*engine, user, pw, db);
        if (!l.result.ok) {
            check(false, "login " + user + " to " + db);
            return nullptr;
        }
        return std::move(l.session);
    }
};

std::vector<Row> rowsOf(const Capture& c) { return c.results.empty() ? std::vector<Row>{} : c.results[0].rows; }

void expectRows(const std::string& what, const std::vector<Row>& got, const std::vector<Row>& want)
{
    check(got == want, what, "got" + show(got) + "\n  want" + show(want));
}

void expectSet(const std::string& what, std::vector<Row> got, std::vector<Row> want)
{
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    expectRows(what, got, want);
}

const char* kPkQuery =
    "SELECT CONVERT(sysname,syscolumns.name) ColName FROM syscolumns INNER JOIN sysobjects ON sysobjects.id = "
    "OBJECT_ID('%s') INNER JOIN sysindexes ON sysobjects.id = sysindexes.id INNER JOIN syscolumns syscolumns_1 "
    "ON syscolumns_1.id = OBJECT_ID('%s') WHERE (sysobjects.ID = syscolumns.ID) AND       ((sysindexes.status & "
    "0x800) = 0x800) AND       (syscolumns.name = INDEX_COL('%s', sysindexes.indid, syscolumns_1.colid))";

const char* kFkQuery =
    "SELECT syscolumns.name AS ColName,        sysobjects_1.name AS RefTableName,        syscolumns_1.name AS "
    "RefColName FROM (syscolumns AS syscolumns_1 INNER JOIN ((syscolumns   INNER JOIN sysreferences   ON "
    "(syscolumns.colid = sysreferences.fkey1) AND      (syscolumns.id = sysreferences.fkeyid))     INNER JOIN "
    "sysobjects     ON syscolumns.id = sysobjects.id) ON (syscolumns_1.colid = sysreferences.rkey1) AND    "
    "(syscolumns_1.id = sysreferences.rkeyid)) INNER JOIN sysobjects AS sysobjects_1 ON syscolumns_1.id = "
    "sysobjects_1.id WHERE (((sysobjects.Name = '%s')))";

const char* kCheckQuery =
    "select sysobjects_2.name as A, sysobjects_1.name as B, syscomments.text C from sysobjects as sysobjects_1 "
    ",syscomments, sysobjects as sysobjects_2 where sysobjects_1.xtype   = 'C'  and sysobjects_1.id = "
    "syscomments.id   and sysobjects_1.parent_obj = sysobjects_2.id order by A, B asc ";

const char* kIndexQuery =
    "select sysobjects.name as A, sysindexes.name as B, syscolumns.name as C from sysindexes, sysobjects, "
    "syscolumns, sysindexkeys where sysindexes.indid <> 255   and sysindexes.name not like '_WA_Sys%'   and "
    "sysobjects.name <> 'dtproperties'   and sysobjects.name not like 'sys%'   and sysobjects.xtype = 'u'   and "
    "sysobjects.id = sysindexes.id   and sysobjects.id = syscolumns.id   and sysobjects.id = sysindexkeys.id   "
    "and sysindexes.indid = sysindexkeys.indid   and sysindexkeys.colid = syscolumns.colid   and sysindexes.name "
    "<> sysobjects.name order by A, B asc ";

const char* kForeignQuery =
    "select sysobjects_1.name as A, sysobjects_2.name as B,   syscolumns_1.name as C, sysobjects_3.name as D, "
    "syscolumns_2.name as E from sysforeignkeys, sysobjects as sysobjects_1,   sysobjects as sysobjects_2, "
    "sysobjects as sysobjects_3,   syscolumns as syscolumns_1, syscolumns as syscolumns_2 where "
    "sysforeignkeys.constid = sysobjects_1.id   and sysforeignkeys.fkeyid = sysobjects_2.id   and "
    "sysforeignkeys.rkeyid = sysobjects_3.id   and sysforeignkeys.fkeyid = syscolumns_1.id   and "
    "sysforeignkeys.rkeyid = syscolumns_2.id   and sysforeignkeys.fkey = syscolumns_1.colid   and "
    "sysforeignkeys.rkey = syscolumns_2.colid order by A, B asc ";

std::string fill(const char* pattern, const std::string& name)
{
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') { out += name; ++p; }
        else out += *p;
    }
    return out;
}

std::string longCheckText()
{
    std::string s = "(";
    for (int i = 1; i < 700; ++i) s += (i > 1 ? " OR " : "") + std::string("qty <> ") + std::to_string(i);
    return s + ")";
}

void testLogins(Server& srv)
{
    struct Case { const char* user; const char* pw; const char* db; bool ok; std::vector<int> numbers; const char* database; };
    const std::vector<Case> cases = {
        {"sa", "sa-pw", "", true, {}, "master"},
        {"SA", "sa-pw", "shop", true, {}, "Shop"},              // names without regard to case
        {"reader", "reader-pw", "", true, {}, "Shop"},          // the login's default database
        {"clerk", "clerk-pw", "", true, {}, "master"},          // guest opens master
        {"reader", "wrong", "", false, {18456}, ""},
        {"nobody", "x", "", false, {18456}, ""},
        {"reader", "reader-pw", "Vault", false, {4060, 18456}, ""},   // no user for reader there
        {"reader", "reader-pw", "NoSuchDb", false, {4060, 18456}, ""},
    };
    for (const Case& c : cases) {
        const ts::LoginResult res = logIn(*srv.engine, c.user, c.pw, c.db).result;
        std::vector<int> nums;
        for (const auto& m : res.errors) nums.push_back(m.number);
        std::string what = std::string("login ") + c.user + "/" + c.db;
        check(res.ok == c.ok && nums == c.numbers, what, "ok=" + std::to_string(res.ok));
        if (c.ok) check(res.database == c.database, what + " database", res.database);
        if (!c.ok) {
            check(res.errors.back().text == std::string("Login failed for user '") + c.user + "'." &&
                      res.errors.back().severity == 14, what + " 18456 text", res.errors.back().text);
            if (nums.size() == 2)
                check(res.errors[0].text == std::string("Cannot open database \"") + c.db +
                                                "\" requested by the login. The login failed.", what + " 4060 text", res.errors[0].text);
        }
    }
}

void testLists(ts::Session& sa)
{
    expectRows("database query", pick(run(sa, "SELECT Name FROM master..sysdatabases ORDER BY Name ASC"), {"Name"}),
               {{"master"}, {"model"}, {"msdb"}, {"R"}, {"Shop"}, {"tempdb"}, {"Vault"}});
    run(sa, "USE Shop");
    expectRows("table query", pick(run(sa, "SELECT Name FROM sysobjects WHERE (Type = 'U') ORDER BY Name ASC"), {"Name"}),
               {{"dtproperties"}, {"EmptyTable"}, {"Items"}, {"Memos"}, {"notes"}, {"notes"}, {"NullFirst"},
                {"Odd]Name; 'q'"}, {"order_item"}, {"OrderLines"}, {"Orders"}, {"orderXitem"}, {"Secrets"},
                {"sysdiagrams"}, {"SysLog"}, {"system_log"}, {"Tickets"}, {"Transfers"}});
}

void testSpColumns(Server& srv, ts::Session& sa)
{
    const std::vector<std::string> cols = {"COLUMN_NAME", "TYPE_NAME", "PRECISION", "LENGTH", "NULLABLE"};
    expectRows("sp_columns types, identity, alias type, byte lengths", pick(run(sa, "sp_columns 'Items'"), cols),
               {{"ItemID", "int identity", "10", "4", "0"},
                {"Code", "char", "10", "10", "0"},
                {"Name", "varchar", "50", "50", "1"},
                {"Short", "nchar", "5", "10", "1"},
                {"Label", "nvarchar", "50", "100", "1"},
                {"Notes", "ntext", "1073741823", "2147483646", "1"},
                {"Added", "datetime", "23", "16", "1"},
                {"Price", "money", "19", "21", "1"},
                {"Active", "bit", "1", "1", "0"},
                {"Contact", "Phone", "20", "20", "1"},
                {"Weight", "decimal", "10", "12", "1"}});
    expectRows("sp_columns: an identity of a parameterised type keeps the () of its type name",
               pick(run(sa, "sp_columns 'Tickets'"), cols), {{"TicketNo", "numeric() identity", "10", "12", "0"},
                                                            {"Note", "varchar", "10", "10", "1"}});
    Capture all = run(sa, "sp_columns 'Items'");
    check(!all.results.empty() && all.results[0].cols.size() == 19 && all.results[0].cols[0].name == "TABLE_QUALIFIER" &&
              all.results[0].cols[18].name == "SS_DATA_TYPE", "sp_columns: 19 columns in the documented order");
    expectRows("sp_columns COLUMN_DEF keeps the parentheses",
               pick(run(sa, "exec sp_columns @table_name = N'ITEMS', @column_name = 'price'"), {"COLUMN_NAME", "COLUMN_DEF"}),
               {{"Price", "(0)"}});

    const std::vector<std::string> who = {"TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME"};
    auto clerk = srv.login("clerk", "clerk-pw", "Shop");
    auto reader = srv.login("reader", "reader-pw");
    expectRows("sp_columns plain name: dbo's table for sa", pick(run(sa, "sp_columns 'notes'"), who),
               {{"dbo", "notes", "id"}, {"dbo", "notes", "body"}});
    if (clerk)
        expectRows("sp_columns plain name: the caller's own table first", pick(run(*clerk, "sp_columns notes"), who),
                   {{"clerk", "notes", "note_id"}, {"clerk", "notes", "memo"}});
    if (reader)
        expectRows("sp_columns plain name: dbo's for a user without one", pick(run(*reader, "sp_columns 'notes'"), who),
                   {{"dbo", "notes", "id"}, {"dbo", "notes", "body"}});
    expectRows("sp_columns: a third owner's table by the LIKE path", pick(run(sa, "sp_columns 'Memos'"), who),
               {{"clerk", "Memos", "id"}, {"clerk", "Memos", "memo"}});
    expectRows("sp_columns: _ is a wildcard across tables", pick(run(sa, "sp_columns 'order_item'"), who),
               {{"dbo", "order_item", "id"}, {"dbo", "orderXitem", "id"}, {"dbo", "orderXitem", "extra"}});
    expectRows("sp_columns: unknown name gives no rows", pick(run(sa, "sp_columns 'NoSuchTable'"), who), {});
    expectRows("sp_columns: bracket and quote in the name",
               pick(run(sa, "sp_columns 'Odd]Name; ''q'''"), {"TABLE_NAME", "COLUMN_NAME"}), {{"Odd]Name; 'q'", "Col Ä"}});
    Capture other = run(sa, "sp_columns 'Items', NULL, 'Vault'");
    check(other.firstError() == 15250, "sp_columns: another database as qualifier is error 15250");
}

void testDefinition(ts::Session& sa)
{
    expectSet("primary-key query, two columns", pick(run(sa, fill(kPkQuery, "OrderLines")), {"ColName"}),
              {{"OrderID"}, {"LineNo"}});
    expectSet("primary-key query, heap without key", pick(run(sa, fill(kPkQuery, "NullFirst")), {"ColName"}), {});
    expectSet("foreign-key query: one column in two foreign keys",
              pick(run(sa, fill(kFkQuery, "Transfers")), {"ColName", "RefTableName", "RefColName"}),
              {{"OrderID", "Orders", "OrderID"}, {"OrderID", "Items", "ItemID"}});
    expectSet("foreign-key query, referenced key taken from the primary key",
              pick(run(sa, fill(kFkQuery, "OrderLines")), {"ColName", "RefTableName", "RefColName"}),
              {{"OrderID", "Orders", "OrderID"}, {"ItemID", "Items", "ItemID"}});
}

void testSample(ts::Session& sa)
{
    expectRows("count query", pick(run(sa, "SELECT COUNT(*) AS x FROM [Orders]"), {"x"}), {{"830"}});
    expectRows("count query, owner-qualified", pick(run(sa, "SELECT COUNT(*) AS x FROM [clerk].[Memos]"), {"x"}), {{"2"}});
    check(run(sa, "SELECT COUNT(*) AS x FROM [Memos]").firstError() == 208, "bare name of a third owner's table: 208");
    Capture limited = run(sa, "SET ROWCOUNT 50 SELECT * FROM [Orders] SET ROWCOUNT 0");
    check(!limited.results.empty() && limited.results[0].rows.size() == 50 && limited.results[0].rows[0][0] == "10248",
          "SET ROWCOUNT 50 sends 50 rows");
    check(run(sa, "SELECT * FROM [Orders]").results[0].rows.size() == 830, "SET ROWCOUNT 0 lifts the limit");
    expectRows("empty table", rowsOf(run(sa, "SELECT * FROM [EmptyTable]")), {});
    expectRows("NULL in the first column", rowsOf(run(sa, "SELECT * FROM [NullFirst]")), {{"<NULL>", "1"}, {"two", "<NULL>"}});
    expectRows("closing bracket, semicolon, quote and a non-ASCII letter in names",
               rowsOf(run(sa, "SELECT [Col Ä] FROM [Odd]]Name; 'q']")), {{"7"}});
    expectRows("sp_helpuser: users by name, GroupName second",
               pick(run(sa, "sp_helpuser"), {"UserName", "GroupName", "LoginName"}),
               {{"auditor", "db_datareader", "auditor"}, {"clerk", "public", "clerk"}, {"dbo", "db_owner", "sa"},
                {"guest", "public", "<NULL>"}, {"INFORMATION_SCHEMA", "public", "<NULL>"}, {"reader", "public", "reader"},
                {"system_function_schema", "public", "<NULL>"}});
    Capture help = run(sa, "sp_helpuser");
    check(!help.results.empty() && help.results[0].cols[1].name == "GroupName", "sp_helpuser second column is GroupName");
}

// Who may read what: the owner, dbo and sysadmin always; others only through a GRANT (to them or
// public) or db_datareader, and never past a DENY. Catalog procedures of SQL Server 2000 do not
// check permissions, sp_tables does.
void testPermissions(Server& srv)
{
    struct Case { const char* login; const char* pw; const char* table; bool readable; };
    const std::vector<Case> cases = {
        {"sa", "sa-pw", "[Items]", true},                 // sysadmin reads every table
        {"reader", "reader-pw", "[Items]", false},        // no grant at all
        {"reader", "reader-pw", "[Orders]", true},        // granted to public
        {"reader", "reader-pw", "[OrderLines]", true},    // granted to the user
        {"clerk", "clerk-pw", "[OrderLines]", false},     // granted to someone else
        {"clerk", "clerk-pw", "[Secrets]", true},         // public
        {"reader", "reader-pw", "[Secrets]", false},      // DENY beats the grant to public
        {"auditor", "auditor-pw", "[Items]", true},       // db_datareader
        {"auditor", "auditor-pw", "[Secrets]", false},    // DENY beats db_datareader
        {"reader", "reader-pw", "[EmptyTable]", false},   // granted, then revoked
        {"clerk", "clerk-pw", "[Memos]", true},           // the owner
        {"reader", "reader-pw", "[clerk].[Memos]", false},
        {"reader", "reader-pw", "sysobjects", true},      // public reads the system tables
    };
    for (const Case& c : cases) {
        auto s = srv.login(c.login, c.pw, "Shop");
        if (!s) continue;
        Capture r = run(*s, std::string("SELECT COUNT(*) AS x FROM ") + c.table);
        std::string what = std::string(c.login) + " reads " + c.table;
        check(c.readable ? r.firstError() == 0 && !r.results.empty() : r.firstError() == 229, what,
              std::to_string(r.firstError()) + " " + r.errorText());
    }
    if (auto reader = srv.login("reader", "reader-pw")) {
        Capture denied = run(*reader, "SELECT COUNT(*) AS x FROM [Secrets]");
        check(!denied.messages.empty() && denied.messages[0].state == 5 && denied.messages[0].severity == 14 &&
                  denied.errorText() == "The SELECT permission was denied on the object 'Secrets', database 'Shop', schema 'dbo'.",
              "229: text, state and severity", denied.errorText());
        expectRows("sp_columns lists a table the caller may not read", pick(run(*reader, "sp_columns 'Secret%'"), {"TABLE_NAME"}),
                   {{"Secrets"}});
        std::vector<Row> listed = pick(run(*reader, "sp_tables @table_type = \"'TABLE'\""), {"TABLE_NAME"});
        expectRows("sp_tables lists only readable tables", listed, {{"OrderLines"}, {"Orders"}});
        std::vector<Row> kinds = pick(run(*reader, "sp_tables 'sys%'"), {"TABLE_TYPE"});
        check(!kinds.empty() && kinds.front()[0] == "SYSTEM TABLE", "sp_tables: system tables sort first");
    }
}

void testDetail(ts::Session& sa)
{
    Capture checks = run(sa, kCheckQuery);
    std::vector<Row> c = pick(checks, {"A", "B", "C"});
    check(c.size() == 4, "check query: one column check plus a long one over three rows", show(c));
    if (c.size() == 4) {
        check(c[0][0] == "OrderLines" && c[0][1].rfind("CK__OrderLine__Qty__", 0) == 0 && c[0][1].size() == 28 &&
                  c[0][2] == "(Qty > 0)", "column check: generated name, text as written", show({c[0]}));
        std::string joined;
        bool sizes = true;
        for (size_t k = 1; k < 4; ++k) {
            sizes = sizes && c[k][0] == "Transfers" && c[k][1] == "CK_Transfers_Long" && (k == 3 || c[k][2].size() == 4000);
            joined += c[k][2];
        }
        check(sizes && joined == longCheckText(), "long check text in 4000-character syscomments rows");
    }
    Capture idx = run(sa, kIndexQuery);
    std::vector<Row> rows = pick(idx, {"A", "B", "C"});
    std::vector<Row> ab;
    for (const Row& r : rows) ab.push_back({r[0], r[1].rfind("PK__Transfers__", 0) == 0 ? "PK__Transfers__*" : r[1]});
    expectRows("index query: tables and names in order, heap, text, auto statistics and sys tables left out", ab,
               {{"Items", "PK_Items"}, {"OrderLines", "IX_OrderLines_Item"}, {"OrderLines", "IX_OrderLines_Item"},
                {"OrderLines", "PK_OrderLines"}, {"OrderLines", "PK_OrderLines"}, {"Orders", "PK_Orders"},
                {"Orders", "st_Orders_Date"}, {"Transfers", "PK__Transfers__*"}});
    std::vector<Row> abc;
    for (const Row& r : rows) abc.push_back({r[1].rfind("PK__", 0) == 0 ? "PK__*" : r[1], r[2]});
    expectSet("index query columns", abc,
              {{"PK_Items", "ItemID"}, {"IX_OrderLines_Item", "ItemID"}, {"IX_OrderLines_Item", "Qty"},
               {"PK_OrderLines", "OrderID"}, {"PK_OrderLines", "LineNo"}, {"PK_Orders", "OrderID"},
               {"st_Orders_Date", "OrderDate"}, {"PK__*", "TransferID"}});
    expectRows("foreign-key detail query", pick(run(sa, kForeignQuery), {"A", "B", "C", "D", "E"}),
               {{"FK_OrderLines_Items", "OrderLines", "ItemID", "Items", "ItemID"},
                {"FK_OrderLines_Orders", "OrderLines", "OrderID", "Orders", "OrderID"},
                {"FK_Transfers_Items", "Transfers", "OrderID", "Items", "ItemID"},
                {"FK_Transfers_Orders", "Transfers", "OrderID", "Orders", "OrderID"}});
}

void testCatalogRules(ts::Session& sa)
{
    struct Case { const char* what; const char* sql; std::vector<Row> want; };
    const std::vector<Case> cases = {
        {"heap row indid 0 named like its table", "SELECT indid, name FROM sysindexes WHERE id = OBJECT_ID('EmptyTable')", {{"0", "EmptyTable"}}},
        {"text row indid 255", "SELECT indid, name FROM sysindexes WHERE id = OBJECT_ID('Items') ORDER BY indid", {{"1", "PK_Items"}, {"255", "tItems"}}},
        {"primary key status bit 0x800", "SELECT status & 0x800, keycnt FROM sysindexes WHERE name = 'PK_OrderLines'", {{"2048", "2"}}},
        {"xtype and type are char(2)", "SELECT xtype, type FROM sysobjects WHERE name = 'PK_Orders'", {{"PK", "K "}}},
        {"= ignores the trailing blank of 'U '", "SELECT xtype FROM sysobjects WHERE name = 'Orders' AND xtype = 'U'", {{"U "}}},
        {"names without regard to case", "SELECT name FROM sysobjects WHERE name = 'ORDERS'", {{"Orders"}}},
        {"= ignores trailing blanks", "SELECT COUNT(*) FROM sysobjects WHERE name = 'Orders   '", {{"1"}}},
        {"LIKE keeps the pattern's trailing blank", "SELECT COUNT(*) FROM sysobjects WHERE name LIKE 'Orders '", {{"0"}}},
        {"LIKE with _", "SELECT COUNT(*) FROM sysobjects WHERE name LIKE 'orde_s'", {{"1"}}},
        {"literals compare as the collation does",
         "SELECT CASE WHEN 'abc' = 'ABC  ' THEN 1 ELSE 0 END, CASE WHEN 'a' < 'B' THEN 1 ELSE 0 END, "
         "CASE WHEN 'abc' LIKE 'abc ' THEN 1 ELSE 0 END, CASE WHEN RTRIM(name) = 'ORDERS' THEN 1 ELSE 0 END "
         "FROM sysobjects WHERE id = OBJECT_ID('Orders')", {{"1", "1", "0", "1"}}},
        {"public and the fixed roles in sysusers",
         "SELECT name FROM sysusers WHERE issqlrole = 1 AND name LIKE 'db[_]%data%' ORDER BY uid",
         {{"db_datareader"}, {"db_datawriter"}, {"db_denydatareader"}, {"db_denydatawriter"}}},
        {"INDEX_COL in range", "SELECT INDEX_COL('OrderLines', 1, 2)", {{"LineNo"}}},
        {"INDEX_COL past the last key column", "SELECT INDEX_COL('OrderLines', 1, 3)", {{"<NULL>"}}},
        {"OBJECT_ID of an unknown name", "SELECT OBJECT_ID('NoSuch')", {{"<NULL>"}}},
        {"OBJECT_ID with owner, OBJECT_NAME back", "SELECT OBJECT_NAME(OBJECT_ID('clerk.Memos'))", {{"Memos"}}},
        {"COL_NAME and USER_NAME", "SELECT COL_NAME(OBJECT_ID('Items'), 2), USER_NAME(), DB_NAME()", {{"Code", "dbo", "Shop"}}},
        {"three-part name", "SELECT COUNT(*) FROM Shop.dbo.Orders", {{"830"}}},
        {"db..table", "SELECT COUNT(*) FROM Shop..OrderLines", {{"0"}}},
        {"TOP n", "SELECT TOP 2 OrderID FROM Orders ORDER BY OrderID DESC", {{"11077"}, {"11076"}}},
        // 7.0 / 2 is numeric(2,1) over the literal 2 as decimal(1,0): scale max(6, 1 + 1 + 1) = 6.
        {"integer division truncates", "SELECT 7 / 2, 7 % 3, 7.0 / 2, -7 / 2", {{"3", "1", "3.500000", "-3"}}},
        {"+ joins strings, adds numbers", "SELECT 'a' + 'b' + CONVERT(varchar(5), 12), 1 + 2 * 3", {{"ab12", "7"}}},
        {"money and datetime text", "SELECT Freight, OrderDate FROM Orders WHERE OrderID = 10250", {{"3.7500", "1996-07-07 00:00:00.000"}}},
        {"generated rows", "SELECT CustomerID FROM Orders WHERE OrderID = 10339", {{"C0001"}}},
        {"char padding", "SELECT Code, Short FROM Items WHERE ItemID = 1", {{"A1        ", "anv  "}}},
        {"WHERE on a user table", "SELECT COUNT(*) FROM Orders WHERE Freight > 1000 AND CustomerID LIKE 'C00%'", {{"30"}}},
        // OBJECTPROPERTY: a kind test is 0 for an object of another kind, NULL for no object or an
        // unknown property; SQL Server 2000 has no SchemaId; a constraint answers with its table's owner.
        {"OBJECTPROPERTY of a user table",
         "SELECT OBJECTPROPERTY(id, 'IsTable'), OBJECTPROPERTY(id, 'IsUserTable'), OBJECTPROPERTY(id, 'IsSystemTable'), "
         "OBJECTPROPERTY(id, 'IsView'), OBJECTPROPERTY(id, 'IsProcedure'), OBJECTPROPERTY(id, 'IsMSShipped'), "
         "OBJECTPROPERTY(id, 'OwnerId'), OBJECTPROPERTY(id, 'SchemaId') FROM sysobjects WHERE name = 'Orders'",
         {{"1", "1", "0", "0", "0", "0", "1", "<NULL>"}}},
        {"OBJECTPROPERTY of a system table",
         "SELECT OBJECTPROPERTY(id, 'IsTable'), OBJECTPROPERTY(id, 'IsUserTable'), OBJECTPROPERTY(id, 'IsSystemTable'), "
         "OBJECTPROPERTY(id, 'IsView'), OBJECTPROPERTY(id, 'IsProcedure'), OBJECTPROPERTY(id, 'IsMSShipped'), "
         "OBJECTPROPERTY(id, 'OwnerId') FROM sysobjects WHERE name = 'sysobjects'",
         {{"1", "0", "1", "0", "0", "1", "1"}}},
        {"OBJECTPROPERTY of a constraint",
         "SELECT OBJECTPROPERTY(id, 'IsTable'), OBJECTPROPERTY(id, 'IsUserTable'), OBJECTPROPERTY(id, 'IsPrimaryKey'), "
         "OBJECTPROPERTY(id, 'IsConstraint'), OBJECTPROPERTY(id, 'IsView'), OBJECTPROPERTY(id, 'IsMSShipped'), "
         "OBJECTPROPERTY(id, 'TableHasPrimaryKey') FROM sysobjects WHERE name = 'PK_Orders'",
         {{"0", "0", "1", "1", "0", "0", "<NULL>"}}},
        {"OBJECTPROPERTY OwnerId of another owner's table",
         "SELECT OBJECTPROPERTY(OBJECT_ID('clerk.Memos'), 'OwnerId') - USER_ID('clerk')", {{"0"}}},
        {"OBJECTPROPERTY of no object or no property",
         "SELECT OBJECTPROPERTY(0, 'IsTable'), OBJECTPROPERTY(OBJECT_ID('Orders'), 'NoSuchProperty')",
         {{"<NULL>", "<NULL>"}}},
    };
    for (const Case& c : cases) expectRows(c.what, rowsOf(run(sa, c.sql)), c.want);

    // Statistics the server made itself: _WA_Sys_<column>_<table id in hex>.
    std::vector<Row> stats = rowsOf(run(sa, "SELECT name, id FROM sysindexes WHERE id = OBJECT_ID('Orders') AND name LIKE '[_]WA[_]Sys%'"));
    char hex[16] = "";
    if (stats.size() == 1) std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(std::stoul(stats[0][1])));
    check(stats.size() == 1 && stats[0][0] == std::string("_WA_Sys_Freight_") + hex, "statistics row named _WA_Sys_", show(stats));

    Capture m = run(sa, "SELECT OrderID, CustomerID AS Cust, Freight, OrderID + 1 FROM Orders WHERE OrderID = 10248");
    if (!m.results.empty() && m.results[0].cols.size() == 4) {
        const auto& k = m.results[0].cols;
        check(k[0].name == "OrderID" && k[0].type == ts::SqlType::Int && !k[0].nullable, "metadata: int NOT NULL");
        check(k[1].name == "Cust" && k[1].type == ts::SqlType::NChar && k[1].length == 10 && k[1].nullable, "metadata: nchar(5), alias");
        check(k[2].type == ts::SqlType::Money, "metadata: money");
        check(k[3].name.empty() && k[3].type == ts::SqlType::Int, "metadata: computed column has no name");
    } else {
        check(false, "metadata query");
    }
    Capture alias = run(sa, "SELECT 'a' 'b', CASE WHEN 1 = 1 THEN 'x' END 'c'");
    check(!alias.results.empty() && alias.results[0].cols.size() == 2 && alias.results[0].cols[0].name == "b" &&
              alias.results[0].cols[1].name == "c" && alias.results[0].rows[0] == Row{"a", "x"},
          "a string after an expression is its column alias");
    Capture conv = run(sa, "SELECT CONVERT(sysname, name) ColName FROM syscolumns WHERE id = OBJECT_ID('Items') AND colid = 1");
    check(!conv.results.empty() && conv.results[0].cols[0].name == "ColName" &&
              conv.results[0].cols[0].type == ts::SqlType::NVarChar && conv.results[0].cols[0].length == 256,
          "CONVERT(sysname, x) is nvarchar(128)");
}

void testErrors(Server& srv, ts::Session& sa)
{
    struct Case { const char* sql; int number; int state; const char* text; };
    const std::vector<Case> cases = {
        {"SELECT * FROM NoSuchTable", 208, 1, "Invalid object name 'NoSuchTable'."},
        {"SELECT * FROM dbo.NoSuch", 208, 1, "Invalid object name 'dbo.NoSuch'."},
        {"SELECT nope FROM Orders", 207, 1, "Invalid column name 'nope'."},
        {"SELECT o.nope FROM Orders o", 207, 1, "Invalid column name 'nope'."},
        {"DELETE FROM Orders WHERE nope = 1", 207, 1, "Invalid column name 'nope'."},
        {"UPDATE Orders SET Freight = 1 WHERE nope = 1", 207, 1, "Invalid column name 'nope'."},
        {"SELECT x.OrderID FROM Orders o", 4104, 1, "The multi-part identifier \"x.OrderID\" could not be bound."},
        {"SELECT * FROM Orders WHERE", 156, 1, "Incorrect syntax near the keyword 'WHERE'."},
        {"SELECT FROM Orders", 156, 1, "Incorrect syntax near the keyword 'FROM'."},
        {"SELECT * FROM Orders WHERE OrderID =", 102, 1, "Incorrect syntax near '='."},
        {"SELECT * FROM Orders WHERE (OrderID = 1", 102, 1, "Incorrect syntax near '1'."},
        {"EXEC sp_nothing", 2812, 62, "Could not find stored procedure 'sp_nothing'."},
        {"SELECT 'open", 105, 1, nullptr},
        {"SELECT NOSUCHFUNC(1)", 195, 10, "'NOSUCHFUNC' is not a recognized built-in function name."},
        {"DELETE FROM sysobjects", 259, 1, "Ad hoc updates to system catalogs are not allowed."},
        {"SELECT OrderID / 0 FROM Orders", 8134, 1, "Divide by zero error encountered."},
        {"SELECT TOP 10 PERCENT * FROM Orders", 50000, 1, nullptr},
    };
    for (const Case& c : cases) {
        Capture r = run(sa, c.sql);
        int state = r.messages.empty() ? 0 : r.messages[0].state;
        check(r.firstError() == c.number && state == c.state && (!c.text || r.errorText() == c.text),
              std::string("error for ") + c.sql, std::to_string(r.firstError()) + " state " + std::to_string(state) + " " + r.errorText());
    }
    Capture batch = run(sa, "SELECT 1 SELECT * FROM NoSuchTable SELECT 2");
    check(batch.results.size() == 1 && batch.firstError() == 208, "a batch stops at its first error");

    auto reader = srv.login("reader", "reader-pw");
    if (reader) {
        Capture use = run(*reader, "USE Vault");
        check(use.firstError() == 916 && use.changes.empty() && reader->currentDatabase() == "Shop", "USE of a refused database: 916");
        Capture guest = run(*reader, "USE master");
        check(guest.firstError() == 0 && guest.changes.size() == 1 && guest.changes[0] == std::make_pair(std::string("Shop"), std::string("master")),
              "USE master through guest");
    }
    auto sa2 = srv.login("sa", "sa-pw");
    Capture use = run(*sa2, "USE [vault] SELECT DB_NAME()");
    check(use.changes.size() == 1 && use.changes[0].second == "Vault" && !use.results.empty() && use.results[0].rows[0][0] == "Vault",
          "USE takes the catalog's spelling");
}


// CREATE TABLE, DROP TABLE and SELECT ... INTO in database R, which the other checks leave alone.
void testDdl(Server& srv)
{
    auto a = srv.login("sa", "sa-pw", "R");
    auto b = srv.login("sa", "sa-pw", "R");
    if (!a || !b) return;

    // SELECT ... INTO types each column as the select list types it: {expression, xtype, length, prec, scale, isnullable}.
    struct Case {
        const char* expression;
        Row want;
    };
    const Case cases[] = {
        {"'abc'", {"167", "3", "3", "<NULL>", "0"}},
        {"N'Жу'", {"231", "4", "2", "<NULL>", "0"}},
        {"12.50", {"108", "5", "4", "2", "0"}},
        {"9000000000", {"108", "9", "10", "0", "0"}},
        {"1e3", {"62", "8", "53", "<NULL>", "0"}},
        {"CAST(NULL AS int)", {"56", "4", "10", "0", "1"}},
        {"CONVERT(varchar(12), NULL)", {"167", "12", "12", "<NULL>", "1"}},
        {"DB_NAME()", {"231", "256", "128", "<NULL>", "1"}},
    };
    std::string list;
    int k = 0;
    for (const Case& c : cases) {
        list += std::string(k ? ", " : "") + c.expression + " AS c" + std::to_string(k + 1);
        ++k;
    }
    Capture made = run(*a, "SELECT " + list + " INTO Typed");
    check(made.firstError() == 0, "SELECT ... INTO of literals and functions", made.errorText());
    const std::vector<Row> cols = rowsOf(run(*a, "SELECT name, xtype, length, prec, scale, isnullable FROM syscolumns "
                                                 "WHERE id = OBJECT_ID('Typed') ORDER BY colid"));
    check(cols.size() == std::size(cases), "SELECT ... INTO: one column per item", show(cols));
    for (size_t i = 0; i < cols.size() && i < std::size(cases); ++i) {
        Row want = cases[i].want;
        want.insert(want.begin(), "c" + std::to_string(i + 1));
        check(cols[i] == want, std::string("SELECT ... INTO column type of ") + cases[i].expression, show({cols[i]}) + " want" + show({want}));
    }
    // The new table's result columns carry the same types on the wire as the expressions did.
    const Capture back = run(*a, "SELECT c3, c1, c7 FROM Typed");
    check(!back.results.empty() && back.results[0].cols[0].type == ts::SqlType::Numeric &&
              back.results[0].cols[0].precision == 4 && back.results[0].cols[0].scale == 2 &&
              !back.results[0].cols[0].nullable && back.results[0].cols[1].type == ts::SqlType::VarChar &&
              back.results[0].cols[1].length == 3 && back.results[0].cols[2].nullable &&
              rowsOf(back) == std::vector<Row>{{"12.50", "abc", "<NULL>"}},
          "the copied values read back with their types", rowsOf(back).empty() ? "" : show(rowsOf(back)));
    check(run(*a, "DROP TABLE Typed").firstError() == 0, "DROP TABLE Typed");

    // Failing statements answer SQL Server's errors and leave nothing behind.
    const std::pair<const char*, int> failures[] = {
        {"CREATE TABLE bad (a int,)", 102},
        {"CREATE TABLE bad (a nosuchtype)", 2715},
        {"CREATE TABLE bad (a int, A int)", 2705},
        {"CREATE TABLE bad (a int PRIMARY KEY, b int PRIMARY KEY)", 8110},
        {"CREATE TABLE sysobjects (a int)", 2714},
        {"SELECT 1 AS x INTO sysobjects", 2714},
        {"DROP TABLE sysobjects", 3701},
        {"DROP TABLE bad", 3701},
        {"BEGIN TRAN CREATE TABLE bad (a int, a int)", 2705},
    };
    for (const auto& [sql, number] : failures) {
        const Capture r = run(*a, sql);
        check(r.firstError() == number, std::string("error of ") + sql, std::to_string(r.firstError()) + " " + r.errorText());
    }
    // A statement on a table the batch creates is compiled when it runs, as SQL Server defers it.
    const Capture fresh = run(*a, "CREATE TABLE Fresh (a int)\nINSERT Fresh VALUES (1)\nSELECT a FROM Fresh\nSELECT b FROM Fresh");
    const ts::Message* freshError = fresh.error();
    check(fresh.results.size() == 1 && rowsOf(fresh) == std::vector<Row>{{"1"}} && freshError &&
              freshError->number == 207 && freshError->line == 4,
          "a new table's statements run as they come, its unknown column fails in turn",
          std::to_string(fresh.results.size()) + " results, error " + std::to_string(fresh.firstError()) + " " + fresh.errorText());
    check(run(*a, "DROP TABLE Fresh").firstError() == 0, "DROP TABLE Fresh");

    expectRows("the failed statements left no object and the transaction open", rowsOf(run(*a, "SELECT (SELECT count(*) FROM sysobjects "
               "WHERE name LIKE 'bad%' OR name LIKE 'PK__bad%'), @@TRANCOUNT")), {{"0", "1"}});
    run(*a, "ROLLBACK");

    // An uncommitted table is its session's alone, in every catalog function and procedure.
    check(run(*a, "BEGIN TRAN CREATE TABLE Pending (x int NOT NULL, y nvarchar(5) NULL)").firstError() == 0, "CREATE TABLE in a transaction");
    const std::string probe = "SELECT OBJECT_ID('Pending') - OBJECT_ID('Pending'), COL_LENGTH('Pending', 'y'), "
                              "OBJECTPROPERTY(OBJECT_ID('Pending'), 'IsUserTable')";
    expectRows("the creating session sees its table", rowsOf(run(*a, probe)), {{"0", "10", "1"}});
    expectRows("another session does not", rowsOf(run(*b, probe)), {{"<NULL>", "<NULL>", "<NULL>"}});
    check(rowsOf(run(*b, "EXEC sp_tables 'Pend%'")).empty() && rowsOf(run(*b, "EXEC sp_columns 'Pend%'")).empty(),
          "sp_tables and sp_columns of another session leave it out");
    expectRows("sp_columns of the creating session lists it", pick(run(*a, "EXEC sp_columns 'Pend%'"), {"COLUMN_NAME", "TYPE_NAME"}),
               {{"x", "int"}, {"y", "nvarchar"}});
    check(run(*a, "ROLLBACK").firstError() == 0, "ROLLBACK");
    expectRows("after the rollback no session sees it", rowsOf(run(*a, probe)), {{"<NULL>", "<NULL>", "<NULL>"}});

    // A client that takes its rows slowly holds up no other session's CREATE or DROP.
    run(*a, "CREATE TABLE Stream (n int NOT NULL) INSERT Stream VALUES (1), (2), (3)");
    struct SlowSink : Capture {
        std::atomic<bool> inRow{false};
        std::atomic<bool> release{false};
        bool row(const std::vector<ts::Value>& v) override
        {
            inRow = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return Capture::row(v);
        }
    } slow;
    std::thread reader([&] {
        std::atomic<bool> cancel{false};
        b->executeBatch("SELECT n FROM Stream ORDER BY n", slow, cancel);
    });
    while (!slow.inRow)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        run(*a, "CREATE TABLE Beside (n int) DROP TABLE Beside");
        done = true;
    });
    while (!done && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    check(done, "CREATE and DROP run while another session's client reads slowly");
    slow.release = true;
    reader.join();
    writer.join();
    expectRows("the slow reader gets all its rows", rowsOf(slow), {{"1"}, {"2"}, {"3"}});
    run(*a, "DROP TABLE Stream");
}

// A binary literal keeps its bytes on its way into a binary column: exactly as long as the column
// fits, binary pads with 0x00, one byte too many is 8152 as on SQL Server.
void testBinaryLiterals(Server& srv)
{
    auto a = srv.login("sa", "sa-pw", "R");
    if (!a) return;
    struct Case { const char* type; const char* literal; int error; std::string stored; };
    const Case cases[] = {
        {"varbinary(3)", "0x00FF10", 0, std::string("\x00\xFF\x10", 3)},
        {"binary(3)", "0x00FF10", 0, std::string("\x00\xFF\x10", 3)},
        {"binary(4)", "0x00FF10", 0, std::string("\x00\xFF\x10\x00", 4)},
        {"varbinary(3)", "0x00FF1011", 8152, {}},
        {"binary(3)", "0x00FF1011", 8152, {}},
        {"varbinary(4)", "0x0000", 0, std::string("\x00\x00", 2)},
        {"varbinary(12)", "0x0102030405060708090A", 0, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.literal) + " into " + c.type;
        run(*a, std::string("CREATE TABLE Bin (c ") + c.type + ")");
        const Capture ins = run(*a, std::string("INSERT INTO Bin (c) VALUES (") + c.literal + ")");
        check(ins.firstError() == c.error, what, std::to_string(ins.firstError()) + " " + ins.errorText());
        const std::vector<Row> back = rowsOf(run(*a, "SELECT c, DATALENGTH(c) FROM Bin"));
        if (c.error == 0)
            expectRows(what + " reads back", back, {{c.stored, std::to_string(c.stored.size())}});
        else
            check(back.empty(), what + " stores nothing");
        run(*a, "DROP TABLE Bin");
    }
    expectRows("a binary literal's own length and its value through CONVERT and CAST",
               rowsOf(run(*a, "SELECT DATALENGTH(0x00FF10), CONVERT(varbinary(3), 0x00FF10), CAST(0x00FF10 AS binary(4))")),
               {{"3", std::string("\x00\xFF\x10", 3), std::string("\x00\xFF\x10\x00", 4)}});
    expectRows("an operand of an operator is the integer it converts to",
               rowsOf(run(*a, "SELECT 2064 & 0x0800, 0x10 + 1, CASE WHEN 2048 = 0x0800 THEN 1 ELSE 0 END")),
               {{"2048", "17", "1"}});

    // Compared with a binary column a literal compares as bytes, with an integer column as a number.
    run(*a, "CREATE TABLE Bin (c varbinary(3), n int) INSERT INTO Bin VALUES (0x00FF10, 5)");
    const std::pair<const char*, const char*> comparisons[] = {
        {"c = 0x00FF10", "1"},
        {"0x00FF10 = c", "1"},
        {"b.c = 0x00FF10", "1"},
        {"c <> 0x00FF10", "0"},
        {"c = 0x00FF11", "0"},
        {"n = 0x05", "1"},
        {"n = 0x0005", "1"},
    };
    for (const auto& [where, count] : comparisons)
        expectRows(std::string("rows where ") + where,
                   rowsOf(run(*a, std::string("SELECT COUNT(*) FROM Bin b WHERE ") + where)), {{count}});
    run(*a, "DROP TABLE Bin");
}

void testCancelAndThreads(Server& srv)
{
    auto s = srv.login("sa", "sa-pw");
    Capture c;
    std::atomic<bool> cancel{false};
    auto t0 = std::chrono::steady_clock::now();
    std::thread stopper([&] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); cancel = true; });
    s->executeBatch("WAITFOR DELAY '00:00:05'", c, cancel);
    stopper.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    check(took < 1.0, "WAITFOR is cut short by the cancel flag", std::to_string(took));
    Capture w = run(*s, "WAITFOR DELAY '00:00:00.200' SELECT 5");
    check(!w.results.empty() && w.results[0].rows[0][0] == "5", "WAITFOR then a SELECT");

    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 3; ++k)
        threads.emplace_back([&] {
            enginetest::Login own = logIn(*srv.engine, "reader", "reader-pw");
            if (!own.result.ok)
                return;
            bool all = true;
            for (int i = 0; i < 20; ++i) {
                Capture x =
                    run(*own.session,
                        "SELECT COUNT(*) FROM Orders o JOIN OrderLines l ON o.OrderID = l.OrderID");
                Capture y = run(*own.session, "SELECT COUNT(*) AS x FROM [Orders]");
                all = all && !y.results.empty() && y.results[0].rows[0][0] == "830" && x.firstError() == 0;
            }
            if (all)
                ++good;
        });
    for (auto& t : threads) t.join();
    check(good == 3, "three sessions on three threads", std::to_string(good.load()));
}

void testFixtureErrors()
{
    struct Case { const char* text; int line; };
    const std::vector<Case> cases = {
        {"CREATE DATABASE A\nGO\nUSE A\nCREATE TABLE T (id int NOT NULL)\nINSERT INTO T VALUES (NULL)\n", 5},
        {"CREATE DATABASE A\nUSE A\nCREATE TABLE T (id nosuchtype)\n", 3},
        {"-- comment\nCREATE DATABASE A\n/* another\n comment */ CREATE DATABASE a\n", 4},
        {"CREATE DATABASE A\nUSE A\nCREATE TABLE T (id int)\nCREATE INDEX IX ON T (nope)\n", 4},
        {"CREATE LOGIN x WITH PASSWORD = 'open\n", 1},
    };
    for (const Case& c : cases) {
        const std::string path = enginetest::writeFixture("/tmp/engine-test-", c.text);
        if (path.empty()) {
            check(false, "temporary fixture");
            return;
        }
        int line = -1;
        try {
            ts::createEngine(path, "X");
        } catch (const ts::FixtureError& e) {
            line = e.line;
        }
        std::remove(path.c_str());
        check(line == c.line, std::string("fixture error line for: ") + c.text, std::to_string(line));
    }
}

} // namespace

// IF condition statement: the one statement after the condition runs only when it holds (NULL does
// not); what follows runs either way. FreeTDS ends a TDS 7.1 transaction with
// "IF @@TRANCOUNT > 0 COMMIT BEGIN TRANSACTION".
void testIf(ts::Session& sa)
{
    struct Case { const char* what; const char* batch; std::vector<Row> firsts; int error; };
    const Case cases[] = {
        {"a condition that holds", "IF 1 = 1 SELECT 'yes'\nSELECT 'after'", {{"yes"}, {"after"}}, 0},
        {"a condition that fails skips one statement", "IF 1 = 0 SELECT 'no'\nSELECT 'after'", {{"after"}}, 0},
        {"NULL does not hold", "IF NULL = NULL SELECT 'no' SELECT 'after'", {{"after"}}, 0},
        {"a skipped IF takes its statement along", "IF 1 = 0 IF 1 = 1 SELECT 'inner' SELECT 'after'", {{"after"}}, 0},
        {"a condition on the catalog", "IF OBJECT_ID('Orders') IS NOT NULL SELECT COUNT(*) FROM Orders", {{"830"}}, 0},
        {"no COMMIT outside a transaction", "IF @@TRANCOUNT > 0 COMMIT SELECT @@TRANCOUNT", {{"0"}}, 0},
        {"COMMIT and a new transaction", "BEGIN TRAN IF @@TRANCOUNT > 0 COMMIT BEGIN TRANSACTION SELECT @@TRANCOUNT\nROLLBACK",
         {{"1"}}, 0},
        {"an IF without its statement", "SELECT 1 IF 1 = 1", {}, 102},
    };
    for (const Case& c : cases) {
        const Capture r = run(sa, c.batch);
        std::vector<Row> firsts;
        for (const auto& result : r.results)
            if (!result.rows.empty())
                firsts.push_back(result.rows[0]);
        check(r.firstError() == c.error && (c.error != 0 || firsts == c.firsts), std::string("IF: ") + c.what,
              show(firsts) + " error " + std::to_string(r.firstError()) + " " + r.errorText());
    }
}

// Messages carry the line of the batch they come from; a syntax error anywhere stops the batch
// before any statement runs, as SQL Server compiles a batch whole.
void testBatchLines(ts::Session& sa)
{
    struct Case { const char* what; const char* batch; int number; int line; size_t results; size_t messages; };
    const Case cases[] = {
        {"syntax error on line 3 stops the batch", "SELECT 1\nPRINT 'x'\nSELECT name FROM sysobjects AS", 156, 3, 0, 1},
        {"syntax error on line 2 of four", "SELECT 1\nSELECT 2 3\n\nSELECT 4", 102, 2, 0, 1},
        {"unclosed quote on line 2", "SELECT 1\nSELECT 'abc", 105, 2, 0, 1},
        {"missing table fails when its statement runs", "SELECT 1\n\nSELECT * FROM NoSuchTable", 208, 3, 1, 1},
        {"unknown column of a known table stops the batch", "SELECT 1\n\nSELECT nosuchcolumn FROM Orders", 207, 3, 0, 1},
        {"unknown column through an alias", "SELECT 1\nSELECT o.nosuchcolumn\nFROM Orders o", 207, 2, 0, 1},
        {"unknown column as table.column", "SELECT 1\nSELECT 2\nSELECT Orders.nosuchcolumn FROM Orders", 207, 3, 0, 1},
        {"unknown column in WHERE after a join", "PRINT 'x'\nSELECT o.OrderID FROM Orders o JOIN OrderLines l ON "
         "o.OrderID = l.OrderID WHERE l.nosuchcolumn = 1", 207, 2, 0, 1},
        {"prefix that names no table stops the batch", "SELECT 1\nSELECT x.OrderID FROM Orders o", 4104, 2, 0, 1},
        {"a missing table defers its whole statement", "SELECT 1\nSELECT nosuchcolumn, (SELECT 1 FROM NoSuchTable) FROM Orders",
         208, 2, 1, 1},
        {"unknown column in an UPDATE's SET", "SELECT 1\nUPDATE Orders SET nosuchcolumn = 1", 207, 2, 0, 1},
        {"unknown column in a DELETE's WHERE", "SELECT 1\nDELETE FROM Orders\nWHERE nosuchcolumn = 1", 207, 2, 0, 1},
        {"unknown column in an UPDATE ... FROM", "SELECT 1\nUPDATE o SET Freight = 1 FROM Orders o WHERE o.nosuchcolumn = 1",
         207, 2, 0, 1},
        {"unknown column in an INSERT's list", "SELECT 1\nINSERT INTO Orders (OrderID, nosuchcolumn) VALUES (1, 2)", 207, 2, 0, 1},
        {"unknown column in INSERT ... SELECT", "SELECT 1\nINSERT INTO OrderLines (OrderID) SELECT o.nosuchcolumn FROM Orders o",
         207, 2, 0, 1},
        {"a write compiled with the batch changes nothing", "DELETE FROM Orders\nSELECT nosuchcolumn FROM Orders", 207, 2, 0, 1},
        {"a write to a missing table waits for its turn", "SELECT 1\nUPDATE NoSuchTable SET a = 1", 208, 2, 1, 1},
        {"an unknown column stops the batch also behind a missing table", "SELECT 1\nSELECT * FROM NoSuchTable\n"
         "SELECT nosuchcolumn FROM Orders", 207, 3, 0, 1},
        {"print on line 4", "SET NOCOUNT ON\n\n\nPRINT 'here'", 0, 4, 0, 1},
    };
    for (const Case& c : cases) {
        Capture r = run(sa, c.batch);
        const ts::Message* m = r.messages.empty() ? nullptr : &r.messages.back();
        check(m && m->number == c.number && m->line == c.line && r.results.size() == c.results &&
                  r.messages.size() == c.messages,
              c.what,
              m ? "number " + std::to_string(m->number) + " line " + std::to_string(m->line) + " results " +
                      std::to_string(r.results.size()) + " messages " + std::to_string(r.messages.size())
                : std::string("no message"));
    }
    expectRows("the batches compiled with a failing statement wrote nothing", rowsOf(run(sa, "SELECT COUNT(*) FROM Orders")),
               {{"830"}});
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: kelvaro-engine-test FIXTURE\n";
        return 2;
    }
    Server srv;
    srv.engine = enginetest::loadFixture(argv[1], "ENGINETEST");
    if (!srv.engine)
        return 1;
    testLogins(srv);
    auto sa = srv.login("sa", "sa-pw");
    if (!sa) return 1;
    testLists(*sa);
    testSpColumns(srv, *sa);
    testDefinition(*sa);
    testSample(*sa);
    testPermissions(srv);
    testDetail(*sa);
    testCatalogRules(*sa);
    testBatchLines(*sa);
    testIf(*sa);
    testErrors(srv, *sa);
    testCancelAndThreads(srv);
    testDdl(srv);
    testBinaryLiterals(srv);
    testFixtureErrors();
    return check.finish();
}
