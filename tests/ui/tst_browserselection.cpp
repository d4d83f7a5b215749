#include "core/browser/ItemList.h"
#include "core/browser/TreeNode.h"
#include "core/browser/TreeNodes.h"
#include "core/shell/SettingsStore.h"
#include "support/MainWindowFixture.h"
#include "ui/browser/frmDocument.h"
#include "ui/shell/frmMain.h"
#include "support/FileSizeLimit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvaro;

namespace {

class ScriptedSink : public MessageSink {
public:
    MessageAnswer show(const MessageRequest& r) override
    {
        requests.append(r);
        const QCursor* c = QApplication::overrideCursor();
        cursors.append(c ? c->shape() : Qt::ArrowCursor);
        return answer;
    }
    QList<MessageRequest> requests;
    QList<Qt::CursorShape> cursors;
    MessageAnswer answer = MessageAnswer::Ok;
};

struct Fixture : test::MainWindowFixture<ScriptedSink> {
    using MainWindowFixture::MainWindowFixture;
    // A tree as a login builds it: the server, two databases, a table and a placeholder.
    void fillTree()
    {
        TreeNodes& t = doc->tvDB();
        t.Clear();
        t.Add(QString(), QStringLiteral("R"), QStringLiteral("ALPHA"), 1, 1);
        t.Add(QStringLiteral("R"), QStringLiteral("shop"), QStringLiteral("shop"), 2, 2);
        t.Add(QStringLiteral("shop"), QStringLiteral("shoporders"), QStringLiteral("orders"), 3, 3);
        t.Add(QStringLiteral("R"), QStringLiteral("vault"), QStringLiteral("vault"), 2, 2);
        t.Add(QStringLiteral("vault"), QStringLiteral("vault<No Permission>"), QStringLiteral("<No Permission>"), 3, 3);
    }
};

QStringList titles(const frmDocument* doc)
{
    return {doc->lblTitle(0)->text(), doc->lblTitle(1)->text(), doc->lblTitle(2)->text()};
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Definition rows as the table definition filler writes them.
void fillDefinition(ItemList& list)
{
    list.addRow(QStringList{QStringLiteral("OrderID"), QStringLiteral("Int Identity"), QStringLiteral("No"),
                            QString()},
                5);
    list.addRow(QStringList{QStringLiteral("CustomerID"), QStringLiteral("nChar(5)"), QStringLiteral("Yes"),
                            QStringLiteral("Customers.CustomerID")});
    list.addRow(QStringLiteral("Note"));  // no sub-items at all
}

} // namespace

class TestBrowserSelection : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString dir()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        return m_dir->path();
    }
    QString file(const QString& name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    void selection_data()
    {
        QTest::addColumn<int>("mouseClickOption");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expectedTitles");
        QTest::addColumn<bool>("definitionCleared");
        QTest::addColumn<QString>("firstDataCell");

        const QString t1 = QStringLiteral("Table Definition:");
        const QString t2 = QStringLiteral("Sample Data");
        const QString unchanged = QStringLiteral("data");
        QTest::newRow("double-click mode, click on a database: first title only")
            << 0 << false << "shop" << QStringList{"Database: shop", t1, t2} << false << unchanged;
        QTest::newRow("single-click mode, double click on a database: first title only")
            << 1 << true << "shop" << QStringList{"Database: shop", t1, t2} << false << unchanged;
        // The new window's "<No Connection>" child is a database by the key rule; its detail is
        // empty and its title too.
        QTest::newRow("double-click mode, double click on <No Connection>")
            << 0 << true << "<No Connection>" << QStringList{"Database: <No Connection>", t1, QString()} << true
            << QString();
        QTest::newRow("single-click mode, click on <No Connection>")
            << 1 << false << "<No Connection>" << QStringList{"Database: <No Connection>", t1, QString()} << true
            << QString();
        QTest::newRow("double-click mode, click on a table: nothing")
            << 0 << false << "shoporders" << QStringList{"Databases", t1, t2} << false << unchanged;
        QTest::newRow("a placeholder table in its mode")
            << 0 << true << "vault<No Permission>"
            << QStringList{"Database: vault", "Table Definition: <No Permission>", "Table: <No Permission>"} << true
            << QStringLiteral("<No Permission>");
        QTest::newRow("root, click") << 1 << false << "R" << QStringList{"Databases", t1, t2} << false << unchanged;
        QTest::newRow("root, double click")
            << 0 << true << "R" << QStringList{"Databases", t1, t2} << false << unchanged;
        QTest::newRow("nothing selected")
            << 0 << true << QString() << QStringList{"Databases", t1, t2} << false << unchanged;
    }

    void selection()
    {
        QFETCH(int, mouseClickOption);
        QFETCH(bool, doubleClick);
        QFETCH(QString, key);
        QFETCH(QStringList, expectedTitles);
        QFETCH(bool, definitionCleared);
        QFETCH(QString, firstDataCell);
        Fixture f(dir());
        if (key != QStringLiteral("<No Connection>") && key != QStringLiteral("D1"))
            f.fillTree();
        f.main.values().MouseClickOption = qint16(mouseClickOption);
        f.doc->lvTblDef().addRow(QStringLiteral("kept"));
        f.doc->lvTblData().addRow(QStringLiteral("data"));
        const QString nodeKey = key == QStringLiteral("<No Connection>") ? QStringLiteral("D1") : key;
        f.doc->tvDB().setSelectedItem(nodeKey.isEmpty() ? nullptr : f.doc->tvDB().Find(nodeKey));
        QCOMPARE(f.doc->tvDB().SelectedItem() != nullptr, !nodeKey.isEmpty());

        if (doubleClick)
            f.doc->tvDB_DblClick();
        else
            f.doc->tvDB_Click();

        QCOMPARE(titles(f.doc), expectedTitles);
        QCOMPARE(f.doc->lvTblDef().rowCount(), definitionCleared ? 0 : 1);
        QCOMPARE(f.doc->lvTblData().rowCount() > 0 ? f.doc->lvTblData().text(0) : QString(), firstDataCell);
        QVERIFY(f.sink.requests.isEmpty());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // A name that looks like markup is shown as it is, not rendered.
    void titlesShowNamesAsTyped()
    {
        Fixture f(dir());
        TreeNodes& t = f.doc->tvDB();
        t.Clear();
        t.Add(QString(), QStringLiteral("R"), QStringLiteral("ALPHA"), 1, 1);
        const QString name = QStringLiteral("<b>Sales</b><br>2024");
        t.Add(QStringLiteral("R"), name, name, 2, 2);
        t.setSelectedItem(t.Find(name));
        f.doc->tvDB_Click();
        QLabel* title = f.doc->lblTitle(0);
        QCOMPARE(title->text(), QStringLiteral("Database: ") + name);
        QVERIFY(title->sizeHint().width() >= title->fontMetrics().horizontalAdvance(title->text()));
        QVERIFY(title->sizeHint().height() < 2 * title->fontMetrics().height());
    }

    void clickOptionIsReadAtEachEvent()
    {
        Fixture f(dir());
        f.doc->tvDB().setSelectedItem(f.doc->tvDB().Find(QStringLiteral("D1")));
        f.doc->lvTblData().addRow(QStringLiteral("data"));
        f.main.values().MouseClickOption = 0;
        f.doc->tvDB_Click();
        QCOMPARE(f.doc->lvTblData().rowCount(), 1);
        f.main.values().MouseClickOption = 1;
        f.doc->tvDB_Click();
        QCOMPARE(f.doc->lvTblData().rowCount(), 0);
        QVERIFY(f.doc->lblTitle(2)->text().isEmpty());
    }

    void theViewsEventsSelect()
    {
        Fixture f(dir());
        f.fillTree();
        f.main.values().MouseClickOption = 1;
        QTreeView* view = f.doc->tvDBView();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->expandAll();
        const QModelIndex shop = view->model()->index(0, 0, view->model()->index(0, 0));
        QCOMPARE(shop.data().toString(), QStringLiteral("shop"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(shop).center());
        QCOMPARE(f.doc->tvDB().SelectedItem()->Key(), QStringLiteral("shop"));
        QCOMPARE(f.doc->lblTitle(0)->text(), QStringLiteral("Database: shop"));
    }

    // Return, Enter and Space on a node do what the click the options ask for does, in either
    // mode; other keys only move the selection.
    void keysSelect_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("clickOption");
        QTest::addColumn<bool>("fills");
        QTest::newRow("Return, single click") << int(Qt::Key_Return) << 1 << true;
        QTest::newRow("Enter, single click") << int(Qt::Key_Enter) << 1 << true;
        QTest::newRow("Space, single click") << int(Qt::Key_Space) << 1 << true;
        QTest::newRow("Return, double click") << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("Space, double click") << int(Qt::Key_Space) << 0 << true;
        QTest::newRow("Right arrow") << int(Qt::Key_Right) << 1 << false;
    }
    void keysSelect()
    {
        QFETCH(int, key);
        QFETCH(int, clickOption);
        QFETCH(bool, fills);
        Fixture f(dir());
        f.fillTree();
        f.main.values().MouseClickOption = clickOption;
        QTreeView* view = f.doc->tvDBView();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->expandAll();
        view->setFocus();

        // A database: its detail replaces the table definition.
        f.doc->tvDB().setSelectedItem(f.doc->tvDB().Find(QStringLiteral("shop")));
        f.doc->lvTblDef().addRow(QStringLiteral("old definition"));
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(f.doc->lblTitle(0)->text(), fills ? QStringLiteral("Database: shop") : QStringLiteral("Databases"));
        QCOMPARE(f.doc->lvTblDef().rowCount(), fills ? 0 : 1);

        // A table: its definition and rows are fetched (and, with no server, reported).
        f.sink.requests.clear();
        f.doc->tvDB().setSelectedItem(f.doc->tvDB().Find(QStringLiteral("shoporders")));
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(!f.sink.requests.isEmpty(), fills);
        if (fills)
            QCOMPARE(f.doc->lblTitle(1)->text(), QStringLiteral("Table Definition: orders"));
    }

    // An unanswered table shows its failures under the hourglass, and the pointer comes back.
    void tableDetailUnderTheHourglass()
    {
        Fixture f(dir());
        f.fillTree();
        f.main.values().MouseClickOption = 1;
        f.doc->tvDB().setSelectedItem(f.doc->tvDB().Find(QStringLiteral("shoporders")));
        f.doc->tvDB_Click();
        QVERIFY(!f.sink.requests.isEmpty());
        for (Qt::CursorShape shape : f.sink.cursors)
            QCOMPARE(shape, Qt::WaitCursor);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(f.doc->lblTitle(0)->text(), QStringLiteral("Database: shop"));
        QCOMPARE(f.doc->lblTitle(1)->text(), QStringLiteral("Table Definition: orders"));
        QVERIFY(f.sink.requests.constFirst().text.contains(QStringLiteral("FillLvTblDef")));
    }

    void popups_data()
    {
        QTest::addColumn<QString>("selectedKey");
        QTest::addColumn<int>("definitionRows");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("treeMenu");
        QTest::addColumn<QString>("listMenu");
        QTest::newRow("root selected, rows") << "R" << 2 << int(Qt::RightButton) << "mnuPop1" << "mnuPop2";
        QTest::newRow("database selected, no rows") << "shop" << 0 << int(Qt::RightButton) << "" << "";
        QTest::newRow("table selected, one row") << "shoporders" << 1 << int(Qt::RightButton) << "" << "mnuPop2";
        QTest::newRow("nothing selected") << "" << 0 << int(Qt::RightButton) << "" << "";
        QTest::newRow("left button") << "R" << 2 << int(Qt::LeftButton) << "" << "";
    }

    void popups()
    {
        QFETCH(QString, selectedKey);
        QFETCH(int, definitionRows);
        QFETCH(int, button);
        QFETCH(QString, treeMenu);
        QFETCH(QString, listMenu);
        Fixture f(dir());
        f.fillTree();
        f.doc->tvDB().setSelectedItem(selectedKey.isEmpty() ? nullptr : f.doc->tvDB().Find(selectedKey));
        for (int i = 0; i < definitionRows; ++i)
            f.doc->lvTblDef().addRow(QStringLiteral("c%1").arg(i));
        const auto name = [](const QMenu* m) { return m ? m->objectName() : QString(); };
        QCOMPARE(name(f.doc->tvDB_PopupMenu(Qt::MouseButton(button))), treeMenu);
        QCOMPARE(name(f.doc->lvTblDef_PopupMenu(Qt::MouseButton(button))), listMenu);
    }

    void rightClickShowsTheMenuAndKeepsTheSelection()
    {
        Fixture f(dir());
        f.fillTree();
        QTreeView* view = f.doc->tvDBView();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->expandAll();
        f.doc->tvDB().setSelectedItem(f.doc->tvDB().Find(QStringLiteral("R")));
        int shown = 0;
        connect(f.main.mnuPop1, &QMenu::aboutToShow, this, [&] {
            ++shown;
            QTimer::singleShot(0, f.main.mnuPop1, [&] { f.main.mnuPop1->close(); });
        });
        const QModelIndex shop = view->model()->index(0, 0, view->model()->index(0, 0));
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, view->visualRect(shop).center());
        QCOMPARE(shown, 1);
        // The node under the mouse does not matter; the selection stays on the root.
        QCOMPARE(f.doc->tvDB().SelectedItem()->Key(), QStringLiteral("R"));

        f.doc->tvDB().setSelectedItem(f.doc->tvDB().Find(QStringLiteral("shop")));
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, view->visualRect(shop).center());
        QCOMPARE(shown, 1);
    }

    void hotTrackingFollowsTheOption_data()
    {
        QTest::addColumn<int>("option");
        QTest::newRow("off") << 0;
        QTest::newRow("on") << 1;
    }

    void hotTrackingFollowsTheOption()
    {
        QFETCH(int, option);
        Fixture f(dir());
        f.main.values().MouseHotTracking = qint16(option);
        frmDocument* doc = f.main.OpenBrowserWindow();
        QCOMPARE(doc->tvDB().HotTracking(), option == 1);
        QCOMPARE(doc->tvDBView()->hasMouseTracking(), option == 1);
        QCOMPARE(doc->tvDBView()->viewport()->testAttribute(Qt::WA_Hover), option == 1);
    }

    void treeAndListsShowTheirIcons()
    {
        Fixture f(dir());
        f.fillTree();
        fillDefinition(f.doc->lvTblDef());
        const QAbstractItemModel* tree = f.doc->tvDBView()->model();
        const QModelIndex root = tree->index(0, 0);
        QVERIFY(!root.data(Qt::DecorationRole).value<QIcon>().isNull());
        const QAbstractItemModel* list = f.doc->lvTblDefView()->model();
        QVERIFY(!list->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(list->index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    }

    void exportFile_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray head = "Database: shop\r\nTable Definition: orders\r\n-------------------------------\r\n \r\n";
        QTest::newRow("names") << "Connected to ALPHA" << 1 << true
                               << "Server: ALPHA\r\n" + head + "OrderID\r\nCustomerID\r\nNote\r\n";
        QTest::newRow("definitions") << "Connected to DSN=shop (through ODBC)" << 4 << true
                                     << "Server: DSN=shop (through ODBC)\r\n" + head
                                            + "OrderID, Int Identity, No, \r\n"
                                              "CustomerID, nChar(5), Yes, Customers.CustomerID\r\n"
                                              "Note, , , \r\n";
        QTest::newRow("empty list") << "Connected to ALPHA" << 4 << false << "Server: ALPHA\r\n" + head;
        QTest::newRow("short caption") << "<No Connection>" << 1 << false << "Server: n>\r\n" + head;
    }

    void exportFile()
    {
        QFETCH(QString, caption);
        QFETCH(int, columns);
        QFETCH(bool, rows);
        QFETCH(QByteArray, expected);
        Fixture f(dir());
        f.doc->setWindowTitle(caption);
        f.doc->lblTitle(0)->setText(QStringLiteral("Database: shop"));
        f.doc->lblTitle(1)->setText(QStringLiteral("Table Definition: orders"));
        if (rows)
            fillDefinition(f.doc->lvTblDef());
        const QString out = file(QStringLiteral("out.txt"));
        QVERIFY(f.doc->ExportListViewItems(f.doc->lvTblDef(), columns, out));
        QCOMPARE(readAll(out), expected);
        QVERIFY(f.sink.requests.isEmpty());
    }

    void replaceQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("OK replaces") << int(MessageAnswer::Ok) << true;
        QTest::newRow("Cancel keeps the file") << int(MessageAnswer::Cancel) << false;
    }

    void replaceQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        Fixture f(dir());
        f.doc->setWindowTitle(QStringLiteral("Connected to ALPHA"));
        const QString out = file(QStringLiteral("existing.txt"));
        writeFile(out, "old content, a little longer than the new one\r\n");
        f.sink.answer = MessageAnswer(answer);
        QCOMPARE(f.doc->ExportListViewItems(f.doc->lvTblDef(), 1, out), replaced);
        QCOMPARE(f.sink.requests.size(), 1);
        const MessageRequest& r = f.sink.requests.constFirst();
        QCOMPARE(r.text, out + QStringLiteral(" already exists.  \r\nDo you want to replace it?     \r\n"));
        QCOMPARE(r.icon, MessageIcon::Exclamation);
        QCOMPARE(r.buttons, MessageButtons::OkCancel);
        QCOMPARE(r.defaultButton, std::optional<MessageAnswer>(MessageAnswer::Cancel));
        QVERIFY(r.title.isEmpty());
        if (replaced)
            QVERIFY(readAll(out).startsWith("Server: ALPHA\r\nDatabases\r\n"));
        else
            QCOMPARE(readAll(out), QByteArray("old content, a little longer than the new one\r\n"));
    }

    void unreadableFileIsNotAskedAbout()
    {
        if (geteuid() == 0)
            QSKIP("root can read every file");
        Fixture f(dir());
        const QString out = file(QStringLiteral("locked.txt"));
        writeFile(out, "x");
        QFile::setPermissions(out, QFileDevice::WriteOwner);
        QVERIFY(f.doc->ExportListViewItems(f.doc->lvTblDef(), 1, out));
        QVERIFY(f.sink.requests.isEmpty());
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("number");
        QTest::newRow("folder missing") << "missing/folder/out.txt" << "Error: 75.";
        // No regular file: refused before anything is written.
        QTest::newRow("device") << "/dev/full" << "Error: 75.";
    }

    void failuresAreReported()
    {
        QFETCH(QString, target);
        QFETCH(QString, number);
        Fixture f(dir());
        const QString out = target.startsWith(QLatin1Char('/')) ? target : file(target);
        QVERIFY(!f.doc->ExportListViewItems(f.doc->lvTblDef(), 1, out));
        const MessageRequest& r = f.sink.requests.constLast();
        QVERIFY2(r.text.startsWith(number + QStringLiteral("\r\n")), qPrintable(r.text));
        QVERIFY2(r.text.endsWith(QStringLiteral("Debug Information: Error occured in subroutine ExportListViewItems "
                                                "of module frmDocument.     \r\n\r\n")),
                 qPrintable(r.text));
        QCOMPARE(r.icon, MessageIcon::Exclamation);
    }

    // A write that fails part-way (here: a file size limit, as a full disk would) leaves the file
    // that was there, and the message gives the system's reason.
    void failedExportKeepsTheOldFile()
    {
        Fixture f(dir());
        f.doc->setWindowTitle(QStringLiteral("Connected to ALPHA"));
        fillDefinition(f.doc->lvTblDef());
        QVERIFY(QDir(file(QString())).mkdir(QStringLiteral("exports")));
        const QString out = file(QStringLiteral("exports/kept.txt"));
        const QByteArray old = "the good export of yesterday\r\n";
        writeFile(out, old);
        f.sink.answer = MessageAnswer::Ok;
        bool written = true;
        {
            const test::FileSizeLimit limit(16);
            written = f.doc->ExportListViewItems(f.doc->lvTblDef(), 4, out);
        }
        QVERIFY(!written);
        QCOMPARE(readAll(out), old);
        QCOMPARE(QDir(QFileInfo(out).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("kept.txt")});
        const MessageRequest& r = f.sink.requests.constLast();
        QVERIFY2(r.text.startsWith(QStringLiteral("Error: 61.\r\n")), qPrintable(r.text));
        QVERIFY2(r.text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(r.text));
        QVERIFY2(!r.text.contains(QStringLiteral("Unknown error")), qPrintable(r.text));
    }

    // A named pipe would block the window until something wrote to it: refused at once, without
    // the replace question.
    void namedPipeIsRefused()
    {
        Fixture f(dir());
        const QString out = file(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(out).constData(), 0600), 0);
        QVERIFY(!f.doc->ExportListViewItems(f.doc->lvTblDef(), 1, out));
        QCOMPARE(f.sink.requests.size(), 1);
        QVERIFY2(f.sink.requests.constFirst().text.startsWith(QStringLiteral("Error: 75.\r\n")),
                 qPrintable(f.sink.requests.constFirst().text));
        QVERIFY(!QFileInfo(out).isFile());
    }

    void exportCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("lastLine");
        QTest::newRow("names") << "mnuPop2ExportColNames" << QByteArray(" \r\nOrderID\r\nCustomerID\r\nNote\r\n");
        QTest::newRow("definitions") << "mnuPop2ExportColDef" << QByteArray("\r\nNote, , , \r\n");
    }

    void exportCommands()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, lastLine);
        Fixture f(dir());
        fillDefinition(f.doc->lvTblDef());
        const QString out = file(QStringLiteral("chosen.txt"));
        int asked = 0;
        QString choice;
        f.main.setFileChooser([&](QWidget*) {
            ++asked;
            return choice;
        });
        QAction* action = f.main.findChild<QAction*>(command);
        QVERIFY(action);
        // A cancelled file dialog writes nothing and says nothing.
        action->trigger();
        QCOMPARE(asked, 1);
        QVERIFY(!QFile::exists(out));
        QVERIFY(f.sink.requests.isEmpty());
        choice = out;
        action->trigger();
        QCOMPARE(asked, 2);
        QVERIFY(readAll(out).endsWith(lastLine));
    }
};

QTEST_MAIN(TestBrowserSelection)
#include "tst_browserselection.moc"
