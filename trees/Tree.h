#pragma once
// Base class of every data tree: owns the levels and the nodes, offers the node operations,
// marks, store flags, signal-driven walks, and the tree file reader and writer.
#include "trees/TreeNode.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <vector>
#include <functional>
#include <memory>

class QFileDevice;
class QIODevice;
class TreeImage;
class TreeLevel;
class TreeReadAhead;

class Tree : public QObject
{
    Q_OBJECT
public:
    explicit Tree(const QByteArray& name);
    ~Tree() override;

    // The tree's check whether a tree file may be read; concrete trees override it, usually
    // with checkTreeFile.
    virtual bool load(const QString& path);

    // Where sigMess and sigCrit go (the error log, with slots addError(QString) and
    // addCritical(QString)); set once at start-up, taken by every tree alive then and every
    // tree made afterwards.
    static void setErrorLog(QObject* errorLog);

    // Levels and versions.
    void addLevel(TreeLevel* level);
    TreeLevel* level(int i) const { return i >= 0 && i < m_levels.size() ? m_levels[i] : nullptr; }
    int levelCount() const { return m_levels.size(); }
    void addVersion(int32_t v);
    bool hasVersion(int32_t v) const;
    int32_t version() const { return m_version; }
    const QByteArray& name() const { return m_name; }
    uint8_t converted = 0;   // concrete trees: unsaved changes or an older layout read

    // Node creation.
    TreeNode newRecord(int level);
    TreeNode newChildRecord(TreeNode parent, int32_t position);
    TreeNode newNode(TreeNode parent);
    TreeNode insNode(TreeNode parent, int32_t position);
    TreeNode newTopNode(bool atFront);
    static bool enterChild(TreeNode parent, TreeNode child, int32_t position);
    static void shiftPositions(TreeNode parent, int32_t from, int32_t delta);

    // Copying and moving.
    TreeNode copyBranch(TreeNode source, TreeNode parent, int32_t position);
    bool insertCopy(TreeNode source, TreeNode parent, int32_t position);
    bool insertCopyAtRoot(TreeNode source, int32_t position);
    void replaceRootChild(TreeNode source, int32_t index);
    TreeNode moveChild(TreeNode parent, int32_t from, int32_t to);

    // Removal.
    void removeNode(TreeNode& node);
    void remove(TreeNode& node) { removeNode(node); }
    void removeRootChild(int32_t index);
    void freeBranch(TreeNode node);
    static void clearChildren(TreeNode node);

    // Navigation (1-based; null when there is no such node).
    TreeNode rootNode() const { return m_root; }
    int32_t rootChildCount() const { return childCount(m_root); }
    TreeNode rootChild(int32_t i) const { return childNode(m_root, i); }
    TreeNode child(TreeNode node, int32_t i) const { return childNode(node, i); }
    static TreeNode childNode(TreeNode node, int32_t i);
    static int32_t childCount(TreeNode node);
    static TreeNode firstChild(TreeNode node);
    static TreeNode lastChild(TreeNode node);
    static TreeNode parentNode(TreeNode node);
    static int32_t nodeIndex(TreeNode node);
    static int32_t nodeLevel(TreeNode node);
    static int32_t nodeFileOffset(TreeNode node);
    static bool isStored(TreeNode node);
    static bool nodeStoreFlag(TreeNode node);
    static TreeNode topAncestor(TreeNode node);
    static TreeNode nextAtLevel(TreeNode node);
    static TreeNode prevAtLevel(TreeNode node);
    static TreeNode lastAtLevel(TreeNode node, int32_t level);

    // The mark (bit 0 of the record's first word), for levels that have a mark word.
    static bool nodeMarked(TreeNode node);
    static void setNodeMark(TreeNode node, bool on);

    // Labels and comparison. A label is stored as Latin-1 bytes, and these take and give the
    // stored bytes as they are; labelString and labelBytes are the one conversion to and from the
    // text a window shows, a user types and a batch partner sends (whose link is Latin-1 too),
    // so that a name read, shown, edited and saved comes back as it was.
    static QByteArray nodeLabel(TreeNode node);
    static void setNodeLabel(TreeNode node, const QByteArray& label);
    TreeNode findByLabel(const QByteArray& label) const;
    static QString labelString(TreeNode node) { return labelString(nodeLabel(node)); }
    static QString labelString(const QByteArray& label) { return QString::fromLatin1(label); }
    // A character outside Latin-1 becomes '?'; the label is cut to what its field holds.
    static QByteArray labelBytes(const QString& text);
    static bool sameBranch(TreeNode a, TreeNode b) { return compareBranch(a, b); }
    static bool compareBranch(TreeNode a, TreeNode b);

    // Walks that are not slots.
    void travelCount(TreeNode node, QVariant& accumulator);
    bool travelTest(TreeNode node, bool* flag);

    void report(const QString& text);

    // ---- Tree files ----
    // keepLayout: the saved file may serve a saveToBundle that follows with fromSavedFile, its
    // bytes copied instead of the tree laid out again; the caller vouches that the tree has not
    // changed in between (anything the tree writes meanwhile cancels it).
    bool save(const QString& path, bool keepLayout = false);
    // Brings the tree's own file `path` up to date by writing only what changed since the
    // tree last wrote it: records edited since are rewritten in place, branches added behind
    // the stored ones are appended. The file then holds the bytes a whole save would give.
    // Whatever cannot be written so (a removal, a branch added in front of stored ones, no
    // file of this tree open, no record copies kept) is saved whole.
    bool saveChanges(const QString& path, bool keepLayout = false);
    // Off: a whole save writes its new file and puts it in place by rename as always, without
    // waiting for the disk in between, and leaves the file to the next push (DiskSync::file):
    // for a file that holds nothing yet that a power cut could take from the user.
    void setCommitFlush(bool on) { m_commitFlush = on; }
    // The tree keeps a copy of every record as it wrote it, by which saveChanges finds the
    // records edited since; for trees that grow while the file stays open.
    void setKeepRecordCopies(bool on);
    // Lets the kept copies go: the next write lays the tree out whole.
    void forgetRecordCopies() { ++m_copyGeneration; }
    bool saveToBundle(QFileDevice* bundleFile, int64_t offset, int64_t& bytesWritten,
                      bool fromSavedFile = false);
    bool loadFile(const QString& path);
    bool loadFromBundle(QFileDevice* bundleFile, int64_t offset);
    bool append(TreeNode node);
    bool appendBranch(TreeNode node);
    bool replace(TreeNode node);
    bool canAppend(TreeNode node, bool& allowed) const;

    // Building blocks.
    bool openHeader(const QString& path);
    bool readHeader(int64_t offset);
    int32_t readVersion(bool close);
    bool checkLevels();
    bool loadRoot();
    TreeNode loadBranch(int levelIndex);
    bool writeHeader();
    bool writeBranch(TreeNode node);
    void bindStream();
    void closeFile();
    // The standard check of a concrete tree's load: header, peeked version, levels.
    bool checkTreeFile(const QString& path);

    int32_t fileLevelSize(int levelIndex) const
    {
        return levelIndex >= 0 && levelIndex < TreeNodes::kMaxLevels ? m_fileSizes[levelIndex] : 0;
    }
    int32_t fileMagic() const { return m_magic; }
    int32_t fileLevelCount() const { return m_fileLevels; }
    int64_t filePosition() const { return m_filePos; }
    // Where the last record read by the last loadFile ended (0 when it read none).
    int64_t loadedEnd() const { return m_loadedEnd; }
    QFileDevice* openFile() const { return m_file; }
    // Where the level readers and writers read and write their records: the file, or the
    // image a write is laid out in.
    QIODevice* recordDevice() const;
    // True once after a save replaced the tree's file by a new one (a new folder entry that
    // must reach the disk too).
    bool takeFileReplaced() { const bool r = m_fileReplaced; m_fileReplaced = false; return r; }
    // Records laid out by this tree's writes so far (a whole save lays out every stored one).
    int64_t recordsLaidOut() const { return m_recordsLaidOut; }
    // Records a write of only what changed has looked at so far: it compares every stored one.
    int64_t recordsCompared() const { return m_recordsCompared; }
    QDataStream& dataStream() { return m_stream; }

    // While a tree is read, its bytes come through a window of the file held in memory; level
    // readers take records from it without a further copy (TreeLevel::readBlock). A reader that
    // takes its stream leaves the window: the file is then where the window's cursor was.
    bool readingWindow() const { return m_windowActive; }
    // Inline: a tree of 100,000 records asks for them several times per record.
    int64_t readPosition() const
    {
        return m_windowActive ? m_windowBase + m_windowPos : devicePosition();
    }
    const char* takeBytes(int64_t n)
    {
        if (m_windowActive && n >= 0 && n <= m_windowLength - m_windowPos) {
            const char* p = m_windowData + m_windowPos;
            m_windowPos += n;
            return p;
        }
        return takeBytesRefilling(n);
    }
    void leaveWindow();

signals:
    void sigTouch(TreeNode node, const void* arg = nullptr);
    void sigTest(TreeNode node, bool* flag);
    void sigCount(TreeNode node, QVariant& accumulator);
    void sigMess(const QString& text);
    void sigCrit(const QString& text);

public slots:
    void markClan(TreeNode node, bool on);
    bool isMarked(TreeNode node) { return nodeMarked(node); }
    void setStoreFlagRecursive(TreeNode node, bool on);
    void setStoreFlag(TreeNode node, bool on);
    bool hasStoreFlag(TreeNode node) { return nodeStoreFlag(node); }
    void unmark(TreeNode node) { setNodeMark(node, false); }
    void mark(TreeNode node) { setNodeMark(node, true); }
    bool travel(TreeNode node, const void* arg = nullptr);
    bool travelRev(TreeNode node, const void* arg = nullptr);
    bool travelUp(TreeNode node, const void* arg = nullptr);

public:
    // Private in spirit: used by the mark walks; public so that windows may test a branch.
    bool testChildMarks(TreeNode node);
    bool travelUpTesting(TreeNode node, const void* arg = nullptr);

private slots:
    void testMark(TreeNode node, bool* flag) { if (flag) *flag = nodeMarked(node); }
    void storeFlagTrue(TreeNode node) { setStoreFlag(node, true); }
    void storeFlagFalse(TreeNode node) { setStoreFlag(node, false); }

private:
    void freeNode(TreeNode node);
    void detachChild(TreeNode parent, int32_t vectorIndex);
    TreeNode loadBranchInto(int levelIndex);
    bool verifyStoredBranch(TreeNode node, int64_t& expected);
    bool writeRecordAt(TreeNode node);
    bool rewriteRecord(TreeNode node);
    void keepRecordCopy(TreeNode node);
    bool hasRecordCopy(TreeNode node) const;
    bool recordChanged(TreeNode node) const;
    struct ChangePlan;
    bool planChanges(TreeNode node, ChangePlan& plan) const;
    bool writeChanges(const ChangePlan& plan);
    void clearFileOffsets(TreeNode node);
    bool onMainThread() const;
    void dropBorrowedFile();
    bool writeCount(int32_t count);
    // Reading through the window.
    void enterWindow();
    bool fillWindow(int64_t n);
    bool readIntoWindow(int64_t n);
    void startReadAhead();
    const char* takeBytesRefilling(int64_t n);
    int64_t devicePosition() const;
    // Nodes of a load are placed in shared blocks instead of one allocation each.
    // `cleared`: the bytes behind the header, which the caller may leave to the level's reader.
    void* placeNode(size_t total, size_t cleared);
    TreeNode takeRecord(int levelIndex, bool clearRecord);
    void endPlacing();
    static void dropBlockUser(TreeNodes::NodeBlock* block);
    void forgetBlock(TreeNodes::NodeBlock* block);
    // Frees the whole tree under `root`, whose blocks are `blocks`.
    void freeTree(TreeNode root, std::vector<TreeNodes::NodeBlock*>& blocks);
    void freeInnerLists(TreeNode node, int32_t lastLevel);
    bool layOut(int64_t base, TreeNode branch, bool withHeader,
                const std::function<bool(int64_t, const char*, int64_t)>& sink, bool recordOnly = false);
    void shiftFileOffsets(TreeNode node, int64_t delta);

    QByteArray m_name;
    int32_t m_magic = 0;
    int32_t m_fileLevels = 0;
    int32_t m_fileSizes[TreeNodes::kMaxLevels] = {};
    TreeNode m_root = nullptr;
    QList<TreeLevel*> m_levels;
    QFileDevice* m_file = nullptr;   // own file, the save target while saving, or a borrowed one
    bool m_ownFile = false;
    int64_t m_filePos = 0;
    int64_t m_loadedEnd = 0;
    bool m_keepHeaderFile = false;   // loadFile: the check of the tree file may keep its handle
    bool m_headerKept = false;       // it did: the header of the open file is read and checked
    bool m_fileReplaced = false;
    bool m_commitFlush = true;
    int64_t m_recordsLaidOut = 0;
    mutable int64_t m_recordsCompared = 0;
    int32_t m_version = 0;
    QDataStream m_stream;
    QVector<int32_t> m_versions;

    bool m_windowOn = false;       // reading a tree: records come through the window
    bool m_windowActive = false;   // the window's cursor, not the file, is the read position
    QByteArray m_window;           // the window's memory when the file is read here
    const char* m_windowData = nullptr;   // the window's first byte: in m_window or read ahead
    int64_t m_windowBase = 0;      // file offset of the window's first byte
    int64_t m_windowLength = 0;    // bytes read into the window
    int64_t m_windowPos = 0;       // the cursor within the window
    bool m_readAheadOn = false;    // a load may read its file ahead on a thread
    int m_windowReads = 0;         // windows of the load read in turn
    std::unique_ptr<TreeReadAhead> m_readAhead;

    bool m_placing = false;        // loading: new records go into the current block
    TreeNodes::NodeBlock* m_block = nullptr;
    char* m_blockNext = nullptr;
    char* m_blockEnd = nullptr;
    size_t m_nextBlockSize = 0;
    std::vector<TreeNodes::NodeBlock*> m_blocks;     // blocks holding nodes of the tree
    std::vector<TreeNodes::NodeBlock*> m_newBlocks;  // blocks of a load not yet in place
    int64_t m_looseNodes = 0;                        // nodes allocated one by one
    std::vector<std::vector<TreeNode>*> m_spareLists;  // empty child lists for the next load
    std::unique_ptr<TreeImage> m_image;   // reused: every write is laid out here
    QIODevice* m_writing = nullptr;       // the image while a layout runs
    bool m_fileIsLayout = false;          // the own file holds the tree as the last save laid it out
    bool m_keepRecordCopies = false;
    bool m_madeRecordCopies = false;   // some node holds a copy, freed with the node
    // A node's copy counts only when made since the last whole save: that save wrote every
    // record anew, and a record it left out keeps a position that is no longer its own.
    uint64_t m_copyGeneration = 1;
};

