#pragma once
#include <QAbstractItemModel>
#include <QPointer>

namespace kelvaro {

class TreeNode;
class TreeNodes;

// A one-column tree model over TreeNodes. DisplayRole is the node's text; ImageRole and
// SelectedImageRole its 1-based image positions (0 none); KeyRole its key. Each index's internal
// pointer is its TreeNode. The tree must outlive the model or be deleted with it.
class TreeNodesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { ImageRole = Qt::UserRole + 1, SelectedImageRole, KeyRole };

    explicit TreeNodesModel(TreeNodes* tree, QObject* parent = nullptr);

    TreeNodes* tree() const;
    TreeNode* node(const QModelIndex& index) const;  // nullptr for the invisible root
    QModelIndex indexOf(const TreeNode* node) const;  // invalid for nullptr

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<TreeNodes> m_tree;
    bool m_clearing = false;
};

} // namespace kelvaro
