/*
 * Maps the marker tree's two record types between memory and a QDataStream: a root holding the
 * version, and markers of fixed size below it. Each read or write runs between beginRecord and
 * endRecord, which is given the record's disk size, so the fields streamed in between must add up
 * to exactly that size. MarkTree ties the levels together and registers the version it accepts.
 */
#include "trees/MarkTree.h"

#include <QDataStream>
#include <QFileDevice>

#include <cstring>

using namespace Mark;

MarkRootLevel::MarkRootLevel(Tree* tree)
    : TreeLevel(tree, 0, int32_t(sizeof(RootRec)), kRootDiskSize, "MarkRoot")
{
    // The root's only word is the tree version.
    setHasMarkWord(false);
}

bool MarkRootLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    s >> root(node)->Version >> trailingWord;
    // Checked before endRecord, so a root of another version fails the read with a report naming
    // the file.
    if (root(node)->Version != kVersion) {
        const QFileDevice* file = tree()->openFile();
        tree()->report(QStringLiteral("Tree version mismatch: %1, expected %2 (%3)")
                           .arg(root(node)->Version).arg(kVersion).arg(file ? file->fileName() : QString()));
        return false;
    }
    return s.status() == QDataStream::Ok && endRecord(kRootDiskSize);
}

bool MarkRootLevel::writeRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    // Writes the constant, not the node's own Version.
    s << kVersion << trailingWord;
    lastWritten = node;
    return s.status() == QDataStream::Ok && endRecord(kRootDiskSize);
}

void MarkRootLevel::initRecord(TreeNode node)
{
    if (!node)
        return;
    std::memset(node, 0, sizeof(RootRec));
    root(node)->Version = kVersion;
}

MarkLevel::MarkLevel(Tree* tree)
    : TreeLevel(tree, 1, int32_t(sizeof(MarkerRec)), kMarkerDiskSize, "Marker")
{
    // The first word lies inside the time value: marking must not touch it.
    setHasMarkWord(false);
}

namespace {
// Both directions sit side by side because they must stay in step: 8 + 80 + 4 + 1 bytes of fields
// and 7 of filler put the trailing word at offset 100 of 104.
void MapMarker(TreeLevel& level, MarkerRec* r, bool w)
{
    static const char kZero[8] = {};
    QDataStream& s = *level.stream();
    if (w) {
        s << r->Time;
        s.writeRawData(r->Text, 80);
        s << r->IntValue << r->ByteValue;
        s.writeRawData(kZero, 3 + 4);
        s << level.trailingWord;
    } else {
        s >> r->Time;
        s.readRawData(r->Text, 80);
        s >> r->IntValue >> r->ByteValue;
        s.skipRawData(3 + 4);
        s >> level.trailingWord;
    }
}
} // namespace

bool MarkLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    MapMarker(*this, marker(node), false);
    // QDataStream keeps its first error, so one check at the end covers the fields before it.
    return stream()->status() == QDataStream::Ok && endRecord(kMarkerDiskSize);
}

bool MarkLevel::writeRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    MapMarker(*this, marker(node), true);
    lastWritten = node;
    return stream()->status() == QDataStream::Ok && endRecord(kMarkerDiskSize);
}

void MarkLevel::initRecord(TreeNode node)
{
    if (node)
        std::memset(node, 0, sizeof(MarkerRec));
}

MarkTree::MarkTree(const QByteArray& name) : Tree(name)
{
    // Added in the order of the level numbers their constructors pass, 0 then 1.
    addLevel(new MarkRootLevel(this));
    addLevel(new MarkLevel(this));
    addVersion(kVersion);
}

bool MarkTree::load(const QString& path)
{
    return checkTreeFile(path);
}
