#include "ui/compare/CompareResultModel.h"
#include "core/browser/VisibleText.h"
#include "core/compare/CompareIcon.h"

CompareResultModel::CompareResultModel(kelvaro::ItemList* list, const ImageList& images,
                                       QObject* parent)
    : ItemListIconModel(list, images, parent)
{ }

QString CompareResultModel::statusText(int row) const
{
    const int icon = ItemListIconModel::data(index(row, 0), IconRole).toInt();
    if (icon == int(kelvaro::CompareIcon::Matched))
        return QStringLiteral("Matched");
    if (icon == int(kelvaro::CompareIcon::Unmatched))
        return QStringLiteral("Unmatched");
    return QString();
}

QVariant CompareResultModel::data(const QModelIndex& index, int role) const
{
    switch (role) {
    case Qt::ToolTipRole: {
        const QString text = kelvaro::VisibleText::revealed(
            ItemListIconModel::data(index, Qt::DisplayRole).toString());
        const QString status = statusText(index.row());
        if (text.isEmpty() && status.isEmpty())
            return {};
        return status.isEmpty() ? text
               : text.isEmpty() ? status
                                : text + QLatin1Char('\n') + status;
    }
    case Qt::AccessibleTextRole: {
        const QString text = ItemListIconModel::data(index, Qt::DisplayRole).toString();
        const QString status = statusText(index.row());
        if (index.column() != 0 || status.isEmpty())
            return text;
        return text + QStringLiteral(", ") + status.toLower();
    }
    case Qt::AccessibleDescriptionRole: {
        const QString status = statusText(index.row());
        return status.isEmpty() ? QVariant() : QVariant(status);
    }
    default:
        return ItemListIconModel::data(index, role);
    }
}
