#pragma once
// The listening socket on 127.0.0.1 and the connections' threads.

#include "engine/Engine.h"
#include "tds/EncryptionPolicy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ts::tds {

class Connection;

class Server {
public:
    Server(Engine& engine, std::string serverName, EncryptionPolicy encryption = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and returns the port. Throws std::runtime_error.
    std::uint16_t listen(std::uint16_t port);
    // Accepts clients until `stopFd` becomes readable, then ends every connection and returns.
    void run(int stopFd);

private:
    struct Client {
        std::shared_ptr<Connection> connection;
        std::thread thread;
    };
    void reapFinished();
    void stopAll();

    Engine& m_engine;
    std::string m_serverName;
    EncryptionPolicy m_encryption;
    int m_listenFd = -1;
    std::uint16_t m_nextSpid = 51;
    std::vector<Client> m_clients;
};

} // namespace ts::tds
