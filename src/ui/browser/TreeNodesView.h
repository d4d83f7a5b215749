#pragma once
#include "ui/browser/ImageList.h"

#include <QPointer>
#include <QTreeView>

namespace kelvaro {
class TreeNode;
class TreeNodes;
} // namespace kelvaro
class TreeNodesIconModel;

// A tree view that shows a kelvaro::TreeNodes and honours what the container asks of it:
// expanding and scrolling for EnsureVisible, the selected node in both directions, hot tracking
// (the node under the mouse is underlined in the link colour) and the border style. Lines, plus
// and minus buttons, pictures and text are always on; the lines and buttons are drawn here, as
// not every style draws them.
class TreeNodesView : public QTreeView {
    Q_OBJECT
public:
    explicit TreeNodesView(QWidget* parent = nullptr);

    void setTree(kelvaro::TreeNodes* tree, const ImageList& images);
    kelvaro::TreeNodes* tree() const;
    TreeNodesIconModel* treeModel() const { return m_model; }
    kelvaro::TreeNode* nodeAt(const QPoint& viewportPos) const;

signals:
    // Return, Enter or Space on the current node: the keyboard's click, so that the tree can be
    // used without a mouse.
    void currentNodeActivated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void applyHotTracking(bool on);
    void applyBorderStyle();
    void selectNode(kelvaro::TreeNode* node);
    void honourEnsureVisible(kelvaro::TreeNode* node);

    QPointer<kelvaro::TreeNodes> m_tree;
    TreeNodesIconModel* m_model = nullptr;
    bool m_syncingSelection = false;
};
