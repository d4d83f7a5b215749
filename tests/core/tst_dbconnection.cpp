#include "catalog/DbError.h"
#include "catalog/SqlQuote.h"
#include "connection/ConnectionString.h"
#include "connection/DBConnection.h"
#include "connection/KeyedCollection.h"

#include <QTest>

using namespace kelvaro;

class TestDBConnection : public QObject {
    Q_OBJECT
private slots:
    void newObjectIsEmpty();
    void accessors();
    void serverDisplayName_data();
    void serverDisplayName();
    void capitialize_data();
    void capitialize();
    void firstWord_data();
    void firstWord();
    void inCollection_data();
    void inCollection();
    void keyedCollectionRefusesTakenKey();
    void quoteIdentifier_data();
    void quoteIdentifier();
    void quoteLiteral_data();
    void quoteLiteral();
    void quoteConnectionValue_data();
    void quoteConnectionValue();
    void connectionValueReadsBack_data();
    void connectionValueReadsBack();
    void connectionStrings();
    void withAttribute_data();
    void withAttribute();
    void errorNumbers_data();
    void errorNumbers();
};

void TestDBConnection::newObjectIsEmpty()
{
    const DBConnection c;
    QCOMPARE(c.getDSN(), false);
    QVERIFY(c.getServer().isEmpty());
    QVERIFY(c.getDatabase().isEmpty());
    QVERIFY(c.getTable().isEmpty());
    QVERIFY(c.getConnectionString().isEmpty());
}

void TestDBConnection::accessors()
{
    DBConnection c;
    c.setServer(QStringLiteral("ALPHA"));
    c.setDatabase(QStringLiteral("Sales"));
    c.setTable(QStringLiteral("Orders"));
    c.setConnectionString(QStringLiteral("DSN=x;"));
    c.setDSN(true);
    // Each setter lands in its own field.
    QCOMPARE(c.getServer(), QStringLiteral("ALPHA"));
    QCOMPARE(c.getDatabase(), QStringLiteral("Sales"));
    QCOMPARE(c.getTable(), QStringLiteral("Orders"));
    QCOMPARE(c.getConnectionString(), QStringLiteral("DSN=x;"));
    QCOMPARE(c.getDSN(), true);
}

void TestDBConnection::serverDisplayName_data()
{
    QTest::addColumn<QString>("cs");
    QTest::addColumn<QString>("label");
    QTest::newRow("local server") << "DRIVER={SQL Server};SERVER=(local);UID=sa;WSID=PC7;" << "PC7(local)";
    QTest::newRow("server is this machine") << "DRIVER={SQL Server};SERVER=pc7;UID=sa;WSID=PC7;" << "pc7(local)";
    QTest::newRow("other server") << "DRIVER={SQL Server};SERVER=ALPHA;UID=sa;WSID=PC7;" << "ALPHA";
    QTest::newRow("quote after workstation")
        << "Provider=MSDASQL.1;Extended Properties=\"DRIVER={SQL Server};SERVER=pc7;WSID=PC7\";x=1"
        << "pc7(local)";
    QTest::newRow("keys in any case") << "driver={SQL Server};server=Beta;wsid=pc7;" << "Beta";
    QTest::newRow("(local) is case-sensitive") << "SERVER=(LOCAL);WSID=PC7;" << "(LOCAL)";
    QTest::newRow("server value at the end") << "DSN=demo;WSID=PC7;Server=GAMMA" << "GAMMA";
    QTest::newRow("as the layer completes a DSN string")
        << "DSN=demo;Server=KELVARO1;WSID=kelvaro1;" << "KELVARO1(local)";
    // The completed string carries the password: a look-alike inside it is no attribute.
    QTest::newRow("password holding Server=")
        << "DSN=demo;UID=sa;PWD=Server=hunter2;Server=KELVARO1;WSID=pc;" << "KELVARO1";
    QTest::newRow("braced password holding WSID=")
        << "driver={SQL Server};server=(local);uid=sa;pwd={a;WSID=hunter2};WSID=PC7;" << "PC7(local)";
    QTest::newRow("doubled brace inside a braced password")
        << "driver={SQL Server};server=(local);uid=sa;pwd={a}};WSID=x};WSID=PC7;" << "PC7(local)";
    QTest::newRow("blank before a key") << "DSN=demo; Server=ALPHA; WSID=PC7" << "ALPHA";
    QTest::newRow("host and port kept") << "driver={SQL Server};server=127.0.0.1,14330;uid=sa;pwd=;WSID=pc;"
                                        << "127.0.0.1,14330";
    // An empty server value equals an empty workstation value: the local server.
    QTest::newRow("empty text") << "" << "(local)";
    QTest::newRow("empty server and workstation") << "Server=;WSID=;" << "(local)";
    QTest::newRow("empty server value") << "Server=;WSID=PC7;" << "";
}

void TestDBConnection::serverDisplayName()
{
    QFETCH(QString, cs);
    QFETCH(QString, label);
    QCOMPARE(DBConnection::GetServerDisplayName(cs), label);
}

void TestDBConnection::capitialize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("one letter") << "a" << "A";
    QTest::newRow("x") << "x" << "X";
    QTest::newRow("rest unchanged") << "aBC" << "ABC";
    QTest::newRow("type name") << "varchar" << "Varchar";
    QTest::newRow("already capital") << "Money" << "Money";
    QTest::newRow("leading digit") << "1abc" << "1abc";
    QTest::newRow("non-ASCII") << "ärger" << "Ärger";
}

void TestDBConnection::capitialize()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(DBConnection::Capitialize(text), result);
}

void TestDBConnection::firstWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("identity") << "INT IDENTITY" << "int";
    QTest::newRow("one word") << "NVarChar" << "nvarchar";
    QTest::newRow("lower already") << "int identity" << "int";
    QTest::newRow("leading blank") << " int" << "";
    QTest::newRow("two blanks") << "Numeric  identity" << "numeric";
    QTest::newRow("tab is no blank") << "int\tidentity" << "int\tidentity";
}

void TestDBConnection::firstWord()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(DBConnection::FirstWord(text), result);
}

void TestDBConnection::inCollection_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::newRow("same case") << "CustomerID" << true;
    QTest::newRow("other case") << "customerid" << true;
    QTest::newRow("upper case") << "ORDERID" << true;
    QTest::newRow("numbered key") << "CustomerID3" << true;
    QTest::newRow("missing") << "ProductID" << false;
    QTest::newRow("prefix only") << "Customer" << false;
    QTest::newRow("empty key") << "" << false;
}

void TestDBConnection::inCollection()
{
    QFETCH(QString, key);
    QFETCH(bool, found);
    KeyedCollection keys;
    QVERIFY(keys.add(QStringLiteral("CustomerID"), QStringLiteral("Customers.CustomerID")));
    QVERIFY(keys.add(QStringLiteral("OrderID"), QStringLiteral("Orders.OrderID")));
    QVERIFY(keys.add(QStringLiteral("CustomerID3"), QStringLiteral("Accounts.CustomerID")));
    QCOMPARE(DBConnection::InCollection(keys, key), found);
}

void TestDBConnection::keyedCollectionRefusesTakenKey()
{
    KeyedCollection keys;
    QVERIFY(keys.add(QStringLiteral("Id"), QStringLiteral("first")));
    QVERIFY(!keys.add(QStringLiteral("ID"), QStringLiteral("second")));
    QVERIFY(keys.add(QStringLiteral("Name"), QStringLiteral("third")));
    QCOMPARE(keys.count(), 2);
    QCOMPARE(keys.item(QStringLiteral("id")), QStringLiteral("first"));
    QCOMPARE(keys.itemAt(1), QStringLiteral("first"));
    QCOMPARE(keys.itemAt(2), QStringLiteral("third"));
    QVERIFY(keys.itemAt(3).isEmpty());
    keys.clear();
    QVERIFY(!DBConnection::InCollection(keys, QStringLiteral("Id")));
}

void TestDBConnection::quoteIdentifier_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "Orders" << "[Orders]";
    QTest::newRow("blank") << "Order Details" << "[Order Details]";
    QTest::newRow("closing bracket") << "a]b" << "[a]]b]";
    QTest::newRow("two brackets") << "]]" << "[]]]]]";
    QTest::newRow("opening bracket untouched") << "[x" << "[[x]";
    QTest::newRow("hostile") << "O'Brien]; DROP TABLE x;--" << "[O'Brien]]; DROP TABLE x;--]";
    QTest::newRow("empty") << "" << "[]";
}

void TestDBConnection::quoteIdentifier()
{
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    QCOMPARE(kelvaro::quoteIdentifier(name), quoted);
}

void TestDBConnection::quoteLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "Orders" << "'Orders'";
    QTest::newRow("quote") << "O'Brien" << "'O''Brien'";
    QTest::newRow("only quotes") << "''" << "''''''";
    QTest::newRow("bracket and semicolon") << "a];b" << "'a];b'";
    QTest::newRow("empty") << "" << "''";
    QTest::newRow("Cyrillic") << QStringLiteral("Счёт's") << QStringLiteral("'Счёт''s'");
}

void TestDBConnection::quoteLiteral()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(kelvaro::quoteLiteral(text), quoted);
    QCOMPARE(kelvaro::quoteUnicodeLiteral(text), QLatin1Char('N') + quoted);
}

void TestDBConnection::quoteConnectionValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain unchanged") << "Sales" << "Sales";
    QTest::newRow("inner blank unchanged") << "Order Entry" << "Order Entry";
    QTest::newRow("quote and bracket unchanged") << "O'Brien]" << "O'Brien]";
    QTest::newRow("semicolon") << "a;b" << "{a;b}";
    QTest::newRow("inner opening brace unchanged") << "a{b" << "a{b";
    QTest::newRow("inner closing brace unchanged") << "a}b" << "a}b";
    QTest::newRow("leading brace") << "{ab" << "{{ab}";
    QTest::newRow("closing brace doubled inside braces") << "a;b}" << "{a;b}}}";
    QTest::newRow("leading blank") << " x" << "{ x}";
    QTest::newRow("trailing blank") << "x " << "{x }";
    QTest::newRow("injection") << "x;UID=sa" << "{x;UID=sa}";
    QTest::newRow("empty") << "" << "";
}

void TestDBConnection::quoteConnectionValue()
{
    QFETCH(QString, value);
    QFETCH(QString, quoted);
    QCOMPARE(kelvaro::quoteConnectionValue(value), quoted);
}

void TestDBConnection::connectionValueReadsBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "secret";
    QTest::newRow("semicolon") << "pa;ss";
    QTest::newRow("braces") << "}{}}";
    QTest::newRow("everything") << " O'Brien];pwd=x}} ";
}

void TestDBConnection::connectionValueReadsBack()
{
    QFETCH(QString, value);
    const QString cs = ConnectionString::forServer(QStringLiteral("host,1433"), QStringLiteral("sa"), value);
    QCOMPARE(ConnectionString::attribute(cs, QStringLiteral("PWD")), value);
    QCOMPARE(ConnectionString::attribute(cs, QStringLiteral("uid")), QStringLiteral("sa"));
    QCOMPARE(ConnectionString::attribute(cs, QStringLiteral("server")), QStringLiteral("host,1433"));
    const QString withDb = ConnectionString::withDatabase(cs, value);
    QCOMPARE(ConnectionString::attribute(withDb, QStringLiteral("Database")), value);
    QCOMPARE(ConnectionString::attribute(withDb, QStringLiteral("pwd")), value);
}

void TestDBConnection::connectionStrings()
{
    QCOMPARE(ConnectionString::forDataSource(QStringLiteral("Sales")), QStringLiteral("DSN=Sales;"));
    QCOMPARE(ConnectionString::forServer(QStringLiteral("(local)"), QStringLiteral("sa"), QString()),
             QStringLiteral("driver={SQL Server};server=(local);uid=sa;pwd="));
    QCOMPARE(ConnectionString::forServer(QStringLiteral("ALPHA"), QString(), QString()),
             QStringLiteral("driver={SQL Server};server=ALPHA;uid=;pwd="));
    QCOMPARE(ConnectionString::withDatabase(QStringLiteral("DSN=Sales;"), QStringLiteral("Orders")),
             QStringLiteral("DSN=Sales;Database=Orders"));
    QCOMPARE(ConnectionString::withDatabase(QStringLiteral("driver={SQL Server};server=A;uid=;pwd="),
                                            QStringLiteral("x;y"), QStringLiteral("database")),
             QStringLiteral("driver={SQL Server};server=A;uid=;pwd=;database={x;y}"));
    QVERIFY(ConnectionString::hasAttribute(QStringLiteral("DSN=a;SERVER=b"), QStringLiteral("Server")));
    QVERIFY(!ConnectionString::hasAttribute(QStringLiteral("DRIVER={SQL Server};DSN=a"), QStringLiteral("Server")));
    QVERIFY(!ConnectionString::hasAttribute(QStringLiteral("PWD={;Server=x};DSN=a"), QStringLiteral("Server")));
}

void TestDBConnection::withAttribute_data()
{
    QTest::addColumn<QString>("cs");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("middle") << "driver={SQL Server};server=(local),1;uid=sa;pwd=" << "localhost,1"
                            << "driver={SQL Server};server=localhost,1;uid=sa;pwd=";
    QTest::newRow("last, no semicolon") << "DSN=a;Server=x" << "y" << "DSN=a;Server=y";
    QTest::newRow("braced value replaced") << "Server={a;b};UID=u;" << "c" << "Server=c;UID=u;";
    QTest::newRow("new value braced") << "Server=a;UID=u" << "b;c" << "Server={b;c};UID=u";
    QTest::newRow("look-alike inside a password kept") << "PWD={;Server=x};Server=a" << "b"
                                                       << "PWD={;Server=x};Server=b";
    QTest::newRow("absent") << "DSN=a;UID=u" << "b" << "DSN=a;UID=u";
}

void TestDBConnection::withAttribute()
{
    QFETCH(QString, cs);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const QString result = ConnectionString::withAttribute(cs, QStringLiteral("Server"), value);
    QCOMPARE(result, expected);
    if (ConnectionString::hasAttribute(cs, QStringLiteral("Server")))
        QCOMPARE(ConnectionString::attribute(result, QStringLiteral("Server")), value);
}

void TestDBConnection::errorNumbers_data()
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
    // A refusal is told apart only while opening; a statement that meets 4060 has just failed.
    QTest::newRow("4060 in a statement") << QList<R>{db} << false << int(ErrorCode::Unspecified) << false;
}

void TestDBConnection::errorNumbers()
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
    QCOMPARE(e.description(), records.front().message);
}

QTEST_APPLESS_MAIN(TestDBConnection)
#include "tst_dbconnection.moc"
