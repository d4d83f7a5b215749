#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

namespace kelvaro {

// The content of one list pane or hidden holder: column captions and rows, both kept in the
// order they were added; rows are never sorted and have no key.
//
// Indexes: rows and columns are 0-based. Column 0 is a row's text; sub-item j (j >= 1) is
// column j, so subItem(row, j) == cell(row, j). A sub-item that was never set reads as empty,
// also beyond the number of captions. Icons are 1-based positions in the window's image list;
// 0 means no icon.
//
// A row index outside 0..rowCount()-1 or a sub-item index below 1 throws std::out_of_range;
// nothing else throws.
//
// Storage: each row is one record of UTF-16 code units (icon, cell lengths, cell texts) in a few
// large chunks, so there is no object per row or cell. A changed row that no longer fits its
// record moves to the end; the abandoned space is reclaimed when it outgrows the live data. The
// first chunk is small and each next one twice the last, up to 2 MiB, so that a list of a few
// rows, filled and cleared over and over (the comparison's holders), costs a small allocation.
//
// Notifications (for ItemListModel): every change is announced after it is stored, except the
// two clears, which are announced before and after. Between beginUpdate() and the matching
// endUpdate() appends and cell changes are collected and announced once at the end, so filling a
// million rows emits a handful of signals; clears are still announced at once.
class ItemList : public QObject {
    Q_OBJECT
public:
    explicit ItemList(QObject* parent = nullptr);
    ~ItemList() override;

    // Column captions.
    void addColumn(const QString& caption);
    void clearColumns();
    int columnCount() const;
    QString caption(int column) const;  // empty for a column that does not exist

    // Rows. addRow returns the new row's index.
    int addRow(const QString& text, int icon = 0);
    // A whole row at once: cells[0] is the text, cells[j] sub-item j.
    int addRow(std::span<const QString> cells, int icon = 0);
    int addRow(const QStringList& cells, int icon = 0);
    int addRow(std::span<const QStringView> cells, int icon = 0);
    void clearRows();
    int rowCount() const;

    QString text(int row) const;
    void setText(int row, const QString& text);
    QString subItem(int row, int j) const;
    void setSubItem(int row, int j, const QString& text);
    QString cell(int row, int column) const;  // column 0: text; any column >= 0
    // The same cell without a copy: valid until the list next changes.
    QStringView cellView(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    int icon(int row) const;
    void setIcon(int row, int icon);

    // NULL values. A NULL cell holds its placeholder text ("<NULL>") like any other cell, and
    // is shown so; the mark lets a writer tell it from a value that reads the same (Save as CSV
    // writes an empty field). Changing the cell or clearing the rows drops the mark.
    void setNull(int row, int column);
    bool isNull(int row, int column) const;

    // Cells stored for a row (text plus the highest sub-item set); at least 1.
    int storedCellCount(int row) const;

    // Batch mode, nestable. Prefer ItemList::UpdateGuard.
    void beginUpdate();
    void endUpdate();
    bool isUpdating() const;

    class UpdateGuard {
    public:
        explicit UpdateGuard(ItemList& list) : m_list(list) { m_list.beginUpdate(); }
        ~UpdateGuard() { m_list.endUpdate(); }
        UpdateGuard(const UpdateGuard&) = delete;
        UpdateGuard& operator=(const UpdateGuard&) = delete;

    private:
        ItemList& m_list;
    };

    // Bytes held for texts and row records (the storage's own figure, for benchmarks).
    qsizetype storageBytes() const;

signals:
    void columnsAppended(int first, int last);
    void columnsAboutToBeCleared();
    void columnsCleared();
    void rowsAppended(int first, int last);
    void rowsAboutToBeCleared();
    void rowsCleared();
    // Cells of rows first..last (any columns, icons included) changed.
    void cellsChanged(int firstRow, int lastRow);

private:
    struct Storage;

    template <typename Text> int appendRow(std::span<const Text> cells, int icon);
    void checkRow(int row) const;
    static quint64 nullKey(int row, int column);
    void rowChanged(int row);
    void flushNotifications();

    QStringList m_captions;
    std::unique_ptr<Storage> m_storage;
    std::unordered_set<quint64> m_nulls; // rows and columns of NULL cells (nullKey)
    int m_updateDepth = 0;
    int m_announcedColumns = 0;
    int m_announcedRows = 0;
    int m_dirtyFirst = -1;
    int m_dirtyLast = -1;
};

} // namespace kelvaro
