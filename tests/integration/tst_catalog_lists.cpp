// kelvaro-servers: catalog_tree catalog_bare catalog_objects catalog_names
// The database tree and the database, table and column lists, through the real driver against
// the test server.
#include "catalog_support.h"
#include "core/browser/ComboList.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/shell/ErrorInfo.h"
#include "support/DyingServerProxy.h"
#include "support/TestServer.h"

#include <QSet>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kelvaro::ComboList;
using kelvaro::DBConnection;
using kelvaro::MessageIcon;
using kelvaro::TreeNode;
using kelvaro::TreeNodes;
using kelvaro::test::RecordingSink;
using kelvaro::test::describeTree;

namespace {

const QString Tree = QStringLiteral("catalog_tree");

// A loopback port on which nothing listens: bound once by the system's choice, then let go.
int deadPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString locationBlock(const QString& procedure)
{
    return QStringLiteral("Debug Information: Error occured in subroutine ") + procedure
           + QStringLiteral(" of module DBConnection.     \r\n\r\n");
}

} // namespace

class TestCatalogLists : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void treeHoldsUserDatabasesAndTables();
    void treeKeysStayUniqueAndClassifyNodes();
    void treeFromDataSource();
    void failedLogin_data();
    void failedLogin();
    void onlySystemDatabases();
    void databaseList();
    void tableList_data();
    void tableList();
    void lockedTableList();
    void columnList_data();
    void columnList();
    void otherFailuresAreReported_data();
    void otherFailuresAreReported();
    void treeKeptWhenServerGoesAway();
    void batchedTreeKeptWhenServerGoesAway_data();
    void batchedTreeKeptWhenServerGoesAway();

private:
    DBConnection connection(const QString& fixture = Tree, const QString& password = QStringLiteral("secret"));
};

DBConnection TestCatalogLists::connection(const QString& fixture, const QString& password)
{
    DBConnection conn;
    conn.setServer(kelvaro::test::serverAddress(fixture));
    conn.setConnectionString(kelvaro::test::connectionString(fixture, QStringLiteral("browser"), password));
    return conn;
}

void TestCatalogLists::initTestCase()
{
    for (const QString& fixture : {Tree, QStringLiteral("catalog_bare"), QStringLiteral("catalog_objects")})
        QVERIFY2(kelvaro::test::serverPort(fixture) > 0, qPrintable(kelvaro::test::missingServer(fixture)));
}

void TestCatalogLists::treeHoldsUserDatabasesAndTables()
{
    DBConnection conn = connection();
    TreeNodes tree;
    RecordingSink sink;
    QVERIFY(conn.FillTvDB(tree, sink));
    QCOMPARE(sink.texts(), QStringList());

    // The server's order (names compared without regard to case), the system databases and
    // tables left out, SysLog kept, the refused database with its placeholder, the colliding
    // keys renumbered with their texts kept.
    const QString server = kelvaro::test::serverAddress(Tree);
    const QStringList expected = {
        QStringLiteral("/R:") + server + QStringLiteral(":1"),
        QStringLiteral("R/a:a:2"),
        QStringLiteral("a/abc:bc:3"),
        QStringLiteral("R/ab:ab:2"),
        QStringLiteral("ab/abc #2:c:3"),
        QStringLiteral("R/Alpha:Alpha:2"),
        QStringLiteral("Alpha/AlphaCustomers:Customers:3"),
        QStringLiteral("Alpha/Alphanotes:notes:3"),
        QStringLiteral("Alpha/Alphanotes #2:notes:3"),
        QStringLiteral("Alpha/AlphaSysLog:SysLog:3"),
        QStringLiteral("R/Empty:Empty:2"),
        QStringLiteral("R/Locked:Locked:2"),
        QStringLiteral("Locked/Locked<No Permission>:<No Permission>:3"),
        QStringLiteral("R/R #2:R:2"),
        QStringLiteral("R #2/RT:T:3"),
        QStringLiteral("R/Zeta:Zeta:2"),
        QStringLiteral("Zeta/ZetaZ1:Z1:3"),
    };
    QCOMPARE(describeTree(tree), expected);
    for (int i = 0; i < tree.Count(); ++i)
        QCOMPARE(tree.Item(i)->SelectedImage(), tree.Item(i)->Image());
    QCOMPARE(tree.BorderStyle(), kelvaro::TreeBorderStyle::Single);
    QCOMPARE(conn.getServer(), server);
    // Every database node was made visible: the root is expanded.
    QVERIFY(tree.Find(QStringLiteral("R"))->Expanded());
}

void TestCatalogLists::treeKeysStayUniqueAndClassifyNodes()
{
    DBConnection conn = connection();
    TreeNodes tree;
    RecordingSink sink;
    QVERIFY(conn.FillTvDB(tree, sink));
    // The browser window's rule: key "R" is the server, a child of "R" a database, anything
    // else a table whose parent's text is its database.
    QSet<QString> keys;
    int databases = 0;
    for (int i = 0; i < tree.Count(); ++i) {
        const TreeNode* node = tree.Item(i);
        QVERIFY2(!keys.contains(node->Key()), qPrintable(node->Key()));
        keys.insert(node->Key());
        if (node->Key() == QLatin1String("R")) {
            QCOMPARE(node->Parent(), nullptr);
        } else if (node->Parent()->Key() == QLatin1String("R")) {
            ++databases;
            QCOMPARE(node->Image(), 2);
        } else {
            QCOMPARE(node->Image(), 3);
            QCOMPARE(node->Parent()->Parent()->Key(), QStringLiteral("R"));
        }
    }
    QCOMPARE(databases, 7);
    const TreeNode* databaseR = tree.Find(QStringLiteral("R"))->Child(5);
    QCOMPARE(databaseR->Text(), QStringLiteral("R"));
    QCOMPARE(databaseR->Child(0)->Text(), QStringLiteral("T"));
}

void TestCatalogLists::treeFromDataSource()
{
    DBConnection conn;
    conn.setDSN(true);
    conn.setServer(kelvaro::test::dsnName(Tree));
    conn.setConnectionString(kelvaro::test::dsnConnectionString(Tree, QStringLiteral("browser"),
                                                                 QStringLiteral("secret")));
    TreeNodes tree;
    RecordingSink sink;
    QVERIFY(conn.FillTvDB(tree, sink));
    QCOMPARE(sink.texts(), QStringList());
    // The label comes from the completed connection string: the server's own name.
    QVERIFY(!conn.getServer().isEmpty());
    QVERIFY(conn.getServer() != kelvaro::test::dsnName(Tree));
    QCOMPARE(tree.Find(QStringLiteral("R"))->Text(), conn.getServer());
    QCOMPARE(tree.Find(QStringLiteral("R"))->Children(), 7);
}

void TestCatalogLists::failedLogin_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    QTest::newRow("wrong password")
        << kelvaro::test::serverAddress(Tree) << "wrong"
        << QStringLiteral("Error: -2147217843.\r\n"
                          "[FreeTDS][SQL Server]Login failed for user 'browser'.\r\n\r\n"
                          "Please make sure your User ID and Password have been entered correctly.\r\n\r\n")
               + locationBlock(QStringLiteral("FillTvDB"));
    QTest::newRow("unreachable server")
        << QStringLiteral("127.0.0.1,") + QString::number(deadPort()) << "secret"
        << QStringLiteral("Error: -2147467259.\r\n"
                          "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist\r\n\r\n"
                          "Please make sure that the Server Name has been entered correctly "
                          "and the SQL Server has started successfully.\r\n\r\n")
               + locationBlock(QStringLiteral("FillTvDB"));
}

void TestCatalogLists::failedLogin()
{
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(QString, message);
    DBConnection conn;
    conn.setServer(address);
    conn.setConnectionString(kelvaro::ConnectionString::forServer(address, QStringLiteral("browser"), password));
    TreeNodes tree;
    RecordingSink sink;
    QVERIFY(!conn.FillTvDB(tree, sink));
    QCOMPARE(describeTree(tree), (QStringList{QStringLiteral("/R:Server:1"),
                                              QStringLiteral("R/<No Connection>:<No Connection>:2")}));
    QCOMPARE(sink.requests.size(), 1);
    QCOMPARE(sink.requests[0].text, message);
    QCOMPARE(sink.requests[0].icon, MessageIcon::Exclamation);
    QCOMPARE(sink.requests[0].title, QStringLiteral("SQL Server Kelvaroscan - Error!"));
    QCOMPARE(conn.getServer(), address);
}

void TestCatalogLists::onlySystemDatabases()
{
    const QString bare = QStringLiteral("catalog_bare");
    DBConnection conn = connection(bare);
    TreeNodes tree;
    RecordingSink sink;
    QVERIFY(conn.FillTvDB(tree, sink));
    QCOMPARE(tree.Count(), 1);
    QCOMPARE(tree.Item(0)->Key(), QStringLiteral("R"));
    QCOMPARE(tree.Item(0)->Children(), 0);

    ComboList list;
    list.AddItem(QStringLiteral("left over"));
    QVERIFY(conn.FillCbDB(list, sink));
    QCOMPARE(list.items(), QStringList());
    QCOMPARE(sink.texts(), QStringList());
}

void TestCatalogLists::databaseList()
{
    DBConnection conn = connection();
    ComboList list;
    list.AddItem(QStringLiteral("left over"));
    RecordingSink sink;
    QVERIFY(conn.FillCbDB(list, sink));
    QCOMPARE(list.items(), (QStringList{"a", "ab", "Alpha", "Empty", "Locked", "R", "Zeta"}));
    QCOMPARE(sink.texts(), QStringList());

    DBConnection refused = connection(Tree, QStringLiteral("wrong"));
    QVERIFY(!refused.FillCbDB(list, sink));
    QCOMPARE(list.items(), QStringList());
    QCOMPARE(sink.requests.size(), 1);
    QVERIFY(sink.requests[0].text.startsWith(QStringLiteral("Error: -2147217843.\r\n")));
    QVERIFY(sink.requests[0].text.endsWith(locationBlock(QStringLiteral("FillCbDB"))));
}

void TestCatalogLists::tableList_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("Alpha") << "Alpha" << QStringList{"Customers", "notes", "notes", "SysLog"};
    QTest::newRow("no tables") << "Empty" << QStringList{};
    QTest::newRow("R") << "R" << QStringList{"T"};
}

void TestCatalogLists::tableList()
{
    QFETCH(QString, database);
    QFETCH(QStringList, tables);
    DBConnection conn = connection();
    ComboList list;
    list.AddItem(QStringLiteral("left over"));
    RecordingSink sink;
    QVERIFY(conn.FillCbTable(list, database, sink));
    QCOMPARE(list.items(), tables);
    QCOMPARE(sink.texts(), QStringList());
}

void TestCatalogLists::lockedTableList()
{
    DBConnection conn = connection();
    ComboList list;
    list.AddItem(QStringLiteral("left over"));
    RecordingSink sink;
    QVERIFY(!conn.FillCbTable(list, QStringLiteral("Locked"), sink));
    QCOMPARE(list.items(), QStringList());
    QCOMPARE(sink.requests.size(), 1);
    QCOMPARE(sink.requests[0].text,
             QStringLiteral("You don't have permission to access this database.       \r\n"
                            "Please contact your Database Administrator.     "));
    QCOMPARE(sink.requests[0].icon, MessageIcon::Exclamation);
    QCOMPARE(sink.requests[0].buttons, kelvaro::MessageButtons::Ok);
    QCOMPARE(sink.requests[0].title, QString());
}

void TestCatalogLists::columnList_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("own table") << Tree << "Alpha" << "Customers" << QStringList{"id", "name"};
    // dbo's notes, not clerk's: a plain name resolves to the caller's own object, else dbo's.
    QTest::newRow("dbo's of two") << Tree << "Alpha" << "notes" << QStringList{"id", "body"};
    QTest::newRow("unknown") << Tree << "Alpha" << "NoSuchTable" << QStringList{};
    // A name outside the code page reaches sp_columns whole only as a Unicode literal.
    QTest::newRow("Cyrillic name") << QStringLiteral("catalog_objects") << "Shop" << QStringLiteral("Счета")
                                   << QStringList{QStringLiteral("номер"), QStringLiteral("клиент")};
    // "_", "%" and "[" are wildcards to sp_columns: each name lists its own table's columns.
    QTest::newRow("underscore") << QStringLiteral("catalog_names") << "Names" << "order_item" << QStringList{"a", "b"};
    QTest::newRow("percent") << QStringLiteral("catalog_names") << "Names" << "50%off" << QStringList{"id"};
    QTest::newRow("bracket") << QStringLiteral("catalog_names") << "Names" << "a[b" << QStringList{"id", "v"};
    QTest::newRow("third owner's, with a wildcard")
        << QStringLiteral("catalog_names") << "Names" << "note_book" << QStringList{"id", "memo"};
}

void TestCatalogLists::columnList()
{
    QFETCH(QString, fixture);
    QFETCH(QString, database);
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    DBConnection conn = connection(fixture);
    ComboList list;
    list.AddItem(QStringLiteral("left over"));
    RecordingSink sink;
    conn.FillCbColumn(list, database, table, sink);
    QCOMPARE(list.items(), columns);
    QCOMPARE(sink.texts(), QStringList());
}

void TestCatalogLists::otherFailuresAreReported_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("numberBlock");
    // A rejected login is not a refused database: the error box, not the permission message.
    QTest::newRow("table list, wrong password")
        << "FillCbTable" << "wrong" << "Alpha" << "Error: -2147217843.\r\n";
    QTest::newRow("column list, refused database")
        << "FillCbColumn" << "secret" << "Locked" << "Error: -2147467259.\r\n";
}

void TestCatalogLists::otherFailuresAreReported()
{
    QFETCH(QString, procedure);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, numberBlock);
    DBConnection conn = connection(Tree, password);
    ComboList list;
    list.AddItem(QStringLiteral("left over"));
    RecordingSink sink;
    if (procedure == QLatin1String("FillCbTable"))
        QVERIFY(!conn.FillCbTable(list, database, sink));
    else
        conn.FillCbColumn(list, database, QStringLiteral("Secret"), sink);
    QCOMPARE(list.items(), QStringList());
    QCOMPARE(sink.requests.size(), 1);
    QVERIFY2(sink.requests[0].text.startsWith(numberBlock), qPrintable(sink.requests[0].text));
    QVERIFY(sink.requests[0].text.endsWith(locationBlock(procedure)));
    QCOMPARE(sink.requests[0].title, QStringLiteral("SQL Server Kelvaroscan - Error!"));
}

// The server goes away while the tree is filled, each database asked for by itself: what was
// added stays, one error box says why, and the databases after it are not all taken for refused
// ones.
void TestCatalogLists::treeKeptWhenServerGoesAway()
{
    kelvaro::test::DyingServerProxy proxy(kelvaro::test::serverPort(Tree), QStringLiteral("USE [Empty]"), 0);
    QVERIFY(proxy.port() > 0);
    DBConnection conn;
    conn.setTreeBatchDatabases(0);
    conn.setConnectionString(kelvaro::ConnectionString::forServer(
        QStringLiteral("127.0.0.1,") + QString::number(proxy.port()), QStringLiteral("browser"), QStringLiteral("secret")));
    TreeNodes tree;
    RecordingSink sink;
    QVERIFY(!conn.FillTvDB(tree, sink));
    QVERIFY(proxy.hasCut());
    QCOMPARE(sink.requests.size(), 1);
    QVERIFY2(sink.requests[0].text.startsWith(QStringLiteral("Error: -2147467259.\r\n")), qPrintable(sink.requests[0].text));
    QVERIFY(sink.requests[0].text.endsWith(
        QStringLiteral("Debug Information: Error occured in subroutine FillTvDB of module DBConnection.     \r\n\r\n")));
    const QStringList nodes = describeTree(tree);
    // Everything up to the database being entered when the server went, and nothing after it.
    QVERIFY2(nodes.contains(QStringLiteral("Alpha/AlphaSysLog:SysLog:3")), qPrintable(nodes.join(' ')));
    QVERIFY2(nodes.last().startsWith(QStringLiteral("R/Empty:Empty:2")), qPrintable(nodes.join(' ')));
    QVERIFY(!nodes.join(' ').contains(QStringLiteral("<No Permission>")));
}

void TestCatalogLists::batchedTreeKeptWhenServerGoesAway_data()
{
    QTest::addColumn<int>("bytes"); // of the answer to the batch before the server goes
    QTest::addColumn<int>("atLeast"); // nodes the tree keeps
    QTest::newRow("before any answer") << 0 << 2;
    QTest::newRow("in the first database") << 1500 << 2;
    QTest::newRow("after several") << 2500 << 10;
}

// The same with all databases in one batch, the server gone part-way through its answer: the
// databases read whole stay with their tables, the one being read when the server went is the
// last node, one error box, no database taken for a refused one.
void TestCatalogLists::batchedTreeKeptWhenServerGoesAway()
{
    QFETCH(int, bytes);
    QFETCH(int, atLeast);
    kelvaro::test::DyingServerProxy proxy(kelvaro::test::serverPort(Tree),
                                          QStringLiteral("USE [Empty]"), bytes);
    QVERIFY(proxy.port() > 0);
    DBConnection conn;
    conn.setConnectionString(kelvaro::ConnectionString::forServer(
        QStringLiteral("127.0.0.1,") + QString::number(proxy.port()), QStringLiteral("browser"),
        QStringLiteral("secret")));
    TreeNodes tree;
    RecordingSink sink;
    QVERIFY(!conn.FillTvDB(tree, sink));
    QVERIFY(proxy.hasCut());
    QCOMPARE(sink.requests.size(), 1);
    QVERIFY2(sink.requests[0].text.startsWith(QStringLiteral("Error: -2147467259.\r\n")),
             qPrintable(sink.requests[0].text));
    QVERIFY(sink.requests[0].text.endsWith(locationBlock(QStringLiteral("FillTvDB"))));
    const QStringList nodes = describeTree(tree);
    QVERIFY2(nodes.last().startsWith(QStringLiteral("R/"))
                 && nodes.last().endsWith(QStringLiteral(":2")),
             qPrintable(nodes.join(' ')));
    // Every database before the last has what the whole tree gives it (the refused one its
    // placeholder, none of the others one); the root's text is the address it was reached at.
    DBConnection whole = connection();
    TreeNodes wholeTree;
    QVERIFY(whole.FillTvDB(wholeTree, sink));
    const QStringList wholeNodes = describeTree(wholeTree);
    QCOMPARE(nodes.mid(1, nodes.size() - 2), wholeNodes.mid(1, nodes.size() - 2));
    QCOMPARE(nodes.last(), wholeNodes.at(nodes.size() - 1));
    QVERIFY2(nodes.size() >= atLeast, qPrintable(nodes.join(' ')));
}

QTEST_GUILESS_MAIN(TestCatalogLists)
#include "tst_catalog_lists.moc"
