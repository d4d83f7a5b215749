// kelvaro-servers: odbclayer
// The data access layer through the real FreeTDS driver against the test server.
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcEnvironment.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/SqlQuote.h"
#include "core/browser/ItemList.h"
#include "support/DyingServerProxy.h"
#include "support/ExtraDataSources.h"
#include "support/NoDbError.h"
#include "support/RecordingSink.h"
#include "support/SilentListener.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelvaro;

namespace {

const QString Fixture = QStringLiteral("odbclayer");

QString cs(const QString& user = QStringLiteral("tester"), const QString& password = QStringLiteral("good"))
{
    return test::connectionString(Fixture, user, password);
}

// A loopback port that nothing listens on: bound once to learn a free one, then closed.
int deadPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Runs the statement and gives every row of its first result as texts ("<NULL>" for NULL).
QList<QStringList> rows(OdbcConnection& conn, const QString& sql, qint64 maxRows = 0)
{
    OdbcStatement st(conn);
    st.setMaxRows(maxRows);
    st.execute(sql);
    QList<QStringList> result;
    while (st.fetch()) {
        QStringList row;
        for (int c = 0; c < st.columnCount(); ++c) {
            QString text;
            const CellState state = st.cell(c, text);
            row << (state == CellState::Null ? QStringLiteral("<NULL>")
                    : state == CellState::Unprintable ? QStringLiteral("<UNPRINTABLE>") : text);
        }
        result << row;
    }
    return result;
}

} // namespace

class TestOdbcLayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void goodLogin();
    void completedStringOfDataSource();
    void openFailures_data();
    void openFailures();
    void refusedDatabaseToldApart();
    void loginTimeoutOnSilentListener();
    void loginDeadlineThroughDataSource_data();
    void loginDeadlineThroughDataSource();
    void everyTypeAsText();
    void nullDistinctFromEmpty();
    void longValuesReadWhole();
    void rowLimitOnServer();
    void rowLimitResetAfterwards();
    void queryTimeoutLeavesConnectionUsable();
    void resultCutOffEndsInAThrow();
    void statementErrors_data();
    void statementErrors();
    void severalResultSets();
    void threeConnectionsAtOnce();
    void hostileNamesSurviveQuoting();
    void databaseNameTheDriverCannotTake();
    void passwordNeedingBraces();
    void passwordWithClosingBrace();
    void localServerNames_data();
    void localServerNames();
    void dataSourcesListed();
};

void TestOdbcLayer::initTestCase()
{
    QVERIFY2(test::serverPort(Fixture) > 0, qPrintable(test::missingServer(Fixture)));
}

void TestOdbcLayer::goodLogin()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs()));
    QVERIFY(conn.isOpen());
    QVERIFY(!conn.serverName().isEmpty());
    const QString completed = conn.connectionString();
    // The direct form names its server already; only the workstation is added.
    QCOMPARE(ConnectionString::attribute(completed, QStringLiteral("server")), test::serverAddress(Fixture));
    QCOMPARE(ConnectionString::attribute(completed, QStringLiteral("WSID")), QSysInfo::machineHostName());
    QCOMPARE(DBConnection::GetServerDisplayName(conn), test::serverAddress(Fixture));
    QCOMPARE(rows(conn, QStringLiteral("SELECT COUNT(*) AS x FROM Layer..Thousand")),
             QList<QStringList>{{QStringLiteral("1000")}});
    conn.close();
    QVERIFY(!conn.isOpen());
    QCOMPARE(DBConnection::GetServerDisplayName(conn), QString());
}

void TestOdbcLayer::completedStringOfDataSource()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(test::dsnConnectionString(Fixture, QStringLiteral("tester"), QStringLiteral("good"))));
    // A data source string names no server: the layer adds the server's own name.
    QCOMPARE(ConnectionString::attribute(conn.connectionString(), QStringLiteral("Server")), conn.serverName());
    const QString host = QSysInfo::machineHostName();
    const QString expected = conn.serverName().compare(host, Qt::CaseInsensitive) == 0
                                 ? conn.serverName() + QStringLiteral("(local)") : conn.serverName();
    QCOMPARE(DBConnection::GetServerDisplayName(conn), expected);
}

void TestOdbcLayer::openFailures_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("native");
    QTest::newRow("wrong password") << cs(QStringLiteral("tester"), QStringLiteral("bad")) << QString()
                                    << int(ErrorCode::LoginRejected) << false << 18456;
    QTest::newRow("unknown login") << cs(QStringLiteral("nobody"), QStringLiteral("good")) << QString()
                                   << int(ErrorCode::LoginRejected) << false << 18456;
    QTest::newRow("wrong password, named database") << cs(QStringLiteral("tester"), QStringLiteral("bad"))
                                                    << QStringLiteral("Layer") << int(ErrorCode::LoginRejected)
                                                    << false << 18456;
    QTest::newRow("nothing listening")
        << ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(deadPort()),
                                       QStringLiteral("tester"), QStringLiteral("good"))
        << QStringLiteral("Layer") << int(ErrorCode::Unspecified) << false << 20009;
    QTest::newRow("database without a user for the login") << cs() << QStringLiteral("Locked")
                                                           << int(ErrorCode::Unspecified) << true << 4060;
    QTest::newRow("database that does not exist") << cs() << QStringLiteral("NoSuchDb")
                                                  << int(ErrorCode::Unspecified) << true << 4060;
}

void TestOdbcLayer::openFailures()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, database);
    QFETCH(int, number);
    QFETCH(bool, refused);
    QFETCH(int, native);
    OdbcConnection conn;
    try {
        if (database.isEmpty())
            conn.open(connectionString);
        else
            conn.open(connectionString, database);
        QFAIL("the open succeeded");
    } catch (const DbError& e) {
        QCOMPARE(e.number(), number);
        QCOMPARE(e.isRefused(), refused);
        QVERIFY2(e.hasNativeError(native), e.what());
        QVERIFY(!e.description().isEmpty());
        for (const DiagnosticRecord& r : e.records())
            QVERIFY2(!r.message.contains(QLatin1String("good")), "a password reached an error text");
    }
    QVERIFY(!conn.isOpen());
}

void TestOdbcLayer::refusedDatabaseToldApart()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    QCOMPARE(rows(conn, QStringLiteral("SELECT COUNT(*) AS x FROM Thousand")), QList<QStringList>{{QStringLiteral("1000")}});
    // The refusal names the database; the login itself was fine.
    try {
        OdbcConnection locked;
        locked.open(cs(), QStringLiteral("Locked"));
        QFAIL("a database without a user for the login opened");
    } catch (const DbError& e) {
        QVERIFY(e.isRefused());
        QVERIFY(e.hasNativeError(4060));
        // The server's words in the server's order: why, then the login failure it caused.
        const QStringList lines = e.description().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith(QLatin1String(
                     "Cannot open database \"Locked\" requested by the login. The login failed.")),
                 e.what());
        QVERIFY2(lines[1].contains(QLatin1String("Login failed for user")), e.what());
    }
    // The first connection is unharmed.
    QCOMPARE(rows(conn, QStringLiteral("SELECT COUNT(*) AS x FROM Thousand WHERE n <= 10")),
             QList<QStringList>{{QStringLiteral("10")}});
}

void TestOdbcLayer::loginTimeoutOnSilentListener()
{
    // A listener that accepts the connection and never answers the pre-login.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
    QVERIFY(::listen(fd, 4) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    const QString silent = ConnectionString::forServer(
        QStringLiteral("127.0.0.1,") + QString::number(ntohs(addr.sin_port)), QStringLiteral("tester"),
        QStringLiteral("good"));
    QElapsedTimer timer;
    timer.start();
    try {
        OdbcConnection conn;
        conn.open(silent, 2);
        ::close(fd);
        QFAIL("a silent listener let the login through");
    } catch (const DbError& e) {
        ::close(fd);
        QCOMPARE(e.number(), ErrorCode::Unspecified);
        QVERIFY(!e.isRefused());
    }
    QVERIFY2(timer.elapsed() >= 1500 && timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

void TestOdbcLayer::loginDeadlineThroughDataSource_data()
{
    QTest::addColumn<QString>("versionLine");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    const int timeout = 2000;
    const int deadline = timeout + OdbcConnection::LoginDeadlineMargin * 1000;
    // Without a version of its own, the data source gets the pinned one: the driver's time-out holds.
    QTest::newRow("data source naming no version") << QString() << timeout - 500 << deadline;
    // FreeTDS's "auto" falls back to an older protocol and never returns: the deadline ends it.
    QTest::newRow("data source asking for auto") << QStringLiteral("TDS_Version = auto\n") << deadline - 500
                                                 << deadline + 3000;
}

void TestOdbcLayer::loginDeadlineThroughDataSource()
{
    QFETCH(QString, versionLine);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    const test::SilentListener silent;
    QVERIFY(silent.port() > 0);
    // A name of its own for each row: the driver manager keeps what it read of a data source.
    const QString name = QStringLiteral("kelvaro-silent-") + QString::number(silent.port());
    const test::ExtraDataSources sources(test::ExtraDataSources::section(name, silent.port(), versionLine));

    // The windows of the program go on repainting meanwhile: timers keep firing on this thread.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    QString message;
    QElapsedTimer timer;
    timer.start();
    try {
        OdbcConnection conn;
        conn.open(ConnectionString::forDataSource(name, QStringLiteral("tester"), QStringLiteral("good")), 2);
        QFAIL("a silent listener let the login through");
    } catch (const DbError& e) {
        message = e.description();
        QCOMPARE(e.number(), ErrorCode::Unspecified);
        QVERIFY(!e.isRefused());
    }
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= atLeastMs && elapsed < belowMs, qPrintable(QString::number(elapsed) + QLatin1Char(' ') + message));
    // One tick for every 50 ms but the first moment, with room for a loaded machine.
    QVERIFY2(ticks >= (elapsed - 500) / 50 / 2, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
}

// The server dies while the rows stream in: the rows that arrived come first, then the failure,
// never the end a finished result would give.
void TestOdbcLayer::resultCutOffEndsInAThrow()
{
    test::DyingServerProxy proxy(test::serverPort(Fixture), QStringLiteral("FROM Layer..Thousand"), 5000);
    QVERIFY(proxy.port() > 0);
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(ConnectionString::forServer(
        QStringLiteral("127.0.0.1,") + QString::number(proxy.port()), QStringLiteral("tester"), QStringLiteral("good"))));
    OdbcStatement st(conn);
    QVERIFY(st.execute(QStringLiteral("SELECT n, label FROM Layer..Thousand ORDER BY n")));
    int read = 0;
    try {
        while (st.fetch()) {
            ++read;
            QCOMPARE(st.text(0), QString::number(read));
        }
        QFAIL(qPrintable(QStringLiteral("a cut-off result ended as a finished one after %1 rows").arg(read)));
    } catch (const DbError& e) {
        QCOMPARE(e.number(), ErrorCode::Unspecified);
    }
    QVERIFY(proxy.hasCut());
    QVERIFY2(read > 0 && read < 1000, qPrintable(QString::number(read)));
    QCOMPARE(st.rowNumber(), qint64(read));
    QVERIFY(!st.fetch());
}

void TestOdbcLayer::everyTypeAsText()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    OdbcStatement st(conn);
    QVERIFY(st.execute(QStringLiteral("SELECT * FROM AllTypes ORDER BY id")));
    QCOMPARE(st.columnCount(), 24);
    QCOMPARE(st.columnName(0), QStringLiteral("id"));
    QCOMPARE(st.columnIndex(QStringLiteral("C_GUID")), 23);
    QCOMPARE(st.columnIndex(QStringLiteral("nothing")), -1);

    const QStringList expected{
        QStringLiteral("1"), QStringLiteral("-2147483648"), QStringLiteral("-32768"), QStringLiteral("255"),
        QStringLiteral("9223372036854775807"), QStringLiteral("1"), QStringLiteral("-12345678.90"),
        QStringLiteral("12345678901.2345"), QStringLiteral("123456789.1234"), QStringLiteral("-214748.3648"),
        QStringLiteral("1.5"), QStringLiteral("0.25"), QStringLiteral("ab   "), QStringLiteral("O'Brien"),
        QStringLiteral("äö  "), QStringLiteral("Grüße, 世界"), QStringLiteral("long text"), QStringLiteral("lange Grüße"),
        QStringLiteral("2024-02-29 13:45:30.123"), QStringLiteral("2024-02-29 13:45:00"),
        QStringLiteral("0x0A0B0C0D"), QStringLiteral("0x00FF10"), QStringLiteral("0xDEADBEEF"),
        QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")};
    QVERIFY(st.fetch());
    for (int c = 0; c < st.columnCount(); ++c) {
        QString text;
        QVERIFY2(st.cell(c, text) == CellState::Value, qPrintable(st.columnName(c)));
        if (c == 19)   // smalldatetime: seconds and fraction as the driver writes them
            QVERIFY2(text.startsWith(expected.at(c)), qPrintable(text));
        else
            QCOMPARE(text, expected.at(c));
        QVERIFY(!st.isNull(c));
    }
    QCOMPARE(st.text(QStringLiteral("C_VARCHAR")), QStringLiteral("O'Brien"));

    QVERIFY(st.fetch());
    QCOMPARE(st.text(0), QStringLiteral("2"));
    for (int c = 1; c < st.columnCount(); ++c) {
        QString text = QStringLiteral("left over");
        QCOMPARE(st.cell(c, text), CellState::Null);
        QVERIFY(text.isEmpty());
        QVERIFY(st.isNull(c));
    }
    QVERIFY(st.fetch());
    QVERIFY(!st.fetch());
    QCOMPARE(st.rowNumber(), 3);
}

void TestOdbcLayer::nullDistinctFromEmpty()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    const QList<QStringList> got = rows(conn, QStringLiteral(
        "SELECT c_varchar, c_nvarchar, c_text, c_ntext, c_varbinary, c_image FROM AllTypes WHERE id IN (2, 3) ORDER BY id"));
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0), QStringList(6, QStringLiteral("<NULL>")));
    QCOMPARE(got.at(1), (QStringList{QString(), QString(), QString(), QString(), QStringLiteral("0x"), QStringLiteral("0x")}));
}

void TestOdbcLayer::longValuesReadWhole()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    OdbcStatement st(conn);
    st.execute(QStringLiteral("SELECT id, t, nt, img FROM LongValues"));
    QVERIFY(st.fetch());
    QString longText;
    for (int i = 0; i < 900; ++i)
        longText += QStringLiteral("abcdefghij");
    longText += QStringLiteral("END");
    QString longNText;
    for (int i = 0; i < 1000; ++i)
        longNText += QStringLiteral("Grüße 世界 ");
    longNText += QStringLiteral("ENDE");
    QString image = QStringLiteral("0x");
    for (int i = 0; i < 5000; ++i)
        image += QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    QCOMPARE(st.text(1), longText);
    QCOMPARE(st.text(2), longNText);
    QCOMPARE(st.text(3), image);
    QVERIFY(!st.fetch());
}

void TestOdbcLayer::rowLimitOnServer()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    OdbcStatement st(conn);
    st.setMaxRows(5);
    st.execute(QStringLiteral("SELECT n, label FROM Thousand ORDER BY n"));
    QStringList got;
    while (st.fetch())
        got << st.text(0);
    QCOMPARE(got, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                               QStringLiteral("4"), QStringLiteral("5")}));

    // Under the layer: the driver hands over every row the server sent, so a fetch past the
    // limit finding nothing, and the server's own count of 5, prove that no sixth row came.
    // (FreeTDS ignores SQL_ATTR_MAX_ROWS, so this is the server stopping at SET ROWCOUNT.)
    SQLHSTMT raw = st.handle();
    SQLSetStmtAttr(raw, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    SQLFreeStmt(raw, SQL_UNBIND);
    QCOMPARE(SQLFetch(raw), SQLRETURN(SQL_NO_DATA));
    SQLLEN count = -1;
    QVERIFY(SQL_SUCCEEDED(SQLRowCount(raw, &count)));
    QCOMPARE(qint64(count), qint64(5));
}

void TestOdbcLayer::rowLimitResetAfterwards()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    QCOMPARE(rows(conn, QStringLiteral("SELECT n FROM Thousand"), 5).size(), 5);
    // The SET ROWCOUNT of the limited statement must not leak into the next one.
    QCOMPARE(rows(conn, QStringLiteral("SELECT n FROM Thousand")).size(), 1000);
    QCOMPARE(rows(conn, QStringLiteral("SELECT n FROM Thousand"), 999).size(), 999);
    QCOMPARE(rows(conn, QStringLiteral("SELECT n FROM Thousand"), 2000).size(), 1000);

    // The limit holds for every result set of a batch.
    OdbcStatement st(conn);
    st.setMaxRows(3);
    st.execute(QStringLiteral("SELECT n FROM Thousand ORDER BY n SELECT label FROM Thousand ORDER BY n DESC"));
    int first = 0;
    while (st.fetch())
        ++first;
    QVERIFY(st.nextResult());
    QStringList second;
    while (st.fetch())
        second << st.text(0);
    QCOMPARE(first, 3);
    QCOMPARE(second, (QStringList{QStringLiteral("row 1000"), QStringLiteral("row 999"), QStringLiteral("row 998")}));
}

void TestOdbcLayer::queryTimeoutLeavesConnectionUsable()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    OdbcStatement st(conn);
    st.setQueryTimeout(1);
    QElapsedTimer timer;
    timer.start();
    try {
        st.execute(QStringLiteral("WAITFOR DELAY '00:00:05'"));
        QFAIL("the statement was not cut short");
    } catch (const DbError& e) {
        QCOMPARE(e.number(), ErrorCode::Timeout);
        QVERIFY(e.isTimeout());
    }
    QVERIFY2(timer.elapsed() < 4500, qPrintable(QString::number(timer.elapsed())));
    // The same statement object and the connection go on.
    st.setQueryTimeout(0);
    st.execute(QStringLiteral("SELECT COUNT(*) AS x FROM Thousand"));
    QVERIFY(st.fetch());
    QCOMPARE(st.text(0), QStringLiteral("1000"));
    QCOMPARE(rows(conn, QStringLiteral("SELECT label FROM Thousand WHERE n = 42")),
             QList<QStringList>{{QStringLiteral("row 42")}});
}

void TestOdbcLayer::statementErrors_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("native");
    QTest::newRow("unknown table") << "SELECT * FROM NoSuchTable" << 208;
    QTest::newRow("syntax") << "SELEC n FROM Thousand" << 102;
}

void TestOdbcLayer::statementErrors()
{
    QFETCH(QString, sql);
    QFETCH(int, native);
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    OdbcStatement st(conn);
    try {
        st.execute(sql);
        QFAIL("the statement succeeded");
    } catch (const DbError& e) {
        QCOMPARE(e.number(), ErrorCode::CommandFailed);
        QVERIFY2(e.hasNativeError(native), e.what());
    }
    QVERIFY(!st.hasResult());
    QCOMPARE(rows(conn, QStringLiteral("SELECT COUNT(*) AS x FROM Thousand")), QList<QStringList>{{QStringLiteral("1000")}});
}

void TestOdbcLayer::severalResultSets()
{
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), QStringLiteral("Layer")));
    OdbcStatement st(conn);
    QVERIFY(st.execute(QStringLiteral("SELECT n FROM Thousand WHERE n <= 2 ORDER BY n\n"
                                      "SELECT label, n FROM Thousand WHERE n = 3")));
    QCOMPARE(st.columnCount(), 1);
    QStringList first;
    while (st.fetch())
        first << st.text(0);
    QCOMPARE(first, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QVERIFY(st.nextResult());
    QCOMPARE(st.columnCount(), 2);
    QCOMPARE(st.columnName(0), QStringLiteral("label"));
    QVERIFY(st.fetch());
    QCOMPARE(st.text(0), QStringLiteral("row 3"));
    QCOMPARE(st.text(QStringLiteral("N")), QStringLiteral("3"));
    QVERIFY(!st.fetch());
    QVERIFY(!st.nextResult());
    QVERIFY(!st.hasResult());
}

void TestOdbcLayer::threeConnectionsAtOnce()
{
    OdbcConnection a, b, c;
    KELVARO_VERIFY_NO_DBERROR(a.open(cs(), QStringLiteral("Layer")));
    KELVARO_VERIFY_NO_DBERROR(b.open(cs(), QStringLiteral("Layer")));
    KELVARO_VERIFY_NO_DBERROR(c.open(cs(), QStringLiteral("Odd 'db]; name")));
    OdbcStatement sa(a), sb(b), sc(c);
    sa.execute(QStringLiteral("SELECT n FROM Thousand WHERE n <= 3 ORDER BY n"));
    sb.execute(QStringLiteral("SELECT label FROM Thousand WHERE n > 997 ORDER BY n"));
    sc.execute(QStringLiteral("SELECT id FROM ") + quoteIdentifier(QStringLiteral("it's]; odd")));
    // Read them in turn, as the detail listing does, while all three results are open.
    QStringList got;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(sa.fetch());
        QVERIFY(sb.fetch());
        got << sa.text(0) << sb.text(0);
        if (i == 0) {
            QVERIFY(sc.fetch());
            got << sc.text(0);
        }
    }
    QVERIFY(!sa.fetch());
    QVERIFY(!sb.fetch());
    QVERIFY(!sc.fetch());
    QCOMPARE(got, (QStringList{QStringLiteral("1"), QStringLiteral("row 998"), QStringLiteral("7"),
                               QStringLiteral("2"), QStringLiteral("row 999"), QStringLiteral("3"),
                               QStringLiteral("row 1000")}));
}

void TestOdbcLayer::databaseNameTheDriverCannotTake()
{
    const QString database = QStringLiteral("Brace};Base");
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), database));
    QCOMPARE(rows(conn, QStringLiteral("SELECT label FROM Marker ORDER BY id")),
             (QList<QStringList>{{QStringLiteral("inside")}, {QStringLiteral("brace base")}}));

    // A refusal stays one.
    try {
        OdbcConnection locked;
        locked.open(cs(), QStringLiteral("Locked};Too"));
        QFAIL("a database without a user for the login was opened");
    } catch (const DbError& e) {
        QVERIFY2(e.isRefused(), qPrintable(e.description()));
        QCOMPARE(e.number(), ErrorCode::Unspecified);
    }

    // The catalog reads its tables as those of any other database.
    DBConnection catalog;
    catalog.setConnectionString(cs());
    ItemList list;
    test::RecordingSink sink;
    const QString caption = catalog.FillLvTblData(list, database, QStringLiteral("Marker"), 50, sink);
    QVERIFY2(sink.requests.isEmpty(), qPrintable(sink.texts().join(QLatin1Char('\n'))));
    QCOMPARE(caption, QStringLiteral("Table: Marker.  Total rows:  2.  Selected rows:  2"));
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.text(0), QStringLiteral("1"));
}

void TestOdbcLayer::hostileNamesSurviveQuoting()
{
    const QString database = QStringLiteral("Odd 'db]; name");
    const QString table = QStringLiteral("it's]; odd");
    const QString column = QStringLiteral("co]l;'x");
    QCOMPARE(ConnectionString::withDatabase(cs(), database).endsWith(QStringLiteral(";Database={Odd 'db]; name}")), true);

    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(), database));
    const QString sql = QStringLiteral("SELECT ") + quoteIdentifier(column) + QStringLiteral(" FROM ")
                        + quoteIdentifier(table) + QStringLiteral(" WHERE ") + quoteIdentifier(column)
                        + QStringLiteral(" = ") + quoteLiteral(QStringLiteral("seven"));
    OdbcStatement st(conn);
    st.execute(sql);
    QCOMPARE(st.columnName(0), column);
    QVERIFY(st.fetch());
    QCOMPARE(st.text(0), QStringLiteral("seven"));
    QVERIFY(!st.fetch());

    // Owner- and database-qualified, and as a literal to the catalog procedure.
    QCOMPARE(rows(conn, QStringLiteral("SELECT id FROM ") + quoteIdentifier(QStringLiteral("Layer")) + QStringLiteral(".")
                            + quoteIdentifier(QStringLiteral("dbo")) + QStringLiteral(".") + quoteIdentifier(table)),
             QList<QStringList>{{QStringLiteral("1")}});
    OdbcStatement columns(conn);
    columns.execute(QStringLiteral("sp_columns ") + quoteLiteral(table));
    QStringList names;
    while (columns.fetch())
        names << columns.text(QStringLiteral("COLUMN_NAME"));
    QCOMPARE(names, (QStringList{QStringLiteral("id"), column}));
}

void TestOdbcLayer::passwordNeedingBraces()
{
    const QString password = QStringLiteral(" pa;ss{w rd ");
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(QStringLiteral("semi"), password), QStringLiteral("Layer")));
    QCOMPARE(rows(conn, QStringLiteral("SELECT COUNT(*) AS x FROM Thousand")), QList<QStringList>{{QStringLiteral("1000")}});
    // Cut at its ";" the password is wrong, which is what an unquoted value would send.
    try {
        OdbcConnection cut;
        cut.open(cs(QStringLiteral("semi"), QStringLiteral(" pa")));
        QFAIL("a wrong password logged in");
    } catch (const DbError& e) {
        QCOMPARE(e.number(), ErrorCode::LoginRejected);
    }
}

void TestOdbcLayer::passwordWithClosingBrace()
{
    // A "}" needs no braces; braced, FreeTDS 1.3 would keep the doubled "}}" and reject the login.
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(cs(QStringLiteral("brace"), QStringLiteral("a}b"))));
    QVERIFY(conn.isOpen());
}

void TestOdbcLayer::localServerNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("(local)") << "(local)";
    QTest::newRow("any case") << "(LOCAL)";
    QTest::newRow("dot") << ".";
}

void TestOdbcLayer::localServerNames()
{
    // SQL Server's names for this machine reach the server; the completed string keeps the name
    // as it was given, so the label shows what the user typed.
    KELVARO_SKIP_UNLESS_LOCALHOST_RESOLVES();
    QFETCH(QString, host);
    const QString server = host + QLatin1Char(',') + QString::number(test::serverPort(Fixture));
    const QString given = ConnectionString::forServer(server, QStringLiteral("tester"), QStringLiteral("good"));
    OdbcConnection conn;
    KELVARO_VERIFY_NO_DBERROR(conn.open(given));
    QVERIFY(conn.isOpen());
    QCOMPARE(ConnectionString::attribute(conn.connectionString(), QStringLiteral("server")), server);
    QCOMPARE(DBConnection::GetServerDisplayName(conn), server);
    QCOMPARE(rows(conn, QStringLiteral("SELECT COUNT(*) AS x FROM Layer..Thousand")),
             QList<QStringList>{{QStringLiteral("1000")}});
}

void TestOdbcLayer::dataSourcesListed()
{
    const OdbcEnvironment env;
    const QList<DataSourceInfo> sources = env.dataSources();
    int found = 0;
    for (const DataSourceInfo& s : sources) {
        if (s.name == test::dsnName(Fixture)) {
            ++found;
            QCOMPARE(s.driver, QStringLiteral("SQL Server"));
        }
    }
    QCOMPARE(found, 1);
}

QTEST_GUILESS_MAIN(TestOdbcLayer)
#include "tst_odbclayer.moc"
