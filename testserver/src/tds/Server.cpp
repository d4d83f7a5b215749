#include "tds/Server.h"

#include "tds/Connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ts::tds {

Server::Server(Engine& engine, std::string serverName, EncryptionPolicy encryption)
    : m_engine(engine)
    , m_serverName(std::move(serverName))
    , m_encryption(encryption)
{
}

Server::~Server()
{
    stopAll();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

std::uint16_t Server::listen(std::uint16_t port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    if (::listen(m_listenFd, 64) < 0)
        throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

void Server::run(int stopFd)
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // Wake now and then to join the threads of clients that left.
        const int n = ::poll(fds, 2, 1000);
        if (n < 0 && errno != EINTR)
            break;
        reapFinished();
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors, say: the pending client stays queued, so do not spin on it.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                ::poll(nullptr, 0, 100);
            continue;
        }
        const int one = 1;
        // Small answers (an empty batch's DONE) must not wait for Nagle.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_shared<Connection>(fd, m_nextSpid, m_engine, m_serverName, m_encryption);
        m_nextSpid = m_nextSpid >= 32000 ? 51 : static_cast<std::uint16_t>(m_nextSpid + 1);
        Client c;
        c.connection = connection;
        c.thread = std::thread([connection] { connection->run(); });
        m_clients.push_back(std::move(c));
    }
    ::close(m_listenFd);
    m_listenFd = -1;
    stopAll();
}

void Server::reapFinished()
{
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (it->connection->finished()) {
            it->thread.join();
            it = m_clients.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::stopAll()
{
    for (Client& c : m_clients)
        c.connection->abort();
    for (Client& c : m_clients)
        if (c.thread.joinable())
            c.thread.join();
    m_clients.clear();
}

} // namespace ts::tds
