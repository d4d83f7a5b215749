// The server's encryption through the real FreeTDS ODBC driver, every cell of the negotiation:
// the client's choice (FreeTDS's Encryption=off, request, require) against the server's setting
// (no certificate, a certificate, a certificate with --force-encryption). Each cell either
// connects or is refused, and a relay between the two records the bytes, so that the test sees
// what crossed in the clear: the login name, the password and a row of the table.
// Usage: kelvaro-tls-wire-test SERVER_BINARY FIXTURE
// Makes its own throw-away CA and certificate with openssl; ends with "N passed, N failed".

#include "WireHarness.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using wire::Connection;
using wire::query;

wire::Checks check(wire::Checks::Detail::Always);

const std::string kLogin = "tlsreader";
const std::string kPassword = "Tls-pw#Secret1";
const std::string kRow = "Confidential-row-marker-4711";

// A relay on a free loopback port to the server's port; everything that crosses is kept.
class CapturingRelay {
public:
    explicit CapturingRelay(int target) : m_target(target)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~CapturingRelay()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::string bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_bytes.clear();
    }

private:
    void acceptLoop()
    {
        std::vector<std::thread> pipes;
        while (!m_stop) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                break;
            pipes.emplace_back([this, client] { pump(client); });
        }
        for (std::thread& t : pipes)
            t.join();
    }
    void pump(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(m_target));
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buf[16384];
            bool open = true;
            while (open && ::poll(fds, 2, 200) >= 0 && !m_stop) {
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    {
                        std::lock_guard lock(m_mutex);
                        m_bytes.append(buf, static_cast<std::size_t>(n));
                    }
                    ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_bytes;
    std::thread m_thread;
};

std::string utf16(const std::string& ascii)
{
    std::string s;
    for (char c : ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

bool contains(const std::string& hay, const std::string& needle)
{
    return hay.find(needle) != std::string::npos;
}

enum class Outcome { Clear, LoginOnly, Whole, Refused };

const char* name(Outcome o)
{
    switch (o) {
    case Outcome::Clear: return "in the clear";
    case Outcome::LoginOnly: return "with the login encrypted";
    case Outcome::Whole: return "encrypted";
    case Outcome::Refused: return "refused";
    }
    return "?";
}

void testCell(const std::string& serverSetting, int port, const std::string& clientChoice, Outcome expected)
{
    CapturingRelay relay(port);
    const std::string cs = "Driver={SQL Server};Server=127.0.0.1," + std::to_string(relay.port()) + ";UID=" + kLogin
                           + ";PWD=" + kPassword + ";Database=vault;TDS_Version=7.4;Encryption=" + clientChoice + ";";
    const std::string what = "server " + serverSetting + ", client Encryption=" + clientChoice + ": " + name(expected);
    std::string row;
    {
        const wire::Environment odbc;
        Connection c(odbc.handle(), cs);
        if (expected == Outcome::Refused) {
            check(!c.open(), what, c.diags());
            return;
        }
        check(c.open(), what + " (connects)", c.diags());
        if (!c.open())
            return;
        row = query(c, "SELECT body FROM notes WHERE id = 1");
    }
    check(row == kRow, what + " (the row reads back)", row);
    const std::string wire = relay.bytes();
    const bool loginVisible = contains(wire, utf16(kLogin));
    const bool rowVisible = contains(wire, kRow) || contains(wire, utf16(kRow));
    check(loginVisible == (expected == Outcome::Clear), what + " (the login name on the wire: "
                                                            + (loginVisible ? "seen" : "not seen") + ")");
    check(rowVisible == (expected != Outcome::Whole), what + " (the row on the wire: "
                                                          + (rowVisible ? "seen" : "not seen") + ")");
}

// On the 2019 flavour sys.dm_exec_connections says whether this session is encrypted: TRUE only when
// the whole session is, FALSE in the clear and when only the login was.
void testEncryptOption(int port, const std::string& clientChoice, const std::string& expected)
{
    const std::string cs = "Driver={SQL Server};Server=127.0.0.1," + std::to_string(port) + ";UID=" + kLogin
                           + ";PWD=" + kPassword + ";Database=vault;TDS_Version=7.4;Encryption=" + clientChoice + ";";
    const wire::Environment odbc;
    Connection c(odbc.handle(), cs);
    check(c.open(), "2019, client Encryption=" + clientChoice + " (connects)", c.diags());
    if (!c.open())
        return;
    const std::string got =
        query(c, "SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID");
    check(got == expected, "2019, client Encryption=" + clientChoice + ": encrypt_option is " + expected, got);
    const std::string scheme =
        query(c, "SELECT auth_scheme + ',' + net_transport FROM sys.dm_exec_connections WHERE session_id = @@SPID");
    check(scheme == "SQL,TCP", "2019: auth_scheme and net_transport", scheme);
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER_BINARY FIXTURE\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const wire::DriverRegistration driver("/tmp/kelvaro-tls-odbc");
    // A throw-away CA and a server certificate it signed, in the registration's private folder.
    const std::string dir = driver.dir();
    const std::string cert = dir + "/server.pem", key = dir + "/server.key";
    const bool made =
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Kelvaro-Test-CA -keyout " + dir
            + "/ca.key -out " + dir + "/ca.pem")
        && run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + key + " -out " + dir + "/server.csr")
        && run("openssl x509 -req -days 2 -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " + dir
               + "/ca.key -CAcreateserial -out " + cert);
    check(made, "openssl makes a CA and a server certificate");
    if (!made)
        return check.finish();

    wire::Server plain, offering, forcing, offering2019;
    plain.start(argv[1], argv[2]);
    offering2019.start(argv[1], argv[2], {"--certificate", cert, "--key", key, "--version", "2019"});
    offering.start(argv[1], argv[2], {"--certificate", cert, "--key", key});
    forcing.start(argv[1], argv[2], {"--certificate", cert, "--key", key, "--force-encryption"});
    check(plain.port() && offering.port() && forcing.port(), "three servers listen");
    if (plain.port() && offering.port() && forcing.port()) {
        struct Cell {
            const char* server;
            int port;
            const char* client;
            Outcome outcome;
        };
        const Cell cells[] = {
            {"without a certificate", plain.port(), "off", Outcome::Clear},
            {"without a certificate", plain.port(), "request", Outcome::Clear},
            {"without a certificate", plain.port(), "require", Outcome::Refused},
            {"with a certificate", offering.port(), "off", Outcome::Clear},
            {"with a certificate", offering.port(), "request", Outcome::LoginOnly},
            {"with a certificate", offering.port(), "require", Outcome::Whole},
            {"forcing encryption", forcing.port(), "off", Outcome::Refused},
            {"forcing encryption", forcing.port(), "request", Outcome::Whole},
            {"forcing encryption", forcing.port(), "require", Outcome::Whole},
        };
        for (const Cell& c : cells)
            testCell(c.server, c.port, c.client, c.outcome);
    }
    check(offering2019.port() != 0, "a 2019 server with a certificate listens");
    if (offering2019.port()) {
        testEncryptOption(offering2019.port(), "off", "FALSE");
        testEncryptOption(offering2019.port(), "request", "FALSE");
        testEncryptOption(offering2019.port(), "require", "TRUE");
    }
    check(plain.stop() && offering.stop() && forcing.stop() && offering2019.stop(), "SIGTERM ends the servers");
    for (const char* f : {"/ca.key", "/ca.pem", "/ca.srl", "/server.csr", "/server.key", "/server.pem"})
        std::remove((dir + f).c_str());
    return check.finish();
}
