// kelvaro-servers: schemas
// A server with schemas (the 2019 flavour of the test server), browsed through the real driver:
// tables of one name in two schemas, a login whose default schema is not dbo, keys and foreign
// keys across schemas, a heap. Every table must show its own definition, keys and rows; the
// query builder's statements must reach the chosen table; a comparison must fetch each table as
// its owner's.
#include "catalog_support.h"
#include "core/browser/ComboList.h"
#include "core/browser/ItemList.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/catalog/TreeImage.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/ProgressRecorder.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/query/QueryComposer.h"
#include "core/shell/ProgramValues.h"
#include "support/LiteralCompare.h"
#include "support/TestServer.h"

#include <QRegularExpression>
#include <QTest>

using namespace kelvaro;
using kelvaro::test::RecordingSink;

namespace {

const QString Schemas = QStringLiteral("schemas");
const QString Harbor = QStringLiteral("Harbor");
const QString HarborNext = QStringLiteral("HarborNext");

DBConnection connectionAs(const QString& login, const QString& password)
{
    DBConnection conn;
    conn.setServer(Schemas);
    conn.setConnectionString(test::connectionString(Schemas, login, password));
    return conn;
}

DBConnection sa()
{
    return connectionAs(QStringLiteral("sa"), QString());
}

// A login whose default schema is Sales: a bare name finds Sales' table before dbo's.
DBConnection clerk()
{
    return connectionAs(QStringLiteral("clerk"), QStringLiteral("clerk"));
}

DBConnection byLogin(const QString& login)
{
    return login == QLatin1String("clerk") ? clerk() : sa();
}

// A definition row as "name|type|nullable|foreign|icon".
QStringList definitionRows(const ItemList& list)
{
    QStringList out;
    for (int r = 0; r < list.rowCount(); ++r)
        out << list.text(r) + QLatin1Char('|') + list.subItem(r, 1) + QLatin1Char('|') + list.subItem(r, 2)
                   + QLatin1Char('|') + list.subItem(r, 3) + QLatin1Char('|') + QString::number(list.icon(r));
    return out;
}

// The values of one column of a list, every row.
QStringList column(const ItemList& list, int c)
{
    QStringList out;
    for (int r = 0; r < list.rowCount(); ++r)
        out << (c == 0 ? list.text(r) : list.subItem(r, c));
    return out;
}

int rowsOf(const QString& connectionString, const QString& database, const QString& statement)
{
    OdbcConnection conn;
    conn.open(connectionString, database);
    OdbcStatement recordset(conn);
    recordset.execute(statement);
    int rows = 0;
    while (recordset.fetch())
        ++rows;
    return rows;
}

// The lines of a comparison result from the row "Table: <name>" numbered `occurrence` (1-based)
// up to the next table heading.
QStringList tableBlock(const QStringList& rows, const QString& table, int occurrence)
{
    const QString heading = QStringLiteral("Table: ") + table + QLatin1Char('|');
    QStringList block;
    int seen = 0;
    for (const QString& line : rows) {
        if (line.startsWith(QLatin1String("Table: "))) {
            if (!block.isEmpty())
                break;
            if (line.startsWith(heading) && ++seen == occurrence)
                block << line;
            continue;
        }
        if (!block.isEmpty())
            block << line;
    }
    return block;
}

} // namespace

class TestCatalogSchemas : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tableListsCarryOwners();
    void definition_data();
    void definition();
    void sampleRows_data();
    void sampleRows();
    void detailListsEverySchema();
    void queryBuilderReachesTheChosenTable_data();
    void queryBuilderReachesTheChosenTable();
    void comparisonFetchesEachTableAsItsOwners();
};

void TestCatalogSchemas::initTestCase()
{
    QVERIFY2(test::serverPort(Schemas) > 0, qPrintable(test::missingServer(Schemas)));
}

void TestCatalogSchemas::tableListsCarryOwners()
{
    const QStringList expected = {
        "ChangeLog|Audit|Audit.ChangeLog",
        "Customer|dbo|",
        "Customer|Sales|Sales.Customer",
        "ErrorLog|dbo|",
        "OrderLine|Sales|Sales.OrderLine",
        "Orders|dbo|",
        "Orders|Sales|Sales.Orders",
        "Person|Person|Person.Person",
        "Product|Production|Production.Product",
        "Special_Offer|Production|Production.Special_Offer",
        "Special_Offer|Sales|Sales.Special_Offer",
    };
    DBConnection conn = sa();
    RecordingSink sink;
    TreeNodes tree;
    QVERIFY(conn.FillTvDB(tree, sink));
    QCOMPARE(sink.texts(), QStringList());
    const TreeNode* harbor = nullptr;
    for (int i = 0; i < tree.TopLevel(0)->Children(); ++i)
        if (tree.TopLevel(0)->Child(i)->Text() == Harbor)
            harbor = tree.TopLevel(0)->Child(i);
    QVERIFY(harbor != nullptr);
    QStringList nodes;
    for (int i = 0; i < harbor->Children(); ++i) {
        const TreeNode* node = harbor->Child(i);
        // The groups of views, procedures, functions and triggers follow the tables.
        if (node->Image() == TreeImage::Folder)
            break;
        nodes << node->Text() + QLatin1Char('|') + node->Tag() + QLatin1Char('|') + node->ToolTipText();
    }
    QCOMPARE(nodes, expected);

    ComboList list;
    QVERIFY(conn.FillCbTable(list, Harbor, sink));
    QStringList items;
    for (int i = 0; i < list.ListCount(); ++i)
        items << list.List(i) + QLatin1Char('|') + list.ItemTag(i) + QLatin1Char('|') + list.ItemToolTip(i);
    QCOMPARE(items, expected);
}

void TestCatalogSchemas::definition_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");
    const QStringList dboOrders = {"OrderID|Integer|||5", "Note|Varchar(40)|Yes||0"};
    const QStringList salesOrders = {"SalesOrderID|Integer|||5", "CustomerID|Integer||Yes|0",
                                     "OrderDate|Datetime|||0", "TotalDue|Money|||0"};
    QTest::newRow("dbo's Orders") << "sa" << "dbo" << "Orders" << dboOrders;
    QTest::newRow("Sales' Orders") << "sa" << "Sales" << "Orders" << salesOrders;
    // Sales comes first for this login, yet dbo's table is what was chosen.
    QTest::newRow("dbo's Orders, default schema Sales") << "clerk" << "dbo" << "Orders" << dboOrders;
    QTest::newRow("Sales' Orders, default schema Sales") << "clerk" << "Sales" << "Orders" << salesOrders;
    // The underscore sends sp_columns down its pattern path, which searches every schema.
    QTest::newRow("Sales' Special_Offer") << "sa" << "Sales" << "Special_Offer"
                                          << QStringList{"OfferID|Integer|||5", "Discount|Smallmoney|||0"};
    QTest::newRow("Production's Special_Offer")
        << "sa" << "Production" << "Special_Offer"
        << QStringList{"OfferID|Integer|||0", "ProductID|Integer||Yes|0", "Note|nVarChar(20)|Yes||0"};
    QTest::newRow("keys across schemas") << "sa" << "Sales" << "OrderLine"
                                         << QStringList{"SalesOrderID|Integer||Yes|5", "LineNumber|Integer|||5",
                                                        "ProductID|Integer||Yes|0", "Qty|Smallint|||0"};
    QTest::newRow("heap in a user's schema")
        << "sa" << "Audit" << "ChangeLog"
        << QStringList{"LoggedAt|Datetime|||0", "TableName|Sysname|||0", "Action|Char(1)|||0"};
    QTest::newRow("schema named as its table")
        << "sa" << "Person" << "Person"
        << QStringList{"BusinessEntityID|Integer|||5", "FirstName|nVarChar(50)|||0",
                       "LastName|nVarChar(50)|||0", "ModifiedDate|Datetime|||0"};
}

void TestCatalogSchemas::definition()
{
    QFETCH(QString, login);
    QFETCH(QString, owner);
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    DBConnection conn = byLogin(login);
    RecordingSink sink;
    ItemList list;
    conn.FillLvTblDef(list, Harbor, TableRef(owner, table), sink);
    QCOMPARE(sink.texts(), QStringList());
    QCOMPARE(definitionRows(list), expected);

    ComboList columns;
    conn.FillCbColumn(columns, Harbor, TableRef(owner, table), sink);
    QStringList names;
    for (const QString& row : expected)
        names << row.section(QLatin1Char('|'), 0, 0);
    QCOMPARE(columns.items(), names);
}

void TestCatalogSchemas::sampleRows_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("firstColumn");
    QTest::newRow("dbo's Orders") << "sa" << "dbo" << "Orders"
                                  << "Table: Orders.  Total rows:  1.  Selected rows:  1" << QStringList{"1"};
    QTest::newRow("Sales' Orders") << "sa" << "Sales" << "Orders"
                                   << "Table: Orders.  Total rows:  3.  Selected rows:  3"
                                   << QStringList{"43659", "43660", "43661"};
    QTest::newRow("dbo's Orders, default schema Sales")
        << "clerk" << "dbo" << "Orders" << "Table: Orders.  Total rows:  1.  Selected rows:  1" << QStringList{"1"};
    QTest::newRow("Production's Special_Offer")
        << "sa" << "Production" << "Special_Offer"
        << "Table: Special_Offer.  Total rows:  2.  Selected rows:  2" << QStringList{"7", "8"};
    QTest::newRow("Sales' Special_Offer") << "sa" << "Sales" << "Special_Offer"
                                          << "Table: Special_Offer.  Total rows:  1.  Selected rows:  1"
                                          << QStringList{"1"};
    QTest::newRow("a table in no user's name") << "clerk" << "Person" << "Person"
                                               << "Table: Person.  Total rows:  3.  Selected rows:  3"
                                               << QStringList{"1", "2", "3"};
    // A table the login may not read shows no other owner's table of its name in its place.
    QTest::newRow("own table closed, Sales' open") << "clerk" << "dbo" << "Customer"
                                                  << "Table: Customer.  Total rows:  0.  Selected rows:  0"
                                                  << QStringList{"<No Permission>"};
    QTest::newRow("own table open") << "sa" << "dbo" << "Customer"
                                    << "Table: Customer.  Total rows:  1.  Selected rows:  1" << QStringList{"1"};
    QTest::newRow("empty table") << "sa" << "dbo" << "ErrorLog"
                                 << "Table: ErrorLog.  Total rows:  0.  Selected rows:  0" << QStringList{"<No Data>"};
}

void TestCatalogSchemas::sampleRows()
{
    QFETCH(QString, login);
    QFETCH(QString, owner);
    QFETCH(QString, table);
    QFETCH(QString, caption);
    QFETCH(QStringList, firstColumn);
    DBConnection conn = byLogin(login);
    RecordingSink sink;
    ItemList list;
    QCOMPARE(conn.FillLvTblData(list, Harbor, TableRef(owner, table), 50, sink), caption);
    QCOMPARE(sink.texts(), QStringList());
    QCOMPARE(column(list, 0), firstColumn);
}

void TestCatalogSchemas::detailListsEverySchema()
{
    DBConnection conn = sa();
    RecordingSink sink;
    ItemList list;
    conn.FillLvDBDetail(list, Harbor, sink);
    QCOMPARE(sink.texts(), QStringList());
    const QStringList checks = column(list, 1);
    for (const char* name : {"CK_ChangeLog_Action", "CK_OrderLine_Qty", "CK_Orders_TotalDue", "CK_Product_ListPrice"})
        QVERIFY2(checks.contains(QLatin1String(name)), name);
    const QStringList indexes = column(list, 4);
    for (const char* name : {"AK_Product_Name", "IX_ChangeLog_LoggedAt", "PK_dbo_Orders", "PK_Orders_SalesOrderID",
                             "PK_OrderLine", "PK_Special_Offer"})
        QVERIFY2(indexes.contains(QLatin1String(name)), name);
    const QStringList foreignKeys = column(list, 6);
    for (const char* name : {"FK_Customer_Person_PersonID", "FK_ErrorLog_Person", "FK_OrderLine_Orders",
                             "FK_OrderLine_Product", "FK_Orders_Customer_CustomerID", "FK_Special_Offer_Product"})
        QVERIFY2(foreignKeys.contains(QLatin1String(name)), name);
    // A heap's own row in sysindexes is no index.
    QVERIFY(!indexes.contains(QStringLiteral("ChangeLog")));
}

void TestCatalogSchemas::queryBuilderReachesTheChosenTable_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("statement");  // with the blank an empty condition leaves
    QTest::addColumn<int>("rows");
    // Sales has an Orders too: dbo's is named with its owner, whatever the login's default schema.
    QTest::newRow("dbo's table") << "sa" << "dbo" << "Orders" << "Note" << "SELECT [Orders].[Note] FROM [dbo].[Orders] "
                                 << 1;
    QTest::newRow("dbo's table, default schema Sales")
        << "clerk" << "dbo" << "Orders" << "" << "SELECT * FROM [dbo].[Orders] " << 1;
    QTest::newRow("dbo's table of a name of its own") << "sa" << "dbo" << "ErrorLog" << ""
                                                      << "SELECT * FROM [ErrorLog] " << 0;
    QTest::newRow("Sales' table") << "sa" << "Sales" << "Orders" << "TotalDue"
                                  << "SELECT [Orders].[TotalDue] FROM [Sales].[Orders] " << 3;
    QTest::newRow("Sales' table, default schema Sales")
        << "clerk" << "Sales" << "Orders" << "" << "SELECT * FROM [Sales].[Orders] " << 3;
    QTest::newRow("Production's table") << "sa" << "Production" << "Special_Offer" << ""
                                        << "SELECT * FROM [Production].[Special_Offer] " << 2;
}

void TestCatalogSchemas::queryBuilderReachesTheChosenTable()
{
    QFETCH(QString, login);
    QFETCH(QString, owner);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, statement);
    QFETCH(int, rows);
    DBConnection conn = byLogin(login);
    RecordingSink sink;
    ComboList list;
    QVERIFY(conn.FillCbTable(list, Harbor, sink));
    int chosen = -1;
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.List(i) == table && list.ItemTag(i) == owner)
            chosen = i;
    QVERIFY(chosen >= 0);
    const TableRef ref(list.ItemTag(chosen), list.List(chosen));
    const QString select = column.isEmpty() ? QueryComposer::initialColumns()
                                            : QueryComposer::withColumn(QueryComposer::initialColumns(), table, column);
    int named = 0;
    for (int i = 0; i < list.ListCount(); ++i)
        named += list.List(i) == table ? 1 : 0;
    const QString composed =
        QueryComposer::compose(select, QueryComposer::withTable(QString(), ref, named > 1), QString());
    QCOMPARE(composed, statement);
    QCOMPARE(rowsOf(conn.getConnectionString(), Harbor, composed), rows);
}

void TestCatalogSchemas::comparisonFetchesEachTableAsItsOwners()
{
    DBConnection c1 = sa();
    DBConnection c2 = sa();
    c1.setDatabase(Harbor);
    c2.setDatabase(HarborNext);
    c1.setTable(QStringLiteral("(All Tables)"));
    c2.setTable(QStringLiteral("(All Tables)"));
    ProgramValues values;
    RecordingSink sink;
    CompareEngine engine(c1, c2, values, sink);
    engine.setOptions(CompareOptions{true, true, true});
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    QCOMPARE(engine.CompareDatabases(lv1, lv2, progress, Harbor, HarborNext), CompareOutcome::Finished);
    QCOMPARE(sink.texts(), QStringList());
    const QStringList rows1 = test::describeRows(lv1);
    const QStringList rows2 = test::describeRows(lv2);

    const QString matched = QString::number(int(CompareIcon::Matched));
    const QString unmatched = QString::number(int(CompareIcon::Unmatched));
    // dbo's Orders against dbo's Orders: the same two columns, nothing else mixed in.
    for (const QStringList& rows : {rows1, rows2}) {
        const QStringList dbo = tableBlock(rows, QStringLiteral("Orders"), 1);
        QCOMPARE(dbo.size(), 3);
        QVERIFY2(dbo[1].startsWith(QStringLiteral("OrderID|") + matched), qPrintable(dbo.join('\n')));
        QVERIFY2(dbo[2].startsWith(QStringLiteral("Note|") + matched), qPrintable(dbo.join('\n')));
    }
    // Sales' Orders against Sales' Orders: only the new Status column differs.
    const QStringList sales1 = tableBlock(rows1, QStringLiteral("Orders"), 2);
    const QStringList sales2 = tableBlock(rows2, QStringLiteral("Orders"), 2);
    QCOMPARE(sales1.size(), 5);
    QCOMPARE(sales2.size(), 6);
    for (int i = 1; i < sales1.size(); ++i)
        QVERIFY2(sales1[i].section('|', 1, 1) == matched, qPrintable(sales1.join('\n')));
    QVERIFY2(sales2.last().startsWith(QStringLiteral("Status|") + unmatched), qPrintable(sales2.join('\n')));
    // Each Special_Offer with its own columns: Sales' Discount changed its type.
    const QStringList offer1 = tableBlock(rows1, QStringLiteral("Special_Offer"), 2);
    QCOMPARE(offer1.size(), 3);
    QVERIFY2(offer1[2].startsWith(QStringLiteral("Discount|") + unmatched), qPrintable(offer1.join('\n')));
    const QStringList production1 = tableBlock(rows1, QStringLiteral("Special_Offer"), 1);
    QCOMPARE(production1.size(), 4);
    for (int i = 1; i < production1.size(); ++i)
        QVERIFY2(production1[i].section('|', 1, 1) == matched, qPrintable(production1.join('\n')));
    // Every table found its partner but Audit.ChangeLog, which HarborNext lacks.
    QCOMPARE(rows1.filter(QRegularExpression(QStringLiteral("^Table: "))).size(), 11);
    QCOMPARE(rows2.filter(QRegularExpression(QStringLiteral("^Table: "))).size(), 10);
    const QStringList changeLog = tableBlock(rows1, QStringLiteral("ChangeLog"), 1);
    QCOMPARE(changeLog.size(), 4);
    QVERIFY(tableBlock(rows1, QStringLiteral("ChangeLog"), 2).isEmpty());
}

QTEST_GUILESS_MAIN(TestCatalogSchemas)
#include "tst_catalog_schemas.moc"
