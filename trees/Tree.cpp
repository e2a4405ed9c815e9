/*
 * Keeps a tree of fixed-size records, each with a node header directly in front of the record
 * bytes that a TreeNode points to. Nodes made singly come from calloc, while those placed during a
 * load share blocks that count their users; freeing has to tell the two apart. A node knows its
 * parent and its 1-based position, and the parent holds the child list, so insertion and removal
 * must update both sides. Walks emit signals for the nodes they visit, and the marking and flag
 * functions connect their slots directly for the length of one walk.
 */
#include "trees/Tree.h"

#include "trees/TreeBytes.h"
#include "trees/TreeImage.h"
#include "trees/TreeLevel.h"
#include "trees/TreeReadAhead.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileDevice>
#include <QMetaType>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

using TreeNodes::header;
using TreeNodes::NodeHeader;


// Under the address sanitizer a freed node in a shared block is poisoned, so that a use after
// its removal is caught as for a node of its own.
#if defined(__SANITIZE_ADDRESS__)
#define QG_NODE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QG_NODE_ASAN 1
#endif
#endif
#ifdef QG_NODE_ASAN
#include <sanitizer/asan_interface.h>
#define QG_POISON_NODE(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#else
// Evaluates both arguments to void so that they do not count as unused in a build without the
// sanitizer.
#define QG_POISON_NODE(p, n) ((void)(p), (void)(n))
#endif

namespace TreeNodes {
// Nodes placed while a file is loaded share a block; it is given back with its last node.
struct NodeBlock {
    int64_t users;   // nodes in it not yet freed, plus one while the loader still places nodes
    // Full size including the head. giveBlockMemory files the block under it, and takeBlockMemory
    // reuses a block on an exact match.
    size_t size;
    Tree* owner;     // null once the tree is gone
};
} // namespace TreeNodes

namespace {

// A QPointer turns null when the log object is destroyed, so trees made after that do not connect
// to a dead object.
QPointer<QObject> g_errorLog;
// Every tree alive, so that the error log set at start-up reaches the trees made before it.
std::mutex g_treesLock;
// Guarded by g_treesLock; the constructor enters a tree and the destructor takes it out.
std::vector<Tree*> g_trees;

void ConnectToLog(Tree* tree, QObject* log)
{
    // Queued delivery runs the log's slots in the log's own thread, whichever thread the tree
    // reports from. The unique flag keeps a repeated setErrorLog with the same log from doubling
    // the messages.
    const auto queued = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    QObject::connect(tree, SIGNAL(sigMess(QString)), log, SLOT(addError(QString)), queued);
    QObject::connect(tree, SIGNAL(sigCrit(QString)), log, SLOT(addCritical(QString)), queued);
}

// Walk connections must be direct: the functor works inside the emission.
constexpr Qt::ConnectionType kDirect = Qt::DirectConnection;

constexpr size_t kNodeAlign = 16;
// A multiple of kNodeAlign, so the first node is aligned; the head must stay large enough for
// NodeBlock.
constexpr size_t kBlockHead = 64;                 // the count, then nodes on a cache line
constexpr size_t kBlockFirst = 64 * 1024;         // a small tree takes a small block
constexpr size_t kBlockMost = 4 * 1024 * 1024;
constexpr size_t kSpareListsMost = 1 << 16;       // child lists of a freed tree kept for the next load
#ifdef QG_NODE_ASAN
// A value of 0 also makes freeTree visit the nodes one by one, so that each of them gets poisoned.
constexpr size_t kBytesKept = 0;                  // every freed block is watched
#else
constexpr size_t kBytesKept = 64 * 1024 * 1024;   // a large recording tree's worth
#endif

// Blocks of freed trees are kept for the next load: memory the system hands out anew costs a
// fault per page on the first write, several times the decoding of its records. Trees may be
// loaded and freed on any thread.
struct BlockCache {
    std::mutex lock;
    std::vector<std::pair<void*, size_t>> blocks;
    size_t bytes = 0;
    ~BlockCache()
    {
        for (const auto& b : blocks)
            std::free(b.first);
    }
};

BlockCache& blockCache()
{
    static BlockCache cache;
    return cache;
}

// The newest cached block of this size comes back first, otherwise fresh memory, or null if malloc
// fails. The content is not cleared, so placeNode and takeRecord must do that.
void* takeBlockMemory(size_t size)
{
    if (kBytesKept > 0) {
        BlockCache& c = blockCache();
        std::lock_guard<std::mutex> g(c.lock);
        // Blocks come in a few sizes (doubling up to the largest), so an exact match is usual.
        for (size_t i = c.blocks.size(); i-- > 0;) {
            if (c.blocks[i].second == size) {
                void* b = c.blocks[i].first;
                c.blocks.erase(c.blocks.begin() + ptrdiff_t(i));
                c.bytes -= size;
                return b;
            }
        }
    }
    return std::malloc(size);
}

void giveBlockMemory(TreeNodes::NodeBlock* block)
{
    // The size lies inside the memory being given away, so it is read before anything else happens
    // to the block.
    const size_t size = block->size;
    if (kBytesKept > 0) {
        BlockCache& c = blockCache();
        std::lock_guard<std::mutex> g(c.lock);
        // A block that would push the cache over its limit is freed at once.
        if (c.bytes + size <= kBytesKept) {
            c.blocks.emplace_back(block, size);
            c.bytes += size;
            return;
        }
    }
    std::free(block);
}

} // namespace

Tree::Tree(const QByteArray& name) : m_name(name)
{
    // Queued signals can carry a TreeNode only once the type is registered.
    qRegisterMetaType<TreeNode>("TreeNode");
    m_stream.setByteOrder(QDataStream::LittleEndian);
    std::lock_guard<std::mutex> g(g_treesLock);
    // Entering the list and connecting to the log happen under one lock, so a log set at the same
    // moment is not missed.
    g_trees.push_back(this);
    if (g_errorLog)
        ConnectToLog(this, g_errorLog);
}

Tree::~Tree()
{
    {
        std::lock_guard<std::mutex> g(g_treesLock);
        // Leaving the list comes first, so that setErrorLog on another thread cannot connect a
        // tree that is being taken apart.
        g_trees.erase(std::remove(g_trees.begin(), g_trees.end(), this), g_trees.end());
    }
    closeFile();
    // Drops the loader's own hold on the current block before the nodes are freed.
    endPlacing();
    freeTree(m_root, m_blocks);
    m_root = nullptr;
    // Nodes still held outside the tree keep their blocks.
    for (TreeNodes::NodeBlock* block : m_blocks)
        block->owner = nullptr;
    for (TreeNodes::NodeBlock* block : m_newBlocks)
        block->owner = nullptr;
    for (std::vector<TreeNode>* list : m_spareLists)
        delete list;
    disconnect();
    // The levels go last because freeing nodes still resets their lastWritten fields.
    for (int i = m_levels.size() - 1; i >= 0; --i)
        delete m_levels[i];
    m_levels.clear();
}

void Tree::setErrorLog(QObject* errorLog)
{
    std::lock_guard<std::mutex> g(g_treesLock);
    g_errorLog = errorLog;
    if (errorLog)
        for (Tree* tree : g_trees)
            ConnectToLog(tree, errorLog);
}

bool Tree::load(const QString&)
{
    return true;
}

void Tree::report(const QString& text)
{
    // Texts that start with ### pass unchanged; others get the tree's name in front and are also
    // printed as debug output.
    if (text.startsWith(QLatin1String("###"))) {
        emit sigMess(text);
        return;
    }
    const QString line = QString::fromLatin1(m_name) + QLatin1String(": ") + text;
    qDebug().noquote() << line;
    emit sigMess(line);
}

// ---- levels and versions ----

void Tree::addLevel(TreeLevel* level)
{
    // The tree takes ownership: its destructor deletes the levels.
    m_levels.append(level);
}

void Tree::addVersion(int32_t v)
{
    m_versions.append(v);
}

bool Tree::hasVersion(int32_t v) const
{
    return m_versions.contains(v);
}

// ---- node creation ----

TreeNode Tree::newRecord(int levelIndex)
{
    return takeRecord(levelIndex, true);
}

TreeNode Tree::takeRecord(int levelIndex, bool clearRecord)
{
    // Makes a node without linking it to a parent. With clearRecord false, a node placed in a
    // block has just its header zeroed, and the caller must fill the whole record.
    TreeLevel* lvl = level(levelIndex);
    if (!lvl)
        return nullptr;
    const int32_t size = lvl->memorySize();
    const size_t total = size_t(size < 0 ? 0 : size) + TreeNodes::kHeaderSize;
    // Zeroed: the level initialisers and readers rely on a fresh record reading as zeros.
    const size_t cleared = clearRecord ? total + kNodeAlign : size_t(TreeNodes::kHeaderSize);
    void* block = nullptr;
    // Rounds up to a multiple of 16: a total of 100 takes 112 bytes. The extra kNodeAlign in
    // cleared makes sure that the padding is zeroed too.
    const size_t placed = (total + kNodeAlign - 1) & ~(kNodeAlign - 1);
    if (m_placing && m_block && size_t(m_blockEnd - m_blockNext) >= placed) {
        // The usual case of a load, without a call: the current block has room.
        block = m_blockNext;
        std::memset(block, 0, std::min(cleared, placed));
        m_blockNext += placed;
        static_cast<NodeHeader*>(block)->block = m_block;
        ++m_block->users;
    } else {
        // calloc leaves the header's block pointer null, and by that freeNode recognises a node
        // allocated alone.
        block = m_placing ? placeNode(total, cleared) : std::calloc(1, total);
    }
    if (block && !m_placing)
        ++m_looseNodes;
    if (!block) {
        report(QStringLiteral("Error allocating tree record: %1 bytes at level %2")
                   .arg(qulonglong(total)).arg(levelIndex));
        return nullptr;
    }
    auto* h = static_cast<NodeHeader*>(block);
    h->recordSize = size;
    h->level = levelIndex;
    h->storeFlag = 1;
    // A record under 4 bytes has no room for the mark word, so the mark functions leave such nodes
    // alone.
    h->hasMarkWord = lvl->hasMarkWord() && size >= 4 ? 1 : 0;
    return static_cast<char*>(block) + TreeNodes::kHeaderSize;
}

void* Tree::placeNode(size_t total, size_t cleared)
{
    // Node starts stay aligned for the header's pointers and the records' doubles.
    total = (total + kNodeAlign - 1) & ~(kNodeAlign - 1);
    if (!m_block || size_t(m_blockEnd - m_blockNext) < total) {
        // The loader's hold moves from the full block to the new one. If all nodes of the old
        // block are gone already, it is given back here.
        if (m_block)
            dropBlockUser(m_block);
        m_block = nullptr;
        // Sizes run 64 KiB, 128 KiB and so on up to 4 MiB. A node too large for the next size gets
        // a block that just fits it and the head.
        const size_t size = std::max(m_nextBlockSize ? m_nextBlockSize : kBlockFirst, total + kBlockHead);
        void* memory = takeBlockMemory(size);
        if (!memory)
            return nullptr;
        // The count starts at 1 for the loader, so freeing nodes during a load cannot release the
        // block still being filled.
        m_block = new (memory) TreeNodes::NodeBlock{1, size, this};
        m_newBlocks.push_back(m_block);
        m_blockNext = static_cast<char*>(memory) + kBlockHead;
        m_blockEnd = static_cast<char*>(memory) + size;
        m_nextBlockSize = std::min(size * 2, kBlockMost);
    }
    // Cleared here rather than a block at a time: the reader writes the same cache lines next.
    void* node = m_blockNext;
    std::memset(node, 0, std::min(cleared, total));
    m_blockNext += total;
    reinterpret_cast<NodeHeader*>(node)->block = m_block;
    ++m_block->users;
    return node;
}

void Tree::dropBlockUser(TreeNodes::NodeBlock* block)
{
    if (--block->users != 0)
        return;
    // The owner must strike the block from its lists before the memory goes, or it would give it
    // back a second time.
    if (block->owner)
        block->owner->forgetBlock(block);
    giveBlockMemory(block);
}

void Tree::forgetBlock(TreeNodes::NodeBlock* block)
{
    // A block may be in either list, depending on whether its load has been taken over; the search
    // ends at the first hit.
    for (std::vector<TreeNodes::NodeBlock*>* list : {&m_blocks, &m_newBlocks}) {
        auto it = std::find(list->begin(), list->end(), block);
        if (it != list->end()) {
            list->erase(it);
            return;
        }
    }
}

void Tree::freeTree(TreeNode root, std::vector<TreeNodes::NodeBlock*>& blocks)
{
    if (!root)
        return;
    // With every node in the tree's own blocks, only the child lists need a visit: the leaves
    // go with their blocks, unread. A node allocated alone anywhere needs the full walk.
    // Record copies go with their nodes, leaves included.
    if (m_looseNodes != 0 || kBytesKept == 0 || m_levels.isEmpty() || m_madeRecordCopies) {
        freeBranch(root);
        return;
    }
    freeInnerLists(root, int32_t(m_levels.size() - 1));
    // freeNode would reset these pointers node by node, but the short way does not call it.
    for (TreeLevel* lvl : qAsConst(m_levels))
        lvl->lastWritten = nullptr;
    // Blocks go back whole, whatever their user counts say, so no pointer to a node in them may be
    // used afterwards.
    for (TreeNodes::NodeBlock* block : blocks)
        giveBlockMemory(block);
    blocks.clear();
}

void Tree::freeInnerLists(TreeNode node, int32_t lastLevel)
{
    NodeHeader* h = header(node);
    if (h->children) {
        // Descends just while the children can have lists of their own. With five levels lastLevel
        // is 4: a node at level 2 visits its children, while one at level 3 has leaves below it
        // and does not.
        if (h->level + 1 < lastLevel) {
            for (TreeNode child : *h->children)
                freeInnerLists(child, lastLevel);
        }
        // The lists serve the next load, which would otherwise allocate as many again.
        if (m_spareLists.size() < kSpareListsMost) {
            // clear() keeps the vector's capacity, which is what makes the list worth keeping.
            h->children->clear();
            m_spareLists.push_back(h->children);
        } else {
            delete h->children;
        }
        h->children = nullptr;
    }
}

void Tree::endPlacing()
{
    // Gives up the loader's hold on the last block. A second call does nothing further, and the
    // reset size makes the next load start with a small block again.
    if (m_block)
        dropBlockUser(m_block);
    m_block = nullptr;
    m_blockNext = m_blockEnd = nullptr;
    m_nextBlockSize = 0;
    m_placing = false;
}

TreeNode Tree::newChildRecord(TreeNode parent, int32_t position)
{
    // The level follows from the parent, and a null parent means level 0. The node points to its
    // parent, but the parent does not know it until enterChild.
    TreeNode node = newRecord(parent ? nodeLevel(parent) + 1 : 0);
    if (node) {
        header(node)->parent = parent;
        header(node)->position = position;
    }
    return node;
}

// Appends a child to parent, or makes the root when parent is null; a second root is refused.
TreeNode Tree::newNode(TreeNode parent)
{
    TreeNode node = nullptr;
    if (parent) {
        if (!level(nodeLevel(parent) + 1)) {
            emit sigMess(QStringLiteral("### missing level in Tree::newNode: "));
            return nullptr;
        }
        node = newChildRecord(parent, childCount(parent) + 1);
        if (!node)
            return nullptr;
        if (!enterChild(parent, node, 0)) {
            emit sigMess(QStringLiteral("### error entering child vector in Tree::newNode: "));
            freeNode(node);
            return nullptr;
        }
    } else {
        if (m_root) {
            emit sigMess(QStringLiteral("### root already exists in Tree::newNode: "));
            return nullptr;
        }
        node = newChildRecord(nullptr, 1);
        if (!node)
            return nullptr;
        m_root = node;
    }
    // The record is initialised last, when parent and position are set and the node can be reached
    // in the tree.
    level(nodeLevel(node))->initRecord(node);
    return node;
}

// Inserts at a 1-based position and moves later siblings up. One past the last child means
// appending, which is left to newNode; anything further is refused.
TreeNode Tree::insNode(TreeNode parent, int32_t position)
{
    if (position < 1)
        return nullptr;
    if (!parent) {
        if (position == 1)
            return newNode(nullptr);
        emit sigMess(QStringLiteral("### missing level in Tree::newNode: "));
        return nullptr;
    }
    if (!level(nodeLevel(parent))) {
        emit sigMess(QStringLiteral("### illegal tree level in Tree::insNode: "));
        return nullptr;
    }
    const int32_t count = childCount(parent);
    if (position == count + 1)
        return newNode(parent);
    if (position > count + 1) {
        emit sigMess(QStringLiteral("### index > nChild in Tree::insNode: "));
        return nullptr;
    }
    TreeLevel* below = level(nodeLevel(parent) + 1);
    if (!below) {
        emit sigMess(QStringLiteral("### illegal tree level in Tree::insNode: "));
        return nullptr;
    }
    TreeNode node = newChildRecord(parent, position);
    if (!node)
        return nullptr;
    if (!enterChild(parent, node, position)) {
        emit sigMess(QStringLiteral("### error entering child vector in Tree::insNode: "));
        freeNode(node);
        return nullptr;
    }
    // shiftPositions takes a 0-based index, so position points at the sibling just after the new
    // node. Inserting at 2 among three children turns the old positions 2 and 3 into 3 and 4.
    shiftPositions(parent, position, +1);
    below->initRecord(node);
    return node;
}

TreeNode Tree::newTopNode(bool atFront)
{
    if (!m_root)
        return nullptr;
    return atFront ? insNode(m_root, 1) : newNode(m_root);
}

// Puts child into the parent's list at a 1-based position; 0 or one past the end appends. The
// siblings' stored positions are not changed: after an insertion the caller must call
// shiftPositions.
bool Tree::enterChild(TreeNode parent, TreeNode child, int32_t position)
{
    if (!parent || !child)
        return false;
    NodeHeader* h = header(parent);
    if (position > h->childCount + 1)
        return false;
    if (!h->children)
        h->children = new std::vector<TreeNode>();
    if (position < 1 || position == h->childCount + 1)
        h->children->push_back(child);
    else
        h->children->insert(h->children->begin() + (position - 1), child);
    ++h->childCount;
    return size_t(h->childCount) == h->children->size();
}

void Tree::shiftPositions(TreeNode parent, int32_t from, int32_t delta)
{
    if (!parent)
        return;
    NodeHeader* h = header(parent);
    if (!h->children || from < 0 || size_t(from) >= h->children->size())
        return;
    // from is an index into the child list, not a position. An index past the end changes nothing,
    // so callers need no special case for the last child.
    for (size_t i = size_t(from); i < h->children->size(); ++i)
        header((*h->children)[i])->position += delta;
}

// ---- copying and moving ----

TreeNode Tree::copyBranch(TreeNode source, TreeNode parent, int32_t position)
{
    // Copies the record bytes but not the header: the copy gets its store flag set and file offset
    // 0, so isStored is false for it. Siblings behind it are not renumbered here; insertCopy and
    // moveChild do that.
    TreeNode copy = newChildRecord(parent, position);
    if (!copy) {
        emit sigMess(QStringLiteral("### error enterChild in Tree::copyBranch: "));
        return nullptr;
    }
    if (!parent || !enterChild(parent, copy, position)) {
        emit sigMess(QStringLiteral("### error enterChild in Tree::copyBranch: "));
        freeNode(copy);
        return nullptr;
    }
    // Never copy more than either record holds: the source may come from another tree.
    if (source) {
        const int32_t n = std::min(header(copy)->recordSize, header(source)->recordSize);
        if (n > 0)
            std::memcpy(copy, source, size_t(n));
    }
    bool ok = source != nullptr;
    const int32_t count = childCount(source);
    for (int32_t i = 1; ok && i <= count; ++i) {
        TreeNode child = childNode(source, i);
        ok = child && copyBranch(child, copy, i);
    }
    if (!ok) {
        // A partial copy would pass for a whole one: take it out again.
        const std::vector<TreeNode>* siblings = header(parent)->children;
        // The copy is searched by its address. The siblings' positions were not shifted yet, so
        // taking it out of the list restores the parent.
        for (size_t k = 0; siblings && k < siblings->size(); ++k) {
            if ((*siblings)[k] == copy) {
                detachChild(parent, int32_t(k));
                break;
            }
        }
        freeBranch(copy);
        return nullptr;
    }
    return copy;
}

bool Tree::insertCopy(TreeNode source, TreeNode parent, int32_t position)
{
    if (!source || !parent || position < 1)
        return false;
    // The source must belong exactly one level below parent, because the level of a copy follows
    // from its new parent.
    if (nodeLevel(source) != nodeLevel(parent) + 1 || position > childCount(parent) + 1)
        return false;
    if (!copyBranch(source, parent, position))
        return false;
    shiftPositions(parent, position, +1);
    return true;
}

bool Tree::insertCopyAtRoot(TreeNode source, int32_t position)
{
    return insertCopy(source, m_root, position);
}

void Tree::replaceRootChild(TreeNode source, int32_t index)
{
    TreeNode old = rootChild(index);
    if (!source || !old)
        return;
    // The copy goes in first, so a failure leaves the old child in place. The shift has raised the
    // old node's position to index + 1, and removeNode uses that position to find it.
    if (!insertCopy(source, m_root, index))
        return;
    removeNode(old);
}

TreeNode Tree::moveChild(TreeNode parent, int32_t from, int32_t to)
{
    TreeNode original = childNode(parent, from);
    // to counts while the original is still in the list. For A, B, C, moving 1 to 4 gives B, C, A,
    // but moving 1 to 3 gives B, A, C; the end is therefore childCount + 1.
    if (!original || to < 1 || to > childCount(parent) + 1)
        return nullptr;
    TreeNode copy = copyBranch(original, parent, to);
    if (!copy)
        return nullptr;
    shiftPositions(parent, to, +1);
    removeNode(original);
    // The moved node has a new address, and pointers to the original or to nodes below it are
    // invalid.
    return copy;
}

// ---- removal ----

void Tree::freeNode(TreeNode node)
{
    // Frees one node and its child list, but neither the children nor the parent's entry for it.
    // Callers see to both.
    NodeHeader* h = header(node);
    std::free(h->writtenCopy);
    h->writtenCopy = nullptr;
    delete h->children;
    for (TreeLevel* lvl : qAsConst(m_levels)) {
        // A level must not go on pointing to a freed node.
        if (lvl->lastWritten == node)
            lvl->lastWritten = nullptr;
    }
    const size_t total = size_t(h->recordSize < 0 ? 0 : h->recordSize) + TreeNodes::kHeaderSize;
    if (TreeNodes::NodeBlock* block = h->block) {
        // A block goes back with its last node: freeing a loaded tree returns a few large
        // blocks, and its records are not cleared one by one before.
        QG_POISON_NODE(h, total);
        dropBlockUser(block);
        return;
    }
    --m_looseNodes;
    std::memset(h, 0, total);
    std::free(h);
}

void Tree::freeBranch(TreeNode node)
{
    if (!node)
        return;
    if (const std::vector<TreeNode>* kids = header(node)->children) {
        // The children are freed before their parent because the parent's list is being walked.
        for (TreeNode child : *kids)
            freeBranch(child);
    }
    freeNode(node);
}

void Tree::clearChildren(TreeNode node)
{
    if (!node)
        return;
    // Forgets the children without freeing them, so they must be freed already. The file offset
    // goes to 0 as well, after which isStored is false for the node.
    NodeHeader* h = header(node);
    h->childCount = 0;
    h->fileOffset = 0;
    delete h->children;
    h->children = nullptr;
}

void Tree::detachChild(TreeNode parent, int32_t vectorIndex)
{
    // vectorIndex is 0-based. The child itself lives on, and the positions of later siblings stay
    // as they are.
    NodeHeader* h = header(parent);
    h->children->erase(h->children->begin() + vectorIndex);
    --h->childCount;
    if (h->children->empty()) {
        delete h->children;
        h->children = nullptr;
    }
}

// Frees the node with its branch, closes the gap in the parent and sets the caller's pointer to
// null.
void Tree::removeNode(TreeNode& node)
{
    if (!node)
        return;
    // Parent and position live in the node's header and must be read before the branch is freed.
    TreeNode parent = parentNode(node);
    const int32_t position = nodeIndex(node);
    if (node == m_root || !parent) {
        if (node == m_root) {
            freeTree(node, m_blocks);
            m_root = nullptr;
        } else {
            freeBranch(node);
        }
        node = nullptr;
        return;
    }
    freeBranch(node);
    NodeHeader* p = header(parent);
    if (p->childCount == 1) {
        clearChildren(parent);
    } else if (p->children && position >= 1 && size_t(position) <= p->children->size()) {
        --p->childCount;
        p->children->erase(p->children->begin() + (position - 1));
        // After the erase the next sibling sits at index position - 1. Removing child 2 of 4 turns
        // positions 3 and 4 into 2 and 3.
        shiftPositions(parent, position - 1, -1);
    }
    node = nullptr;
}

void Tree::removeRootChild(int32_t index)
{
    TreeNode node = rootChild(index);
    removeNode(node);
}

// ---- navigation ----

TreeNode Tree::childNode(TreeNode node, int32_t i)
{
    if (!node)
        return nullptr;
    const NodeHeader* h = header(node);
    // Indices start at 1, and anything outside the list gives null. The sibling functions rely on
    // that at both ends of a list.
    if (!h->children || i < 1 || i > h->childCount || size_t(i) > h->children->size())
        return nullptr;
    return (*h->children)[size_t(i - 1)];
}

int32_t Tree::childCount(TreeNode node) { return node ? header(node)->childCount : 0; }
TreeNode Tree::firstChild(TreeNode node) { return childNode(node, 1); }
TreeNode Tree::lastChild(TreeNode node) { return childNode(node, childCount(node)); }
TreeNode Tree::parentNode(TreeNode node) { return node ? header(node)->parent : nullptr; }
int32_t Tree::nodeIndex(TreeNode node) { return node ? header(node)->position : 0; }
int32_t Tree::nodeLevel(TreeNode node) { return node ? header(node)->level : -1; }
int32_t Tree::nodeFileOffset(TreeNode node) { return node ? header(node)->fileOffset : 0; }
bool Tree::isStored(TreeNode node) { return nodeFileOffset(node) > 0; }
bool Tree::nodeStoreFlag(TreeNode node) { return node && header(node)->storeFlag != 0; }

TreeNode Tree::topAncestor(TreeNode node)
{
    while (parentNode(node))
        node = parentNode(node);
    return node;
}

namespace {

TreeNode nextSibling(TreeNode node)
{
    // Works from the stored position, so sibling steps are right just as long as the positions
    // match the list. The root has no parent and gives null.
    return Tree::childNode(Tree::parentNode(node), Tree::nodeIndex(node) + 1);
}

TreeNode prevSibling(TreeNode node)
{
    return Tree::childNode(Tree::parentNode(node), Tree::nodeIndex(node) - 1);
}

// The first (or last, with fromEnd) node of `level` in the branch of `node`, node excluded.
TreeNode findBelow(TreeNode node, int32_t level, bool fromEnd)
{
    const int32_t n = Tree::childCount(node);
    for (int32_t k = 1; k <= n; ++k) {
        TreeNode child = Tree::childNode(node, fromEnd ? n + 1 - k : k);
        // A child already deeper than the wanted level ends the search, since going down cannot
        // lead back up.
        if (!child || Tree::nodeLevel(child) > level)
            return nullptr;
        if (Tree::nodeLevel(child) == level)
            return child;
        if (TreeNode found = findBelow(child, level, fromEnd))
            return found;
    }
    return nullptr;
}

TreeNode stepAtLevel(TreeNode node, bool forward)
{
    if (!node)
        return nullptr;
    const int32_t level = Tree::nodeLevel(node);
    TreeNode cur = node;
    // Climbs until an ancestor has a neighbour, then goes down into that branch. From the last
    // node of one branch this leads to the first at the same level in the next; a branch without
    // such a node is passed over by another turn of the loop.
    for (;;) {
        TreeNode next = forward ? nextSibling(cur) : prevSibling(cur);
        while (!next) {
            cur = Tree::parentNode(cur);
            if (!cur)
                return nullptr;
            next = forward ? nextSibling(cur) : prevSibling(cur);
        }
        cur = next;
        if (Tree::nodeLevel(cur) == level)
            return cur;
        // Going backward enters the branch from its end, so that nodes come in exactly the reverse
        // order.
        if (TreeNode found = findBelow(cur, level, !forward))
            return found;
    }
}

} // namespace

TreeNode Tree::nextAtLevel(TreeNode node) { return stepAtLevel(node, true); }
TreeNode Tree::prevAtLevel(TreeNode node) { return stepAtLevel(node, false); }

TreeNode Tree::lastAtLevel(TreeNode node, int32_t level)
{
    if (!node)
        return nullptr;
    // A node already at or below the wanted level is returned itself. Otherwise the children are
    // searched from the last one, and branches without a match are skipped.
    if (nodeLevel(node) >= level)
        return node;
    for (int32_t i = childCount(node); i >= 1; --i) {
        if (TreeNode found = lastAtLevel(childNode(node, i), level))
            return found;
    }
    return nullptr;
}

// ---- marks, store flags, labels ----

bool Tree::nodeMarked(TreeNode node)
{
    if (!node || !header(node)->hasMarkWord)
        return false;
    // The mark is bit 0 of the record's first 32-bit word, so it is stored with the record.
    // setNodeMark leaves the other 31 bits alone.
    int32_t word;
    std::memcpy(&word, node, sizeof word);
    return (word & 1) != 0;
}

void Tree::setNodeMark(TreeNode node, bool on)
{
    if (!node || !header(node)->hasMarkWord)
        return;
    int32_t word;
    std::memcpy(&word, node, sizeof word);
    word = on ? (word | 1) : (word & ~1);
    std::memcpy(node, &word, sizeof word);
}

void Tree::setStoreFlag(TreeNode node, bool on)
{
    if (node)
        header(node)->storeFlag = on ? 1 : 0;
}

namespace {
bool hasLabelField(TreeNode node)
{
    // Records too short for the label field count as having none, so the label functions do not
    // read or write past their end.
    return node && TreeNodes::header(node)->recordSize >= TreeNodes::kLabelOffset + TreeNodes::kLabelSize;
}
} // namespace

QByteArray Tree::nodeLabel(TreeNode node)
{
    if (!hasLabelField(node))
        return QByteArray();
    const char* field = static_cast<const char*>(node) + TreeNodes::kLabelOffset;
    // The length is bounded by the field, so a label that fills it without a closing zero is read
    // correctly.
    return QByteArray(field, int(qstrnlen(field, TreeNodes::kLabelSize)));
}

QByteArray Tree::labelBytes(const QString& text)
{
    return text.toLatin1().left(TreeNodes::kLabelSize - 1);
}

void Tree::setNodeLabel(TreeNode node, const QByteArray& label)
{
    if (!hasLabelField(node))
        return;
    char* field = static_cast<char*>(node) + TreeNodes::kLabelOffset;
    // The whole field is cleared first: the bytes of a longer earlier label would otherwise stay
    // behind and change the sum that compareBranch takes. The last byte stays zero.
    std::memset(field, 0, TreeNodes::kLabelSize);
    std::memcpy(field, label.constData(), size_t(std::min(label.size(), TreeNodes::kLabelSize - 1)));
}

TreeNode Tree::findByLabel(const QByteArray& label) const
{
    if (label.isEmpty())
        return nullptr;
    for (int32_t i = 1; i <= rootChildCount(); ++i) {
        TreeNode node = rootChild(i);
        if (!hasLabelField(node))
            continue;
        const char* field = static_cast<const char*>(node) + TreeNodes::kLabelOffset;
        // Lengths are compared first, so "IV" does not match "IV2". Just the root's children are
        // searched, and the first match wins.
        if (qstrnlen(field, TreeNodes::kLabelSize) == uint(label.size())
            && std::memcmp(field, label.constData(), size_t(label.size())) == 0)
            return node;
    }
    return nullptr;
}

bool Tree::compareBranch(TreeNode a, TreeNode b)
{
    if (!a || !b)
        return false;
    if (childCount(a) != childCount(b) || nodeLevel(a) != nodeLevel(b))
        return false;
    // Records are compared by their word sums, and children in pairs by position. Header fields
    // other than level, child count and record size play no part.
    if (TreeBytes::SumWords32(a, header(a)->recordSize) != TreeBytes::SumWords32(b, header(b)->recordSize))
        return false;
    for (int32_t i = 1; i <= childCount(a); ++i) {
        if (!compareBranch(childNode(a, i), childNode(b, i)))
            return false;
    }
    return true;
}

// ---- walks ----

bool Tree::onMainThread() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object this is false, so the functions that refuse the main thread
    // then run.
    return app && QThread::currentThread() == app->thread();
}

bool Tree::travel(TreeNode node, const void* arg)
{
    if (!node)
        return false;
    // Parents are touched before their children, and the root is left out. arg goes to the start
    // node alone; the nodes below it get null.
    if (node != m_root)
        emit sigTouch(node, arg);
    const int32_t n = childCount(node);
    for (int32_t i = 1; i <= n; ++i) {
        TreeNode child = childNode(node, i);
        if (!child || nodeLevel(child) > 7 || !travel(child, nullptr))
            return false;
    }
    return true;
}

bool Tree::travelRev(TreeNode node, const void* arg)
{
    if (!node || nodeLevel(node) > 7)
        return false;
    // Touches children from last to first and then the node itself, the root included. With this
    // order a slot may remove the touched node without upsetting the indices still to come.
    for (int32_t i = childCount(node); i >= 1; --i) {
        TreeNode child = childNode(node, i);
        if (!child || !travelRev(child, nullptr))
            return false;
    }
    emit sigTouch(node, arg);
    return true;
}

bool Tree::travelUp(TreeNode node, const void* arg)
{
    if (!node)
        return false;
    // Touches the node and all its ancestors up to the root. The parent is read after the
    // emission, so a slot must not free the node.
    for (TreeNode n = node; n; n = parentNode(n))
        emit sigTouch(n, arg);
    return true;
}

bool Tree::travelUpTesting(TreeNode node, const void* arg)
{
    if (!node)
        return false;
    // Touches the node, then climbs as long as the ancestor has no marked node below it. A node
    // without parent is touched too, but the result is false.
    emit sigTouch(node, arg);
    TreeNode up = parentNode(node);
    if (!up)
        return false;
    while (up && !testChildMarks(up)) {
        emit sigTouch(up, arg);
        up = parentNode(up);
    }
    return true;
}

void Tree::travelCount(TreeNode node, QVariant& accumulator)
{
    if (!node)
        return;
    // The slots add to the one accumulator passed along by reference. An invalid QVariant means
    // that nothing is emitted.
    if (node != m_root && accumulator.isValid())
        emit sigCount(node, accumulator);
    for (int32_t i = 1; i <= childCount(node); ++i) {
        TreeNode child = childNode(node, i);
        if (!child || nodeLevel(child) > 7)
            return;
        travelCount(child, accumulator);
    }
}

bool Tree::travelTest(TreeNode node, bool* flag)
{
    // flag works both ways. On entry, true exempts the first node met other than the root;
    // afterwards true means that a slot has found a match, and the walk stops at once.
    if (!node || !flag)
        return false;
    if (node != m_root) {
        if (*flag) {
            *flag = false;   // the start node itself is not tested
        } else {
            emit sigTest(node, flag);
            if (*flag)
                return true;
        }
    }
    bool result = true;
    for (int32_t i = 1; i <= childCount(node); ++i) {
        TreeNode child = childNode(node, i);
        if (!child || nodeLevel(child) > 7)
            return false;
        result = travelTest(child, flag);
        if (*flag)
            return true;
    }
    return result;
}

bool Tree::testChildMarks(TreeNode node)
{
    if (onMainThread() || !node)
        return false;
    // The connection must be direct because travelTest reads the flag right after the emission. It
    // is removed by its own handle, so other receivers of sigTest stay connected.
    const QMetaObject::Connection c = connect(this, &Tree::sigTest, this, &Tree::testMark, kDirect);
    // The start node is exempt from the test; the root is never tested by the walk, so for
    // the root nothing must be exempted or its first child's own mark would be missed.
    bool flag = node != m_root;
    travelTest(node, &flag);
    disconnect(c);
    return flag;
}

void Tree::markClan(TreeNode node, bool on)
{
    if (onMainThread() || !node)
        return;
    connect(this, &Tree::sigTouch, this, on ? &Tree::mark : &Tree::unmark, kDirect);
    // travel leaves out the root, hence the extra emission for the start node. Any other start
    // node is touched twice.
    travel(node);
    emit sigTouch(node);
    if (on) {
        for (TreeNode up = parentNode(node); up; up = parentNode(up))
            emit sigTouch(up);
    } else {
        // An ancestor loses its mark just if nothing below it is marked any more. With two marked
        // children, unmarking one leaves the parent marked. The branch must be unmarked before
        // this test, or it would find its own marks.
        for (TreeNode up = parentNode(node); up && !testChildMarks(up); up = parentNode(up))
            emit sigTouch(up);
    }
    // Disconnects all receivers of sigTouch from this tree, not just the slot connected above.
    disconnect(this, &Tree::sigTouch, nullptr, nullptr);
}

void Tree::setStoreFlagRecursive(TreeNode node, bool on)
{
    if (!node)
        return;
    connect(this, &Tree::sigTouch, this, on ? &Tree::storeFlagTrue : &Tree::storeFlagFalse, kDirect);
    // travel does not touch the root, so starting there reaches the nodes below it but not the
    // root's own flag.
    travel(node);
    disconnect(this, &Tree::sigTouch, nullptr, nullptr);
}
