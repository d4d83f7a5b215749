#include "engine/Engine.h"

#include "engine/FixtureLoader.h"
#include "engine/SessionImpl.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ts {

namespace {

class EngineImpl : public Engine {
public:
    explicit EngineImpl(std::shared_ptr<ServerState> s) : m_state(std::move(s)) {}
    ~EngineImpl() override
    {
        // Sessions hold the state too; the files go when the last of them ends.
    }
    std::unique_ptr<Session> createSession() override { return std::make_unique<SessionImpl>(m_state); }
    std::string serverName() const override { return m_state->serverName; }
    std::array<std::uint8_t, 4> wireVersion() const override
    {
        // 15.0.2000 and 8.0.2039 (SQL Server 2000 SP4), as @@VERSION says.
        if (m_state->catalog.version == ServerVersion::Sql2019)
            return {15, 0, 0x07, 0xD0};
        return {8, 0, 0x07, 0xF7};
    }
    std::uint32_t tdsVersion() const override
    {
        return m_state->catalog.version == ServerVersion::Sql2019 ? 0x74000004 : 0x71000001;
    }

private:
    std::shared_ptr<const ServerState> m_state;
};

struct StateDeleter {
    void operator()(ServerState* s) const
    {
        s->connections.reset();     // before the file goes
        if (!s->dataFile.empty()) {
            std::remove(s->dataFile.c_str());
            std::remove((s->dataFile + "-wal").c_str());
            std::remove((s->dataFile + "-shm").c_str());
        }
        if (!s->dataDir.empty()) ::rmdir(s->dataDir.c_str());
        delete s;
    }
};

void execOrThrow(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "SQLite error";
        sqlite3_free(err);
        throw FixtureError{0, m};
    }
}

} // namespace

std::unique_ptr<Engine> createEngine(const std::string& fixturePath, const std::string& serverName,
                                     const std::string& version)
{
    std::ifstream in(fixturePath, std::ios::binary);
    if (!in)
        throw FixtureError{0, "Cannot read the fixture file " + fixturePath};
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);

    std::shared_ptr<ServerState> state(new ServerState, StateDeleter());
    state->serverName = serverName;
    if (!version.empty()) {
        std::optional<ServerVersion> v = parseServerVersion(version);
        if (!v)
            throw FixtureError{1, "Unknown server version '" + version + "': 2000 or 2019."};
        state->catalog.version = *v;
    } else if (std::optional<ServerVersion> named = fixtureServerVersion(text)) {
        state->catalog.version = *named;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvaro-testserver-XXXXXX";
    std::vector<char> buf(dirTemplate.begin(), dirTemplate.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw FixtureError{0, "Cannot create a temporary folder for the data"};
    state->dataDir = buf.data();
    state->dataFile = state->dataDir + "/data.sqlite";

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(state->dataFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw FixtureError{0, "Cannot create the data file " + state->dataFile};
    }
    FunctionContext loaderContext;
    loaderContext.names.catalog = &state->catalog;
    loaderContext.names.login = "sa";
    loaderContext.names.sysadmin = true;
    loaderContext.serverName = serverName;
    registerFunctions(db, &loaderContext);
    try {
        execOrThrow(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536; "
                        "PRAGMA locking_mode=EXCLUSIVE; PRAGMA temp_store=MEMORY; BEGIN");
        {
            FixtureLoader loader(state->catalog, db);
            loader.createServer();
            loaderContext.names.db = state->catalog.database("master");
            loader.runScript(text);
            loader.finish();
        }
        execOrThrow(db, "COMMIT; PRAGMA analysis_limit=1000; ANALYZE");
        // Sessions write from now on: in WAL mode a reader sees the last committed state and is
        // never blocked by another session's open transaction.
        execOrThrow(db, "PRAGMA locking_mode=NORMAL; PRAGMA journal_mode=WAL");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    // Two spares: the product opens up to three connections at once for one browser call.
    state->connections = std::make_unique<ConnectionPool>(state->dataFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 2);
    return std::make_unique<EngineImpl>(state);
}

} // namespace ts
