// kelvaro-testserver: a small SQL Server look-alike for tests and the demo.
// Usage: kelvaro-testserver --fixture FILE [--port N] [--name SERVERNAME] [--latency-ms N] [--version 2000|2019]
//                           [--certificate PEM --key PEM [--force-encryption]]

#include "engine/Catalog.h"
#include "engine/Engine.h"
#include "tds/PacketChannel.h"
#include "tds/Server.h"
#include "tds/TlsCredentials.h"

#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

int usage(const char* message)
{
    std::fprintf(stderr, "kelvaro-testserver: %s\nusage: kelvaro-testserver --fixture FILE [--port N] [--name SERVERNAME] [--latency-ms N] [--version 2000|2019]\n                          [--certificate PEM --key PEM [--force-encryption]]\n",
                 message);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string fixture;
    std::string name = "KELVARO-TEST";
    std::string version;
    long port = 0;
    std::string certificate;
    std::string key;
    bool forceEncryption = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--fixture" || arg == "--port" || arg == "--name" || arg == "--latency-ms" ||
             arg == "--version" || arg == "--certificate" || arg == "--key") && i + 1 >= argc)
            return usage(("missing value after " + arg).c_str());
        if (arg == "--fixture") {
            fixture = argv[++i];
        } else if (arg == "--name") {
            name = argv[++i];
        } else if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535)
                return usage("--port wants a number from 0 to 65535");
        } else if (arg == "--latency-ms") {
            char* end = nullptr;
            const long latency = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || latency < 0 || latency > 60000)
                return usage("--latency-ms wants a number from 0 to 60000");
            ts::tds::setAnswerLatency(std::chrono::milliseconds(latency));
        } else if (arg == "--version") {
            version = argv[++i];
            if (!ts::parseServerVersion(version))
                return usage("--version wants 2000 or 2019");
        } else if (arg == "--certificate") {
            certificate = argv[++i];
        } else if (arg == "--key") {
            key = argv[++i];
        } else if (arg == "--force-encryption") {
            forceEncryption = true;
        } else if (arg == "--help" || arg == "-h") {
            usage("a TDS test server");
            return 0;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (fixture.empty())
        return usage("--fixture FILE is required");
    if (name.empty())
        return usage("--name must not be empty");
    if (certificate.empty() != key.empty())
        return usage("--certificate and --key go together");
    if (forceEncryption && certificate.empty())
        return usage("--force-encryption needs --certificate and --key");

    // A client that vanishes must not kill the server: send() reports EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGTERM and SIGINT are taken through a signalfd; every thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::perror("signalfd");
        return 1;
    }

    std::unique_ptr<ts::Engine> engine;
    try {
        engine = ts::createEngine(fixture, name, version);
    } catch (const ts::FixtureError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", fixture.c_str(), e.line, e.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", fixture.c_str(), e.what());
        return 1;
    }

    try {
        std::unique_ptr<ts::tds::TlsCredentials> credentials;
        if (!certificate.empty())
            credentials = std::make_unique<ts::tds::TlsCredentials>(certificate, key);
        ts::tds::Server server(*engine, engine->serverName().empty() ? name : engine->serverName(),
                               ts::tds::EncryptionPolicy{credentials.get(), forceEncryption});
        const std::uint16_t actual = server.listen(static_cast<std::uint16_t>(port));
        std::cout << "listening on 127.0.0.1:" << actual << std::endl;
        server.run(stopFd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvaro-testserver: %s\n", e.what());
        return 1;
    }
    ::close(stopFd);
    return 0;
}
