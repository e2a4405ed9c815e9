#pragma once
// The marker tree: a flat list of markers of the experiment, carried with the bundle.
#include "trees/Tree.h"
#include "trees/TreeLevel.h"

namespace Mark {

constexpr int32_t kVersion = 1;
constexpr int32_t kRootDiskSize = 8;
constexpr int32_t kMarkerDiskSize = 104;

struct RootRec {
    int32_t Version;
};

struct MarkerRec {
    double Time;
    char Text[80];   // zero-padded; 80 characters fill it without a terminator
    int32_t IntValue;
    uint8_t ByteValue;
};

inline RootRec* root(TreeNode n) { return static_cast<RootRec*>(n); }
inline MarkerRec* marker(TreeNode n) { return static_cast<MarkerRec*>(n); }

} // namespace Mark

class MarkRootLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit MarkRootLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class MarkLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit MarkLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class MarkTree : public Tree
{
    Q_OBJECT
public:
    explicit MarkTree(const QByteArray& name);
    bool load(const QString& path) override;
};

// The marker tree the bundle owns.
class MrkBndl : public MarkTree
{
    Q_OBJECT
public:
    explicit MrkBndl(const QByteArray& name) : MarkTree(name) {}
};
