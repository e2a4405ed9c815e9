/*
 * Forwards node queries and the mark setter to static Tree methods, so callers need no Tree
 * object; only the store flag is written here, straight into the node's header.
 */
#include "trees/NodeAccess.h"

#include "trees/Tree.h"

namespace NodeAccess {

int32_t NodeChildCount(TreeNode node) { return Tree::childCount(node); }
int32_t NodeIndex(TreeNode node) { return Tree::nodeIndex(node); }
// The inner result goes unchecked into the outer call, which therefore has to accept a null
// handle.
TreeNode NodeGrandparent(TreeNode node) { return Tree::parentNode(Tree::parentNode(node)); }
int32_t NodeLevel(TreeNode node) { return Tree::nodeLevel(node); }
TreeNode NodeParent(TreeNode node) { return Tree::parentNode(node); }
bool NodeStoreFlag(TreeNode node) { return Tree::nodeStoreFlag(node); }
TreeNode NodeChild(TreeNode node, int32_t index) { return Tree::childNode(node, index); }
bool NodeIsMarked(TreeNode node) { return Tree::nodeMarked(node); }
TreeNode NodeLastAtLevel(TreeNode node, int32_t level) { return Tree::lastAtLevel(node, level); }
void SetNodeMark(TreeNode node, bool on) { Tree::setNodeMark(node, on); }

void SetNodeStoreFlag(TreeNode node, bool on)
{
    // The header is reached through the handle, so a null node has to be turned away before the
    // lookup.
    if (node)
        TreeNodes::header(node)->storeFlag = on ? 1 : 0;
}

} // namespace NodeAccess
