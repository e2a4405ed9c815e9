// The tree file: exact bytes, reload, incremental append and replace, refusals of bad
// files, bundle parts, and a deterministic mutation test of the reader.
#include "TestTree.h"

#include "trees/DiskSync.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace tree_file_test {
using namespace testtree;

namespace {

// The file's inode: a file replaced by rename has a new one, one written in place keeps it.
ino_t InodeOf(const QString& p)
{
    // The braces zero the structure. A path that cannot be examined gives 0, so two missing files
    // would compare as the same one; the tests ask after a save or write has succeeded.
    struct stat st {};
    return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_ino : ino_t(0);
}

class TreeFiles : public ::testing::Test
{
protected:
    QString path(const char* name) const { return dir.filePath(name); }
    // Reads through a handle of its own, so it sees what has reached the file and not what another
    // QFile still buffers. A file that cannot be opened gives the same empty array as an empty
    // file.
    QByteArray bytesOf(const QString& p) const
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncates an existing file in place, which keeps its inode, so a later change of inode comes
    // from the tree's save. The bytes are flushed when f is destroyed on return, before the caller
    // uses the path.
    QString writeFile(const char* name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return f.fileName();
    }
    QTemporaryDir dir;
};

TEST_F(TreeFiles, SaveWritesTheDocumentedBytesAndReloadsEqual)
{
    TestTree tree;
    tree.fill();
    const QString p = path("t.tree");
    ASSERT_TRUE(tree.save(p));
    const QByteArray expected = filledTreeFile();
    EXPECT_EQ(bytesOf(p), expected);
    // 8 + 4 N + sum(record size + 4)
    EXPECT_EQ(expected.size(), 8 + 4 * 3 + (kRootSize + 4) + 3 * (kGroupSize + 4) + 3 * (kSweepSize + 4));
    // The sum is 20 for the header, 44 for the root, 3 * 52 for the groups and 3 * 28 for the
    // sweeps: 304 bytes. The write position stands at that end, where an append would go on.
    EXPECT_EQ(tree.filePosition(), expected.size());
    EXPECT_EQ(Tree::nodeFileOffset(tree.rootNode()), 20);
    // Records lie depth first, each with its 4-byte child count behind it: header, root, group A
    // and A's two sweeps come before group B, which puts B at 172.
    EXPECT_EQ(Tree::nodeFileOffset(tree.rootChild(2)), 20 + 44 + 52 + 2 * 28);

    TestTree back;
    ASSERT_TRUE(back.loadFile(p)) << back.messages.join('\n').toStdString();
    EXPECT_TRUE(Tree::sameBranch(tree.rootNode(), back.rootNode()));
    EXPECT_EQ(back.version(), kVersion);
    EXPECT_EQ(back.openFile(), nullptr) << "a read tree keeps no file open";
    EXPECT_EQ(Tree::nodeFileOffset(back.rootChild(1)), 0) << "read nodes are not stored";
}

TEST_F(TreeFiles, NodesWithoutStoreFlagAreLeftOut)
{
    TestTree tree;
    tree.fill();
    // Leaving out group B leaves out its sweep too, and the root's stored child count has to be 2,
    // not 3, or the reader would look for a third group. On reload C therefore moves up to
    // position 2.
    tree.setStoreFlag(tree.rootChild(2), false);
    const QString p = path("t.tree");
    ASSERT_TRUE(tree.save(p));
    FileBuilder b;
    b.header().rootRec("R", 7, 2)
        .groupRec(0, "A", 1, 1.5, 2).sweepRec(0, 1, 0.25).sweepRec(0, 2, 0.5)
        .groupRec(0, "C", 3, 1.5, 0);
    EXPECT_EQ(bytesOf(p), b.bytes);
    TestTree back;
    ASSERT_TRUE(back.loadFile(p));
    EXPECT_EQ(shape(back.rootNode()), QStringList({"A@1", "1@1", "2@2", "C@2"}));
}

TEST_F(TreeFiles, AnOlderAcceptedRecordSizeIsRead)
{
    FileBuilder b;
    // The group record is spelled out by hand because groupRec takes a time, which this layout
    // does not have. The last i32(1) is not a field but the child count behind the record.
    b.header({kRootSize, kGroupOldSize, kSweepSize}).rootRec("R", 3, 1)
        .i32(0).label("old").i32(4).i32(1).sweepRec(0, 9, 2.0);
    TestTree tree;
    ASSERT_TRUE(tree.loadFile(writeFile("old.tree", b.bytes))) << tree.messages.join('\n').toStdString();
    EXPECT_EQ(shape(tree.rootNode()), QStringList({"old@1", "9@1"}));
    EXPECT_EQ(group(tree.rootChild(1))->time, 1.5) << "a field the old layout lacks keeps its default";
}

TEST_F(TreeFiles, AppendGrowsTheStoredTree)
{
    TestTree tree;
    tree.fill();
    const QString p = path("t.tree");
    ASSERT_TRUE(tree.save(p));
    // The end of the saved file, where the first appended record has to start.
    const int64_t end = tree.filePosition();

    // C is the last group written: a new sweep under it and a new group after it.
    TreeNode c1 = tree.addSweep(tree.rootChild(3), 5, 1.0);
    // C was saved with no children, so besides writing the sweep at the end the append has to
    // raise C's stored count from 0 to 1; the reload below would miss the sweep otherwise.
    ASSERT_TRUE(tree.append(c1)) << tree.messages.join('\n').toStdString();
    EXPECT_EQ(Tree::nodeFileOffset(c1), end);
    TreeNode d = tree.addGroup("D", 4);
    tree.addSweep(d, 6, 2.0);
    ASSERT_TRUE(tree.append(d));
    // A second copy of D at the end of the file would be read as another group or as stray bytes,
    // so a node that has a place in the file is refused.
    EXPECT_FALSE(tree.append(d)) << "stored already";
    TreeNode d2 = tree.addSweep(d, 7, 3.0);
    // D became the last group written when its branch was appended, so it can take children now in
    // C's place. Its stored count goes from 1 to 2.
    ASSERT_TRUE(tree.append(d2));

    TestTree back;
    ASSERT_TRUE(back.loadFile(p));
    EXPECT_TRUE(Tree::sameBranch(tree.rootNode(), back.rootNode()));
    // The list leaves out the root, so the first five entries are A with two sweeps and B with
    // one; entry 5 is C, where the appended nodes begin.
    EXPECT_EQ(shape(back.rootNode()).mid(5),
              QStringList({"C@3", "5@1", "D@4", "6@1", "7@2"}));
}

// An append whose branch cannot be laid out writes nothing: the file, the parent's stored
// count and the append path stay as they were, and the next append completes the tree.
TEST_F(TreeFiles, AFailedAppendWritesNothingAndTheNextOneCompletes)
{
    TestTree tree;
    tree.fill();
    const QString p = path("t.tree");
    ASSERT_TRUE(tree.save(p));
    const int64_t end = tree.filePosition();
    const QByteArray before = bytesOf(p);

    TreeNode d = tree.addGroup("D", 4);
    tree.addSweep(d, 6, 2.0);
    // The failure sits at the group level, so D's own record cannot be laid out, while the root
    // whose count would have to grow is already in the file.
    tree.groupLevel->failWrites = true;
    EXPECT_FALSE(tree.append(d));
    EXPECT_EQ(bytesOf(p), before);
    EXPECT_FALSE(Tree::isStored(d));
    EXPECT_EQ(tree.filePosition(), end);
    // Had the append path moved on to D, the next child of C would be refused and a child of D
    // accepted without its parent being in the file.
    EXPECT_EQ(tree.level(1)->lastWritten, tree.rootChild(3));

    tree.groupLevel->failWrites = false;
    // The same node is tried again without any repair in between, and it lands at the old end, so
    // the failed try has left no gap.
    ASSERT_TRUE(tree.append(d));
    EXPECT_EQ(Tree::nodeFileOffset(d), end);
    TreeNode d2 = tree.addSweep(d, 7, 3.0);
    ASSERT_TRUE(tree.append(d2));
    TestTree back;
    ASSERT_TRUE(back.loadFile(p));
    EXPECT_EQ(shape(back.rootNode()).mid(5), QStringList({"C@3", "D@4", "6@1", "7@2"}));
}

// A save whose bytes are already in the file keeps the file (no rewrite, no rename, no new
// folder entry to push); any other save replaces it; appends leave the file waiting for a push.
TEST_F(TreeFiles, ResavingKeepsAFileThatHoldsTheSameBytes)
{
    const auto inode = InodeOf;
    TestTree tree;
    tree.fill();
    const QString p = path("t.tree");
    ASSERT_TRUE(tree.save(p));
    EXPECT_TRUE(tree.takeFileReplaced());
    EXPECT_FALSE(DiskSync::pending(tree.openFile())) << "a committed save is on the disk";
    const ino_t first = inode(p);

    ASSERT_TRUE(tree.save(p));
    // Taken together with the unchanged inode, this shows that the second save compared the bytes
    // and did not go through a rename.
    EXPECT_FALSE(tree.takeFileReplaced());
    EXPECT_EQ(inode(p), first);
    EXPECT_EQ(bytesOf(p), filledTreeFile());

    // Appended in place: the file holds the tree, but the appended bytes still wait for a push
    // that the next save does without replacing the file.
    TreeNode d = tree.addGroup("D", 4);
    ASSERT_TRUE(tree.append(d));
    EXPECT_TRUE(DiskSync::pending(tree.openFile()));
    const QByteArray appended = bytesOf(p);
    ASSERT_TRUE(tree.save(p));
    EXPECT_FALSE(tree.takeFileReplaced());
    EXPECT_EQ(inode(p), first);
    EXPECT_EQ(bytesOf(p), appended);
    EXPECT_FALSE(DiskSync::pending(tree.openFile()));

    // A changed field, and bytes changed behind the tree's back at the same size, are written.
    group(tree.rootChild(1))->number = 99;
    // The new number takes as many bytes as the old one, so the file size stays equal and the
    // change can be found only by comparing contents.
    ASSERT_TRUE(tree.save(p));
    EXPECT_TRUE(tree.takeFileReplaced());
    EXPECT_NE(inode(p), first);
    const QByteArray changed = bytesOf(p);
    EXPECT_NE(changed, appended);
    EXPECT_EQ(changed.size(), appended.size());
    // The tree lets go of its file before the test writes to it from outside. The next save then
    // has to judge the file by the bytes on the disk, not by what the tree last wrote.
    tree.closeFile();
    QByteArray scribbled = changed;
    // XOR with a value other than 0 always changes the byte, whatever it was, and the size stays
    // the same.
    scribbled[scribbled.size() - 1] = char(scribbled.back() ^ 0x55);
    writeFile("t.tree", scribbled);
    ASSERT_TRUE(tree.save(p));
    EXPECT_EQ(bytesOf(p), changed);
    TestTree back;
    ASSERT_TRUE(back.loadFile(p));
    EXPECT_TRUE(Tree::sameBranch(tree.rootNode(), back.rootNode()));
}

// A tracked file is pushed only when bytes went to it since it was opened or last pushed.
TEST_F(TreeFiles, TrackedFilesArePushedOnlyWhenWritten)
{
    DiskSync::TrackedFile f(path("tracked.bin"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    EXPECT_FALSE(DiskSync::pending(&f));
    f.write("abc", 3);
    EXPECT_TRUE(DiskSync::pending(&f)) << "buffered by Qt, not yet in the file";
    // The push empties Qt's buffer as well: bytesOf reads through another handle and finds the
    // three bytes although f is still open.
    EXPECT_TRUE(DiskSync::file(&f));
    EXPECT_FALSE(DiskSync::pending(&f));
    EXPECT_EQ(bytesOf(f.fileName()), QByteArray("abc"));
    QFile plain(path("plain.bin"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // Nothing was written to this file, but a plain QFile keeps no record of that, so the answer
    // has to be the cautious one.
    EXPECT_TRUE(DiskSync::pending(&plain)) << "an untracked file is always pushed";
    // No file means nothing to push, which counts as success.
    EXPECT_TRUE(DiskSync::file(nullptr));
}

TEST_F(TreeFiles, AppendRefusals)
{
    TestTree tree;
    tree.fill();
    TreeNode early = tree.addSweep(tree.rootChild(1), 8, 0);
    // The checks compare the whole message list, so it is emptied before each call under test.
    tree.messages.clear();
    EXPECT_FALSE(tree.append(early));
    EXPECT_EQ(tree.messages, QStringList{"Test Tree: Tree::append: not allowed"}) << "never saved";
    // The sweep is taken out again so that the save below writes the plain filled tree.
    tree.removeNode(early);

    ASSERT_TRUE(tree.save(path("t.tree")));
    const QByteArray before = bytesOf(path("t.tree"));
    struct Case { TreeNode parent; const char* why; };
    // The file ends with group C, so a sweep written behind it for A or B would be read back as a
    // child of C. Only the branch that ends the file can grow.
    const Case cases[] = {
        {tree.rootChild(1), "group A is not the last group written"},
        {tree.rootChild(2), "group B is not the last group written"},
    };
    for (const Case& c : cases) {
        tree.messages.clear();
        TreeNode n = tree.addSweep(c.parent, 9, 0);
        EXPECT_FALSE(tree.append(n)) << c.why;
        EXPECT_EQ(tree.messages, QStringList{"Test Tree: Tree::append: illegal parent"}) << c.why;
        tree.removeNode(n);
    }
    EXPECT_EQ(bytesOf(path("t.tree")), before);

    TestTree read;
    ASSERT_TRUE(read.loadFile(path("t.tree")));
    read.messages.clear();
    // C is the last group here too, so the parent is not the reason: a tree that was read has no
    // file open to append to.
    EXPECT_FALSE(read.append(read.addSweep(read.rootChild(3), 1, 0)));
    EXPECT_EQ(read.messages, QStringList{"Test Tree: Tree::append: not allowed"});
}

TEST_F(TreeFiles, AppendUnderALastWrittenNodeOffTheLastPathIsRefused)
{
    // Root, group A with sweep s, then group B: s is the last sweep written, but B follows
    // it in the file, so a child appended under s would be read back as B's.
    TestTree tree(4);
    TreeNode a = tree.addGroup("A", 1);
    TreeNode s = tree.addSweep(a, 1, 0);
    tree.addGroup("B", 2);
    ASSERT_TRUE(tree.save(path("t.tree")));
    // This secures the premise: s is the last one written at its own level, so a check of the
    // direct parent alone would let the append through. It is A, one level up, that is no longer
    // the last.
    ASSERT_EQ(tree.level(2)->lastWritten, s);
    const QByteArray before = bytesOf(path("t.tree"));
    tree.messages.clear();
    EXPECT_FALSE(tree.append(tree.newNode(s)));
    EXPECT_EQ(tree.messages, QStringList{"Test Tree: Tree::append: illegal parent"});
    EXPECT_EQ(bytesOf(path("t.tree")), before);
}

TEST_F(TreeFiles, ReplaceRewritesInPlaceAndKeepsTheAppendPath)
{
    TestTree tree;
    tree.fill();
    const QString p = path("t.tree");
    ASSERT_TRUE(tree.save(p));
    const int64_t end = tree.filePosition();
    TreeNode a = tree.rootChild(1);
    const int32_t offset = Tree::nodeFileOffset(a);

    group(a)->number = 11;
    ASSERT_TRUE(tree.replace(a));
    group(a)->number = 12;
    // The second replace changes a child as well as the group, so the reload shows that the whole
    // branch is rewritten and not just the record of the node passed in.
    sweep(Tree::childNode(a, 2))->value = 4.0;
    ASSERT_TRUE(tree.replace(a));
    EXPECT_EQ(Tree::nodeFileOffset(a), offset);
    EXPECT_EQ(tree.filePosition(), end);
    EXPECT_EQ(bytesOf(p).size(), end);
    EXPECT_EQ(tree.level(1)->lastWritten, tree.rootChild(3)) << "a rewrite is not the end of the file";

    // After the rewrites in the middle, the next append must still go to the end of the file and
    // not to the place behind A's branch.
    TreeNode c1 = tree.addSweep(tree.rootChild(3), 5, 1.0);
    ASSERT_TRUE(tree.append(c1));
    EXPECT_EQ(Tree::nodeFileOffset(c1), end);

    TestTree back;
    ASSERT_TRUE(back.loadFile(p));
    EXPECT_TRUE(Tree::sameBranch(tree.rootNode(), back.rootNode()));
    EXPECT_EQ(group(back.rootChild(1))->number, 12);
}

TEST_F(TreeFiles, ReplaceRefusesAChangedBranchAndUnstoredNodes)
{
    // Each change returns the node to replace, which need not be the node it changed: most rows
    // alter a child and hand back group A.
    struct Case { const char* what; std::function<TreeNode(TestTree&)> change; const char* message; };
    const Case cases[] = {
        {"grown", [](TestTree& t) { t.addSweep(t.rootChild(1), 9, 0); return t.rootChild(1); },
         "Test Tree: Tree::replace: branch differs from the stored one!"},
        {"shrunk", [](TestTree& t) { TreeNode s = Tree::childNode(t.rootChild(1), 2);
                                     t.removeNode(s); return t.rootChild(1); },
         "Test Tree: Tree::replace: branch differs from the stored one!"},
        {"flag cleared", [](TestTree& t) { t.setStoreFlag(Tree::childNode(t.rootChild(1), 1), false);
                                           // The child is still in memory, but a branch laid out
                                           // now would hold one sweep where the file has two, so
                                           // it no longer fits its place.
                                           return t.rootChild(1); },
         "Test Tree: Tree::replace: branch differs from the stored one!"},
        {"child swapped for a new one", [](TestTree& t) {
             // The new node takes the same position and the group still has two children, so
             // comparing counts would not notice it. What gives it away is that the new child has
             // no place in the file.
             TreeNode s = Tree::childNode(t.rootChild(1), 1);
             t.removeNode(s);
             t.insNode(t.rootChild(1), 1);
             return t.rootChild(1); },
         "Test Tree: Tree::replace: branch differs from the stored one!"},
        {"never stored", [](TestTree& t) { return t.addGroup("new", 0); },
         "Test Tree: Tree::replace: node never stored!"},
    };
    for (const Case& c : cases) {
        // Every row gets a new tree and a new save, as the changes alter the branch for good.
        TestTree tree;
        tree.fill();
        const QString p = path("t.tree");
        ASSERT_TRUE(tree.save(p));
        const QByteArray before = bytesOf(p);
        TreeNode n = c.change(tree);
        // Emptied after the change, so that the list holds just what replace reports.
        tree.messages.clear();
        EXPECT_FALSE(tree.replace(n)) << c.what;
        EXPECT_EQ(tree.messages, QStringList{c.message}) << c.what;
        EXPECT_EQ(bytesOf(p), before) << c.what;
    }
    // Nothing in this branch was changed; the refusal comes from the tree having been read, which
    // leaves no file open.
    TestTree read;
    ASSERT_TRUE(read.loadFile(writeFile("r.tree", filledTreeFile())));
    EXPECT_FALSE(read.replace(read.rootChild(1))) << "no file open";
}

TEST_F(TreeFiles, AFailedSaveLeavesThePreviousFileWhole)
{
    TestTree tree;
    tree.fill();
    const QString p = path("t.tree");
    ASSERT_TRUE(tree.save(p));
    const QByteArray before = bytesOf(p);
    group(tree.rootChild(1))->number = 99;
    // The group level fails after the root has been laid out, so the save breaks off partway and
    // not at its start.
    tree.groupLevel->failWrites = true;
    tree.messages.clear();
    EXPECT_FALSE(tree.save(p));
    EXPECT_EQ(tree.messages, QStringList{"Test Tree: Error writing file: " + p});
    EXPECT_EQ(bytesOf(p), before);
    EXPECT_EQ(tree.openFile(), nullptr);
    EXPECT_FALSE(tree.replace(tree.rootChild(1))) << "nothing counts as stored after a failed save";
    // The offsets are cleared along with the file, for a node that kept one would pass as stored
    // and could be written into a file the tree no longer holds.
    EXPECT_EQ(Tree::nodeFileOffset(tree.rootNode()), 0);

    tree.groupLevel->failWrites = false;
    // The writers work again here, so the failure comes from the folder alone: a save does not
    // create missing folders.
    EXPECT_FALSE(tree.save(path("missing/dir/t.tree")));
    EXPECT_TRUE(tree.lastMessageContains("Error opening file: "));
}

// A save told not to flush (a file holding nothing recorded yet) still replaces the file only
// by rename once the new one is complete, so that a killed program leaves one whole version;
// the new file is left to the next push. A failure leaves the old file and no stray new one.
TEST_F(TreeFiles, ASaveWithoutTheFlushStillReplacesTheFileByRename)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "a write fails" : "written");
        // Each pass has its own folder, so the listing below shows any file that the save leaves
        // beside the tree's.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString p = folder.filePath("t.tree");
        TestTree tree;
        tree.fill();
        ASSERT_TRUE(tree.save(p));
        const QByteArray before = bytesOf(p);
        const ino_t first = InodeOf(p);
        group(tree.rootChild(1))->number = 99;
        tree.groupLevel->failWrites = failing;
        // Set after the first save, so the version on the disk was written with the flush and just
        // the replacing save goes without it.
        tree.setCommitFlush(false);
        EXPECT_EQ(tree.save(p), !failing);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"t.tree"}) << "a new file was left beside it";
        if (failing) {
            EXPECT_EQ(bytesOf(p), before);
            // The old file is still in place and the tree has no new one, so the checks of the
            // renamed file do not apply.
            continue;
        }
        EXPECT_NE(InodeOf(p), first) << "written over in place";
        EXPECT_TRUE(DiskSync::pending(tree.openFile())) << "left to the next push";
        EXPECT_TRUE(DiskSync::file(tree.openFile()));
        EXPECT_FALSE(DiskSync::pending(tree.openFile()));
        TestTree back;
        ASSERT_TRUE(back.loadFile(p));
        EXPECT_TRUE(Tree::sameBranch(tree.rootNode(), back.rootNode()));
        EXPECT_EQ(group(back.rootChild(1))->number, 99);
    }
}

TEST_F(TreeFiles, AReadOnlyFileLoads)
{
    const QString p = writeFile("ro.tree", filledTreeFile());
    // Without the write permission the load succeeds only if the file is opened for reading alone.
    QFile::setPermissions(p, QFileDevice::ReadOwner);
    TestTree tree;
    EXPECT_TRUE(tree.loadFile(p)) << tree.messages.join('\n').toStdString();
    EXPECT_EQ(shape(tree.rootNode()).size(), 6);
}

// A %1 in the message stands for the file's path, which the test fills in once it has written the
// file.
struct BadFile { const char* name; QByteArray bytes; QString message; };

TEST_F(TreeFiles, BadFilesAreRefusedAndTheTreeInMemoryStays)
{
    const QByteArray good = filledTreeFile();
    QByteArray swapped = good;
    // A good file holds these four letters in the opposite byte order, so spelling them out
    // forwards makes the file look as if it came from a machine of the other order.
    swapped.replace(0, 4, "Tree");
    QByteArray nine = good;
    // Byte 4 is the low byte of the level count that follows the four-byte marker, so the count
    // goes from 3 to 9.
    nine[4] = 9;
    FileBuilder twoLevels;
    twoLevels.header({kRootSize, kGroupSize}).rootRec("R", 7, 0);
    FileBuilder badSize;
    badSize.header({kRootSize, 44, kSweepSize}).rootRec("R", 7, 0);
    FileBuilder negative;
    // The root announces one child and the file does hold it; the fault lies in that child's own
    // count.
    negative.header().rootRec("R", 7, 1).groupRec(0, "A", 1, 1.5, -1);
    FileBuilder badVersion;
    // The version is the first field of the root record, so 999 goes in front of the label and the
    // number.
    badVersion.header().i32(999).label("R").i32(7).i32(0);

    // The cuts are chosen around the last record, group C, of 48 bytes and a 4-byte count.
    // Dropping 10 bytes leaves 42 of the record, dropping 4 leaves it complete but without its
    // count. Keeping 12 bytes leaves the marker, the level count and one of the three record
    // sizes.
    const BadFile cases[] = {
        {"byte-swapped", swapped, "Sorry, 'PowerPC' file format is not supported: %1 \nYou might use legacy "
                                  "Quellograph to convert this file to 'Intel' format!"},
        {"nine levels", nine, "Found with illegal 'Tree'-Level: %1"},
        {"two levels", twoLevels.bytes, "Tree-Level mismatch: found 2, expected 3"},
        {"size 44", badSize.bytes, "Tree level mismatch: 44 bytes found, bytes required: 48"},
        {"negative count", negative.bytes, "Found illegal number of child records: -1"},
        {"version", badVersion.bytes, "Tree version mismatch: 999, expected 1000 (%1)"},
        {"truncated record", good.left(good.size() - 10), "error loading record at level 1"},
        {"last count missing", good.left(good.size() - 4), "error loading record at level 1"},
        {"header only", good.left(12), "Tree file header is truncated: %1"},
        // What a full disk or a crash leaves is damaged, not of another format.
        {"empty", QByteArray(), "Tree file is damaged: %1 is empty or cut short before its header."},
        {"cut in the marker", good.left(3), "Tree file is damaged: %1 is empty or cut short before its header."},
        {"zeroed", QByteArray(good.size(), '\0'), "Tree file is damaged: %1 does not begin with a tree header."},
    };
    for (const BadFile& c : cases) {
        TestTree tree;
        // A group that is in none of the files shows whether a refused load has touched the tree
        // in memory.
        tree.addGroup("keep", 1);
        const QStringList before = shape(tree.rootNode());
        const QString p = writeFile("bad.tree", c.bytes);
        tree.messages.clear();
        EXPECT_FALSE(tree.loadFile(p)) << c.name;
        const QString expected = c.message.contains("%1") ? c.message.arg(p) : c.message;
        // Looks for the message among the others, since one failure can be reported at several
        // stages of the load.
        EXPECT_TRUE(tree.messages.contains("Test Tree: " + expected))
            << c.name << ": " << tree.messages.join(" | ").toStdString();
        EXPECT_EQ(shape(tree.rootNode()), before) << c.name;
    }
    TestTree tree;
    EXPECT_FALSE(tree.loadFile(path("absent.tree")));
}

TEST_F(TreeFiles, ARecordThatDoesNotEndAtItsSizeFailsTheLoad)
{
    const QString p = writeFile("t.tree", filledTreeFile());
    TestTree tree;
    // The bytes of the file are good; it is the group level's reader that ends 4 bytes away from
    // where the header's record size puts the end.
    tree.groupLevel->overrun = 4;
    EXPECT_FALSE(tree.loadFile(p));
    EXPECT_TRUE(tree.messages.contains("Test Tree: error loading record at level 1"));
    // The failure is reported a second time by the caller that was reading the root's children, so
    // both stages leave a message.
    EXPECT_TRUE(tree.messages.contains("### error entering child vector in Tree::loadBranch: "));
}

TEST_F(TreeFiles, BundlePartsAtAnOffset)
{
    QFile bundle(path("bundle.dat"));
    ASSERT_TRUE(bundle.open(QIODevice::ReadWrite));
    const QByteArray raw(256, '\x5a');
    bundle.write(raw);

    TestTree tree;
    tree.fill();
    // Saving first gives the tree an open file of its own, which the check after the bundle write
    // then finds closed.
    ASSERT_TRUE(tree.save(path("own.tree")));
    int64_t written = 0;
    ASSERT_TRUE(tree.saveToBundle(&bundle, 256, written));
    // The result is the length of the part alone, without the 256 bytes in front of it.
    EXPECT_EQ(written, filledTreeFile().size());
    EXPECT_EQ(tree.openFile(), nullptr) << "its own file was closed, the bundle's not taken";
    EXPECT_TRUE(bundle.isOpen());
    bundle.seek(0);
    // The part equals the stand-alone file byte for byte, so nothing stored in it depends on the
    // offset at which it begins.
    EXPECT_EQ(bundle.readAll(), raw + filledTreeFile());

    TestTree back;
    ASSERT_TRUE(back.loadFromBundle(&bundle, 256));
    EXPECT_TRUE(Tree::sameBranch(tree.rootNode(), back.rootNode()));
    EXPECT_EQ(back.version(), kVersion);

    TestTree notATree;
    notATree.addGroup("keep", 1);
    // Offset 0 holds the filler bytes, which are no tree header. The refusal must keep the tree in
    // memory and leave the bundle open, since the caller owns it.
    EXPECT_FALSE(notATree.loadFromBundle(&bundle, 0));
    EXPECT_TRUE(bundle.isOpen());
    EXPECT_EQ(shape(notATree.rootNode()), QStringList{"keep@1"});
    // The loads have moved the position of the shared file, so it is set again before reading.
    bundle.seek(0);
    EXPECT_EQ(bundle.read(4), raw.left(4)) << "the bundle's file stays usable";
}

// A tree of 120,000 sweeps: its layout passes through several blocks on its way to a file.
void fillLarge(TestTree& tree)
{
    // The value joins the group number and k / 1000, and k stays at 400 or below, so no two sweeps
    // carry the same one: group 2, sweep 3 has 2.003.
    for (int g = 1; g <= 300; ++g) {
        TreeNode grp = tree.addGroup("G", g);
        for (int k = 1; k <= 400; ++k)
            tree.addSweep(grp, k, g + k / 1000.0);
    }
}

// A large tree saved over a file: the file ends up with exactly the tree's bytes, and is
// replaced only when it held others (a difference far into it, or bytes behind the tree's end).
TEST_F(TreeFiles, SavingALargeTreeOverAFileLeavesExactlyItsBytes)
{
    const auto inode = InodeOf;
    TestTree tree;
    fillLarge(tree);
    ASSERT_TRUE(tree.save(path("fresh.tree")));
    const QByteArray layout = bytesOf(path("fresh.tree"));
    // The tree takes 20 + 44 + 300 * 52 + 120,000 * 28 = 3,375,664 bytes, a little above the
    // 3,145,728 asked for here. A smaller tree might fit too few blocks to test the comparison.
    ASSERT_GT(layout.size(), 3 << 20);
    QByteArray late = layout;
    // More than 3 MB in front of this byte are equal, so the save has to compare up to the last
    // block to find it.
    late[late.size() - 100] = char(late[late.size() - 100] ^ 0x21);

    struct Case { QByteArray onDisk; bool replaced; const char* why; };
    const Case cases[] = {
        {layout, false, "the file holds the tree"},
        {late, true, "a byte differs in the last block"},
        {layout + QByteArray(5000, 'x'), true, "bytes behind the tree's end"},
        {layout.left(layout.size() - 1), true, "the file is one byte short"},
    };
    for (const Case& c : cases) {
        // The tree gives up the file of the round before, because the test is about to overwrite
        // it.
        tree.closeFile();
        const QString p = writeFile("t.tree", c.onDisk);
        // Taken after the test has written its bytes, so a different inode afterwards is the work
        // of the save.
        const ino_t before = inode(p);
        ASSERT_TRUE(tree.save(p)) << c.why;
        EXPECT_EQ(bytesOf(p), layout) << c.why;
        EXPECT_EQ(inode(p) != before, c.replaced) << c.why;
    }
}

// A save may let the file it wrote serve a bundle part written right after it: the part and
// the records' positions are those of a fresh layout at the part's offset. Anything the tree
// writes in between (an append here) makes the part a fresh layout again.
TEST_F(TreeFiles, ABundlePartCopiedFromTheSavedFileIsAFreshLayout)
{
    TestTree tree;
    fillLarge(tree);
    // An unstored sweep near the front shifts every later record by 28 bytes. Positions worked out
    // for a copied part must skip it just as a fresh layout does.
    tree.setStoreFlag(Tree::childNode(tree.rootChild(2), 3), false);
    // A lambda that calls itself needs a name with a declared type, hence std::function and not
    // auto. Unstored nodes add an entry too, so two lists from the same tree match entry by entry.
    const std::function<void(TreeNode, QVector<int32_t>&)> offsets = [&](TreeNode n, QVector<int32_t>& out) {
        out << Tree::nodeFileOffset(n);
        for (int i = 1; i <= Tree::childCount(n); ++i)
            offsets(Tree::childNode(n, i), out);
    };
    auto lastWritten = [&tree] {
        return QVector<TreeNode>{tree.level(0)->lastWritten, tree.level(1)->lastWritten, tree.level(2)->lastWritten};
    };
    auto part = [&](const char* name, bool keep, bool grow) {
        QFile bundle(path(name));
        EXPECT_TRUE(bundle.open(QIODevice::ReadWrite));
        bundle.write(QByteArray(300, '\x5a'));
        EXPECT_TRUE(tree.save(path("own.tree"), keep));
        QByteArray side = bytesOf(path("own.tree"));
        if (grow) {
            // The sweep goes under the last group, the one that may still grow in the file just
            // saved.
            TreeNode s = tree.addSweep(tree.lastChild(tree.rootNode()), 999, 9.0);
            EXPECT_TRUE(tree.append(s));
            // The append has changed the tree's file, so the expected bytes are read again; the
            // part must match the grown file and not the saved one.
            side = bytesOf(path("own.tree"));
        }
        EXPECT_GT(side.size(), 3 << 20);
        int64_t written = 0;
        EXPECT_TRUE(tree.saveToBundle(&bundle, 300, written, true));
        EXPECT_EQ(written, side.size()) << name;
        bundle.seek(300);
        EXPECT_EQ(bundle.readAll(), side) << name;
        QVector<int32_t> at;
        // Collected after the bundle write, so these are positions within the bundle and no longer
        // those in the tree's own file.
        offsets(tree.rootNode(), at);
        return std::make_pair(at, lastWritten());
    };

    // This run does not keep the saved file for the part, which makes it the reference for the
    // next one. Both use the same unchanged tree, so the positions and the last nodes written can
    // be compared directly.
    const auto fresh = part("fresh.dat", false, false);
    const auto kept = part("kept.dat", true, false);
    EXPECT_EQ(kept.first, fresh.first);
    EXPECT_EQ(kept.second, fresh.second);
    // The part begins at 300 and its header takes 20 bytes, so the root stands at 320.
    EXPECT_EQ(kept.first[0], 300 + 8 + 4 * 3) << "the root follows the header";

    part("grown.dat", true, true);
    TestTree back;
    QFile grown(path("grown.dat"));
    ASSERT_TRUE(grown.open(QIODevice::ReadOnly));
    ASSERT_TRUE(back.loadFromBundle(&grown, 300));
    TreeNode last = back.lastChild(back.rootNode());
    // 400 sweeps come from fillLarge and one from the append. A part copied from the file as it
    // was before the append would give 400.
    ASSERT_EQ(Tree::childCount(last), 401) << "the appended sweep is in the part";
    EXPECT_EQ(sweep(back.lastChild(last))->count, 999);
}

// Truncations and byte flips of a valid file: never a crash; a truncated file never loads.
TEST_F(TreeFiles, MutatedFilesNeverCrashTheReader)
{
    // Hundreds of broken files are read below, so debug output is switched off. The rules hold for
    // the whole process and are set back at the end.
    QLoggingCategory::setFilterRules("default.debug=false");
    const QByteArray good = filledTreeFile();
    const QString p = path("m.tree");
    // Runs through each length from 0 to one byte short. The file ends with C's child count, so
    // even the longest of these cuts leaves that count incomplete.
    for (int n = 0; n < good.size(); ++n) {
        writeFile("m.tree", good.left(n));
        TestTree tree;
        EXPECT_FALSE(tree.loadFile(p)) << "truncated to " << n;
        EXPECT_FALSE(tree.messages.isEmpty()) << "truncated to " << n;
    }
    // The fixed seed makes the damage the same on each run, so the round number in a failure is
    // enough to repeat it.
    std::mt19937 rng(12);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = good;
        // One to four bits are flipped. Two flips can hit the same bit and cancel out, which
        // leaves a valid file.
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            {
            const int at = int(rng() % uint32_t(bytes.size()));
            bytes[at] = char(bytes[at] ^ char(1 << (rng() % 8)));
        }
        writeFile("m.tree", bytes);
        TestTree tree;
        // Loading is allowed, because a flipped bit in a number or label still gives a well-formed
        // tree. What is required is that a refusal comes with a message.
        if (!tree.loadFile(p)) {
            EXPECT_FALSE(tree.messages.isEmpty()) << "round " << round;
        }
    }
    QLoggingCategory::setFilterRules(QString());
}

} // namespace
}  // namespace tree_file_test
