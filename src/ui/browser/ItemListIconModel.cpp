#include "ItemListIconModel.h"

ItemListIconModel::ItemListIconModel(kelvaro::ItemList* list, const ImageList& images, QObject* parent)
    : kelvaro::ItemListModel(list, parent), m_images(images)
{
}

void ItemListIconModel::setImageList(const ImageList& images)
{
    m_images = images;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

QVariant ItemListIconModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DecorationRole)
        return kelvaro::ItemListModel::data(index, role);
    if (index.column() != 0)
        return {};
    const QIcon icon = m_images.icon(kelvaro::ItemListModel::data(index, IconRole).toInt());
    return icon.isNull() ? QVariant() : QVariant(icon);
}
