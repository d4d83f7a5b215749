// kelvaro-servers: query
// kelvaro-link: kelvaro_ui
// The query window end to end: the Query command opens it on the active window's connection, the
// builder composes from the test server's catalog, Execute runs through the real driver.
#include "core/browser/ComboList.h"
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/shell/SettingsStore.h"
#include "support/DyingServerProxy.h"
#include "support/MainWindowFixture.h"
#include "support/StallingRelay.h"
#include "support/TestServer.h"
#include "ui/query/frmQuery.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelvaro;
using Fixture = kelvaro::test::MainWindowFixture<>;

namespace {

const QString Server = QStringLiteral("query");
const QString ErrorEnd = QStringLiteral("Debug Information: Error occured in subroutine cmdExecute_Click of module "
                                        "frmQuery.     \r\n\r\n");

QString text(const QPlainTextEdit* box) { return box->toPlainText(); }

// "id=v" for every row of Shop's Counter, as a connection of its own reads it.
QString counterSeenElsewhere()
{
    OdbcConnection other;
    other.open(test::connectionString(Server, QStringLiteral("sa"), QStringLiteral("Query-sa-1")), QStringLiteral("Shop"));
    OdbcStatement st(other);
    st.execute(QStringLiteral("SELECT id, v FROM Counter ORDER BY id"));
    QStringList rows;
    while (st.fetch())
        rows << st.text(0) + QLatin1Char('=') + st.text(1);
    return rows.join(QLatin1Char(' '));
}

// Chooses the entry as the user does, through the box.
void choose(QComboBox* combo, const QString& entry)
{
    const int index = combo->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry + QStringLiteral(" is not in ") + combo->objectName()));
    // Time passes between two picks of the user's.
    QCoreApplication::processEvents();
    if (combo->currentIndex() == index) {
        emit combo->activated(index);   // the chosen item chosen again
    } else {
        combo->setCurrentIndex(index);
        emit combo->activated(index);   // a pick by mouse or keys reports both
    }
}

QStringList entries(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

} // namespace

class TestQueryWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void captionsNumbersAndPlacement();
    void openedFromQueryWindowSharesConnection();
    void loadShowsBuilder();
    void loadFailureOpensNothing();
    void tabsSetButtons_data();
    void tabsSetButtons();
    void fromClauseFromPickers();
    void selectClauseFromPickers();
    void conditionsFromPickers();
    void handEditedSelectExtended();
    void newDatabaseResetsEverything();
    void resetAndBack();
    void databaseWithoutPermission();
    void executeMissingChoices();
    void executeDefaultLimit();
    void rowLimitFromOptions_data();
    void rowLimitFromOptions();
    void optionsStoredPerWindow();
    void timeoutLeavesWindowUsable();
    void rejectedStatementShowsError();
    void failedStatementClearsTheResult();
    void resultCutOffShownAndReported();
    void onlySelectStatements_data();
    void onlySelectStatements();
    void unclosedQuoteSaysSo_data();
    void unclosedQuoteSaysSo();
    void certainReadsRun_data();
    void certainReadsRun();
    void gridShowsValuesAsSamplePane();
    void cancelWhileServerSilent();
    void closeWhileServerSilent();
    void rowsArriveInBatches();
    void memoryLimitKeepsRowsAndSays();
    void keyboardReachesEverything();
    void screenshots();

private:
    frmQuery* openQuery();
    // A query window on a connection through the relay, its statement on Thousand chosen.
    frmQuery* openThroughRelay(int relayPort, const QString& maxRows, const QString& timeout);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Fixture> m_f;
};

void TestQueryWindow::initTestCase()
{
    QVERIFY2(!test::connectionString(Server, "sa", "Query-sa-1").isEmpty(), qPrintable(test::missingServer(Server)));
}

void TestQueryWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_f = std::make_unique<Fixture>(m_dir->path());
    m_f->main.resize(1200, 800);
    auto conn = std::make_shared<DBConnection>();
    conn->setConnectionString(test::connectionString(Server, QStringLiteral("sa"), QStringLiteral("Query-sa-1")));
    conn->setServer(QStringLiteral("QUERYSRV"));
    m_f->doc->DBConn = conn;
}

void TestQueryWindow::cleanup()
{
    m_f.reset();
    m_dir.reset();
}

frmQuery* TestQueryWindow::openQuery()
{
    m_f->main.Query();
    return qobject_cast<frmQuery*>(m_f->main.activeChild());
}

void TestQueryWindow::captionsNumbersAndPlacement()
{
    frmQuery* q1 = openQuery();
    QVERIFY(q1);
    QVERIFY(m_f->sink.requests.isEmpty());
    QCOMPARE(q1->windowTitle(), QStringLiteral("Query Window  1 - QUERYSRV"));
    QCOMPARE(q1->tag(), QStringLiteral("1"));
    QCOMPARE(q1->getModuleName(), QStringLiteral("frmQuery"));
    QCOMPARE(q1->DBConn, m_f->doc->DBConn);
    QWidget* sub = q1->parentWidget();
    QCOMPARE(sub->y(), 0);
    const int d = std::max(0, m_f->main.mdiArea()->viewport()->width() - sub->width());
    QCOMPARE(sub->x(), d / 2);

    // Numbers go on after a window closed; none is used twice.
    q1->cmdClose->click();
    QTRY_VERIFY(m_f->main.mdiArea()->subWindowList().size() == 1);
    m_f->main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(m_f->doc->parentWidget()));
    frmQuery* q2 = openQuery();
    QVERIFY(q2);
    QCOMPARE(q2->windowTitle(), QStringLiteral("Query Window  2 - QUERYSRV"));
    QCOMPARE(q2->tag(), QStringLiteral("2"));
    QCOMPARE(m_f->main.values().QueryWindowCounter, 2);
}

void TestQueryWindow::openedFromQueryWindowSharesConnection()
{
    frmQuery* q1 = openQuery();
    QVERIFY(q1);
    frmQuery* q2 = openQuery();   // the active child is now the first query window
    QVERIFY(q2 && q2 != q1);
    QCOMPARE(q2->DBConn, q1->DBConn);
    QCOMPARE(q2->windowTitle(), QStringLiteral("Query Window  2 - QUERYSRV"));
}

void TestQueryWindow::loadShowsBuilder()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    QCOMPARE(entries(q->cbDatabase), (QStringList{"Depot", "Shop", "Vault"}));
    QCOMPARE(q->cbDatabase->currentIndex(), -1);
    QCOMPARE(q->CurrentTabFrame, qint16(0));
    QVERIFY(q->fmeQuery[0]->isVisible());
    QVERIFY(!q->fmeQuery[1]->isVisible());
    QVERIFY(!q->fmeQuery[2]->isVisible());
    QCOMPARE(text(q->txtColumns), QStringLiteral("SELECT *"));
    QVERIFY(text(q->txtTables).isEmpty());
    QVERIFY(text(q->txtWhereClause).isEmpty());
    QCOMPARE(entries(q->cbConditionOperator).size(), 14);
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Record count:"));
    QCOMPARE(q->txtMaxRows->text(), QStringLiteral("50"));
    QCOMPARE(q->txtTimeout->text(), QStringLiteral("15"));
    QCOMPARE(q->MaxRowsOption, 50);
    QCOMPARE(q->TimeoutOption, 15);
    QCOMPARE(q->tsQuery->tabText(0), QStringLiteral("Query Builder"));
    QCOMPARE(q->tsQuery->tabText(1), QStringLiteral("Query Result"));
    QCOMPARE(q->tsQuery->tabText(2), QStringLiteral("Query Options"));
    QCOMPARE(q->cmdBack->text(), QStringLiteral("< &Back"));
    QCOMPARE(q->fmeSelectionSource->title(), QStringLiteral(" Column Selection Source (Required) "));
    QCOMPARE(q->frmConditionSource->title(), QStringLiteral(" Condition Source (Optional) "));
    QCOMPARE(q->fmeQueryString->title(), QStringLiteral(" Query (Editable) "));
    const auto warnings = q->fmeQuery[2]->findChildren<QLabel*>();
    QStringList warningTexts;
    for (QLabel* l : warnings)
        warningTexts << l->text();
    QVERIFY(warningTexts.contains(QStringLiteral(
        "Waring: Setting the maximum number of rows returned to 0 (zero) means all rows will be returned.  This  may "
        "cause the system to take a long time to response to a complex query.")));
    QVERIFY(warningTexts.contains(QStringLiteral(
        "Warning: Setting the query timeout to 0 (zero) forces the system to wait for the response from the server "
        "indefinately.")));
    // Every picker and box has a name for assistive technology.
    for (QWidget* w : std::initializer_list<QWidget*>{q->cbDatabase, q->cbTable, q->cbColumn, q->cbConditionTable,
                                                     q->cbConditionColumn, q->cbConditionOperator, q->txtColumns,
                                                     q->txtTables, q->txtWhereClause, q->txtMaxRows, q->txtTimeout,
                                                     q->dgrResult})
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
}

void TestQueryWindow::loadFailureOpensNothing()
{
    // A server that is gone by now: the database list cannot be filled, so no window stays.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0);
    const int port = ntohs(address.sin_port);
    ::close(fd);
    m_f->doc->DBConn->setConnectionString(
        ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(port), QStringLiteral("sa"),
                                    QStringLiteral("x")));
    m_f->main.Query();
    QCOMPARE(m_f->sink.requests.size(), 1);
    QVERIFY2(m_f->sink.requests.first().text.contains(
                 QStringLiteral("Error occured in subroutine FillCbDB of module DBConnection.")),
             qPrintable(m_f->sink.requests.first().text));
    QCOMPARE(m_f->main.mdiArea()->subWindowList().size(), 1);
    QVERIFY(!qobject_cast<frmQuery*>(m_f->main.activeChild()));
    QCOMPARE(m_f->main.values().QueryWindowCounter, 1);
}

void TestQueryWindow::tabsSetButtons_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("execute");
    QTest::addColumn<bool>("back");
    QTest::addColumn<bool>("reset");
    QTest::newRow("builder") << 0 << true << false << true;
    QTest::newRow("result") << 1 << false << true << true;
    QTest::newRow("options") << 2 << false << true << false;
}

void TestQueryWindow::tabsSetButtons()
{
    QFETCH(int, tab);
    QFETCH(bool, execute);
    QFETCH(bool, back);
    QFETCH(bool, reset);
    frmQuery* q = openQuery();
    QVERIFY(q);
    // The user's click on the tab strip (here its state change), away and back.
    q->tsQuery->setCurrentIndex((tab + 1) % 3);
    q->tsQuery->setCurrentIndex(tab);
    QCOMPARE(q->CurrentTabFrame, qint16(tab));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(q->fmeQuery[i]->isVisible(), i == tab);
    QCOMPARE(q->cmdExecute->isEnabled(), execute);
    QCOMPARE(q->cmdBack->isEnabled(), back);
    QCOMPARE(q->cmdReset->isEnabled(), reset);
    QVERIFY(q->cmdClose->isEnabled());
}

void TestQueryWindow::fromClauseFromPickers()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    QCOMPARE(entries(q->cbTable), (QStringList{"Counter", "Customers", "Kinds", "Order", "Orders", "Thousand"}));
    QCOMPARE(entries(q->cbConditionTable), entries(q->cbTable));
    choose(q->cbTable, QStringLiteral("Orders"));
    QCOMPARE(text(q->txtTables), QStringLiteral("FROM [Orders]"));
    QCOMPARE(entries(q->cbColumn),
             (QStringList{"OrderID", "CustomerID", "ShipVia", "Freight", "OrderDate", "(All Columns)"}));
    choose(q->cbTable, QStringLiteral("Customers"));
    QCOMPARE(text(q->txtTables), QStringLiteral("FROM [Orders], [Customers]"));
    choose(q->cbTable, QStringLiteral("Orders"));
    QCOMPARE(text(q->txtTables), QStringLiteral("FROM [Orders], [Customers]"));
    choose(q->cbTable, QStringLiteral("Orders"));   // the same item again
    QCOMPARE(text(q->txtTables), QStringLiteral("FROM [Orders], [Customers]"));
    choose(q->cbTable, QStringLiteral("Order"));
    QCOMPARE(text(q->txtTables), QStringLiteral("FROM [Orders], [Customers]"));
    QCOMPARE(entries(q->cbColumn), (QStringList{"OrderNo", "Note", "(All Columns)"}));
    // A condition table goes into the same from clause.
    choose(q->cbConditionTable, QStringLiteral("Thousand"));
    QCOMPARE(text(q->txtTables), QStringLiteral("FROM [Orders], [Customers], [Thousand]"));
    QCOMPARE(entries(q->cbConditionColumn), (QStringList{"n", "label"}));
}

void TestQueryWindow::selectClauseFromPickers()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Orders"));
    choose(q->cbColumn, QStringLiteral("OrderID"));
    QCOMPARE(text(q->txtColumns), QStringLiteral("SELECT [Orders].[OrderID]"));
    choose(q->cbColumn, QStringLiteral("CustomerID"));
    QCOMPARE(text(q->txtColumns), QStringLiteral("SELECT [Orders].[OrderID], [Orders].[CustomerID]"));
    choose(q->cbColumn, QStringLiteral("CustomerID"));   // chosen again: listed twice
    QCOMPARE(text(q->txtColumns),
             QStringLiteral("SELECT [Orders].[OrderID], [Orders].[CustomerID], [Orders].[CustomerID]"));
    choose(q->cbColumn, QStringLiteral("(All Columns)"));
    QCOMPARE(text(q->txtColumns), QStringLiteral("SELECT *"));

    q->cmdExecute->click();
    QVERIFY(m_f->sink.requests.isEmpty());
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  50"));
    QCOMPARE(q->result().columnCount(), 5);
}

void TestQueryWindow::conditionsFromPickers()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Orders"));
    choose(q->cbConditionTable, QStringLiteral("Orders"));
    choose(q->cbConditionColumn, QStringLiteral("Freight"));
    choose(q->cbConditionOperator, QStringLiteral("> (greater than)"));
    q->txtWhereClause->setFocus();
    q->txtWhereClause->moveCursor(QTextCursor::End);
    QTest::keyClicks(q->txtWhereClause, QStringLiteral("100"));
    choose(q->cbConditionOperator, QStringLiteral("AND "));
    choose(q->cbConditionColumn, QStringLiteral("ShipVia"));
    QCOMPARE(text(q->txtWhereClause), QStringLiteral("WHERE [Orders].[Freight] > 100 AND [Orders].[ShipVia]"));
    choose(q->cbConditionOperator, QStringLiteral("= (equals)"));
    q->txtWhereClause->moveCursor(QTextCursor::End);
    QTest::keyClicks(q->txtWhereClause, QStringLiteral("2"));
    QCOMPARE(text(q->txtWhereClause), QStringLiteral("WHERE [Orders].[Freight] > 100 AND [Orders].[ShipVia] = 2"));

    q->cmdExecute->click();
    QVERIFY(m_f->sink.requests.isEmpty());
    // Freight = n * 2.5 > 100 and ShipVia = n % 3 + 1 = 2: n = 43, 46, ..., 100.
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  20"));
    QCOMPARE(q->result().rowCount(), 20);
    QCOMPARE(q->result().text(0), QStringLiteral("43"));
    QCOMPARE(q->CurrentTabFrame, qint16(1));
    QVERIFY(!QApplication::overrideCursor());

    // Conditions without WHERE get it; with where in any case they are used unchanged.
    q->cmdBack->click();
    q->txtWhereClause->setPlainText(QStringLiteral("[Orders].[OrderID] <= 3"));
    q->cmdExecute->click();
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  3"));
    q->cmdBack->click();
    q->txtWhereClause->setPlainText(QStringLiteral("where [Orders].[OrderID] <= 4"));
    q->cmdExecute->click();
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  4"));
    QVERIFY(m_f->sink.requests.isEmpty());
}

void TestQueryWindow::handEditedSelectExtended()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Orders"));
    q->txtColumns->setPlainText(QStringLiteral("select *"));
    choose(q->cbColumn, QStringLiteral("Freight"));
    QCOMPARE(text(q->txtColumns), QStringLiteral("select *, [Orders].[Freight]"));
    // Lower-case select is accepted by Execute.
    q->cmdExecute->click();
    QVERIFY(m_f->sink.requests.isEmpty());
    QCOMPARE(q->result().columnCount(), 6);
}

void TestQueryWindow::newDatabaseResetsEverything()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Orders"));
    choose(q->cbColumn, QStringLiteral("OrderID"));
    choose(q->cbConditionTable, QStringLiteral("Orders"));
    choose(q->cbConditionColumn, QStringLiteral("Freight"));
    choose(q->cbConditionOperator, QStringLiteral("LIKE "));
    q->tsQuery->setCurrentIndex(2);

    choose(q->cbDatabase, QStringLiteral("Depot"));
    QCOMPARE(q->CurrentTabFrame, qint16(0));
    QCOMPARE(text(q->txtColumns), QStringLiteral("SELECT *"));
    QVERIFY(text(q->txtTables).isEmpty());
    QVERIFY(text(q->txtWhereClause).isEmpty());
    for (QComboBox* c : {q->cbTable, q->cbColumn, q->cbConditionTable, q->cbConditionColumn, q->cbConditionOperator})
        QCOMPARE(c->currentIndex(), -1);
    QCOMPARE(q->cbDatabase->currentText(), QStringLiteral("Depot"));
    QCOMPARE(entries(q->cbTable), QStringList{"Bins"});
    QCOMPARE(entries(q->cbConditionTable), QStringList{"Bins"});
    QVERIFY(entries(q->cbColumn).isEmpty());
    QVERIFY(entries(q->cbConditionColumn).isEmpty());
    QCOMPARE(entries(q->cbConditionOperator).size(), 14);
}

void TestQueryWindow::resetAndBack()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Customers"));
    choose(q->cbColumn, QStringLiteral("Phone"));
    q->cmdExecute->click();
    QCOMPARE(q->CurrentTabFrame, qint16(1));
    q->cmdBack->click();
    QCOMPARE(q->CurrentTabFrame, qint16(0));
    QCOMPARE(text(q->txtColumns), QStringLiteral("SELECT [Customers].[Phone]"));
    q->tsQuery->setCurrentIndex(1);
    q->cmdReset->click();
    QCOMPARE(q->CurrentTabFrame, qint16(0));
    QCOMPARE(text(q->txtColumns), QStringLiteral("SELECT *"));
    QVERIFY(text(q->txtTables).isEmpty());
    QCOMPARE(q->cbTable->currentIndex(), -1);
    QCOMPARE(q->cbDatabase->currentText(), QStringLiteral("Shop"));
    QCOMPARE(entries(q->cbColumn).size(), 4);   // the entries stay
}

// A message box runs an event loop of its own while it is up.
class ModalSink : public test::RecordingSink {
public:
    MessageAnswer show(const MessageRequest& request) override
    {
        QCoreApplication::processEvents();
        return RecordingSink::show(request);
    }
};

void TestQueryWindow::databaseWithoutPermission()
{
    ModalSink modal;
    m_f->main.setMessageSink(&modal);
    m_f->doc->DBConn->setConnectionString(
        test::connectionString(Server, QStringLiteral("reader"), QStringLiteral("reader-pw")));
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Vault"));
    // One pick, one message, however the box waits for the user.
    QCOMPARE(modal.texts(), QStringList{"You don't have permission to access this database.       \r\n"
                                        "Please contact your Database Administrator.     "});
    QVERIFY(entries(q->cbTable).isEmpty());
    QVERIFY(entries(q->cbConditionTable).isEmpty());
    choose(q->cbDatabase, QStringLiteral("Shop"));
    QCOMPARE(modal.requests.size(), 1);
    QCOMPARE(entries(q->cbTable).size(), 6);
    m_f->main.setMessageSink(&m_f->sink);
}

void TestQueryWindow::executeMissingChoices()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    QApplication::setActiveWindow(&m_f->main);
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.texts(), QStringList{"Please select a database for the query."});
    QCOMPARE(m_f->sink.requests.last().icon, MessageIcon::Exclamation);
    QVERIFY(m_f->sink.requests.last().title.isEmpty());
    QTRY_VERIFY(q->cbDatabase->hasFocus());

    choose(q->cbDatabase, QStringLiteral("Shop"));
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.texts().last(), QStringLiteral("Please select a table for the query."));
    QTRY_VERIFY(q->cbTable->hasFocus());

    choose(q->cbTable, QStringLiteral("Orders"));
    q->txtColumns->clear();
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.texts().last(), QStringLiteral("Please select a column for the query."));
    QTRY_VERIFY(q->cbColumn->hasFocus());
    QCOMPARE(m_f->sink.requests.size(), 3);
    QCOMPARE(q->CurrentTabFrame, qint16(0));
}

void TestQueryWindow::executeDefaultLimit()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Thousand"));
    q->cmdExecute->click();
    QVERIFY(m_f->sink.requests.isEmpty());
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  50"));
    QCOMPARE(q->dgrResult->model()->rowCount(), 50);
    QCOMPARE(q->dgrResult->model()->columnCount(), 2);
    QCOMPARE(q->dgrResult->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("label"));
    QVERIFY(q->fmeQuery[1]->isVisible());
}

void TestQueryWindow::rowLimitFromOptions_data()
{
    QTest::addColumn<QString>("maxRows");
    QTest::addColumn<int>("rows");
    QTest::newRow("0 is all") << "0" << 1000;
    QTest::newRow("n") << "7" << 7;
    QTest::newRow("leading number") << "12abc" << 12;
    QTest::newRow("no number is all") << "abc" << 1000;
    QTest::newRow("half to even") << "2.5" << 2;
    QTest::newRow("beyond 32 bits") << "99999999999" << 1000;
    QTest::newRow("negative is no number") << "-5" << 1000;
}

void TestQueryWindow::rowLimitFromOptions()
{
    QFETCH(QString, maxRows);
    QFETCH(int, rows);
    frmQuery* q = openQuery();
    QVERIFY(q);
    q->tsQuery->setCurrentIndex(2);
    q->txtMaxRows->selectAll();
    QTest::keyClicks(q->txtMaxRows, maxRows);
    QCOMPARE(m_f->store.ReadSetting(QStringLiteral("QueryMaxRows"), QString()), maxRows);
    q->cmdBack->click();
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Thousand"));
    q->cmdExecute->click();
    QVERIFY(m_f->sink.requests.isEmpty());
    QCOMPARE(q->result().rowCount(), rows);
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  ") + QString::number(rows));
}

void TestQueryWindow::optionsStoredPerWindow()
{
    frmQuery* q1 = openQuery();
    QVERIFY(q1);
    q1->txtMaxRows->setText(QStringLiteral(" 30 rows"));
    q1->txtTimeout->setText(QStringLiteral("0"));
    QCOMPARE(q1->MaxRowsOption, 30);
    QCOMPARE(q1->TimeoutOption, 0);
    QCOMPARE(m_f->store.ReadSetting(QStringLiteral("QueryMaxRows"), QString()), QStringLiteral(" 30 rows"));
    QCOMPARE(m_f->store.ReadSetting(QStringLiteral("QueryTimeOut"), QString()), QStringLiteral("0"));

    frmQuery* q2 = openQuery();
    QVERIFY(q2);
    QCOMPARE(q2->txtMaxRows->text(), QStringLiteral(" 30 rows"));
    QCOMPARE(q2->MaxRowsOption, 30);
    q2->txtMaxRows->setText(QStringLiteral("5"));
    QCOMPARE(q1->MaxRowsOption, 30);   // the open window keeps its own
    QCOMPARE(m_f->store.ReadSetting(QStringLiteral("QueryMaxRows"), QString()), QStringLiteral("5"));

    // A negative number is stored as typed and counts as 0, as a text without a number does;
    // the tab says so under its warnings.
    q2->txtMaxRows->setText(QStringLiteral("-5"));
    q2->txtTimeout->setText(QStringLiteral("-3 s"));
    QCOMPARE(q2->MaxRowsOption, 0);
    QCOMPARE(q2->TimeoutOption, 0);
    QCOMPARE(m_f->store.ReadSetting(QStringLiteral("QueryTimeOut"), QString()),
             QStringLiteral("-3 s"));
    auto* note = q2->fmeQuery[2]->findChild<QLabel*>(QStringLiteral("lblOptionsZeroNote"));
    QVERIFY(note);
    QVERIFY(note->text().contains(QStringLiteral("negative number")));
    QVERIFY(q2->txtTimeout->accessibleDescription().endsWith(note->text()));
}

void TestQueryWindow::timeoutLeavesWindowUsable()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    q->txtTimeout->setText(QStringLiteral("1"));
    choose(q->cbDatabase, QStringLiteral("Shop"));
    q->txtColumns->setPlainText(QStringLiteral("SELECT COUNT(*)"));
    q->txtTables->setPlainText(QStringLiteral("FROM [Thousand] a, [Thousand] b, [Thousand] c"));
    QElapsedTimer clock;
    clock.start();
    q->cmdExecute->click();
    // The statement runs on past the click; the window waits for it without blocking.
    QCOMPARE(q->cmdExecute->text(), QStringLiteral("&Cancel"));
    QTRY_COMPARE_WITH_TIMEOUT(m_f->sink.requests.size(), 1, 10000);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(q->cmdExecute->text(), QStringLiteral("&Execute"));
    const MessageRequest& box = m_f->sink.requests.first();
    QVERIFY2(box.text.startsWith(QStringLiteral("Error: -2147217871.\r\n")), qPrintable(box.text));
    QVERIFY(box.text.endsWith(ErrorEnd));
    QCOMPARE(box.title, QStringLiteral("SQL Server Kelvaroscan - Error!"));
    QCOMPARE(q->CurrentTabFrame, qint16(0));
    QVERIFY(!QApplication::overrideCursor());

    // Still usable: the next statement runs.
    q->txtTables->setPlainText(QStringLiteral("FROM [Thousand]"));
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.requests.size(), 1);
    QCOMPARE(q->result().text(0), QStringLiteral("1000"));
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  1"));
}

void TestQueryWindow::rejectedStatementShowsError()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Orders"));
    q->txtColumns->setPlainText(QStringLiteral("SELECT [Orders].[Nope]"));
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.requests.size(), 1);
    const QString message = m_f->sink.requests.first().text;
    QVERIFY2(message.startsWith(QStringLiteral("Error: -2147217900.\r\n")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("Invalid column name 'Nope'.")), qPrintable(message));
    QVERIFY(message.endsWith(ErrorEnd));
    QCOMPARE(m_f->sink.requests.first().icon, MessageIcon::Exclamation);
    QCOMPARE(q->CurrentTabFrame, qint16(0));
    QVERIFY(!QApplication::overrideCursor());
}

// The rows and count of a statement before do not stay beside a failed one.
void TestQueryWindow::failedStatementClearsTheResult()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Orders"));
    q->cmdExecute->click();
    QVERIFY(q->result().rowCount() > 0);
    QVERIFY(q->lblRecCount->text().startsWith(QStringLiteral("Number of rows returned: ")));
    q->cmdBack->click();
    q->txtColumns->setPlainText(QStringLiteral("SELECT [Orders].[Nope]"));
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.requests.size(), 1);
    QCOMPARE(q->result().rowCount(), 0);
    QCOMPARE(q->result().columnCount(), 0);
    QCOMPARE(q->dgrResult->model()->rowCount(), 0);
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Record count:"));
}

// The server goes away while the result streams: the rows that came are shown and counted,
// the failure is reported, and the count never claims a finished result.
void TestQueryWindow::resultCutOffShownAndReported()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    // All 1,000 rows, several packets: the answer dies after the first.
    q->tsQuery->setCurrentIndex(2);
    q->txtMaxRows->selectAll();
    QTest::keyClicks(q->txtMaxRows, QStringLiteral("0"));
    q->cmdBack->click();
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Thousand"));
    choose(q->cbColumn, QStringLiteral("(All Columns)"));
    test::DyingServerProxy proxy(test::serverPort(Server), QStringLiteral("FROM [Thousand]"), 6000);
    QVERIFY(proxy.port() > 0);
    m_f->doc->DBConn->setConnectionString(ConnectionString::forServer(
        QStringLiteral("127.0.0.1,") + QString::number(proxy.port()), QStringLiteral("sa"), QStringLiteral("Query-sa-1")));
    q->cmdExecute->click();
    QVERIFY(proxy.hasCut());
    QCOMPARE(m_f->sink.requests.size(), 1);
    QVERIFY2(m_f->sink.requests.first().text.startsWith(QStringLiteral("Error: -2147467259.\r\n")),
             qPrintable(m_f->sink.requests.first().text));
    QVERIFY(m_f->sink.requests.first().text.endsWith(ErrorEnd));
    const int shown = q->result().rowCount();
    QVERIFY2(shown > 0 && shown < 1000, qPrintable(QString::number(shown)));
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  ") + QString::number(shown));
    QCOMPARE(q->CurrentTabFrame, qint16(1));
    QVERIFY(!QApplication::overrideCursor());
}

void TestQueryWindow::onlySelectStatements_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("tables");
    QTest::addColumn<QString>("conditions");
    QTest::newRow("leading blank") << " SELECT *" << "FROM [Counter]" << "";
    QTest::newRow("not a select") << "DELETE" << "FROM [Counter]" << "";
    QTest::newRow("drop after the select") << "SELECT 1 DROP TABLE Counter --" << "FROM [Counter]" << "";
    QTest::newRow("into a copy") << "SELECT * INTO copy" << "FROM [Counter]" << "";
    QTest::newRow("second statement in the from clause") << "SELECT *" << "FROM [Counter]; exec sp_who" << "";
    QTest::newRow("update in the conditions") << "SELECT *" << "FROM [Counter]" << "id = 1 UPDATE Counter SET v = 0";
    QTest::newRow("second select") << "SELECT *" << "FROM [Counter]" << "id = 1 SELECT 2";
    // Numbers end where SQL Server ends them: each of these is a SELECT, then a write.
    QTest::newRow("delete and commit glued to numbers")
        << "SELECT *" << "FROM [Counter]" << "[Counter].[v] = 1eDELETE FROM Counter WHERE 1 = 1eCOMMIT";
    QTest::newRow("decimal point and empty exponent") << "SELECT *" << "FROM [Counter]" << "[Counter].[v] = 1.eDELETE FROM Counter";
    QTest::newRow("empty exponent with a sign") << "SELECT *" << "FROM [Counter]" << "v = 1e+UPDATE Counter SET v = 0";
    QTest::newRow("fraction with an empty exponent") << "SELECT *" << "FROM [Counter]" << "v = .5eDELETE FROM Counter";
    QTest::newRow("money glued to a keyword") << "SELECT *" << "FROM [Counter]" << "v = $1DELETE FROM Counter";
    QTest::newRow("number glued to a word") << "SELECT *" << "FROM [Counter]" << "v = 10abc";
    QTest::newRow("number glued to a name") << "SELECT 1[x]" << "FROM [Counter]" << "";
    QTest::newRow("brace the driver drops in a nested comment")
        << "SELECT 1 /* /* */ *{/ DELETE FROM Counter COMMIT -- */" << "FROM [Counter]" << "";
    QTest::newRow("odbc date escape") << "SELECT {d '2001-01-01'}" << "FROM [Counter]" << "";
    QTest::newRow("dump") << "SELECT 1 DUMP DATABASE Shop TO DISK = 'x'" << "FROM [Counter]" << "";
    QTest::newRow("load") << "SELECT 1" << "FROM [Counter] LOAD DATABASE Shop FROM DISK = 'x'" << "";
    const char* hints[] = {"UPDLOCK", "XLOCK", "TABLOCKX", "TABLOCK", "PAGLOCK", "HOLDLOCK", "SERIALIZABLE", "REPEATABLEREAD"};
    for (const char* hint : hints)
        QTest::newRow(hint) << "SELECT *" << QStringLiteral("FROM [Counter] WITH (%1)").arg(QLatin1String(hint)) << "id = 1";
}

void TestQueryWindow::onlySelectStatements()
{
    QFETCH(QString, columns);
    QFETCH(QString, tables);
    QFETCH(QString, conditions);
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    q->txtColumns->setPlainText(columns);
    q->txtTables->setPlainText(tables);
    q->txtWhereClause->setPlainText(conditions);
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.texts(), QStringList{"Sorry, only select statements are allowed."});
    QCOMPARE(m_f->sink.requests.first().icon, MessageIcon::Exclamation);
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Record count:"));
    QCOMPARE(q->result().columnCount(), 0);
    QCOMPARE(q->CurrentTabFrame, qint16(0));
    QCOMPARE(counterSeenElsewhere(), QStringLiteral("1=10"));
}

void TestQueryWindow::unclosedQuoteSaysSo_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("conditions");
    QTest::addColumn<QString>("message");
    const QString unclosed = QStringLiteral("Sorry, the statement has an unclosed quotation mark.");
    QTest::newRow("literal") << "SELECT 'abc" << "" << unclosed;
    QTest::newRow("literal in the conditions") << "SELECT *" << "v = 'x" << unclosed;
    QTest::newRow("unicode literal") << "SELECT N'abc" << "" << unclosed;
    QTest::newRow("bracket") << "SELECT *" << "[Counter].[v = 1" << unclosed;
    QTest::newRow("double quote") << "SELECT \"v" << "" << unclosed;
    // Not a quote: the read-only message stays.
    QTest::newRow("comment") << "SELECT * /*" << "" << "Sorry, only select statements are allowed.";
    QTest::newRow("not a select comes first") << "DELETE 'x" << "" << "Sorry, only select statements are allowed.";
}

void TestQueryWindow::unclosedQuoteSaysSo()
{
    QFETCH(QString, columns);
    QFETCH(QString, conditions);
    QFETCH(QString, message);
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    q->txtColumns->setPlainText(columns);
    q->txtTables->setPlainText(QStringLiteral("FROM [Counter]"));
    q->txtWhereClause->setPlainText(conditions);
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.texts(), QStringList{message});
    QCOMPARE(m_f->sink.requests.first().icon, MessageIcon::Exclamation);
    QCOMPARE(q->result().columnCount(), 0);
    QCOMPARE(q->CurrentTabFrame, qint16(0));
}

// What is certainly a read runs, through the driver, and shows its row.
void TestQueryWindow::certainReadsRun_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("conditions");
    QTest::newRow("aliases named as statements") << "SELECT [Counter].[v] AS Receive, [Counter].[id] AS Throw" << "";
    QTest::newRow("aliases named as refused words") << "SELECT v AS Load, id AS Dump" << "";
    QTest::newRow("bracketed alias") << "SELECT v AS [Delete], id AS [Commit]" << "";
    QTest::newRow("exponent") << "SELECT v" << "[Counter].[v] = 1e1";
    QTest::newRow("exponent without digits") << "SELECT v" << "v = 10.e AND id = 1e";
    QTest::newRow("money") << "SELECT v" << "v = $10";
    QTest::newRow("odbc function escape") << "SELECT v, {fn UCASE('a')}" << "{fn LCASE('X')} = 'x'";
}

void TestQueryWindow::certainReadsRun()
{
    QFETCH(QString, columns);
    QFETCH(QString, conditions);
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    q->txtColumns->setPlainText(columns);
    q->txtTables->setPlainText(QStringLiteral("FROM [Counter]"));
    q->txtWhereClause->setPlainText(conditions);
    q->cmdExecute->click();
    QCOMPARE(m_f->sink.texts(), QStringList{});
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  1"));
    QCOMPARE(q->result().text(0), QStringLiteral("10"));
    QCOMPARE(q->CurrentTabFrame, qint16(1));
}

void TestQueryWindow::gridShowsValuesAsSamplePane()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Kinds"));
    q->cmdExecute->click();
    QVERIFY(m_f->sink.requests.isEmpty());
    QAbstractItemModel* model = q->dgrResult->model();
    QCOMPARE(model->rowCount(), 2);
    auto cell = [model](int r, int c) { return model->data(model->index(r, c)).toString(); };
    QCOMPARE(cell(0, 1), QStringLiteral("2024-02-29 13:45:30.123"));
    QCOMPARE(cell(0, 3), QStringLiteral("0x0A0B0C"));
    QCOMPARE(cell(0, 4), QStringLiteral("0xDEADBEEF"));
    QCOMPARE(cell(1, 8), QStringLiteral("<NULL>"));

    // And as the browser window's sample pane shows the same table.
    ItemList sample;
    m_f->doc->DBConn->FillLvTblData(sample, QStringLiteral("Shop"), QStringLiteral("Kinds"), 0, m_f->sink);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < sample.columnCount(); ++c)
            QCOMPARE(cell(r, c), sample.cell(r, c));
}

frmQuery* TestQueryWindow::openThroughRelay(int relayPort, const QString& maxRows,
                                            const QString& timeout)
{
    m_f->doc->DBConn->setConnectionString(
        ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(relayPort),
                                    QStringLiteral("sa"), QStringLiteral("Query-sa-1")));
    frmQuery* q = openQuery();
    if (!q)
        return nullptr;
    q->txtMaxRows->setText(maxRows);
    q->txtTimeout->setText(timeout);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Thousand"));
    choose(q->cbColumn, QStringLiteral("(All Columns)"));
    return q;
}

// Ticks of a timer while the test waits: the event loop keeps running.
class Ticker {
public:
    Ticker()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestGap = std::max(m_longestGap, now - m_last);
            m_last = now;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start(20);
    }
    int ticks() const { return m_ticks; }
    qint64 longestGap() const { return m_longestGap; }
    void restart()
    {
        m_ticks = 0;
        m_longestGap = 0;
        m_last = m_clock.elapsed();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    int m_ticks = 0;
};

// With no time-out and a server that has stopped answering, the window stays responsive, the
// Execute button is Cancel, and Cancel ends the wait at once.
void TestQueryWindow::cancelWhileServerSilent()
{
    test::StallingRelay relay(test::serverPort(Server), QStringLiteral("FROM [Thousand]"));
    QVERIFY(relay.port() > 0);
    frmQuery* q = openThroughRelay(relay.port(), QStringLiteral("0"), QStringLiteral("0"));
    QVERIFY(q);
    QElapsedTimer clock;
    clock.start();
    q->cmdExecute->click();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(relay.isSilent());
    QCOMPARE(q->cmdExecute->text(), QStringLiteral("&Cancel"));
    QVERIFY(q->cmdExecute->isEnabled());
    QVERIFY(q->isQueryRunning());

    Ticker ticker;
    QTest::qWait(600);
    QVERIFY2(ticker.ticks() >= 10, qPrintable(QString::number(ticker.ticks())));
    QVERIFY2(ticker.longestGap() < 300, qPrintable(QString::number(ticker.longestGap())));
    // The other windows answer meanwhile.
    QVERIFY(q->tsQuery->isEnabled());
    q->tsQuery->setCurrentIndex(2);
    QCOMPARE(q->CurrentTabFrame, qint16(2));
    QVERIFY(q->cmdExecute->isEnabled());

    clock.restart();
    q->cmdExecute->click();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!q->isQueryRunning());
    QCOMPARE(q->cmdExecute->text(), QStringLiteral("&Execute"));
    QVERIFY(m_f->sink.requests.isEmpty());
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Record count:"));
    // The cancel went to the server (swallowed here, as a stopped server would).
    QTRY_VERIFY(relay.swallowed() > 0);
    ticker.restart();
    QTest::qWait(200);
    QVERIFY(ticker.ticks() >= 3);
}

// Closing the window while its statement waits on a silent server closes it at once.
void TestQueryWindow::closeWhileServerSilent()
{
    test::StallingRelay relay(test::serverPort(Server), QStringLiteral("FROM [Thousand]"));
    QVERIFY(relay.port() > 0);
    frmQuery* q = openThroughRelay(relay.port(), QStringLiteral("0"), QStringLiteral("0"));
    QVERIFY(q);
    QPointer<frmQuery> window(q);
    q->cmdExecute->click();
    QTRY_VERIFY(relay.isSilent());
    QVERIFY(q->isQueryRunning());
    const qsizetype before = m_f->main.mdiArea()->subWindowList().size();
    QElapsedTimer clock;
    clock.start();
    q->cmdClose->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window, 1000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_f->main.mdiArea()->subWindowList().size(), before - 1);
    QVERIFY(m_f->sink.requests.isEmpty());
    QTRY_VERIFY(relay.swallowed() > 0);   // the statement was cancelled on the server
    Ticker ticker;
    QTest::qWait(200);
    QVERIFY(ticker.ticks() >= 3);
}

// The rows come in batches as the server sends them: the count grows while the statement runs,
// and a cancel keeps what arrived.
void TestQueryWindow::rowsArriveInBatches()
{
    // A million rows, of which some thousands arrive (the driver reads them in blocks of about a
    // thousand), then silence.
    test::StallingRelay relay(test::serverPort(Server), QStringLiteral("FROM [Thousand]"), 200000);
    QVERIFY(relay.port() > 0);
    frmQuery* q = openThroughRelay(relay.port(), QStringLiteral("0"), QStringLiteral("0"));
    QVERIFY(q);
    q->txtTables->setPlainText(QStringLiteral("FROM [Thousand] a, [Thousand] b"));
    q->cmdExecute->click();
    QTRY_VERIFY(relay.isSilent());
    QTRY_VERIFY(q->result().rowCount() > 0);
    QTRY_COMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  ")
                                             + QString::number(q->result().rowCount()));
    const int arrived = q->result().rowCount();
    QVERIFY2(arrived < 1000000, qPrintable(QString::number(arrived)));
    QCOMPARE(q->CurrentTabFrame, qint16(1));
    QVERIFY(q->isQueryRunning());
    QCOMPARE(q->cmdExecute->text(), QStringLiteral("&Cancel"));
    QVERIFY(q->cmdExecute->isEnabled()); // on the result frame as well
    QCOMPARE(q->dgrResult->model()->rowCount(), arrived);
    QCOMPARE(q->result().text(0), QStringLiteral("1"));

    if (const QString dir = qEnvironmentVariable("KELVARO_SCREENSHOT_DIR"); !dir.isEmpty())
        QVERIFY(q->parentWidget()->grab().save(dir + QStringLiteral("/query-running.png")));
    QTest::keyClick(q->dgrResult, Qt::Key_Escape); // Esc cancels too
    QVERIFY(!q->isQueryRunning());
    QCOMPARE(q->cmdExecute->text(), QStringLiteral("&Execute"));
    QCOMPARE(q->result().rowCount(), arrived);
    QCOMPARE(q->lblRecCount->text(),
             QStringLiteral("Number of rows returned:  ") + QString::number(arrived));
    QVERIFY(m_f->sink.requests.isEmpty());
    QVERIFY(!q->cmdExecute->isEnabled()); // back to the result frame's own buttons
}

// A result larger than the memory bound is read up to it: the rows kept stay, and a message says
// how many they are.
void TestQueryWindow::memoryLimitKeepsRowsAndSays()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    q->MemoryLimit = 20 * 1024;
    q->txtMaxRows->setText(QStringLiteral("0"));
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Thousand"));
    choose(q->cbColumn, QStringLiteral("(All Columns)"));
    q->cmdExecute->click();
    QTRY_VERIFY(!q->isQueryRunning());
    const int kept = q->result().rowCount();
    QVERIFY2(kept > 100 && kept < 1000, qPrintable(QString::number(kept)));
    QCOMPARE(
        m_f->sink.texts(),
        QStringList{
            QStringLiteral("The result is larger than the memory set aside for it (20 KB). Reading "
                           "stopped there: %1 rows were kept.")
                .arg(kept)});
    QCOMPARE(m_f->sink.requests.first().icon, MessageIcon::Exclamation);
    QCOMPARE(q->lblRecCount->text(),
             QStringLiteral("Number of rows returned:  ") + QString::number(kept));
    QCOMPARE(q->CurrentTabFrame, qint16(1));
    // The rows kept are the first ones, whole.
    QCOMPARE(q->result().text(kept - 1), QString::number(kept));
}

void TestQueryWindow::keyboardReachesEverything()
{
    frmQuery* q = openQuery();
    QVERIFY(q);
    QApplication::setActiveWindow(&m_f->main);
    QVERIFY(QTest::qWaitForWindowActive(&m_f->main));

    // Tab walks through every control of the builder and the buttons, in reading order.
    const QList<QWidget*> wanted{q->tsQuery, q->cbDatabase, q->cbTable, q->cbColumn, q->cbConditionTable,
                                 q->cbConditionColumn, q->cbConditionOperator, q->txtColumns, q->txtTables,
                                 q->txtWhereClause, q->cmdReset, q->cmdExecute, q->cmdClose};
    QList<QWidget*> reached;
    for (QWidget* w = q->nextInFocusChain(); w != q; w = w->nextInFocusChain()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && wanted.contains(w)
            && !reached.contains(w))
            reached << w;
    }
    QCOMPARE(reached, wanted);

    // A picker chosen with the arrow keys acts as a mouse pick does.
    q->cbDatabase->setFocus();
    QTest::keyClick(q->cbDatabase, Qt::Key_Down);
    QCOMPARE(q->cbDatabase->currentText(), QStringLiteral("Depot"));
    QCOMPARE(entries(q->cbTable), QStringList{"Bins"});
    q->cbTable->setFocus();
    QTest::keyClick(q->cbTable, Qt::Key_Down);
    QCOMPARE(text(q->txtTables), QStringLiteral("FROM [Bins]"));

    // Alt+E executes (the button is pressed for a moment first), Ctrl+PgDown and Ctrl+PgUp walk
    // the tabs.
    QTest::keyClick(q->window()->windowHandle(), Qt::Key_E, Qt::AltModifier);
    QTRY_COMPARE(q->CurrentTabFrame, qint16(1));
    QVERIFY(m_f->sink.requests.isEmpty());
    QCOMPARE(q->lblRecCount->text(), QStringLiteral("Number of rows returned:  2"));
    QTest::keyClick(q->dgrResult, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(q->CurrentTabFrame, qint16(2));
    QTest::keyClick(q->txtMaxRows, Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(q->CurrentTabFrame, qint16(1));
    QTest::keyClick(q->window()->windowHandle(), Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(q->CurrentTabFrame, qint16(0));
}

void TestQueryWindow::screenshots()
{
    // Grabs of the three tabs with a real result, for looking at: set KELVARO_SCREENSHOT_DIR.
    const QString dir = qEnvironmentVariable("KELVARO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("KELVARO_SCREENSHOT_DIR is not set");
    frmQuery* q = openQuery();
    QVERIFY(q);
    choose(q->cbDatabase, QStringLiteral("Shop"));
    choose(q->cbTable, QStringLiteral("Orders"));
    choose(q->cbColumn, QStringLiteral("OrderID"));
    choose(q->cbColumn, QStringLiteral("CustomerID"));
    choose(q->cbColumn, QStringLiteral("Freight"));
    choose(q->cbColumn, QStringLiteral("OrderDate"));
    choose(q->cbConditionTable, QStringLiteral("Orders"));
    choose(q->cbConditionColumn, QStringLiteral("Freight"));
    choose(q->cbConditionOperator, QStringLiteral("> (greater than)"));
    q->txtWhereClause->setPlainText(text(q->txtWhereClause) + QStringLiteral("100"));
    QWidget* sub = q->parentWidget();
    QVERIFY(sub->grab().save(dir + QStringLiteral("/query-builder.png")));
    q->cmdExecute->click();
    QVERIFY(m_f->sink.requests.isEmpty());
    QVERIFY(sub->grab().save(dir + QStringLiteral("/query-result.png")));
    q->tsQuery->setCurrentIndex(2);
    QVERIFY(sub->grab().save(dir + QStringLiteral("/query-options.png")));
    QVERIFY(m_f->main.grab().save(dir + QStringLiteral("/query-main.png")));
}

QTEST_MAIN(TestQueryWindow)
#include "tst_query_window.moc"
