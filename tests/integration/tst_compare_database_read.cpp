// The comparison's whole-database read of table definitions (a statement a kind) against the
// statements of each table, which stay its fallback and are the oracle here: on every database
// of every fixture server of the project and on generated schemas (every column type, alias
// types, identities, many owners, keys of several columns, names that need quoting), both
// flavours, the holders, messages and icons are the same; a read that fails, a table the
// answers miss and a plan too small for it fall back to the tables' own statements without a
// word.
#include "core/browser/ItemList.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CatalogCompareSource.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/ProgressRecorder.h"
#include "core/shell/ProgramValues.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "support/FailingStatementProxy.h"
#include "support/FixtureServer.h"
#include "support/LiteralCompare.h"
#include "support/RecordingSink.h"
#include "support/TestServer.h"
#include "support/VariedSchema.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace kelvaro;

namespace {

struct Fetched {
    QStringList holders;   // "== owner.name" and then the holder's rows, table after table
    QStringList messages;
    CompareStatistics statistics;
    qsizetype tables = 0;
};

// The tables of the database as the comparison's table list gives them.
QList<TableRef> listTables(CatalogCompareSource& source)
{
    QStringList names, none;
    source.fetchTableNames(names, none);
    QStringList owners, noOwners;
    source.tableOwners(owners, noOwners);
    QList<TableRef> tables;
    for (qsizetype i = 0; i < names.size(); ++i)
        tables << TableRef(owners.value(i), names[i]);
    return tables;
}

enum class Listing { Listed, Chosen };

// Every table of the database (its first `keep`), plus `extra`, fetched through a one-sided
// comparison source: after its table list, as in a comparison of all tables, or chosen from
// another source's list, as in a comparison of tables picked by the user.
Fetched fetchAll(const QString& cs, const QString& database, int databaseReadFrom,
                 const QList<TableRef>& extra = {}, qsizetype keep = -1,
                 Listing listing = Listing::Listed, int databaseReadOwners = CompareTuning().databaseReadOwners)
{
    DBConnection conn;
    conn.setServer(QStringLiteral("oracle"));
    conn.setConnectionString(cs);
    conn.setDatabase(database);
    test::RecordingSink sink;
    CompareTuning tuning;
    tuning.databaseReadFrom = databaseReadFrom;
    tuning.databaseReadOwners = databaseReadOwners;
    CatalogCompareSource source(conn, sink, tuning, [] {});
    QList<TableRef> plan;
    if (listing == Listing::Listed) {
        plan = listTables(source);
    } else {
        CatalogCompareSource lister(conn, sink, tuning, [] {});
        plan = listTables(lister);
    }
    if (keep >= 0)
        plan = plan.mid(0, keep);
    plan += extra;
    source.planTables(plan, {});
    Fetched out;
    out.tables = plan.size();
    for (const TableRef& table : plan) {
        ItemList holder;
        source.fetchTable(1, table, holder);
        out.holders << QStringLiteral("== ") + table.owner + QLatin1Char('.') + table.name;
        out.holders += test::describeRows(holder);
    }
    out.messages = sink.texts();
    source.addStatistics(out.statistics);
    return out;
}

// sa's password as the fixture sets it; every server has sa, with no password until then.
QString saPassword(const QString& script)
{
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    static const QRegularExpression login(
        QStringLiteral("^CREATE LOGIN sa WITH PASSWORD = '((?:[^']|'')*)'"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const auto match = login.match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"))
                            : QString();
}

QStringList databasesOf(const QString& cs)
{
    OdbcConnection connection;
    connection.open(cs);
    OdbcStatement recordset(connection);
    recordset.execute(CatalogStatements::DatabaseQuery());
    QStringList names;
    while (recordset.fetch())
        names << recordset.text(0);
    return names;
}

void compareBothWays(const QString& cs, const QString& database)
{
    const Fetched own = fetchAll(cs, database, 0);
    const Fetched whole = fetchAll(cs, database, 1);
    QCOMPARE(whole.messages, own.messages);
    QCOMPARE(whole.holders, own.holders);
    // Tables of many owners: one sp_columns for all of them.
    const Fetched allOwners = fetchAll(cs, database, 1, {}, -1, Listing::Listed, 1);
    QCOMPARE(allOwners.messages, own.messages);
    QCOMPARE(allOwners.holders, own.holders);
    QCOMPARE(own.statistics.databaseReads[0], qint64(0));
    if (own.tables == 0)
        return;
    // The refused database has no table list, and nothing is read for it.
    if (own.messages.isEmpty())
        QCOMPARE(whole.statistics.databaseReads[0], qint64(1));
    QVERIFY2(whole.statistics.statements[0] < own.statistics.statements[0]
                 || own.tables < 2,
             qPrintable(QStringLiteral("%1 statements against %2")
                            .arg(whole.statistics.statements[0])
                            .arg(own.statistics.statements[0])));
}

const QString Demo = QStringLiteral("demo");
const QString DemoPassword = QStringLiteral("Demo-sa-2000");
const QString Current = QStringLiteral("OrderEntry");

} // namespace

class TestCompareDatabaseRead : public QObject {
    Q_OBJECT
private slots:
    void everyFixture_data();
    void everyFixture();
    void generatedSchemas_data();
    void generatedSchemas();
    void readFailsFallsBack_data();
    void readFailsFallsBack();
    void tablesTheAnswersMiss();
    void fewTablesOfMany();
    void threeRoundTripsASide_data();
    void threeRoundTripsASide();
};

void TestCompareDatabaseRead::everyFixture_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("password");
    QStringList scripts;
    for (const QString& dir : {QStringLiteral(KELVARO_SOURCE_DIR "/testserver/fixtures"),
                               QStringLiteral(KELVARO_SOURCE_DIR "/tests/integration/fixtures")})
        for (const QFileInfo& script : QDir(dir).entryInfoList({QStringLiteral("*.sql")}, QDir::Files))
            scripts << script.absoluteFilePath();
    QVERIFY(scripts.size() >= 10);
    for (const QString& script : scripts) {
        const QString name = QFileInfo(script).completeBaseName();
        QTest::newRow(qPrintable(name)) << name << saPassword(script);
    }
}

// Every database of every fixture, as sa: the same holders both ways.
void TestCompareDatabaseRead::everyFixture()
{
    QFETCH(QString, fixture);
    QFETCH(QString, password);
    const QString cs = test::connectionString(fixture, QStringLiteral("sa"), password);
    QVERIFY2(!cs.isEmpty(), qPrintable(test::missingServer(fixture)));
    const QStringList databases = databasesOf(cs);
    QVERIFY(!databases.isEmpty());
    for (const QString& database : databases) {
        compareBothWays(cs, database);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("in database ") + database));
    }
}

void TestCompareDatabaseRead::generatedSchemas_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("tables");
    for (const int version : {2000, 2019}) {
        for (const quint32 seed : {1u, 2u, 3u, 20270102u})
            QTest::addRow("%d, seed %u", version, seed) << version << seed << 40;
        // Past the program's own threshold: its default choice against per table.
        QTest::addRow("%d, seed 9, 250 tables", version) << version << 9u << 250;
    }
}

void TestCompareDatabaseRead::generatedSchemas()
{
    QFETCH(int, version);
    QFETCH(quint32, seed);
    QFETCH(int, tables);
    test::FixtureServer server;
    QVERIFY2(server.startScript(test::variedSchemaFixture(version, seed, tables), version),
             qPrintable(server.error()));
    const QString cs = ConnectionString::forServer(server.address(), QStringLiteral("sa"),
                                                   test::VariedPassword);
    compareBothWays(cs, test::VariedDatabaseName);
    if (tables > CompareTuning().databaseReadFrom) {
        const Fetched byDefault = fetchAll(cs, test::VariedDatabaseName, CompareTuning().databaseReadFrom);
        QCOMPARE(byDefault.statistics.databaseReads[0], qint64(1));
        QCOMPARE(byDefault.holders, fetchAll(cs, test::VariedDatabaseName, 0).holders);
    }
}

void TestCompareDatabaseRead::readFailsFallsBack_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("failure");
    using Failure = test::FailingStatementProxy::Failure;
    const QString keys = CatalogStatements::AllPrimaryKeysQuery().left(40);
    const QString foreign = CatalogStatements::AllForeignKeysQuery().left(40);
    QTest::newRow("key columns, the batch ends") << keys << QStringLiteral("'U'") << int(Failure::BatchAborting);
    QTest::newRow("key columns, the statement alone") << keys << QStringLiteral("'U'") << int(Failure::StatementOnly);
    QTest::newRow("foreign keys, the batch ends") << foreign << QStringLiteral("'U'") << int(Failure::BatchAborting);
}

// A whole-database statement that fails: the tables are read by their own statements, with
// the holders and messages they always gave.
void TestCompareDatabaseRead::readFailsFallsBack()
{
    QFETCH(QString, prefix);
    QFETCH(QString, table);
    QFETCH(int, failure);
    const int port = test::serverPort(Demo);
    QVERIFY2(port > 0, qPrintable(test::missingServer(Demo)));
    test::FailingStatementProxy proxy(port, prefix, table, test::FailingStatementProxy::Failure(failure));
    QVERIFY(proxy.port() > 0);
    const QString failing = ConnectionString::forServer(
        QStringLiteral("127.0.0.1,") + QString::number(proxy.port()), QStringLiteral("sa"), DemoPassword);
    const QString cs = test::connectionString(Demo, QStringLiteral("sa"), DemoPassword);
    const Fetched whole = fetchAll(failing, Current, 1);
    QVERIFY(proxy.rewrites() > 0);
    const Fetched own = fetchAll(cs, Current, 0);
    QCOMPARE(whole.messages, QStringList());
    QCOMPARE(whole.holders, own.holders);
    QCOMPARE(whole.statistics.databaseReads[0], qint64(0));
}

// Tables planned but not in the answers (a name the list did not give, a table of another
// owner of that name) are read by their own statements, as the fillers would read them.
void TestCompareDatabaseRead::tablesTheAnswersMiss()
{
    const QString cs = test::connectionString(Demo, QStringLiteral("sa"), DemoPassword);
    QVERIFY2(!cs.isEmpty(), qPrintable(test::missingServer(Demo)));
    const QList<TableRef> extra = {TableRef(QStringLiteral("dbo"), QStringLiteral("NoSuchTable")),
                                   TableRef(QStringLiteral("clerk"), QStringLiteral("Customers")),
                                   TableRef(QStringLiteral("dbo"), QStringLiteral("customers"))};
    const Fetched own = fetchAll(cs, Current, 0, extra);
    const Fetched whole = fetchAll(cs, Current, 1, extra);
    QCOMPARE(whole.messages, own.messages);
    QCOMPARE(whole.holders, own.holders);
    QCOMPARE(whole.statistics.databaseReads[0], qint64(1));
    // The missed tables' own three statements, besides the read.
    QVERIFY(whole.holders.contains(QStringLiteral("== dbo.NoSuchTable")));
    DBConnection conn;
    conn.setConnectionString(cs);
    ItemList alone;
    test::RecordingSink sink;
    conn.FillLvTblDef(alone, Current, TableRef(QStringLiteral("dbo"), QStringLiteral("NoSuchTable")), sink);
    const qsizetype at = whole.holders.indexOf(QStringLiteral("== dbo.NoSuchTable"));
    QCOMPARE(whole.holders.mid(at + 1, alone.rowCount()), test::describeRows(alone));
}

// A few tables of a database are read by their own statements: the whole catalog would cost
// more. The table list tells the database's size; without it the server is asked.
void TestCompareDatabaseRead::fewTablesOfMany()
{
    const QString cs = test::connectionString(Demo, QStringLiteral("sa"), DemoPassword);
    QVERIFY2(!cs.isEmpty(), qPrintable(test::missingServer(Demo)));
    const Fetched all = fetchAll(cs, Current, 1);
    QVERIFY(all.tables >= 8);
    const Fetched quarter = fetchAll(cs, Current, 1, {}, (all.tables + 3) / 4);
    QCOMPARE(quarter.statistics.databaseReads[0], qint64(1));
    const Fetched fewer = fetchAll(cs, Current, 1, {}, all.tables / 4 - 1);
    QCOMPARE(fewer.statistics.databaseReads[0], qint64(0));
    QCOMPARE(fewer.holders, fetchAll(cs, Current, 0, {}, all.tables / 4 - 1).holders);

    const Fetched chosen = fetchAll(cs, Current, 1, {}, -1, Listing::Chosen);
    QCOMPARE(chosen.statistics.databaseReads[0], qint64(1));
    QCOMPARE(chosen.holders, all.holders);
    const Fetched oneChosen = fetchAll(cs, Current, 1, {}, 1, Listing::Chosen);
    QCOMPARE(oneChosen.statistics.databaseReads[0], qint64(0));
    QCOMPARE(oneChosen.holders, all.holders.mid(0, oneChosen.holders.size()));
}

void TestCompareDatabaseRead::threeRoundTripsASide_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("db1");
    QTest::addColumn<QString>("db2");
    QTest::newRow("2000: owners are users") << Demo << DemoPassword << Current
                                            << QStringLiteral("OrderEntry_v1");
    QTest::newRow("2019: owners are schemas") << QStringLiteral("schemas") << QString()
                                              << QStringLiteral("Harbor") << QStringLiteral("HarborNext");
}

// A whole comparison, all tables and all details: the detail batch (which asks the server's
// version too), the table list and the definitions, on either kind of server.
void TestCompareDatabaseRead::threeRoundTripsASide()
{
    QFETCH(QString, fixture);
    QFETCH(QString, password);
    QFETCH(QString, db1);
    QFETCH(QString, db2);
    const QString cs = test::connectionString(fixture, QStringLiteral("sa"), password);
    QVERIFY2(!cs.isEmpty(), qPrintable(test::missingServer(fixture)));
    DBConnection c1, c2;
    for (auto [conn, db] : {std::pair{&c1, db1}, std::pair{&c2, db2}}) {
        conn->setServer(QStringLiteral("oracle"));
        conn->setConnectionString(cs);
        conn->setDatabase(db);
        conn->setTable(QStringLiteral("(All Tables)"));
    }
    ProgramValues values;
    test::RecordingSink sink;
    CompareEngine engine(c1, c2, values, sink);
    engine.setOptions({true, true, true});
    CompareTuning tuning;
    tuning.databaseReadFrom = 1;
    engine.setTuning(tuning);
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    QCOMPARE(engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("one"), QStringLiteral("two")),
             CompareOutcome::Finished);
    QCOMPARE(sink.texts(), QStringList());
    for (int side = 0; side < 2; ++side) {
        QCOMPARE(engine.statistics().logins[side], qint64(1));
        QCOMPARE(engine.statistics().databaseReads[side], qint64(1));
        QCOMPARE(engine.statistics().batches[side], qint64(3));
    }
}

QTEST_GUILESS_MAIN(TestCompareDatabaseRead)
#include "tst_compare_database_read.moc"
