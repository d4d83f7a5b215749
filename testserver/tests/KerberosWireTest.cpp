// Integrated logins through the real FreeTDS ODBC driver and MIT Kerberos: a KDC of our own
// (kdc-ctl: KELVARO.TEST with alice and carol, OTHER.TEST with bob, a one-way trust), the test
// server with the key of MSSQLSvc/localhost:PORT, and tickets from kinit with the users' keytabs.
// A ticket of a user with a login connects as that Windows login; no ticket, a user without a
// login, a user of the untrusted realm and a server whose key is old are refused, each its own way.
// Usage: kelvaro-kerberos-wire-test SERVER_BINARY FIXTURE KDC_CTL
// Ends with "N passed, N failed"; exit code 77 when the Kerberos tools are not installed.

#include "WireHarness.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using wire::Connection;
using wire::query;

wire::Checks check(wire::Checks::Detail::Always);

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null").c_str()) == 0;
}

std::string localhost(int port) { return "localhost," + std::to_string(port); }

// A connection string for the server; `login` ends it ("Trusted_Connection=Yes;" or "UID=;PWD=;").
std::string trusted(const std::string& server, const std::string& login)
{
    return "Driver={SQL Server};Server=" + server + ";" + login + "ClientCharset=UTF-8;";
}

struct Refusal {
    int native = 0;          // 0: any failure that does not come from the server's login
    std::string text;
};

// Connects with the tickets in `cache`; checks that it connects as `login` or is refused as said.
void attempt(const std::string& what, const std::string& cache, const std::string& cs,
             const std::string& login, const Refusal& refusal = {})
{
    ::setenv("KRB5CCNAME", ("FILE:" + cache).c_str(), 1);
    wire::Environment env;
    Connection c(env.handle());
    const bool connected = SQL_SUCCEEDED(c.connect(cs));
    const std::vector<wire::Diag> records = c.records();
    if (!login.empty()) {
        check(connected, what + ": connects", wire::describe(records));
        if (connected)
            check(query(c, "SELECT SUSER_SNAME(), DB_NAME(), body FROM notes") == login + "|vault|read with a ticket",
                  what + ": the session is " + login + "'s, in its default database",
                  query(c, "SELECT SUSER_SNAME(), DB_NAME(), body FROM notes"));
        return;
    }
    check(!connected, what + ": refused", wire::describe(records));
    if (refusal.native != 0) {
        bool found = false;
        for (const wire::Diag& d : records)
            found = found || (d.native == refusal.native && d.text.find(refusal.text) != std::string::npos);
        check(found, what + ": " + std::to_string(refusal.native) + " " + refusal.text, wire::describe(records));
    } else {
        const bool fromServer = wire::hasDiag(records, "42000", 18456) || wire::hasDiag(records, "42000", 18452)
                                || wire::hasDiag(records, "28000", -1);
        check(!fromServer, what + ": the driver gives up before the server is asked", wire::describe(records));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER_BINARY FIXTURE KDC_CTL\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string server = argv[1], fixture = argv[2], kdcCtl = argv[3];
    const wire::DriverRegistration driver("/tmp/kelvaro-krb-odbc");
    const std::string dir = driver.dir() + "/kdc";
    const int started = std::system(("'" + kdcCtl + "' start '" + dir + "' >/dev/null").c_str());
    if (WIFEXITED(started) && WEXITSTATUS(started) == 3)
        return 77;
    check(started == 0, "kdc-ctl starts a KDC for KELVARO.TEST and OTHER.TEST");
    if (started != 0)
        return check.finish();
    ::setenv("KRB5_CONFIG", (dir + "/krb5.conf").c_str(), 1);

    // The key is added once the port is known: the server reads its keytab at each login.
    wire::Server current, stale;
    ::setenv("KRB5_KTNAME", ("FILE:" + dir + "/server.keytab").c_str(), 1);
    current.start(server, fixture);
    ::setenv("KRB5_KTNAME", ("FILE:" + dir + "/stale.keytab").c_str(), 1);
    stale.start(server, fixture, {"--version", "2019"});
    ::unsetenv("KRB5_KTNAME");
    const bool keyed =
        current.port() && stale.port()
        && run("'" + kdcCtl + "' service '" + dir + "' localhost " + std::to_string(current.port()) + " '" + dir + "/server.keytab'")
        && run("'" + kdcCtl + "' service '" + dir + "' localhost " + std::to_string(stale.port()) + " '" + dir + "/stale.keytab' stale");
    check(keyed, "two servers listen, with the key of their MSSQLSvc/localhost:PORT principal (one an old key)");

    const std::string alice = dir + "/ccache-alice", carol = dir + "/ccache-carol", bob = dir + "/ccache-bob";
    const bool tickets = run("KRB5CCNAME=FILE:" + alice + " kinit -k -t " + dir + "/alice.keytab alice@KELVARO.TEST")
                         && run("KRB5CCNAME=FILE:" + carol + " kinit -k -t " + dir + "/carol.keytab carol@KELVARO.TEST")
                         && run("KRB5CCNAME=FILE:" + bob + " kinit -k -t " + dir + "/bob.keytab bob@OTHER.TEST");
    check(tickets, "kinit gets tickets for alice, carol and bob from their keytabs");

    if (keyed && tickets) {
        const int port = current.port();
        attempt("alice with Trusted_Connection=Yes", alice, trusted(localhost(port), "Trusted_Connection=Yes;"),
                "KELVARO\\alice");
        attempt("alice with an empty UID and PWD", alice, trusted(localhost(port), "UID=;PWD=;"), "KELVARO\\alice");
        // FreeTDS builds the SPN from the host as written: an address finds no principal, unless
        // ServerSPN names it.
        attempt("alice naming the server by its address", alice,
                trusted("127.0.0.1," + std::to_string(port), "Trusted_Connection=Yes;"), "");
        attempt("alice naming the server by its address, with ServerSPN", alice,
                trusted("127.0.0.1," + std::to_string(port),
                        "Trusted_Connection=Yes;ServerSPN=MSSQLSvc/localhost:" + std::to_string(port) + ";"),
                "KELVARO\\alice");
        attempt("no ticket at all", dir + "/ccache-nobody", trusted(localhost(port), "Trusted_Connection=Yes;"), "");
        attempt("carol, whom no login names", carol, trusted(localhost(port), "Trusted_Connection=Yes;"), "",
                {18456, "Login failed for user 'KELVARO\\carol'."});
        attempt("bob of the other realm", bob, trusted(localhost(port), "Trusted_Connection=Yes;"), "",
                {18452, "Login failed for user '(null)'. Reason: Not associated with a trusted SQL Server connection."});
        attempt("alice against a server whose key is old", alice,
                trusted(localhost(stale.port()), "Trusted_Connection=Yes;"), "",
                {18452, "Login failed. The login is from an untrusted domain and cannot be used with Windows authentication."});

        wire::Environment env;
        Connection sql(env.handle(), wire::connectionString(port, "sqlreader", "Sql-pw#1"));
        check(sql.open() && query(sql, "SELECT SUSER_SNAME()") == "sqlreader",
              "a SQL Server login still logs in with its password beside them");
        if (sql.open())
            check(query(sql, "SELECT name, isntname, isntuser FROM master..syslogins WHERE name LIKE '%\\%' ESCAPE '|' ORDER BY name")
                      == "KELVARO\\alice|1|1;OTHER\\bob|1|1",
                  "syslogins marks the Windows logins",
                  query(sql, "SELECT name, isntname, isntuser FROM master..syslogins WHERE name LIKE '%\\%' ESCAPE '|' ORDER BY name"));
    }
    check(current.stop() && stale.stop(), "SIGTERM ends the servers");
    check(run("'" + kdcCtl + "' stop '" + dir + "'"), "kdc-ctl stops the KDC");
    run("rm -rf '" + dir + "'");
    return check.finish();
}
