#include "core/browser/ComboListModel.h"
#include "core/browser/ComboList.h"

namespace kelvaro {

ComboListModel::ComboListModel(ComboList* list, QObject* parent)
    : QAbstractListModel(parent), m_list(list)
{
    if (!list)
        return;
    m_rows = list->ListCount();
    connect(list, &ComboList::aboutToBeCleared, this, [this] { beginResetModel(); });
    connect(list, &ComboList::cleared, this, [this] {
        m_rows = 0;
        endResetModel();
    });
    connect(list, &ComboList::itemAdded, this, [this](int index) {
        beginInsertRows(QModelIndex(), index, index);
        m_rows = index + 1;
        endInsertRows();
    });
    connect(list, &ComboList::itemDataChanged, this, [this](int row) {
        const QModelIndex i = index(row);
        emit dataChanged(i, i, {ItemDataRole});
    });
    connect(list, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    });
}

ComboList* ComboListModel::list() const
{
    return m_list;
}

int ComboListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant ComboListModel::data(const QModelIndex& index, int role) const
{
    if (!m_list || !index.isValid() || index.model() != this || index.row() >= m_rows)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_list->List(index.row());
    case ItemDataRole:
        return m_list->ItemData(index.row());
    case Qt::ToolTipRole: {
        const QString toolTip = m_list->ItemToolTip(index.row());
        return toolTip.isEmpty() ? QVariant() : QVariant(toolTip);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ComboListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ItemDataRole, "itemData");
    return names;
}

} // namespace kelvaro
