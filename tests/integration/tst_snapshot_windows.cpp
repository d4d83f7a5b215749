// kelvaro-servers: demo
// kelvaro-link: kelvaro_ui
// Schema snapshots in the windows: File > Save Schema Snapshot... on a connected browser window,
// and a snapshot file as either system of the selection dialog, through the real windows and the
// real FreeTDS driver. With KELVARO_SCREENSHOTS set to a folder, the windows are saved there.
#include "core/browser/ComboList.h"
#include "core/browser/ItemList.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/SnapshotFile.h"
#include "core/compare/SnapshotWriter.h"
#include "support/MainWindowFixture.h"
#include "support/TestServer.h"
#include "ui/compare/frmCompareResult.h"
#include "ui/compare/frmCompareSelect.h"
#include "ui/shell/SnapshotFileDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace kelvaro;
using Fixture = kelvaro::test::MainWindowFixture<>;

namespace {

// Does nothing unless KELVARO_SCREENSHOTS names a folder and the widget exists, so tests call it
// unconditionally. The result of the save is not checked: a folder that cannot be written to gives
// no picture and no failed test.
void screenshot(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("KELVARO_SCREENSHOTS");
    if (dir.isEmpty() || !w)
        return;
    // Pending layout and paint events run before the grab, so the picture shows the widget as the
    // last step left it.
    QCoreApplication::processEvents();
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Turns a list into one string per row so that two lists compare in a single QCOMPARE: a row with
// icon 3 and the cells a and b becomes "3|a|b". An empty list gives an empty result, so equality
// alone does not prove that there were rows.
QStringList rowsOf(const ItemList& list)
{
    QStringList out;
    for (int r = 0; r < list.rowCount(); ++r) {
        QStringList cells{QString::number(list.icon(r))};
        // The cell count is asked per row, so rows that differ only in how many cells they store
        // differ in text as well.
        for (int j = 0; j < list.storedCellCount(r); ++j)
            cells << list.cell(r, j);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Returns the first node in index order whose text matches exactly, or null. Fit for texts such as
// a database's name; for one that recurs under every database, saveFromTheFileMenu checks the
// parents as well.
TreeNode* nodeWithText(TreeNodes& tree, const QString& text)
{
    for (int i = 0; i < tree.Count(); ++i)
        if (tree.Item(i)->Text() == text)
            return tree.Item(i);
    return nullptr;
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and each data row of one, so no
// window, file or recorded question carries over. The private helpers do the steps the tests
// share: connect, open the selection dialog, choose in a box, press OK.
class TestSnapshotWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void saveFromTheFileMenu_data();
    void saveFromTheFileMenu();
    void saveNeedsADatabase();
    void snapshotAsASystem();
    void damagedSnapshotInTheDialog();
    void detailsTheSnapshotLacks();
    void theRealFileDialog();
    void cancelStopsTheSave();

private:
    frmDocument* connectWindow();
    frmCompareSelect* openDialog();
    void pick(QComboBox* box, const QString& text);
    frmCompareResult* okAndResult(frmCompareSelect* d);

    QTemporaryDir* m_dir = nullptr;
    Fixture* m_f = nullptr;
    // Set by connectWindow from the connection itself; the text the server boxes are searched for
    // and the snapshot's origin is compared with.
    QString m_server;
    // What the file dialog was asked, and what it answers.
    QList<std::pair<bool, QString>> m_asked;
    // Read at the moment the chooser is called, so a test sets it before the step that asks. An
    // empty answer stands for Cancel.
    QString m_answer;
};

void TestSnapshotWindows::init()
{
    // Checked before anything is built, so a test server that is not running is reported as such
    // and not as a failed connection later.
    QVERIFY2(test::serverPort(QStringLiteral("demo")) > 0, qPrintable(test::missingServer("demo")));
    m_dir = new QTemporaryDir;
    m_f = new Fixture(m_dir->path());
    m_f->main.resize(1100, 800);
    m_asked.clear();
    m_answer.clear();
    // Stands in for the modal file dialog, which would otherwise wait for a user: it notes whether
    // a save was asked and the name suggested, then returns m_answer at once. The real dialog is
    // shown only in theRealFileDialog.
    m_f->main.setSnapshotChooser([this](QWidget*, bool save, const QString& suggested) {
        m_asked.append({save, suggested});
        return m_answer;
    });
    QVERIFY(QTest::qWaitForWindowExposed(&m_f->main));
}

void TestSnapshotWindows::cleanup()
{
    // The fixture goes before the folder whose path it was given.
    delete m_f;
    m_f = nullptr;
    delete m_dir;
}

// Connects the fixture's browser window in code instead of through a connect dialog. Returns null
// when the tree cannot be filled, before the window is marked connected or counted.
frmDocument* TestSnapshotWindows::connectWindow()
{
    frmDocument* doc = m_f->doc;
    doc->DBConn = std::make_shared<DBConnection>();
    doc->DBConn->setServer(test::serverAddress(QStringLiteral("demo")));
    doc->DBConn->setConnectionString(test::connectionString(
        QStringLiteral("demo"), QStringLiteral("sa"), QStringLiteral("Demo-sa-2000")));
    if (!doc->DBConn->FillTvDB(doc->tvDB(), m_f->sink))
        return nullptr;
    doc->setConnected(true);
    // The connected state and the count are in place before the menus are refreshed.
    // saveFromTheFileMenu relies on this helper turning the save command from disabled to enabled.
    ++m_f->main.values().ConnectedDocumentCount;
    m_f->main.SetMenuAndToolBarControls();
    m_server = doc->DBConn->getServer();
    return doc;
}

// Compare returns with the dialog open, so the tests drive it from plain code without a timer.
// Returns null if no dialog came up, which callers must check. Each comparison in
// snapshotAsASystem asks for the dialog anew.
frmCompareSelect* TestSnapshotWindows::openDialog()
{
    m_f->main.Compare();
    frmCompareSelect* d = m_f->main.compareSelect();
    // The dialog is used whether or not the platform reports it exposed.
    if (d)
        static_cast<void>(QTest::qWaitForWindowExposed(d));
    return d;
}

// Chooses an entry as a user would. The match is exact, so OrderEntry never selects OrderEntry_v1.
void TestSnapshotWindows::pick(QComboBox* box, const QString& text)
{
    const int i = box->findText(text, Qt::MatchExactly);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by hand.
    // For the snapshot entry this is where the file chooser gets called, so m_answer must be set
    // before pick.
    emit box->activated(i);
}

// Finds the result window by comparing the MDI area before and after OK: the first sub-window not
// there before is the new one. Returns null when OK opened nothing, or when the new window is not
// a result window.
frmCompareResult* TestSnapshotWindows::okAndResult(frmCompareSelect* d)
{
    const QList<QMdiSubWindow*> before = m_f->main.mdiArea()->subWindowList();
    d->cmdOK->click();
    for (QMdiSubWindow* sub : m_f->main.mdiArea()->subWindowList())
        if (!before.contains(sub))
            return qobject_cast<frmCompareResult*>(sub->widget());
    return nullptr;
}

void TestSnapshotWindows::saveFromTheFileMenu_data()
{
    // Nodes of different kinds, all expected to save the same database, the one they belong to.
    QTest::addColumn<QString>("selected");
    QTest::newRow("a database") << "OrderEntry_v1";
    QTest::newRow("a table: its database") << "Customers";
    QTest::newRow("the views: their database") << "Views";
    QTest::newRow("a procedure: its database") << "GetCustomerOrders";
}

void TestSnapshotWindows::saveFromTheFileMenu()
{
    QFETCH(QString, selected);
    QVERIFY(!m_f->main.mnuFileSaveSnapshot->isEnabled());
    frmDocument* doc = connectWindow();
    QVERIFY(doc);
    QVERIFY(m_f->main.mnuFileSaveSnapshot->isEnabled());
    // The node of that text in OrderEntry_v1 (every database has its Customers and Views).
    TreeNode* node = nullptr;
    for (int i = 0; i < doc->tvDB().Count() && !node; ++i) {
        TreeNode* item = doc->tvDB().Item(i);
        if (item->Text() != selected)
            continue;
        // The walk starts at the item itself, so the database node matches at once. A Customers
        // node under another database reaches the root without a match, and the outer loop goes on
        // to the next one.
        for (const TreeNode* up = item; up; up = up->Parent())
            if (up->Text() == QLatin1String("OrderEntry_v1"))
                node = item;
    }
    QVERIFY(node);
    doc->tvDB().setSelectedItem(node);
    // Set before the trigger, as the command asks for the file while it runs.
    m_answer = m_dir->filePath(QStringLiteral("chosen.json"));
    m_f->main.mnuFileSaveSnapshot->trigger();

    // The size comes first so that the index below is valid, and to show that the command asks
    // only once.
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0],
             (std::pair<bool, QString>(true, QStringLiteral("OrderEntry_v1.snapshot.json"))));
    const SchemaSnapshot saved = SnapshotFile::read(m_answer);
    QCOMPARE(saved.origin.database, QStringLiteral("OrderEntry_v1"));
    QCOMPARE(saved.origin.server, m_server);
    QVERIFY(saved.details);
    // What the engine's own writer takes of that database.
    DBConnection c = *doc->DBConn;
    // The database is changed on a copy, so the check at the end still tells what the command
    // alone did to the window's connection.
    c.setDatabase(QStringLiteral("OrderEntry_v1"));
    test::RecordingSink sink;
    const std::optional<SchemaSnapshot> direct = SnapshotWriter::take(c, sink, {});
    QVERIFY(direct);
    QCOMPARE(saved.tables, direct->tables);
    QCOMPARE(m_f->sink.requests.size(), 1);
    QCOMPARE(m_f->sink.requests[0].icon, MessageIcon::Information);
    // Only the start and the file name are compared; what follows the bracket is left open.
    QVERIFY2(m_f->sink.requests[0].text.startsWith(QStringLiteral("The schema of OrderEntry_v1 (")),
             qPrintable(m_f->sink.requests[0].text));
    QVERIFY(m_f->sink.requests[0].text.contains(QStringLiteral("chosen.json")));
    // The browser window's own object is left as it was.
    QVERIFY(doc->DBConn->getDatabase() != QLatin1String("OrderEntry_v1"));
}

void TestSnapshotWindows::saveNeedsADatabase()
{
    frmDocument* doc = connectWindow();
    QVERIFY(doc);
    // The server node: no database to save, and no file dialog.
    doc->tvDB().setSelectedItem(doc->tvDB().TopLevel(0));
    // A usable path, so that a command which went on regardless would be caught by the file it
    // wrote as well as by the recorded question.
    m_answer = m_dir->filePath(QStringLiteral("never.json"));
    m_f->main.mnuFileSaveSnapshot->trigger();
    QVERIFY(m_asked.isEmpty());
    QCOMPARE(m_f->sink.texts(),
             QStringList{QStringLiteral(
                 "Please select a database in a connected browser window first.     ")});
    QVERIFY(!QFile::exists(m_answer));

    // Cancelled in the file dialog: nothing written, nothing said.
    m_f->sink.requests.clear();
    doc->tvDB().setSelectedItem(nodeWithText(doc->tvDB(), QStringLiteral("OrderEntry")));
    m_answer.clear();
    m_f->main.mnuFileSaveSnapshot->trigger();
    // Nothing was asked in the first half, so this one question belongs to the second trigger.
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(m_f->sink.requests.isEmpty());
    // With an empty answer there is no file name to test for, so the whole folder is searched.
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.json")}, QDir::Files), QStringList());
}

// System 1 from a snapshot of OrderEntry_v1, system 2 the live OrderEntry: the rows of the same
// comparison with both systems live.
void TestSnapshotWindows::snapshotAsASystem()
{
    QVERIFY(connectWindow());
    DBConnection c = *m_f->doc->DBConn;
    c.setDatabase(QStringLiteral("OrderEntry_v1"));
    test::RecordingSink sink;
    const std::optional<SchemaSnapshot> taken = SnapshotWriter::take(c, sink, {});
    QVERIFY(taken);
    const QString file = m_dir->filePath(QStringLiteral("v1.json"));
    SnapshotFile::write(file, *taken);

    // The live comparison runs first and gives the expected rows, so none have to be written down
    // here.
    frmCompareSelect* live = openDialog();
    QVERIFY(live);
    pick(live->cbServer1, m_server);
    pick(live->cbDatabase1, QStringLiteral("OrderEntry_v1"));
    pick(live->cbServer2, m_server);
    pick(live->cbDatabase2, QStringLiteral("OrderEntry"));
    frmCompareResult* expected = okAndResult(live);
    QVERIFY(expected);
    QCOMPARE(expected->outcome(), CompareOutcome::Finished);

    frmCompareSelect* d = openDialog();
    QVERIFY(d);
    // The snapshot entry is the last in the box, after the servers.
    QCOMPARE(d->cbServer1->itemText(d->cbServer1->count() - 1), frmCompareSelect::SnapshotEntry);
    m_answer = file;
    pick(d->cbServer1, frmCompareSelect::SnapshotEntry);
    // One question in all: choosing servers for the live comparison never asked for a file.
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].first, false);
    // A snapshot holds a single database, which is offered and selected without another pick.
    QCOMPARE(d->database(1).items(), QStringList{QStringLiteral("OrderEntry_v1")});
    QCOMPARE(d->database(1).Text(), QStringLiteral("OrderEntry_v1"));
    QStringList names;
    for (const SnapshotTable& t : taken->tables)
        names << t.name;
    names << frmCompareSelect::AllTables;
    // The box is expected in case-insensitive order with the all-tables entry sorted among the
    // names, not put first.
    names.sort(Qt::CaseInsensitive);
    QCOMPARE(d->table(1).items(), names);
    QCOMPARE(d->cbServer1->toolTip(), file);
    pick(d->cbServer2, m_server);
    pick(d->cbDatabase2, QStringLiteral("OrderEntry"));
    screenshot(d, QStringLiteral("snapshot-selection"));
    frmCompareResult* r = okAndResult(d);
    QVERIFY(r);
    screenshot(r, QStringLiteral("snapshot-result"));
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
    QVERIFY2(m_f->sink.requests.isEmpty(), qPrintable(m_f->sink.texts().join('\n')));
    QCOMPARE(r->lblTitle(0)->text(), file + QStringLiteral(" - OrderEntry_v1 - (All Tables)"));
    QCOMPARE(rowsOf(r->lvSystem1()), rowsOf(expected->lvSystem1()));
    QCOMPARE(rowsOf(r->lvSystem2()), rowsOf(expected->lvSystem2()));
    // Two empty lists would compare equal above; this makes sure that there were rows to compare.
    QVERIFY(r->lvSystem1().rowCount() > 20);

    // Query on that window: system 1 has no server to ask, and no query window opens.
    const qsizetype windows = m_f->main.mdiArea()->subWindowList().size();
    // The query command goes by the active window, so the snapshot's result window is made active
    // first.
    for (QMdiSubWindow* sub : m_f->main.mdiArea()->subWindowList())
        if (sub->widget() == r)
            m_f->main.mdiArea()->setActiveSubWindow(sub);
    m_f->main.Query();
    QCOMPARE(m_f->main.mdiArea()->subWindowList().size(), windows);
    QCOMPARE(m_f->sink.texts(),
             QStringList{QStringLiteral(
                 "The active form is not connected to the database server.  Please select another "
                 "form that have a server connection or click on 'Connect' to connect to a server.     ")});
}

void TestSnapshotWindows::damagedSnapshotInTheDialog()
{
    QVERIFY(connectWindow());
    const QString file = m_dir->filePath(QStringLiteral("cut.json"));
    {
        DBConnection c = *m_f->doc->DBConn;
        c.setDatabase(QStringLiteral("OrderEntry"));
        test::RecordingSink sink;
        const QByteArray whole = SnapshotFile::toJson(*SnapshotWriter::take(c, sink, {}));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Keeps the first third of the JSON, 3000 bytes of 9000 for instance, so the text ends
        // inside the snapshot. The file is closed when the block ends, before the dialog reads it.
        out.write(whole.left(whole.size() / 3));
    }
    frmCompareSelect* d = openDialog();
    QVERIFY(d);
    m_answer = file;
    pick(d->cbServer1, frmCompareSelect::SnapshotEntry);
    QCOMPARE(
        m_f->sink.texts(),
        QStringList{QStringLiteral("The schema snapshot cannot be read: ") + file
                    + QStringLiteral(": is truncated: it ends in the middle of the snapshot")});
    QCOMPARE(m_f->sink.requests[0].icon, MessageIcon::Exclamation);
    // The failed read leaves system 1 unselected, with no databases and no snapshot kept, which
    // the OK further down confirms by asking for a server.
    QCOMPARE(d->server(1).ListIndex(), -1);
    QCOMPARE(d->database(1).ListCount(), 0);
    QVERIFY(!d->snapshotOf(1));

    // Cancelled: nothing chosen either.
    m_answer.clear();
    m_f->sink.requests.clear();
    pick(d->cbServer2, frmCompareSelect::SnapshotEntry);
    QCOMPARE(d->server(2).ListIndex(), -1);
    QVERIFY(m_f->sink.requests.isEmpty());
    d->cmdOK->click();
    QCOMPARE(m_f->sink.texts(),
             QStringList{QStringLiteral("Please select server for system 1.     ")});
}

void TestSnapshotWindows::detailsTheSnapshotLacks()
{
    QVERIFY(connectWindow());
    DBConnection c = *m_f->doc->DBConn;
    c.setDatabase(QStringLiteral("OrderEntry"));
    test::RecordingSink sink;
    SnapshotWriter::Options options;
    // A snapshot without details and with procedures as its only object kind, so that both sorts
    // of refusal can be provoked from one file.
    options.details = false;
    options.objectKinds = {ObjectKind::Procedure};
    const QString file = m_dir->filePath(QStringLiteral("bare.json"));
    SnapshotFile::write(file, *SnapshotWriter::take(c, sink, options));
    frmCompareSelect* d = openDialog();
    QVERIFY(d);
    m_answer = file;
    pick(d->cbServer2, frmCompareSelect::SnapshotEntry);
    pick(d->cbServer1, m_server);
    pick(d->cbDatabase1, QStringLiteral("OrderEntry"));
    const int windows = int(m_f->main.mdiArea()->subWindowList().size());
    d->cmdOK->click();
    QCOMPARE(m_f->sink.texts().size(), 1);
    // The boxes as the dialog opens them ask for indexes at least, so OK is refused with no box
    // touched.
    QVERIFY2(m_f->sink.texts()[0].startsWith(file + QStringLiteral(": was taken without indexes")),
             qPrintable(m_f->sink.texts()[0]));
    QCOMPARE(int(m_f->main.mdiArea()->subWindowList().size()), windows);
    // Nor views, which it was taken without; procedures it has.
    for (QCheckBox* box : {d->chkConstraint, d->chkIndex, d->chkForeignKey})
        box->setChecked(false);
    d->objectBox(ObjectKind::View)->setChecked(true);
    // Procedures are ticked beside views and yet only views are named in the message: each kind is
    // checked on its own.
    d->objectBox(ObjectKind::Procedure)->setChecked(true);
    m_f->sink.requests.clear();
    d->cmdOK->click();
    QCOMPARE(m_f->sink.texts(),
             QStringList{file
                         + QStringLiteral(": was taken without views: take it again "
                                          "with them, or compare without them.")});
    QCOMPARE(int(m_f->main.mdiArea()->subWindowList().size()), windows);
    // Without them it compares.
    d->objectBox(ObjectKind::View)->setChecked(false);
    // The same dialog is used again: a refused OK leaves it open with its choices.
    frmCompareResult* r = okAndResult(d);
    QVERIFY(r);
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
}

// The dialog the menu command shows: a save dialog offering the name, a snapshot filter; its
// Cancel gives no file.
void TestSnapshotWindows::theRealFileDialog()
{
    QString offered;
    QString mode;
    // Queued before choose is called, because choose blocks until the dialog closes; the timer
    // fires inside the dialog's own event loop. The locals captured by reference outlive it.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        screenshot(dialog, QStringLiteral("snapshot-save-dialog"));
        offered = dialog->selectedFiles().value(0);
        mode = dialog->acceptMode() == QFileDialog::AcceptSave ? QStringLiteral("save")
                                                               : QStringLiteral("open");
        QCOMPARE(dialog->nameFilters().value(0), QStringLiteral("Schema snapshots (*.json)"));
        // Ends the dialog's loop and lets choose return. The name and mode are read before this.
        dialog->reject();
    });
    QCOMPARE(
        SnapshotFileDialog::choose(&m_f->main, true, QStringLiteral("OrderEntry.snapshot.json")),
        QString());
    // Also shows that the timer's code ran, since mode would still be empty otherwise.
    QCOMPARE(mode, QStringLiteral("save"));
    // Only the end is compared, as the folder depends on the machine.
    QVERIFY2(offered.endsWith(QStringLiteral("/OrderEntry.snapshot.json")), qPrintable(offered));
}

// Cancel in the progress dialog while the snapshot is taken: no file, no message.
void TestSnapshotWindows::cancelStopsTheSave()
{
    frmDocument* doc = connectWindow();
    QVERIFY(doc);
    doc->tvDB().setSelectedItem(nodeWithText(doc->tvDB(), QStringLiteral("OrderEntry")));
    m_answer = m_dir->filePath(QStringLiteral("cancelled.json"));
    // Set at the end of the timer's code; without it a save in which nothing was cancelled could
    // not be told from one that failed early.
    bool cancelled = false;
    // Runs at the first event pass inside the command, when the dialog is there.
    QTimer::singleShot(0, this, [&] {
        auto* progress =
            m_f->main.findChild<QProgressDialog*>(QStringLiteral("dlgSnapshotProgress"));
        QVERIFY(progress);
        QCOMPARE(progress->labelText(),
                 QStringLiteral("Saving the schema snapshot of OrderEntry..."));
        progress->cancel();
        cancelled = true;
    });
    m_f->main.mnuFileSaveSnapshot->trigger();
    QVERIFY(cancelled);
    QVERIFY(!QFile::exists(m_answer));
    QVERIFY(m_f->sink.requests.isEmpty());
    // findChild finds hidden widgets too, so the dialog must have been destroyed, not just closed.
    QVERIFY(!m_f->main.findChild<QProgressDialog*>(QStringLiteral("dlgSnapshotProgress")));
}

// Makes a full QApplication, which widgets need. The moc file is included because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestSnapshotWindows)
#include "tst_snapshot_windows.moc"
