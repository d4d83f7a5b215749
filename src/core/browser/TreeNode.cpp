#include "core/browser/TreeNode.h"
#include "core/browser/TreeNodes.h"

namespace kelvaro {

TreeNode::TreeNode(TreeNodes* tree, TreeNode* parent, int index, const QString& key,
                   const QString& text, int image, int selectedImage)
    : m_tree(tree), m_parent(parent), m_index(index), m_key(key), m_text(text), m_image(image),
      m_selectedImage(selectedImage)
{
}

void TreeNode::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit m_tree->nodeChanged(this);
}

void TreeNode::setToolTipText(const QString& text)
{
    if (m_toolTipText == text)
        return;
    m_toolTipText = text;
    emit m_tree->nodeChanged(this);
}

TreeNode* TreeNode::Child(int i) const
{
    return i >= 0 && size_t(i) < m_children.size() ? m_children[size_t(i)] : nullptr;
}

void TreeNode::EnsureVisible()
{
    m_tree->ensureVisible(*this);
}

} // namespace kelvaro
