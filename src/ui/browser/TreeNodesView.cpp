#include "ui/browser/TreeNodesView.h"
#include "core/browser/TreeNodes.h"
#include "ui/browser/TreeNodesIconModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws the hovered node underlined in the link colour while hot tracking is on.
class HotTrackingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool hotTracking = false;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (hotTracking && (option->state & QStyle::State_MouseOver)) {
            option->font.setUnderline(true);
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
        }
    }
};

} // namespace

TreeNodesView::TreeNodesView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    setItemDelegate(new HotTrackingDelegate(this));
    applyBorderStyle();
}

kelvaro::TreeNodes* TreeNodesView::tree() const
{
    return m_tree;
}

void TreeNodesView::setTree(kelvaro::TreeNodes* tree, const ImageList& images)
{
    if (m_tree)
        disconnect(m_tree, nullptr, this, nullptr);
    TreeNodesIconModel* old = m_model;
    m_tree = tree;
    m_model = tree ? new TreeNodesIconModel(tree, images, this) : nullptr;
    setModel(m_model);
    delete old;
    if (!tree)
        return;

    connect(tree, &kelvaro::TreeNodes::expandRequested, this,
            [this](kelvaro::TreeNode* node) { expand(m_model->indexOf(node)); });
    connect(tree, &kelvaro::TreeNodes::ensureVisibleRequested, this, &TreeNodesView::honourEnsureVisible);
    connect(tree, &kelvaro::TreeNodes::selectedItemChanged, this, &TreeNodesView::selectNode);
    connect(tree, &kelvaro::TreeNodes::hotTrackingChanged, this, &TreeNodesView::applyHotTracking);
    connect(tree, &kelvaro::TreeNodes::borderStyleChanged, this, [this] { applyBorderStyle(); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!m_syncingSelection && m_tree)
                    m_tree->setSelectedItem(m_model->node(current));
            });
    // Nodes expanded before the view was attached.
    for (int i = 0; i < tree->Count(); ++i) {
        kelvaro::TreeNode* node = tree->Item(i);
        if (node->Expanded())
            expand(m_model->indexOf(node));
    }
    applyHotTracking(tree->HotTracking());
    applyBorderStyle();
    selectNode(tree->SelectedItem());
}

// Dotted lines join each node to its parent and to its siblings below; a node with children has a
// box with a plus (collapsed) or a minus (expanded) where its line meets its parent's.
void TreeNodesView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    const int indent = indentation();
    if (indent <= 0 || !index.isValid())
        return;
    // The chain of indexes from this one up to its top-level ancestor.
    QList<QModelIndex> chain;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        chain.prepend(i);
    const int levels = int(chain.size());
    const bool reverse = isRightToLeft();
    auto columnLeft = [&](int level) {
        return reverse ? rect.right() + 1 - (level + 1) * indent : rect.left() + level * indent;
    };
    const int firstLevel = rootIsDecorated() ? 0 : 1;
    const int midY = rect.top() + rect.height() / 2;
    auto hasNextSibling = [this](const QModelIndex& i) {
        return i.row() + 1 < model()->rowCount(i.parent());
    };

    painter->save();
    QPen line(palette().color(QPalette::Mid));
    line.setStyle(Qt::DotLine);
    painter->setPen(line);
    for (int level = firstLevel; level < levels; ++level) {
        const QModelIndex& at = chain[level];
        const int midX = columnLeft(level - firstLevel) + indent / 2;
        if (level == levels - 1) {
            // The node's own column: up to the line's middle (not above the first top-level node),
            // on down when a sibling follows, and across to the picture.
            const bool first = level == 0 && at.row() == 0;
            painter->drawLine(midX, first ? midY : rect.top(), midX, hasNextSibling(at) ? rect.bottom() : midY);
            if (reverse)
                painter->drawLine(columnLeft(level - firstLevel), midY, midX, midY);
            else
                painter->drawLine(midX, midY, columnLeft(level - firstLevel) + indent - 1, midY);
        } else if (hasNextSibling(at)) {
            // An ancestor's column: its line runs past this row towards its next sibling.
            painter->drawLine(midX, rect.top(), midX, rect.bottom());
        }
    }
    if (levels - 1 >= firstLevel && model()->hasChildren(index)) {
        const int midX = columnLeft(levels - 1 - firstLevel) + indent / 2;
        const int half = qMax(3, qMin(indent, rect.height()) / 4);
        const QRect box(midX - half, midY - half, 2 * half, 2 * half);
        painter->setPen(palette().color(QPalette::Dark));
        painter->setBrush(palette().color(QPalette::Base));
        painter->drawRect(box);
        painter->setPen(palette().color(QPalette::Text));
        painter->drawLine(box.left() + 2, midY, box.right() - 2, midY);
        if (!isExpanded(index))
            painter->drawLine(midX, box.top() + 2, midX, box.bottom() - 2);
    }
    painter->restore();
}

void TreeNodesView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        && modifiers == Qt::NoModifier && currentIndex().isValid()) {
        event->accept();
        emit currentNodeActivated();
        return;
    }
    QTreeView::keyPressEvent(event);
}

kelvaro::TreeNode* TreeNodesView::nodeAt(const QPoint& viewportPos) const
{
    return m_model ? m_model->node(indexAt(viewportPos)) : nullptr;
}

void TreeNodesView::applyHotTracking(bool on)
{
    static_cast<HotTrackingDelegate*>(itemDelegate())->hotTracking = on;
    setMouseTracking(on);
    viewport()->setAttribute(Qt::WA_Hover, on);
    viewport()->update();
}

void TreeNodesView::applyBorderStyle()
{
    const bool single = m_tree && m_tree->BorderStyle() == kelvaro::TreeBorderStyle::Single;
    setFrameShape(single ? QFrame::StyledPanel : QFrame::NoFrame);
}

void TreeNodesView::selectNode(kelvaro::TreeNode* node)
{
    if (!m_model)
        return;
    m_syncingSelection = true;
    const QModelIndex index = m_model->indexOf(node);
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clear();
    m_syncingSelection = false;
}

void TreeNodesView::honourEnsureVisible(kelvaro::TreeNode* node)
{
    for (kelvaro::TreeNode* a = node->Parent(); a; a = a->Parent())
        expand(m_model->indexOf(a));
    scrollTo(m_model->indexOf(node));
}
