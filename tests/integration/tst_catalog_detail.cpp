// kelvaro-servers: catalog_objects catalog_names
// The database detail listing: check constraints, index columns and foreign-key pairs side by
// side, through the real driver against the test server.
#include "catalog_support.h"
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "support/DyingServerProxy.h"
#include "support/TestServer.h"

#include <QTest>

using kelvaro::DBConnection;
using kelvaro::ItemList;
using kelvaro::test::RecordingSink;

namespace {

const QString Objects = QStringLiteral("catalog_objects");

const QStringList DetailCaptions = {
    "Constraint Table", "Constraint Name", "Constraint Check", "Indexed Table", "Index Name",
    "Index Column", "Foreign Key Name", "Foreign Table", "Foreign Column", "Reference Table",
    "Reference Column",
};

QStringList captions(const ItemList& list)
{
    QStringList out;
    for (int c = 0; c < list.columnCount(); ++c)
        out << list.caption(c);
    return out;
}

// The cells of a row from first to last, joined by "|".
QString cells(const ItemList& list, int r, int first, int last)
{
    QStringList out;
    for (int c = first; c <= last; ++c)
        out << list.cell(r, c);
    return out.join(QLatin1Char('|'));
}

} // namespace

class TestCatalogDetail : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sideBySide();
    void blankingComparesExactly();
    void nothingToList();
    void longCheckAndTwoColumnForeignKey();
    void refusedDatabase();
    void failedStatementReported_data();
    void failedStatementReported();
    void noConnection();

private:
    DBConnection connection() const;
};

DBConnection TestCatalogDetail::connection() const
{
    return kelvaro::test::catalogObjectsConnection();
}

void TestCatalogDetail::initTestCase()
{
    QVERIFY2(kelvaro::test::serverPort(Objects) > 0, qPrintable(kelvaro::test::missingServer(Objects)));
    const QString names = QStringLiteral("catalog_names");
    QVERIFY2(kelvaro::test::serverPort(names) > 0, qPrintable(kelvaro::test::missingServer(names)));
}

void TestCatalogDetail::sideBySide()
{
    DBConnection conn = connection();
    ItemList list;
    list.addColumn(QStringLiteral("Column1"));
    list.addRow(QStringLiteral("left over"));
    RecordingSink sink;
    QCOMPARE(conn.FillLvDBDetail(list, QStringLiteral("Detail"), sink),
             QStringLiteral("Constraints, Indexes and Foreign keys definitions in Detail database"));
    QCOMPARE(sink.texts(), QStringList());
    QCOMPARE(captions(list), DetailCaptions);

    // Two check constraints, five index column rows (the index named like its table, the
    // statistics, the server's and the user's st_Child_qty_b, and the indexes of dtproperties,
    // SysLog and sysdiagrams left out) and one
    // foreign-key pair: five rows.
    QCOMPARE(list.rowCount(), 5);
    const QStringList constraints = {
        "Child|CK_Child_price|(price >= 0)",
        "Child|CK_Child_qty|(qty > 0)",
        "||", "||", "||",
    };
    const QStringList foreignKeys = {
        "FK_Child_Parent|Child|parent_id|Parent|id", "||||", "||||", "||||", "||||",
    };
    // Table and index name only where they differ from the last ones shown.
    const QStringList indexes = {
        "Child|IX_Child_abc", "|", "|", "|PK_Child", "Parent|PK_Parent",
    };
    QStringList abc;
    for (int r = 0; r < 5; ++r) {
        QCOMPARE(cells(list, r, 0, 2), constraints[r]);
        QCOMPARE(cells(list, r, 3, 4), indexes[r]);
        QCOMPARE(cells(list, r, 6, 10), foreignKeys[r]);
        if (r < 3)
            abc << list.cell(r, 5);
        QCOMPARE(list.icon(r), 0);
    }
    abc.sort();
    QCOMPARE(abc, (QStringList{"a", "b", "c"}));
    QCOMPARE(list.cell(3, 5), QStringLiteral("id"));
    QCOMPARE(list.cell(4, 5), QStringLiteral("id"));
}

void TestCatalogDetail::blankingComparesExactly()
{
    DBConnection conn = connection();
    ItemList list;
    RecordingSink sink;
    conn.FillLvDBDetail(list, QStringLiteral("Blanking"), sink);
    QCOMPARE(sink.texts(), QStringList());
    // The index name is blanked against the last one shown, whatever its table; "ix_dup" is
    // another name than "IX_dup".
    QStringList indexRows;
    for (int r = 0; r < list.rowCount(); ++r)
        indexRows << cells(list, r, 3, 5);
    QCOMPARE(indexRows, (QStringList{"T1|IX_dup|a", "T2||a", "t3|ix_dup|a"}));
}

void TestCatalogDetail::nothingToList()
{
    DBConnection conn = connection();
    ItemList list;
    RecordingSink sink;
    QCOMPARE(conn.FillLvDBDetail(list, QStringLiteral("Bare"), sink),
             QStringLiteral("Constraints, Indexes and Foreign keys definitions in Bare database"));
    QCOMPARE(sink.texts(), QStringList());
    QCOMPARE(captions(list), DetailCaptions);
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(cells(list, 0, 0, 10), QStringLiteral("||||||||||"));
}

// A check text longer than 4000 characters comes as several syscomments rows, each its own list
// row; a foreign key of two columns gives a row per column pair.
void TestCatalogDetail::longCheckAndTwoColumnForeignKey()
{
    DBConnection conn = kelvaro::test::catalogNamesConnection();
    ItemList list;
    RecordingSink sink;
    conn.FillLvDBDetail(list, QStringLiteral("Wide"), sink);
    QCOMPARE(sink.texts(), QStringList());
    QCOMPARE(captions(list), DetailCaptions);
    const QString check = QStringLiteral("(v <> '") + QString(4100, QLatin1Char('a')) + QStringLiteral("')");
    QStringList checkRows;
    QString joined;
    for (int r = 0; r < list.rowCount(); ++r) {
        if (list.cell(r, 1).isEmpty())
            continue;
        checkRows << cells(list, r, 0, 1);
        joined += list.cell(r, 2);
        QVERIFY(list.cell(r, 2).size() <= 4000);
    }
    QCOMPARE(checkRows, (QStringList{"LongCheck|CK_LongCheck_v", "LongCheck|CK_LongCheck_v"}));
    QCOMPARE(joined, check);

    QStringList foreignKeys;
    for (int r = 0; r < list.rowCount(); ++r) {
        if (!list.cell(r, 6).isEmpty())
            foreignKeys << cells(list, r, 6, 10);
    }
    QCOMPARE(foreignKeys, (QStringList{"FK_PairRef_Pair|PairRef|a|Pair|a", "FK_PairRef_Pair|PairRef|b|Pair|b"}));
}

void TestCatalogDetail::refusedDatabase()
{
    DBConnection conn = connection();
    ItemList list;
    list.addColumn(QStringLiteral("Column1"));
    RecordingSink sink;
    QCOMPARE(conn.FillLvDBDetail(list, QStringLiteral("Locked"), sink),
             QStringLiteral("Constraints, Indexes and Foreign keys definitions in Locked database"));
    QCOMPARE(sink.texts(), QStringList());
    // One column with an empty caption, so that the row shows.
    QCOMPARE(captions(list), QStringList{QString()});
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.text(0), QStringLiteral("<No Permission>"));
}

void TestCatalogDetail::noConnection()
{
    DBConnection conn;
    conn.setConnectionString(QStringLiteral("driver={SQL Server};server=127.0.0.1,1;uid=x;pwd=y"));
    ItemList list;
    list.addColumn(QStringLiteral("Column1"));
    list.addRow(QStringLiteral("left over"));
    RecordingSink sink;
    QCOMPARE(conn.FillLvDBDetail(list, QStringLiteral("<No Connection>"), sink), QString());
    QCOMPARE(list.columnCount(), 0);
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(sink.texts(), QStringList());
}

// Each of the three statements failing (here: the server gone when it is sent) is reported once
// and leaves the caption as it stands.
void TestCatalogDetail::failedStatementReported_data()
{
    QTest::addColumn<QString>("statement");
    QTest::newRow("constraints") << QStringLiteral("from sysobjects as sysobjects_1 ,syscomments");
    QTest::newRow("indexes") << QStringLiteral("from sysindexes, sysobjects, syscolumns, sysindexkeys");
    QTest::newRow("foreign keys") << QStringLiteral("from sysforeignkeys, sysobjects as sysobjects_1");
}

void TestCatalogDetail::failedStatementReported()
{
    QFETCH(QString, statement);
    kelvaro::test::DyingServerProxy proxy(kelvaro::test::serverPort(Objects), statement, 0);
    QVERIFY(proxy.port() > 0);
    DBConnection conn;
    conn.setConnectionString(kelvaro::ConnectionString::forServer(
        QStringLiteral("127.0.0.1,") + QString::number(proxy.port()), QStringLiteral("browser"), QStringLiteral("secret")));
    ItemList list;
    RecordingSink sink;
    QCOMPARE(conn.FillLvDBDetail(list, QStringLiteral("Detail"), sink),
             QStringLiteral("Constraints, Indexes and Foreign keys definitions in Detail database"));
    QVERIFY(proxy.hasCut());
    QCOMPARE(sink.requests.size(), 1);
    QVERIFY2(sink.requests[0].text.startsWith(QStringLiteral("Error: -2147467259.\r\n")), qPrintable(sink.requests[0].text));
    QVERIFY(sink.requests[0].text.endsWith(
        QStringLiteral("Debug Information: Error occured in subroutine FillLvDBDetail of module DBConnection.     \r\n\r\n")));
    QCOMPARE(list.rowCount(), 0);
}

QTEST_GUILESS_MAIN(TestCatalogDetail)
#include "tst_catalog_detail.moc"
