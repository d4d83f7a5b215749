#pragma once
#include <QAbstractTableModel>
#include <QPointer>

namespace kelvaro {

class ItemList;

// A table model over an ItemList: one column per caption (headers are the captions), DisplayRole
// the cell texts, IconRole (column 0 only) the row's 1-based icon position, 0 for none.
//
// The model keeps its own count of the rows and columns it has announced and only grows them
// when the list says so, so it stays consistent with its views while the list collects
// changes in batch mode. The list must outlive the model or be deleted with it.
class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { IconRole = Qt::UserRole + 1 };

    explicit ItemListModel(ItemList* list, QObject* parent = nullptr);

    ItemList* list() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void onColumnsAppended(int first, int last);
    void onColumnsAboutToBeCleared();
    void onColumnsCleared();
    void onRowsAppended(int first, int last);
    void onRowsAboutToBeCleared();
    void onRowsCleared();
    void onCellsChanged(int firstRow, int lastRow);

    QPointer<ItemList> m_list;
    int m_rows = 0;
    int m_columns = 0;
    bool m_removingRows = false;
    bool m_removingColumns = false;
};

} // namespace kelvaro
