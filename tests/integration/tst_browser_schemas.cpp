// kelvaro-servers: schemas
// kelvaro-link: kelvaro_ui
// The windows on a server with schemas: two tables of one name in two schemas are two nodes,
// each showing its own definition and rows, the one outside dbo with owner.table as its
// tooltip; the query builder's from clause names the chosen schema's table.
// With KELVARO_SCREENSHOTS set to a folder, the windows are also saved there as pictures.
#include "core/browser/ItemList.h"
#include "core/browser/TreeNodes.h"
#include "core/browser/TreeNodesModel.h"
#include "core/catalog/DBConnection.h"
#include "support/MainWindowFixture.h"
#include "support/TestServer.h"
#include "ui/query/frmQuery.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace kelvaro;
using Fixture = kelvaro::test::MainWindowFixture<>;

namespace {

const QString Server = QStringLiteral("schemas");

QStringList firstColumn(const ItemList& list)
{
    QStringList out;
    for (int r = 0; r < list.rowCount(); ++r)
        out << list.text(r);
    return out;
}

QModelIndex indexOf(const QAbstractItemModel& model, const QModelIndex& parent, const TreeNode& node)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (model.data(index, TreeNodesModel::KeyRole).toString() == node.Key())
            return index;
        const QModelIndex inner = indexOf(model, index, node);
        if (inner.isValid())
            return inner;
    }
    return {};
}

void picture(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("KELVARO_SCREENSHOTS");
    if (dir.isEmpty() || !w)
        return;
    QCoreApplication::processEvents();
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestBrowserSchemas : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoTablesOfOneNameAreTwoNodes();
    void queryBuilderNamesTheSchema_data();
    void queryBuilderNamesTheSchema();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Fixture> m_f;
};

void TestBrowserSchemas::initTestCase()
{
    QVERIFY2(test::serverPort(Server) > 0, qPrintable(test::missingServer(Server)));
}

void TestBrowserSchemas::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_f = std::make_unique<Fixture>(m_dir->path());
    m_f->main.resize(1200, 800);
    auto conn = std::make_shared<DBConnection>();
    conn->setConnectionString(test::connectionString(Server, QStringLiteral("sa"), QString()));
    conn->setServer(QStringLiteral("HARBORSRV"));
    m_f->doc->DBConn = conn;
}

void TestBrowserSchemas::cleanup()
{
    m_f.reset();
    m_dir.reset();
}

void TestBrowserSchemas::twoTablesOfOneNameAreTwoNodes()
{
    QVERIFY(m_f->doc->DBConn->FillTvDB(m_f->doc->tvDB(), m_f->sink));
    QVERIFY(m_f->sink.requests.isEmpty());
    const TreeNode* harbor = m_f->doc->tvDB().Find(QStringLiteral("Harbor"));
    QVERIFY(harbor);
    std::vector<const TreeNode*> orders;
    for (int i = 0; i < harbor->Children(); ++i)
        if (harbor->Child(i)->Text() == QLatin1String("Orders"))
            orders.push_back(harbor->Child(i));
    QCOMPARE(orders.size(), size_t(2));

    struct Expected {
        QString toolTip;
        QStringList columns;
        QString caption;
    };
    const Expected expected[] = {
        {QString(), {"OrderID", "Note"}, "Table: Orders.  Total rows:  1.  Selected rows:  1"},
        {"Sales.Orders", {"SalesOrderID", "CustomerID", "OrderDate", "TotalDue"},
         "Table: Orders.  Total rows:  3.  Selected rows:  3"},
    };
    m_f->main.values().MouseClickOption = 1;
    const QAbstractItemModel& model = *m_f->doc->tvDBView()->model();
    for (size_t i = 0; i < orders.size(); ++i) {
        const QModelIndex index = indexOf(model, QModelIndex(), *orders[i]);
        QVERIFY(index.isValid());
        QCOMPARE(model.data(index, Qt::DisplayRole).toString(), QStringLiteral("Orders"));
        QCOMPARE(model.data(index, Qt::ToolTipRole).toString(), expected[i].toolTip);
        // Chosen as the user does: the view's current item, then the click.
        m_f->doc->tvDBView()->setCurrentIndex(index);
        QCOMPARE(m_f->doc->tvDB().SelectedItem(), orders[i]);
        m_f->doc->tvDB_Click();
        QVERIFY(m_f->sink.requests.isEmpty());
        QCOMPARE(firstColumn(m_f->doc->lvTblDef()), expected[i].columns);
        QCOMPARE(m_f->doc->lblTitle(1)->text(), QStringLiteral("Table Definition: Orders"));
        QCOMPARE(m_f->doc->lblTitle(2)->text(), expected[i].caption);
        picture(&m_f->main, QStringLiteral("schemas-orders-") + QString::number(i + 1));
    }
}

void TestBrowserSchemas::queryBuilderNamesTheSchema_data()
{
    QTest::addColumn<int>("occurrence");  // of Orders in the list, which is by name, then owner
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("count");
    QTest::newRow("dbo's") << 1 << "FROM [dbo].[Orders]" << QStringList{"OrderID", "Note", "(All Columns)"}
                           << "Number of rows returned:  1";
    QTest::newRow("Sales'") << 2 << "FROM [Sales].[Orders]"
                            << QStringList{"SalesOrderID", "CustomerID", "OrderDate", "TotalDue", "(All Columns)"}
                            << "Number of rows returned:  3";
}

void TestBrowserSchemas::queryBuilderNamesTheSchema()
{
    QFETCH(int, occurrence);
    QFETCH(QString, from);
    QFETCH(QStringList, columns);
    QFETCH(QString, count);
    m_f->main.Query();
    auto* q = qobject_cast<frmQuery*>(m_f->main.activeChild());
    QVERIFY(q);
    const int harbor = q->cbDatabase->findText(QStringLiteral("Harbor"));
    QVERIFY(harbor >= 0);
    q->cbDatabase->setCurrentIndex(harbor);
    emit q->cbDatabase->activated(harbor);
    int chosen = -1;
    for (int i = 0, seen = 0; i < q->cbTable->count(); ++i)
        if (q->cbTable->itemText(i) == QLatin1String("Orders") && ++seen == occurrence)
            chosen = i;
    QVERIFY(chosen >= 0);
    QCOMPARE(q->cbTable->itemData(chosen, Qt::ToolTipRole).toString(),
             occurrence == 1 ? QString() : QStringLiteral("Sales.Orders"));
    q->cbTable->setCurrentIndex(chosen);
    emit q->cbTable->activated(chosen);
    QCOMPARE(q->txtTables->toPlainText(), from);
    QStringList shown;
    for (int i = 0; i < q->cbColumn->count(); ++i)
        shown << q->cbColumn->itemText(i);
    QCOMPARE(shown, columns);
    q->cmdExecute->click();
    QVERIFY(m_f->sink.requests.isEmpty());
    QCOMPARE(q->lblRecCount->text(), count);
    picture(&m_f->main, QStringLiteral("schemas-query-") + QString::number(occurrence));
}

QTEST_MAIN(TestBrowserSchemas)
#include "tst_browser_schemas.moc"
