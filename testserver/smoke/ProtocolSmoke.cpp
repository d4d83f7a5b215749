// Protocol smoke check of kelvaro-testserver through the real FreeTDS ODBC driver.
// Usage: kelvaro-testserver-smoke SERVER_BINARY FIXTURE
// Starts the server on a free port, runs the checks, stops it with SIGTERM; ends with
// "N passed, N failed" and a non-zero exit code on any failure.

#include "WireHarness.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using wire::Clock;
using wire::Connection;
using wire::hasDiag;
using wire::secondsSince;
using wire::Statement;

const char* const kServerName = "SMOKE-TDS";
// The fixture's login (see smoke/protocol.sql).
const char* const kLogin = "smoke";
const char* const kPassword = "SmokePw#1";

wire::Checks check(wire::Checks::Detail::OnFailure);
wire::Server g_server;

std::string connectionString(const std::string& uid, const std::string& pwd, const std::string& extra = {})
{
    return wire::connectionString(g_server.port(), uid, pwd, extra);
}

// One query's first column of the first row, or a description of what went wrong.
std::string scalar(Connection& c, const std::string& sql)
{
    Statement st(c);
    if (!SQL_SUCCEEDED(st.exec(sql)))
        return "<exec failed " + st.diags() + ">";
    if (!SQL_SUCCEEDED(SQLFetch(st.handle())))
        return "<no row>";
    return st.text(1).value_or("<NULL>");
}

int threadCount(pid_t pid)
{
    int n = 0;
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!d)
        return -1;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

// A cross join of the ten-row digits table: 10^n rows.
std::string manyRows(int n)
{
    std::string sql = "SELECT d0.n";
    std::string from = " FROM digits d0";
    for (int i = 1; i < n; ++i) {
        sql += ", d" + std::to_string(i) + ".n";
        from += ", digits d" + std::to_string(i);
    }
    return sql + from;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER_BINARY FIXTURE\n", argv[0]);
        return 2;
    }
    const std::string binary = argv[1];
    const std::string fixture = argv[2];
    std::signal(SIGPIPE, SIG_IGN);
    const wire::DriverRegistration driver("/tmp/kelvaro-smoke-odbc");

    // A fixture error names its line and stops the server.
    {
        const std::string bad = driver.dir() + "/bad.sql";
        FILE* f = std::fopen(bad.c_str(), "w");
        std::fprintf(f, "CREATE DATABASE ok_db\nGO\nTHIS IS NOT A STATEMENT\n");
        std::fclose(f);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::execl(binary.c_str(), binary.c_str(), "--fixture", bad.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        check(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 127, "fixture error exits non-zero");
        std::remove(bad.c_str());
    }

    const std::string line = g_server.start(binary, fixture, {"--name", kServerName});
    check(g_server.port() > 0, "prints the listening line", line);
    if (g_server.port() <= 0) {
        std::printf("%d passed, %d failed\n", check.passed(), check.failed() + 1);
        return 1;
    }

    const wire::Environment odbc;
    const SQLHENV env = odbc.handle();

    // Logins.
    {
        Connection c(env);
        const SQLRETURN rc = c.connect(connectionString(kLogin, kPassword));
        check(SQL_SUCCEEDED(rc), "login", c.diags());
        check(c.info(SQL_SERVER_NAME) == kServerName, "server name from the INFO tokens", c.info(SQL_SERVER_NAME));
        check(c.info(SQL_DATABASE_NAME) == "master", "the login starts in master", c.info(SQL_DATABASE_NAME));
    }
    {
        Connection c(env);
        const SQLRETURN rc = c.connect(connectionString(kLogin, "wrong"));
        const auto d = c.records();
        check(rc == SQL_ERROR && hasDiag(d, "42000", 18456) && hasDiag(d, "08001", -1),
              "wrong password: 18456 then 08001", wire::describe(d));
    }
    {
        Connection c(env);
        const SQLRETURN rc = c.connect(connectionString("clerk", "clerk-pw", "Database=secret;"));
        const auto d = c.records();
        check(rc == SQL_ERROR && hasDiag(d, "42000", 4060) && hasDiag(d, "42000", 18456),
              "refused database: 4060 and 18456", wire::describe(d));
    }

    Connection c(env);
    c.connect(connectionString(kLogin, kPassword, "Database=smoke;"));
    check(c.info(SQL_DATABASE_NAME) == "smoke", "Database= opens that database", c.info(SQL_DATABASE_NAME));

    // Every type, with values and with NULL.
    {
        Statement st(c);
        const SQLRETURN rc = st.exec("SELECT * FROM alltypes ORDER BY id");
        check(SQL_SUCCEEDED(rc), "select every type", st.diags());
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st.handle(), &cols);
        const std::vector<std::string> expected = {"1", "-12", "300", "255", "-9000000000", "1", "12345678.91",
            "-1234567.12345", "123456789.1234", "-214748.3648", "3.5", "2.5", "abc       ", "Grüße €",
            "xyz       ", "Ünïcødé ✓", "long text ü", "ntext ✓", "2024-02-29 23:59:59.997", "2024-02-29 12:34:00",
            "01020000", "deadbeef", "00ff", "6F9619FF-8B86-D011-B42D-00C04FC964FF"};
        check(cols == static_cast<SQLSMALLINT>(expected.size()), "every type: column count", std::to_string(cols));
        if (SQL_SUCCEEDED(SQLFetch(st.handle()))) {
            for (SQLSMALLINT i = 1; i <= cols && i <= static_cast<SQLSMALLINT>(expected.size()); ++i) {
                char name[128] = {};
                SQLSMALLINT nl = 0;
                SQLColAttribute(st.handle(), i, SQL_DESC_NAME, name, sizeof name, &nl, nullptr);
                const auto v = st.text(i);
                check(v && *v == expected[static_cast<std::size_t>(i - 1)], std::string("value of ") + name,
                      v ? *v : "NULL");
            }
        } else {
            check(false, "every type: first row");
        }
        bool allNull = SQL_SUCCEEDED(SQLFetch(st.handle()));
        std::string notNull;
        for (SQLSMALLINT i = 2; allNull && i <= cols; ++i)
            if (st.text(i)) {
                char name[128] = {};
                SQLSMALLINT nl = 0;
                SQLColAttribute(st.handle(), i, SQL_DESC_NAME, name, sizeof name, &nl, nullptr);
                notNull += std::string(name) + " ";
            }
        check(allNull && notNull.empty(), "NULL in every type", notNull);
    }

    // Several result sets, a message, an error.
    {
        Statement st(c);
        SQLRETURN rc = st.exec("SELECT 1 AS a; SELECT n FROM digits WHERE n < 3; SELECT 3 AS c");
        int sets = 0;
        long rows = 0;
        while (SQL_SUCCEEDED(rc)) {
            ++sets;
            rows += st.countRows();
            rc = SQLMoreResults(st.handle());
        }
        check(sets == 3 && rows == 5, "three result sets", std::to_string(sets) + " sets, " + std::to_string(rows) + " rows");
    }
    {
        Statement st(c);
        const SQLRETURN rc = st.exec("SELECT * FROM no_such_table");
        check(rc == SQL_ERROR && hasDiag(st.records(), "42S02", 208), "missing table: 42S02/208",
              st.diags());
    }
    {
        Statement st(c);
        const SQLRETURN rc = st.exec("-- nothing to run\n");
        check(rc == SQL_NO_DATA, "a batch without statements: SQL_NO_DATA", std::to_string(rc));
    }
    {
        Statement st(c);
        st.exec("USE other");
        check(c.info(SQL_DATABASE_NAME) == "other", "USE changes the database", c.info(SQL_DATABASE_NAME));
        Statement back(c);
        back.exec("USE smoke");
    }

    // Streaming: a large result arrives whole.
    {
        Statement st(c);
        const auto t0 = Clock::now();
        st.exec(manyRows(5));
        const long n = st.countRows();
        check(n == 100000, "100,000 rows stream", std::to_string(n) + " rows in " + std::to_string(secondsSince(t0)) + " s");
    }

    // Query time-out: ATTENTION during WAITFOR, the connection stays usable.
    {
        Statement st(c);
        SQLSetStmtAttr(st.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
        const auto t0 = Clock::now();
        const SQLRETURN rc = st.exec("WAITFOR DELAY '00:00:05'");
        const double took = secondsSince(t0);
        check(rc == SQL_ERROR && hasDiag(st.records(), "HYT00", -1) && took < 3.0,
              "time-out on WAITFOR: HYT00", st.diags() + std::to_string(took) + " s");
        check(scalar(c, "SELECT 42") == "42", "usable after the time-out", scalar(c, "SELECT 42"));
    }

    // Closing a statement with unread rows sends an ATTENTION.
    {
        Statement st(c);
        st.exec(manyRows(6));
        SQLFetch(st.handle());
        const auto t0 = Clock::now();
        const SQLRETURN rc = SQLCloseCursor(st.handle());
        check(SQL_SUCCEEDED(rc) && secondsSince(t0) < 2.0, "close with unread rows", st.diags());
        check(scalar(c, "SELECT 43") == "43", "usable after the close", scalar(c, "SELECT 43"));
    }

    // Parameters make an RPC (sp_executesql), answered with the statement's result.
    {
        Statement st(c);
        SQLINTEGER v = 5;
        SQLLEN ind = 0;
        SQLBindParameter(st.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &ind);
        const SQLRETURN rc = st.exec("SELECT n FROM digits WHERE n = ?");
        const bool fetched = SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(st.handle()));
        const auto n = fetched ? st.text(1) : std::nullopt;
        check(fetched && n == "5" && st.countRows() == 0, "RPC with a bound parameter", st.diags());
    }
    check(scalar(c, "SELECT 44") == "44", "usable after the RPC", scalar(c, "SELECT 44"));

    // Autocommit off: transaction-manager requests.
    {
        SQLRETURN rc = SQLSetConnectAttr(c.handle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        const bool off = SQL_SUCCEEDED(rc);
        const std::string v = scalar(c, "SELECT 45");
        rc = SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_COMMIT);
        const bool committed = SQL_SUCCEEDED(rc);
        rc = SQLSetConnectAttr(c.handle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        check(off && v == "45" && committed && SQL_SUCCEEDED(rc),
              "autocommit off, commit, autocommit on", c.diags());
    }

    // Three connections at once, each reading a result.
    {
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&] {
                Connection k(env);
                if (!SQL_SUCCEEDED(
                        k.connect(connectionString(kLogin, kPassword, "Database=smoke;"))))
                    return;
                Statement st(k);
                st.exec(manyRows(4));
                if (st.countRows() == 10000)
                    ++good;
            });
        for (std::thread& t : threads)
            t.join();
        check(good == 3, "three connections at once", std::to_string(good.load()) + " of 3");
    }

    // A client killed in the middle of a large result frees its thread.
    {
        const int before = threadCount(g_server.pid());
        const pid_t child = ::fork();
        if (child == 0) {
            Connection k(env);
            k.connect(connectionString(kLogin, kPassword, "Database=smoke;"));
            Statement st(k);
            st.exec(manyRows(7));
            for (int i = 0; i < 10; ++i)
                SQLFetch(st.handle());
            ::raise(SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        int after = threadCount(g_server.pid());
        for (int i = 0; i < 50 && after > before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            after = threadCount(g_server.pid());
        }
        check(WIFSIGNALED(status) && after <= before, "killed client frees its thread",
              std::to_string(before) + " -> " + std::to_string(after) + " threads");
        check(scalar(c, "SELECT 46") == "46", "server alive after the killed client", scalar(c, "SELECT 46"));
    }

    // SIGTERM ends the server cleanly even with a connection open.
    check(g_server.stop(), "SIGTERM ends the server with 0");
    return check.finish();
}
