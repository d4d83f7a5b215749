// kelvaro-servers: demo compare_windows
// kelvaro-link: kelvaro_ui
// The comparison windows end to end through the real FreeTDS driver: the selection dialog's
// lists filled from the servers of connected browser windows, and whole comparisons of the demo
// server's two versions of its database, shown in the result window with its progress dialog.
// With KELVARO_SCREENSHOTS set to a folder, the windows are also saved there as pictures.
#include "core/browser/ComboList.h"
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareIcon.h"
#include "core/odbc/ConnectionString.h"
#include "core/report/CompareReportData.h"
#include "core/report/ReportFormat.h"
#include "support/MainWindowFixture.h"
#include "support/StallingRelay.h"
#include "support/TestServer.h"
#include "ui/browser/SplitterHandle.h"
#include "ui/compare/frmCompareProgress.h"
#include "ui/compare/frmCompareResult.h"
#include "ui/compare/frmCompareSelect.h"
#include "ui/query/frmQuery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace kelvaro;
using Fixture = kelvaro::test::MainWindowFixture<>;

namespace {

const int Constraint = int(CompareIcon::Constraint);
const int Index = int(CompareIcon::Index);
const int Foreign = int(CompareIcon::Foreign);
const int Table = int(CompareIcon::Table);
const int Matched = int(CompareIcon::Matched);
const int Unmatched = int(CompareIcon::Unmatched);

void screenshot(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("KELVARO_SCREENSHOTS");
    if (dir.isEmpty() || !w)
        return;
    QCoreApplication::processEvents();
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

int countIcon(const ItemList& list, int icon)
{
    int n = 0;
    for (int r = 0; r < list.rowCount(); ++r)
        n += list.icon(r) == icon;
    return n;
}

// Index of the first row with this text and icon, from `from`; -1 when none.
int findRow(const ItemList& list, const QString& text, int icon, int from = 0)
{
    for (int r = from; r < list.rowCount(); ++r)
        if (list.text(r) == text && list.icon(r) == icon)
            return r;
    return -1;
}

// The column rows under a table heading: up to the next heading.
QStringList columnsUnder(const ItemList& list, const QString& table)
{
    QStringList out;
    int r = findRow(list, QStringLiteral("Table: ") + table, Table);
    if (r < 0)
        return out;
    for (++r; r < list.rowCount() && list.icon(r) != Table; ++r)
        out << QString::number(list.icon(r)) + QLatin1Char('|') + list.text(r) + QLatin1Char('|') + list.subItem(r, 1);
    return out;
}

} // namespace

class TestCompareWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listsSortedFromTheServer();
    void unreadableDatabase();
    void wholeDatabases();
    void singleTables_data();
    void singleTables();
    void bothLayouts();
    void serverLostDuringRun();
    void savedReportIsTheCommandLines_data();
    void savedReportIsTheCommandLines();
    void differencesOnlyHidesMatchedRows();
    void cancelWhileServerSilent();
    void timeoutWhileServerSilent();
    void exitWhileServerSilent();

private:
    // A result window comparing the demo server's two databases through the relay, not yet shown.
    frmCompareResult* resultThrough(int relayPort);
    frmDocument* connectWindow(const QString& fixture, const QString& user, const QString& password);
    frmCompareSelect* openDialog();
    // Chooses the entry with this text, as a user picking it would (the choice event runs).
    void pick(frmCompareSelect* d, QComboBox* box, const QString& text);
    frmCompareResult* compare(const QString& db1, const QString& table1, const QString& db2,
                              const QString& table2, bool options, const std::function<void(frmCompareResult*)>& during = {});

    QTemporaryDir* m_dir = nullptr;
    Fixture* m_f = nullptr;
    QString m_demoServer;
};

void TestCompareWindows::init()
{
    QVERIFY2(kelvaro::test::serverPort(QStringLiteral("demo")) > 0, qPrintable(kelvaro::test::missingServer("demo")));
    QVERIFY2(kelvaro::test::serverPort(QStringLiteral("compare_windows")) > 0,
             qPrintable(kelvaro::test::missingServer("compare_windows")));
    m_dir = new QTemporaryDir;
    m_f = new Fixture(m_dir->path());
    m_f->main.resize(1100, 800);
    QVERIFY(QTest::qWaitForWindowExposed(&m_f->main));
}

void TestCompareWindows::cleanup()
{
    delete m_f;
    m_f = nullptr;
    delete m_dir;
}

frmDocument* TestCompareWindows::connectWindow(const QString& fixture, const QString& user, const QString& password)
{
    frmDocument* doc = m_f->main.OpenBrowserWindow();
    doc->DBConn = std::make_shared<DBConnection>();
    doc->DBConn->setServer(kelvaro::test::serverAddress(fixture));
    doc->DBConn->setConnectionString(kelvaro::test::connectionString(fixture, user, password));
    // As the login dialog does: the tree names the server by the label the connection reports.
    if (!doc->DBConn->FillTvDB(doc->tvDB(), m_f->sink))
        return nullptr;
    doc->setConnected(true);
    ++m_f->main.values().ConnectedDocumentCount;
    m_f->main.SetMenuAndToolBarControls();
    return doc;
}

frmCompareSelect* TestCompareWindows::openDialog()
{
    m_f->main.Compare();
    frmCompareSelect* d = m_f->main.compareSelect();
    // The dialog is used whether or not the platform reports it exposed.
    if (d)
        static_cast<void>(QTest::qWaitForWindowExposed(d));
    return d;
}

void TestCompareWindows::pick(frmCompareSelect* d, QComboBox* box, const QString& text)
{
    const int i = box->findText(text, Qt::MatchExactly);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
    emit box->activated(i);
    Q_UNUSED(d);
}

void TestCompareWindows::listsSortedFromTheServer()
{
    frmDocument* demo = connectWindow("demo", "sa", "Demo-sa-2000");
    frmDocument* picker = connectWindow("compare_windows", "picker", "picker-1");
    QVERIFY(demo && picker);
    // A second window on the demo server: its entry is not offered again.
    QVERIFY(connectWindow("demo", "clerk", "clerk-2000"));
    frmCompareSelect* d = openDialog();
    QVERIFY(d);
    QCOMPARE(d->server(1).items(),
             (QStringList{demo->DBConn->getServer(), picker->DBConn->getServer(),
                          frmCompareSelect::SnapshotEntry}));
    QCOMPARE(d->cbConnectionString(),
             (QStringList{demo->DBConn->getConnectionString(),
                          picker->DBConn->getConnectionString(), QString()}));

    // By keyboard: the second entry of system 1's server box.
    d->cbServer1->setFocus();
    QTest::keyClick(d->cbServer1, Qt::Key_Down);
    QTest::keyClick(d->cbServer1, Qt::Key_Down);
    QCOMPARE(d->server(1).Text(), picker->DBConn->getServer());
    QCOMPARE(d->database(1).items(), (QStringList{"bravo", "Charlie", "delta"}));
    QCOMPARE(d->cbDatabase1->count(), 3);
    QCOMPARE(d->cbDatabase1->itemText(1), QStringLiteral("Charlie"));
    QVERIFY(d->table(1).items().isEmpty());

    pick(d, d->cbDatabase1, "delta");
    const QStringList sorted{"$Costs", "(All Tables)", "_under", "alpha", "apple", "Beta", "Zed"};
    QCOMPARE(d->table(1).items(), sorted);
    for (int i = 0; i < sorted.size(); ++i)
        QCOMPARE(d->cbTable1->itemText(i), sorted[i]);
    QVERIFY(m_f->sink.requests.isEmpty());

    // Choosing a server again refills the databases and leaves the tables until a database is chosen.
    pick(d, d->cbServer1, picker->DBConn->getServer());
    QCOMPARE(d->database(1).items(), (QStringList{"bravo", "Charlie", "delta"}));
    QCOMPARE(d->table(1).items(), sorted);
    pick(d, d->cbDatabase1, "Charlie");
    QCOMPARE(d->table(1).items(), (QStringList{"(All Tables)", "Only"}));

    // System 2 on the demo server, through the first window for it.
    pick(d, d->cbServer2, demo->DBConn->getServer());
    QCOMPARE(d->connectionOf(2), demo->DBConn);
    QCOMPARE(d->database(2).items(), (QStringList{"Archive", "OrderEntry", "OrderEntry_v1", "Payroll"}));
    pick(d, d->cbDatabase2, "OrderEntry");
    QCOMPARE(d->table(2).List(0), QStringLiteral("(All Tables)"));
    QVERIFY(d->table(2).items().contains(QStringLiteral("Order Details")));
    pick(d, d->cbTable1, "(All Tables)");
    pick(d, d->cbTable2, "Orders");
    screenshot(d, QStringLiteral("compare-select"));
}

void TestCompareWindows::unreadableDatabase()
{
    QVERIFY(connectWindow("compare_windows", "picker", "picker-1"));
    frmCompareSelect* d = openDialog();
    QVERIFY(d);
    pick(d, d->cbServer1, d->server(1).List(0));
    pick(d, d->cbDatabase1, "bravo");
    // The filler says so itself and leaves the table list empty.
    QCOMPARE(m_f->sink.requests.size(), 1);
    QVERIFY(m_f->sink.texts()[0].startsWith(QStringLiteral("You don't have permission to access this database.")));
    QCOMPARE(d->table(1).ListCount(), 0);
    pick(d, d->cbServer2, d->server(2).List(0));
    pick(d, d->cbDatabase2, "delta");
    m_f->sink.requests.clear();
    d->cmdOK->click();
    QCOMPARE(m_f->sink.texts(), QStringList{QStringLiteral("You don't have permission to access the selected database "
                                                           "on system 1: bravo.     \r\nPlease contact your Database "
                                                           "Administrator.     ")});
    QCOMPARE(m_f->main.compareSelect(), d);
}

frmCompareResult* TestCompareWindows::compare(const QString& db1, const QString& table1, const QString& db2,
                                              const QString& table2, bool options,
                                              const std::function<void(frmCompareResult*)>& during)
{
    frmCompareSelect* d = openDialog();
    if (!d)
        return nullptr;
    pick(d, d->cbServer1, m_demoServer);
    pick(d, d->cbDatabase1, db1);
    if (!table1.isEmpty())
        pick(d, d->cbTable1, table1);
    pick(d, d->cbServer2, m_demoServer);
    pick(d, d->cbDatabase2, db2);
    if (!table2.isEmpty())
        pick(d, d->cbTable2, table2);
    for (QCheckBox* c : {d->chkConstraint, d->chkIndex, d->chkForeignKey})
        c->setChecked(options);
    QList<QMdiSubWindow*> before = m_f->main.mdiArea()->subWindowList();
    if (during) {
        // Once the first result rows are there, while the comparison yields.
        QTimer* poll = new QTimer(&m_f->main);
        connect(poll, &QTimer::timeout, this, [this, poll, during] {
            for (QMdiSubWindow* sub : m_f->main.mdiArea()->subWindowList())
                if (auto* r = qobject_cast<frmCompareResult*>(sub->widget()); r && r->isRunning() && r->progressDialog()
                    && r->lvSystem1().rowCount() > 3) {
                    poll->stop();
                    poll->deleteLater();
                    during(r);
                    return;
                }
        });
        poll->start(0);
    }
    d->cmdOK->click();
    for (QMdiSubWindow* sub : m_f->main.mdiArea()->subWindowList())
        if (!before.contains(sub))
            return qobject_cast<frmCompareResult*>(sub->widget());
    return nullptr;
}

void TestCompareWindows::wholeDatabases()
{
    frmDocument* demo = connectWindow("demo", "sa", "Demo-sa-2000");
    QVERIFY(demo);
    m_demoServer = demo->DBConn->getServer();
    bool sawRunning = false;
    frmCompareResult* r = compare("OrderEntry", QString(), "OrderEntry_v1", QString(), true, [&](frmCompareResult* w) {
        frmCompareProgress* p = w->progressDialog();
        sawRunning = p->isVisible() && p->cmdClose->text() == QStringLiteral("&Cancel")
                     && !w->parentWidget()->isVisible();
        screenshot(p, QStringLiteral("compare-progress-running"));
    });
    QVERIFY(r);
    QVERIFY(sawRunning);
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
    QVERIFY2(m_f->sink.requests.isEmpty(), qPrintable(m_f->sink.texts().join("\n")));
    const ItemList& l1 = r->lvSystem1();
    const ItemList& l2 = r->lvSystem2();

    // The three headings first, in this order, on both sides.
    for (const ItemList* l : {&l1, &l2}) {
        const int i = findRow(*l, "Indexes", Index);
        const int c = findRow(*l, "Constraints", Constraint);
        const int f = findRow(*l, "Foreign Keys", Foreign);
        QCOMPARE(i, 0);
        QVERIFY(i < c && c < f);
        QCOMPARE(l->subItem(i, 1), QStringLiteral("Index Table"));
        QCOMPARE(l->subItem(c, 2), QStringLiteral("Constraint Check"));
        QCOMPARE(l->subItem(f, 4), QStringLiteral("Reference Column"));
        QVERIFY(f < findRow(*l, "Table: Categories", Table));
    }
    // Tables on both sides first, in system 1's order; then those of one side only.
    QVERIFY(findRow(l1, "Table: Shippers", Table) > 0);
    QCOMPARE(findRow(l2, "Table: Shippers", Table), -1);
    QCOMPARE(findRow(l1, "Table: CustomerNotes", Table), -1);
    const QStringList notes = columnsUnder(l2, "CustomerNotes");
    QVERIFY(!notes.isEmpty());
    for (const QString& row : notes)
        QVERIFY2(row.startsWith(QString::number(Unmatched) + "|"), qPrintable(row));
    for (const QString& row : columnsUnder(l1, "Shippers"))
        QVERIFY2(row.startsWith(QString::number(Unmatched) + "|"), qPrintable(row));
    // Customers: Phone has another type on each side, CustomerID the same.
    const QStringList c1 = columnsUnder(l1, "Customers");
    const QStringList c2 = columnsUnder(l2, "Customers");
    QCOMPARE(c1.filter("|CustomerID|").value(0).left(1), QString::number(Matched));
    QCOMPARE(c2.filter("|CustomerID|").value(0).left(1), QString::number(Matched));
    QCOMPARE(c1.filter("|Phone|").value(0).left(1), QString::number(Unmatched));
    QCOMPARE(c2.filter("|Phone|").value(0).left(1), QString::number(Unmatched));
    QVERIFY(c1.filter("|Phone|").value(0) != c2.filter("|Phone|").value(0));

    // The dialog's counters agree with the rows: a match counted once from system 1, every
    // unmatched row once on its own side.
    frmCompareProgress* p = r->progressDialog();
    QVERIFY(p);
    QCOMPARE(p->matched(), countIcon(l1, Matched));
    QCOMPARE(p->unmatched(), countIcon(l1, Unmatched) + countIcon(l2, Unmatched));
    QCOMPARE(p->lblNumMatch->text(), QLatin1Char(' ') + QString::number(p->matched()));
    QCOMPARE(p->ProgressBar1->value(), 100);
    QCOMPARE(p->lblProgress->text(), QStringLiteral("Comparing databases finished."));
    QVERIFY(p->matched() > 0 && p->unmatched() > 0);
    screenshot(p, QStringLiteral("compare-progress-finished"));

    QCOMPARE(r->lblTitle(0)->text(), m_demoServer + " - OrderEntry - (All Tables)");
    QCOMPARE(r->lblTitle(1)->text(), m_demoServer + " - OrderEntry_v1 - (All Tables)");
    QVERIFY(r->parentWidget()->isVisible());
    QCOMPARE(m_f->main.activeChild(), r);

    // The run left its last table pair in the connection objects; Query opens a window on the
    // first of them.
    QVERIFY(r->DBConn1()->getTable() != QStringLiteral("(All Tables)"));
    m_f->main.Query();
    auto* query = qobject_cast<frmQuery*>(m_f->main.activeChild());
    QVERIFY(query);
    QCOMPARE(query->DBConn, r->DBConn1());
    QVERIFY(query->windowTitle().endsWith(" - " + m_demoServer));
}

void TestCompareWindows::singleTables_data()
{
    QTest::addColumn<QString>("table1");
    QTest::addColumn<QString>("table2");
    QTest::addColumn<QStringList>("unmatched1");  // column names unmatched on system 1
    QTest::addColumn<QStringList>("unmatched2");
    QTest::newRow("same table, other types") << "Customers" << "Customers" << QStringList{"Phone", "Country"}
                                             << QStringList{"Phone", "Country"};
    QTest::newRow("a column more, a key less") << "Orders" << "Orders" << QStringList{"EmployeeID", "ShipVia"}
                                               << QStringList{"EmployeeID"};
    QTest::newRow("tables of different names")
        << "Categories" << "Employees" << QStringList{"CategoryID", "CategoryName", "Description", "Picture"}
        << QStringList{"EmployeeID", "LastName", "FirstName", "Title", "BirthDate", "HireDate", "ReportsTo", "Salary",
                       "Photo"};
}

void TestCompareWindows::singleTables()
{
    QFETCH(QString, table1);
    QFETCH(QString, table2);
    frmDocument* demo = connectWindow("demo", "sa", "Demo-sa-2000");
    QVERIFY(demo);
    m_demoServer = demo->DBConn->getServer();
    frmCompareResult* r = compare("OrderEntry", table1, "OrderEntry_v1", table2, false);
    QVERIFY(r);
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
    const ItemList& l1 = r->lvSystem1();
    const ItemList& l2 = r->lvSystem2();
    QCOMPARE(l1.text(0), "Table: " + table1);
    QCOMPARE(l1.icon(0), Table);
    QCOMPARE(l1.subItem(0, 1), QStringLiteral("Data type"));
    QCOMPARE(l1.subItem(0, 2), QStringLiteral("Nullable"));
    QCOMPARE(l1.subItem(0, 3), QStringLiteral("Foreign key"));
    QCOMPARE(l2.text(0), "Table: " + table2);
    QCOMPARE(findRow(l1, "Indexes", Index), -1);
    auto unmatchedNames = [](const ItemList& l) {
        QStringList out;
        for (int i = 1; i < l.rowCount(); ++i)
            if (l.icon(i) == Unmatched)
                out << l.text(i);
        return out;
    };
    QStringList u1 = unmatchedNames(l1);
    QStringList u2 = unmatchedNames(l2);
    QFETCH(QStringList, unmatched1);
    QFETCH(QStringList, unmatched2);
    u1.sort();
    u2.sort();
    unmatched1.sort();
    unmatched2.sort();
    QCOMPARE(u1, unmatched1);
    QCOMPARE(u2, unmatched2);
    QCOMPARE(r->lblTitle(0)->text(), m_demoServer + " - OrderEntry - " + table1);
}

void TestCompareWindows::bothLayouts()
{
    frmDocument* demo = connectWindow("demo", "sa", "Demo-sa-2000");
    QVERIFY(demo);
    m_demoServer = demo->DBConn->getServer();
    for (int layout : {1, 2}) {
        m_f->main.values().Layout = qint16(layout);
        frmCompareResult* r = compare("OrderEntry", "Orders", "OrderEntry_v1", "Orders", true);
        QVERIFY(r);
        if (frmCompareProgress* p = r->progressDialog())
            p->close();
        r->parentWidget()->resize(900, 560);
        QCoreApplication::processEvents();
        QCOMPARE(r->imgSplitter->isVisible(), layout == 2);
        QCOMPARE(r->imgSplitter2->isVisible(), layout == 1);
        for (QTableView* v : {r->lvSystem1View(), r->lvSystem2View()})
            v->resizeColumnsToContents();
        screenshot(r->parentWidget(), layout == 2 ? QStringLiteral("compare-result-side-by-side")
                                                  : QStringLiteral("compare-result-one-above-other"));
        r->parentWidget()->close();
    }
}

// A server of its own, slow to answer, ended while the comparison fetches: one error box, the
// run stopped where it was, the dialog left closable and the window shown with what it has.
void TestCompareWindows::serverLostDuringRun()
{
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral(KELVARO_BINARY_DIR "/testserver/kelvaro-testserver"),
                 {QStringLiteral("--fixture"), QStringLiteral(KELVARO_SOURCE_DIR "/testserver/fixtures/demo.sql"),
                  QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--latency-ms"), QStringLiteral("150")});
    QVERIFY(server.waitForStarted());
    QString port;
    QElapsedTimer wait;
    wait.start();
    while (port.isEmpty() && wait.elapsed() < 60000) {
        server.waitForReadyRead(200);
        const QString out = QString::fromLatin1(server.readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("listening on 127.0.0.1:"));
        if (at >= 0)
            port = out.mid(at + 23).section(QRegularExpression(QStringLiteral("[^0-9]")), 0, 0);
    }
    QVERIFY2(!port.isEmpty(), "the server did not listen");

    frmDocument* doc = m_f->main.OpenBrowserWindow();
    doc->DBConn = std::make_shared<DBConnection>();
    doc->DBConn->setConnectionString(
        ConnectionString::forServer(QStringLiteral("127.0.0.1,") + port, QStringLiteral("sa"), QStringLiteral("Demo-sa-2000")));
    QVERIFY(doc->DBConn->FillTvDB(doc->tvDB(), m_f->sink));
    m_demoServer = doc->DBConn->getServer();

    frmCompareSelect* d = openDialog();
    QVERIFY(d);
    pick(d, d->cbServer1, m_demoServer);
    pick(d, d->cbDatabase1, "OrderEntry");
    pick(d, d->cbServer2, m_demoServer);
    pick(d, d->cbDatabase2, "OrderEntry_v1");
    QVERIFY(m_f->sink.requests.isEmpty());
    // As soon as the progress dialog is up: the table definitions are still to come.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [this, &poll, &server] {
        for (QMdiSubWindow* sub : m_f->main.mdiArea()->subWindowList())
            if (auto* r = qobject_cast<frmCompareResult*>(sub->widget()); r && r->progressDialog()) {
                poll.stop();
                server.kill();
                server.waitForFinished();
                return;
            }
    });
    poll.start(0);
    QList<QMdiSubWindow*> before = m_f->main.mdiArea()->subWindowList();
    d->cmdOK->click();
    frmCompareResult* r = nullptr;
    for (QMdiSubWindow* sub : m_f->main.mdiArea()->subWindowList())
        if (!before.contains(sub))
            r = qobject_cast<frmCompareResult*>(sub->widget());
    QVERIFY(r);
    QCOMPARE(server.state(), QProcess::NotRunning);
    QCOMPARE(r->outcome(), CompareOutcome::Failed);
    QCOMPARE(m_f->sink.requests.size(), 1);
    QVERIFY2(m_f->sink.texts()[0].startsWith(QStringLiteral("Error: -2147467259.")), qPrintable(m_f->sink.texts()[0]));
    QVERIFY(r->parentWidget()->isVisible());
    frmCompareProgress* p = r->progressDialog();
    QVERIFY(p);
    QCOMPARE(p->cmdClose->text(), QStringLiteral("&Close"));
    QVERIFY(p->ProgressBar1->value() < 100);
    QVERIFY(p->lblProgress->text() != QStringLiteral("Comparing databases finished."));
}

// The window's saved report and the command line's, for the same choices, are the same bytes
// but for the time of the run.
void TestCompareWindows::savedReportIsTheCommandLines_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("differencesOnly");
    const QStringList filters = ReportFormats::saveFilters().split(QStringLiteral(";;"));
    for (const QString& filter : filters) {
        const std::optional<ReportFormat> format = ReportFormats::fromFilter(filter);
        QVERIFY(format);
        for (const bool only : {false, true})
            QTest::addRow("%s%s", qPrintable(ReportFormats::name(*format)), only ? ", differences only" : "")
                << filter << ReportFormats::name(*format) << only;
    }
}

void TestCompareWindows::savedReportIsTheCommandLines()
{
    QFETCH(QString, filter);
    QFETCH(QString, format);
    QFETCH(bool, differencesOnly);
    frmDocument* demo = connectWindow("demo", "sa", "Demo-sa-2000");
    QVERIFY(demo);
    m_demoServer = demo->DBConn->getServer();
    frmCompareResult* r = compare("OrderEntry_v1", QString(), "OrderEntry", QString(), true);
    QVERIFY(r);
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
    r->differencesOnlyAction()->setChecked(differencesOnly);

    // Saved through the window's command, the type chosen in the file dialog; no extension typed.
    const QString chosen = m_dir->filePath(QStringLiteral("report"));
    r->setReportFileChooser([&](QWidget*, QString* selectedFilter) {
        *selectedFilter = filter;
        return chosen;
    });
    r->saveReportAction()->trigger();
    QVERIFY2(m_f->sink.requests.isEmpty(), qPrintable(m_f->sink.texts().join("\n")));
    QFile saved(chosen + QLatin1Char('.') + ReportFormats::extension(*ReportFormats::fromName(format)));
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));

    QStringList args = {QStringLiteral("--server1"), demo->DBConn->getServer(),
                        QStringLiteral("--user1"), QStringLiteral("sa"),
                        QStringLiteral("--database1"), QStringLiteral("OrderEntry_v1"),
                        QStringLiteral("--database2"), QStringLiteral("OrderEntry"),
                        QStringLiteral("--all-details"), QStringLiteral("--format"), format,
                        // the demo server speaks in the clear, as the window connected to it
                        QStringLiteral("--encrypt1"), QStringLiteral("optional")};
    if (differencesOnly)
        args << QStringLiteral("--differences-only");
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), QStringLiteral("Demo-sa-2000"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path()); // not the user's settings
    cli.setProcessEnvironment(env);
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare"), args);
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 1);

    auto withoutRunTime = [](const QByteArray& bytes) {
        return QString::fromUtf8(bytes)
            .replace(QRegularExpression(QStringLiteral("\"startedAt\": \"[^\"]*\"")), QString())
            .replace(QRegularExpression(QStringLiteral("<tr><th>Run at</th><td>[^<]*</td></tr>")), QString());
    };
    const QByteArray windowReport = saved.readAll();
    QVERIFY(!windowReport.isEmpty());
    QCOMPARE(withoutRunTime(windowReport), withoutRunTime(cli.readAllStandardOutput()));
}

// The switch hides what found its partner and shows it again; the counts stay the run's.
void TestCompareWindows::differencesOnlyHidesMatchedRows()
{
    frmDocument* demo = connectWindow("demo", "sa", "Demo-sa-2000");
    QVERIFY(demo);
    m_demoServer = demo->DBConn->getServer();
    frmCompareResult* r = compare("OrderEntry", QString(), "OrderEntry_v1", QString(), true);
    QVERIFY(r);
    frmCompareProgress* p = r->progressDialog();
    QVERIFY(p);
    const int matched = p->matched();
    const int unmatched = p->unmatched();
    QTableView* views[2] = {r->lvSystem1View(), r->lvSystem2View()};
    const ItemList* lists[2] = {&r->lvSystem1(), &r->lvSystem2()};

    // Ctrl+D from a list of the active window, as a user switches it.
    QApplication::setActiveWindow(&m_f->main);
    views[0]->setFocus();
    QTest::keyClick(views[0], Qt::Key_D, Qt::ControlModifier);
    QVERIFY(r->differencesOnly());
    QVERIFY(r->differencesOnlyAction()->isChecked());
    const CompareReportData shown(r->reportInput(true));
    int hidden = 0;
    for (int side = 0; side < 2; ++side) {
        for (int row = 0; row < lists[side]->rowCount(); ++row) {
            const bool isHidden = views[side]->isRowHidden(row);
            QCOMPARE(isHidden, !shown.rowShown(side + 1, row));
            hidden += isHidden;
            // Every unmatched row stays in sight; no matched column does.
            if (lists[side]->icon(row) == Unmatched)
                QVERIFY(!isHidden);
            if (lists[side]->icon(row) == Matched)
                QVERIFY(isHidden);
        }
    }
    QVERIFY(hidden > 0);
    screenshot(r->parentWidget(), QStringLiteral("compare-result-differences-only"));
    QCOMPARE(p->matched(), matched);
    QCOMPARE(p->unmatched(), unmatched);

    r->differencesOnlyAction()->setChecked(false);
    for (int side = 0; side < 2; ++side)
        for (int row = 0; row < lists[side]->rowCount(); ++row)
            QVERIFY(!views[side]->isRowHidden(row));
}

QTEST_MAIN(TestCompareWindows)
#include "tst_compare_windows.moc"

frmCompareResult* TestCompareWindows::resultThrough(int relayPort)
{
    auto* r = new frmCompareResult(m_f->main);
    const QString cs =
        ConnectionString::forServer(QStringLiteral("127.0.0.1,") + QString::number(relayPort),
                                    QStringLiteral("sa"), QStringLiteral("Demo-sa-2000"));
    const std::shared_ptr<DBConnection> conns[2] = {r->DBConn1(), r->DBConn2()};
    const char* databases[2] = {"OrderEntry", "OrderEntry_v1"};
    for (int side = 0; side < 2; ++side) {
        conns[side]->setServer(QStringLiteral("DEMO"));
        conns[side]->setDatabase(QString::fromLatin1(databases[side]));
        conns[side]->setTable(QStringLiteral("(All Tables)"));
        conns[side]->setConnectionString(cs);
    }
    return r;
}

namespace {

// Watches a run from its own timer, which fires only while the event loop runs: what the
// dialog showed once the server fell silent, and how regularly the timer fired.
struct SilentRunWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    qint64 silentAt = -1;
    int ticksWhileSilent = 0;
    bool dialogShownWhileSilent = false;
    QString systemShownWhileSilent;
    QStringList itemTexts;

    void start(frmCompareResult* r, const test::StallingRelay& relay,
               std::function<void(qint64 silentFor)> act)
    {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this, r, &relay, act] {
            const qint64 now = clock.elapsed();
            if (silentAt >= 0)
                longestGap = std::max(longestGap, now - last);
            last = now;
            if (!relay.isSilent())
                return;
            frmCompareProgress* dialog = r->progressDialog();
            if (silentAt < 0) {
                silentAt = now;
                dialogShownWhileSilent = dialog && dialog->isVisible();
                systemShownWhileSilent = dialog ? dialog->lblSystem1->text() : QString();
            }
            ++ticksWhileSilent;
            if (dialog && !itemTexts.contains(dialog->lblCompareItem->text()))
                itemTexts << dialog->lblCompareItem->text();
            act(now - silentAt);
        });
        timer.start(20);
    }
};

} // namespace

// The progress dialog is there before the servers answer, the program keeps answering while
// they are silent, and Cancel stops the run at once, cancelling the statement on the server.
void TestCompareWindows::cancelWhileServerSilent()
{
    test::StallingRelay relay(test::serverPort(QStringLiteral("demo")),
                              QStringLiteral("SET ROWCOUNT 0;\nUSE "));
    QVERIFY(relay.port() > 0);
    frmCompareResult* r = resultThrough(relay.port());
    QElapsedTimer sinceCancel;
    SilentRunWatch watch;
    watch.start(r, relay, [&](qint64 silentFor) {
        if (silentFor < 600 || sinceCancel.isValid())
            return;
        if (frmCompareProgress* dialog = r->progressDialog()) {
            screenshot(dialog, QStringLiteral("compare-progress-silent"));
            sinceCancel.start();
            dialog->cmdClose->click();
        }
    });
    r->Show();
    watch.timer.stop();
    QVERIFY(sinceCancel.isValid());
    QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
    QVERIFY(watch.dialogShownWhileSilent);
    QCOMPARE(watch.systemShownWhileSilent, QStringLiteral("DEMO - OrderEntry - (All Tables)"));
    QVERIFY2(watch.ticksWhileSilent >= 15, qPrintable(QString::number(watch.ticksWhileSilent)));
    QVERIFY2(watch.longestGap < 300, qPrintable(QString::number(watch.longestGap)));
    QCOMPARE(r->outcome(), CompareOutcome::Cancelled);
    QVERIFY(m_f->sink.requests.isEmpty());
    frmCompareProgress* dialog = r->progressDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Comparing databases cancelled."));
    QCOMPARE(dialog->cmdClose->text(), QStringLiteral("&Close"));
    QVERIFY(r->parentWidget()->isVisible());
    // The partial result says so, also once the dialog is gone.
    dialog->cmdClose->click();
    QTRY_VERIFY(!r->progressDialog());
    QVERIFY(r->lblIncomplete()->isVisible());
    QCOMPARE(
        r->lblIncomplete()->text(),
        QStringLiteral("Incomplete: the comparison was cancelled; 0 matched, 0 unmatched so far."));
    screenshot(r->parentWidget(), QStringLiteral("compare-result-incomplete"));
    QTRY_VERIFY(relay.swallowed() > 0);
}

// A server silent past the time-out: the progress text counts the wait towards it, then the run
// fails with one error box, and the dialog says it failed.
void TestCompareWindows::timeoutWhileServerSilent()
{
    test::StallingRelay relay(test::serverPort(QStringLiteral("demo")),
                              QStringLiteral("SET ROWCOUNT 0;\nUSE "));
    QVERIFY(relay.port() > 0);
    frmCompareResult* r = resultThrough(relay.port());
    CompareTuning tuning;
    tuning.statementTimeout = std::chrono::seconds(4);
    r->setTuning(tuning);
    SilentRunWatch watch;
    watch.start(r, relay, [r, shot = false](qint64 silentFor) mutable {
        if (silentFor >= 2500 && !shot && r->progressDialog()) {
            shot = true;
            screenshot(r->progressDialog(), QStringLiteral("compare-progress-waiting"));
        }
    });
    QElapsedTimer clock;
    clock.start();
    r->Show();
    const qint64 took = clock.elapsed();
    watch.timer.stop();
    QVERIFY2(took >= 4000 && took < 9000, qPrintable(QString::number(took)));
    QVERIFY(watch.dialogShownWhileSilent);
    QVERIFY2(watch.longestGap < 300, qPrintable(QString::number(watch.longestGap)));
    QVERIFY2(watch.itemTexts.contains(
                 QStringLiteral("Waiting for the server: 2 s (gives up after 4 s)")),
             qPrintable(watch.itemTexts.join(QStringLiteral(" | "))));
    QCOMPARE(r->outcome(), CompareOutcome::Failed);
    QCOMPARE(m_f->sink.requests.size(), 1);
    const QString box = m_f->sink.texts().first();
    QVERIFY2(box.startsWith(QStringLiteral("Error: -2147217871.")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("did not answer within 4 seconds")), qPrintable(box));
    frmCompareProgress* dialog = r->progressDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Comparing databases failed."));
    QCOMPARE(dialog->cmdClose->text(), QStringLiteral("&Close"));
    QVERIFY(r->lblIncomplete()->text().startsWith(
        QStringLiteral("Incomplete: the comparison failed; ")));
}

// Leaving the program while a server is silent ends the run at once; nothing waits for the server.
void TestCompareWindows::exitWhileServerSilent()
{
    test::StallingRelay relay(test::serverPort(QStringLiteral("demo")),
                              QStringLiteral("SET ROWCOUNT 0;\nUSE "));
    QVERIFY(relay.port() > 0);
    frmCompareResult* r = resultThrough(relay.port());
    QPointer<frmCompareResult> window(r);
    bool exited = false;
    m_f->main.setExitHandler([&exited] { exited = true; });
    QElapsedTimer sinceExit;
    SilentRunWatch watch;
    watch.start(r, relay, [&](qint64 silentFor) {
        if (silentFor < 300 || sinceExit.isValid())
            return;
        sinceExit.start();
        m_f->main.close();
    });
    r->Show();
    watch.timer.stop();
    QVERIFY(sinceExit.isValid());
    QVERIFY2(sinceExit.elapsed() < 1000, qPrintable(QString::number(sinceExit.elapsed())));
    QVERIFY(exited);
    QTRY_VERIFY(window.isNull());
    QVERIFY(m_f->sink.requests.isEmpty());
    // The statement was cancelled on the server (swallowed here, as a stopped server would).
    QTRY_VERIFY(relay.swallowed() > 0);
}
