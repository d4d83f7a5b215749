// The comparison selection dialog without a server: which servers it offers, the checks of OK,
// the all-tables rule and the copies it hands the result window. The lists that need a server
// to fill are tested in integration/tst_compare_windows.
#include "core/browser/ComboList.h"
#include "core/catalog/DBConnection.h"
#include "support/MainWindowFixture.h"
#include "ui/compare/frmCompareResult.h"
#include "ui/compare/frmCompareSelect.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvaro;
using Fixture = kelvaro::test::MainWindowFixture<>;

namespace {
const QString Five = QStringLiteral("     ");
// A connection string the driver manager refuses at once: nothing is reached.
const QString Nowhere = QStringLiteral("DSN=kelvaro-no-such-source;");

// A browser window whose connection object names a server, or none (not connected).
frmDocument* openWindow(frmMain& main, const QString& server, const QString& connectionString)
{
    frmDocument* doc = main.OpenBrowserWindow();
    if (!server.isNull()) {
        doc->DBConn = std::make_shared<DBConnection>();
        doc->DBConn->setServer(server);
        doc->DBConn->setConnectionString(connectionString);
    }
    return doc;
}

void choose(ComboList& list, const QString& text)
{
    list.setText(text);
}

QList<frmCompareResult*> resultWindows(frmMain& main)
{
    QList<frmCompareResult*> out;
    for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
        if (auto* r = qobject_cast<frmCompareResult*>(sub->widget()))
            out.append(r);
    return out;
}
} // namespace

class TestFrmCompareSelect : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controls();
    void tabOrder();
    void serversOncePerName_data();
    void serversOncePerName();
    void noConnectedWindow();
    void compareCommand();
    void compareEnabling();
    void okChecks_data();
    void okChecks();
    void okHandsCopies();
    void optionsReachResult_data();
    void optionsReachResult();
    void objectBoxesRememberedAndPassedOn();
    void serverWindowClosedMeanwhile();
    void serverUnreachable();
    void inCombo_data();
    void inCombo();

private:
    frmCompareSelect* dialogWith(const QStringList& servers);
    QTemporaryDir* m_dir = nullptr;
    Fixture* m_f = nullptr;
};

void TestFrmCompareSelect::init()
{
    m_dir = new QTemporaryDir;
    m_f = new Fixture(m_dir->path());
    m_f->main.resize(1000, 800);
    // The fixture's first window stays unconnected.
}

void TestFrmCompareSelect::cleanup()
{
    delete m_f;
    m_f = nullptr;
    delete m_dir;
}

frmCompareSelect* TestFrmCompareSelect::dialogWith(const QStringList& servers)
{
    for (const QString& s : servers)
        openWindow(m_f->main, s, QStringLiteral("cs-") + s);
    auto* dialog = new frmCompareSelect(m_f->main, &m_f->main);
    return dialog;
}

void TestFrmCompareSelect::controls()
{
    frmCompareSelect* d = dialogWith({QStringLiteral("ALPHA")});
    QCOMPARE(d->windowTitle(), QStringLiteral("Databases Selection"));
    QCOMPARE(d->fraSystem1->title(), QStringLiteral("System 1 Selection "));
    QCOMPARE(d->fraSystem2->title(), QStringLiteral("System 2 Selection "));
    QCOMPARE(d->fraOptions->title(), QStringLiteral(" Compare Options "));
    for (QLabel* l : {d->lblServer, d->Label1})
        QCOMPARE(l->text(), QStringLiteral("Server"));
    for (QLabel* l : {d->lblDataBase, d->Label2})
        QCOMPARE(l->text(), QStringLiteral("Database"));
    for (QLabel* l : {d->lblTable, d->Label3})
        QCOMPARE(l->text(), QStringLiteral("Table"));
    QCOMPARE(d->chkConstraint->text(), QStringLiteral("Compare Contraints"));
    QCOMPARE(d->chkIndex->text(), QStringLiteral("Compare Indexes"));
    QCOMPARE(d->chkForeignKey->text(), QStringLiteral("Foreign Keys"));
    for (QCheckBox* c : {d->chkConstraint, d->chkIndex, d->chkForeignKey})
        QVERIFY(c->isChecked());
    QCOMPARE(d->cmdOK->text(), QStringLiteral("&OK"));
    QVERIFY(d->cmdOK->isDefault());
    QCOMPARE(d->cmdCancel->text(), QStringLiteral("&Cancel"));
    for (QComboBox* c : {d->cbServer1, d->cbDatabase1, d->cbTable1, d->cbServer2, d->cbDatabase2, d->cbTable2}) {
        QVERIFY(!c->isEditable());
        QVERIFY(!c->accessibleName().isEmpty());
    }
    QVERIFY(!d->isModal());
    d->cmdCancel->click();
    QPointer<frmCompareSelect> gone(d);
    QTRY_VERIFY(gone.isNull());
}

void TestFrmCompareSelect::tabOrder()
{
    frmCompareSelect* d = dialogWith({QStringLiteral("ALPHA")});
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    d->activateWindow();
    d->cbServer1->setFocus();
    QTRY_VERIFY(d->cbServer1->hasFocus());
    const QList<QWidget*> expected = {d->cbDatabase1, d->cbTable1, d->cbServer2, d->cbDatabase2, d->cbTable2,
                                      d->cmdOK, d->cmdCancel, d->chkConstraint, d->chkIndex, d->chkForeignKey,
                                      // the object boxes come after the dialog's own controls
                                      d->chkViews, d->chkProcedures, d->chkFunctions, d->chkTriggers,
                                      d->chkIgnoreComments, d->cbServer1};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    delete d;
}

void TestFrmCompareSelect::serversOncePerName_data()
{
    QTest::addColumn<QStringList>("servers");  // one browser window each; a null entry is unconnected
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("connectionStrings");
    QTest::addColumn<QList<qint64>>("numbers");  // running numbers of the windows behind the entries

    // The fixture's window 1 is unconnected; the windows opened here are 2, 3, ...
    QTest::newRow("one") << QStringList{"ALPHA"} << QStringList{"ALPHA"} << QStringList{"cs-ALPHA"}
                         << QList<qint64>{2};
    QTest::newRow("same name twice: the first wins")
        << QStringList{"ALPHA", "BETA", "ALPHA"} << QStringList{"ALPHA", "BETA"}
        << QStringList{"cs-ALPHA", "cs-BETA"} << QList<qint64>{2, 3};
    QTest::newRow("order of opening, not sorted")
        << QStringList{"ZULU", "alpha", "Mike"} << QStringList{"ZULU", "alpha", "Mike"}
        << QStringList{"cs-ZULU", "cs-alpha", "cs-Mike"} << QList<qint64>{2, 3, 4};
    QTest::newRow("names differing in case are two")
        << QStringList{"alpha", "ALPHA"} << QStringList{"alpha", "ALPHA"} << QStringList{"cs-alpha", "cs-ALPHA"}
        << QList<qint64>{2, 3};
    QTest::newRow("unconnected and empty names skipped")
        << QStringList{QString(), "", "BETA"} << QStringList{"BETA"} << QStringList{"cs-BETA"} << QList<qint64>{4};
    // Window 10's tag " 10" sorts before " 2" as text; the window opened first still wins.
    QStringList many{"DUP"};
    for (int i = 3; i <= 9; ++i)
        many << QStringLiteral("S%1").arg(i);
    many << "DUP";
    QStringList offered{"DUP"};
    QStringList strings{"cs-DUP"};
    QList<qint64> numbers{2};
    for (int i = 3; i <= 9; ++i) {
        offered << QStringLiteral("S%1").arg(i);
        strings << QStringLiteral("cs-S%1").arg(i);
        numbers << i;
    }
    QTest::newRow("window 10 after window 2") << many << offered << strings << numbers;
}

void TestFrmCompareSelect::serversOncePerName()
{
    QFETCH(QStringList, servers);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, connectionStrings);
    QFETCH(QList<qint64>, numbers);
    for (const QString& s : servers)
        openWindow(m_f->main, s, QStringLiteral("cs-") + s);
    frmCompareSelect d(m_f->main, &m_f->main);
    QVERIFY(!d.isClosedOnLoad());
    // The servers, then the snapshot entry, which has no connection string of its own.
    QCOMPARE(d.server(1).items(), QStringList(offered) << frmCompareSelect::SnapshotEntry);
    QCOMPARE(d.server(2).items(), QStringList(offered) << frmCompareSelect::SnapshotEntry);
    QCOMPARE(d.cbConnectionString(), QStringList(connectionStrings) << QString());
    for (int i = 0; i < offered.size(); ++i) {
        QCOMPARE(d.server(1).ItemData(i), numbers[i]);
        QCOMPARE(d.server(2).ItemData(i), numbers[i]);
    }
    QCOMPARE(d.cbServer1->count(), offered.size() + 1);
    QVERIFY(m_f->sink.requests.isEmpty());
}

void TestFrmCompareSelect::noConnectedWindow()
{
    openWindow(m_f->main, QString(), QString());
    QPointer<frmCompareSelect> d = new frmCompareSelect(m_f->main, &m_f->main);
    QVERIFY(d->isClosedOnLoad());
    QCOMPARE(m_f->sink.texts(), QStringList{QStringLiteral("Failure to find a server connection.  Please make sure "
                                                           "that there is at least one active connection.")});
    QCOMPARE(m_f->sink.requests[0].icon, MessageIcon::Exclamation);
    QCOMPARE(m_f->sink.requests[0].buttons, MessageButtons::Ok);
    QVERIFY(m_f->sink.requests[0].title.isEmpty());
    QTRY_VERIFY(d.isNull());
}

void TestFrmCompareSelect::compareCommand()
{
    // Without any browser window the command refuses before the dialog.
    m_f->doc->parentWidget()->close();
    QTRY_COMPARE(m_f->main.values().OpenDocumentCount, 0);
    m_f->main.Compare();
    QCOMPARE(m_f->sink.texts(), QStringList{QStringLiteral("Failure to find a server connection.  Please make sure "
                                                           "that there is at least one active connection.")});
    QVERIFY(!m_f->main.compareSelect());

    // An unconnected window: the dialog itself finds nothing, says so and closes.
    m_f->sink.requests.clear();
    openWindow(m_f->main, QString(), QString());
    m_f->main.Compare();
    QCOMPARE(m_f->sink.requests.size(), 1);
    QVERIFY(!m_f->main.compareSelect());

    // One instance: the command again brings the open dialog forward.
    m_f->sink.requests.clear();
    openWindow(m_f->main, QStringLiteral("ALPHA"), QStringLiteral("cs"));
    m_f->main.Compare();
    QPointer<frmCompareSelect> first = m_f->main.compareSelect();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    m_f->main.Compare();
    QCOMPARE(m_f->main.compareSelect(), first.data());
    QTRY_COMPARE(m_f->main.findChildren<frmCompareSelect*>().size(), 1);
    QVERIFY(m_f->sink.requests.isEmpty());

    // Closed, it is loaded afresh next time.
    first->cmdCancel->click();
    QTRY_VERIFY(first.isNull());
    QVERIFY(!m_f->main.compareSelect());
    m_f->main.Compare();
    QVERIFY(m_f->main.compareSelect());
}

void TestFrmCompareSelect::compareEnabling()
{
    frmMain& main = m_f->main;
    QAction* button = main.toolbarButton(QStringLiteral("Compare"));
    main.SetMenuAndToolBarControls();
    QVERIFY(!main.mnuToolCompare->isEnabled());
    QVERIFY(!button->isEnabled());
    QCOMPARE(main.mnuToolCompare->text(), QStringLiteral("Com&pare..."));
    QCOMPARE(button->toolTip(), QStringLiteral("Compare two tables or two databases"));

    main.values().ConnectedDocumentCount = 1;
    main.SetMenuAndToolBarControls();
    QVERIFY(main.mnuToolCompare->isEnabled());
    QVERIFY(button->isEnabled());

    // The menu item and the button both run the command.
    openWindow(main, QStringLiteral("ALPHA"), QStringLiteral("cs"));
    main.mnuToolCompare->trigger();
    QPointer<frmCompareSelect> d = main.compareSelect();
    QVERIFY(d);
    d->close();
    QTRY_VERIFY(d.isNull());
    button->trigger();
    QVERIFY(main.compareSelect());
    main.compareSelect()->close();

    // The last connected window going disables them again.
    m_f->doc->setConnected(true);
    m_f->doc->parentWidget()->close();
    QTRY_COMPARE(main.values().ConnectedDocumentCount, 0);
    QVERIFY(!main.mnuToolCompare->isEnabled());
    QVERIFY(!button->isEnabled());
}

// A dialog's lists as a user would leave them; the table list is what choosing the database put
// there (empty when the database could not be read).
void TestFrmCompareSelect::okChecks_data()
{
    QTest::addColumn<QString>("server1");
    QTest::addColumn<QString>("db1");
    QTest::addColumn<QStringList>("tables1");
    QTest::addColumn<QString>("table1");
    QTest::addColumn<QString>("server2");
    QTest::addColumn<QString>("db2");
    QTest::addColumn<QStringList>("tables2");
    QTest::addColumn<QString>("table2");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");  // object name; empty: where it was
    QTest::addColumn<QString>("compared1");  // the table fields handed on; empty when refused
    QTest::addColumn<QString>("compared2");

    const QStringList t{"(All Tables)", "Customers", "Orders"};
    const QString A = QStringLiteral("ALPHA");
    const QString B = QStringLiteral("BETA");
    const QString none;
    const QString perm1 = QStringLiteral("You don't have permission to access the selected database on system 1: "
                                         "Payroll.     \r\nPlease contact your Database Administrator.     ");
    const QString perm2 = QStringLiteral("You don't have permission to access the selected database on system 2: "
                                         "Vault.     \r\nPlease contact your Database Administrator.     ");

    QTest::newRow("nothing chosen") << none << none << QStringList() << none << none << none << QStringList()
                                    << none << "Please select server for system 1." + Five << "cbServer1" << none
                                    << none;
    QTest::newRow("no database 1") << A << none << QStringList() << none << B << "Shop" << t << none
                                   << "Please select database for system 1." + Five << "cbDatabase1" << none << none;
    QTest::newRow("no server 2") << A << "Shop" << t << none << none << none << QStringList() << none
                                 << "Please select server for system 2." + Five << "cbServer2" << none << none;
    QTest::newRow("no database 2") << A << "Shop" << t << none << B << none << QStringList() << none
                                   << "Please select a database for system 2." + Five << "cbDatabase2" << none
                                   << none;
    QTest::newRow("system 1 unreadable") << A << "Payroll" << QStringList() << none << B << "Shop" << t << none
                                         << perm1 << none << none << none;
    QTest::newRow("system 2 unreadable") << A << "Shop" << t << none << B << "Vault" << QStringList() << none
                                         << perm2 << none << none << none;
    QTest::newRow("both unreadable: system 1 first") << A << "Payroll" << QStringList() << none << B << "Vault"
                                                     << QStringList() << none << perm1 << none << none << none;
    QTest::newRow("no tables chosen: all tables") << A << "Shop" << t << none << B << "Shop" << t << none << none
                                                  << none << "(All Tables)" << "(All Tables)";
    QTest::newRow("table and all: system 1 switched") << A << "Shop" << t << "Orders" << B << "Shop" << t
                                                      << "(All Tables)" << none << none << "(All Tables)"
                                                      << "(All Tables)";
    QTest::newRow("all and table: system 2 switched") << A << "Shop" << t << "(All Tables)" << B << "Shop" << t
                                                      << "Customers" << none << none << "(All Tables)"
                                                      << "(All Tables)";
    QTest::newRow("table and nothing: both all") << A << "Shop" << t << "Orders" << B << "Shop" << t << none << none
                                                 << none << "(All Tables)" << "(All Tables)";
    QTest::newRow("two tables of different names") << A << "Shop" << t << "Orders" << B << "Shop" << t
                                                    << "Customers" << none << none << "Orders" << "Customers";
    QTest::newRow("one server for both") << A << "Shop" << t << "Orders" << A << "Shop" << t << "Orders" << none
                                         << none << "Orders" << "Orders";
}

void TestFrmCompareSelect::okChecks()
{
    QFETCH(QString, server1);
    QFETCH(QString, db1);
    QFETCH(QStringList, tables1);
    QFETCH(QString, table1);
    QFETCH(QString, server2);
    QFETCH(QString, db2);
    QFETCH(QStringList, tables2);
    QFETCH(QString, table2);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(QString, compared1);
    QFETCH(QString, compared2);

    openWindow(m_f->main, QStringLiteral("ALPHA"), Nowhere);
    openWindow(m_f->main, QStringLiteral("BETA"), Nowhere + QStringLiteral("x=1;"));
    QPointer<frmCompareSelect> d = new frmCompareSelect(m_f->main, &m_f->main);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    d->activateWindow();
    d->cmdOK->setFocus();
    // The lists as the server and database choices would have filled them.
    choose(d->server(1), server1);
    choose(d->server(2), server2);
    for (const QString& name : {QStringLiteral("Payroll"), QStringLiteral("Shop"), QStringLiteral("Vault")}) {
        d->database(1).AddItem(name);
        d->database(2).AddItem(name);
    }
    choose(d->database(1), db1);
    choose(d->database(2), db2);
    for (const QString& name : tables1)
        d->table(1).AddItem(name);
    for (const QString& name : tables2)
        d->table(2).AddItem(name);
    choose(d->table(1), table1);
    choose(d->table(2), table2);

    d->cmdOK->click();

    if (!message.isEmpty()) {
        QCOMPARE(m_f->sink.texts(), QStringList{message});
        QCOMPARE(m_f->sink.requests[0].icon, MessageIcon::Exclamation);
        QCOMPARE(m_f->sink.requests[0].buttons, MessageButtons::Ok);
        QVERIFY(m_f->sink.requests[0].title.isEmpty());
        QVERIFY(d);
        QVERIFY(d->isVisible());
        QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                     focus.isEmpty() ? QStringLiteral("cmdOK") : focus);
        QVERIFY(resultWindows(m_f->main).isEmpty());
        return;
    }
    QTRY_VERIFY(d.isNull());
    const QList<frmCompareResult*> results = resultWindows(m_f->main);
    QCOMPARE(results.size(), 1);
    frmCompareResult* r = results[0];
    QVERIFY(r->isLoaded());
    // In all-tables mode the run leaves its last pair in the table fields; the titles keep the
    // choice that was handed on.
    QCOMPARE(r->lblTitle(0)->text(), server1 + " - " + db1 + " - " + compared1);
    QCOMPARE(r->lblTitle(1)->text(), server2 + " - " + db2 + " - " + compared2);
    QCOMPARE(r->DBConn1()->getServer(), server1);
    QCOMPARE(r->DBConn1()->getDatabase(), db1);
    QCOMPARE(r->DBConn2()->getServer(), server2);
    QCOMPARE(r->DBConn2()->getDatabase(), db2);
    // The connection string of the chosen server's entry.
    QCOMPARE(r->DBConn1()->getConnectionString(), server1 == "ALPHA" ? Nowhere : Nowhere + "x=1;");
    QCOMPARE(r->DBConn2()->getConnectionString(), server2 == "ALPHA" ? Nowhere : Nowhere + "x=1;");
}

void TestFrmCompareSelect::okHandsCopies()
{
    frmDocument* a = openWindow(m_f->main, QStringLiteral("ALPHA"), Nowhere);
    QPointer<frmCompareSelect> d = new frmCompareSelect(m_f->main, &m_f->main);
    d->show();
    choose(d->server(1), QStringLiteral("ALPHA"));
    choose(d->server(2), QStringLiteral("ALPHA"));
    for (int s : {1, 2}) {
        d->database(s).AddItem(QStringLiteral("Shop"));
        choose(d->database(s), QStringLiteral("Shop"));
        d->table(s).AddItem(QStringLiteral("(All Tables)"));
    }
    d->cmdOK_Click();
    QTRY_VERIFY(d.isNull());
    frmCompareResult* r = resultWindows(m_f->main).value(0);
    QVERIFY(r);
    // New objects, not the browser window's: closing that window later changes nothing.
    QVERIFY(r->DBConn1() != a->DBConn);
    QVERIFY(r->DBConn2() != a->DBConn);
    QVERIFY(r->DBConn1() != r->DBConn2());
    a->DBConn->setServer(QStringLiteral("CHANGED"));
    QCOMPARE(r->DBConn1()->getServer(), QStringLiteral("ALPHA"));
    QVERIFY(r->parentWidget()->isVisible());
    QCOMPARE(m_f->main.activeChild(), r);
    QCOMPARE(r->getModuleName(), QStringLiteral("frmCompareResult"));
    QCOMPARE(r->windowTitle(), QStringLiteral("Databases Comparison Result"));
}

void TestFrmCompareSelect::optionsReachResult_data()
{
    QTest::addColumn<bool>("constraint");
    QTest::addColumn<bool>("index");
    QTest::addColumn<bool>("foreignKey");
    QTest::newRow("all") << true << true << true;
    QTest::newRow("none") << false << false << false;
    QTest::newRow("constraints only") << true << false << false;
    QTest::newRow("indexes only") << false << true << false;
    QTest::newRow("foreign keys only") << false << false << true;
}

void TestFrmCompareSelect::optionsReachResult()
{
    QFETCH(bool, constraint);
    QFETCH(bool, index);
    QFETCH(bool, foreignKey);
    openWindow(m_f->main, QStringLiteral("ALPHA"), Nowhere);
    QPointer<frmCompareSelect> d = new frmCompareSelect(m_f->main, &m_f->main);
    d->show();
    for (int s : {1, 2}) {
        choose(d->server(s), QStringLiteral("ALPHA"));
        d->database(s).AddItem(QStringLiteral("Shop"));
        choose(d->database(s), QStringLiteral("Shop"));
        d->table(s).AddItem(QStringLiteral("(All Tables)"));
    }
    d->chkConstraint->setChecked(constraint);
    d->chkIndex->setChecked(index);
    d->chkForeignKey->setChecked(foreignKey);
    d->cmdOK_Click();
    frmCompareResult* r = resultWindows(m_f->main).value(0);
    QVERIFY(r);
    QCOMPARE(r->options().compareConstraint, constraint);
    QCOMPARE(r->options().compareIndex, index);
    QCOMPARE(r->options().compareForeignKey, foreignKey);
}

// The object boxes follow the three, off the first time; their last state is remembered for the
// next dialog and reaches the result window; Alt and a letter toggles each one.
void TestFrmCompareSelect::objectBoxesRememberedAndPassedOn()
{
    openWindow(m_f->main, QStringLiteral("ALPHA"), Nowhere);
    {
        frmCompareSelect d(m_f->main, &m_f->main);
        const QList<QCheckBox*> boxes = {d.chkViews, d.chkProcedures, d.chkFunctions, d.chkTriggers,
                                         d.chkIgnoreComments};
        const QStringList texts = {"Views", "Procedures", "Functions", "Triggers",
                                   "Ignore Comments"};
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(boxes[i]->text(), texts[i]);
            QVERIFY(!boxes[i]->isChecked());
            QCOMPARE(boxes[i]->parentWidget(), d.fraOptions);
        }
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.chkProcedures->geometry().top() > d.chkForeignKey->geometry().top());
        QTest::keyClick(&d, Qt::Key_P, Qt::AltModifier);
        QTest::keyClick(&d, Qt::Key_I, Qt::AltModifier);
        QVERIFY(d.chkProcedures->isChecked());
        QVERIFY(d.chkIgnoreComments->isChecked());
        QVERIFY(!d.chkViews->isChecked());
    }
    QPointer<frmCompareSelect> d = new frmCompareSelect(m_f->main, &m_f->main);
    QVERIFY(d->chkProcedures->isChecked());
    QVERIFY(d->chkIgnoreComments->isChecked());
    QVERIFY(!d->chkViews->isChecked() && !d->chkFunctions->isChecked()
            && !d->chkTriggers->isChecked());
    d->chkTriggers->setChecked(true);
    d->show();
    for (int s : {1, 2}) {
        choose(d->server(s), QStringLiteral("ALPHA"));
        d->database(s).AddItem(QStringLiteral("Shop"));
        choose(d->database(s), QStringLiteral("Shop"));
        d->table(s).AddItem(QStringLiteral("(All Tables)"));
    }
    d->cmdOK_Click();
    frmCompareResult* r = resultWindows(m_f->main).value(0);
    QVERIFY(r);
    QVERIFY(r->options().compareProcedures);
    QVERIFY(r->options().compareTriggers);
    QVERIFY(!r->options().compareViews);
    QVERIFY(!r->options().compareFunctions);
    QVERIFY(r->options().ignoreComments);
}

void TestFrmCompareSelect::serverWindowClosedMeanwhile()
{
    frmDocument* a = openWindow(m_f->main, QStringLiteral("ALPHA"), Nowhere);
    frmDocument* b = openWindow(m_f->main, QStringLiteral("BETA"), Nowhere);
    frmCompareSelect d(m_f->main, &m_f->main);
    d.database(1).AddItem(QStringLiteral("kept"));
    d.database(2).AddItem(QStringLiteral("kept"));
    a->parentWidget()->close();
    b->parentWidget()->close();
    QTRY_VERIFY(!m_f->main.values().OpenDocuments.contains(QStringLiteral(" 2")));
    for (int s : {1, 2}) {
        choose(d.server(s), s == 1 ? QStringLiteral("ALPHA") : QStringLiteral("BETA"));
        if (s == 1)
            d.cbServer1_Click();
        else
            d.cbServer2_Click();
        // Nothing to fill from: the handling ends without a message and changes nothing.
        QCOMPARE(d.database(s).items(), QStringList{QStringLiteral("kept")});
        QVERIFY(!d.connectionOf(s));
    }
    QVERIFY(m_f->sink.requests.isEmpty());
}

void TestFrmCompareSelect::serverUnreachable()
{
    frmDocument* a = openWindow(m_f->main, QStringLiteral("ALPHA"), Nowhere);
    QPointer<frmCompareSelect> d = new frmCompareSelect(m_f->main, &m_f->main);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    d->activateWindow();
    d->cmdCancel->setFocus();
    // Chosen by keyboard, as a user would: the box reports the choice.
    d->cbServer1->setFocus();
    QTest::keyClick(d->cbServer1, Qt::Key_Down);
    QCOMPARE(d->server(1).Text(), QStringLiteral("ALPHA"));
    // The browser window's own object fills the list; its failure is its own error box.
    QCOMPARE(d->connectionOf(1), a->DBConn);
    QCOMPARE(m_f->sink.requests.size(), 1);
    QVERIFY(m_f->sink.texts()[0].contains(QStringLiteral("subroutine FillCbDB of module DBConnection")));
    QCOMPARE(d->database(1).ListCount(), 0);
    QTRY_COMPARE(QApplication::focusWidget(), d->cbServer1);
    delete d;
}

void TestFrmCompareSelect::inCombo_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("empty text") << QStringList{} << QString() << true;
    QTest::newRow("exact") << QStringList{"A", "B"} << "B" << true;
    QTest::newRow("case differs") << QStringList{"alpha"} << "ALPHA" << false;
    QTest::newRow("last entry") << QStringList{"A", "B", "C"} << "C" << true;
    QTest::newRow("absent") << QStringList{"A"} << "B" << false;
    QTest::newRow("trailing blank") << QStringList{"A"} << "A " << false;
}

void TestFrmCompareSelect::inCombo()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, text);
    ComboList list;
    for (const QString& e : entries)
        list.AddItem(e);
    QTEST(frmCompareSelect::InCombo(list, text), "found");
}

QTEST_MAIN(TestFrmCompareSelect)
#include "tst_frmcompareselect.moc"
