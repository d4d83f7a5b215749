// kelvaro-servers: demo catalog_names compare_names
// Whole comparisons through the real driver against the demo server's two versions of its
// database: the engine with its batched fetching on one connection per side gives the rows and
// steps of the literal walks fed by the catalog fillers themselves, also when one table's
// statement fails inside a batch; and a server that goes away part-way gives one error box and a
// stopped run.
#include "core/browser/ComboList.h"
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/ProgressRecorder.h"
#include "core/odbc/ConnectionString.h"
#include "core/shell/ProgramValues.h"
#include "support/FailingStatementProxy.h"
#include "support/LiteralCompare.h"
#include "support/RecordingSink.h"
#include "support/TestServer.h"

#include <QProcess>
#include <QTest>

using namespace kelvaro;
using kelvaro::test::RecordingSink;

namespace {

const QString Demo = QStringLiteral("demo");
const QString Current = QStringLiteral("OrderEntry");
const QString LastYear = QStringLiteral("OrderEntry_v1");

// The holders filled by the catalog fillers, each with its own connections, as the result
// window first did.
class FillerSource : public CompareSource {
public:
    FillerSource(DBConnection& c1, DBConnection& c2, MessageSink& sink) : m_conns{&c1, &c2}, m_sink(sink) {}
    void fetchDetails(ItemList& listView1, ItemList& listView2) override
    {
        m_conns[0]->FillLvDBDetail(listView1, m_conns[0]->getDatabase(), m_sink);
        m_conns[1]->FillLvDBDetail(listView2, m_conns[1]->getDatabase(), m_sink);
    }
    void fetchTableNames(QStringList& cbTable1, QStringList& cbTable2) override
    {
        ComboList names;
        m_conns[0]->FillCbTable(names, m_conns[0]->getDatabase(), m_sink);
        cbTable1 = names.items();
        m_conns[1]->FillCbTable(names, m_conns[1]->getDatabase(), m_sink);
        cbTable2 = names.items();
    }
    void planDefinitions(const QStringList&, const QStringList&) override {}
    void fetchDefinition(int side, const QString& table, ItemList& holder) override
    {
        DBConnection& conn = *m_conns[side - 1];
        conn.FillLvTblDef(holder, conn.getDatabase(), table, m_sink);
    }
    bool failed() const override { return false; }

private:
    DBConnection* m_conns[2];
    MessageSink& m_sink;
};

struct Result {
    QStringList rows1, rows2, steps, messages;
    QString table1, table2;
    CompareOutcome outcome = CompareOutcome::Finished;
    CompareStatistics statistics;
};

void prepare(DBConnection& conn, const QString& cs, const QString& database, const QString& table)
{
    conn.setServer(QStringLiteral("demo"));
    conn.setConnectionString(cs);
    conn.setDatabase(database);
    conn.setTable(table);
}

Result runEngine(const QString& cs1, const QString& db1, const QString& cs2, const QString& db2,
                 const QString& table1, const QString& table2, CompareOptions options,
                 CompareTuning tuning = {}, const std::function<void(const ItemList&)>& onYield = {})
{
    DBConnection c1, c2;
    prepare(c1, cs1, db1, table1);
    prepare(c2, cs2, db2, table2);
    ProgramValues values;
    RecordingSink sink;
    CompareEngine engine(c1, c2, values, sink);
    engine.setOptions(options);
    engine.setTuning(tuning);
    ItemList lv1, lv2;
    engine.setYield([&] {
        if (onYield)
            onYield(lv1);
    });
    ProgressRecorder progress(&values);
    Result r;
    r.outcome = engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("one"), QStringLiteral("two"));
    r.rows1 = test::describeRows(lv1);
    r.rows2 = test::describeRows(lv2);
    r.steps = test::describeSteps(progress);
    r.messages = sink.texts();
    r.table1 = c1.getTable();
    r.table2 = c2.getTable();
    r.statistics = engine.statistics();
    return r;
}

Result runLiteral(const QString& cs1, const QString& db1, const QString& cs2, const QString& db2,
                  const QString& table1, const QString& table2, CompareOptions options)
{
    DBConnection c1, c2;
    prepare(c1, cs1, db1, table1);
    prepare(c2, cs2, db2, table2);
    ProgramValues values;
    RecordingSink sink;
    FillerSource source(c1, c2, sink);
    test::LiteralCompare literal(c1, c2, values, source, options);
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    literal.CompareDatabases(lv1, lv2, progress, QStringLiteral("one"), QStringLiteral("two"));
    Result r;
    r.rows1 = test::describeRows(lv1);
    r.rows2 = test::describeRows(lv2);
    r.steps = test::describeSteps(progress);
    r.messages = sink.texts();
    r.table1 = c1.getTable();
    r.table2 = c2.getTable();
    return r;
}

QString row(const QString& text, int icon, const QStringList& subItems)
{
    QString line = text + QLatin1Char('|') + QString::number(icon);
    for (int j = 0; j < 4; ++j)
        line += QLatin1Char('|') + subItems.value(j);
    return line;
}

} // namespace

class TestCompareEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameAsTheFillers_data();
    void sameAsTheFillers();
    void theDifferencesShow();
    void roundTrips();
    void awkwardNames_data();
    void awkwardNames();
    void refusedDatabase();
    void oneStatementFailsInABatch_data();
    void oneStatementFailsInABatch();
    void serverStoppedPartWay();

private:
    QString m_sa;
    QString m_clerk;
};

void TestCompareEngine::initTestCase()
{
    m_sa = test::connectionString(Demo, QStringLiteral("sa"), QStringLiteral("Demo-sa-2000"));
    QVERIFY2(!m_sa.isEmpty(), qPrintable(test::missingServer(Demo)));
    m_clerk = test::connectionString(Demo, QStringLiteral("clerk"), QStringLiteral("clerk-2000"));
}

void TestCompareEngine::sameAsTheFillers_data()
{
    QTest::addColumn<QString>("table1");
    QTest::addColumn<QString>("table2");
    QTest::addColumn<bool>("options");
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<bool>("parallel");
    QTest::addColumn<int>("databaseReadFrom");
    const QString all = QStringLiteral("(All Tables)");
    QTest::newRow("all tables, all options") << all << all << true << 100 << true << 0;
    QTest::newRow("all tables, no options") << all << all << false << 100 << true << 0;
    QTest::newRow("all tables, batches of 1") << all << all << true << 1 << true << 0;
    QTest::newRow("all tables, batches of 3, one after the other") << all << all << true << 3 << false << 0;
    QTest::newRow("all tables, read for the whole database") << all << all << true << 100 << true << 1;
    QTest::newRow("all tables, whole database, one after the other") << all << all << false << 100 << false << 1;
    QTest::newRow("one table") << QStringLiteral("Products") << QStringLiteral("Products") << true << 100 << true << 0;
    QTest::newRow("one table, whole database asked for") << QStringLiteral("Products") << QStringLiteral("Products") << true << 100 << true << 1;
    QTest::newRow("one table, other names") << QStringLiteral("Orders") << QStringLiteral("Order Details") << false << 100 << true << 0;
    QTest::newRow("one table, unknown on one side") << QStringLiteral("Shippers") << QStringLiteral("Shippers") << false << 100 << true << 0;
}

void TestCompareEngine::sameAsTheFillers()
{
    QFETCH(QString, table1);
    QFETCH(QString, table2);
    QFETCH(bool, options);
    QFETCH(int, batchSize);
    QFETCH(bool, parallel);
    QFETCH(int, databaseReadFrom);
    const CompareOptions chosen = options ? CompareOptions{true, true, true} : CompareOptions{};
    CompareTuning tuning;
    tuning.batchSize = batchSize;
    tuning.parallelSides = parallel;
    tuning.databaseReadFrom = databaseReadFrom;
    const Result engine = runEngine(m_sa, Current, m_sa, LastYear, table1, table2, chosen, tuning);
    const Result literal = runLiteral(m_sa, Current, m_sa, LastYear, table1, table2, chosen);
    QCOMPARE(engine.messages, QStringList());
    QCOMPARE(literal.messages, QStringList());
    QCOMPARE(engine.rows1, literal.rows1);
    QCOMPARE(engine.rows2, literal.rows2);
    QCOMPARE(engine.steps, literal.steps);
    QCOMPARE(engine.table1, literal.table1);
    QCOMPARE(engine.table2, literal.table2);
    QCOMPARE(engine.outcome, CompareOutcome::Finished);
    QVERIFY(engine.rows1.size() > 1);
}

// What the demo's two versions are known to differ in.
void TestCompareEngine::theDifferencesShow()
{
    const QString all = QStringLiteral("(All Tables)");
    const Result r = runEngine(m_sa, Current, m_sa, LastYear, all, all, {true, true, true});
    QCOMPARE(r.outcome, CompareOutcome::Finished);
    QCOMPARE(r.steps.last(), QStringLiteral("9 Finished"));
    // Headings in their order, on both sides.
    auto firstStarting = [](const QStringList& rows, const QString& start) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].startsWith(start))
                return i;
        return qsizetype(-1);
    };
    // Headings in their order, on both sides.
    for (const QStringList& rows : {r.rows1, r.rows2}) {
        QCOMPARE(firstStarting(rows, QStringLiteral("Indexes|2|")), 0);
        QVERIFY(firstStarting(rows, QStringLiteral("Constraints|1|")) > 0);
        QVERIFY(firstStarting(rows, QStringLiteral("Constraints|1|")) < firstStarting(rows, QStringLiteral("Foreign Keys|3|")));
        QVERIFY(firstStarting(rows, QStringLiteral("Foreign Keys|3|")) < firstStarting(rows, QStringLiteral("Table: ")));
    }
    // A check whose text changed: unmatched on both sides; one that did not: matched.
    QVERIFY(r.rows1.contains(row(QStringLiteral("CK_Products_UnitPrice"), 6, {QStringLiteral("Products"), QStringLiteral("(UnitPrice >= 0)")})));
    QVERIFY(r.rows2.contains(row(QStringLiteral("CK_Products_UnitPrice"), 6, {QStringLiteral("Products"), QStringLiteral("(UnitPrice > 0)")})));
    QVERIFY(r.rows1.contains(row(QStringLiteral("CK_Quantity"), 5, {QStringLiteral("Order Details"), QStringLiteral("(Quantity > 0)")})));
    // A two-column primary key: two matched rows carrying the index and table names.
    QVERIFY(r.rows1.contains(row(QStringLiteral("PK_Order_Details"), 5, {QStringLiteral("Order Details"), QStringLiteral("OrderID")})));
    QVERIFY(r.rows1.contains(row(QStringLiteral("PK_Order_Details"), 5, {QStringLiteral("Order Details"), QStringLiteral("ProductID")})));
    // A foreign key of this year only.
    QVERIFY(r.rows1.contains(row(QStringLiteral("FK_Orders_Shippers"), 6, {QStringLiteral("Orders"), QStringLiteral("ShipVia"), QStringLiteral("Shippers"), QStringLiteral("ShipperID")})));
    // Shippers exists only now, CustomerNotes only last year; a column whose type changed.
    const QStringList tableHead = {QStringLiteral("Data type"), QStringLiteral("Nullable"), QStringLiteral("Foreign key")};
    QVERIFY(r.rows1.contains(row(QStringLiteral("Table: Shippers"), 4, tableHead)));
    QCOMPARE(firstStarting(r.rows2, QStringLiteral("Table: Shippers|")), qsizetype(-1));
    QVERIFY(r.rows2.contains(row(QStringLiteral("Table: CustomerNotes"), 4, tableHead)));
    QVERIFY(r.rows1.contains(row(QStringLiteral("Phone"), 6, {QStringLiteral("Phonenumber"), QStringLiteral("Yes")})));
    QVERIFY(r.rows1.contains(row(QStringLiteral("CategoryID"), 5, {QStringLiteral("Integer")})));
    QCOMPARE(r.table1, QString());
    QCOMPARE(r.table2, QStringLiteral("CustomerNotes"));
}

void TestCompareEngine::awkwardNames_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("db1");
    QTest::addColumn<QString>("db2");
    // Names that are patterns to sp_columns, brackets, a long check, a two-column foreign key.
    QTest::newRow("pattern names") << QStringLiteral("catalog_names") << QStringLiteral("browser")
                                   << QStringLiteral("secret") << QStringLiteral("Names") << QStringLiteral("Wide");
    // Quotes, commas, markup and text beyond ASCII in table and column names.
    QTest::newRow("markup and non-ASCII") << QStringLiteral("compare_names") << QStringLiteral("sa")
                                          << QStringLiteral("names-pw") << QStringLiteral("NamesA") << QStringLiteral("NamesB");
}

// Batched on one connection, each table's rows are still what its own statements return.
void TestCompareEngine::awkwardNames()
{
    QFETCH(QString, fixture);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, db1);
    QFETCH(QString, db2);
    const QString cs = test::connectionString(fixture, user, password);
    QVERIFY2(!cs.isEmpty(), qPrintable(test::missingServer(fixture)));
    const QString all = QStringLiteral("(All Tables)");
    for (int batchSize : {100, 2}) {
        CompareTuning tuning;
        tuning.batchSize = batchSize;
        tuning.databaseReadFrom = batchSize == 2 ? 1 : 0;
        const Result engine = runEngine(cs, db1, cs, db2, all, all, {true, true, true}, tuning);
        const Result literal = runLiteral(cs, db1, cs, db2, all, all, {true, true, true});
        QCOMPARE(engine.messages, literal.messages);
        QCOMPARE(engine.rows1, literal.rows1);
        QCOMPARE(engine.rows2, literal.rows2);
        QCOMPARE(engine.steps, literal.steps);
        QVERIFY(engine.rows1.size() > 4);
    }
}

// One login per side; one batch for the detail, one for the names, then the definitions in
// batches.
void TestCompareEngine::roundTrips()
{
    const QString all = QStringLiteral("(All Tables)");
    for (int batchSize : {100, 2}) {
        CompareTuning tuning;
        tuning.batchSize = batchSize;
        tuning.databaseReadFrom = 0;
        const Result r = runEngine(m_sa, Current, m_sa, LastYear, all, all, {true, true, true}, tuning);
        QCOMPARE(r.messages, QStringList());
        for (int side = 0; side < 2; ++side) {
            QCOMPARE(r.statistics.logins[side], qint64(1));
            const qint64 tables = r.statistics.tables[side];
            QVERIFY(tables >= 7);
            QCOMPARE(r.statistics.batches[side], 2 + (tables + batchSize - 1) / batchSize);
            // The detail's three, the version and the table list, three a table.
            QCOMPARE(r.statistics.statements[side], 5 + 3 * tables);
        }
    }
    // Read for the whole database: one batch of sp_columns for each owner (dbo and clerk now,
    // dbo alone last year), the key columns and the foreign keys, whatever the number of tables.
    CompareTuning tuning;
    tuning.databaseReadFrom = 1;
    const Result r = runEngine(m_sa, Current, m_sa, LastYear, all, all, {true, true, true}, tuning);
    QCOMPARE(r.messages, QStringList());
    for (int side = 0; side < 2; ++side) {
        QCOMPARE(r.statistics.databaseReads[side], qint64(1));
        QCOMPARE(r.statistics.batches[side], qint64(3));
        QCOMPARE(r.statistics.statements[side], qint64(5 + (side == 0 ? 2 : 1) + 2));
    }
}

// A login that may not open one side's database: the fillers' own permission row and message.
void TestCompareEngine::refusedDatabase()
{
    QVERIFY(!m_clerk.isEmpty());
    const QString all = QStringLiteral("(All Tables)");
    const QString payroll = QStringLiteral("Payroll");
    const Result engine = runEngine(m_clerk, Current, m_clerk, payroll, all, all, {true, true, true});
    const Result literal = runLiteral(m_clerk, Current, m_clerk, payroll, all, all, {true, true, true});
    QCOMPARE(engine.messages, literal.messages);
    QCOMPARE(engine.messages.size(), 1);
    QVERIFY(engine.messages[0].startsWith(QStringLiteral("You don't have permission")));
    QCOMPARE(engine.rows1, literal.rows1);
    QCOMPARE(engine.rows2, literal.rows2);
    QCOMPARE(engine.steps, literal.steps);
    QVERIFY(engine.rows2.contains(row(QString(), 6, {QStringLiteral("<No Permission>")})));
}

void TestCompareEngine::oneStatementFailsInABatch_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<bool>("rowsChange");
    QTest::addColumn<int>("batchSize");
    using Failure = test::FailingStatementProxy::Failure;
    const QString primaryKey = QStringLiteral("SELECT CONVERT(sysname,syscolumns.name) ColName ");
    const QString foreignKey = QStringLiteral("SELECT syscolumns.name AS ColName, ");
    for (const int batchSize : {100, 3, 1}) {
        for (const int failure : {int(Failure::BatchAborting), int(Failure::StatementOnly)}) {
            const char* kind = failure == int(Failure::BatchAborting) ? "batch" : "statement";
            QTest::addRow("primary key, error ending the %s, batches of %d", kind, batchSize)
                << failure << primaryKey << QStringLiteral("Customers")
                << QStringLiteral("FindTablePrimaryKey") << false << batchSize;
            QTest::addRow("foreign keys, error ending the %s, batches of %d", kind, batchSize)
                << failure << foreignKey << QStringLiteral("Orders")
                << QStringLiteral("FindTableForeignKey") << true << batchSize;
        }
        // sp_columns is too short a statement for the PRINT that stands for an error of the
        // statement alone, and a procedure's error comes in other tokens: the batch's error only.
        QTest::addRow("columns, error ending the batch, batches of %d", batchSize)
            << int(Failure::BatchAborting) << QStringLiteral("sp_columns N'")
            << QStringLiteral("Order Details") << QStringLiteral("FillLvTblDef") << true
            << batchSize;
    }
}

// One catalog statement of one table fails on system 1, wherever it is sent: only that table
// fails, reported as the table's own fetch reports it, and every other table's rows are what its
// own statements return.
void TestCompareEngine::oneStatementFailsInABatch()
{
    QFETCH(int, failure);
    QFETCH(QString, prefix);
    QFETCH(QString, table);
    QFETCH(QString, procedure);
    QFETCH(bool, rowsChange);
    QFETCH(int, batchSize);
    using Failure = test::FailingStatementProxy::Failure;
    const int port = test::serverPort(Demo);
    QVERIFY2(port > 0, qPrintable(test::missingServer(Demo)));
    test::FailingStatementProxy proxy(port, prefix, table, Failure(failure));
    QVERIFY(proxy.port() > 0);
    const QString failing =
        ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(proxy.port()),
                                    QStringLiteral("sa"), QStringLiteral("Demo-sa-2000"));
    const QString all = QStringLiteral("(All Tables)");
    CompareTuning tuning;
    tuning.batchSize = batchSize;
    const Result engine =
        runEngine(failing, Current, m_sa, LastYear, all, all, {true, true, true}, tuning);
    const int engineRewrites = proxy.rewrites();
    const Result literal =
        runLiteral(failing, Current, m_sa, LastYear, all, all, {true, true, true});
    // The engine's batch and its fetch of the table alone, then the filler's own statement.
    QVERIFY2(engineRewrites >= 2, qPrintable(QString::number(engineRewrites)));
    QVERIFY(proxy.rewrites() > engineRewrites);
    if (Failure(failure) == Failure::StatementOnly)
        QVERIFY(proxy.errorsSent() >= 3);
    QCOMPARE(literal.messages.size(), 1);
    QVERIFY2(literal.messages[0].contains(procedure), qPrintable(literal.messages[0]));
    QCOMPARE(engine.messages, literal.messages);
    QCOMPARE(engine.rows1, literal.rows1);
    QCOMPARE(engine.rows2, literal.rows2);
    QCOMPARE(engine.steps, literal.steps);
    QCOMPARE(engine.outcome, CompareOutcome::Finished);
    // Against the same comparison without the failure, only rows of the failing table differ
    // (on system 2 too, whose partners they are).
    const Result clean = runLiteral(m_sa, Current, m_sa, LastYear, all, all, {true, true, true});
    QCOMPARE(clean.messages, QStringList());
    // The rows of the failing table's section (its heading up to the next table's), and the rest.
    const auto split = [&table](const QStringList& rows, QStringList& section, QStringList& rest) {
        bool inside = false;
        for (const QString& line : rows) {
            if (line.startsWith(QStringLiteral("Table: ")))
                inside = line.section(QLatin1Char('|'), 0, 0) == QStringLiteral("Table: ") + table;
            (inside ? section : rest) << line;
        }
    };
    bool differing = false;
    for (const auto& [failed, expected] :
         {std::pair(&engine.rows1, &clean.rows1), std::pair(&engine.rows2, &clean.rows2)}) {
        QStringList failedSection, failedRest, expectedSection, expectedRest;
        split(*failed, failedSection, failedRest);
        split(*expected, expectedSection, expectedRest);
        QVERIFY(!expectedSection.isEmpty());
        QCOMPARE(failedRest, expectedRest);
        differing = differing || failedSection != expectedSection;
    }
    // A lost key mark shows only in the definition holder; lost foreign keys or columns show in
    // the rows.
    QCOMPARE(differing, rowsChange);
}

// A server of its own that is stopped once the first table has been written.
void TestCompareEngine::serverStoppedPartWay()
{
    QProcess server;
    server.setProgram(QStringLiteral(KELVARO_BINARY_DIR "/testserver/kelvaro-testserver"));
    server.setArguments({QStringLiteral("--fixture"), QStringLiteral(KELVARO_SOURCE_DIR "/testserver/fixtures/demo.sql"),
                         QStringLiteral("--latency-ms"), QStringLiteral("20")});
    server.start();
    QVERIFY(server.waitForStarted());
    QVERIFY(server.waitForReadyRead(30000));
    const QString line = QString::fromLatin1(server.readLine()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("listening on 127.0.0.1:")), qPrintable(line));
    const QString port = line.section(QLatin1Char(':'), 1);
    const QString cs = ConnectionString::forServer(QStringLiteral("127.0.0.1,") + port, QStringLiteral("sa"),
                                                   QStringLiteral("Demo-sa-2000"));
    const QString all = QStringLiteral("(All Tables)");
    CompareTuning tuning;
    tuning.batchSize = 1;
    bool stopped = false;
    int rowsAtStop = 0;
    const Result r = runEngine(cs, Current, cs, LastYear, all, all, {true, true, true}, tuning,
                               [&](const ItemList& lv1) {
                                   if (!stopped && lv1.rowCount() > 0
                                       && test::describeRows(lv1).filter(QRegularExpression(QStringLiteral("^Table: "))).size() > 0) {
                                       stopped = true;
                                       rowsAtStop = lv1.rowCount();
                                       server.kill();
                                       server.waitForFinished();
                                   }
                               });
    QVERIFY(stopped);
    QCOMPARE(r.outcome, CompareOutcome::Failed);
    QCOMPARE(r.messages.size(), 1);
    QVERIFY2(r.messages[0].contains(QStringLiteral("FillLvTblDef")), qPrintable(r.messages[0]));
    QVERIFY(!r.steps.contains(QStringLiteral("9 Finished")));
    // What was written stays; the run stopped soon after, not with every table unmatched.
    QVERIFY(r.rows1.size() >= rowsAtStop);
    QVERIFY2(r.rows1.filter(QRegularExpression(QStringLiteral("^Table: "))).size() < 7, qPrintable(r.rows1.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestCompareEngine)
#include "tst_compare_engine.moc"
