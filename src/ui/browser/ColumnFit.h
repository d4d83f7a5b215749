#pragma once
#include <QList>

class QTableView;

// Column widths from the contents of a list, read from a sample of rows spread through the whole
// list: Qt's own fit reads only the rows around the visible ones, so a longer value further
// down was cut to "..." for good. The columns stay adjustable by the user; a double click on a
// header divider fits that column the same way.
class ColumnFit {
public:
    // Rows read at most per fit: all of a shorter list, else this many spread evenly from the
    // first row to the last.
    static constexpr int SampleRows = 1000;

    // The 0-based rows a fit reads, in order.
    static QList<int> sampleRows(int rowCount, int sample = SampleRows);
    // The width the column needs for its caption and its sampled cells, at most the larger of
    // the view's width and 60 average characters, so that one long text does not push every
    // other column out of sight.
    static int fittedWidth(const QTableView* view, int column);
    static void fitColumn(QTableView* view, int column);
    static void fitColumns(QTableView* view);
    // Makes a double click on the divider after a column's caption fit that column.
    static void attach(QTableView* view);
};
