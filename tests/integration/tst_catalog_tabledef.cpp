// kelvaro-servers: catalog_objects catalog_names
// The table definition: type texts, nullability, the primary-key picture and the foreign-key
// mark, through the real driver against the test server.
#include "catalog_support.h"
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/catalog/KeyedCollection.h"
#include "core/odbc/OdbcConnection.h"
#include "support/TestServer.h"

#include <QTest>

using kelvaro::DBConnection;
using kelvaro::ItemList;
using kelvaro::KeyedCollection;
using kelvaro::test::RecordingSink;

namespace {

const QString Objects = QStringLiteral("catalog_objects");

// A definition row as "name|type|nullable|foreign|icon".
QStringList rows(const ItemList& list)
{
    QStringList out;
    for (int r = 0; r < list.rowCount(); ++r) {
        out << list.text(r) + QLatin1Char('|') + list.subItem(r, 1) + QLatin1Char('|') + list.subItem(r, 2)
                   + QLatin1Char('|') + list.subItem(r, 3) + QLatin1Char('|') + QString::number(list.icon(r));
    }
    return out;
}

} // namespace

class TestCatalogTableDef : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void definition_data();
    void definition();
    void columnInTwoForeignKeys();
    void namesThatArePatterns_data();
    void namesThatArePatterns();
    void keyMethodFailure_data();
    void keyMethodFailure();
    void skipsTheServer_data();
    void skipsTheServer();
    void refusedDatabaseIsReported();

private:
    DBConnection connection() const;
};

DBConnection TestCatalogTableDef::connection() const
{
    return kelvaro::test::catalogObjectsConnection();
}

void TestCatalogTableDef::initTestCase()
{
    QVERIFY2(kelvaro::test::serverPort(Objects) > 0, qPrintable(kelvaro::test::missingServer(Objects)));
    const QString names = QStringLiteral("catalog_names");
    QVERIFY2(kelvaro::test::serverPort(names) > 0, qPrintable(kelvaro::test::missingServer(names)));
}

void TestCatalogTableDef::definition_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");

    // nchar and nvarchar in characters, an identity int as Integer, an alias type by its name.
    QTest::newRow("type texts") << "TypeShow" << QStringList{
        "id|Integer|||0",
        "c_char|Char(10)|Yes||0",
        "c_varchar|Varchar(50)|||0",
        "c_nchar|nChar(10)|Yes||0",
        "c_nvarchar|nVarChar(50)|Yes||0",
        "c_ntext|nText|Yes||0",
        "c_datetime|Datetime|Yes||0",
        "c_money|Money|Yes||0",
        "c_bit|Bit|||0",
        "c_phone|Phone|Yes||0",
    };
    QTest::newRow("two-column primary key") << "OrderLines" << QStringList{
        "order_id|Integer|||5",
        "line_no|Integer|||5",
        "product|Varchar(20)|Yes||0",
    };
    // Every column of a foreign key over two columns is marked.
    QTest::newRow("two-column foreign key") << "Returns" << QStringList{
        "id|Integer|||5",
        "order_id|Integer||Yes|0",
        "line_no|Integer||Yes|0",
    };
    QTest::newRow("column in two foreign keys") << "Shipments" << QStringList{
        "id|Integer|||5",
        "customer_id|Integer||Yes|0",
        "note|Varchar(20)|Yes||0",
    };
    QTest::newRow("names needing quotes") << "odd]name" << QStringList{
        "id|Integer|||0",
        "it's|Varchar(10)|Yes||0",
    };
    QTest::newRow("quote in the name") << "Bob's" << QStringList{"id|Integer|||0"};
    // Outside the code page: sp_columns, both key queries and OBJECT_ID must see the name whole.
    QTest::newRow("Cyrillic name") << QStringLiteral("Счета") << QStringList{
        QStringLiteral("номер|Integer|||5"),
        QStringLiteral("клиент|Integer|Yes|Yes|0"),
    };
    QTest::newRow("unknown name") << "NoSuchTable" << QStringList{"<No Column Defined>||||0"};
}

void TestCatalogTableDef::definition()
{
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    DBConnection conn = connection();
    ItemList list;
    list.addColumn(QStringLiteral("Name"));
    list.addRow(QStringLiteral("left over"));
    RecordingSink sink;
    conn.FillLvTblDef(list, QStringLiteral("Shop"), table, sink);
    QCOMPARE(sink.texts(), QStringList());
    QCOMPARE(rows(list), expected);
    QCOMPARE(list.columnCount(), 1);   // the captions are the window's
    if (table == QLatin1String("NoSuchTable"))
        QCOMPARE(list.storedCellCount(0), 1);
}

void TestCatalogTableDef::columnInTwoForeignKeys()
{
    DBConnection conn = connection();
    kelvaro::OdbcConnection open;
    open.open(conn.getConnectionString(), QStringLiteral("Shop"));
    KeyedCollection keys;
    RecordingSink sink;
    QVERIFY(conn.FindTableForeignKey(open, QStringLiteral("Shipments"), keys, sink));
    QCOMPARE(keys.count(), 2);
    // The second entry for the column is kept under a key of its own that no column name can
    // be: the plain "customer_id2" of a column so named finds nothing.
    QVERIFY(keys.contains(QStringLiteral("customer_id")));
    QVERIFY(!keys.contains(QStringLiteral("customer_id2")));
    QStringList references{keys.itemAt(1), keys.itemAt(2)};
    references.sort();
    QCOMPARE(references, (QStringList{"Accounts.customer_id", "Customers.id"}));

    KeyedCollection primary;
    QVERIFY(conn.FindTablePrimaryKey(open, QStringLiteral("OrderLines"), primary, sink));
    QCOMPARE(primary.count(), 2);
    QVERIFY(primary.contains(QStringLiteral("ORDER_ID")));   // keys match without regard to case
    QVERIFY(primary.contains(QStringLiteral("line_no")));
    QCOMPARE(sink.texts(), QStringList());
}

void TestCatalogTableDef::namesThatArePatterns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");
    // "_", "%" and "[" are wildcards to sp_columns: the name must find its own table only.
    QTest::newRow("underscore") << "order_item" << QStringList{"a|Integer|||0", "b|Integer|Yes||0"};
    QTest::newRow("percent") << "50%off" << QStringList{"id|Integer|||0"};
    QTest::newRow("bracket") << "a[b" << QStringList{"id|Integer|||0", "v|Varchar(5)|Yes||0"};
    // A third owner's table is still found by the search across owners.
    QTest::newRow("third owner") << "note_book" << QStringList{"id|Integer|||0", "memo|Varchar(10)|Yes||0"};
    // ID is in two foreign keys; the column ID2 is in none.
    QTest::newRow("numbered foreign key") << "Kid" << QStringList{"ID|Integer||Yes|0", "ID2|Integer|Yes||0"};
}

void TestCatalogTableDef::namesThatArePatterns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    DBConnection conn = kelvaro::test::catalogNamesConnection();
    ItemList list;
    RecordingSink sink;
    conn.FillLvTblDef(list, QStringLiteral("Names"), table, sink);
    QCOMPARE(sink.texts(), QStringList());
    QCOMPARE(rows(list), expected);
}

void TestCatalogTableDef::keyMethodFailure_data()
{
    QTest::addColumn<bool>("primary");
    QTest::addColumn<QString>("procedure");
    QTest::newRow("primary key") << true << "FindTablePrimaryKey";
    QTest::newRow("foreign key") << false << "FindTableForeignKey";
}

void TestCatalogTableDef::keyMethodFailure()
{
    QFETCH(bool, primary);
    QFETCH(QString, procedure);
    DBConnection conn = connection();
    kelvaro::OdbcConnection closed;
    KeyedCollection keys;
    RecordingSink sink;
    const bool found = primary ? conn.FindTablePrimaryKey(closed, QStringLiteral("OrderLines"), keys, sink)
                               : conn.FindTableForeignKey(closed, QStringLiteral("Shipments"), keys, sink);
    QVERIFY(!found);
    QCOMPARE(keys.count(), 0);
    QCOMPARE(sink.requests.size(), 1);
    QVERIFY(sink.requests[0].text.endsWith(QStringLiteral("Debug Information: Error occured in subroutine ")
                                           + procedure + QStringLiteral(" of module DBConnection.     \r\n\r\n")));
}

void TestCatalogTableDef::skipsTheServer_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("table");
    QTest::newRow("no connection") << "<No Connection>" << "Orders";
    QTest::newRow("no permission") << "Shop" << "<No Permission>";
}

void TestCatalogTableDef::skipsTheServer()
{
    QFETCH(QString, database);
    QFETCH(QString, table);
    // A connection string that cannot connect: any attempt would show an error.
    DBConnection conn;
    conn.setConnectionString(QStringLiteral("driver={SQL Server};server=127.0.0.1,1;uid=x;pwd=y"));
    ItemList list;
    list.addRow(QStringLiteral("left over"));
    RecordingSink sink;
    conn.FillLvTblDef(list, database, table, sink);
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(sink.texts(), QStringList());
}

void TestCatalogTableDef::refusedDatabaseIsReported()
{
    DBConnection conn = connection();
    ItemList list;
    RecordingSink sink;
    conn.FillLvTblDef(list, QStringLiteral("Locked"), QStringLiteral("Orders"), sink);
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(sink.requests.size(), 1);
    QVERIFY(sink.requests[0].text.startsWith(QStringLiteral("Error: -2147467259.\r\n")));
    QVERIFY(sink.requests[0].text.endsWith(
        QStringLiteral("Debug Information: Error occured in subroutine FillLvTblDef of module DBConnection.     \r\n\r\n")));
}

QTEST_GUILESS_MAIN(TestCatalogTableDef)
#include "tst_catalog_tabledef.moc"
