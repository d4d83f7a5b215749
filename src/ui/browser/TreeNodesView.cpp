#include "TreeNodesView.h"
#include "browser/TreeNode.h"
#include "browser/TreeNodes.h"
#include "browser/TreeNodesModel.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

// Draws the hot node as a link; without hot tracking no node shows the hover state.
class TreeNodesHotDelegate : public QStyledItemDelegate {
public:
    explicit TreeNodesHotDelegate(TreeNodesView* view) : QStyledItemDelegate(view), m_view(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_MouseOver;
        if (m_view->m_hotTracking && m_view->m_hot.isValid() && index == m_view->m_hot) {
            option->font.setUnderline(true);
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
        }
    }

private:
    TreeNodesView* m_view;
};

TreeNodesView::TreeNodesView(QWidget* parent) : QTreeView(parent)
{
    setItemDelegate(new TreeNodesHotDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
}

void TreeNodesView::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& c : m_connections)
        disconnect(c);
    m_connections.clear();
    QTreeView::setModel(model);
    m_model = qobject_cast<kelvaro::TreeNodesModel*>(model);
    m_tree = m_model ? m_model->tree() : nullptr;
    followTree();
}

void TreeNodesView::followTree()
{
    if (!m_tree)
        return;
    using kelvaro::TreeNode;
    using kelvaro::TreeNodes;
    m_connections << connect(m_tree, &TreeNodes::expandRequested, this, [this](TreeNode* node) {
        expand(m_model->indexOf(node));
    });
    m_connections << connect(m_tree, &TreeNodes::ensureVisibleRequested, this, [this](TreeNode* node) {
        const QModelIndex index = m_model->indexOf(node);
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            expand(p);
        scrollTo(index);
    });
    m_connections << connect(m_tree, &TreeNodes::selectedItemChanged, this,
                             [this](TreeNode* node) { showSelected(node); });
    m_connections << connect(m_tree, &TreeNodes::hotTrackingChanged, this,
                             [this](bool on) { setHotTracking(on); });
    m_connections << connect(m_tree, &TreeNodes::borderStyleChanged, this, [this](kelvaro::TreeBorderStyle style) {
        setFrameShape(style == kelvaro::TreeBorderStyle::Single ? QFrame::StyledPanel : QFrame::NoFrame);
    });
    setHotTracking(m_tree->HotTracking());
    setFrameShape(m_tree->BorderStyle() == kelvaro::TreeBorderStyle::Single ? QFrame::StyledPanel
                                                                           : QFrame::NoFrame);
    showSelected(m_tree->SelectedItem());
}

void TreeNodesView::showSelected(kelvaro::TreeNode* node)
{
    if (m_syncing || !m_model)
        return;
    m_syncing = true;
    const QModelIndex index = m_model->indexOf(node);
    if (index.isValid())
        setCurrentIndex(index);
    else
        selectionModel()->clear();
    m_syncing = false;
}

void TreeNodesView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (m_syncing || !m_tree || !m_model)
        return;
    m_syncing = true;
    m_tree->setSelectedItem(m_model->node(current));
    m_syncing = false;
}

void TreeNodesView::setHotTracking(bool on)
{
    m_hotTracking = on;
    setMouseTracking(on);
    if (!on)
        setHotIndex(QModelIndex());
    if (m_tree && m_tree->HotTracking() != on)
        m_tree->setHotTracking(on);
}

kelvaro::TreeNode* TreeNodesView::hotNode() const
{
    return m_hotTracking && m_model ? m_model->node(m_hot) : nullptr;
}

void TreeNodesView::setHotIndex(const QModelIndex& index)
{
    if (index == m_hot)
        return;
    const QModelIndex old = m_hot;
    m_hot = index;
    if (old.isValid())
        update(old);
    if (index.isValid())
        update(index);
    viewport()->setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TreeNodesView::mouseMoveEvent(QMouseEvent* event)
{
    QTreeView::mouseMoveEvent(event);
    if (m_hotTracking)
        setHotIndex(indexAt(event->position().toPoint()));
}

void TreeNodesView::leaveEvent(QEvent* event)
{
    QTreeView::leaveEvent(event);
    setHotIndex(QModelIndex());
}
