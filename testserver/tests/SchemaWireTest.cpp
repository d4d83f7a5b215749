// The 2019 flavour through the real FreeTDS ODBC driver, against tests/schemas_2019.sql: the
// version the driver takes from the login, schema resolution, the driver's own catalog calls
// (SQLColumns and SQLTables send sp_columns and sp_tables with the schema as owner), and the
// catalog forms the product reads.
// Usage: kelvaro-schema-wire-test SERVER_BINARY FIXTURE
// Starts its own server on a free port; ends with "N passed, N failed".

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

namespace {

int g_passed = 0;
int g_failed = 0;
pid_t g_server = -1;
int g_port = 0;
std::string g_dir;

void check(bool ok, const std::string& what, const std::string& detail = {})
{
    ok ? ++g_passed : ++g_failed;
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", what.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
    std::fflush(stdout);
}

std::string diagnostics(SQLSMALLINT type, SQLHANDLE h)
{
    std::string out;
    SQLCHAR state[6];
    SQLCHAR msg[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len) == SQL_SUCCESS; ++i)
        out += std::string("[") + reinterpret_cast<char*>(state) + " " + std::to_string(native)
               + " " + reinterpret_cast<char*>(msg) + "]";
    return out;
}

class Connection {
public:
    Connection(SQLHENV env, const std::string& uid, const std::string& pwd)
    {
        SQLAllocHandle(SQL_HANDLE_DBC, env, &m_dbc);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
        const std::string cs = "Driver={SQL Server};Server=127.0.0.1," + std::to_string(g_port)
                               + ";UID=" + uid + ";PWD=" + pwd
                               + ";Database=Shop;ClientCharset=UTF-8;TDS_Version=7.4;";
        m_open = SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS,
                                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        if (!m_open)
            std::printf("connect failed: %s\n", diagnostics(SQL_HANDLE_DBC, m_dbc).c_str());
    }
    ~Connection()
    {
        if (m_open)
            SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }
    SQLHDBC handle() const { return m_dbc; }
    bool open() const { return m_open; }

private:
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_open = false;
};

class Statement {
public:
    explicit Statement(Connection& c) { SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &m_st); }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_st); }
    SQLHSTMT handle() const { return m_st; }
    std::string diags() const { return diagnostics(SQL_HANDLE_STMT, m_st); }
    std::string text(SQLUSMALLINT col)
    {
        char buf[4096];
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(m_st, col, SQL_C_CHAR, buf, sizeof buf, &ind)))
            return "<error " + diags() + ">";
        return ind == SQL_NULL_DATA ? std::string("NULL") : std::string(buf);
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
    // The columns `pick` (1-based) of every row, joined by '|', rows by ';'.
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
                out += (k ? "|" : "") + text(which[k]);
        }
        return out;
    }

private:
    SQLHSTMT m_st = SQL_NULL_HSTMT;
};

// The first result's rows, or "<failed DIAGNOSTICS>".
std::string query(Connection& c, const std::string& sql, const std::vector<SQLUSMALLINT>& pick = {})
{
    Statement st(c);
    if (!SQL_SUCCEEDED(SQLExecDirect(st.handle(), (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return "<failed " + st.diags() + ">";
    return st.rows(pick);
}

std::string findDriver()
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

void registerDriver()
{
    char dir[] = "/tmp/kelvaro-schema-odbcXXXXXX";
    if (!::mkdtemp(dir)) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_dir = dir;
    FILE* f = std::fopen((g_dir + "/odbcinst.ini").c_str(), "w");
    std::fprintf(f, "[SQL Server]\nDriver=%s\n", findDriver().c_str());
    std::fclose(f);
    f = std::fopen((g_dir + "/odbc.ini").c_str(), "w");
    std::fclose(f);
    ::setenv("ODBCSYSINI", dir, 1);
    ::setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
}

// No --version: the fixture's first line makes the server 2019.
bool startServer(const std::string& binary, const std::string& fixture)
{
    int out[2];
    if (::pipe(out) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(binary.c_str(), binary.c_str(), "--fixture", fixture.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    g_server = pid;
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    return std::sscanf(line.c_str(), "listening on 127.0.0.1:%d", &g_port) == 1 && g_port > 0;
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
        SQLExecDirect(st.handle(), (SQLCHAR*)"sp_helpuser", SQL_NTS);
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

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER_BINARY FIXTURE\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    registerDriver();
    if (!startServer(argv[1], argv[2])) {
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    {
        Connection sa(env, "sa", "sa-19");
        Connection clerk(env, "clerk", "clerk-19");
        check(sa.open() && clerk.open(), "logins at 15.0");
        if (sa.open() && clerk.open()) {
            testVersion(sa);
            testResolution(clerk, sa);
            testDriverCatalogCalls(clerk);
            testCatalogForms(clerk);
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    ::kill(g_server, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 50 && ended == 0; ++i) {
        ended = ::waitpid(g_server, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0) {
        ::kill(g_server, SIGKILL);
        ::waitpid(g_server, &status, 0);
    }
    check(ended == g_server && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "SIGTERM ends the server");
    for (const char* f : {"/odbcinst.ini", "/odbc.ini"})
        std::remove((g_dir + f).c_str());
    ::rmdir(g_dir.c_str());
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
