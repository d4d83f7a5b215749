#include "core/browser/TreeNodesModel.h"
#include "core/browser/TreeNodes.h"

namespace kelvaro {

TreeNodesModel::TreeNodesModel(TreeNodes* tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree)
{
    if (!tree)
        return;
    connect(tree, &TreeNodes::nodeAboutToBeAdded, this, [this](TreeNode* parent, int row) {
        beginInsertRows(indexOf(parent), row, row);
    });
    connect(tree, &TreeNodes::nodeAdded, this, [this](TreeNode*) { endInsertRows(); });
    connect(tree, &TreeNodes::aboutToBeCleared, this, [this] {
        beginResetModel();
        m_clearing = true;
    });
    connect(tree, &TreeNodes::cleared, this, [this] {
        m_clearing = false;
        endResetModel();
    });
    connect(tree, &TreeNodes::nodeChanged, this, [this](TreeNode* node) {
        const QModelIndex i = indexOf(node);
        emit dataChanged(i, i);
    });
    connect(tree, &QObject::destroyed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

TreeNodes* TreeNodesModel::tree() const
{
    return m_tree;
}

TreeNode* TreeNodesModel::node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TreeNode*>(index.internalPointer());
}

QModelIndex TreeNodesModel::indexOf(const TreeNode* node) const
{
    if (!node)
        return {};
    return createIndex(node->Index(), 0, const_cast<TreeNode*>(node));
}

QModelIndex TreeNodesModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_tree || m_clearing || column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return indexOf(m_tree->TopLevel(row));
    const TreeNode* p = node(parent);
    return p ? indexOf(p->Child(row)) : QModelIndex();
}

QModelIndex TreeNodesModel::parent(const QModelIndex& child) const
{
    const TreeNode* n = node(child);
    return n ? indexOf(n->Parent()) : QModelIndex();
}

int TreeNodesModel::rowCount(const QModelIndex& parent) const
{
    if (!m_tree || m_clearing)
        return 0;
    if (!parent.isValid())
        return m_tree->TopLevelCount();
    if (parent.column() != 0)
        return 0;
    const TreeNode* p = node(parent);
    return p ? p->Children() : 0;
}

int TreeNodesModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TreeNodesModel::data(const QModelIndex& index, int role) const
{
    const TreeNode* n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return n->Text();
    case Qt::ToolTipRole:
        return n->ToolTipText().isEmpty() ? QVariant() : QVariant(n->ToolTipText());
    case ImageRole:
        return n->Image();
    case SelectedImageRole:
        return n->SelectedImage();
    case KeyRole:
        return n->Key();
    default:
        return {};
    }
}

Qt::ItemFlags TreeNodesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QHash<int, QByteArray> TreeNodesModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(ImageRole, "image");
    names.insert(SelectedImageRole, "selectedImage");
    names.insert(KeyRole, "key");
    return names;
}

} // namespace kelvaro
