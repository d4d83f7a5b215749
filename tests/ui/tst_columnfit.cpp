#include "core/browser/ItemList.h"
#include "core/browser/ItemListModel.h"
#include "ui/browser/ColumnFit.h"

#include <QHeaderView>
#include <QTableView>
#include <QtTest>

using namespace kelvaro;

// A result whose longer values come after the first thousand rows, as growing numbers and later
// entries do: shown in a real view, offscreen.
struct GridFixture {
    ItemList list;
    ItemListModel model{&list};
    QTableView view;
    QString longValue = QStringLiteral("a value much longer than any of the first thousand rows");

    explicit GridFixture(int rows)
    {
        list.addColumn(QStringLiteral("id"));
        list.addColumn(QStringLiteral("note"));
        for (int row = 0; row < rows; ++row)
            list.addRow(QStringList{QString::number(row),
                                    row < 3000 ? QStringLiteral("short") : longValue});
        view.setModel(&model);
        view.resize(900, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    int needed() const { return view.fontMetrics().horizontalAdvance(longValue); }
};

class TestColumnFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sampleRows_data()
    {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("sample");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("empty") << 0 << 5 << QList<int>{};
        QTest::newRow("fewer than the sample") << 3 << 5 << QList<int>{0, 1, 2};
        QTest::newRow("as many") << 5 << 5 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("spread to the last") << 101 << 5 << QList<int>{0, 25, 50, 75, 100};
        QTest::newRow("one") << 10 << 1 << QList<int>{0};
    }
    void sampleRows()
    {
        QFETCH(int, rowCount);
        QFETCH(int, sample);
        QFETCH(QList<int>, rows);
        QCOMPARE(ColumnFit::sampleRows(rowCount, sample), rows);
    }

    // Qt's own fit reads the rows near the top and cuts the later long values; the sampled fit
    // does not, and the column stays adjustable.
    void laterLongValuesFit()
    {
        GridFixture f(5000);
        f.view.resizeColumnsToContents();
        const int qtWidth = f.view.columnWidth(1);
        ColumnFit::fitColumns(&f.view);
        QVERIFY2(f.view.columnWidth(1) >= f.needed(),
                 qPrintable(QString::number(f.view.columnWidth(1))));
        QVERIFY(f.view.columnWidth(1) > qtWidth);
        QCOMPARE(f.view.horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    }

    // A double click on the divider after the caption fits the column from the sample too.
    void doubleClickOnDividerFits()
    {
        GridFixture f(5000);
        ColumnFit::attach(&f.view);
        QHeaderView* header = f.view.horizontalHeader();
        header->resizeSection(1, 40);
        const QPoint divider(header->sectionViewportPosition(1) + header->sectionSize(1) - 1,
                             header->height() / 2);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, divider);
        QVERIFY2(f.view.columnWidth(1) >= f.needed(),
                 qPrintable(QString::number(f.view.columnWidth(1))));
    }

    // One very long text does not push the other columns out of sight.
    void longTextIsCapped()
    {
        GridFixture f(10);
        f.list.setCell(5, 1, QString(5000, QLatin1Char('x')));
        ColumnFit::fitColumns(&f.view);
        QVERIFY(f.view.columnWidth(1)
                <= qMax(f.view.viewport()->width(), f.view.fontMetrics().averageCharWidth() * 60));
        QVERIFY(f.view.columnWidth(1) > f.needed());
    }
};

QTEST_MAIN(TestColumnFit)
#include "tst_columnfit.moc"
