// The 2019 flavour through the real FreeTDS ODBC driver, against tests/schemas_2019.sql: the
// version the driver takes from the login, schema resolution, the driver's own catalog calls
// (SQLColumns and SQLTables send sp_columns and sp_tables with the schema as owner), and the
// catalog forms the product reads.
// Usage: kelvaro-schema-wire-test SERVER_BINARY FIXTURE
// Starts its own server on a free port; ends with "N passed, N failed".

#include "WireHarness.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using wire::Connection;
using wire::query;
using wire::Statement;

wire::Checks check(wire::Checks::Detail::Always);
wire::Server g_server;

// A session in the fixture's database.
std::string login(const std::string& uid, const std::string& pwd)
{
    return wire::connectionString(g_server.port(), uid, pwd, "Database=Shop;TDS_Version=7.4;");
}

void testVersion(Connection& sa)
{
    char ver[64] = {};
    SQLSMALLINT len = 0;
    SQLGetInfo(sa.handle(), SQL_DBMS_VER, ver, sizeof ver, &len);
    check(std::string(ver).rfind("15.00.2000", 0) == 0, "the driver takes 15.0.2000 from LOGINACK",
          ver);
    check(query(sa, "SELECT CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion'))")
              == "15.0.2000.5",
          "SERVERPROPERTY('ProductVersion')");
    std::string v = query(sa, "SELECT @@VERSION");
    check(v.rfind("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)", 0) == 0, "@@VERSION", v);
}

void testResolution(Connection& clerk, Connection& sa)
{
    struct Case {
        Connection* c;
        const char* who;
        const char* sql;
        const char* expected;
    };
    const Case cases[] = {
        {&clerk, "clerk", "SELECT COUNT(*) FROM Orders", "3"},
        {&clerk, "clerk", "SELECT COUNT(*) FROM [dbo].[Orders]", "1"},
        {&clerk, "clerk", "SELECT COUNT(*) FROM ErrorLog", "0"},
        {&sa, "sa", "SELECT COUNT(*) FROM Orders", "1"},
        {&sa, "sa", "SELECT COUNT(*) FROM [Sales].[Orders]", "3"},
        {&clerk, "clerk", "SELECT SCHEMA_NAME(), USER_NAME()", "Sales|clerk"},
        {&clerk, "clerk", "SELECT SCHEMA_NAME(uid) FROM sysobjects WHERE id = OBJECT_ID('Orders')",
         "Sales"},
        {&sa, "sa", "SELECT SCHEMA_NAME(uid) FROM sysobjects WHERE id = OBJECT_ID('Orders')",
         "dbo"},
    };
    for (const Case& c : cases) {
        std::string got = query(*c.c, c.sql);
        check(got == c.expected, std::string("as ") + c.who + ": " + c.sql, got);
    }
    std::string denied = query(clerk, "SELECT * FROM Secret");
    check(denied.find("229") != std::string::npos
              && denied.find("The SELECT permission was denied on the object 'Secret', database "
                             "'Shop', schema 'Sales'.")
                     != std::string::npos,
          "229 names the schema", denied);
}

// SQLColumns and SQLTables: FreeTDS sends sp_columns/sp_tables with the schema as the owner.
void testDriverCatalogCalls(Connection& clerk)
{
    struct Case {
        const char* schema; // nullptr: none given
        const char* table;
        const char* expected; // TABLE_SCHEM|TABLE_NAME|COLUMN_NAME;...
    };
    const Case cases[] = {
        {"Sales", "Orders", "Sales|Orders|SalesOrderID;Sales|Orders|Total;Sales|Orders|Status"},
        {"dbo", "Orders", "dbo|Orders|OrderID;dbo|Orders|Note"},
        {nullptr, "Orders", "Sales|Orders|SalesOrderID;Sales|Orders|Total;Sales|Orders|Status"},
        {"Person", "Special_Offer", "Person|Special_Offer|OfferID;Person|Special_Offer|Note"},
        {nullptr, "Special_Offer",
         "dbo|SpecialXOffer|X;Person|Special_Offer|OfferID;Person|Special_Offer|Note;Sales|Special_"
         "Offer|OfferID;"
         "Sales|Special_Offer|Discount"},
    };
    for (const Case& c : cases) {
        Statement st(clerk);
        SQLRETURN rc = SQLColumns(st.handle(), nullptr, 0, (SQLCHAR*)c.schema,
                                  c.schema ? SQL_NTS : 0, (SQLCHAR*)c.table, SQL_NTS, nullptr, 0);
        std::string got = SQL_SUCCEEDED(rc) ? st.rows({2, 3, 4}) : "<failed " + st.diags() + ">";
        check(got == c.expected,
              std::string("SQLColumns ") + (c.schema ? c.schema : "(none)") + "." + c.table, got);
    }
    Statement st(clerk);
    SQLRETURN rc = SQLTables(st.handle(), nullptr, 0, nullptr, 0, (SQLCHAR*)"Orders", SQL_NTS,
                             (SQLCHAR*)"'TABLE'", SQL_NTS);
    std::string got = SQL_SUCCEEDED(rc) ? st.rows({2, 3}) : "<failed " + st.diags() + ">";
    check(got == "dbo|Orders;Sales|Orders", "SQLTables: TABLE_SCHEM is the schema", got);
}

void testCatalogForms(Connection& clerk)
{
    {
        Statement st(clerk);
        st.exec("sp_helpuser");
        std::vector<std::string> names = st.columnNames();
        std::string joined;
        for (const std::string& n : names)
            joined += (joined.empty() ? "" : ",") + n;
        check(joined == "UserName,RoleName,LoginName,DefDBName,DefSchemaName,UserID,SID",
              "sp_helpuser's columns", joined);
        std::string rows = st.rows({1, 5});
        check(rows.find("clerk|Sales") != std::string::npos
                  && rows.find("INFORMATION_SCHEMA|NULL") != std::string::npos,
              "sp_helpuser's default schemas", rows);
    }
    check(
        query(clerk, "SELECT name FROM sysindexes WHERE id = OBJECT_ID('Audit.Log') AND indid = 0")
            == "NULL",
        "the heap's sysindexes name is NULL");
    std::string checks =
        query(clerk, "SELECT o.name, c.text FROM syscomments c JOIN sysobjects o ON o.id = c.id "
                     "WHERE o.name IN ('CK_Log_Action', 'DF_Log_Qty') ORDER BY o.name");
    check(checks == "CK_Log_Action|([Action]='D' OR [Action]='U' OR [Action]='I');DF_Log_Qty|((0))",
          "check and default text as 2005+ keeps it", checks);
}

} // namespace

// Computed columns of the 2019 flavour: PERSISTED and PERSISTED NOT NULL through SQLColumns,
// and their text as 2005 and later decode it.
void testComputedColumns(Connection& sa)
{
    Statement make(sa);
    const SQLRETURN made = make.exec("CREATE TABLE Sales.Priced (ID int NOT NULL, Qty int NULL, Doubled AS Qty * 2 PERSISTED, "
                                     "KeyCol AS ID + 1 PERSISTED NOT NULL PRIMARY KEY, Shown AS Qty + ID)");
    check(SQL_SUCCEEDED(made) || made == SQL_NO_DATA, "CREATE TABLE with PERSISTED columns", make.diags());
    Statement st(sa);
    const SQLRETURN rc = SQLColumns(st.handle(), nullptr, 0, (SQLCHAR*)"Sales", SQL_NTS, (SQLCHAR*)"Priced", SQL_NTS,
                                    nullptr, 0);
    const std::string got = SQL_SUCCEEDED(rc) ? st.rows({4, 6, 11}) : "<failed " + st.diags() + ">";
    check(got == "ID|int|0;Qty|int|1;Doubled|int|1;KeyCol|int|0;Shown|int|1",
          "SQLColumns: PERSISTED nullable, PERSISTED NOT NULL in the key", got);
    const std::string text =
        query(sa, "SELECT number, text FROM syscomments WHERE id = OBJECT_ID('Sales.Priced') ORDER BY number");
    check(text == "3|([Qty]*(2));4|([ID]+(1));5|([Qty]+[ID])", "syscomments: the decoded definitions", text);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER_BINARY FIXTURE\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // This program's diagnostics texts run their records together.
    wire::recordGap.clear();
    const wire::DriverRegistration driver("/tmp/kelvaro-schema-odbc");
    // No --version: the fixture's first line makes the server 2019.
    g_server.start(argv[1], argv[2]);
    if (g_server.port() == 0) {
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    {
        const wire::Environment odbc;
        Connection sa(odbc.handle(), login("sa", "sa-19"));
        Connection clerk(odbc.handle(), login("clerk", "clerk-19"));
        check(sa.open() && clerk.open(), "logins at 15.0");
        if (sa.open() && clerk.open()) {
            testVersion(sa);
            testResolution(clerk, sa);
            testDriverCatalogCalls(clerk);
            testCatalogForms(clerk);
            testComputedColumns(sa);
        }
    }
    check(g_server.stop(), "SIGTERM ends the server");
    return check.finish();
}
