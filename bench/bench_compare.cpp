// bench_compare: a whole comparison of two generated databases (all tables, all options) through
// the real driver against the test server, at no latency and at a given latency, beside the
// floor of the same catalog statements sent back to back by FreeTDS's own command-line clients;
// the engine's own time and the literal walks' time on the same holders; and the database tree
// of a server of many databases against its floor. See bench/README.md.
#include "BenchSupport.h"
#include "../tests/support/LiteralCompare.h"

#include "core/browser/ItemList.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CatalogCompareSource.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/ProgressRecorder.h"
#include "core/compare/SnapshotCompareSource.h"
#include "core/compare/SnapshotFile.h"
#include "core/compare/SnapshotWriter.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/EncryptedLogin.h"
#include "core/odbc/ServerTrustStore.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/SqlQuote.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "core/shell/SettingsStore.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <array>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace kelvaro;

namespace {

const QString Login = QStringLiteral("sa");
const QString Password = QStringLiteral("bench-pw");
const QString DbA = QStringLiteral("CmpA");
const QString DbB = QStringLiteral("CmpB");
const char* const Types[] = {"int", "varchar(50)", "nvarchar(40)", "datetime", "money", "decimal(10,2)", "bit", "char(10)"};

// Two versions of one schema: B lacks every 200th table of A and has ten of its own, another
// type in c05 of every 50th table, a second index on every 100th and another check text on
// every 40th of the tables with a check. Then `procedures` stored procedures, each alone in its
// batch, one per table; B has another WHERE in every 50th and another layout in every 10th.
QString compareFixture(int tables, int columns, int procedures = 0)
{
    QString out;
    QTextStream s(&out);
    s << "CREATE LOGIN sa WITH PASSWORD = 'bench-pw'\nGO\n";
    for (int version = 0; version < 2; ++version) {
        const QString db = version == 0 ? DbA : DbB;
        s << "CREATE DATABASE " << db << "\nGO\nUSE " << db << "\nGO\n";
        int previous = 0;
        auto table = [&](const QString& name, int t) {
            s << "CREATE TABLE " << name << " (\n    id int IDENTITY(1, 1) NOT NULL CONSTRAINT PK_" << name
              << " PRIMARY KEY,\n    ref int NULL";
            for (int c = 3; c <= columns; ++c) {
                int type = (c + t) % 8;
                if (version == 1 && c == 5 && t % 50 == 0)
                    type = (type + 1) % 8;
                s << ",\n    c" << QString::number(c).rightJustified(2, QLatin1Char('0')) << ' ' << Types[type] << " NULL";
            }
            if (previous > 0)
                s << ",\n    CONSTRAINT FK_" << name << " FOREIGN KEY (ref) REFERENCES T"
                  << QString::number(previous).rightJustified(4, QLatin1Char('0')) << " (id)";
            if (t % 10 == 0)
                s << ",\n    CONSTRAINT CK_" << name << " CHECK (ref IS NULL OR ref > "
                  << (version == 1 && t % 40 == 0 ? 1 : 0) << ")";
            s << "\n)\nCREATE INDEX IX_" << name << "_c03 ON " << name << " (c03)\n";
            if (version == 1 && t % 100 == 0)
                s << "CREATE INDEX IX_" << name << "_c04 ON " << name << " (c04, c03)\n";
        };
        for (int t = 1; t <= tables; ++t) {
            if (version == 1 && t % 200 == 0)
                continue;
            table(QStringLiteral("T%1").arg(t, 4, 10, QLatin1Char('0')), t);
            previous = t;
            if (t % 100 == 0)
                s << "GO\n";
        }
        if (version == 1)
            for (int x = 1; x <= 10; ++x)
                table(QStringLiteral("X%1").arg(x, 4, 10, QLatin1Char('0')), x);
        s << "GO\n";
        for (int p = 1; p <= procedures; ++p) {
            const QString t =
                QStringLiteral("T%1").arg((p - 1) % tables + 1, 4, 10, QLatin1Char('0'));
            const bool relaid = version == 1 && p % 10 == 0;
            s << "CREATE PROCEDURE dbo.P" << QString::number(p).rightJustified(4, QLatin1Char('0'))
              << (relaid ? "\n    @id int\nAS\n    " : " @id int AS\n") << "SET NOCOUNT ON\n"
              << (relaid ? "    " : "") << "SELECT id, ref, c03 FROM " << t << " WHERE id = @id"
              << (version == 1 && p % 50 == 0 ? " AND ref IS NULL" : "") << "\nGO\n";
        }
    }
    return out;
}

QString treeFixture(int databases, int tables)
{
    QString out;
    QTextStream s(&out);
    s << "CREATE LOGIN sa WITH PASSWORD = 'bench-pw'\nGO\n";
    for (int d = 1; d <= databases; ++d) {
        const QString db = QStringLiteral("Tree%1").arg(d, 3, 10, QLatin1Char('0'));
        s << "CREATE DATABASE " << db << "\nGO\nUSE " << db << "\nGO\n";
        for (int t = 1; t <= tables; ++t) {
            s << "CREATE TABLE T" << t << " (id int NOT NULL PRIMARY KEY, a varchar(20) NULL)\n";
            if (t % 100 == 0)
                s << "GO\n";
        }
        s << "GO\n";
    }
    return out;
}

bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(text.toUtf8());
    return true;
}

// The test server with a latency of its own.
class Server {
public:
    ~Server()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // With a certificate and its key (PEM), the server speaks TLS.
    bool start(const QString& exe, const QString& fixture, int latencyMs, const QStringList& tls = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(exe, QStringList{QStringLiteral("--fixture"), fixture, QStringLiteral("--latency-ms"),
                                         QString::number(latencyMs)}
                                 + tls);
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < 1200000) {
            if (!m_process.waitForReadyRead(1000)) {
                if (m_process.state() != QProcess::Running)
                    return false;
                continue;
            }
            out += m_process.readAllStandardOutput();
            const qsizetype at = out.indexOf("listening on 127.0.0.1:");
            const qsizetype end = out.indexOf('\n', at);
            if (at >= 0 && end > at) {
                m_port = out.mid(at + 23, end - at - 23).trimmed().toInt();
                m_loadMs = double(timer.elapsed());
                return true;
            }
        }
        return false;
    }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    double loadMs() const { return m_loadMs; }
    QString connectionString() const
    {
        if (!m_secured.isEmpty())
            return m_secured;
        return ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(m_port), Login, Password);
    }
    // From now on every login is encrypted, the certificate checked against the CA file.
    bool encrypt(const QString& caFile, const QString& settingsFile)
    {
        SettingsStore settings(settingsFile);
        ServerTrustStore store(settings);
        try {
            m_secured = EncryptedLogin::prepare(QStringLiteral("127.0.0.1,") + QString::number(m_port), Login,
                                                Password, EncryptionMode::Verify, caFile, store, {})
                            .connectionString;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return false;
        }
        return true;
    }

private:
    QString m_secured;
    QProcess m_process;
    int m_port = 0;
    double m_loadMs = 0;
};

class CountingSink : public MessageSink {
public:
    MessageAnswer show(const MessageRequest& request) override
    {
        texts << request.text;
        return MessageAnswer::Ok;
    }
    QStringList texts;
};

// Holds on to what the catalog source delivers, to give the same holders to the engine alone
// and to the literal walks.
class CapturingSource : public CompareSource {
public:
    explicit CapturingSource(CompareSource& inner) : m_inner(inner) {}
    test::MemoryCompareSource captured;

    static QList<test::Cells> rowsOf(const ItemList& holder)
    {
        QList<test::Cells> rows;
        for (int r = 0; r < holder.rowCount(); ++r) {
            test::Cells cells;
            for (int c = 0; c < holder.storedCellCount(r); ++c)
                cells << holder.cell(r, c);
            rows << cells;
        }
        return rows;
    }
    void fetchDetails(ItemList& a, ItemList& b) override
    {
        m_inner.fetchDetails(a, b);
        captured.details[0] = rowsOf(a);
        captured.details[1] = rowsOf(b);
    }
    void fetchTableNames(QStringList& a, QStringList& b) override
    {
        m_inner.fetchTableNames(a, b);
        captured.names[0] = a;
        captured.names[1] = b;
    }
    void planDefinitions(const QStringList& a, const QStringList& b) override { m_inner.planDefinitions(a, b); }
    void fetchDefinition(int side, const QString& table, ItemList& holder) override
    {
        m_inner.fetchDefinition(side, table, holder);
        captured.definitions[side - 1].insert(table, rowsOf(holder));
    }
    // The product's own path: every table fetched as its owner's.
    void tableOwners(QStringList& a, QStringList& b) override
    {
        m_inner.tableOwners(a, b);
        owners[0] = a;
        owners[1] = b;
    }
    void planTables(const QList<TableRef>& a, const QList<TableRef>& b) override { m_inner.planTables(a, b); }
    void fetchTable(int side, const TableRef& table, ItemList& holder) override
    {
        m_inner.fetchTable(side, table, holder);
        captured.definitions[side - 1].insert(table.name, rowsOf(holder));
    }
    std::array<QStringList, 2> owners;
    bool failed() const override { return m_inner.failed(); }

private:
    CompareSource& m_inner;
};

struct ProductRun {
    double totalMs = 0;
    CompareStatistics statistics;
    qint64 rows1 = 0, rows2 = 0, matched = 0, unmatched = 0;
    int messages = 0;
    bool finished = false;
};

CompareOptions allOptions()
{
    return {true, true, true};
}

void prepare(DBConnection& conn, const QString& cs, const QString& db)
{
    conn.setConnectionString(cs);
    conn.setDatabase(db);
    conn.setTable(QStringLiteral("(All Tables)"));
}

// -1: the program's own choice; 0: every table by its own statements.
int g_databaseReadFrom = -1;

ProductRun runProduct(const QString& cs, int batchSize,
                      test::MemoryCompareSource* capture = nullptr,
                      std::array<QStringList, 2>* owners = nullptr,
                      CompareOptions options = allOptions(), int databaseReadFrom = g_databaseReadFrom)
{
    DBConnection c1, c2;
    prepare(c1, cs, DbA);
    prepare(c2, cs, DbB);
    ProgramValues values;
    CountingSink sink;
    CompareEngine engine(c1, c2, values, sink);
    engine.setOptions(options);
    CompareTuning tuning;
    tuning.batchSize = batchSize;
    if (databaseReadFrom >= 0)
        tuning.databaseReadFrom = databaseReadFrom;
    engine.setTuning(tuning);
    engine.setYield([] { QCoreApplication::processEvents(); });
    std::unique_ptr<CatalogCompareSource> catalog;
    std::unique_ptr<CapturingSource> capturing;
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    QElapsedTimer timer;
    timer.start();
    CompareOutcome outcome;
    if (capture != nullptr) {
        // The capture goes through the same catalog source, set up as the engine sets it up.
        catalog = std::make_unique<CatalogCompareSource>(c1, c2, sink, tuning, [] { QCoreApplication::processEvents(); });
        capturing = std::make_unique<CapturingSource>(*catalog);
        engine.setSource(capturing.get());
        outcome = engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("A"), QStringLiteral("B"));
        *capture = capturing->captured;
        if (owners != nullptr)
            *owners = capturing->owners;
    } else {
        outcome = engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("A"), QStringLiteral("B"));
    }
    ProductRun run;
    run.totalMs = double(timer.nsecsElapsed()) / 1e6;
    run.statistics = engine.statistics();
    if (catalog)
        catalog->addStatistics(run.statistics);
    run.rows1 = lv1.rowCount();
    run.rows2 = lv2.rowCount();
    run.matched = progress.matched();
    run.unmatched = progress.unmatched();
    run.messages = int(sink.texts.size());
    run.finished = outcome == CompareOutcome::Finished;
    return run;
}

// The engine alone, and the literal walks, on captured holders.
double runOnHolders(test::MemoryCompareSource& source, bool literal, bool processEvents, CompareStatistics* stats,
                    QStringList* rows = nullptr)
{
    DBConnection c1, c2;
    c1.setTable(QStringLiteral("(All Tables)"));
    c2.setTable(QStringLiteral("(All Tables)"));
    ProgramValues values;
    CountingSink sink;
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    std::function<void()> yield;
    if (processEvents)
        yield = [] { QCoreApplication::processEvents(); };
    QElapsedTimer timer;
    timer.start();
    if (literal) {
        test::LiteralCompare walk(c1, c2, values, source, allOptions(), yield);
        walk.CompareDatabases(lv1, lv2, progress, QStringLiteral("A"), QStringLiteral("B"));
    } else {
        CompareEngine engine(c1, c2, values, sink);
        engine.setOptions(allOptions());
        engine.setSource(&source);
        engine.setYield(yield);
        engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("A"), QStringLiteral("B"));
        if (stats)
            *stats = engine.statistics();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rows) {
        *rows = test::describeRows(lv1) + test::describeRows(lv2) + test::describeSteps(progress);
    }
    return ms;
}

// The catalog statements of one side, each its own batch, for the command-line clients.
QString floorScript(const QString& db, const test::MemoryCompareSource& captured,
                    const std::array<QStringList, 2>& owners, int side, bool wholeDatabase)
{
    QString out;
    QTextStream s(&out);
    s << "USE " << quoteIdentifier(db) << "\ngo\n";
    s << CatalogStatements::ConstraintQuery() << "\ngo\n" << CatalogStatements::IndexQuery() << "\ngo\n"
      << CatalogStatements::ForeignKeyColumnQuery() << "\ngo\n" << CatalogStatements::ServerVersionQuery()
      << "\ngo\n" << CatalogStatements::TableQuery() << "\ngo\n";
    const QStringList& names = captured.names[size_t(side)];
    if (wholeDatabase) {
        // What the program sends when it reads the whole database: sp_columns for each owner,
        // the key columns and the foreign keys.
        QStringList distinct = owners[size_t(side)];
        distinct.removeDuplicates();
        distinct.sort();
        for (const QString& owner : distinct)
            s << CatalogStatements::OwnerColumnsQuery(owner) << "\ngo\n";
        s << CatalogStatements::AllPrimaryKeysQuery() << "\ngo\n"
          << CatalogStatements::AllForeignKeysQuery() << "\ngo\n";
        return out;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const TableRef table(owners[size_t(side)].value(i), names[i]);
        s << CatalogStatements::ColumnQuery(table) << "\ngo\n"
          << CatalogStatements::PrimaryKeyQuery(table) << "\ngo\n"
          << CatalogStatements::ForeignKeyQuery(table) << "\ngo\n";
    }
    return out;
}

// One measurement of the floor: a client sending one side's script, or bsqldb sending both
// sides' at once (two processes started together, timed until both have ended).
struct FloorStep {
    enum class Client { Bsqldb, Tsql, BsqldbBoth };
    Client client = Client::Bsqldb;
    const Server* server = nullptr;
    int side = 0;
    int round = 0;
    bool far = false;
    double ms = 0;
    int exitCode = 0;
    double ownCpuMs = 0;
};

bench::ChildRun runFloorClient(FloorStep::Client client, const Server& server,
                               const QString& script, const QString& database)
{
    if (client == FloorStep::Client::Tsql)
        return bench::runChild(
            QStringLiteral("tsql"),
            {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(server.port()), QStringLiteral("-U"), Login, QStringLiteral("-P"),
             Password, QStringLiteral("-D"), database, QStringLiteral("-o"), QStringLiteral("q")},
            script, QString(), QString());
    return bench::runChild(QStringLiteral("bsqldb"),
                           {QStringLiteral("-S"),
                            QStringLiteral("127.0.0.1:") + QString::number(server.port()),
                            QStringLiteral("-U"), Login, QStringLiteral("-P"), Password,
                            QStringLiteral("-D"), database, QStringLiteral("-i"), script},
                           QString(), QString(), QString());
}

void runFloorStep(FloorStep& step, const QStringList& scripts, const QStringList& databases)
{
    if (step.client != FloorStep::Client::BsqldbBoth) {
        const bench::ChildRun run =
            runFloorClient(step.client, *step.server, scripts[step.side], databases[step.side]);
        step.ms = run.wallMs;
        step.exitCode = run.exitCode;
        step.ownCpuMs = run.userMs + run.sysMs;
        return;
    }
    // Both sides at once, as the product fetches them.
    QElapsedTimer timer;
    timer.start();
    bench::ChildRun runs[2];
    std::thread second([&] {
        runs[1] = runFloorClient(FloorStep::Client::Bsqldb, *step.server, scripts[1], databases[1]);
    });
    runs[0] = runFloorClient(FloorStep::Client::Bsqldb, *step.server, scripts[0], databases[0]);
    second.join();
    step.ms = double(timer.nsecsElapsed()) / 1e6;
    step.exitCode = runs[0].exitCode != 0 ? runs[0].exitCode : runs[1].exitCode;
    step.ownCpuMs = runs[0].userMs + runs[0].sysMs + runs[1].userMs + runs[1].sysMs;
}

// Runs the steps, one worker per pair of servers (near[j], far[j]: the same fixture and
// latencies, each its own process), the longest (the far server's) first. Each step is timed on
// its own; steps that run at the same time share only the machine, so the workers stay well
// below the cores (each step keeps up to two server threads and two clients busy).
void runFloorSteps(std::vector<FloorStep>& steps, const QStringList& scripts,
                   const QStringList& databases, const std::vector<const Server*>& near,
                   const std::vector<const Server*>& far, QTextStream& out)
{
    std::vector<size_t> order(steps.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return steps[a].far && !steps[b].far; });
    std::mutex lock;
    size_t next = 0;
    auto worker = [&](size_t job) {
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard guard(lock);
                if (next >= order.size())
                    return;
                index = order[next++];
            }
            FloorStep& step = steps[index];
            step.server = step.far ? far[job] : near[job];
            runFloorStep(step, scripts, databases);
            std::lock_guard guard(lock);
            static const char* const names[] = {"bsqldb", "tsql", "bsqldb both sides"};
            out << "    " << (step.far ? "far " : "near ") << names[int(step.client)];
            if (step.client != FloorStep::Client::BsqldbBoth)
                out << " side " << step.side + 1;
            out << ", round " << step.round + 1 << ": " << QString::number(step.ms, 'f', 0)
                << " ms (own CPU " << QString::number(step.ownCpuMs, 'f', 0) << " ms, exit "
                << step.exitCode << ")\n";
            out.flush();
        }
    };
    std::vector<std::thread> threads;
    for (size_t j = 0; j < near.size(); ++j)
        threads.emplace_back(worker, j);
    for (std::thread& t : threads)
        t.join();
}

// The tree as the browser filled it before: one login per database.
double treeOneLoginPerDatabase(const QString& cs, qint64& nodes)
{
    QElapsedTimer timer;
    timer.start();
    OdbcConnection server;
    server.open(cs);
    QStringList names;
    {
        OdbcStatement st(server);
        st.execute(CatalogStatements::DatabaseQuery());
        while (st.fetch())
            names << st.text(0);
    }
    nodes = 1;
    for (const QString& db : names) {
        if (db == QLatin1String("master") || db == QLatin1String("model") || db == QLatin1String("msdb")
            || db == QLatin1String("tempdb"))
            continue;
        ++nodes;
        OdbcConnection conn;
        conn.open(cs, db);
        OdbcStatement st(conn);
        st.execute(CatalogStatements::TableQuery());
        while (st.fetch())
            ++nodes;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

QString fmt(double v, int decimals = 0)
{
    return QString::number(v, 'f', decimals);
}

QString spread(const std::vector<double>& v, int decimals = 0)
{
    return fmt(bench::median(v), decimals) + QStringLiteral(" ms (min ")
           + fmt(*std::min_element(v.begin(), v.end()), decimals) + QStringLiteral(", max ")
           + fmt(*std::max_element(v.begin(), v.end()), decimals) + QStringLiteral(")");
}

// The captured holders in a file, so that the engine can be timed (and profiled) without servers.
bool saveHolders(const QString& path, const test::MemoryCompareSource& source)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream s(&f);
    for (int side = 0; side < 2; ++side)
        s << source.details[side] << source.names[side] << source.definitions[side];
    return s.status() == QDataStream::Ok;
}

bool loadHolders(const QString& path, test::MemoryCompareSource& source)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDataStream s(&f);
    for (int side = 0; side < 2; ++side)
        s >> source.details[side] >> source.names[side] >> source.definitions[side];
    return s.status() == QDataStream::Ok;
}

// The engine alone and the literal walks on the same holders.
void engineAlone(test::MemoryCompareSource& captured, int rounds, bool literal, QTextStream& out)
{
    std::vector<double> wall, own, gaps;
    qint64 yields = 0;
    QStringList engineRows;
    for (int r = 0; r < rounds; ++r) {
        CompareStatistics stats;
        wall.push_back(runOnHolders(captured, false, true, &stats, r == 0 ? &engineRows : nullptr));
        own.push_back(double(stats.engine.count()) / 1e6);
        gaps.push_back(double(stats.longestGap.count()) / 1e6);
        yields = stats.yields;
    }
    out << "  engine alone on the holders (events processed at its yields), " << rounds
        << " rounds: own time " << spread(own, 1) << ", wall " << spread(wall, 1) << ", " << yields
        << " yields, longest gap " << spread(gaps, 1) << "\n";
    if (literal) {
        QStringList literalRows;
        const double withEvents = runOnHolders(captured, true, true, nullptr, &literalRows);
        const double bare = runOnHolders(captured, true, false, nullptr);
        out << "  literal walks on the same holders: " << fmt(withEvents)
            << " ms with an event pass at each step, " << fmt(bare)
            << " ms without; same rows and steps as the engine: "
            << (literalRows == engineRows ? "yes" : "NO") << "\n";
    }
    out.flush();
}

// Schema snapshots of the comparison's databases: fetching CmpA through the comparison's live
// source alone against saving its snapshot (which fetches through that source and writes the
// file), alternated; then two saved snapshots compared (both files read, the whole run).
int snapshotFigures(const Server& server, int rounds, const QString& keepIn, QTextStream& out)
{
    QTemporaryDir temporary;
    const QDir dir(keepIn.isEmpty() ? temporary.path() : keepIn);
    const QString fileA = dir.filePath(QStringLiteral("CmpA.json"));
    const QString fileB = dir.filePath(QStringLiteral("CmpB.json"));
    auto connection = [&](const QString& db) {
        DBConnection c;
        c.setServer(QStringLiteral("127.0.0.1,") + QString::number(server.port()));
        prepare(c, server.connectionString(), db);
        return c;
    };
    const auto wait = [] { QCoreApplication::processEvents(); };
    // What a comparison fetches of one side: details, table names, every definition.
    auto fetch = [&](const QString& db) {
        DBConnection c = connection(db);
        CountingSink sink;
        CatalogCompareSource source(c, sink, CompareTuning(), wait);
        ItemList holder, nobody;
        source.fetchDetails(holder, nobody);
        QStringList names, owners, none;
        source.fetchTableNames(names, none);
        source.tableOwners(owners, none);
        QList<TableRef> plan;
        for (qsizetype i = 0; i < names.size(); ++i)
            plan << TableRef(owners.value(i), names[i]);
        source.planTables(plan, {});
        qint64 rows = 0;
        for (const TableRef& table : plan) {
            source.fetchTable(1, table, holder);
            rows += holder.rowCount();
        }
        return sink.texts.isEmpty() ? rows : -1;
    };
    auto save = [&](const QString& db, const QString& file) {
        DBConnection c = connection(db);
        CountingSink sink;
        SnapshotWriter::Options options;
        options.wait = wait;
        const std::optional<SchemaSnapshot> taken = SnapshotWriter::take(c, sink, options);
        if (!taken)
            return false;
        SnapshotFile::write(file, *taken);
        return true;
    };
    if (!save(DbB, fileB)) {
        out << "  the snapshot of " << DbB << " failed\n";
        return 1;
    }
    std::vector<double> fetchMs, saveMs;
    for (int r = 0; r < rounds; ++r) {
        for (int variant = 0; variant < 2; ++variant) {
            const bool fetching = (variant + r) % 2 == 0;
            QElapsedTimer timer;
            timer.start();
            const bool ok = fetching ? fetch(DbA) >= 0 : save(DbA, fileA);
            (fetching ? fetchMs : saveMs).push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!ok)
                out << "  a run failed\n";
        }
    }
    out << "  fetching " << DbA << " (the comparison's source, one side): " << spread(fetchMs)
        << "\n";
    out << "  saving its snapshot (fetch, serialise, write):  " << spread(saveMs) << "\n";
    out << "  ratio of the medians: " << fmt(bench::median(saveMs) / bench::median(fetchMs), 3)
        << "\n";

    QFile file(fileA);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const SchemaSnapshot a = SnapshotFile::fromJson(bytes, fileA);
    qint64 columns = 0;
    for (const SnapshotTable& table : a.tables)
        columns += table.columns.size();
    out << "  snapshot file: " << bytes.size() << " bytes, " << bytes.count('\n') << " lines, "
        << a.tables.size() << " tables, " << columns << " columns, " << a.details->indexes.size()
        << " index columns; gzip -6 " << qCompress(bytes, 6).size() - 4 << " bytes\n";

    std::vector<double> readMs, compareMs, bothMs;
    qint64 rows = 0;
    for (int r = 0; r < std::max(rounds, 5); ++r) {
        QElapsedTimer timer;
        timer.start();
        const SchemaSnapshot s1 = SnapshotFile::read(fileA);
        const SchemaSnapshot s2 = SnapshotFile::read(fileB);
        readMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        DBConnection c1 = connection(DbA), c2 = connection(DbB);
        ProgramValues values;
        CountingSink sink;
        CompareEngine engine(c1, c2, values, sink);
        engine.setOptions(allOptions());
        engine.setYield([] { QCoreApplication::processEvents(); });
        SnapshotCompareSource source(&s1, &s2);
        engine.setSource(&source);
        ItemList lv1, lv2;
        ProgressRecorder progress(&values);
        QElapsedTimer run;
        run.start();
        const CompareOutcome outcome =
            engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("A"), QStringLiteral("B"));
        compareMs.push_back(double(run.nsecsElapsed()) / 1e6);
        bothMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        rows = lv1.rowCount() + lv2.rowCount();
        if (outcome != CompareOutcome::Finished || !sink.texts.isEmpty())
            out << "  the comparison of the snapshots did not finish cleanly\n";
    }
    out << "  two snapshots compared (" << rows << " result rows): reading both files "
        << spread(readMs) << ", the comparison " << spread(compareMs) << ", together "
        << spread(bothMs) << "\n";

    // The same as a user runs it: the command line, from start to exit, the report to a file.
    for (const char* format : {"text", "csv", "html", "json"}) {
        std::vector<double> cliMs;
        int exitCode = -1;
        const QString report =
            dir.filePath(QStringLiteral("report.") + QString::fromLatin1(format));
        for (int r = 0; r < std::max(rounds, 5); ++r) {
            QProcess cli;
            cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QElapsedTimer timer;
            timer.start();
            cli.start(QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare"),
                      {QStringLiteral("--snapshot1"), fileA, QStringLiteral("--snapshot2"), fileB,
                       QStringLiteral("--all-details"), QStringLiteral("--format"),
                       QString::fromLatin1(format), QStringLiteral("--output"), report});
            cli.waitForFinished(60000);
            cliMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            exitCode = cli.exitCode();
        }
        out << "  kelvaroscan-compare --snapshot1 --snapshot2 --all-details, " << format
            << " report of " << QFileInfo(report).size() << " bytes: " << spread(cliMs)
            << " (exit status " << exitCode << ")\n";
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int tables = 2000;
    int columns = 20;
    int latency = 20;
    int rounds = 3;
    int batchSize = CompareTuning().batchSize;
    int treeDatabases = 50;
    int treeTables = 500;
    bool literal = true;
    bool withTsql = true;
    bool engineOnly = false;
    bool withFloor = true;
    // Independent floor runs at the same time: a quarter of the cores, so that they do not compete.
    int floorJobs = std::max(1, QThread::idealThreadCount() / 4);
    QString holdersOut;
    QString holdersIn;
    int engineRounds = 5;
    bool tree = true;
    bool compare = true;
    int procedures = 2000;
    bool tls = false;
    bool snapshots = false;
    QString snapshotDir;
    bool versusPerTable = false;
    int growthTables = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == QLatin1String("--tables") && more)
            tables = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--columns") && more)
            columns = qMax(3, args[++i].toInt());
        else if (a == QLatin1String("--latency-ms") && more)
            latency = qMax(0, args[++i].toInt());
        else if (a == QLatin1String("--rounds") && more)
            rounds = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--batch") && more)
            batchSize = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--tree-databases") && more)
            treeDatabases = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--tree-tables") && more)
            treeTables = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--engine-rounds") && more)
            engineRounds = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--engine-only"))
            engineOnly = true;
        else if (a == QLatin1String("--save-holders") && more)
            holdersOut = args[++i];
        else if (a == QLatin1String("--holders") && more)
            holdersIn = args[++i];
        else if (a == QLatin1String("--floor-jobs") && more)
            floorJobs = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--no-floor"))
            withFloor = false;
        else if (a == QLatin1String("--no-tsql"))
            withTsql = false;
        else if (a == QLatin1String("--no-literal"))
            literal = false;
        else if (a == QLatin1String("--no-tree"))
            tree = false;
        else if (a == QLatin1String("--no-compare"))
            compare = false;
        else if (a == QLatin1String("--procedures") && more)
            procedures = qMax(0, args[++i].toInt());
        else if (a == QLatin1String("--tls"))
            tls = true;
        else if (a == QLatin1String("--snapshots"))
            snapshots = true;
        else if (a == QLatin1String("--keep-snapshots") && more)
            snapshotDir = args[++i];
        else if (a == QLatin1String("--versus-per-table"))
            versusPerTable = true;
        else if (a == QLatin1String("--per-table"))
            g_databaseReadFrom = 0;
        else if (a == QLatin1String("--growth-from") && more)
            growthTables = qMax(1, args[++i].toInt());
        else {
            std::fprintf(stderr,
                         "usage: bench_compare [--tables N] [--columns M] [--latency-ms L] "
                         "[--rounds R] [--batch B] "
                         "[--tree-databases D] [--tree-tables T] [--engine-rounds E] "
                         "[--engine-only] [--save-holders FILE] [--holders FILE] [--no-floor] "
                         "[--floor-jobs J] [--no-tsql] [--no-literal] [--no-tree] [--no-compare] "
                         "[--procedures P] [--tls] [--snapshots] [--keep-snapshots DIR] "
                         "[--per-table] [--versus-per-table] [--growth-from N]\n");
            return 2;
        }
    }
    QTextStream out(stdout);
    if (!holdersIn.isEmpty()) {
        // The engine alone on holders saved by an earlier run: no server, no driver.
        test::MemoryCompareSource captured;
        if (!loadHolders(holdersIn, captured)) {
            out << "cannot read the holders from " << holdersIn << "\n";
            return 1;
        }
        out << "Holders of " << holdersIn << ": " << captured.names[0].size() << " / "
            << captured.names[1].size() << " tables\n";
        engineAlone(captured, engineRounds, literal, out);
        return 0;
    }
    for (const char* client : {"bsqldb", "tsql"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(client)).isEmpty()) {
            out << client << " is not installed (package freetds-bin)\n";
            return 1;
        }
    QTemporaryDir dir;
    if (!bench::registerDriver(dir.path() + QStringLiteral("/odbc"))) {
        out << "cannot register the driver\n";
        return 1;
    }
    const QString exe = bench::defaultServerExe();

    if (snapshots) {
        const QString fixture = dir.path() + QStringLiteral("/compare.sql");
        writeFile(fixture, compareFixture(tables, columns));
        Server near;
        if (!near.start(exe, fixture, 0)) {
            out << "the test server did not start\n";
            return 1;
        }
        out << "Schema snapshots: " << tables << " tables of " << columns
            << " columns, all details, " << rounds << " rounds\n";
        out.flush();
        return snapshotFigures(near, rounds, snapshotDir, out);
    }

    if (compare) {
        const QString fixture = dir.path() + QStringLiteral("/compare.sql");
        writeFile(fixture, compareFixture(tables, columns, procedures));
        Server near, far;
        // --tls: the second server speaks TLS, without latency, so that the rounds set the same
        // comparison encrypted (the certificate checked) against in the clear.
        QStringList tlsArgs;
        if (tls) {
            const QString d = dir.path();
            auto openssl = [&](const QStringList& a) {
                QProcess p;
                p.setWorkingDirectory(d);
                p.start(QStringLiteral("openssl"), a);
                return p.waitForFinished(60000) && p.exitCode() == 0;
            };
            if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                          "2", "-subj", "/CN=Bench CA"})
                || !openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                             "-subj", "/CN=localhost"})
                || !writeFile(d + QStringLiteral("/server.ext"), QStringLiteral("subjectAltName=IP:127.0.0.1\n"))
                || !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                             "-out", "server.pem", "-days", "2", "-extfile", "server.ext"})) {
                out << "openssl could not make the certificates\n";
                return 1;
            }
            tlsArgs = {QStringLiteral("--certificate"), d + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                       d + QStringLiteral("/server.key")};
            latency = 0;
        }
        if (!near.start(exe, fixture, 0) || !far.start(exe, fixture, latency, tlsArgs)) {
            out << "the test server did not start\n";
            return 1;
        }
        if (tls && !far.encrypt(dir.path() + QStringLiteral("/ca.pem"), dir.path() + QStringLiteral("/settings.ini"))) {
            out << "the encrypted connection could not be prepared\n";
            return 1;
        }
        out << "Comparison: " << tables << " tables of " << columns << " columns per database, all options, batches of "
            << batchSize << "; fixture loaded in " << fmt(near.loadMs()) << " ms\n";
        out.flush();

        // A first run keeps the holders for the engine alone and the literal walks.
        test::MemoryCompareSource captured;
        std::array<QStringList, 2> owners;
        const ProductRun first = runProduct(near.connectionString(), batchSize, &captured, &owners);
        out << "  rows " << first.rows1 << " / " << first.rows2 << ", matched " << first.matched << ", unmatched "
            << first.unmatched << ", messages " << first.messages << (first.finished ? "" : ", NOT FINISHED") << "\n";

        std::vector<double> nearMs, farMs, nearCpu, serverCpu;
        std::vector<double> engineMs, gapMs;
        CompareStatistics lastNear, lastFar;
        for (int r = 0; r < (engineOnly ? 0 : rounds); ++r) {
            for (int variant = 0; variant < 2; ++variant) {
                const bool isNear = (variant + r) % 2 == 0;
                const Server& server = isNear ? near : far;
                const double cpuBefore = bench::processCpuMs(QCoreApplication::applicationPid());
                const double serverBefore = bench::processCpuMs(server.pid());
                const ProductRun run = runProduct(server.connectionString(), batchSize);
                if (isNear) {
                    nearMs.push_back(run.totalMs);
                    nearCpu.push_back(bench::processCpuMs(QCoreApplication::applicationPid()) - cpuBefore);
                    serverCpu.push_back(bench::processCpuMs(server.pid()) - serverBefore);
                    lastNear = run.statistics;
                } else {
                    farMs.push_back(run.totalMs);
                    lastFar = run.statistics;
                }
                engineMs.push_back(double(run.statistics.engine.count()) / 1e6);
                gapMs.push_back(double(run.statistics.longestGap.count()) / 1e6);
                if (!run.finished || run.messages != 0)
                    out << "  a run did not finish cleanly (" << run.messages << " messages)\n";
            }
        }
        if (!engineOnly) {
        out << "  end to end, 0 ms latency:  " << spread(nearMs) << "; client CPU " << fmt(bench::median(nearCpu))
            << " ms, server CPU " << fmt(bench::median(serverCpu)) << " ms\n";
        if (tls)
            out << "  end to end over TLS, the certificate checked, 0 ms latency: " << spread(farMs) << "\n";
        else
            out << "  end to end, " << latency << " ms latency: " << spread(farMs) << "\n";
        out << "  engine's own time in a run (all runs): " << spread(engineMs) << "\n";
        out << "  longest gap between two yields (all runs): " << spread(gapMs) << "\n";
        for (int side = 0; side < 2; ++side)
            out << "  side " << side + 1 << ": logins " << lastNear.logins[side] << ", batches (round trips) "
                << lastNear.batches[side] << ", catalog statements " << lastNear.statements[side]
                << ", tables " << lastNear.tables[side] << (lastNear.databaseReads[side] ? ", read for the whole database" : ", read table by table") << "\n";
        out << "  this process's peak resident memory so far (VmHWM, the first run's holders kept): "
            << fmt(double(bench::statusKb("VmHWM")) / 1024.0, 1) << " MiB\n";
        out.flush();
        }

        if (!engineOnly && versusPerTable) {
            // The same comparison with every table read by its own statements, alternating.
            std::vector<double> wholeMs, ownMs, wholeServer, ownServer;
            CompareStatistics ownStats;
            for (int r = 0; r < rounds; ++r)
                for (int variant = 0; variant < 2; ++variant) {
                    const bool own = (variant + r) % 2 == 1;
                    const double serverBefore = bench::processCpuMs(near.pid());
                    const ProductRun run = runProduct(near.connectionString(), batchSize, nullptr, nullptr,
                                                      allOptions(), own ? 0 : g_databaseReadFrom);
                    (own ? ownMs : wholeMs).push_back(run.totalMs);
                    (own ? ownServer : wholeServer).push_back(bench::processCpuMs(near.pid()) - serverBefore);
                    if (own)
                        ownStats = run.statistics;
                    if (!run.finished || run.messages != 0)
                        out << "  a run did not finish cleanly (" << run.messages << " messages)\n";
                }
            out << "  table by table, 0 ms latency: " << spread(ownMs) << " (server CPU "
                << fmt(bench::median(ownServer)) << " ms) against " << spread(wholeMs)
                << " read for the whole database (server CPU " << fmt(bench::median(wholeServer))
                << " ms): " << fmt(bench::median(ownMs) / bench::median(wholeMs), 1) << "x\n";
            for (int side = 0; side < 2; ++side)
                out << "  side " << side + 1 << " table by table: batches " << ownStats.batches[side]
                    << ", catalog statements " << ownStats.statements[side] << "\n";
            out.flush();
        }

        if (!engineOnly && growthTables > 0) {
            // A smaller fixture of the same shape on a server of its own, alternating with this
            // one at no latency: how time grows with the tables.
            const QString smallFixture = dir.path() + QStringLiteral("/growth.sql");
            writeFile(smallFixture, compareFixture(growthTables, columns, procedures));
            Server small;
            if (!small.start(exe, smallFixture, 0)) {
                out << "the test server did not start\n";
                return 1;
            }
            std::vector<double> bigMs, smallMs, bigServer, smallServer, bigClient, smallClient;
            for (int r = 0; r < rounds; ++r)
                for (int variant = 0; variant < 2; ++variant) {
                    const bool isSmall = (variant + r) % 2 == 1;
                    const Server& server = isSmall ? small : near;
                    const double serverBefore = bench::processCpuMs(server.pid());
                    const double clientBefore = bench::processCpuMs(QCoreApplication::applicationPid());
                    const ProductRun run = runProduct(server.connectionString(), batchSize);
                    (isSmall ? smallMs : bigMs).push_back(run.totalMs);
                    (isSmall ? smallServer : bigServer).push_back(bench::processCpuMs(server.pid()) - serverBefore);
                    (isSmall ? smallClient : bigClient)
                        .push_back(bench::processCpuMs(QCoreApplication::applicationPid()) - clientBefore);
                    if (!run.finished || run.messages != 0)
                        out << "  a run did not finish cleanly (" << run.messages << " messages)\n";
                }
            out << "  growth from " << growthTables << " to " << tables << " tables (" << fmt(double(tables) / growthTables, 1)
                << "x), 0 ms latency, " << rounds << " rounds alternated (small fixture loaded in " << fmt(small.loadMs())
                << " ms):\n"
                << "    end to end " << spread(smallMs) << " -> " << spread(bigMs) << ": "
                << fmt(bench::median(bigMs) / bench::median(smallMs), 2) << "x\n"
                << "    server CPU " << spread(smallServer) << " -> " << spread(bigServer) << ": "
                << fmt(bench::median(bigServer) / std::max(1.0, bench::median(smallServer)), 2) << "x\n"
                << "    client CPU " << spread(smallClient) << " -> " << spread(bigClient) << ": "
                << fmt(bench::median(bigClient) / std::max(1.0, bench::median(smallClient)), 2) << "x\n";
            out.flush();
        }

        if (!engineOnly && procedures > 0) {
            // The same run with the procedures compared as well, alternating with the tables-only
            // run on the same server.
            CompareOptions withObjects = allOptions();
            withObjects.compareProcedures = true;
            std::vector<double> plainMs, objectMs;
            ProductRun lastObjects;
            for (int r = 0; r < rounds; ++r)
                for (int variant = 0; variant < 2; ++variant) {
                    const bool objects = (variant + r) % 2 == 1;
                    const ProductRun run =
                        runProduct(near.connectionString(), batchSize, nullptr, nullptr,
                                   objects ? withObjects : allOptions());
                    (objects ? objectMs : plainMs).push_back(run.totalMs);
                    if (objects)
                        lastObjects = run;
                    if (!run.finished || run.messages != 0)
                        out << "  a run did not finish cleanly (" << run.messages << " messages)\n";
                }
            out << "  with " << procedures
                << " procedures per database compared too, 0 ms latency: " << spread(objectMs)
                << " against " << spread(plainMs)
                << " tables only: " << fmt(bench::median(objectMs) / bench::median(plainMs), 2)
                << "x; rows " << lastObjects.rows1 << " / " << lastObjects.rows2 << ", unmatched "
                << lastObjects.unmatched << "\n";
            for (int side = 0; side < 2; ++side)
                out << "  side " << side + 1 << " with procedures: logins "
                    << lastObjects.statistics.logins[side] << ", batches (round trips) "
                    << lastObjects.statistics.batches[side] << " (tables only "
                    << lastNear.batches[side] << ")\n";
            out.flush();
        }

        if (!holdersOut.isEmpty() && !saveHolders(holdersOut, captured))
            out << "  cannot write the holders to " << holdersOut << "\n";
        engineAlone(captured, engineRounds, literal, out);

        if (engineOnly)
            return 0;
        if (withFloor) {
            // The floor: the same statements, one batch each, by FreeTDS's clients.
            const QStringList scripts = {dir.path() + QStringLiteral("/floorA.sql"),
                                         dir.path() + QStringLiteral("/floorB.sql")};
            writeFile(scripts[0], floorScript(DbA, captured, owners, 0, lastNear.databaseReads[0] > 0));
            writeFile(scripts[1], floorScript(DbB, captured, owners, 1, lastNear.databaseReads[1] > 0));
            std::vector<FloorStep> steps;
            auto add = [&](FloorStep::Client client, int side, int round, bool isFar) {
                FloorStep step;
                step.client = client;
                step.side = side;
                step.round = round;
                step.far = isFar;
                steps.push_back(step);
            };
            for (int r = 0; r < rounds; ++r) {
                for (int side = 0; side < 2; ++side) {
                    add(FloorStep::Client::Bsqldb, side, r, false);
                    if (withTsql)
                        add(FloorStep::Client::Tsql, side, r, false);
                }
                add(FloorStep::Client::BsqldbBoth, 0, r, false);
            }
            for (int side = 0; side < 2; ++side)
                add(FloorStep::Client::Bsqldb, side, 0, true);
            add(FloorStep::Client::BsqldbBoth, 0, 0, true);
            // A pair of servers of its own for each further worker.
            std::vector<std::unique_ptr<Server>> more;
            std::vector<const Server*> nearServers = {&near};
            std::vector<const Server*> farServers = {&far};
            for (int j = 1; j < floorJobs; ++j) {
                for (int isFar = 0; isFar < 2; ++isFar) {
                    more.push_back(std::make_unique<Server>());
                    if (!more.back()->start(exe, fixture, isFar ? latency : 0)) {
                        out << "the test server did not start\n";
                        return 1;
                    }
                    (isFar ? farServers : nearServers).push_back(more.back().get());
                }
            }
            out << "  floor: " << steps.size() << " client runs, " << floorJobs
                << " at a time, each on a server of its own (nproc " << QThread::idealThreadCount()
                << ")\n";
            out.flush();
            QElapsedTimer floorTimer;
            floorTimer.start();
            runFloorSteps(steps, scripts, {DbA, DbB}, nearServers, farServers, out);
            // Per round: the sum of the two sides (one after the other) and the run of both at
            // once.
            std::vector<double> b0(size_t(rounds), 0), t0(size_t(rounds), 0), p0(size_t(rounds), 0);
            double b20 = 0, p20 = 0;
            for (const FloorStep& step : steps) {
                if (step.far)
                    (step.client == FloorStep::Client::BsqldbBoth ? p20 : b20) += step.ms;
                else if (step.client == FloorStep::Client::Bsqldb)
                    b0[size_t(step.round)] += step.ms;
                else if (step.client == FloorStep::Client::Tsql)
                    t0[size_t(step.round)] += step.ms;
                else
                    p0[size_t(step.round)] += step.ms;
            }
            out << "  floor, 0 ms: bsqldb " << spread(b0) << " one side after the other, "
                << spread(p0) << " both at once";
            if (withTsql)
                out << "; tsql " << spread(t0);
            out << "\n";
            out << "  floor, " << latency << " ms: bsqldb " << fmt(b20)
                << " ms one after the other, " << fmt(p20) << " ms both at once\n";
            out << "  the floor's runs took " << fmt(floorTimer.nsecsElapsed() / 1e6)
                << " ms in all\n";
            out << "  product / floor (both at once) at 0 ms: "
                << fmt(bench::median(nearMs) / bench::median(p0), 2) << "x; at " << latency
                << " ms / at 0 ms: " << fmt(bench::median(farMs) / bench::median(nearMs), 2)
                << "x\n";
            out.flush();
        }
    }

    if (tree) {
        const QString fixture = dir.path() + QStringLiteral("/tree.sql");
        writeFile(fixture, treeFixture(treeDatabases, treeTables));
        Server server;
        if (!server.start(exe, fixture, 0)) {
            out << "the test server did not start\n";
            return 1;
        }
        out << "Tree: " << treeDatabases << " databases of " << treeTables << " tables; fixture loaded in "
            << fmt(server.loadMs()) << " ms\n";
        std::vector<double> product, before, floorB, floorT;
        qint64 nodes = 0, nodesBefore = 0;
        const QString script = dir.path() + QStringLiteral("/floorTree.sql");
        {
            QString text = CatalogStatements::DatabaseQuery() + QStringLiteral("\ngo\n");
            for (int d = 1; d <= treeDatabases; ++d)
                text += QStringLiteral("USE Tree%1\ngo\n").arg(d, 3, 10, QLatin1Char('0')) + CatalogStatements::TableQuery()
                        + QStringLiteral("\ngo\n");
            writeFile(script, text);
        }
        for (int r = 0; r < rounds; ++r) {
            DBConnection conn;
            conn.setConnectionString(server.connectionString());
            TreeNodes nodesTree;
            CountingSink sink;
            QElapsedTimer timer;
            timer.start();
            conn.FillTvDB(nodesTree, sink);
            product.push_back(double(timer.nsecsElapsed()) / 1e6);
            nodes = nodesTree.Count();
            before.push_back(treeOneLoginPerDatabase(server.connectionString(), nodesBefore));
            const QString serverArg = QStringLiteral("127.0.0.1:") + QString::number(server.port());
            floorB.push_back(bench::runChild(QStringLiteral("bsqldb"),
                                             {QStringLiteral("-S"), serverArg, QStringLiteral("-U"), Login, QStringLiteral("-P"),
                                              Password, QStringLiteral("-i"), script},
                                             QString(), QString(), QString()).wallMs);
            floorT.push_back(bench::runChild(QStringLiteral("tsql"),
                                             {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                              QString::number(server.port()), QStringLiteral("-U"), Login,
                                              QStringLiteral("-P"), Password, QStringLiteral("-o"), QStringLiteral("q")},
                                             script, QString(), QString()).wallMs);
        }
        auto med = [](const std::vector<double>& v) { return fmt(bench::median(v)); };
        out << "  FillTvDB: " << med(product) << " ms (" << nodes << " nodes); one login per database as before: "
            << med(before) << " ms (" << nodesBefore << " nodes)\n";
        out << "  floor: bsqldb " << med(floorB) << " ms, tsql " << med(floorT) << " ms; FillTvDB / bsqldb "
            << fmt(bench::median(product) / bench::median(floorB), 2) << "x\n";
        // The lists of many databases in one batch against a batch per database, at no latency
        // and at the run's: the round trips are what the latency multiplies.
        for (const int ms : {0, latency}) {
            Server slow;
            if (ms > 0 && !slow.start(exe, fixture, ms)) {
                out << "the test server did not start\n";
                return 1;
            }
            const QString cs = ms > 0 ? slow.connectionString() : server.connectionString();
            std::vector<double> batched, alone;
            for (int r = 0; r < rounds; ++r) {
                for (const int perBatch : {64, 0}) {
                    DBConnection conn;
                    conn.setConnectionString(cs);
                    conn.setTreeBatchDatabases(perBatch);
                    TreeNodes nodesTree;
                    CountingSink sink;
                    QElapsedTimer timer;
                    timer.start();
                    conn.FillTvDB(nodesTree, sink);
                    (perBatch ? batched : alone).push_back(double(timer.nsecsElapsed()) / 1e6);
                }
            }
            out << "  at " << ms << " ms latency: FillTvDB " << med(batched) << " ms with 64 databases a batch, "
                << med(alone) << " ms with a batch per database (" << (treeDatabases + 63) / 64 << " against "
                << treeDatabases << " batches after the database list)\n";
        }
    }
    return 0;
}
