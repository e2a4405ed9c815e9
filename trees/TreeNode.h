#pragma once
// The node handle of every data tree and the header that lies in front of each record.
#include <cstddef>
#include <cstdint>
#include <vector>

// A node is handled by the address of its record; the 64-byte header lies directly in front.
typedef void* TreeNode;

namespace TreeNodes {

struct NodeBlock;

// In-memory only (never written to a file). The pointers are aligned, so one padding word
// follows recordSize and the reserved tail is 4 bytes shorter than the field list suggests.
struct NodeHeader {
    TreeNode parent;                  // null for the root
    int32_t position;                 // 1-based index among the parent's children; 1 for the root
    int32_t childCount;
    int32_t recordSize;               // in-memory size of the level's record
    int32_t padding;
    std::vector<TreeNode>* children;  // null until the first child is entered
    int32_t fileOffset;               // where the record was last written; <= 0: not stored
    int32_t level;
    uint8_t storeFlag;                // 0 keeps the node and its branch out of the file
    uint8_t hasMarkWord;              // the record's first word carries the mark in bit 0
    uint8_t labelGiven;               // a group labelled on request: no new group takes it over
    uint8_t reserved[5];
    NodeBlock* block;                 // the shared block a loaded node lies in; null: its own
    void* writtenCopy;                // trees that keep record copies: the record as last written
};
static_assert(sizeof(NodeHeader) == 64, "node header must be 64 bytes");
static_assert(offsetof(NodeHeader, parent) == 0, "header layout");
static_assert(offsetof(NodeHeader, position) == 8, "header layout");
static_assert(offsetof(NodeHeader, childCount) == 12, "header layout");
static_assert(offsetof(NodeHeader, recordSize) == 16, "header layout");
static_assert(offsetof(NodeHeader, children) == 24, "header layout");
static_assert(offsetof(NodeHeader, fileOffset) == 32, "header layout");
static_assert(offsetof(NodeHeader, level) == 36, "header layout");
static_assert(offsetof(NodeHeader, storeFlag) == 40, "header layout");
static_assert(offsetof(NodeHeader, block) == 48, "header layout");
static_assert(offsetof(NodeHeader, writtenCopy) == 56, "header layout");

constexpr int kHeaderSize = 64;
constexpr int kMaxLevels = 8;
constexpr int kLabelOffset = 4;   // the label follows the record's first word
constexpr int kLabelSize = 32;    // 31 characters and a NUL

inline NodeHeader* header(TreeNode node)
{
    return node ? reinterpret_cast<NodeHeader*>(static_cast<char*>(node) - kHeaderSize) : nullptr;
}

} // namespace TreeNodes
