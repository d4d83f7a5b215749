#pragma once
#include <QPointer>
#include <QTreeView>

namespace kelvaro {
class TreeNode;
class TreeNodes;
class TreeNodesModel;
} // namespace kelvaro

// The tree control over a TreeNodes container: it follows the container's selection, expand and
// EnsureVisible requests, hot tracking and border style, and hands the user's selection back.
class TreeNodesView : public QTreeView {
    Q_OBJECT
public:
    explicit TreeNodesView(QWidget* parent = nullptr);

    // The model must be a TreeNodesModel (or derived); its tree is the one followed.
    void setModel(QAbstractItemModel* model) override;

    // Hot tracking: the node under the mouse is underlined in the link colour.
    bool hotTracking() const { return m_hotTracking; }
    void setHotTracking(bool on);
    // The node under the mouse while hot tracking is on (nullptr: none).
    kelvaro::TreeNode* hotNode() const;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void followTree();
    void showSelected(kelvaro::TreeNode* node);
    void setHotIndex(const QModelIndex& index);

    QPointer<kelvaro::TreeNodesModel> m_model;
    QPointer<kelvaro::TreeNodes> m_tree;
    QList<QMetaObject::Connection> m_connections;
    bool m_hotTracking = false;
    QPersistentModelIndex m_hot;
    bool m_syncing = false;
    friend class TreeNodesHotDelegate;
};
