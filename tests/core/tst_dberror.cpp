#include "core/odbc/DbError.h"

#include <QTest>

using namespace kelvaro;

class TestDbError : public QObject {
    Q_OBJECT
private slots:
    void errorNumbers_data();
    void errorNumbers();
    void refusalSaysWhy_data();
    void refusalSaysWhy();
};

void TestDbError::errorNumbers_data()
{
    using R = DiagnosticRecord;
    QTest::addColumn<QList<DiagnosticRecord>>("records");
    QTest::addColumn<bool>("connecting");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("refused");
    const R login{QStringLiteral("42000"), 18456, QStringLiteral("Login failed for user 'x'.")};
    const R db{QStringLiteral("42000"), 4060, QStringLiteral("Cannot open database")};
    const R conn{QStringLiteral("08001"), 0, QStringLiteral("Unable to connect to data source")};
    QTest::newRow("login rejected") << QList<R>{login, conn} << true << int(ErrorCode::LoginRejected) << false;
    QTest::newRow("database refused") << QList<R>{login, db, conn} << true << int(ErrorCode::Unspecified) << true;
    QTest::newRow("916 refused") << QList<R>{R{QStringLiteral("08004"), 916, {}}} << true
                                 << int(ErrorCode::Unspecified) << true;
    QTest::newRow("nothing listening") << QList<R>{R{QStringLiteral("08S01"), 20009, {}}, conn} << true
                                       << int(ErrorCode::Unspecified) << false;
    QTest::newRow("unknown host") << QList<R>{R{QStringLiteral("08001"), 20013, {}}} << true
                                  << int(ErrorCode::Unspecified) << false;
    QTest::newRow("login time-out") << QList<R>{R{QStringLiteral("HYT00"), 0, {}}} << true
                                    << int(ErrorCode::Unspecified) << false;
    QTest::newRow("statement time-out") << QList<R>{R{QStringLiteral("HYT00"), 0, {}}, R{QStringLiteral("HY008"), 0, {}}}
                                        << false << int(ErrorCode::Timeout) << false;
    QTest::newRow("cancelled") << QList<R>{R{QStringLiteral("HY008"), 0, {}}} << false << int(ErrorCode::Timeout) << false;
    QTest::newRow("bad object") << QList<R>{R{QStringLiteral("42S02"), 208, {}}} << false
                                << int(ErrorCode::CommandFailed) << false;
    QTest::newRow("syntax") << QList<R>{R{QStringLiteral("42000"), 102, {}}} << false
                            << int(ErrorCode::CommandFailed) << false;
    QTest::newRow("link lost") << QList<R>{R{QStringLiteral("08S01"), 20004, {}}} << false
                               << int(ErrorCode::Unspecified) << false;
    // FreeTDS tells a server gone while rows stream in as a mere message: EOF from the server.
    QTest::newRow("server gone part-way") << QList<R>{R{QStringLiteral("01000"), 20017, {}}} << false
                                          << int(ErrorCode::Unspecified) << false;
    // A refusal is told apart only while opening; a statement that meets 4060 has just failed.
    QTest::newRow("4060 in a statement") << QList<R>{db} << false << int(ErrorCode::Unspecified) << false;
}

void TestDbError::errorNumbers()
{
    QFETCH(QList<DiagnosticRecord>, records);
    QFETCH(bool, connecting);
    QFETCH(int, number);
    QFETCH(bool, refused);
    const DbError e = DbError::fromDiagnostics(
        records, connecting ? DbError::Phase::Connect : DbError::Phase::Statement);
    QCOMPARE(e.number(), number);
    QCOMPARE(e.isRefused(), refused);
    QCOMPARE(e.records().size(), records.size());
    if (!refused)
        QCOMPARE(e.description(), records.front().message);
}

// A database the login may not open: the refusal first, then the login failure it caused, as
// the server sent them, whatever order the driver lists them in; the driver's own words after.
void TestDbError::refusalSaysWhy_data()
{
    using R = DiagnosticRecord;
    QTest::addColumn<QList<DiagnosticRecord>>("records");
    QTest::addColumn<QString>("description");
    const R login{QStringLiteral("42000"), 18456, QStringLiteral("Login failed for user 'clerk'.")};
    const R db{QStringLiteral("42000"), 4060,
               QStringLiteral(
                   "Cannot open database \"Payroll\" requested by the login. The login failed.")};
    const R conn{QStringLiteral("08001"), 0, QStringLiteral("Unable to connect to data source")};
    const R context{QStringLiteral("01000"), 5701,
                    QStringLiteral("Changed database context to 'master'.")};
    const QString both = db.message + QStringLiteral("\r\n") + login.message;
    QTest::newRow("as FreeTDS lists them") << QList<R>{login, db, conn} << both;
    QTest::newRow("in the server's order") << QList<R>{db, login, conn} << both;
    QTest::newRow("with a context message") << QList<R>{context, login, db, conn} << both;
    QTest::newRow("refusal alone") << QList<R>{db} << db.message;
    QTest::newRow("916") << QList<R>{login, R{QStringLiteral("08004"), 916,
                                              QStringLiteral("not valid here")}}
                         << QStringLiteral("not valid here\r\n") + login.message;
}

void TestDbError::refusalSaysWhy()
{
    QFETCH(QList<DiagnosticRecord>, records);
    QFETCH(QString, description);
    const DbError e = DbError::fromDiagnostics(records, DbError::Phase::Connect);
    QVERIFY(e.isRefused());
    QCOMPARE(e.description(), description);
    QCOMPARE(e.records().size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        QCOMPARE(e.records()[i].nativeError, records[i].nativeError);
}

QTEST_APPLESS_MAIN(TestDbError)
#include "tst_dberror.moc"
