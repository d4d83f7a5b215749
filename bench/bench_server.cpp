// How long the test server takes for the catalog statements the browser sends, on a generated
// database of 2,000 tables and more smaller databases beside it: each statement run many times
// through the real FreeTDS ODBC driver and our OdbcStatement (execute, every row and cell read as
// text, close). These are the floor under the product's own figures. The cases take turns, in
// an order reversed every other round; each is reported as its median with the spread of the
// runs. A last table fills fresh trees without a server, the product's own cost of the tree.
// Beside them, a login and its first statement on the demo server and on a server of 50
// databases of 500 tables: what a login costs as servers grow. With --scale, instead, the
// whole-database statements of a comparison and the load of its two databases at several sizes,
// with their growth. See bench/README.md.

#include "BenchSupport.h"
#include "core/catalog/CatalogStatements.h"

#include "core/browser/ItemList.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/shell/MessageSink.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

namespace {

const QString Database = QStringLiteral("Bench");

// Runs the text, reads every row and cell as text, closes; the rows read.
qint64 runStatement(kelvaro::OdbcStatement& statement, const QString& sql)
{
    qint64 rows = 0;
    if (statement.execute(sql)) {
        const int columns = statement.columnCount();
        QString cell;
        do {
            while (statement.fetch()) {
                ++rows;
                for (int c = 0; c < columns; ++c)
                    statement.cell(c, cell);
            }
        } while (statement.nextResult());
    }
    statement.close();
    return rows;
}

class CountingSink : public kelvaro::MessageSink {
public:
    kelvaro::MessageAnswer show(const kelvaro::MessageRequest& request) override
    {
        last = request.text;
        ++count;
        return kelvaro::MessageAnswer::Ok;
    }
    QString last;
    int count = 0;
};

struct Measured {
    QString name;
    std::vector<double> ms;
    qint64 rows = -1;
    double serverCpuMs = 0;   // the server's CPU time over all runs
    double clientCpuMs = 0;   // this process's CPU time over all runs
};

// A first fill of a fresh tree as FillTvDB builds it: the root, `databases` database nodes and
// the rest table nodes spread over them; nodes in all.
qint64 fillTree(kelvaro::TreeNodes& tree, int nodes, int databases)
{
    tree.Add(QString(), QStringLiteral("R"), QStringLiteral("Server"), 1, 1);
    const int tables = nodes - 1 - databases;
    int added = 1;
    for (int d = 0; d < databases; ++d) {
        const QString database = QStringLiteral("Database%1").arg(d, 3, 10, QLatin1Char('0'));
        tree.Add(QStringLiteral("R"), database, database, 2, 2);
        ++added;
        const int mine = tables / databases + (d < tables % databases ? 1 : 0);
        for (int t = 0; t < mine; ++t) {
            const QString table = QStringLiteral("T%1").arg(t, 5, 10, QLatin1Char('0'));
            tree.Add(database, database + table, table, 3, 3);
            ++added;
        }
    }
    return added;
}

// Writes a fixture of `databases` databases: Bench of `firstTables` tables with the generator's
// logins, then Bench02... of `otherTables` tables each. False with a message on failure.
bool generateFixture(const QString& generator, const QString& path, const QString& scratch, int databases,
                     int firstTables, int otherTables, int columns, QTextStream& out)
{
    const bench::ChildRun gen = bench::runChild(
        generator, {QStringLiteral("--tables"), QString::number(firstTables), QStringLiteral("--columns"),
                    QString::number(columns)},
        QString(), path, QString());
    if (!gen.started || gen.exitCode != 0) {
        out << "cannot generate the fixture with " << generator << "\n";
        return false;
    }
    // The other databases, appended without their logins (the first part made those).
    QFile all(path);
    if (!all.open(QIODevice::Append)) {
        out << "cannot extend the fixture\n";
        return false;
    }
    for (int d = 2; d <= databases; ++d) {
        const bench::ChildRun more = bench::runChild(
            generator, {QStringLiteral("--tables"), QString::number(otherTables), QStringLiteral("--columns"),
                        QString::number(columns), QStringLiteral("--database"),
                        QStringLiteral("Bench%1").arg(d, 2, 10, QLatin1Char('0'))},
            QString(), scratch, QString());
        QFile in(scratch);
        if (!more.started || more.exitCode != 0 || !in.open(QIODevice::ReadOnly)) {
            out << "cannot generate the fixture with " << generator << "\n";
            return false;
        }
        const QByteArray text = in.readAll();
        // Past the header, the two CREATE LOGIN lines and their GO.
        const qsizetype at = text.indexOf("\nGO\n");
        all.write(text.mid(at + 4));
    }
    return true;
}

// The whole-database statements of a comparison, on servers of growing size: for each size a
// fixture of two databases of that many tables (Bench and Bench02, as a comparison reads two),
// its load time, then the statements in rounds. Each statement's median at each size and its
// growth from the first size to the others: linear growth is the ratio of the sizes.
int runScale(const QList<int>& sizes, int columns, int rounds, double budgetSeconds, const QString& only,
             const QString& serverExe, const QString& generator, const QString& scratch, QTextStream& out)
{
    struct Row {
        QString name;
        QString sql;
    };
    const QList<Row> statements = {
        {QStringLiteral("sp_columns of every dbo table (OwnerColumnsQuery)"),
         kelvaro::CatalogStatements::OwnerColumnsQuery(QStringLiteral("dbo"))},
        {QStringLiteral("primary-key columns of every table (AllPrimaryKeysQuery)"),
         kelvaro::CatalogStatements::AllPrimaryKeysQuery()},
        {QStringLiteral("foreign-key pairs of every table (AllForeignKeysQuery)"),
         kelvaro::CatalogStatements::AllForeignKeysQuery()},
        {QStringLiteral("table count (TableCountQuery)"), kelvaro::CatalogStatements::TableCountQuery()},
        {QStringLiteral("table query (TableQuery)"), kelvaro::CatalogStatements::TableQuery()},
        {QStringLiteral("check constraints (ConstraintQuery)"), kelvaro::CatalogStatements::ConstraintQuery()},
        {QStringLiteral("index columns (IndexQuery)"), kelvaro::CatalogStatements::IndexQuery()},
        {QStringLiteral("foreign-key columns (ForeignKeyColumnQuery)"),
         kelvaro::CatalogStatements::ForeignKeyColumnQuery()},
    };
    QList<Row> chosen;
    for (const Row& r : statements)
        if (only.isEmpty() || r.name.contains(only, Qt::CaseInsensitive))
            chosen << r;

    struct AtSize {
        int tables = 0;
        double loadMs = 0;
        double loadCpuMs = 0;
        QList<Measured> measured;
    };
    QList<AtSize> results;
    for (const int tables : sizes) {
        AtSize at;
        at.tables = tables;
        const QString fixture = scratch + QStringLiteral("/scale.sql");
        if (!generateFixture(generator, fixture, scratch + QStringLiteral("/part.sql"), 2, tables, tables, columns, out))
            return 1;
        bench::TestServer server;
        QString error;
        if (!server.start(serverExe, fixture, error, 60 * 60 * 1000)) {
            out << error << "\n";
            return 1;
        }
        at.loadMs = server.loadMs();
        at.loadCpuMs = bench::processCpuMs(server.pid());
        out << tables << " tables of " << columns << " columns, two databases: loaded in "
            << QString::number(at.loadMs / 1000, 'f', 2) << " s (server CPU "
            << QString::number(at.loadCpuMs / 1000, 'f', 2) << " s)\n";
        out.flush();
        const QString cs = kelvaro::ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(server.port()),
                                                                QStringLiteral("sa"), QStringLiteral("bench-pw"));
        try {
            kelvaro::OdbcConnection connection;
            connection.open(cs, Database);
            {
                kelvaro::OdbcStatement statement(connection);
                for (const Row& r : chosen) {
                    Measured m;
                    m.name = r.name;
                    m.rows = runStatement(statement, r.sql);   // warm-up
                    at.measured << m;
                }
                QElapsedTimer budget;
                budget.start();
                for (int round = 0; round < rounds; ++round) {
                    for (int k = 0; k < chosen.size(); ++k) {
                        const int i = round % 2 ? int(chosen.size()) - 1 - k : k;
                        Measured& m = at.measured[i];
                        const double serverBefore = bench::processCpuMs(server.pid());
                        QElapsedTimer t;
                        t.start();
                        const qint64 rows = runStatement(statement, chosen[i].sql);
                        m.ms.push_back(double(t.nsecsElapsed()) / 1e6);
                        m.serverCpuMs += bench::processCpuMs(server.pid()) - serverBefore;
                        if (rows != m.rows) {
                            out << m.name << ": " << rows << " rows, then " << m.rows << "\n";
                            return 1;
                        }
                    }
                    if (round >= 4 && budget.elapsed() > budgetSeconds * 1000 * qMax<qsizetype>(1, chosen.size()))
                        break;
                }
            }
            connection.close();
        } catch (const std::exception& e) {
            out << "failed at " << tables << " tables: " << e.what() << "\n";
            return 1;
        }
        results << at;
    }

    auto ms = [](double v) { return QString::number(v, 'f', v < 10 ? 2 : 1); };
    out << "\n| statement |";
    for (const AtSize& at : results)
        out << " " << at.tables << " tables: rows | median ms (p10-p90) | server CPU ms/run |";
    for (int k = 1; k < results.size(); ++k)
        out << " " << results[0].tables << "->" << results[k].tables << " (median / CPU) |";
    out << "\n|---|";
    for (int k = 0; k < results.size(); ++k)
        out << "---:|---:|---:|";
    for (int k = 1; k < results.size(); ++k)
        out << "---:|";
    out << "\n";
    for (int i = 0; i < chosen.size(); ++i) {
        out << "| " << chosen[i].name << " |";
        for (const AtSize& at : results) {
            const Measured& m = at.measured[i];
            out << " " << m.rows << " | " << ms(bench::median(m.ms)) << " (" << ms(bench::percentile(m.ms, 10)) << "-"
                << ms(bench::percentile(m.ms, 90)) << ", " << m.ms.size() << " runs) | "
                << ms(m.serverCpuMs / double(m.ms.size())) << " |";
        }
        for (int k = 1; k < results.size(); ++k) {
            const Measured& a = results[0].measured[i];
            const Measured& b = results[k].measured[i];
            const double cpuA = a.serverCpuMs / double(a.ms.size());
            const double cpuB = b.serverCpuMs / double(b.ms.size());
            out << " " << QString::number(bench::median(b.ms) / bench::median(a.ms), 'f', 2) << "x / "
                << (cpuA > 0 ? QString::number(cpuB / cpuA, 'f', 2) + QLatin1Char('x') : QStringLiteral("-")) << " |";
        }
        out << "\n";
    }
    out << "| load of the fixture (two databases) |";
    for (const AtSize& at : results)
        out << " " << 2 * at.tables << " | " << ms(at.loadMs) << " | " << ms(at.loadCpuMs) << " |";
    for (int k = 1; k < results.size(); ++k)
        out << " " << QString::number(results[k].loadMs / results[0].loadMs, 'f', 2) << "x / "
            << QString::number(results[k].loadCpuMs / results[0].loadCpuMs, 'f', 2) << "x |";
    out << "\n(server CPU ticks are 10 ms: a per-run CPU below a few ms is coarse)\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    int tables = 2000;
    int columns = 10;
    int databases = 20;        // Bench and the smaller ones beside it
    int otherTables = 100;     // tables of each smaller database
    int repeat = 200;
    double budgetSeconds = 30;
    int loginDatabases = 50;   // the large server of the login cases
    int loginTables = 500;
    bool withLogins = true;
    QList<int> scaleSizes;     // --scale: the whole-database statements at these sizes
    bool repeatGiven = false;
    QString fixture;
    QString only;
    QString serverExe = bench::defaultServerExe();
    QString generator = QStringLiteral(KELVARO_BINARY_DIR "/testserver/kelvaro-fixture-gen");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == QLatin1String("--tables") && more)
            tables = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--columns") && more)
            columns = qMax(3, args[++i].toInt());
        else if (a == QLatin1String("--databases") && more)
            databases = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--other-tables") && more)
            otherTables = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--repeat") && more) {
            repeat = qMax(1, args[++i].toInt());
            repeatGiven = true;
        } else if (a == QLatin1String("--budget") && more)
            budgetSeconds = qMax(1.0, args[++i].toDouble());
        else if (a == QLatin1String("--only") && more)
            only = args[++i];
        else if (a == QLatin1String("--fixture") && more)
            fixture = args[++i];
        else if (a == QLatin1String("--server-exe") && more)
            serverExe = args[++i];
        else if (a == QLatin1String("--generator") && more)
            generator = args[++i];
        else if (a == QLatin1String("--login-databases") && more)
            loginDatabases = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--login-tables") && more)
            loginTables = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--no-logins"))
            withLogins = false;
        else if (a == QLatin1String("--scale") && more) {
            for (const QString& n : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                scaleSizes << qMax(1, n.toInt());
        }
        else {
            std::fprintf(stderr, "usage: bench_server [--tables N] [--columns M] [--databases D] [--other-tables K] [--repeat R] [--budget SECONDS] "
                                 "[--only TEXT] [--fixture FILE] [--server-exe FILE] [--generator FILE] "
                                 "[--login-databases D] [--login-tables T] [--no-logins] [--scale N1,N2,...]\n");
            return 2;
        }
    }

    QTextStream out(stdout);
    QTemporaryDir temp;
    if (!temp.isValid() || !bench::registerDriver(temp.filePath(QStringLiteral("odbc")))) {
        out << "cannot register the ODBC driver\n";
        return 1;
    }
    if (!scaleSizes.isEmpty())
        return runScale(scaleSizes, columns, repeatGiven ? repeat : 11, budgetSeconds, only, serverExe, generator,
                        temp.path(), out);
    if (fixture.isEmpty()) {
        fixture = temp.filePath(QStringLiteral("tables.sql"));
        if (!generateFixture(generator, fixture, temp.filePath(QStringLiteral("part.sql")), databases, tables,
                             otherTables, columns, out))
            return 1;
    }

    bench::TestServer server;
    QString error;
    if (!server.start(serverExe, fixture, error)) {
        out << error << "\n";
        return 1;
    }
    out << "Test server: " << tables << " tables of " << columns << " columns in Bench, " << databases - 1
        << " more databases of " << otherTables << " tables, loaded in "
        << QString::number(server.loadMs() / 1000, 'f', 1) << " s, port " << server.port() << "\n";
    out.flush();

    // The generator's logins: sa as the browser usually logs in, owner of the database.
    const QString cs = kelvaro::ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(server.port()),
                                                            QStringLiteral("sa"), QStringLiteral("bench-pw"));
    const QString oneTable = QStringLiteral("T%1").arg(qMax(1, tables / 2), 4, 10, QLatin1Char('0'));
    // The first table and the last: a statement about one table costs the same wherever it is.
    const QString firstTable = QStringLiteral("T0001");
    const QString lastTable = QStringLiteral("T%1").arg(tables, 4, 10, QLatin1Char('0'));

    std::optional<kelvaro::OdbcConnection> connection;
    std::optional<kelvaro::OdbcStatement> statement;
    try {
        connection.emplace();
        connection->open(cs, Database);
        statement.emplace(*connection);
    } catch (const std::exception& e) {
        out << "cannot log in: " << e.what() << "\n";
        return 1;
    }

    struct Case {
        QString name;
        std::function<qint64()> run;
        qint64 serverPid = 0;      // the server whose CPU the case costs; 0: the main one
    };
    auto sql = [&](const QString& text) { return [&statement, text] { return runStatement(*statement, text); }; };
    const QList<Case> cases = {
        {QStringLiteral("empty batch"), sql(QStringLiteral(" "))},
        {QStringLiteral("sp_columns (one table, ") + oneTable + QLatin1Char(')'),
         sql(kelvaro::CatalogStatements::ColumnQuery(oneTable))},
        {QStringLiteral("primary key of ") + oneTable + QStringLiteral(" (FillLvTblDef)"), sql(kelvaro::CatalogStatements::PrimaryKeyQuery(oneTable))},
        {QStringLiteral("foreign keys of ") + oneTable + QStringLiteral(" (FillLvTblDef)"), sql(kelvaro::CatalogStatements::ForeignKeyQuery(oneTable))},
        {QStringLiteral("sp_columns of the first table, ") + firstTable, sql(kelvaro::CatalogStatements::ColumnQuery(firstTable))},
        {QStringLiteral("sp_columns of the last table, ") + lastTable, sql(kelvaro::CatalogStatements::ColumnQuery(lastTable))},
        {QStringLiteral("primary key of the first table, ") + firstTable, sql(kelvaro::CatalogStatements::PrimaryKeyQuery(firstTable))},
        {QStringLiteral("primary key of the last table, ") + lastTable, sql(kelvaro::CatalogStatements::PrimaryKeyQuery(lastTable))},
        {QStringLiteral("foreign keys of the first table, ") + firstTable, sql(kelvaro::CatalogStatements::ForeignKeyQuery(firstTable))},
        {QStringLiteral("foreign keys of the last table, ") + lastTable, sql(kelvaro::CatalogStatements::ForeignKeyQuery(lastTable))},
        {QStringLiteral("table query (FillTvDB, FillCbTable)"), sql(kelvaro::CatalogStatements::TableQuery())},
        {QStringLiteral("check constraints (FillLvDBDetail)"), sql(kelvaro::CatalogStatements::ConstraintQuery())},
        {QStringLiteral("index columns (FillLvDBDetail)"), sql(kelvaro::CatalogStatements::IndexQuery())},
        {QStringLiteral("foreign keys (FillLvDBDetail)"), sql(kelvaro::CatalogStatements::ForeignKeyColumnQuery())},
        // A comparison's reads of a whole database, a statement a kind.
        {QStringLiteral("sp_columns of every dbo table (OwnerColumnsQuery)"),
         sql(kelvaro::CatalogStatements::OwnerColumnsQuery(QStringLiteral("dbo")))},
        {QStringLiteral("primary-key columns of every table (AllPrimaryKeysQuery)"),
         sql(kelvaro::CatalogStatements::AllPrimaryKeysQuery())},
        {QStringLiteral("foreign-key pairs of every table (AllForeignKeysQuery)"),
         sql(kelvaro::CatalogStatements::AllForeignKeysQuery())},
        {QStringLiteral("database query (FillTvDB, FillCbDB)"), sql(kelvaro::CatalogStatements::DatabaseQuery())},
        // Every catalog call opens its own connection: the login is part of each one's time.
        {QStringLiteral("connect to the database and close"),
         [&cs] {
             kelvaro::OdbcConnection c;
             c.open(cs, Database);
             c.close();
             return qint64(0);
         }},
    };

    // The product's own calls on the same server, each with its connections and logins, for
    // comparison with the floor above.
    kelvaro::DBConnection product;
    product.setConnectionString(cs);
    CountingSink sink;
    auto checked = [&sink](qint64 rows) {
        if (sink.count)
            throw std::runtime_error(sink.last.toStdString());
        return rows;
    };
    kelvaro::ItemList list;
    const QList<Case> productCases = {
        // A fresh tree each time, as a new browser window has: its first fill.
        {QStringLiteral("FillTvDB (the whole tree, %1 databases)").arg(databases),
         [&] {
             kelvaro::TreeNodes tree;
             product.FillTvDB(tree, sink);
             return checked(tree.Count());
         }},
        {QStringLiteral("FillLvTblDef (") + oneTable + QLatin1Char(')'),
         [&] {
             product.FillLvTblDef(list, Database, oneTable, sink);
             return checked(list.rowCount());
         }},
        {QStringLiteral("FillLvTblData (") + oneTable + QStringLiteral(", NumberRecShow 50)"),
         [&] {
             product.FillLvTblData(list, Database, oneTable, 50, sink);
             return checked(list.rowCount());
         }},
        {QStringLiteral("FillLvDBDetail (the database)"),
         [&] {
             product.FillLvDBDetail(list, Database, sink);
             return checked(list.rowCount());
         }},
    };

    // The cases take turns: each round runs every case once, in an order reversed every other
    // round, so that a drift of the machine falls on all of them alike.
    auto measure = [&](const QList<Case>& all, QList<Measured>& results, bool withServer, int rounds) {
        QList<Case> list;
        for (const Case& c : all) {
            // --only: the cases whose name contains the text, for profiling one of them.
            if (only.isEmpty() || c.name.contains(only, Qt::CaseInsensitive))
                list << c;
        }
        QList<Measured> measured;
        for (const Case& c : list) {
            Measured m;
            m.name = c.name;
            try {
                m.rows = c.run();   // warm-up: the server's first run of a statement prepares it
                c.run();
            } catch (const std::exception& e) {
                out << c.name << " failed: " << e.what() << "\n";
                return false;
            }
            measured << m;
        }
        QElapsedTimer budget;
        budget.start();
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < list.size(); ++k) {
                const int i = round % 2 ? int(list.size()) - 1 - k : k;
                Measured& m = measured[i];
                try {
                    const qint64 pid = list[i].serverPid ? list[i].serverPid : server.pid();
                    const double serverBefore = withServer ? bench::processCpuMs(pid) : 0;
                    const double clientBefore = bench::processCpuMs(QCoreApplication::applicationPid());
                    QElapsedTimer t;
                    t.start();
                    const qint64 rows = list[i].run();
                    m.ms.push_back(double(t.nsecsElapsed()) / 1e6);
                    m.clientCpuMs += bench::processCpuMs(QCoreApplication::applicationPid()) - clientBefore;
                    if (withServer)
                        m.serverCpuMs += bench::processCpuMs(pid) - serverBefore;
                    if (rows != m.rows) {
                        out << m.name << ": " << rows << " rows, then " << m.rows << "\n";
                        return false;
                    }
                } catch (const std::exception& e) {
                    out << m.name << " failed: " << e.what() << "\n";
                    return false;
                }
            }
            // Slow cases stop at the time budget, after at least 10 rounds.
            if (round >= 9 && budget.elapsed() > budgetSeconds * 1000 * qMax<qsizetype>(1, list.size()))
                break;
        }
        for (const Measured& m : measured)
            out << m.name << ": " << m.ms.size() << " runs\n";
        out.flush();
        results << measured;
        return true;
    };
    auto table = [&](const QString& first, const QString& rowsCaption, const QList<Measured>& results,
                     bool withServer) {
        out << "\n| " << first << " | " << rowsCaption
            << " | runs | median ms | p10-p90 ms | min-max ms | own CPU ms/run |"
            << (withServer ? " server CPU ms/run |" : "") << "\n";
        out << "|---|---:|---:|---:|---:|---:|---:|" << (withServer ? "---:|" : "") << "\n";
        for (const Measured& m : results) {
            const double runs = double(m.ms.size());
            out << "| " << m.name << " | " << m.rows << " | " << m.ms.size() << " | "
                << QString::number(bench::median(m.ms), 'f', 2) << " | "
                << QString::number(bench::percentile(m.ms, 10), 'f', 2) << "-"
                << QString::number(bench::percentile(m.ms, 90), 'f', 2) << " | "
                << QString::number(bench::percentile(m.ms, 0), 'f', 2) << "-"
                << QString::number(bench::percentile(m.ms, 100), 'f', 2) << " | "
                << QString::number(m.clientCpuMs / runs, 'f', 2) << " |";
            if (withServer)
                out << " " << QString::number(m.serverCpuMs / runs, 'f', 2) << " |";
            out << "\n";
        }
    };

    // The tree alone, without a server: a first fill of a fresh tree against a refill of one
    // that was cleared (which keeps its room), at two sizes.
    QList<Case> treeCases;
    for (const int nodes : {25000, 100000}) {
        treeCases << Case{QStringLiteral("first fill of a fresh tree, %1 nodes").arg(nodes), [nodes] {
                              kelvaro::TreeNodes fresh;
                              return fillTree(fresh, nodes, 100);
                          }};
        auto kept = std::make_shared<kelvaro::TreeNodes>();
        fillTree(*kept, nodes, 100);
        treeCases << Case{QStringLiteral("refill of a cleared tree, %1 nodes").arg(nodes), [nodes, kept] {
                              kept->Clear();
                              return fillTree(*kept, nodes, 100);
                          }};
    }

    // A login and its first statement, on the demo and on a server of loginDatabases x loginTables
    // tables: a real server logs in within milliseconds whatever its size. Started only when asked
    // for (the large one takes a while to load).
    const QString loginName = QStringLiteral("login and first statement");
    bench::TestServer demo;
    bench::TestServer large;
    QList<Case> loginCases;
    if (withLogins && (only.isEmpty() || loginName.contains(only, Qt::CaseInsensitive))) {
        const QString largeFixture = temp.filePath(QStringLiteral("large.sql"));
        if (!generateFixture(generator, largeFixture, temp.filePath(QStringLiteral("part.sql")), loginDatabases,
                             loginTables, loginTables, columns, out))
            return 1;
        if (!demo.start(serverExe, QStringLiteral(KELVARO_SOURCE_DIR "/testserver/fixtures/demo.sql"), error)
            || !large.start(serverExe, largeFixture, error, 60 * 60 * 1000)) {   // 100,000 tables load for minutes
            out << error << "\n";
            return 1;
        }
        out << "Login servers: the demo loaded in " << QString::number(demo.loadMs() / 1000, 'f', 1) << " s, "
            << loginDatabases << " x " << loginTables << " tables in " << QString::number(large.loadMs() / 1000, 'f', 1)
            << " s\n";
        out.flush();
        // The same small statement on both: it reads the catalog, so its first run needs the schema.
        const QString first = QStringLiteral("SELECT name FROM sysobjects WHERE id = OBJECT_ID('sysobjects')");
        auto login = [first](QString connection, QString database) {
            return [connection, database, first] {
                kelvaro::OdbcConnection c;
                c.open(connection, database);
                qint64 rows = 0;
                {
                    kelvaro::OdbcStatement st(c);   // gone before its connection closes
                    rows = runStatement(st, first);
                }
                c.close();
                return rows;
            };
        };
        const QString demoCs = kelvaro::ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(demo.port()),
                                                                    QStringLiteral("sa"), QStringLiteral("Demo-sa-2000"));
        const QString largeCs = kelvaro::ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(large.port()),
                                                                     QStringLiteral("sa"), QStringLiteral("bench-pw"));
        loginCases << Case{loginName + QStringLiteral(" (demo)"), login(demoCs, QStringLiteral("OrderEntry")), demo.pid()}
                   << Case{loginName + QStringLiteral(" (%1 x %2 tables)").arg(loginDatabases).arg(loginTables),
                           login(largeCs, Database), large.pid()};
    }

    QList<Measured> statements;
    QList<Measured> calls;
    QList<Measured> logins;
    QList<Measured> trees;
    if (!measure(cases, statements, true, repeat) || !measure(productCases, calls, true, repeat)
        || !measure(loginCases, logins, true, repeat) || !measure(treeCases, trees, false, qMin(repeat, 21)))
        return 1;
    table(QStringLiteral("statement"), QStringLiteral("rows"), statements, true);
    // The last table against the first, statement by statement (goal: within 1.5x).
    for (const QString& what : {QStringLiteral("sp_columns"), QStringLiteral("primary key"), QStringLiteral("foreign keys")}) {
        const Measured* first = nullptr;
        const Measured* last = nullptr;
        for (const Measured& m : statements) {
            if (m.name.startsWith(what + QStringLiteral(" of the first table")))
                first = &m;
            if (m.name.startsWith(what + QStringLiteral(" of the last table")))
                last = &m;
        }
        if (first && last)
            out << "\n" << what << ": " << lastTable << " / " << firstTable << " "
                << QString::number(bench::median(last->ms) / bench::median(first->ms), 'f', 2) << "x (medians)";
    }
    out << "\n";
    table(QStringLiteral("product call"), QStringLiteral("nodes / list rows"), calls, true);
    if (logins.size() == 2) {
        table(QStringLiteral("login"), QStringLiteral("rows"), logins, true);
        out << "\nlogin on " << loginDatabases << " x " << loginTables << " tables / login on the demo: "
            << QString::number(bench::median(logins[1].ms) / bench::median(logins[0].ms), 'f', 2)
            << "x (medians)\n";
    }
    table(QStringLiteral("tree, no server"), QStringLiteral("nodes"), trees, false);
    return 0;
}
