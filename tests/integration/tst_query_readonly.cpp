// kelvaro-servers: query_writes
// Statements that write, run through the query window's execution path as if the SELECT guard
// had misjudged them: the transaction they run in is rolled back, so a second connection finds
// the table as it was; one that ends that transaction itself is reported and its rows are not
// shown. And the writes the guard refuses are real ones: the server, reading numbers and the
// driver rewriting braces as they do against SQL Server, runs them.
#include "core/browser/ItemList.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/query/QueryRunner.h"
#include "core/query/SelectGuard.h"
#include "core/query/TransactionEnded.h"
#include "support/TestServer.h"

#include <QtTest>

using namespace kelvaro;

namespace {

const QString Fixture = QStringLiteral("query_writes");

QString saString()
{
    return test::connectionString(Fixture, QStringLiteral("sa"), QStringLiteral("Writes-sa-1"));
}

// "id=v" for every row, as a connection of its own reads the table.
QString tableSeenElsewhere()
{
    OdbcConnection other;
    other.open(saString(), QStringLiteral("Ledger"));
    OdbcStatement st(other);
    st.execute(QStringLiteral("SELECT id, v FROM Counter ORDER BY id"));
    QStringList rows;
    while (st.fetch())
        rows << st.text(0) + QLatin1Char('=') + st.text(1);
    return rows.join(QLatin1Char(' '));
}

} // namespace

class TestQueryReadOnly : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runsInsideTransaction();
    void writeRolledBack_data();
    void writeRolledBack();
    void closeRollsBack();
    void writeOutsideTransactionIsSeen();
    void endedTransactionReported_data();
    void endedTransactionReported();
    void refusedWritesAreRealWrites_data();
    void refusedWritesAreRealWrites();
};

void TestQueryReadOnly::initTestCase()
{
    QVERIFY2(!saString().isEmpty(), qPrintable(test::missingServer(Fixture)));
    QCOMPARE(tableSeenElsewhere(), QStringLiteral("1=10"));
}

void TestQueryReadOnly::runsInsideTransaction()
{
    ItemList grid;
    QCOMPARE(QueryRunner::run(QueryRunner::Request{saString(), QStringLiteral("Ledger"),
                                                   QStringLiteral("SELECT @@TRANCOUNT"), 0, 15},
                              grid),
             qint64(1));
    QCOMPARE(grid.text(0), QStringLiteral("1"));
}

void TestQueryReadOnly::writeRolledBack_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("seenInside");   // the first cell the statement's own result shows; empty: it fails
    QTest::newRow("update then select") << "SELECT 1 UPDATE Counter SET v = v + 1 SELECT v FROM Counter WHERE id = 1" << "1";
    QTest::newRow("select after the update") << "UPDATE Counter SET v = v + 1 SELECT v FROM Counter WHERE id = 1" << "11";
    QTest::newRow("insert then count") << "INSERT INTO Counter VALUES (2, 20) SELECT COUNT(*) FROM Counter" << "2";
    QTest::newRow("delete then count") << "DELETE FROM Counter SELECT COUNT(*) AS n FROM Counter" << "0";
    QTest::newRow("update then a failing select") << "UPDATE Counter SET v = 99 SELECT CONVERT(int, 'x')" << "";
}

void TestQueryReadOnly::writeRolledBack()
{
    QFETCH(QString, statement);
    QFETCH(QString, seenInside);
    // The guard refuses every one of them; here they are sent all the same.
    QVERIFY(!SelectGuard::isSingleSelect(statement));

    ItemList grid;
    QueryRunner::Request request{saString(), QStringLiteral("Ledger"), statement, 0, 15};
    try {
        QueryRunner::run(request, grid);
        QVERIFY2(!seenInside.isEmpty(), "the failing statement succeeded");
        QCOMPARE(grid.text(0), seenInside);
    } catch (const DbError& e) {
        QVERIFY2(seenInside.isEmpty(), qPrintable(QString::number(e.number()) + QLatin1Char(' ') + e.description()));
    }
    QCOMPARE(tableSeenElsewhere(), QStringLiteral("1=10"));
}

void TestQueryReadOnly::closeRollsBack()
{
    // A connection with autocommit off that closes without a rollback of its own.
    OdbcConnection conn;
    conn.open(saString(), QStringLiteral("Ledger"));
    conn.setAutoCommit(false);
    {
        OdbcStatement st(conn);
        st.execute(QStringLiteral("UPDATE Counter SET v = 50"));
        st.execute(QStringLiteral("SELECT v FROM Counter"));
        QVERIFY(st.fetch());
        QCOMPARE(st.text(0), QStringLiteral("50"));
    }
    conn.close();
    QCOMPARE(tableSeenElsewhere(), QStringLiteral("1=10"));
}

void TestQueryReadOnly::writeOutsideTransactionIsSeen()
{
    // The control: the same kind of write with autocommit on does reach the table, so the tests
    // above see the rollback at work and not a server that keeps nothing.
    OdbcConnection conn;
    conn.open(saString(), QStringLiteral("Ledger"));
    OdbcStatement st(conn);
    st.execute(QStringLiteral("UPDATE Counter SET v = 12"));
    QCOMPARE(tableSeenElsewhere(), QStringLiteral("1=12"));
    st.execute(QStringLiteral("UPDATE Counter SET v = 10"));
    QCOMPARE(tableSeenElsewhere(), QStringLiteral("1=10"));
}

void TestQueryReadOnly::endedTransactionReported_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("count");       // @@TRANCOUNT after the statement
    QTest::addColumn<QString>("kept");    // the table as others see it afterwards
    QTest::newRow("commit after the select") << "SELECT v FROM Counter COMMIT" << 0 << "1=10";
    QTest::newRow("rollback after the select") << "SELECT v FROM Counter ROLLBACK" << 0 << "1=10";
    QTest::newRow("a transaction begun") << "SELECT v FROM Counter BEGIN TRAN" << 2 << "1=10";
    QTest::newRow("delete and commit glued to numbers")
        << "SELECT * FROM [Counter] WHERE [Counter].[v] = 1eDELETE FROM Counter WHERE 1 = 1eCOMMIT" << 0 << "";
    QTest::newRow("commit before a failing select")
        << "UPDATE Counter SET v = 11 COMMIT SELECT CONVERT(int, 'x')" << 0 << "1=11";
}

void TestQueryReadOnly::endedTransactionReported()
{
    QFETCH(QString, statement);
    QFETCH(int, count);
    QFETCH(QString, kept);
    QVERIFY(!SelectGuard::isSingleSelect(statement));

    ItemList grid;
    grid.addColumn(QStringLiteral("earlier"));
    bool reported = false;
    try {
        QueryRunner::run(QueryRunner::Request{saString(), QStringLiteral("Ledger"), statement, 0, 15}, grid);
    } catch (const TransactionEnded& e) {
        reported = true;
        QCOMPARE(e.number(), ErrorCode::CommandFailed);
        QVERIFY2(e.description().contains(QStringLiteral("@@TRANCOUNT was %1 after it").arg(count)),
                 qPrintable(e.description()));
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // What a commit kept stays, and is put back for the next case.
    const QString seen = tableSeenElsewhere();
    OdbcConnection other;
    other.open(saString(), QStringLiteral("Ledger"));
    OdbcStatement restore(other);
    restore.execute(QStringLiteral("DELETE FROM Counter INSERT INTO Counter VALUES (1, 10)"));

    QVERIFY2(reported, "the statement's rows were shown as a read");
    QCOMPARE(grid.rowCount(), 0);
    QCOMPARE(grid.columnCount(), 0);
    QCOMPARE(seen, kept);
    // The connection is gone, and with it any transaction or lock it held.
    OdbcConnection writer;
    writer.open(saString(), QStringLiteral("Ledger"));
    OdbcStatement st(writer);
    st.setQueryTimeout(5);
    st.execute(QStringLiteral("UPDATE Counter SET v = 10"));
}

void TestQueryReadOnly::refusedWritesAreRealWrites_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("after");
    QTest::newRow("exponent without digits") << "SELECT 1eDELETE FROM Counter" << "";
    QTest::newRow("decimal point and empty exponent") << "SELECT 1.eUPDATE Counter SET v = 11" << "1=11";
    QTest::newRow("empty exponent with a sign") << "SELECT 1e+DELETE FROM Counter" << "";
    QTest::newRow("fraction with an empty exponent") << "SELECT .5eINSERT INTO Counter VALUES (2, 20)" << "1=10 2=20";
    QTest::newRow("in the conditions, with a commit")
        << "SELECT * FROM [Counter] WHERE [Counter].[v] = 1eDELETE FROM Counter WHERE 1 = 1eCOMMIT" << "";
    QTest::newRow("money before the keyword") << "SELECT $1DELETE FROM Counter" << "";
    // The driver ends the first comment at its first "*/", drops the "{" it then finds, and the
    // server's nested comment ends before the DELETE.
    QTest::newRow("brace in a nested comment") << "SELECT 1 /* /* */ *{/ DELETE FROM Counter -- */" << "";
}

// Sent as a client without the guard sends them (autocommit on), each of these writes; the guard
// refuses every one.
void TestQueryReadOnly::refusedWritesAreRealWrites()
{
    QFETCH(QString, statement);
    QFETCH(QString, after);
    QVERIFY(!SelectGuard::isSingleSelect(statement));
    {
        OdbcConnection conn;
        conn.open(saString(), QStringLiteral("Ledger"));
        OdbcStatement st(conn);
        try {
            st.execute(statement);
            while (st.nextResult()) {
            }
        } catch (const DbError& e) {
            // Without a transaction of its own the smuggled COMMIT is 3902, after the DELETE ran.
            QVERIFY2(e.hasNativeError(3902), qPrintable(e.description()));
        }
    }
    const QString seen = tableSeenElsewhere();
    OdbcConnection other;
    other.open(saString(), QStringLiteral("Ledger"));
    OdbcStatement restore(other);
    restore.execute(QStringLiteral("DELETE FROM Counter INSERT INTO Counter VALUES (1, 10)"));
    QCOMPARE(seen, after);
}

QTEST_GUILESS_MAIN(TestQueryReadOnly)
#include "tst_query_readonly.moc"
