// What the engine's own tests share: the tally of checks, a sink that keeps every result and
// message of a batch, and the helpers that turn them into rows to compare.
#pragma once

#include "engine/Engine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

// Only failures are printed, then the total.
class Checks {
public:
    void operator()(bool ok, const std::string& what, const std::string& detail = {})
    {
        ++m_checks;
        if (!ok) {
            ++m_failures;
            std::cout << "FAIL " << what << (detail.empty() ? "" : ": " + detail) << "\n";
        }
    }
    // Prints "N of N checks passed"; the program's exit code.
    int finish() const
    {
        std::cout << (m_checks - m_failures) << " of " << m_checks << " checks passed\n";
        return m_failures ? 1 : 0;
    }

private:
    int m_checks = 0;
    int m_failures = 0;
};

using Row = std::vector<std::string>; // NULL shows as "<NULL>"

struct Result {
    std::vector<ts::ColumnMeta> cols;
    std::vector<Row> rows;
};

class Capture : public ts::ResultSink {
public:
    std::vector<Result> results;
    std::vector<ts::Message> messages;
    std::vector<std::pair<std::string, std::string>> changes;
    int errors = 0;

    void message(const ts::Message& m) override { messages.push_back(m); }
    void beginResult(const std::vector<ts::ColumnMeta>& c) override { results.push_back({c, {}}); }
    bool row(const std::vector<ts::Value>& v) override
    {
        Row r;
        for (const auto& x : v)
            r.push_back(x ? *x : "<NULL>");
        results.back().rows.push_back(r);
        return true;
    }
    void statementDone(long long, bool error) override { errors += error ? 1 : 0; }
    void databaseChanged(const std::string& a, const std::string& b) override
    {
        changes.emplace_back(a, b);
    }

    const ts::Message* error() const
    {
        for (const auto& m : messages)
            if (m.isError())
                return &m;
        return nullptr;
    }
    int firstError() const { return error() ? error()->number : 0; }
    std::string errorText() const { return error() ? error()->text : std::string(); }
};

inline std::string show(const std::vector<Row>& rows)
{
    std::string s;
    for (const Row& r : rows) {
        s += "\n   ";
        for (const std::string& v : r)
            s += "[" + v + "]";
    }
    return s;
}

inline Capture run(ts::Session& s, const std::string& sql)
{
    Capture c;
    std::atomic<bool> cancel{false};
    s.executeBatch(sql, c, cancel);
    return c;
}

// The named columns of the first result, in the order named.
inline std::vector<Row> pick(const Capture& c, const std::vector<std::string>& names)
{
    if (c.results.empty())
        return {{"<no result>"}};
    const Result& r = c.results[0];
    std::vector<size_t> idx;
    for (const std::string& n : names)
        for (size_t k = 0; k < r.cols.size(); ++k)
            if (r.cols[k].name == n)
                idx.push_back(k);
    if (idx.size() != names.size())
        return {{"<missing column>"}};
    std::vector<Row> out;
    for (const Row& row : r.rows) {
        Row x;
        for (size_t k : idx)
            x.push_back(row[k]);
        out.push_back(x);
    }
    return out;
}

struct Login {
    std::unique_ptr<ts::Session> session;
    ts::LoginResult result;
};

// A new session of `engine` and the outcome of its login; `database` empty: the login's default.
inline Login logIn(ts::Engine& engine, const std::string& user, const std::string& password,
                   const std::string& database = {})
{
    Login l{engine.createSession(), {}};
    ts::LoginRequest r;
    r.user = user;
    r.password = password;
    r.database = database;
    l.result = l.session->login(r);
    return l;
}

// The engine over the fixture at `path`; nullptr, the fixture's error printed, when it does not
// load.
inline std::unique_ptr<ts::Engine> loadFixture(const std::string& path,
                                               const std::string& serverName)
{
    try {
        return ts::createEngine(path, serverName);
    } catch (const ts::FixtureError& e) {
        std::cout << "FAIL fixture line " << e.line << ": " << e.message << "\n";
        return nullptr;
    }
}

// The first result's rows, or the error's number and text.
inline std::vector<Row> rowsOf(ts::Session& s, const std::string& sql)
{
    Capture c = run(s, sql);
    if (const ts::Message* e = c.error())
        return {{"error " + std::to_string(e->number), e->text}};
    if (c.results.empty())
        return {{"<no result>"}};
    return c.results[0].rows;
}

// One server version's engine over a fixture, with a session of sa in the fixture's Shop.
struct Flavour {
    const char* version;
    std::unique_ptr<ts::Engine> engine;
    std::unique_ptr<ts::Session> sa;
    bool v2019() const { return std::string(version) == "2019"; }
};

// Runs `test(flavour)` on a 2000 and a 2019 engine over `fixture` (the 2019 one's followed by
// `more2019`), sa logged in with `password`; a fixture that does not load or a refused login is a
// failed check instead.
template <typename Test>
void forEachFlavour(Checks& check, const std::string& fixture, const std::string& more2019,
                    const std::string& serverName, const std::string& password, Test test);

// `text` in a new file made from `prefix` ("/tmp/engine-test-"); empty when none could be made.
inline std::string writeFixture(const std::string& prefix, const std::string& text)
{
    std::string path = prefix + "XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return {};
    FILE* f = ::fdopen(fd, "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

template <typename Test>
void forEachFlavour(Checks& check, const std::string& fixture, const std::string& more2019,
                    const std::string& serverName, const std::string& password, Test test)
{
    const std::string path2000 = writeFixture("/tmp/engine-test-", fixture);
    const std::string path2019 = writeFixture("/tmp/engine-test-", fixture + more2019);
    for (const auto& [version, path] :
         {std::pair<const char*, std::string>{"2000", path2000}, {"2019", path2019}}) {
        Flavour f{version, nullptr, nullptr};
        try {
            f.engine = ts::createEngine(path, serverName, version);
        } catch (const ts::FixtureError& e) {
            check(false, std::string(version) + ": fixture",
                  std::to_string(e.line) + ": " + e.message);
            continue;
        }
        Login l = logIn(*f.engine, "sa", password, "Shop");
        if (!l.result.ok) {
            check(false, std::string(version) + ": login");
            continue;
        }
        f.sa = std::move(l.session);
        test(f);
    }
    std::remove(path2000.c_str());
    std::remove(path2019.c_str());
}

} // namespace enginetest
