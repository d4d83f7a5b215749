// Runs batches against a fixture and prints what the engine answers: a tool for trying the engine
// by hand (engine-probe FIXTURE [LOGIN PASSWORD [DATABASE]] < batches, one batch per line).

#include "engine/Engine.h"

#include <iostream>

namespace {

class PrintSink : public ts::ResultSink {
public:
    void message(const ts::Message& m) override
    {
        std::cout << (m.isError() ? "ERROR " : "INFO ") << m.number << " (" << m.severity << "): " << m.text << "\n";
    }
    void beginResult(const std::vector<ts::ColumnMeta>& columns) override
    {
        for (const auto& c : columns)
            std::cout << "[" << c.name << " t" << static_cast<int>(c.type) << " l" << c.length
                      << (c.nullable ? " null" : "") << "] ";
        std::cout << "\n";
    }
    bool row(const std::vector<ts::Value>& values) override
    {
        for (const auto& v : values)
            std::cout << (v ? "'" + *v + "'" : std::string("NULL")) << " | ";
        std::cout << "\n";
        return true;
    }
    void statementDone(long long rowCount, bool error) override
    {
        std::cout << "-- done " << rowCount << (error ? " error" : "") << "\n";
    }
    void databaseChanged(const std::string& oldDb, const std::string& newDb) override
    {
        std::cout << "-- database " << oldDb << " -> " << newDb << "\n";
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: engine-probe FIXTURE [LOGIN PASSWORD [DATABASE]]\n";
        return 2;
    }
    try {
        auto engine = ts::createEngine(argv[1], "PROBE");
        auto session = engine->createSession();
        ts::LoginRequest req;
        req.user = argc > 2 ? argv[2] : "sa";
        req.password = argc > 3 ? argv[3] : "";
        req.database = argc > 4 ? argv[4] : "";
        ts::LoginResult r = session->login(req);
        for (const auto& m : r.errors)
            std::cout << "LOGIN ERROR " << m.number << ": " << m.text << "\n";
        if (!r.ok)
            return 1;
        std::cout << "-- logged in to " << r.database << "\n";
        PrintSink sink;
        std::atomic<bool> cancel{false};
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty())
                continue;
            std::cout << ">> " << line << "\n";
            session->executeBatch(line, sink, cancel);
        }
    } catch (const ts::FixtureError& e) {
        std::cerr << "fixture error at line " << e.line << ": " << e.message << "\n";
        return 3;
    }
    return 0;
}
