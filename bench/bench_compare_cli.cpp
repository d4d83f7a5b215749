// bench_compare_cli: kelvaroscan-compare against the comparison the result window runs, on the
// same two generated databases (all tables, all options), at no latency and at a given one. The
// command line must take no longer than the window's run: it adds a process start, two logins
// before the run and writing the report. By hand:
//     bench_compare_cli [--tables 2000] [--columns 20] [--latency-ms 20] [--rounds 3] [--near no] [--far no]
//                       [--format json|html|csv|text]
#include "BenchSupport.h"

#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/ProgressRecorder.h"
#include "core/odbc/ConnectionString.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace kelvaro;

namespace {

const char* const Types[] = {"int", "varchar(50)", "nvarchar(40)", "datetime", "money", "decimal(10,2)", "bit", "char(10)"};

// Two versions of one schema of `tables` tables of `columns` columns, each with a primary key, an
// index, a foreign key to the table before it and on every tenth a check; the second version
// drops every 200th table, changes a type on every 50th and adds an index on every 100th.
QString fixture(int tables, int columns)
{
    QString out;
    QTextStream s(&out);
    s << "CREATE LOGIN sa WITH PASSWORD = 'bench-pw'\nGO\n";
    for (int version = 0; version < 2; ++version) {
        s << "CREATE DATABASE " << (version ? "CliB" : "CliA") << "\nGO\nUSE " << (version ? "CliB" : "CliA") << "\nGO\n";
        int previous = 0;
        for (int t = 1; t <= tables; ++t) {
            if (version == 1 && t % 200 == 0)
                continue;
            const QString name = QStringLiteral("T%1").arg(t, 4, 10, QLatin1Char('0'));
            s << "CREATE TABLE " << name << " (id int NOT NULL CONSTRAINT PK_" << name << " PRIMARY KEY, ref int NULL";
            for (int c = 3; c <= columns; ++c) {
                int type = (c + t) % 8;
                if (version == 1 && c == 5 && t % 50 == 0)
                    type = (type + 1) % 8;
                s << ", c" << QString::number(c).rightJustified(2, QLatin1Char('0')) << ' ' << Types[type] << " NULL";
            }
            if (previous)
                s << ", CONSTRAINT FK_" << name << " FOREIGN KEY (ref) REFERENCES T"
                  << QString::number(previous).rightJustified(4, QLatin1Char('0')) << " (id)";
            if (t % 10 == 0)
                s << ", CONSTRAINT CK_" << name << " CHECK (ref IS NULL OR ref > 0)";
            s << ")\nCREATE INDEX IX_" << name << "_c03 ON " << name << " (c03)\n";
            if (version == 1 && t % 100 == 0)
                s << "CREATE INDEX IX_" << name << "_c04 ON " << name << " (c04, c03)\n";
            previous = t;
            if (t % 100 == 0)
                s << "GO\n";
        }
        s << "GO\n";
    }
    return out;
}

class QuietSink : public MessageSink {
public:
    MessageAnswer show(const MessageRequest& request) override
    {
        ++count;
        std::fprintf(stderr, "message: %s\n", request.text.toLocal8Bit().constData());
        return MessageAnswer::Ok;
    }
    int count = 0;
};

bool startServer(QProcess& server, const QString& fixtureFile, int latencyMs, int& port)
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(bench::defaultServerExe(), {QStringLiteral("--fixture"), fixtureFile, QStringLiteral("--port"),
                                             QStringLiteral("0"), QStringLiteral("--latency-ms"), QString::number(latencyMs)});
    if (!server.waitForStarted(10000))
        return false;
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1200000) {
        if (!server.waitForReadyRead(1000)) {
            if (server.state() != QProcess::Running)
                return false;
            continue;
        }
        out += server.readAllStandardOutput();
        const qsizetype at = out.indexOf("listening on 127.0.0.1:");
        const qsizetype end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            port = out.mid(at + 23, end - at - 23).trimmed().toInt();
            return port > 0;
        }
    }
    return false;
}

// The window's run: the engine with its catalog source, a yield that processes events, a
// recording progress.
double windowRun(const QString& address, int& unmatched)
{
    DBConnection c1, c2;
    for (auto [c, db] : {std::pair{&c1, "CliA"}, std::pair{&c2, "CliB"}}) {
        c->setServer(address);
        c->setDatabase(QString::fromLatin1(db));
        c->setTable(QStringLiteral("(All Tables)"));
        c->setConnectionString(ConnectionString::forServer(address, QStringLiteral("sa"), QStringLiteral("bench-pw")));
    }
    ProgramValues values;
    QuietSink sink;
    QElapsedTimer timer;
    timer.start();
    CompareEngine engine(c1, c2, values, sink);
    engine.setOptions(CompareOptions{true, true, true});
    engine.setYield([] { QCoreApplication::processEvents(); });
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("1"), QStringLiteral("2"));
    unmatched = progress.unmatched();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int tables = 2000, columns = 20, latency = 20, rounds = 3;
    bool nearToo = true;
    bool farToo = true;
    QString format = QStringLiteral("json");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--tables"))
            tables = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--columns"))
            columns = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--latency-ms"))
            latency = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = qMax(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--near"))
            nearToo = args[i + 1] != QLatin1String("no");
        else if (args[i] == QLatin1String("--far"))
            farToo = args[i + 1] != QLatin1String("no");
        else if (args[i] == QLatin1String("--format"))
            format = args[i + 1];
    }
    QTemporaryDir dir;
    if (!bench::registerDriver(dir.filePath(QStringLiteral("odbc")))) {
        std::fprintf(stderr, "cannot register the driver\n");
        return 1;
    }
    const QString fixtureFile = dir.filePath(QStringLiteral("cli.sql"));
    {
        QFile f(fixtureFile);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(fixture(tables, columns).toUtf8());
    }
    const QString cli = QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare");
    qputenv("KELVAROSCAN_PASSWORD1", "bench-pw");
    std::printf("bench_compare_cli: %d tables of %d columns, all tables, all options, %d rounds\n", tables, columns, rounds);
    for (int ms : {0, latency}) {
        if ((ms == 0 && !nearToo) || (ms != 0 && !farToo))
            continue;
        QProcess server;
        int port = 0;
        if (!startServer(server, fixtureFile, ms, port)) {
            std::fprintf(stderr, "the test server did not start\n");
            return 1;
        }
        const QString address = QStringLiteral("127.0.0.1,") + QString::number(port);
        std::vector<double> window, command, commandCpu, commandRss;
        int unmatched = 0;
        int exitCode = -1;
        for (int r = 0; r < rounds; ++r) {  // alternate, so neither side gets a warmer server
            window.push_back(windowRun(address, unmatched));
            const bench::ChildRun run = bench::runChild(
                cli,
                {QStringLiteral("--server1"), address, QStringLiteral("--user1"), QStringLiteral("sa"), QStringLiteral("--database1"),
                 QStringLiteral("CliA"), QStringLiteral("--database2"), QStringLiteral("CliB"), QStringLiteral("--all-details"),
                 QStringLiteral("--format"), format,
                 // the bench's server speaks in the clear, as the window's run connects to it
                 QStringLiteral("--encrypt1"), QStringLiteral("optional")},
                QString(), dir.filePath(QStringLiteral("report.") + format), QString());
            exitCode = run.exitCode;
            command.push_back(run.wallMs);
            commandCpu.push_back(run.userMs + run.sysMs);
            commandRss.push_back(double(run.maxRssKb) / 1024.0);
        }
        std::printf("  %2d ms latency: window's run %.0f ms (min %.0f, max %.0f); kelvaroscan-compare %.0f ms "
                    "(min %.0f, max %.0f, CPU %.0f ms, exit %d, peak resident %.1f MiB, %s report); ratio %.2f; "
                    "unmatched %d\n",
                    ms, bench::median(window), bench::percentile(window, 0), bench::percentile(window, 100),
                    bench::median(command), bench::percentile(command, 0), bench::percentile(command, 100),
                    bench::median(commandCpu), exitCode, bench::median(commandRss), qPrintable(format),
                    bench::median(command) / bench::median(window), unmatched);
        std::fflush(stdout);
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
        server.waitForFinished(5000);
    }
    return 0;
}
