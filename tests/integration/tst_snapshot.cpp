// Schema snapshots against the real server: a snapshot compares equal to its database (tables,
// details, views, procedures, functions and triggers) on both server versions, stands in for either
// side (or both) with the live comparison's rows, steps and reports, still compares when the server
// is gone, holds no secret, and a damaged copy of a real snapshot ends in one message, never in a
// crash. kelvaro-servers: demo schemas objects2000 objects2019
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CatalogCompareSource.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/CompareIcon.h"
#include "core/compare/ProgressRecorder.h"
#include "core/compare/SnapshotCompareSource.h"
#include "core/compare/SnapshotError.h"
#include "core/compare/SnapshotFile.h"
#include "core/compare/SnapshotWriter.h"
#include "core/report/CompareReport.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "support/TestServer.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvaro;

namespace {

const QString DemoPassword = QStringLiteral("Demo-sa-2000");

class RecordingSink : public MessageSink {
public:
    MessageAnswer show(const MessageRequest& request) override
    {
        messages << request.text;
        return MessageAnswer::Ok;
    }
    QStringList messages;
};

QString passwordOf(const QString& fixture)
{
    return fixture == QLatin1String("demo") ? DemoPassword : QString();
}

DBConnection connectionTo(const QString& fixture, const QString& database, const QString& table)
{
    DBConnection c;
    c.setServer(test::serverAddress(fixture));
    c.setDatabase(database);
    c.setTable(table);
    c.setConnectionString(
        test::connectionString(fixture, QStringLiteral("sa"), passwordOf(fixture)));
    return c;
}

// A table given as owner.table: the owner goes into the connection object's owner field.
void setTableOf(DBConnection& c, const QString& table)
{
    const qsizetype dot = table.indexOf(QLatin1Char('.'));
    if (dot > 0) {
        c.setTableOwner(table.left(dot));
        c.setTable(table.mid(dot + 1));
    } else {
        c.setTable(table);
    }
}

QStringList dump(const ItemList& list)
{
    QStringList rows;
    for (int c = 0; c < list.columnCount(); ++c)
        rows << QStringLiteral("caption ") + list.caption(c);
    for (int r = 0; r < list.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list.storedCellCount(r); ++c)
            cells << list.cell(r, c);
        rows << QString::number(list.icon(r)) + QLatin1Char('|') + cells.join(QChar(0x1F));
    }
    return rows;
}

struct Outcome {
    CompareOutcome outcome = CompareOutcome::Failed;
    QStringList rows1, rows2, holder1, holder2;
    QList<ProgressRecorder::Step> steps;
    QStringList messages;
    QByteArray reports; // the four formats, one after the other
};

// One whole run; a side with a snapshot is read from it, the other fetched alone.
Outcome compare(DBConnection c1, DBConnection c2, const CompareOptions& options,
                const SchemaSnapshot* s1 = nullptr, const SchemaSnapshot* s2 = nullptr)
{
    ProgramValues values;
    RecordingSink sink;
    CompareEngine engine(c1, c2, values, sink);
    engine.setOptions(options);
    std::unique_ptr<CatalogCompareSource> live;
    std::unique_ptr<SnapshotCompareSource> source;
    if (s1 || s2) {
        if (!s1 || !s2)
            live = std::make_unique<CatalogCompareSource>(s1 ? c2 : c1, sink, engine.tuning(),
                                                          nullptr);
        source = std::make_unique<SnapshotCompareSource>(s1, s2, live.get());
        engine.setSource(source.get());
    }
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    Outcome out;
    out.outcome =
        engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("one"), QStringLiteral("two"));
    out.rows1 = dump(lv1);
    out.rows2 = dump(lv2);
    out.holder1 = dump(engine.ListView1());
    out.holder2 = dump(engine.ListView2());
    out.steps = progress.steps();
    out.messages = sink.messages;
    CompareReportInput input;
    input.system1 = &lv1;
    input.system2 = &lv2;
    input.sides[0] = {QStringLiteral("one"), c1.getDatabase(), c1.getTable()};
    input.sides[1] = {QStringLiteral("two"), c2.getDatabase(), c2.getTable()};
    input.options = options;
    input.startedAt = QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
    for (ReportFormat format :
         {ReportFormat::Html, ReportFormat::Csv, ReportFormat::Json, ReportFormat::Text})
        out.reports += CompareReport::write(input, format);
    return out;
}

CompareOptions everything()
{
    CompareOptions options{true, true, true};
    for (const ObjectKind kind : AllObjectKinds)
        options.setCompareObjects(kind, true);
    return options;
}

SchemaSnapshot take(const QString& fixture, const QString& database, bool details = true)
{
    DBConnection c = connectionTo(fixture, database, QString());
    RecordingSink sink;
    SnapshotWriter::Options options;
    options.details = details;
    if (!details)
        options.objectKinds.clear();
    const std::optional<SchemaSnapshot> taken = SnapshotWriter::take(c, sink, options);
    if (!sink.messages.isEmpty())
        qWarning() << sink.messages;
    return taken.value_or(SchemaSnapshot());
}

QString compareProgram()
{
    return QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare");
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QStringList& args, const QString& password = DemoPassword)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), password);
    env.remove(QStringLiteral("KELVAROSCAN_PASSWORD2"));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(compareProgram(), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A test server of its own, to be stopped while the test runs.
class OwnServer {
public:
    explicit OwnServer(const QString& fixture)
    {
        m_process.setProgram(QStringLiteral(KELVARO_BINARY_DIR "/testserver/kelvaro-testserver"));
        m_process.setArguments(
            {QStringLiteral("--fixture"), fixture, QStringLiteral("--port"), QStringLiteral("0")});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        static const QRegularExpression listening(
            QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        while (clock.elapsed() < 60000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromLatin1(out));
            if (match.hasMatch()) {
                m_address = QStringLiteral("127.0.0.1,") + match.captured(1);
                break;
            }
        }
    }
    ~OwnServer() { stop(); }
    QString address() const { return m_address; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QString m_address;
};

} // namespace

class TestSnapshot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        for (const char* fixture : {"demo", "schemas"})
            QVERIFY2(!test::serverAddress(QString::fromLatin1(fixture)).isEmpty(),
                     qPrintable(test::missingServer(QString::fromLatin1(fixture))));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("database");
        QTest::newRow("2000: OrderEntry") << "demo"
                                          << "OrderEntry";
        QTest::newRow("2000: OrderEntry_v1") << "demo"
                                             << "OrderEntry_v1";
        QTest::newRow("2019: Harbor") << "schemas"
                                      << "Harbor";
        QTest::newRow("2019: HarborNext") << "schemas"
                                          << "HarborNext";
        QTest::newRow("2000: objects of ObjA") << "objects2000"
                                               << "ObjA";
        QTest::newRow("2000: objects of ObjB") << "objects2000"
                                               << "ObjB";
        QTest::newRow("2019: objects of ObjA") << "objects2019"
                                               << "ObjA";
        QTest::newRow("2019: objects of ObjB") << "objects2019"
                                               << "ObjB";
    }

    // Saved, read back and compared with its own database: nothing unmatched.
    void roundTrip()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, database);
        const SchemaSnapshot taken = take(fixture, database);
        QVERIFY(!taken.tables.isEmpty());
        QVERIFY(taken.details && !taken.details->indexes.isEmpty());
        QCOMPARE(taken.objectKinds.size(), ObjectKindCount);
        if (fixture.startsWith(QLatin1String("objects"))) {
            // A view, a procedure, a function and a trigger at least, and the long procedure's
            // text whole.
            for (const ObjectKind kind : AllObjectKinds)
                QVERIFY2(std::any_of(taken.objects.begin(), taken.objects.end(),
                                     [kind](const SnapshotObject& o) { return o.kind == kind; }),
                         qPrintable(ObjectKinds::name(kind)));
            QVERIFY(
                std::any_of(taken.objects.begin(), taken.objects.end(),
                            [](const SnapshotObject& o) { return o.definition.size() > 4000; }));
        }
        QCOMPARE(taken.origin.database, database);
        const bool sql2000 =
            fixture == QLatin1String("demo") || fixture == QLatin1String("objects2000");
        QCOMPARE(taken.origin.serverVersion,
                 sql2000 ? QStringLiteral("8.00.2039") : QStringLiteral("15.0.2000.5"));
        QVERIFY(!taken.origin.collation.isEmpty());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("s.json"));
        SnapshotFile::write(file, taken);
        const SchemaSnapshot back = SnapshotFile::read(file);
        QVERIFY(back == taken);

        const DBConnection c = connectionTo(fixture, database, QStringLiteral("(All Tables)"));
        const Outcome o = compare(c, c, everything(), nullptr, &back);
        QCOMPARE(o.outcome, CompareOutcome::Finished);
        QVERIFY2(o.messages.isEmpty(), qPrintable(o.messages.join('\n')));
        QVERIFY(o.rows1.size() > 10);
        for (const QStringList& rows : {o.rows1, o.rows2})
            for (const QString& row : rows)
                QVERIFY2(!row.startsWith(QString::number(int(CompareIcon::Unmatched))
                                         + QLatin1Char('|')),
                         qPrintable(row));

        // Taken again, nothing changed but the time.
        SchemaSnapshot again = take(fixture, database);
        again.origin.taken = taken.origin.taken;
        QCOMPARE(SnapshotFile::toJson(again), SnapshotFile::toJson(taken));
    }

    void sameAsLive_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("database1");
        QTest::addColumn<QString>("database2");
        QTest::addColumn<QString>("table1");
        QTest::addColumn<QString>("table2");
        QTest::addColumn<bool>("details"); // and objects
        QTest::addColumn<bool>("ignoreComments");
        const QString all = QStringLiteral("(All Tables)");
        QTest::newRow("2000: all tables, all details")
            << "demo"
            << "OrderEntry_v1"
            << "OrderEntry" << all << all << true << false;
        QTest::newRow("2000: all tables") << "demo"
                                          << "OrderEntry"
                                          << "OrderEntry_v1" << all << all << false << false;
        QTest::newRow("2000: one table each") << "demo"
                                              << "OrderEntry_v1"
                                              << "OrderEntry"
                                              << "Orders"
                                              << "Orders" << true << false;
        QTest::newRow("2000: two names") << "demo"
                                         << "OrderEntry"
                                         << "OrderEntry"
                                         << "Orders"
                                         << "Customers" << false << false;
        QTest::newRow("2019: all tables, all details")
            << "schemas"
            << "Harbor"
            << "HarborNext" << all << all << true << false;
        QTest::newRow("2019: owner.table") << "schemas"
                                           << "Harbor"
                                           << "HarborNext"
                                           << "Sales.Orders"
                                           << "Sales.Orders" << false << false;
        QTest::newRow("2000: objects") << "objects2000"
                                       << "ObjA"
                                       << "ObjB" << all << all << true << false;
        QTest::newRow("2000: objects, comments ignored") << "objects2000"
                                                         << "ObjA"
                                                         << "ObjB" << all << all << true << true;
        QTest::newRow("2019: objects") << "objects2019"
                                       << "ObjA"
                                       << "ObjB" << all << all << true << false;
        QTest::newRow("2019: objects, comments ignored") << "objects2019"
                                                         << "ObjA"
                                                         << "ObjB" << all << all << true << true;
    }

    // A snapshot in place of system 1, of system 2, of both: the live run's rows, steps, holders
    // and reports, byte for byte.
    void sameAsLive()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, database1);
        QFETCH(QString, database2);
        QFETCH(QString, table1);
        QFETCH(QString, table2);
        QFETCH(bool, details);
        QFETCH(bool, ignoreComments);
        DBConnection c1 = connectionTo(fixture, database1, QString());
        DBConnection c2 = connectionTo(fixture, database2, QString());
        setTableOf(c1, table1);
        setTableOf(c2, table2);
        CompareOptions options = details ? everything() : CompareOptions();
        options.ignoreComments = ignoreComments;
        const Outcome expected = compare(c1, c2, options);
        QCOMPARE(expected.outcome, CompareOutcome::Finished);
        QVERIFY(expected.messages.isEmpty());

        const SchemaSnapshot s1 = take(fixture, database1, details);
        const SchemaSnapshot s2 = take(fixture, database2, details);
        QVERIFY(!s1.tables.isEmpty() && !s2.tables.isEmpty());
        const std::pair<const SchemaSnapshot*, const SchemaSnapshot*> variants[] = {
            {&s1, nullptr}, {nullptr, &s2}, {&s1, &s2}};
        for (const auto& [first, second] : variants) {
            const Outcome o = compare(c1, c2, options, first, second);
            const QByteArray which = first && second ? "both" : first ? "system 1" : "system 2";
            QVERIFY2(o.outcome == CompareOutcome::Finished, which.constData());
            QVERIFY2(o.messages.isEmpty(), which.constData());
            QVERIFY2(o.rows1 == expected.rows1, which.constData());
            QVERIFY2(o.rows2 == expected.rows2, which.constData());
            QVERIFY2(o.holder1 == expected.holder1, which.constData());
            QVERIFY2(o.holder2 == expected.holder2, which.constData());
            QVERIFY2(o.steps == expected.steps, which.constData());
            QVERIFY2(o.reports == expected.reports, which.constData());
        }
    }

    // The detail holders themselves, as the comparison's live source fills them.
    void holdersAsLive()
    {
        DBConnection c =
            connectionTo(QStringLiteral("demo"), QStringLiteral("OrderEntry"), QString());
        RecordingSink sink;
        CatalogCompareSource live(c, sink, CompareTuning(), nullptr);
        ItemList liveDetails, nobody;
        live.fetchDetails(liveDetails, nobody);
        QCOMPARE(nobody.rowCount(), 0);
        const SchemaSnapshot s = take(QStringLiteral("demo"), QStringLiteral("OrderEntry"));
        ItemList snapDetails;
        SnapshotCompareSource::writeDetails(*s.details, snapDetails);
        QCOMPARE(dump(snapDetails), dump(liveDetails));
        QVERIFY(sink.messages.isEmpty());
    }

    // Two snapshots taken while the server ran, compared after it stopped: the live run's report.
    void serverStopped()
    {
        OwnServer server(QStringLiteral(KELVARO_SOURCE_DIR "/testserver/fixtures/demo.sql"));
        QVERIFY(!server.address().isEmpty());
        QTemporaryDir dir;
        const QString v1 = dir.filePath(QStringLiteral("v1.json"));
        const QString v2 = dir.filePath(QStringLiteral("v2.json"));
        const QStringList login{"--server1", server.address(), "--user1", "sa"};
        QCOMPARE(run(QStringList(login) << "--database1"
                                        << "OrderEntry_v1"
                                        << "--all-details"
                                        << "--save-snapshot" << v1)
                     .exitCode,
                 0);
        QCOMPARE(run(QStringList(login) << "--database1"
                                        << "OrderEntry"
                                        << "--all-details"
                                        << "--save-snapshot" << v2)
                     .exitCode,
                 0);
        const Run liveRun = run(QStringList(login) << "--database1"
                                                   << "OrderEntry_v1"
                                                   << "--database2"
                                                   << "OrderEntry"
                                                   << "--all-details"
                                                   << "--format"
                                                   << "json");
        QCOMPARE(liveRun.exitCode, 1);
        server.stop();
        QCOMPARE(run(QStringList(login) << "--database1"
                                        << "OrderEntry_v1"
                                        << "--database2"
                                        << "OrderEntry")
                     .exitCode,
                 2);

        const Run fromFiles =
            run({"--snapshot1", v1, "--snapshot2", v2, "--all-details", "--format", "json"});
        QCOMPARE(fromFiles.exitCode, 1);
        QVERIFY(fromFiles.err.isEmpty());
        const auto withoutNames = [](QByteArray json, const QStringList& names) {
            for (const QString& name : names)
                json.replace("\"server\": \"" + name.toUtf8() + '"', "\"server\": \"\"");
            static const QRegularExpression startedAt(QStringLiteral("\"startedAt\": \"[^\"]*\""));
            return QString::fromUtf8(json).replace(startedAt, QString()).toUtf8();
        };
        QCOMPARE(withoutNames(fromFiles.out, {v1, v2}),
                 withoutNames(liveRun.out, {server.address()}));
        QVERIFY(fromFiles.out != liveRun.out); // the names of the systems do differ
    }

    void commandLineAsLive_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("2000: all, all details") << "demo" << QStringList{"--all-details"};
        QTest::newRow("2000: one table")
            << "demo" << QStringList{"--table1", "Orders", "--all-details"};
        QTest::newRow("2000: two names")
            << "demo" << QStringList{"--table1", "Orders", "--table2", "Customers"};
        QTest::newRow("2000: filtered")
            << "demo" << QStringList{"--include", "Order*", "--constraints", "--indexes"};
        QTest::newRow("2019: all, all details") << "schemas" << QStringList{"--all-details"};
        QTest::newRow("2019: owner.table") << "schemas" << QStringList{"--table1", "Sales.Orders"};
        QTest::newRow("2000: objects") << "objects2000" << QStringList{"--all-objects"};
        QTest::newRow("2000: procedures, comments ignored")
            << "objects2000" << QStringList{"--procedures", "--ignore-comments", "--all-details"};
        QTest::newRow("2019: objects")
            << "objects2019" << QStringList{"--all-objects", "--all-details"};
    }

    // The command line with system 2, or both, from snapshot files: the live run's report and
    // exit status (the text report names no system).
    void commandLineAsLive()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, options);
        const bool demo = fixture == QLatin1String("demo");
        const bool objects = fixture.startsWith(QLatin1String("objects"));
        const QString db1 = demo      ? QStringLiteral("OrderEntry_v1")
                            : objects ? QStringLiteral("ObjA")
                                      : QStringLiteral("Harbor");
        const QString db2 = demo      ? QStringLiteral("OrderEntry")
                            : objects ? QStringLiteral("ObjB")
                                      : QStringLiteral("HarborNext");
        const QStringList login{"--server1", test::serverAddress(fixture), "--user1", "sa"};
        const QString password = passwordOf(fixture);
        QTemporaryDir dir;
        const QString s1 = dir.filePath(QStringLiteral("1.json"));
        const QString s2 = dir.filePath(QStringLiteral("2.json"));
        QCOMPARE(run(QStringList(login) << "--database1" << db1 << "--all-details"
                                        << "--all-objects"
                                        << "--save-snapshot" << s1,
                     password)
                     .exitCode,
                 0);
        QCOMPARE(run(QStringList(login) << "--database1" << db2 << "--all-details"
                                        << "--all-objects"
                                        << "--save-snapshot" << s2,
                     password)
                     .exitCode,
                 0);
        const Run live =
            run(QStringList(login) << "--database1" << db1 << "--database2" << db2 << options,
                password);
        QVERIFY2(live.exitCode == 0 || live.exitCode == 1, live.err.constData());
        const Run half = run(
            QStringList(login) << "--database1" << db1 << "--snapshot2" << s2 << options, password);
        QCOMPARE(half.exitCode, live.exitCode);
        QCOMPARE(half.out, live.out);
        const Run both =
            run(QStringList{"--snapshot1", s1, "--snapshot2", s2} << options, password);
        QCOMPARE(both.exitCode, live.exitCode);
        QCOMPARE(both.out, live.out);
        QVERIFY(both.err.isEmpty());
    }

    void noSecretInTheFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("clerk.json"));
        const QString password = QStringLiteral("clerk-2000");
        const Run r =
            run({"--server1", test::serverAddress(QStringLiteral("demo")), "--user1", "clerk",
                 "--database1", "OrderEntry", "--all-details", "--save-snapshot", file},
                password);
        QCOMPARE(r.exitCode, 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(!bytes.contains(password.toUtf8()));
        for (const char* key : {"pwd", "uid=", "password", "driver=", "trusted_connection"})
            QVERIFY2(!bytes.toLower().contains(key), key);
        const SchemaSnapshot s = SnapshotFile::read(file);
        QCOMPARE(s.origin.server, test::serverAddress(QStringLiteral("demo")));
        QCOMPARE(QFileInfo(file).permissions()
                     & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    // Random damage to a real snapshot: each copy is refused with one message naming the file, or
    // (a blank moved, say) reads as the very snapshot it was.
    void randomDamage()
    {
        QTemporaryDir dir;
        const SchemaSnapshot original = take(QStringLiteral("demo"), QStringLiteral("OrderEntry"));
        const QByteArray good = SnapshotFile::toJson(original);
        QRandomGenerator random(20270102);
        const QString file = dir.filePath(QStringLiteral("damaged.json"));
        int refused = 0;
        int viaProgram = 0;
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = good;
            const int kind = random.bounded(6);
            const qsizetype at = random.bounded(bytes.size());
            switch (kind) {
            case 0:
                bytes[at] = char(random.bounded(256));
                break; // one byte
            case 1:
                bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
                break; // one bit
            case 2:
                bytes.remove(at, 1 + random.bounded(200));
                break; // a gap
            case 3:
                bytes.truncate(at);
                break; // cut off
            case 4:
                bytes.insert(at, bytes.mid(random.bounded(bytes.size()), 1 + random.bounded(300)));
                break;
            case 5:
                for (int i = 0; i < 8; ++i)
                    bytes[random.bounded(bytes.size())] = char(random.bounded(256));
                break;
            }
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
            out.close();
            try {
                const SchemaSnapshot read = SnapshotFile::read(file);
                QVERIFY2(
                    read == original,
                    qPrintable(QStringLiteral("round %1 read as another snapshot").arg(round)));
            } catch (const SnapshotError& e) {
                ++refused;
                QVERIFY2(e.description().startsWith(file + QStringLiteral(": ")),
                         qPrintable(e.description()));
                QVERIFY(!e.description().contains(QLatin1Char('\n')));
            }
            // Some through the program: one line on standard error and exit status 2.
            if (round % 20 == 0) {
                ++viaProgram;
                const Run r = run({"--snapshot1", file, "--snapshot2", file, "--all-details"});
                if (r.exitCode != 0) {
                    QCOMPARE(r.exitCode, 2);
                    QCOMPARE(r.err.count('\n'), 1);
                    QVERIFY2(r.err.startsWith("kelvaroscan-compare: " + file.toUtf8() + ": "),
                             r.err.constData());
                    QVERIFY(r.out.isEmpty());
                }
            }
        }
        QVERIFY2(refused > 350, qPrintable(QString::number(refused)));
        QCOMPARE(viaProgram, 20);
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("errorText");
        const QString demo = test::serverAddress(QStringLiteral("demo"));
        QTest::newRow("snapshot and server")
            << QStringList{"--snapshot1", "x.json", "--server1", demo}
            << "system 1 comes from its snapshot: --server1 does not go with --snapshot1";
        QTest::newRow("snapshot and database")
            << QStringList{"--server1",   demo,     "--database1", "a",
                           "--snapshot2", "x.json", "--database2", "b"}
            << "system 2 comes from its snapshot: --database2 does not go with --snapshot2";
        QTest::newRow("snapshot 1 alone") << QStringList{"--snapshot1", "%1"}
                                          << "system 2 needs --dsn2, --server2 or --snapshot2";
        QTest::newRow("save and compare")
            << QStringList{"--server1",   demo, "--database1",     "a",
                           "--database2", "b",  "--save-snapshot", "s.json"}
            << "--database2 does not go with it";
        QTest::newRow("save one table")
            << QStringList{"--server1", demo, "--database1",     "a",
                           "--table1",  "t",  "--save-snapshot", "s.json"}
            << "--table1 does not go with it";
        QTest::newRow("no file name") << QStringList{"--snapshot1", "", "--snapshot2", "y"}
                                      << "--snapshot1 needs a file name";
        QTest::newRow("twice") << QStringList{"--snapshot2", "a", "--snapshot2", "b"}
                               << "--snapshot2 given more than once";
        QTest::newRow("missing file")
            << QStringList{"--snapshot1", "/nonexistent/s.json", "--snapshot2", "%1"}
            << "/nonexistent/s.json: no such file";
        QTest::newRow("details not taken")
            << QStringList{"--snapshot1", "%2", "--snapshot2", "%1", "--indexes"}
            << "%2: was taken without indexes";
        QTest::newRow("objects not taken")
            << QStringList{"--snapshot1", "%2", "--snapshot2", "%1", "--views", "--triggers"}
            << "%2: was taken without views, triggers";
        QTest::newRow("table not in the snapshot")
            << QStringList{"--snapshot1", "%1", "--snapshot2", "%1", "--table1", "Nope"}
            << "system 1: database OrderEntry has no user table Nope";
        QTest::newRow("unwritable")
            << QStringList{"--server1",   demo,         "--user1",         "sa",
                           "--database1", "OrderEntry", "--save-snapshot", "/nonexistent/s.json"}
            << "/nonexistent/s.json: could not be written";
        QTest::newRow("database refused")
            << QStringList{"--server1",   demo,       "--user1",         "sa",
                           "--database1", "NoSuchDb", "--save-snapshot", "s.json"}
            << "system 1 (";
    }

    // Exit status 2 and one message; no file written.
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, errorText);
        QTemporaryDir dir;
        const QString full = dir.filePath(QStringLiteral("full.json"));
        const QString bare = dir.filePath(QStringLiteral("bare.json"));
        SnapshotFile::write(full, take(QStringLiteral("demo"), QStringLiteral("OrderEntry")));
        SnapshotFile::write(bare,
                            take(QStringLiteral("demo"), QStringLiteral("OrderEntry"), false));
        for (QString& arg : args)
            arg = arg.replace(QStringLiteral("%1"), full).replace(QStringLiteral("%2"), bare);
        errorText.replace(QStringLiteral("%2"), bare).replace(QStringLiteral("%1"), full);
        QProcess p;
        p.setWorkingDirectory(dir.path());
        const Run r = [&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), DemoPassword);
            p.setProcessEnvironment(env);
            p.setStandardInputFile(QProcess::nullDevice());
            p.start(compareProgram(), args);
            p.waitForFinished(60000);
            return Run{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
        }();
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(errorText.toUtf8()), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("s.json"))));
    }
};

QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
