#include "trees/TreeInfo.h"

#include "trees/Tree.h"

#include <QCoreApplication>
#include <QThread>

TreeInfo::TreeInfo(TreeNode parent, int index)
{
    TreeInfo::setNode(parent && index >= 0 ? Tree::childNode(parent, index + 1) : nullptr);
}

void TreeInfo::setNode(TreeNode node)
{
    m_node = node;
    m_level = node ? Tree::nodeLevel(node) : 0;
    m_position = Tree::nodeIndex(node);
    m_fileOffset = Tree::nodeFileOffset(node);
}

TreeNode TreeInfo::child(int32_t i) const { return Tree::childNode(m_node, i); }
int32_t TreeInfo::childCount() const { return Tree::childCount(m_node); }
TreeNode TreeInfo::firstChild() const { return Tree::firstChild(m_node); }

bool TreeInfo::isValid() const
{
    return m_node && Tree::nodeLevel(m_node) <= 7;
}

TreeNode TreeInfo::nodeAtLevel(int32_t level) const
{
    TreeNode n = m_node;
    while (n && Tree::nodeLevel(n) != level)
        n = level < Tree::nodeLevel(n) ? Tree::parentNode(n) : Tree::firstChild(n);
    return n;
}

void TreeInfo::setMark(bool on)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return;
    Tree::setNodeMark(m_node, on);
}

QVariant TreeInfo::toVariant() const
{
    return QVariant::fromValue<void*>(m_node);
}
