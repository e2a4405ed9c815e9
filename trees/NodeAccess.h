#pragma once
// Plain node accessors for the core, which holds TreeNode handles and never calls Tree
// methods. Null handles and out-of-range indices give neutral answers (1-based indices).
#include "trees/TreeNode.h"

namespace NodeAccess {

int32_t NodeChildCount(TreeNode node);
int32_t NodeIndex(TreeNode node);
TreeNode NodeGrandparent(TreeNode node);
int32_t NodeLevel(TreeNode node);
TreeNode NodeParent(TreeNode node);
bool NodeStoreFlag(TreeNode node);
TreeNode NodeChild(TreeNode node, int32_t index);
bool NodeIsMarked(TreeNode node);
TreeNode NodeLastAtLevel(TreeNode node, int32_t level);
void SetNodeMark(TreeNode node, bool on);
void SetNodeStoreFlag(TreeNode node, bool on);

} // namespace NodeAccess
