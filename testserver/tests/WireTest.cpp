// The server through the real FreeTDS ODBC driver, beyond the smoke check: cancelling inside the
// engine, column flags, RPC requests, writes and transactions across sessions.
// Usage: kelvaro-wire-test SERVER_BINARY FIXTURE (tests/wire_test.sql)
// Starts its own server on a free port; ends with "N passed, N failed".

#include "WireHarness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using wire::Clock;
using wire::Connection;
using wire::query;
using wire::secondsSince;
using wire::Statement;

wire::Checks check(wire::Checks::Detail::Always);
wire::Server g_server;

// A session in the fixture's database.
std::string login(const std::string& uid, const std::string& pwd)
{
    return wire::connectionString(g_server.port(), uid, pwd, "Database=wire;TDS_Version=7.4;");
}

// A statement without a result: its row count, or -100 and the diagnostics in `why`.
long execCount(Connection& c, const std::string& sql, std::string* why = nullptr)
{
    Statement st(c);
    const SQLRETURN rc = st.exec(sql);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        if (why)
            *why = st.diags();
        return -100;
    }
    SQLLEN n = -1;
    SQLRowCount(st.handle(), &n);
    return static_cast<long>(n);
}

// CPU seconds the server has used so far (user + system), from /proc.
double serverCpuSeconds()
{
    FILE* f = std::fopen(("/proc/" + std::to_string(g_server.pid()) + "/stat").c_str(), "r");
    if (!f)
        return -1;
    char buf[2048] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return -1;
    unsigned long utime = 0, stime = 0;
    // Fields after the command: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A cross join of digits n times: a statement that yields no row for a very long time.
std::string endlessCount(int n)
{
    std::string sql = "SELECT COUNT(*) FROM digits d0";
    for (int i = 1; i < n; ++i)
        sql += ", digits d" + std::to_string(i);
    return sql;
}

// ---------------------------------------------------------------------------------------------
// Protocol details

void testCancelStopsTheEngine(Connection& c)
{
    Statement st(c);
    SQLSetStmtAttr(st.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    const auto t0 = Clock::now();
    const SQLRETURN rc = st.exec(endlessCount(10));
    const double took = secondsSince(t0);
    const std::string d = st.diags();
    check(rc == SQL_ERROR && d.find("HYT00") != std::string::npos && took < 3.0, "a long join times out: HYT00",
          d + std::to_string(took) + " s");
    const auto t1 = Clock::now();
    const std::string after = query(c, "SELECT 42");
    check(after == "42" && secondsSince(t1) < 1.0, "the session answers at once after the time-out", after);
    // The cancelled join must not go on running inside the server.
    const double cpu0 = serverCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double burnt = serverCpuSeconds() - cpu0;
    check(cpu0 >= 0 && burnt < 0.3, "the cancelled join stops inside the server", std::to_string(burnt) + " s CPU in 1 s");
}

// The 2000 flavour is SQL Server 2000 SP4 throughout: the LOGINACK's version (FreeTDS's
// SQL_DBMS_VER) says what @@VERSION says, on TDS 7.1 although the driver asked for 7.4.
void testVersion(Connection& c)
{
    char ver[64] = {};
    SQLSMALLINT len = 0;
    SQLGetInfo(c.handle(), SQL_DBMS_VER, ver, sizeof ver, &len);
    check(std::string(ver).rfind("08.00.2039", 0) == 0, "the driver takes 8.0.2039 from LOGINACK", ver);
    const std::string v = query(c, "SELECT @@VERSION");
    check(v.rfind("Microsoft SQL Server  2000 - 8.00.2039", 0) == 0, "@@VERSION", v);
    // At 7.1 a row count is 4 bytes, a message's line 2 and a text column has a one-part table name.
    const long rows = execCount(c, "UPDATE ledger SET booked = booked");
    check(rows == 1, "a row count at 7.1", std::to_string(rows));
    std::string why;
    check(execCount(c, "\nSELECT * FROM nosuch", &why) == -100 && why.find("208") != std::string::npos,
          "an error at 7.1", why);
    const std::string text = query(c, "SELECT CONVERT(text, 'long'), CONVERT(varchar(max), 'max'), CONVERT(nvarchar(max), N'nmax')");
    check(text == "long|max|nmax", "text and max columns at 7.1 (max types go out as text and ntext)", text);
}

void testFlags(Connection& c)
{
    Statement st(c);
    if (!SQL_SUCCEEDED(st.exec("SELECT id, qty, maybe FROM items"))) {
        check(false, "column flags: query", st.diags());
        return;
    }
    SQLLEN autoUnique[3] = {-1, -1, -1};
    SQLLEN nullable[3] = {-1, -1, -1};
    for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        SQLColAttribute(st.handle(), i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique[i - 1]);
        SQLColAttribute(st.handle(), i, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &nullable[i - 1]);
    }
    check(autoUnique[0] == SQL_TRUE && autoUnique[1] == SQL_FALSE && autoUnique[2] == SQL_FALSE,
          "the identity column is flagged as such",
          std::to_string(autoUnique[0]) + " " + std::to_string(autoUnique[1]) + " " + std::to_string(autoUnique[2]));
    check(nullable[0] == SQL_NO_NULLS && nullable[1] == SQL_NO_NULLS && nullable[2] == SQL_NULLABLE,
          "NOT NULL columns are described as such",
          std::to_string(nullable[0]) + " " + std::to_string(nullable[1]) + " " + std::to_string(nullable[2]));
}

void testColumnFlags(Connection& c)
{
    testFlags(c);
    // Every fixed-width NOT NULL type reads back its values.
    const std::string r = query(c, "SELECT id, qty, small, big, tiny, flag, price, weight, added FROM items WHERE id = 1");
    check(r == "1|10|1|2|3|0|1.2500|0.5|2024-01-01 00:00:00.000", "fixed-width NOT NULL values read back", r);
}

// A batch's statements on existing tables are bound before any runs: the driver sees only the
// error, no result of an earlier statement. A missing table is found when its statement runs.
void testBatchBinding(Connection& c)
{
    struct Case { const char* batch; bool firstResult; int native; };
    const Case cases[] = {
        {"SELECT 1 SELECT nosuchcolumn FROM items", false, 207},
        {"SELECT 1 SELECT i.nosuchcolumn FROM items i", false, 207},
        {"SELECT 1 UPDATE items SET qty = 1 WHERE nosuchcolumn = 1", false, 207},
        {"SELECT 1 SELECT * FROM nosuchtable", true, 208},
    };
    for (const Case& k : cases) {
        Statement st(c);
        SQLRETURN rc = st.exec(k.batch);
        if (k.firstResult) {
            const std::string first = SQL_SUCCEEDED(rc) ? st.rows() : "<failed " + st.diags() + ">";
            check(first == "1", std::string("the first result of ") + k.batch, first);
            rc = SQLMoreResults(st.handle());
        }
        const std::vector<wire::Diag> d = st.records();
        const bool named = std::any_of(d.begin(), d.end(), [&](const wire::Diag& x) { return x.native == k.native; });
        check(rc == SQL_ERROR && named, std::string("the error of ") + k.batch, std::to_string(rc) + " " + wire::describe(d));
    }
}

// ---------------------------------------------------------------------------------------------
// RPC requests

void testBoundParameters(Connection& c)
{
    Statement st(c);
    SQLINTEGER id = 2;
    SQLLEN idInd = 0;
    SQLWCHAR name[8] = {'n', 'u', 't', 0};
    SQLLEN nameInd = SQL_NTS;
    SQLBindParameter(st.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idInd);
    SQLBindParameter(st.handle(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, name, sizeof name, &nameInd);
    const SQLRETURN rc = st.exec("SELECT name, qty FROM items WHERE id = ? AND name = ?");
    const std::string r = SQL_SUCCEEDED(rc) ? st.rows() : "<failed " + st.diags() + ">";
    check(r == "nut|20", "bound parameters (sp_executesql)", r);
}

void testPrepared(Connection& c)
{
    Statement st(c);
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    SQLRETURN rc = SQLPrepare(st.handle(), (SQLCHAR*)"SELECT name FROM items WHERE id = ?", SQL_NTS);
    SQLBindParameter(st.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &ind);
    std::string seen;
    for (SQLINTEGER k : {1, 3, 2}) {
        id = k;
        rc = SQLExecute(st.handle());
        seen += (seen.empty() ? "" : ",") + (SQL_SUCCEEDED(rc) ? st.rows() : "<failed " + st.diags() + ">");
        SQLFreeStmt(st.handle(), SQL_CLOSE);
    }
    check(seen == "bolt,washer,nut", "a prepared statement executed three times (sp_prepexec, sp_execute)", seen);
    SQLFreeStmt(st.handle(), SQL_RESET_PARAMS);
    rc = SQLPrepare(st.handle(), (SQLCHAR*)"SELECT COUNT(*) FROM items", SQL_NTS);
    const std::string again = SQL_SUCCEEDED(SQLExecute(st.handle())) ? st.rows() : "<failed " + st.diags() + ">";
    check(again == "3", "the statement prepared anew after its first", again);
}

void testCatalogProcedureByRpc(Connection& c)
{
    Statement st(c);
    SQLINTEGER status = -1;
    SQLLEN statusInd = 0;
    char table[16] = "items";
    SQLLEN tableInd = SQL_NTS;
    SQLBindParameter(st.handle(), 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &status, 0, &statusInd);
    SQLBindParameter(st.handle(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, table, sizeof table, &tableInd);
    const SQLRETURN rc = st.exec("{? = call sp_columns(?)}");
    std::string columns;
    if (SQL_SUCCEEDED(rc)) {
        while (SQL_SUCCEEDED(SQLFetch(st.handle())))
            columns += (columns.empty() ? "" : ",") + st.text(4).value_or("NULL");
        while (SQLMoreResults(st.handle()) != SQL_NO_DATA) {
        }
    } else {
        columns = "<failed " + st.diags() + ">";
    }
    check(columns == "id,name,qty,small,big,tiny,flag,price,weight,added,note,maybe", "sp_columns called by RPC", columns);
    check(status == 0, "the procedure's return status reaches the client", std::to_string(status));
}

// ---------------------------------------------------------------------------------------------
// Writes and transactions

std::string ledger(Connection& c) { return query(c, "SELECT id, who, amount FROM ledger ORDER BY id"); }

void testWritesInAutocommit(Connection& c, Connection& watcher)
{
    std::string why;
    long n = execCount(c, "INSERT INTO ledger (who, amount) VALUES ('a', 2.25), ('b', 3)", &why);
    check(n == 2, "INSERT of two rows counts two", std::to_string(n) + " " + why);
    check(ledger(c) == "100|start|1.50;101|a|2.25;102|b|3.00", "the rows are there, with identity and converted values",
          ledger(c));
    check(ledger(watcher) == ledger(c), "another session sees the committed rows", ledger(watcher));
    n = execCount(c, "UPDATE ledger SET amount = amount * 2, booked = '2024-3-2' WHERE who <> 'start'", &why);
    check(n == 2, "UPDATE counts its rows", std::to_string(n) + " " + why);
    const std::string booked = query(watcher, "SELECT amount, booked FROM ledger WHERE id = 101");
    check(booked == "4.50|2024-03-02 00:00:00.000", "the update is seen elsewhere, converted", booked);
    n = execCount(c, "DELETE FROM ledger WHERE id > 100", &why);
    check(n == 2, "DELETE counts its rows", std::to_string(n) + " " + why);
    check(ledger(watcher) == "100|start|1.50", "the delete is seen elsewhere", ledger(watcher));
    n = execCount(c, "INSERT INTO ledger (who) VALUES (NULL)", &why);
    check(n == -100 && why.find("515") != std::string::npos, "NULL into a NOT NULL column: 515", why);
    n = execCount(watcher, "INSERT INTO ledger (who) VALUES ('watcher')", &why);
    check(n == -100 && why.find("229") != std::string::npos, "a reader may not write: 229", why);
    n = execCount(c, "DELETE FROM sysobjects", &why);
    check(n == -100 && why.find("259") != std::string::npos, "the system tables are not written: 259", why);

    // T-SQL's joined forms: the target named by its alias in the FROM clause.
    n = execCount(c, "UPDATE l SET amount = l.amount + d.n FROM ledger AS l JOIN digits d ON d.n = 3 WHERE l.who = 'start'",
                  &why);
    check(n == 1 && ledger(watcher) == "100|start|4.50", "UPDATE alias SET ... FROM a join", ledger(watcher) + " " + why);
    execCount(c, "UPDATE ledger SET amount = 1.5");
    execCount(c, "INSERT INTO ledger (who) VALUES ('gone')");
    n = execCount(c, "DELETE l FROM ledger l JOIN digits d ON d.n = 0 WHERE l.who = 'gone'", &why);
    check(n == 1 && ledger(watcher) == "100|start|1.50", "DELETE alias FROM a join", ledger(watcher) + " " + why);

    // A write with bound parameters goes as an RPC (sp_executesql).
    {
        Statement st(c);
        char who[16] = "bound";
        SQLLEN whoInd = SQL_NTS;
        SQLDOUBLE amount = 7.25;
        SQLLEN amountInd = 0;
        SQLBindParameter(st.handle(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, who, sizeof who, &whoInd);
        SQLBindParameter(st.handle(), 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &amount, 0, &amountInd);
        const SQLRETURN rc = st.exec("INSERT INTO ledger (who, amount) VALUES (?, ?)");
        SQLLEN rows = -1;
        SQLRowCount(st.handle(), &rows);
        check(SQL_SUCCEEDED(rc) && rows == 1, "an INSERT with bound parameters", st.diags());
    }
    const std::string bound = query(watcher, "SELECT who, amount FROM ledger WHERE who = 'bound'");
    check(bound == "bound|7.25", "its row, converted to the column types", bound);
    execCount(c, "DELETE FROM ledger WHERE who = 'bound'");
}

void testManualCommitRollsBack(Connection& c, Connection& watcher)
{
    const std::string before = ledger(watcher);
    check(c.setAutocommit(false), "autocommit off (transaction-manager begin)");
    std::string why;
    const long ins = execCount(c, "INSERT INTO ledger (who, amount) VALUES ('tx', 9)", &why);
    const long upd = execCount(c, "UPDATE ledger SET amount = 0", &why);
    check(ins == 1 && upd == 2, "writes inside the transaction", std::to_string(ins) + " " + std::to_string(upd) + " " + why);
    const std::string inside = query(c, "SELECT COUNT(*), SUM(amount), @@TRANCOUNT FROM ledger");
    check(inside == "2|0.00|1" || inside == "2|0|1", "the session sees its own uncommitted rows", inside);
    const auto t0 = Clock::now();
    const std::string outside = ledger(watcher);
    check(outside == before && secondsSince(t0) < 2.0, "another session never sees them, and is not blocked", outside);
    check(c.endTran(false), "rollback");
    check(ledger(c) == before, "the rollback undid the writes", ledger(c));
    // A commit in manual mode makes the rows everyone's.
    execCount(c, "INSERT INTO ledger (who, amount) VALUES ('kept', 5)", &why);
    check(ledger(watcher) == before, "not yet committed: still unseen", ledger(watcher));
    check(c.endTran(true), "commit");
    const std::string after = query(watcher, "SELECT who, amount FROM ledger WHERE who = 'kept'");
    check(after == "kept|5.00", "the committed row is seen elsewhere", after);
    check(c.setAutocommit(true), "autocommit on");
    execCount(c, "DELETE FROM ledger WHERE who = 'kept'");
}

void testTransactionStatements(Connection& c, Connection& watcher)
{
    const std::string before = ledger(watcher);
    Statement st(c);
    SQLRETURN rc = st.exec("BEGIN TRAN "
                           "INSERT INTO ledger (who, amount) VALUES ('outer', 1) "
                           "SAVE TRAN inner "
                           "INSERT INTO ledger (who, amount) VALUES ('inner', 2) "
                           "ROLLBACK TRAN inner "
                           "SELECT @@TRANCOUNT, COUNT(*) FROM ledger");
    std::string r = SQL_SUCCEEDED(rc) ? std::string() : "<failed " + st.diags() + ">";
    while (SQL_SUCCEEDED(rc)) {
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st.handle(), &cols);
        if (cols > 0)
            r = st.rows();
        rc = SQLMoreResults(st.handle());
    }
    check(r == "1|2", "rollback to a save point keeps the outer transaction", r);
    // A name that is neither a save point nor the outermost transaction's: 6401, nothing undone.
    const std::string unknown = query(c, "ROLLBACK TRAN nosuch");
    check(unknown.find("6401") != std::string::npos && unknown.find("Cannot roll back nosuch.") != std::string::npos,
          "rollback to an unknown name is 6401", unknown);
    const std::string stillOpen = query(c, "SELECT @@TRANCOUNT");
    check(stillOpen == "1", "the refused rollback leaves the transaction open", stillOpen);
    check(ledger(watcher) == before, "the open transaction is unseen elsewhere", ledger(watcher));
    const std::string nested = query(c, "BEGIN TRAN SELECT @@TRANCOUNT");
    check(nested == "2", "a nested BEGIN TRAN counts in @@TRANCOUNT", nested);
    const std::string committed = query(c, "COMMIT SELECT @@TRANCOUNT");
    check(committed == "1", "the inner COMMIT only counts down", committed);
    check(ledger(watcher) == before, "an inner COMMIT commits nothing", ledger(watcher));
    query(c, "COMMIT");
    const std::string seen = query(watcher, "SELECT who FROM ledger WHERE id > 100 ORDER BY id");
    check(seen == "outer", "the outer COMMIT: the outer row is seen, the rolled-back one is not", seen);
    std::string why;
    check(execCount(c, "COMMIT", &why) == -100 && why.find("3902") != std::string::npos, "COMMIT without a transaction: 3902",
          why);
    execCount(c, "DELETE FROM ledger WHERE who = 'outer'");
}

void testWriterWaitsForWriter(SQLHENV env, Connection& c, Connection& watcher)
{
    // As on a lock: a second writer waits while the first one's transaction is open; its time-out
    // ends the wait, and once the first ends it writes.
    Connection second(env, login("wire", "Wire-pw#1"));
    check(c.setAutocommit(false), "first writer: autocommit off");
    std::string why;
    check(execCount(c, "UPDATE ledger SET amount = 2 WHERE id = 100", &why) == 1, "first writer updates", why);
    {
        Statement st(second);
        SQLSetStmtAttr(st.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
        const auto t0 = Clock::now();
        const SQLRETURN rc = st.exec("UPDATE ledger SET amount = 3 WHERE id = 100");
        const double took = secondsSince(t0);
        check(rc == SQL_ERROR && st.diags().find("HYT00") != std::string::npos && took >= 0.9 && took < 3.0,
              "the second writer waits until its time-out", st.diags() + std::to_string(took) + " s");
    }
    check(c.endTran(false) && c.setAutocommit(true), "first writer rolls back");
    check(execCount(second, "UPDATE ledger SET amount = 3 WHERE id = 100", &why) == 1, "now the second writer writes", why);
    const std::string seen = query(watcher, "SELECT amount FROM ledger WHERE id = 100");
    check(seen == "3.00", "its value is the one seen", seen);
    execCount(second, "UPDATE ledger SET amount = 1.5 WHERE id = 100");
}

void testImplicitTransactions(Connection& c, Connection& watcher)
{
    const std::string before = ledger(watcher);
    const std::string open =
        query(c, "SET IMPLICIT_TRANSACTIONS ON INSERT INTO ledger (who) VALUES ('implicit') SELECT @@TRANCOUNT");
    check(open == "1", "under IMPLICIT_TRANSACTIONS an INSERT opens a transaction", open);
    check(ledger(watcher) == before, "which no other session sees", ledger(watcher));
    const std::string closed = query(c, "ROLLBACK SET IMPLICIT_TRANSACTIONS OFF SELECT @@TRANCOUNT");
    check(closed == "0" && ledger(c) == before, "and a ROLLBACK undoes", closed + " " + ledger(c));
}

void testDroppedConnectionRollsBack(SQLHENV env, Connection& c, Connection& watcher)
{
    const std::string before = ledger(watcher);
    {
        Connection doomed(env, login("wire", "Wire-pw#1"));
        const std::string r = query(doomed, "BEGIN TRAN INSERT INTO ledger (who) VALUES ('doomed') SELECT @@TRANCOUNT");
        check(r == "1", "a transaction left open", r);
    }   // the connection closes with its transaction open
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    check(ledger(watcher) == before, "the dropped connection's rows are gone", ledger(watcher));
    const auto t0 = Clock::now();
    std::string why;
    const long n = execCount(c, "INSERT INTO ledger (who) VALUES ('after')", &why);
    check(n == 1 && secondsSince(t0) < 2.0, "and its lock with them: another session writes at once", why);
    execCount(c, "DELETE FROM ledger WHERE who = 'after'");
}

// Column `k` (from 1) of every row of a Statement::rows() string, joined by ','.
std::string column(const std::string& rows, size_t k)
{
    std::string out;
    size_t start = 0;
    while (start <= rows.size() && !rows.empty()) {
        size_t end = rows.find(';', start);
        if (end == std::string::npos)
            end = rows.size();
        const std::string row = rows.substr(start, end - start);
        size_t b = 0;
        for (size_t i = 1; i < k && b != std::string::npos; ++i)
            b = row.find('|', b) == std::string::npos ? std::string::npos : row.find('|', b) + 1;
        if (!out.empty())
            out += ",";
        out += b == std::string::npos ? "?" : row.substr(b, row.find('|', b) - b);
        start = end + 1;
    }
    return out;
}

void testCreateAndDropTable(Connection& c, Connection& watcher)
{
    std::string why;
    long n = execCount(c, "CREATE TABLE parts (id int IDENTITY(1,1) PRIMARY KEY, label nvarchar(30) NOT NULL, "
                          "cost decimal(8,2) NULL DEFAULT (0), seen datetime NULL)", &why);
    check(n != -100, "CREATE TABLE through the wire", why);
    n = execCount(c, "INSERT INTO parts (label, cost) VALUES (N'axle', 1.5) INSERT INTO parts (label) VALUES (N'bell')", &why);
    check(n == 1, "rows inserted into the new table", why);
    const std::string rows = query(watcher, "SELECT id, label, cost, seen FROM wire.parts ORDER BY id");
    check(rows == "1|axle|1.50|NULL;2|bell|0.00|NULL", "another session reads them, identity and default applied", rows);
    const std::string object = query(watcher, "SELECT type, xtype, uid, USER_NAME(uid) FROM sysobjects WHERE id = OBJECT_ID('wire.parts')");
    // SQL Server 2000: a table made by a user who is not dbo (here a member of db_owner) is the user's.
    check(object == "U |U |5|wire", "sysobjects: a user table owned by its creator", object);
    const std::string cols = query(watcher, "SELECT name, xtype, length, prec, scale, isnullable, status FROM syscolumns "
                                            "WHERE id = OBJECT_ID('wire.parts') ORDER BY colid");
    check(cols == "id|56|4|10|0|0|128;label|231|60|30|NULL|0|0;cost|106|5|8|2|1|8;seen|61|8|23|3|1|8",
          "syscolumns: the columns in order with their types, lengths and nullability", cols);
    const std::string keys = query(watcher, "SELECT i.indid, i.status, i.keycnt, k.colid, k.keyno, o.xtype FROM sysindexes i "
                                            "JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid JOIN sysobjects o "
                                            "ON o.name = i.name WHERE i.id = OBJECT_ID('wire.parts')");
    check(keys == "1|2066|1|1|1|PK", "sysindexes and sysindexkeys: the clustered primary key", keys);
    const std::string def = query(watcher, "SELECT o.xtype, m.text FROM sysobjects o JOIN syscomments m ON m.id = o.id "
                                           "WHERE o.parent_obj = OBJECT_ID('wire.parts') AND o.xtype = 'D'");
    check(def == "D |(0)", "the default's object and its text as written", def);
    const std::string spc = query(watcher, "EXEC sp_columns 'parts'");
    check(column(spc, 4) == "id,label,cost,seen" && column(spc, 6) == "int identity,nvarchar,decimal,datetime" &&
              column(spc, 13) == "NULL,NULL,(0),NULL",
          "sp_columns on the new table", spc);

    n = execCount(c, "CREATE TABLE parts (x int)", &why);
    check(n == -100 && why.find("2714") != std::string::npos &&
              why.find("There is already an object named 'parts' in the database.") != std::string::npos,
          "a second CREATE of the name: 2714", why);
    n = execCount(watcher, "CREATE TABLE mine (x int)", &why);
    check(n == -100 && why.find("262") != std::string::npos, "a reader may not create a table: 262", why);
    n = execCount(watcher, "DROP TABLE wire.parts", &why);
    check(n == -100 && why.find("3701") != std::string::npos, "nor drop one: 3701", why);

    const std::string partsId = query(c, "SELECT OBJECT_ID('parts')");
    n = execCount(c, "DROP TABLE parts", &why);
    check(n != -100, "DROP TABLE", why);
    const std::string gone = query(watcher, "SELECT OBJECT_ID('wire.parts'), (SELECT count(*) FROM sysobjects WHERE name = 'parts' "
                                            "OR name LIKE 'PK__parts%' OR name LIKE 'DF__parts%'), (SELECT count(*) FROM syscolumns WHERE id = " + partsId +
                                            "), (SELECT count(*) FROM syscomments WHERE id NOT IN (SELECT id FROM sysobjects))");
    check(gone == "NULL|0|0|0", "the table and its catalog rows are gone for everyone", gone);
    check(query(watcher, "SELECT * FROM wire.parts").find("208") != std::string::npos, "reading it is 208 now");
    n = execCount(c, "DROP TABLE parts", &why);
    check(n == -100 && why.find("3701") != std::string::npos &&
              why.find("Cannot drop the table 'parts', because it does not exist or you do not have permission.") !=
                  std::string::npos,
          "dropping it again: 3701", why);
    n = execCount(c, "CREATE TABLE holder (id int NOT NULL PRIMARY KEY) "
                     "CREATE TABLE pointer (h int NULL REFERENCES holder (id))", &why);
    check(n != -100, "a table with a foreign key to another", why);
    const std::string fk = query(watcher, "SELECT OBJECT_NAME(fkeyid), OBJECT_NAME(rkeyid), fkey, rkey, keyno FROM sysforeignkeys "
                                          "WHERE rkeyid = OBJECT_ID('wire.holder')");
    check(fk == "pointer|holder|1|1|1", "sysforeignkeys: its row", fk);
    n = execCount(c, "DROP TABLE holder", &why);
    check(n == -100 && why.find("3726") != std::string::npos && query(c, "SELECT OBJECT_ID('holder') - OBJECT_ID('holder')") == "0",
          "a referenced table is not dropped: 3726", why);
    n = execCount(c, "DROP TABLE pointer, holder", &why);
    check(n != -100 && query(watcher, "SELECT count(*) FROM sysforeignkeys WHERE rkeyid = OBJECT_ID('wire.holder')") == "0" &&
              query(watcher, "SELECT OBJECT_ID('wire.holder')") == "NULL",
          "the referencing table first, then the referenced one", why);
}

void testDdlInTransactions(SQLHENV env, Connection& c, Connection& watcher)
{
    std::string why;
    check(c.setAutocommit(false), "DDL: autocommit off");
    long n = execCount(c, "CREATE TABLE draft (n int NOT NULL)", &why);
    check(n != -100, "CREATE TABLE inside a transaction", why);
    n = execCount(c, "INSERT INTO draft VALUES (1), (2)", &why);
    check(n == 2, "rows into it", why);
    const std::string mine = query(c, "SELECT count(*), (SELECT count(*) FROM sysobjects WHERE name = 'draft') FROM draft");
    check(mine == "2|1", "the session sees its uncommitted table and its catalog row", mine);
    const std::string draftId = query(c, "SELECT OBJECT_ID('draft')");
    const auto t0 = Clock::now();
    const std::string theirs = query(watcher, "SELECT OBJECT_ID('wire.draft'), (SELECT count(*) FROM sysobjects WHERE name = 'draft'), "
                                              "(SELECT count(*) FROM syscolumns WHERE id = " + draftId + ")");
    check(theirs == "NULL|0|0" && secondsSince(t0) < 2.0, "another session does not see the uncommitted table, unblocked", theirs);
    check(query(watcher, "SELECT * FROM wire.draft").find("208") != std::string::npos, "to it the table does not exist: 208");
    check(query(watcher, "EXEC sp_columns 'draft'").empty(), "nor does sp_columns list it");
    {
        // A second creator of the name waits for the first one's transaction, as on SQL Server.
        Connection rival(env, login("wire", "Wire-pw#1"));
        Statement st(rival);
        SQLSetStmtAttr(st.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
        const auto t1 = Clock::now();
        const SQLRETURN rc = st.exec("CREATE TABLE draft (other int)");
        const double took = secondsSince(t1);
        check(rc == SQL_ERROR && st.diags().find("HYT00") != std::string::npos && took >= 0.9 && took < 3.0,
              "a second CREATE of the name waits for the open transaction", st.diags());
    }
    check(c.endTran(false), "DDL: rollback");
    const std::string after = query(c, "SELECT OBJECT_ID('draft'), (SELECT count(*) FROM sysobjects WHERE name = 'draft')");
    check(after == "NULL|0", "the rollback undid the table and its catalog rows", after);

    n = execCount(c, "CREATE TABLE kept (n int NULL)", &why);
    check(n != -100 && execCount(c, "INSERT INTO kept VALUES (7)") == 1, "a table made in a second transaction", why);
    check(query(watcher, "SELECT OBJECT_ID('wire.kept')") == "NULL", "unseen before the commit");
    check(c.endTran(true), "DDL: commit");
    const std::string seen = query(watcher, "SELECT n, (SELECT count(*) FROM sysobjects WHERE name = 'kept') FROM wire.kept");
    check(seen == "7|1", "the committed table is everyone's", seen);

    n = execCount(c, "DROP TABLE kept", &why);
    check(n != -100, "DROP TABLE inside a transaction", why);
    check(query(c, "SELECT OBJECT_ID('kept')") == "NULL", "the dropping session no longer sees it");
    const std::string still = query(watcher, "SELECT n, (SELECT count(*) FROM sysobjects WHERE name = 'kept') FROM wire.kept");
    check(still == "7|1", "another session still reads the table until the drop commits", still);
    check(c.endTran(false), "the drop rolled back");
    check(query(c, "SELECT n FROM kept") == "7", "the table is back, with its rows");
    check(execCount(c, "DROP TABLE kept", &why) != -100 && c.endTran(true), "dropped and committed", why);
    check(query(watcher, "SELECT OBJECT_ID('wire.kept'), (SELECT count(*) FROM sysobjects WHERE name = 'kept')") == "NULL|0",
          "the committed drop is seen everywhere");
    check(c.setAutocommit(true), "DDL: autocommit on");

    const std::string saved = query(c, "BEGIN TRAN CREATE TABLE first1 (x int) SAVE TRAN s CREATE TABLE second2 (x int) "
                                       "ROLLBACK TRAN s SELECT OBJECT_ID('first1') - OBJECT_ID('first1'), OBJECT_ID('second2'), @@TRANCOUNT");
    check(saved == "0|NULL|1", "a rollback to a save point undoes only the tables made after it", saved);
    check(execCount(c, "COMMIT", &why) != -100, "commit after the save point", why);
    const std::string outcome = query(watcher, "SELECT count(*) FROM sysobjects WHERE name IN ('first1', 'second2')");
    check(outcome == "1" && query(watcher, "SELECT OBJECT_ID('wire.second2')") == "NULL", "only the first table was committed", outcome);
    execCount(c, "DROP TABLE first1");

    {
        Connection doomed(env, login("wire", "Wire-pw#1"));
        const std::string r = query(doomed, "BEGIN TRAN CREATE TABLE ghost (x int) SELECT @@TRANCOUNT");
        check(r == "1", "a table made in a transaction left open", r);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    check(query(watcher, "SELECT OBJECT_ID('wire.ghost'), (SELECT count(*) FROM sysobjects WHERE name = 'ghost')") == "NULL|0",
          "the dropped connection's table is gone");
    const auto t2 = Clock::now();
    n = execCount(c, "CREATE TABLE ghost (x int)", &why);
    check(n != -100 && secondsSince(t2) < 2.0, "and its name and lock are free again", why);
    execCount(c, "DROP TABLE ghost");
}

void testSelectInto(Connection& c, Connection& watcher)
{
    std::string why;
    long n = execCount(c, "SELECT name AS item, qty * 2 AS twice, price, UPPER(note) AS loud, price * 2 AS doubled "
                          "INTO copied FROM items WHERE qty >= 20", &why);
    check(n == 2, "SELECT ... INTO counts its rows", std::to_string(n) + " " + why);
    const std::string rows = query(watcher, "SELECT item, twice, price, loud, doubled FROM wire.copied ORDER BY item");
    check(rows == "nut|40|0.7500|NULL|1.5000;washer|60|0.1000|ZINC|0.2000", "the new table's rows", rows);
    const std::string types = query(watcher, "SELECT c.name, t.name, c.length, c.isnullable FROM syscolumns c JOIN systypes t "
                                             "ON t.xusertype = c.xusertype WHERE c.id = OBJECT_ID('wire.copied') ORDER BY c.colid");
    check(types == "item|nvarchar|80|0;twice|int|4|0;price|money|8|0;loud|varchar|20|1;doubled|money|8|0",
          "its columns typed from the select list", types);
    const std::string heap = query(watcher, "SELECT indid, rows FROM sysindexes WHERE id = OBJECT_ID('wire.copied')");
    check(heap == "0|2", "a heap without keys, its rows counted", heap);
    const std::string meta = query(watcher, "SELECT type, (SELECT count(*) FROM sysobjects WHERE parent_obj = OBJECT_ID('wire.copied')) "
                                            "FROM sysobjects WHERE id = OBJECT_ID('wire.copied')");
    check(meta == "U |0", "a user table with no constraints", meta);
    n = execCount(c, "SELECT name INTO copied FROM items", &why);
    check(n == -100 && why.find("2714") != std::string::npos, "SELECT ... INTO an existing table: 2714", why);
    n = execCount(c, "SELECT name, name INTO twin FROM items", &why);
    check(n == -100 && why.find("2705") != std::string::npos && query(c, "SELECT OBJECT_ID('twin')") == "NULL",
          "two columns of one name: 2705, no table", why);
    check(execCount(c, "DROP TABLE copied", &why) != -100, "the copy dropped", why);
    const std::string rolled = query(c, "BEGIN TRAN SELECT n INTO scratch FROM digits ROLLBACK "
                                        "SELECT OBJECT_ID('scratch'), (SELECT count(*) FROM sysobjects WHERE name = 'scratch')");
    check(rolled == "NULL|0", "a rolled-back SELECT ... INTO leaves nothing", rolled);
}

} // namespace

// Computed columns through the driver: CREATE TABLE with them, their values to another session,
// SQLColumns (sp_columns) with the expression's type and nullability, the result's nullability,
// and 271 for an INSERT that names one.
void testComputedColumns(Connection& c, Connection& watcher)
{
    std::string why;
    long n = execCount(c, "CREATE TABLE priced (id int NOT NULL PRIMARY KEY, qty smallint NOT NULL, "
                          "unit decimal(6,2) NOT NULL, amount AS qty * unit, tag AS ISNULL(note, 'none'), "
                          "note varchar(12) NULL, code AS ISNULL(id * 10, 0) UNIQUE)", &why);
    check(n != -100, "CREATE TABLE with computed columns", why);
    n = execCount(c, "INSERT INTO priced (id, qty, unit) VALUES (1, 3, 2.50) INSERT INTO priced VALUES (2, 1, 4, 'x')", &why);
    check(n == 1, "rows inserted around the computed columns", why);
    const std::string rows = query(watcher, "SELECT id, amount, tag, code FROM wire.priced ORDER BY id");
    check(rows == "1|7.50|none|10;2|4.00|x|20", "another session reads them computed", rows);
    {
        Statement st(watcher);
        const SQLRETURN rc = SQLColumns(st.handle(), nullptr, 0, (SQLCHAR*)"wire", SQL_NTS, (SQLCHAR*)"priced", SQL_NTS,
                                        nullptr, 0);
        // decimal(6,2) * smallint: decimal(12,2); ISNULL with a constant is NOT NULL.
        const std::string got = SQL_SUCCEEDED(rc) ? st.rows({4, 6, 7, 11}) : "<failed " + st.diags() + ">";
        check(got == "id|int|10|0;qty|smallint|5|0;unit|decimal|6|0;amount|decimal|12|1;tag|varchar|12|0;"
                     "note|varchar|12|1;code|int|10|0",
              "SQLColumns: the expression's type and nullability", got);
    }
    {
        Statement st(watcher);
        SQLLEN nullable[2] = {-1, -1};
        if (SQL_SUCCEEDED(st.exec("SELECT amount, code FROM wire.priced"))) {
            SQLColAttribute(st.handle(), 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &nullable[0]);
            SQLColAttribute(st.handle(), 2, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &nullable[1]);
        }
        check(nullable[0] == SQL_NULLABLE && nullable[1] == SQL_NO_NULLS, "the result describes their nullability",
              std::to_string(nullable[0]) + " " + std::to_string(nullable[1]));
    }
    Statement st(c);
    st.exec("INSERT INTO priced (id, qty, unit, amount) VALUES (3, 1, 1, 1)");
    bool refused = false;
    for (const wire::Diag& d : st.records())
        refused = refused || d.native == 271;
    check(refused, "an INSERT naming a computed column is 271", st.diags());
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER_BINARY FIXTURE\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const wire::DriverRegistration driver("/tmp/kelvaro-wire-odbc");
    g_server.start(argv[1], argv[2]);
    if (g_server.port() == 0) {
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    {
        const wire::Environment odbc;
        const SQLHENV env = odbc.handle();
        Connection c(env, login("wire", "Wire-pw#1"));
        check(c.open(), "login");
        if (c.open()) {
            testVersion(c);
            testColumnFlags(c);
            testBatchBinding(c);
            testCancelStopsTheEngine(c);
            testBoundParameters(c);
            testPrepared(c);
            testCatalogProcedureByRpc(c);
            Connection watcher(env, login("watcher", "Watch-pw#1"));
            check(watcher.open(), "a second session");
            testWritesInAutocommit(c, watcher);
            testManualCommitRollsBack(c, watcher);
            testTransactionStatements(c, watcher);
            testImplicitTransactions(c, watcher);
            testWriterWaitsForWriter(env, c, watcher);
            testDroppedConnectionRollsBack(env, c, watcher);
            testCreateAndDropTable(c, watcher);
            testDdlInTransactions(env, c, watcher);
            testSelectInto(c, watcher);
            testComputedColumns(c, watcher);
        }
    }
    check(g_server.stop(), "SIGTERM ends the server");
    return check.finish();
}
