/*
 * Builds small trees of fixed-size records in memory and, apart from that, the bytes such a tree
 * should have on disk, so that reading and writing can be compared. TestTree installs one level
 * object per depth; each level moves its record field by field between a node and the stream,
 * between beginRecord() and endRecord(). FileBuilder shares only the size and version constants
 * with that path. fill() and filledTreeFile() describe the same tree and have to be changed
 * together.
 */
#pragma once
// A small three-level tree for the tests (Root, Group, Sweep), an independent writer of its
// file layout, and helpers to capture messages and to work off the main thread.
#include "trees/Tree.h"
#include "trees/TreeLevel.h"

#include <QByteArray>
#include <QDataStream>
#include <QStringList>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace testtree {

constexpr int32_t kVersion = 1000;
constexpr int32_t kRootSize = 40;    // word, label[32], value
constexpr int32_t kGroupSize = 48;   // mark word, label[32], number, time (double)
constexpr int32_t kGroupOldSize = 40;  // older layout without the time
constexpr int32_t kSweepSize = 24;   // word, count, value (double), check word, reserved

struct Root { int32_t word; char label[32]; int32_t value; };
struct Group { int32_t word; char label[32]; int32_t number; double time; };
struct Sweep { int32_t word; int32_t count; double value; int32_t check; int32_t reserved; };
// Records are as long in memory as in the file because the field order needs no padding: the
// double of Group falls at offset 40, that of Sweep at 8.
static_assert(sizeof(Root) == kRootSize && sizeof(Group) == kGroupSize && sizeof(Sweep) == kSweepSize,
              "test record layouts");

// These casts check nothing; the caller has to know the level of the node.
inline Root* root(TreeNode n) { return static_cast<Root*>(n); }
inline Group* group(TreeNode n) { return static_cast<Group*>(n); }
inline Sweep* sweep(TreeNode n) { return static_cast<Sweep*>(n); }

class RootLevel : public TreeLevel
{
public:
    explicit RootLevel(Tree* t) : TreeLevel(t, 0, kRootSize, kRootSize, "Root") {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        QDataStream& s = *stream();
        s >> fillInt;   // the version word; the mark lives only in memory
        s.readRawData(root(n)->label, 32);
        s >> root(n)->value;
        return endRecord(kRootSize);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        QDataStream& s = *stream();
        // The constant goes out instead of root(n)->word. This matches the reader, which drops the
        // word into fillInt and leaves the node's own word alone.
        s << kVersion;
        s.writeRawData(root(n)->label, 32);
        s << root(n)->value;
        return endRecord(kRootSize);
    }
    void initRecord(TreeNode n) override { root(n)->value = 7; }
};

class GroupLevel : public TreeLevel
{
public:
    explicit GroupLevel(Tree* t) : TreeLevel(t, 1, kGroupSize, kGroupSize, "Group")
    {
        addRecordSize(kGroupOldSize);
    }
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        QDataStream& s = *stream();
        s >> group(n)->word;
        s.readRawData(group(n)->label, 32);
        s >> group(n)->number;
        // 4 + 32 + 4 bytes have been read here, the whole old record. Reading on would take the
        // time from whatever follows it.
        if (tree()->fileLevelSize(1) == kGroupOldSize)
            return endRecord(kGroupOldSize);
        s >> group(n)->time;
        // 48 bytes have been read whatever overrun is; with overrun 4, endRecord() is told 52 and
        // the two disagree.
        return endRecord(kGroupSize + overrun);
    }
    bool writeRecord(TreeNode n) override
    {
        // beginRecord() runs even when failWrites is set; the failure then comes before any field
        // of the group is written.
        if (!beginRecord() || failWrites)
            return false;
        QDataStream& s = *stream();
        s << group(n)->word;
        s.writeRawData(group(n)->label, 32);
        s << group(n)->number << group(n)->time;
        return endRecord(kGroupSize);
    }
    void initRecord(TreeNode n) override { group(n)->time = 1.5; }
    bool failWrites = false;
    int overrun = 0;   // makes the reader expect a record that does not end at its size
};

class SweepLevel : public TreeLevel
{
public:
    SweepLevel(Tree* t, bool markWord, int index = 2) : TreeLevel(t, index, kSweepSize, kSweepSize, "Sweep")
    {
        setHasMarkWord(markWord);
    }
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        QDataStream& s = *stream();
        // The last two words go to members of the level, so check and reserved in the node are not
        // filled by reading.
        s >> sweep(n)->word >> sweep(n)->count >> sweep(n)->value >> trailingWord >> fillInt;
        return endRecord(kSweepSize);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        QDataStream& s = *stream();
        s << sweep(n)->word << sweep(n)->count << sweep(n)->value << trailingWord << fillInt;
        return endRecord(kSweepSize);
    }
    void initRecord(TreeNode n) override { sweep(n)->count = -1; }
};

class TestTree : public Tree
{
public:
    // levels: 1..4 (a fourth level holds sweeps below sweeps); sweeps carry a mark word
    // unless told otherwise.
    explicit TestTree(int levels = 3, bool sweepMarks = true) : Tree("Test Tree")
    {
        // Levels are added from the root down, in the order of the index each carries, and before
        // newNode(nullptr) makes the root. With levels 1, groupLevel stays null.
        addLevel(new RootLevel(this));
        if (levels > 1)
            addLevel(groupLevel = new GroupLevel(this));
        if (levels > 2)
            addLevel(new SweepLevel(this, sweepMarks));
        if (levels > 3)
            addLevel(new SweepLevel(this, sweepMarks, 3));
        addVersion(kVersion);
        newNode(nullptr);
        // Connected last, so messages sent during the steps above are not collected.
        connect(this, &Tree::sigMess, [this](const QString& m) { messages << m; });
    }
    bool load(const QString& path) override { return checkTreeFile(path); }

    // The time keeps the 1.5 from initRecord(), which filledTreeFile() expects, as it does the
    // root's 7.
    TreeNode addGroup(const char* label, int32_t number)
    {
        TreeNode g = newNode(rootNode());
        setNodeLabel(g, label);
        group(g)->number = number;
        return g;
    }
    TreeNode addSweep(TreeNode g, int32_t count, double value)
    {
        TreeNode s = newNode(g);
        sweep(s)->count = count;
        sweep(s)->value = value;
        return s;
    }
    // Root "R"; groups A (2 sweeps), B (1 sweep), C (no sweeps).
    void fill()
    {
        setNodeLabel(rootNode(), "R");
        TreeNode a = addGroup("A", 1);
        addSweep(a, 1, 0.25);
        addSweep(a, 2, 0.5);
        addSweep(addGroup("B", 2), 3, 0.75);
        addGroup("C", 3);
    }
    bool lastMessageContains(const QString& text) const
    {
        // last() needs a non-empty list, hence the check before it.
        return !messages.isEmpty() && messages.last().contains(text);
    }

    GroupLevel* groupLevel = nullptr;
    QStringList messages;
};

// ---- an independent writer of the documented file layout ----

class FileBuilder
{
public:
    FileBuilder& i32(int32_t v)
    {
        // Shifting gives the least significant byte first on any host: 1000 (0x3E8) becomes E8 03
        // 00 00.
        for (int k = 0; k < 4; ++k)
            bytes.append(char((uint32_t(v) >> (8 * k)) & 0xff));
        return *this;
    }
    FileBuilder& f64(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int k = 0; k < 8; ++k)
            bytes.append(char((u >> (8 * k)) & 0xff));
        return *this;
    }
    FileBuilder& label(const char* text)
    {
        QByteArray f(32, '\0');
        // text may have up to 32 characters; shorter ones are padded with zeros, and at 32 no
        // terminator is left.
        std::memcpy(f.data(), text, std::strlen(text));
        bytes.append(f);
        return *this;
    }
    FileBuilder& header(std::vector<int32_t> sizes = {kRootSize, kGroupSize, kSweepSize})
    {
        // The magic, the number of levels and one size per level: 4 + 4 + 3 * 4 = 20 bytes by
        // default.
        bytes.append("eerT", 4);
        i32(int32_t(sizes.size()));
        for (int32_t s : sizes)
            i32(s);
        return *this;
    }
    // The child count follows the record and is not part of its size, so this adds 40 + 4 = 44
    // bytes. Nothing checks that as many children are appended.
    FileBuilder& rootRec(const char* lbl, int32_t value, int32_t children)
    {
        return i32(kVersion).label(lbl).i32(value).i32(children);
    }
    FileBuilder& groupRec(int32_t word, const char* lbl, int32_t number, double time, int32_t children)
    {
        return i32(word).label(lbl).i32(number).f64(time).i32(children);
    }
    FileBuilder& sweepRec(int32_t word, int32_t count, double value)
    {
        // The three zeros are the check word, the reserved word and the child count.
        return i32(word).i32(count).f64(value).i32(0).i32(0).i32(0);
    }
    QByteArray bytes;
};

// The file TestTree::fill() must give.
inline QByteArray filledTreeFile()
{
    // 20 bytes of header, 44 of root, 3 * 52 of groups and 3 * 28 of sweeps make 304. Children
    // come directly after their parent, before its next sibling.
    FileBuilder b;
    b.header()
        .rootRec("R", 7, 3)
        .groupRec(0, "A", 1, 1.5, 2).sweepRec(0, 1, 0.25).sweepRec(0, 2, 0.5)
        .groupRec(0, "B", 2, 1.5, 1).sweepRec(0, 3, 0.75)
        .groupRec(0, "C", 3, 1.5, 0);
    return b.bytes;
}

// Waits for the thread to end, so work may capture the caller's locals by reference.
inline void offMainThread(const std::function<void()>& work)
{
    std::thread t(work);
    t.join();
}

// Pre-order list of labels (groups) and counts (sweeps), for comparing shapes.
inline QStringList shape(TreeNode node)
{
    QStringList out;
    // A std::function, since the lambda has to call itself. The root and a fourth level are
    // visited but add no text.
    const std::function<void(TreeNode)> walk = [&](TreeNode n) {
        const int lvl = Tree::nodeLevel(n);
        if (lvl == 1)
            out << QString::fromLatin1(Tree::nodeLabel(n)) + "@" + QString::number(Tree::nodeIndex(n));
        else if (lvl == 2)
            out << QString::number(sweep(n)->count) + "@" + QString::number(Tree::nodeIndex(n));
        for (int i = 1; i <= Tree::childCount(n); ++i)
            walk(Tree::childNode(n, i));
    };
    if (node)
        walk(node);
    return out;
}

} // namespace testtree
