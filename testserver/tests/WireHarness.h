// What the programs that test the server through the real FreeTDS ODBC driver share: the driver
// registered in a private folder, the server run as a child process, thin ODBC wrappers that turn
// results and diagnostics into the texts the checks compare, and the tally of checks.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wire {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One line a check, flushed at once so that a hang shows where it happened.
class Checks {
public:
    enum class Detail { Always, OnFailure }; // when a check's line carries its detail

    explicit Checks(Detail detail) : m_detail(detail) { }

    void operator()(bool ok, const std::string& what, const std::string& detail = {})
    {
        ok ? ++m_passed : ++m_failed;
        const bool shown = !detail.empty() && (!ok || m_detail == Detail::Always);
        std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", what.c_str(), shown ? ": " : "",
                    shown ? detail.c_str() : "");
        std::fflush(stdout);
    }
    int passed() const { return m_passed; }
    int failed() const { return m_failed; }
    // Prints "N passed, N failed"; the program's exit code.
    int finish() const
    {
        std::printf("%d passed, %d failed\n", m_passed, m_failed);
        return m_failed == 0 ? 0 : 1;
    }

private:
    Detail m_detail;
    int m_passed = 0;
    int m_failed = 0;
};

struct Diag {
    std::string state;
    int native = 0;
    std::string text;
};

inline std::vector<Diag> diagnostics(SQLSMALLINT type, SQLHANDLE h)
{
    std::vector<Diag> out;
    SQLCHAR state[6];
    SQLCHAR msg[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len) == SQL_SUCCESS; ++i)
        out.push_back({reinterpret_cast<char*>(state), static_cast<int>(native),
                       reinterpret_cast<char*>(msg)});
    return out;
}

// What follows each record in a diagnostics text; a program may write its records back to back.
inline std::string recordGap = " ";

// "[STATE NATIVE TEXT]" a record.
inline std::string describe(const std::vector<Diag>& d)
{
    std::string s;
    for (const Diag& x : d)
        s += "[" + x.state + " " + std::to_string(x.native) + " " + x.text + "]" + recordGap;
    return s;
}

// A record of this state and, unless `native` is negative, this native number.
inline bool hasDiag(const std::vector<Diag>& d, const char* state, int native)
{
    for (const Diag& x : d)
        if (x.state == state && (native < 0 || x.native == native))
            return true;
    return false;
}

// The driver's connection string for the server on `port`; `extra` ends it ("Database=x;").
inline std::string connectionString(int port, const std::string& uid, const std::string& pwd,
                                    const std::string& extra = {})
{
    return "Driver={SQL Server};Server=127.0.0.1," + std::to_string(port) + ";UID=" + uid
           + ";PWD=" + pwd + ";ClientCharset=UTF-8;" + extra;
}

class Environment {
public:
    Environment()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~Environment() { SQLFreeHandle(SQL_HANDLE_ENV, m_env); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    SQLHENV handle() const { return m_env; }

private:
    SQLHENV m_env = SQL_NULL_HENV;
};

class Connection {
public:
    explicit Connection(SQLHENV env)
    {
        SQLAllocHandle(SQL_HANDLE_DBC, env, &m_dbc);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
    }
    // Connected at once; a failure is printed with its diagnostics.
    Connection(SQLHENV env, const std::string& cs) : Connection(env)
    {
        if (!SQL_SUCCEEDED(connect(cs)))
            std::printf("connect failed: %s\n", diags().c_str());
    }
    ~Connection()
    {
        if (m_open)
            SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLRETURN connect(const std::string& cs)
    {
        const SQLRETURN rc = SQLDriverConnect(m_dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS,
                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        m_open = SQL_SUCCEEDED(rc);
        return rc;
    }
    SQLHDBC handle() const { return m_dbc; }
    bool open() const { return m_open; }
    std::vector<Diag> records() const { return diagnostics(SQL_HANDLE_DBC, m_dbc); }
    std::string diags() const { return describe(records()); }
    std::string info(SQLUSMALLINT what)
    {
        char buf[256] = {};
        SQLSMALLINT len = 0;
        SQLGetInfo(m_dbc, what, buf, sizeof buf, &len);
        return buf;
    }
    bool setAutocommit(bool on)
    {
        return SQL_SUCCEEDED(SQLSetConnectAttr(
            m_dbc, SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0));
    }
    bool endTran(bool commit)
    {
        return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK));
    }

private:
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_open = false;
};

class Statement {
public:
    explicit Statement(Connection& c) { SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &m_st); }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLRETURN exec(const std::string& sql)
    {
        return SQLExecDirect(m_st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    }
    SQLHSTMT handle() const { return m_st; }
    std::vector<Diag> records() const { return diagnostics(SQL_HANDLE_STMT, m_st); }
    std::string diags() const { return describe(records()); }
    // The current row's column as UTF-8 text, read in pieces however long; nullopt for NULL.
    std::optional<std::string> text(SQLUSMALLINT col)
    {
        std::string out;
        char buf[4096];
        SQLLEN ind = 0;
        for (;;) {
            const SQLRETURN rc = SQLGetData(m_st, col, SQL_C_CHAR, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                return "<error " + diags() + ">";
            if (ind == SQL_NULL_DATA)
                return std::nullopt;
            out += buf;
            if (rc == SQL_SUCCESS)
                break;
        }
        return out;
    }
    // The columns `pick` (1-based; empty: all) of every row, joined by '|', rows by ';', NULL as
    // "NULL".
    std::string rows(const std::vector<SQLUSMALLINT>& pick = {})
    {
        SQLSMALLINT cols = 0;
        SQLNumResultCols(m_st, &cols);
        std::vector<SQLUSMALLINT> which = pick;
        if (which.empty())
            for (SQLUSMALLINT i = 1; i <= cols; ++i)
                which.push_back(i);
        std::string out;
        while (SQL_SUCCEEDED(SQLFetch(m_st))) {
            if (!out.empty())
                out += ";";
            for (size_t k = 0; k < which.size(); ++k)
                out += (k ? "|" : "") + text(which[k]).value_or("NULL");
        }
        return out;
    }
    std::vector<std::string> columnNames()
    {
        SQLSMALLINT cols = 0;
        SQLNumResultCols(m_st, &cols);
        std::vector<std::string> names;
        for (SQLUSMALLINT i = 1; i <= cols; ++i) {
            SQLCHAR name[256];
            SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(m_st, i, name, sizeof name, &len, &type, &size, &digits, &nullable);
            names.emplace_back(reinterpret_cast<char*>(name));
        }
        return names;
    }
    long countRows()
    {
        long n = 0;
        while (SQL_SUCCEEDED(SQLFetch(m_st)))
            ++n;
        return n;
    }

private:
    SQLHSTMT m_st = SQL_NULL_HSTMT;
};

// The rows of a batch's first result with columns, as Statement::rows() writes them, or what went
// wrong; the batch's later results are read and dropped.
inline std::string query(Connection& c, const std::string& sql,
                         const std::vector<SQLUSMALLINT>& pick = {})
{
    Statement st(c);
    SQLRETURN rc = st.exec(sql);
    for (;;) {
        if (!SQL_SUCCEEDED(rc))
            return rc == SQL_NO_DATA ? "<no result>" : "<failed " + st.diags() + ">";
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st.handle(), &cols);
        if (cols > 0)
            break;
        rc = SQLMoreResults(st.handle());
    }
    std::string rows = st.rows(pick);
    while (SQL_SUCCEEDED(SQLMoreResults(st.handle()))) {
    }
    return rows;
}

// The installed FreeTDS driver: the package's own file list first, Debian's usual place otherwise.
inline std::string findDriver()
{
    FILE* p = ::popen("dpkg -L tdsodbc 2>/dev/null", "r");
    std::string found;
    char line[1024];
    while (p && std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s.size() > 14 && s.compare(s.size() - 14, 14, "/libtdsodbc.so") == 0)
            found = s;
    }
    if (p)
        ::pclose(p);
    return found.empty() ? "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so" : found;
}

// The driver registered as "SQL Server" in a private folder made from `prefix`
// ("/tmp/kelvaro-wire-odbc"): no system file is read or written. The folder's two files go with
// this object.
class DriverRegistration {
public:
    explicit DriverRegistration(const std::string& prefix)
    {
        std::string dir = prefix + "XXXXXX";
        if (!::mkdtemp(dir.data())) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        m_dir = dir;
        FILE* f = std::fopen((m_dir + "/odbcinst.ini").c_str(), "w");
        std::fprintf(f, "[SQL Server]\nDriver=%s\n", findDriver().c_str());
        std::fclose(f);
        f = std::fopen((m_dir + "/odbc.ini").c_str(), "w");
        std::fclose(f);
        ::setenv("ODBCSYSINI", m_dir.c_str(), 1);
        ::setenv("ODBCINI", (m_dir + "/odbc.ini").c_str(), 1);
    }
    ~DriverRegistration()
    {
        for (const char* f : {"/odbcinst.ini", "/odbc.ini"})
            std::remove((m_dir + f).c_str());
        ::rmdir(m_dir.c_str());
    }
    DriverRegistration(const DriverRegistration&) = delete;
    DriverRegistration& operator=(const DriverRegistration&) = delete;
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

// The server as a child process. It prints "listening on 127.0.0.1:PORT" once it accepts
// connections; a server still running when this object goes is stopped.
class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server()
    {
        if (m_pid > 0 && ::getpid() == m_parent)
            stop();
    }

    // Runs BINARY --fixture FIXTURE ARGS...; returns the first line it prints.
    std::string start(const std::string& binary, const std::string& fixture,
                      const std::vector<std::string>& args = {})
    {
        int out[2];
        if (::pipe(out) != 0)
            return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> all = {binary, "--fixture", fixture};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            std::_Exit(127);
        }
        ::close(out[1]);
        m_pid = pid;
        m_parent = ::getpid();
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        int port = 0;
        m_port = std::sscanf(line.c_str(), "listening on 127.0.0.1:%d", &port) == 1 && port > 0
                     ? port
                     : 0;
        return line;
    }
    // From the listening line; 0 when the server printed none.
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // SIGTERM, five seconds to end, then SIGKILL: whether it ended by itself with status 0.
    bool stop()
    {
        if (m_pid <= 0)
            return false;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 50 && ended == 0; ++i) {
            ended = ::waitpid(m_pid, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (ended == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        const bool clean = ended == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        m_pid = -1;
        return clean;
    }

private:
    pid_t m_pid = -1;
    pid_t m_parent = -1;
    int m_port = 0;
};

} // namespace wire
