#include "core/browser/ItemList.h"
#include "core/browser/ItemListModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using kelvaro::ItemList;
using kelvaro::ItemListModel;

namespace {

// What the list should hold, kept the plain way.
struct ReferenceRow {
    QStringList cells;
    int icon = 0;
};

void compareWithReference(const ItemList& list, const std::vector<ReferenceRow>& reference)
{
    QCOMPARE(list.rowCount(), int(reference.size()));
    for (int r = 0; r < list.rowCount(); ++r) {
        const ReferenceRow& want = reference[size_t(r)];
        QCOMPARE(list.icon(r), want.icon);
        QCOMPARE(list.text(r), want.cells.value(0));
        // One past the highest cell set must read empty as well.
        for (int j = 1; j <= want.cells.size(); ++j)
            QCOMPARE(list.subItem(r, j), want.cells.value(j));
    }
}

QString longText(int length, QChar fill)
{
    return QString(length, fill);
}

} // namespace

class TestItemList : public QObject {
    Q_OBJECT
private slots:
    void rowsReadBackInInsertionOrder();
    void unsetSubItemsReadEmpty();
    void overwrites_data();
    void overwrites();
    void randomEditsMatchReference();
    void longCellsRoundTrip();
    void wholeRowAppend();
    void viewsReadAndWriteAsStrings();
    void icons();
    void clearRowsKeepsCaptions();
    void clearColumnsKeepsRows();
    void badIndexesThrow_data();
    void badIndexesThrow();
    void batchModeCoalescesSignals();
    void clearInsideBatchIsAnnouncedAtOnce();
    void modelFollowsTheList();
    void modelHeadersAndRoles();
    void modelOverFilledList();
    void cellChangesReachTheModel();
};

void TestItemList::rowsReadBackInInsertionOrder()
{
    ItemList list;
    const QStringList texts{QStringLiteral("zeta"), QStringLiteral("alpha"), QString(),
                            QStringLiteral("mid"), QStringLiteral("alpha")};
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(list.addRow(texts[i]), i);
    QCOMPARE(list.rowCount(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(list.text(i), texts[i]);
}

void TestItemList::unsetSubItemsReadEmpty()
{
    ItemList list;
    for (const QString& c : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
        list.addColumn(c);
    list.addRow(QStringLiteral("first"));
    list.addRow(QStringLiteral("second"));
    list.setSubItem(0, 3, QStringLiteral("x3"));
    for (int j = 1; j <= 5; ++j)
        QCOMPARE(list.subItem(1, j), QString());
    QCOMPARE(list.subItem(0, 1), QString());
    QCOMPARE(list.subItem(0, 2), QString());
    QCOMPARE(list.subItem(0, 3), QStringLiteral("x3"));
    QCOMPARE(list.subItem(0, 4), QString());
    QCOMPARE(list.subItem(0, 50), QString());
    QCOMPARE(list.storedCellCount(1), 1);
    QCOMPARE(list.storedCellCount(0), 4);
}

void TestItemList::overwrites_data()
{
    QTest::addColumn<bool>("lastRow");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString shortText = QStringLiteral("ab");
    const QString longerText = QStringLiteral("a much longer text than before");
    for (bool last : {false, true}) {
        const char* where = last ? "last row" : "earlier row";
        for (int column : {0, 1, 3}) {
            QTest::addRow("%s col %d longer", where, column) << last << column << shortText << longerText;
            QTest::addRow("%s col %d shorter", where, column) << last << column << longerText << shortText;
            QTest::addRow("%s col %d emptied", where, column) << last << column << longerText << QString();
            QTest::addRow("%s col %d same length", where, column) << last << column << QStringLiteral("xy") << QStringLiteral("zw");
        }
    }
}

void TestItemList::overwrites()
{
    QFETCH(bool, lastRow);
    QFETCH(int, column);
    QFETCH(QString, before);
    QFETCH(QString, after);

    ItemList list;
    std::vector<ReferenceRow> reference;
    for (int r = 0; r < 3; ++r) {
        const QStringList cells{QStringLiteral("row%1").arg(r), QStringLiteral("s1-%1").arg(r),
                                QStringLiteral("s2-%1").arg(r), QStringLiteral("s3-%1").arg(r),
                                QStringLiteral("s4-%1").arg(r)};
        list.addRow(cells, r);
        reference.push_back({cells, r});
    }
    const int row = lastRow ? 2 : 1;
    list.setCell(row, column, before);
    reference[size_t(row)].cells[column] = before;
    compareWithReference(list, reference);
    list.setCell(row, column, after);
    reference[size_t(row)].cells[column] = after;
    compareWithReference(list, reference);
    // The neighbours of a rewritten row still grow normally.
    list.setSubItem(row - 1, 7, QStringLiteral("late"));
    reference[size_t(row - 1)].cells << QString() << QString() << QStringLiteral("late");
    compareWithReference(list, reference);
}

// Random appends, out-of-order sets, overwrites and icon changes on random rows, checked against
// a plain model; enough rewrites to make the storage reclaim its abandoned space several times.
void TestItemList::randomEditsMatchReference()
{
    QRandomGenerator rng(20240611);
    ItemList list;
    std::vector<ReferenceRow> reference;
    const auto randomText = [&rng] {
        const int length = rng.bounded(0, 40);
        QString t(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            t[i] = QChar(char16_t(rng.bounded(0x20, 0x3000)));
        return t;
    };
    for (int step = 0; step < 200000; ++step) {
        const int op = rng.bounded(10);
        if (op < 2 || reference.empty()) {
            const QString t = randomText();
            const int icon = rng.bounded(0, 7);
            list.addRow(t, icon);
            reference.push_back({QStringList{t}, icon});
        } else if (op < 9) {
            const int row = rng.bounded(int(reference.size()));
            const int column = rng.bounded(0, 12);
            const QString t = randomText();
            list.setCell(row, column, t);
            QStringList& cells = reference[size_t(row)].cells;
            while (cells.size() <= column)
                cells.append(QString());
            cells[column] = t;
        } else {
            const int row = rng.bounded(int(reference.size()));
            const int icon = rng.bounded(0, 100000);
            list.setIcon(row, icon);
            reference[size_t(row)].icon = icon;
        }
    }
    compareWithReference(list, reference);
    // Live data is far below what was written; the reclaimed storage must stay near it.
    qsizetype liveBytes = qsizetype(reference.size()) * 8;
    for (const ReferenceRow& r : reference) {
        liveBytes += 6;
        for (const QString& c : r.cells)
            liveBytes += 2 * (c.size() + 1);
    }
    QVERIFY2(list.storageBytes() < 2 * liveBytes + 3 * (qsizetype(1) << 21),
             qPrintable(QStringLiteral("%1 bytes held for %2 live").arg(list.storageBytes()).arg(liveBytes)));
}

void TestItemList::longCellsRoundTrip()
{
    // Lengths around the two-unit length escape and beyond one storage chunk.
    ItemList list;
    const QList<int> lengths{0xFFFE, 0xFFFF, 0x10000, 0x12345, (1 << 20) + 17, 3};
    std::vector<ReferenceRow> reference;
    for (int i = 0; i < lengths.size(); ++i) {
        const QString t = longText(lengths[i], QChar(u'a' + i));
        list.addRow(QStringLiteral("r%1").arg(i));
        list.setSubItem(i, 2, t);
        reference.push_back({QStringList{QStringLiteral("r%1").arg(i), QString(), t}, 0});
    }
    list.setSubItem(0, 1, longText(70000, u'z'));
    reference[0].cells[1] = longText(70000, u'z');
    compareWithReference(list, reference);
}

void TestItemList::wholeRowAppend()
{
    ItemList list;
    const QStringList cells{QStringLiteral("t"), QString(), QStringLiteral("c2"), QStringLiteral("\u00e9\u4e2d")};
    const int row = list.addRow(cells, 5);
    QCOMPARE(list.text(row), QStringLiteral("t"));
    QCOMPARE(list.subItem(row, 1), QString());
    QCOMPARE(list.subItem(row, 2), QStringLiteral("c2"));
    QCOMPARE(list.subItem(row, 3), QStringLiteral("\u00e9\u4e2d"));
    QCOMPARE(list.subItem(row, 4), QString());
    QCOMPARE(list.icon(row), 5);
    // No cells at all still makes a row with an empty text.
    const int empty = list.addRow(QStringList());
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.text(empty), QString());
    // Lone surrogates are kept as they are.
    const QString odd = QString(QChar(0xD800)) + QStringLiteral("x");
    const int r = list.addRow(QStringList{odd, odd});
    QCOMPARE(list.text(r), odd);
    QCOMPARE(list.subItem(r, 1), odd);
}

// Rows written from views read back as rows written from strings, through cell and cellView
// alike; over fills and clears that grow and drop the storage chunk by chunk.
void TestItemList::viewsReadAndWriteAsStrings()
{
    QRandomGenerator rng(4711);
    ItemList fromStrings;
    ItemList fromViews;
    for (int fill = 0; fill < 6; ++fill) {
        fromStrings.clearRows();
        fromViews.clearRows();
        const int rows = fill % 2 == 0 ? rng.bounded(1, 40) : rng.bounded(2000, 9000);
        for (int r = 0; r < rows; ++r) {
            QStringList cells;
            for (int c = rng.bounded(0, 6); c > 0; --c) {
                const int pick = rng.bounded(100);
                const int length = pick == 0   ? rng.bounded(0xFFF0, 0x10010)
                                   : pick < 10 ? 0
                                               : rng.bounded(1, 60);
                cells << QString(length, QChar(char16_t(rng.bounded(0x20, 0x3000))));
            }
            std::vector<QStringView> views(cells.cbegin(), cells.cend());
            const int icon = rng.bounded(0, 9);
            QCOMPARE(fromStrings.addRow(cells, icon), r);
            QCOMPARE(fromViews.addRow(std::span<const QStringView>(views), icon), r);
        }
        QCOMPARE(fromViews.rowCount(), rows);
        for (int r = 0; r < rows; ++r) {
            QCOMPARE(fromViews.icon(r), fromStrings.icon(r));
            QCOMPARE(fromViews.storedCellCount(r), fromStrings.storedCellCount(r));
            for (int c = 0; c <= fromStrings.storedCellCount(r); ++c) {
                QCOMPARE(fromViews.cell(r, c), fromStrings.cell(r, c));
                QCOMPARE(fromViews.cellView(r, c), QStringView(fromStrings.cell(r, c)));
            }
        }
    }
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, fromViews.cellView(fromViews.rowCount(), 0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, fromViews.cellView(0, -1));
}

void TestItemList::icons()
{
    ItemList list;
    list.addRow(QStringLiteral("no icon"));
    list.addRow(QStringLiteral("key"), 5);
    QCOMPARE(list.icon(0), 0);
    QCOMPARE(list.icon(1), 5);
    list.setIcon(0, 3);
    list.setSubItem(0, 4, QStringLiteral("moves the row"));
    QCOMPARE(list.icon(0), 3);
    QCOMPARE(list.icon(1), 5);
    list.setIcon(1, 0);
    QCOMPARE(list.icon(1), 0);
}

void TestItemList::clearRowsKeepsCaptions()
{
    ItemList list;
    list.addColumn(QStringLiteral("Name"));
    list.addColumn(QStringLiteral("Data Type"));
    list.addRow(QStringList{QStringLiteral("id"), QStringLiteral("int")});
    list.clearRows();
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(list.columnCount(), 2);
    QCOMPARE(list.caption(0), QStringLiteral("Name"));
    QCOMPARE(list.caption(1), QStringLiteral("Data Type"));
    // Refilled rows start from index 0 and hold nothing of the old ones.
    QCOMPARE(list.addRow(QStringLiteral("new")), 0);
    QCOMPARE(list.subItem(0, 1), QString());
}

void TestItemList::clearColumnsKeepsRows()
{
    ItemList list;
    list.addColumn(QStringLiteral("Column1"));
    list.addColumn(QStringLiteral("Column2"));
    list.addRow(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    list.clearColumns();
    QCOMPARE(list.columnCount(), 0);
    QCOMPARE(list.caption(0), QString());
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.subItem(0, 1), QStringLiteral("b"));
    list.addColumn(QStringLiteral("<No Column Defined>"));
    QCOMPARE(list.columnCount(), 1);
    QCOMPARE(list.caption(0), QStringLiteral("<No Column Defined>"));
}

void TestItemList::badIndexesThrow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("j");
    QTest::newRow("row -1") << -1 << 1;
    QTest::newRow("row past end") << 2 << 1;
    QTest::newRow("sub-item 0") << 0 << 0;
    QTest::newRow("sub-item -3") << 1 << -3;
}

void TestItemList::badIndexesThrow()
{
    QFETCH(int, row);
    QFETCH(int, j);
    ItemList list;
    list.addRow(QStringLiteral("a"));
    list.addRow(QStringLiteral("b"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.subItem(row, j));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.setSubItem(row, j, QStringLiteral("x")));
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.text(1), QStringLiteral("b"));
}

void TestItemList::batchModeCoalescesSignals()
{
    ItemList list;
    QSignalSpy appended(&list, &ItemList::rowsAppended);
    QSignalSpy columns(&list, &ItemList::columnsAppended);
    QSignalSpy changed(&list, &ItemList::cellsChanged);
    list.addRow(QStringLiteral("before"));
    QCOMPARE(appended.count(), 1);
    appended.clear();
    {
        ItemList::UpdateGuard outer(list);
        list.addColumn(QStringLiteral("A"));
        list.addColumn(QStringLiteral("B"));
        {
            ItemList::UpdateGuard inner(list);
            for (int i = 0; i < 10000; ++i) {
                const int r = list.addRow(QString::number(i));
                list.setSubItem(r, 1, QStringLiteral("s"));
            }
        }
        QVERIFY(list.isUpdating());
        list.setSubItem(0, 1, QStringLiteral("changed old row"));
        QCOMPARE(appended.count(), 0);
        QCOMPARE(columns.count(), 0);
        QCOMPARE(changed.count(), 0);
    }
    QVERIFY(!list.isUpdating());
    QCOMPARE(columns.count(), 1);
    QCOMPARE(columns.at(0).at(0).toInt(), 0);
    QCOMPARE(columns.at(0).at(1).toInt(), 1);
    QCOMPARE(appended.count(), 1);
    QCOMPARE(appended.at(0).at(0).toInt(), 1);
    QCOMPARE(appended.at(0).at(1).toInt(), 10000);
    // Only the row that was already shown is reported as changed.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 0);
    QCOMPARE(changed.at(0).at(1).toInt(), 0);
}

void TestItemList::clearInsideBatchIsAnnouncedAtOnce()
{
    ItemList list;
    ItemListModel model(&list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.addColumn(QStringLiteral("A"));
    for (int i = 0; i < 5; ++i)
        list.addRow(QString::number(i));
    QCOMPARE(model.rowCount(), 5);
    list.beginUpdate();
    list.addRow(QStringLiteral("pending"));
    QCOMPARE(model.rowCount(), 5);
    list.clearRows();
    QCOMPARE(model.rowCount(), 0);
    list.addRow(QStringLiteral("x"));
    list.addRow(QStringLiteral("y"));
    list.clearColumns();
    QCOMPARE(model.columnCount(), 0);
    list.addColumn(QStringLiteral("B"));
    list.endUpdate();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("y"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("B"));
}

void TestItemList::modelFollowsTheList()
{
    ItemList list;
    ItemListModel model(&list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    for (const char* c : {"Name", "Data Type", "Nullable", "Foreign"})
        list.addColumn(QString::fromLatin1(c));
    QCOMPARE(model.columnCount(), 4);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) {
            const int r = list.addRow(QStringLiteral("col%1").arg(i), i % 2 ? 5 : 0);
            list.setSubItem(r, 1, QStringLiteral("int"));
            if (i % 3 == 0)
                list.setSubItem(r, 3, QStringLiteral("Yes"));
        }
        QCOMPARE(model.rowCount(), 20);
        QCOMPARE(model.index(6, 3).data().toString(), QStringLiteral("Yes"));
        QCOMPARE(model.index(7, 3).data().toString(), QString());
        list.clearRows();
        QCOMPARE(model.rowCount(), 0);
    }
    QCOMPARE(inserted.count(), 60);

    {
        ItemList::UpdateGuard batch(list);
        for (int i = 0; i < 1000; ++i)
            list.addRow(QStringList{QString::number(i), QStringLiteral("b"), QStringLiteral("c")});
        QCOMPARE(model.rowCount(), 0);
    }
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(model.index(999, 0).data().toString(), QStringLiteral("999"));
    list.clearColumns();
    QCOMPARE(model.columnCount(), 0);
    QCOMPARE(model.rowCount(), 1000);
    list.addColumn(QStringLiteral("Column1"));
    QCOMPARE(model.index(10, 0).data().toString(), QStringLiteral("10"));
    list.clearRows();
    list.clearColumns();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

void TestItemList::modelHeadersAndRoles()
{
    ItemList list;
    ItemListModel model(&list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.addColumn(QStringLiteral("Name"));
    list.addColumn(QString());
    list.addRow(QStringList{QStringLiteral("id"), QStringLiteral("int")}, 5);
    list.addRow(QStringLiteral("name"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString());
    QCOMPARE(model.index(0, 0).data(ItemListModel::IconRole).toInt(), 5);
    QCOMPARE(model.index(1, 0).data(ItemListModel::IconRole).toInt(), 0);
    QVERIFY(!model.index(0, 1).data(ItemListModel::IconRole).isValid());
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("int"));
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

void TestItemList::modelOverFilledList()
{
    ItemList list;
    list.addColumn(QStringLiteral("A"));
    list.addColumn(QStringLiteral("B"));
    list.addRow(QStringList{QStringLiteral("1"), QStringLiteral("2")});
    list.beginUpdate();
    list.addRow(QStringList{QStringLiteral("3"), QStringLiteral("4")});
    // A model made in the middle of a batch must not count the pending row twice.
    ItemListModel model(&list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QCOMPARE(model.rowCount(), 2);
    list.endUpdate();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("4"));
}

void TestItemList::cellChangesReachTheModel()
{
    ItemList list;
    ItemListModel model(&list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.addColumn(QStringLiteral("A"));
    list.addColumn(QStringLiteral("B"));
    for (int i = 0; i < 4; ++i)
        list.addRow(QString::number(i));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    list.setSubItem(2, 1, QStringLiteral("new"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
    QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("new"));
    changed.clear();
    {
        ItemList::UpdateGuard batch(list);
        list.setIcon(3, 2);
        list.setText(1, QStringLiteral("one"));
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 3);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("one"));
    QCOMPARE(model.index(3, 0).data(ItemListModel::IconRole).toInt(), 2);
}

QTEST_GUILESS_MAIN(TestItemList)
#include "tst_itemlist.moc"
