#pragma once
// A loopback relay in front of a test server, for tests that need the wire to misbehave: it
// listens on a free port of 127.0.0.1, connects each client it accepts to the server, and hands
// every read of either side to the subclass, which forwards it (sendAll), changes it or ends the
// connection. Each connection carries a State of the subclass's choosing.
//
// A subclass calls start() at the end of its constructor and stop() at the start of its
// destructor: the relay's thread calls its hooks.

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelvaro::test {

template <class State>
class LoopbackRelay {
public:
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    // 0 when the relay could not listen.
    int port() const { return m_port; }

protected:
    struct Pair {
        int client = -1;
        int server = -1;
        State state{};
    };

    explicit LoopbackRelay(int serverPort) : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(0);
        socklen_t len = sizeof(addr);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(m_stop) != 0)
            return;
        m_port = ntohs(addr.sin_port);
    }
    virtual ~LoopbackRelay()
    {
        stop();
        for (int fd : {m_listener, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }

    void start()
    {
        if (m_port != 0)
            m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        if (m_thread.joinable()) {
            const char byte = 0;
            (void)::write(m_stop[1], &byte, 1);
            m_thread.join();
        }
    }

    // What one side sent, read as it came; false ends that connection.
    virtual bool fromClient(Pair& pair, const char* data, qint64 size) = 0;
    virtual bool fromServer(Pair& pair, const char* data, qint64 size) = 0;

    // From a hook: every connection ends once the hook returns, and no new one is accepted.
    void cutEverything() { m_cutting = true; }

    static bool sendAll(int fd, const char* data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(quint16(port));
        return addr;
    }

    static void closePair(Pair& p)
    {
        if (p.client >= 0)
            ::close(p.client);
        if (p.server >= 0)
            ::close(p.server);
        p.client = p.server = -1;
    }

    void run()
    {
        std::vector<Pair> pairs;
        char buffer[16384];
        for (;;) {
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}};
            const bool accepting = m_listener >= 0;
            if (accepting)
                fds.push_back({m_listener, POLLIN, 0});
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            const size_t first = accepting ? 2 : 1;
            if (accepting && (fds[1].revents & POLLIN)) {
                Pair p;
                p.client = ::accept(m_listener, nullptr, nullptr);
                p.server = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in target = loopback(m_serverPort);
                if (p.client >= 0 && p.server >= 0
                    && ::connect(p.server, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0)
                    pairs.push_back(std::move(p));
                else
                    closePair(p);
                continue;   // the poll list no longer matches
            }
            for (size_t i = 0; i < pairs.size(); ++i) {
                bool open = true;
                for (int direction = 0; direction < 2 && open && !m_cutting; ++direction) {
                    if (!fds[first + 2 * i + size_t(direction)].revents)
                        continue;
                    Pair& p = pairs[i];
                    const bool client = direction == 0;
                    const ssize_t n = ::read(client ? p.client : p.server, buffer, sizeof(buffer));
                    open = n > 0 && (client ? fromClient(p, buffer, n) : fromServer(p, buffer, n));
                }
                if (m_cutting) {
                    for (Pair& p : pairs)
                        closePair(p);
                    pairs.clear();
                    ::close(m_listener);
                    m_listener = -1;
                    m_cutting = false;
                    break;
                }
                if (!open) {
                    closePair(pairs[i]);
                    pairs.erase(pairs.begin() + qsizetype(i));
                    break;   // the poll list no longer matches
                }
            }
        }
        for (Pair& p : pairs)
            closePair(p);
    }

    int m_serverPort = 0;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_cutting{false};
    std::thread m_thread;
};

} // namespace kelvaro::test
