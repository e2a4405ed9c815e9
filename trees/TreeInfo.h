#pragma once
// What a window needs to know about one node, copied when the node is set.
#include "trees/TreeNode.h"

#include <QVariant>

class TreeInfo
{
public:
    TreeInfo() = default;
    explicit TreeInfo(TreeNode node) { TreeInfo::setNode(node); }
    // The child of `parent` at the 0-based `index`; empty when there is none.
    TreeInfo(TreeNode parent, int index);
    virtual ~TreeInfo() = default;

    virtual void setNode(TreeNode node);

    TreeNode node() const { return m_node; }
    int32_t level() const { return m_level; }
    int32_t position() const { return m_position; }
    int32_t fileOffset() const { return m_fileOffset; }

    TreeNode child(int32_t i) const;
    int32_t childCount() const;
    TreeNode firstChild() const;
    bool isValid() const;
    bool isEmpty() const { return !isValid(); }
    TreeNode nodeAtLevel(int32_t level) const;
    // Off the main thread only: the GUI reads the trees, the core thread changes them.
    void setMark(bool on);
    QVariant toVariant() const;

private:
    TreeNode m_node = nullptr;
    int32_t m_level = 0;
    int32_t m_position = 0;
    int32_t m_fileOffset = 0;
};
