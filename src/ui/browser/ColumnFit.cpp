#include "ui/browser/ColumnFit.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

QList<int> ColumnFit::sampleRows(int rowCount, int sample)
{
    QList<int> rows;
    if (rowCount <= 0 || sample <= 0)
        return rows;
    const int n = qMin(rowCount, sample);
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows << (n == rowCount ? i : n == 1 ? 0 : int(qint64(i) * (rowCount - 1) / (n - 1)));
    return rows;
}

int ColumnFit::fittedWidth(const QTableView* view, int column)
{
    const QAbstractItemModel* model = view->model();
    if (!model || column < 0 || column >= model->columnCount())
        return 0;
    int width = view->horizontalHeader()->isHidden()
                    ? 0
                    : view->horizontalHeader()->sectionSizeHint(column);
    for (const int row : sampleRows(model->rowCount())) {
        if (view->isRowHidden(row))
            continue;
        width = qMax(width, view->sizeHintForIndex(model->index(row, column)).width());
    }
    if (view->showGrid())
        width += 1;
    const int limit = qMax(view->viewport()->width(), view->fontMetrics().averageCharWidth() * 60);
    return qBound(view->horizontalHeader()->minimumSectionSize(), width, limit);
}

void ColumnFit::fitColumn(QTableView* view, int column)
{
    if (view->isColumnHidden(column))
        return;
    view->horizontalHeader()->resizeSection(column, fittedWidth(view, column));
}

void ColumnFit::fitColumns(QTableView* view)
{
    if (!view->model())
        return;
    for (int column = 0; column < view->model()->columnCount(); ++column)
        fitColumn(view, column);
}

void ColumnFit::attach(QTableView* view)
{
    // The view's own handler runs first (it reads only rows near the visible ones); this one
    // has the last word.
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, view,
                     [view](int column) { fitColumn(view, column); });
}
