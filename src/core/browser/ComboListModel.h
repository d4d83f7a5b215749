#pragma once
#include <QAbstractListModel>
#include <QPointer>

namespace kelvaro {

class ComboList;

// A list model over a ComboList's items for a QComboBox: DisplayRole the text, ItemDataRole the
// number kept with the item, ToolTipRole the item's tooltip. The chosen position and the text are not part of the model; the
// widget binding mirrors them (ComboList's listIndexChanged/textChanged).
class ComboListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemDataRole = Qt::UserRole + 1 };

    explicit ComboListModel(ComboList* list, QObject* parent = nullptr);

    ComboList* list() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<ComboList> m_list;
    int m_rows = 0;
};

} // namespace kelvaro
