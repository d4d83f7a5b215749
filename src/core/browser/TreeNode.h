#pragma once
#include <QString>

#include <vector>

namespace kelvaro {

class TreeNodes;

// One node of a TreeNodes tree. Nodes are created by TreeNodes::Add and stay valid (same
// address) until TreeNodes::Clear or the tree's destruction.
class TreeNode {
public:
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    const QString& Key() const { return m_key; }
    const QString& Text() const { return m_text; }
    void setText(const QString& text);
    // A text the filler keeps with the node (the owner of a table node); never shown.
    const QString& Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    // The text shown when the pointer rests on the node; empty: none.
    const QString& ToolTipText() const { return m_toolTipText; }
    void setToolTipText(const QString& text);
    TreeNode* Parent() const { return m_parent; }  // nullptr for a top-level node
    int Children() const { return static_cast<int>(m_children.size()); }
    TreeNode* Child(int i) const;  // 0-based, in the order added; nullptr when out of range
    int Image() const { return m_image; }  // 1-based image list position, 0 none
    int SelectedImage() const { return m_selectedImage; }
    // Position among its parent's children (or among the top-level nodes).
    int Index() const { return m_index; }
    bool Expanded() const { return m_expanded; }
    TreeNodes& Tree() const { return *m_tree; }

    // Expands its ancestors and asks the view to scroll it into view.
    void EnsureVisible();

private:
    friend class TreeNodes;
    TreeNode(TreeNodes* tree, TreeNode* parent, int index, const QString& key, const QString& text,
             int image, int selectedImage);

    TreeNodes* m_tree;
    TreeNode* m_parent;
    int m_index;
    QString m_key;
    QString m_text;
    QString m_tag;
    QString m_toolTipText;
    int m_image;
    int m_selectedImage;
    bool m_expanded = false;
    std::vector<TreeNode*> m_children;
};

} // namespace kelvaro
