#include "core/browser/ItemList.h"
#include "core/browser/ItemListModel.h"
#include "support/RecordingSink.h"
#include "ui/browser/ListCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvaro;

// A list as the windows show it, with its commands attached.
struct ListFixture {
    ItemList list;
    QTableView view;
    ItemListModel model{&list};
    test::RecordingSink sink;
    ListCommands* commands = nullptr;

    ListFixture()
    {
        view.setObjectName(QStringLiteral("lvTblData"));
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        commands = new ListCommands(&view, &list, [this]() -> MessageSink& { return sink; });
        for (const char* caption : {"OrderID", "ShipName", "Note"})
            list.addColumn(QString::fromUtf8(caption));
        list.addRow(QStringList{"10248", "Vins et alcools", "<NULL>"});
        list.addRow(QStringList{"10249", "Toms\tSpezialitäten", "a\nb"});
        list.addRow(QStringList{"10250", "Hanari Carnes", "Жу"});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
    }
};

class TestListCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Ctrl+C copies the rows picked with Ctrl as the list shows them, top to bottom.
    void ctrlCCopiesSelection()
    {
        ListFixture f;
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.view.visualRect(f.model.index(2, 0)).center());
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          f.view.visualRect(f.model.index(0, 0)).center());
        QCOMPARE(f.commands->selectedRows(), (QList<int>{0, 2}));
        QApplication::clipboard()->clear();
        QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("OrderID\tShipName\tNote\n10248\tVins et alcools\t<NULL>\n10250\tHanari Carnes\tЖу\n"));
    }

    void shiftExtendsAndTabsBecomeBlanks()
    {
        ListFixture f;
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.view.visualRect(f.model.index(0, 0)).center());
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          f.view.visualRect(f.model.index(1, 1)).center());
        f.commands->copyAction()->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("OrderID\tShipName\tNote\n10248\tVins et alcools\t<NULL>\n"
                                "10249\tToms Spezialitäten\ta b\n"));
    }

    // The query's grid selects cells: a row counts once, whichever of its cells are selected.
    void cellSelectionCopiesTheirRows()
    {
        ListFixture f;
        f.view.setSelectionBehavior(QAbstractItemView::SelectItems);
        QItemSelectionModel* selection = f.view.selectionModel();
        selection->select(f.model.index(2, 2), QItemSelectionModel::Select);
        selection->select(f.model.index(2, 0), QItemSelectionModel::Select);
        selection->select(f.model.index(0, 1), QItemSelectionModel::Select);
        QCOMPARE(f.commands->selectedRows(), (QList<int>{0, 2}));
        f.commands->copy();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("OrderID\tShipName\tNote\n10248\tVins et alcools\t<NULL>\n10250\tHanari Carnes\tЖу\n"));
    }

    void copyWithoutSelectionCopiesNothing()
    {
        ListFixture f;
        f.view.clearSelection();
        QApplication::clipboard()->setText(QStringLiteral("before"));
        f.commands->copyAction()->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void saveAsCsvThroughChooser()
    {
        ListFixture f;
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("orders.csv"));
        f.commands->setFileChooser([&](QWidget*) { return target; });
        f.commands->saveAction()->trigger();
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("OrderID,ShipName,Note\r\n10248,Vins et alcools,<NULL>\r\n"
                                "10249,Toms\tSpezialitäten,\"a\nb\"\r\n10250,Hanari Carnes,Жу\r\n"));
        QVERIFY(f.sink.requests.isEmpty());

        // A cancelled dialog writes nothing; a target that cannot be written shows the error box.
        f.commands->setFileChooser([](QWidget*) { return QString(); });
        f.commands->saveAction()->trigger();
        QVERIFY(f.sink.requests.isEmpty());
        QVERIFY(!f.commands->saveAsCsv(dir.path()));
        QCOMPARE(f.sink.requests.size(), 1);
        QVERIFY(f.sink.requests[0].text.startsWith(QStringLiteral("Error: 75.\r\nPath/File access error: ")));
    }

    // The file has the values: a NULL is an empty field and an empty text "", while the grid
    // and the clipboard keep "<NULL>"; a name typed without an extension gets ".csv".
    void saveAsCsvTellsNullFromEmpty()
    {
        ListFixture f;
        f.list.setNull(0, 2);
        f.list.addRow(QStringList{"10251", "", "=HYPERLINK(\"http://x\")"});
        f.list.addRow(QStringList{"-5", "<NULL>", "-5+1"});
        f.list.setNull(4, 1);
        QTemporaryDir dir;
        f.commands->setFileChooser(
            [&](QWidget*) { return dir.filePath(QStringLiteral("orders")); });
        f.commands->saveAction()->trigger();
        QFile file(dir.filePath(QStringLiteral("orders.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(
            QString::fromUtf8(file.readAll()),
            QStringLiteral("OrderID,ShipName,Note\r\n10248,Vins et alcools,\r\n"
                           "10249,Toms\tSpezialitäten,\"a\nb\"\r\n10250,Hanari Carnes,Жу\r\n"
                           "10251,\"\",\"'=HYPERLINK(\"\"http://x\"\")\"\r\n-5,,\"'-5+1\"\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"orders.csv"});
        QCOMPARE(f.model.index(0, 2).data().toString(), QStringLiteral("<NULL>"));
        f.view.selectionModel()->select(f.model.index(0, 0), QItemSelectionModel::ClearAndSelect);
        f.commands->copy();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("OrderID\tShipName\tNote\n10248\tVins et alcools\t<NULL>\n"));
    }

    void csvExtension_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("none") << "/tmp/out"
                              << "/tmp/out.csv";
        QTest::newRow("csv") << "/tmp/out.csv"
                             << "/tmp/out.csv";
        QTest::newRow("another") << "/tmp/out.txt"
                                 << "/tmp/out.txt";
        QTest::newRow("dot in the folder") << "/tmp/a.b/out"
                                           << "/tmp/a.b/out.csv";
    }
    void csvExtension()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QCOMPARE(ListCommands::withCsvExtension(typed), written);
    }
};

QTEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
