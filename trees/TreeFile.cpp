// The tree file: "eerT", level count, record sizes, then the records depth-first, each
// followed by the number of its stored children. All numbers little-endian.
#include "trees/Tree.h"

#include "base/ReplacingFile.h"
#include "trees/DiskSync.h"
#include "trees/TreeImage.h"
#include "trees/TreeLevel.h"
#include "trees/TreeReadAhead.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <thread>

#include <sched.h>
#include <unistd.h>

using TreeNodes::header;

namespace {

constexpr int32_t kMagic = 0x54726565;           // the bytes "eerT" read little-endian
constexpr char kMagicBytes[4] = {'e', 'e', 'r', 'T'};

// A node's file offset is 32 bits: records beyond it are written but never count as stored,
// so that append and replace can never aim at a wrong place.
int32_t storedOffset(int64_t pos)
{
    return pos > 0 && pos <= std::numeric_limits<int32_t>::max() ? int32_t(pos) : 0;
}

int32_t storedChildren(TreeNode node)
{
    int32_t n = 0;
    for (int32_t i = 1; i <= Tree::childCount(node); ++i)
        n += Tree::nodeStoreFlag(Tree::childNode(node, i)) ? 1 : 0;
    return n;
}

// Keeps every level's last written record, to be put back after a rewrite in place or a
// failed append.
struct LastWrittenSnapshot {
    explicit LastWrittenSnapshot(const Tree& tree)
    {
        for (int i = 0; i < tree.levelCount(); ++i)
            nodes.append(tree.level(i)->lastWritten);
    }
    void restore(const Tree& tree) const
    {
        for (int i = 0; i < tree.levelCount() && i < nodes.size(); ++i)
            tree.level(i)->lastWritten = nodes[i];
    }
    QVector<TreeNode> nodes;
};

constexpr qint64 kCopyBlock = 1 << 20;

// A new file beside `target` that replaces it by rename when complete, not flushed in between
// (QSaveFile always waits for the disk there). Removed unless committed.
class UnflushedReplacement
{
public:
    explicit UnflushedReplacement(const QString& target) : m_target(target) {}
    ~UnflushedReplacement()
    {
        if (m_opened && !m_committed)
            m_file.remove();
    }
    bool open()
    {
        // A name of its own per attempt: a file left by a killed program is never written into.
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_file.setFileName(QStringLiteral("%1.%2.new").arg(m_target).arg(::getpid() * 100 + attempt));
            m_opened = m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
            if (m_opened)
                return true;
            if (!m_file.exists())
                return false;
        }
        return false;
    }
    QFileDevice* device() { return &m_file; }
    bool commit()
    {
        const bool written = m_file.flush() && m_file.error() == QFileDevice::NoError;
        m_file.close();
        m_committed = written && ::rename(QFile::encodeName(m_file.fileName()).constData(),
                                          QFile::encodeName(m_target).constData()) == 0;
        return m_committed;
    }

private:
    QString m_target;
    QFile m_file;
    bool m_opened = false;
    bool m_committed = false;
};

// Takes the laid-out bytes of a whole tree file in order. As long as they equal the file on the
// disk nothing is written; from the first difference on they go to a new file, which starts
// with the equal part copied from the old one and replaces it only when complete, so that a
// failure leaves the previous version whole.
class SideFileSink
{
public:
    SideFileSink(const QString& path, bool flushOnCommit) : m_path(path), m_old(path), m_flush(flushOnCommit)
    {
        m_same = m_old.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool take(int64_t pos, const char* data, int64_t size)
    {
        if (m_same) {
            if (m_compare.size() < size)
                m_compare.resize(int(size));
            if (m_old.read(m_compare.data(), size) == size
                && std::memcmp(m_compare.constData(), data, size_t(size)) == 0)
                return true;
        }
        if (!m_diverted && !divert(pos))
            return false;
        return put(data, size);
    }
    // `end`: the end of the laid-out bytes. `unchanged`: the file held them already.
    bool finish(int64_t end, bool& unchanged)
    {
        unchanged = m_same && m_old.size() == end;
        if (unchanged)
            return true;
        // A longer old file has the new bytes in front.
        if (m_same && !divert(end))
            return false;
        if (m_saved)
            return m_saved->commit();
        return m_unflushed && m_unflushed->commit();
    }
    bool opened() const { return !m_failedOpen; }

private:
    bool divert(int64_t upTo)
    {
        m_same = false;
        bool opened = false;
        if (m_flush) {
            m_saved = std::make_unique<ReplacingFile>();
            opened = m_saved->open(m_path);
        } else {
            m_unflushed = std::make_unique<UnflushedReplacement>(m_path);
            opened = m_unflushed->open();
        }
        m_diverted = true;
        if (!opened) {
            m_failedOpen = true;
            return false;
        }
        if (upTo > 0 && !m_old.seek(0))
            return false;
        QByteArray block(int(qMin<int64_t>(kCopyBlock, qMax<int64_t>(upTo, 1))), Qt::Uninitialized);
        for (int64_t done = 0; done < upTo;) {
            const int64_t n = qMin<int64_t>(block.size(), upTo - done);
            if (m_old.read(block.data(), n) != n || !put(block.constData(), n))
                return false;
            done += n;
        }
        m_old.close();
        return true;
    }

    QString m_path;
    QFile m_old;
    bool m_same = false;
    bool m_failedOpen = false;
    bool m_flush = true;
    QByteArray m_compare;
    bool put(const char* data, int64_t size)
    {
        return m_saved ? m_saved->write(data, size) == size : m_unflushed->device()->write(data, size) == size;
    }

    std::unique_ptr<ReplacingFile> m_saved;   // flushed to the disk before it replaces the file
    std::unique_ptr<UnflushedReplacement> m_unflushed;
    bool m_diverted = false;
};

} // namespace


QIODevice* Tree::recordDevice() const
{
    if (m_writing)
        return m_writing;
    return m_file;
}

void Tree::bindStream()
{
    m_stream.setByteOrder(QDataStream::LittleEndian);
    QIODevice* device = recordDevice();
    if (device && m_stream.device() != device)
        m_stream.setDevice(device);
}

void Tree::closeFile()
{
    m_fileIsLayout = false;
    if (!m_file)
        return;
    if (m_ownFile) {
        m_file->flush();
        m_file->close();
        delete m_file;
    }
    for (TreeLevel* lvl : qAsConst(m_levels))
        lvl->lastWritten = nullptr;
    m_file = nullptr;
    m_ownFile = false;
    m_filePos = 0;
    m_stream.resetStatus();
    m_stream.setDevice(nullptr);
}

void Tree::dropBorrowedFile()
{
    m_file = nullptr;
    m_ownFile = false;
    m_filePos = 0;
    m_stream.resetStatus();
    m_stream.setDevice(nullptr);
}

void Tree::clearFileOffsets(TreeNode node)
{
    if (!node)
        return;
    header(node)->fileOffset = 0;
    for (int32_t i = 1; i <= childCount(node); ++i)
        clearFileOffsets(childNode(node, i));
}

// ---- writing ----

// Every write is laid out in memory first and leaves in large blocks: the records are written
// field by field, and a file takes that badly.
bool Tree::layOut(int64_t base, TreeNode branch, bool withHeader, const std::function<bool(int64_t, const char*, int64_t)>& sink,
                  bool recordOnly)
{
    if (!m_image)
        m_image = std::make_unique<TreeImage>();
    m_fileIsLayout = false;
    if (!m_image->start(base, sink))
        return false;
    m_writing = m_image.get();
    m_filePos = base;
    m_stream.resetStatus();
    m_stream.setDevice(m_image.get());
    m_stream.setByteOrder(QDataStream::LittleEndian);
    bool ok = (!withHeader || writeHeader()) && (recordOnly ? writeRecordAt(branch) : writeBranch(branch));
    ok = ok && m_stream.status() == QDataStream::Ok && m_image->end() == m_filePos;
    m_writing = nullptr;
    m_stream.resetStatus();
    m_stream.setDevice(nullptr);
    return m_image->finish() && ok;
}

void Tree::shiftFileOffsets(TreeNode node, int64_t delta)
{
    if (!node || !header(node)->storeFlag)
        return;
    header(node)->fileOffset = storedOffset(header(node)->fileOffset + delta);
    for (int32_t i = 1; i <= childCount(node); ++i)
        shiftFileOffsets(childNode(node, i), delta);
}

bool Tree::writeHeader()
{
    QIODevice* device = recordDevice();
    if (!device)
        return false;
    bindStream();
    m_stream.writeRawData(kMagicBytes, 4);
    m_stream << qint32(m_levels.size());
    for (TreeLevel* lvl : qAsConst(m_levels))
        m_stream << qint32(lvl->diskSize());
    m_filePos = device->pos();
    return m_stream.status() == QDataStream::Ok;
}

bool Tree::writeCount(int32_t count)
{
    m_stream << qint32(count);
    m_filePos += 4;
    return m_stream.status() == QDataStream::Ok;
}

bool Tree::writeRecordAt(TreeNode node)
{
    TreeLevel* lvl = level(nodeLevel(node));
    QIODevice* device = recordDevice();
    if (!lvl || !device)
        return false;
    const int64_t start = m_filePos;
    header(node)->fileOffset = storedOffset(start);
    ++m_recordsLaidOut;
    if (!lvl->writeRecord(node) || m_stream.status() != QDataStream::Ok)
        return false;
    lvl->lastWritten = node;
    const int64_t size = lvl->diskSize();
    if (size > 0) {
        // A level writer that strays from its size would shift every record behind it.
        if (device->pos() != start + size)
            return false;
        m_filePos += size;
    } else {
        m_filePos = device->pos();
    }
    keepRecordCopy(node);
    return true;
}

bool Tree::writeBranch(TreeNode node)
{
    if (!node)
        return false;
    if (!header(node)->storeFlag)
        return true;
    if (!writeRecordAt(node) || !writeCount(storedChildren(node)))
        return false;
    for (int32_t i = 1; i <= childCount(node); ++i) {
        if (!writeBranch(childNode(node, i)))
            return false;
    }
    return true;
}

bool Tree::save(const QString& path, bool keepLayout)
{
    m_fileIsLayout = false;
    if (!m_root)
        return false;
    const bool hadFile = m_file && m_ownFile;
    const QString target = hadFile ? m_file->fileName() : path;
    if (target.isEmpty())
        return false;
    auto fail = [this, &target](const char* text) {
        report(QString::fromLatin1(text).arg(target));
        clearFileOffsets(m_root);
        return false;
    };

    // The layout is compared with the file on the disk as it goes: a side file whose bytes are
    // already what the tree holds (most of them at every series' end) is kept as it is, saving
    // a rewrite, a flush to the disk and a rename.
    const bool unpushed = !hadFile || DiskSync::pending(m_file);
    // The copies describe the file this layout replaces; the layout makes them anew.
    ++m_copyGeneration;
    SideFileSink sink(target, m_commitFlush);
    bool ok = layOut(0, m_root, true, [&sink](int64_t pos, const char* data, int64_t size) {
        return sink.take(pos, data, size);
    });
    const int64_t end = m_filePos;
    const LastWrittenSnapshot written(*this);
    // Our own handle must be closed before the rename (it would block it on Windows).
    closeFile();
    bool unchanged = false;
    ok = ok && sink.finish(end, unchanged);
    if (!sink.opened())
        return fail("Error opening file: %1");
    if (!ok)
        return fail("Error writing file: %1");
    m_fileReplaced = m_fileReplaced || !unchanged;
    // What was just committed is on the disk (unless told not to flush); kept bytes may have
    // come from appends not yet pushed, and a saved tree is on the disk either way. Later
    // writes go to the handle in place, past any buffer of the device.
    auto file = std::make_unique<DiskSync::TrackedFile>(target);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return fail("Error opening file: %1");
    if (!m_commitFlush) {
        // Not pushed yet, whether replaced or kept: the next push takes it.
        file->markWritten();
    } else if (unchanged && unpushed && ::fsync(file->handle()) != 0) {
        return fail("Error writing file: %1");
    }
    m_file = file.release();
    m_ownFile = true;
    m_filePos = end;
    written.restore(*this);
    bindStream();
    m_fileIsLayout = keepLayout;
    return true;
}

bool Tree::saveToBundle(QFileDevice* bundleFile, int64_t offset, int64_t& bytesWritten, bool fromSavedFile)
{
    bytesWritten = 0;
    // The file just saved is the layout of the tree: its bytes serve as they are, since no
    // record depends on where the tree lies; only the records' positions move.
    const bool copy = fromSavedFile && m_fileIsLayout && m_file && m_ownFile && m_filePos > 0
                      && offset + m_filePos <= std::numeric_limits<int32_t>::max();
    m_fileIsLayout = false;
    if (!bundleFile || !bundleFile->isOpen() || !m_root || offset < 0)
        return false;
    bool ok = bundleFile->seek(offset);
    if (copy) {
        const LastWrittenSnapshot written(*this);
        const int64_t size = m_filePos;
        QByteArray block(int(qMin<int64_t>(kCopyBlock, size)), Qt::Uninitialized);
        for (int64_t done = 0; ok && done < size;) {
            const int64_t n = qMin<int64_t>(block.size(), size - done);
            ok = DiskSync::readAt(m_file, done, block.data(), n) && bundleFile->write(block.constData(), n) == n;
            done += n;
        }
        closeFile();
        shiftFileOffsets(m_root, offset);
        written.restore(*this);
        m_filePos = offset + size;
    } else {
        if (m_file && m_ownFile)
            closeFile();
        ok = ok && layOut(offset, m_root, true, [bundleFile](int64_t, const char* data, int64_t size) {
            return bundleFile->write(data, size) == size;
        });
    }
    bytesWritten = m_filePos - offset;
    dropBorrowedFile();
    return ok;
}

// ---- reading ----

bool Tree::readHeader(int64_t offset)
{
    if (!m_file)
        return false;
    if (offset > 0 && !m_file->seek(offset))
        return false;
    m_magic = 0;
    m_fileLevels = 0;
    std::fill(std::begin(m_fileSizes), std::end(m_fileSizes), 0);
    bindStream();
    const QString fileName = m_file->fileName();

    char magic[4] = {};
    const int got = m_stream.readRawData(magic, 4);
    m_magic = got == 4 ? qFromLittleEndian<qint32>(magic) : 0;
    if (m_magic != kMagic) {
        // Only a file that starts with the marker in the other byte order is one of the other
        // format; an empty, cut or zeroed file (as a full disk or a crash leaves one) is damaged.
        if (got == 4 && m_magic == qbswap(kMagic))
            report(QStringLiteral("Sorry, 'PowerPC' file format is not supported: %1 %2")
                       .arg(fileName,
                            QStringLiteral("\nYou might use legacy Quellograph to convert this file to 'Intel' format!")));
        else if (got < 4)
            report(QStringLiteral("Tree file is damaged: %1 is empty or cut short before its header.").arg(fileName));
        else
            report(QStringLiteral("Tree file is damaged: %1 does not begin with a tree header.").arg(fileName));
        return false;
    }
    qint32 count = -1;
    m_stream >> count;
    if (m_stream.status() != QDataStream::Ok || count < 0 || count > TreeNodes::kMaxLevels) {
        report(QStringLiteral("Found with illegal 'Tree'-Level: ") + fileName);
        return false;
    }
    m_fileLevels = count;
    for (int i = 0; i < count; ++i) {
        qint32 size = 0;
        m_stream >> size;
        m_fileSizes[i] = size;
    }
    if (m_stream.status() != QDataStream::Ok) {
        report(QStringLiteral("Tree file header is truncated: %1").arg(fileName));
        return false;
    }
    m_filePos = m_file->pos();
    return true;
}

bool Tree::openHeader(const QString& path)
{
    closeFile();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return false;
    m_file = file.release();
    m_ownFile = true;
    m_stream.resetStatus();
    bindStream();
    if (!readHeader(0)) {
        closeFile();
        return false;
    }
    return true;
}

int32_t Tree::readVersion(bool close)
{
    if (!m_file)
        return 0;
    char word[4];
    const qint64 got = m_file->peek(word, 4);
    // A load that follows keeps the handle whose header was just read, instead of opening the
    // file a second time.
    m_headerKept = close && m_keepHeaderFile && m_ownFile && got == 4;
    if (close && !m_headerKept)
        closeFile();
    if (got == 4) {
        const int32_t v = qFromLittleEndian<qint32>(word);
        if (v > 0)
            m_version = v;
    }
    return m_version;
}

bool Tree::checkLevels()
{
    if (m_fileLevels < 0 || m_fileLevels != m_levels.size()) {
        report(QStringLiteral("Tree-Level mismatch: found %1, expected %2")
                   .arg(m_fileLevels).arg(m_levels.size()));
        return false;
    }
    bool ok = true;
    for (int i = 0; i < m_levels.size(); ++i) {
        if (!m_levels[i]->acceptsSize(m_fileSizes[i])) {
            report(QStringLiteral("Tree level mismatch: %1 bytes found, bytes required: %2")
                       .arg(m_fileSizes[i]).arg(m_levels[i]->diskSize()));
            ok = false;
        }
    }
    return ok;
}

bool Tree::checkTreeFile(const QString& path)
{
    if (!openHeader(path))
        return false;
    const int32_t found = readVersion(true);
    if (!hasVersion(found)) {
        report(QStringLiteral("Tree version mismatch: %1, expected %2 (%3)")
                   .arg(found).arg(m_versions.isEmpty() ? 0 : m_versions.first()).arg(path));
        return false;
    }
    return checkLevels();
}

TreeNode Tree::loadBranch(int levelIndex)
{
    TreeLevel* lvl = level(levelIndex);
    if (!lvl || !m_file)
        return nullptr;
    const bool fills = lvl->readerFillsRecord();
    TreeNode record = takeRecord(levelIndex, !fills);
    if (!record)
        return nullptr;
    if (!fills) {
        lvl->setRecordIsZero(true); // fresh from newRecord
        lvl->initRecord(record);
        lvl->setRecordIsZero(false);
    }
    enterWindow();
    const int64_t start = readPosition();
    const int32_t declared = fileLevelSize(levelIndex);
    // The reader must end where the file says the record ends, or everything behind it
    // would be read shifted.
    // A reader that took the stream has left the window: only then can the stream have failed.
    bool ok = lvl->readRecord(record) && (m_windowActive || m_stream.status() == QDataStream::Ok)
              && (declared <= 0 || readPosition() == start + declared);
    qint32 count = 0;
    if (ok) {
        m_filePos = readPosition();
        if (m_windowActive) {
            const char* word = takeBytes(4);
            ok = word != nullptr;
            count = ok ? qFromLittleEndian<qint32>(word) : 0;
        } else {
            m_stream >> count;
            ok = m_stream.status() == QDataStream::Ok;
        }
    }
    if (!ok) {
        report(QStringLiteral("error loading record at level %1").arg(levelIndex));
        freeNode(record);
        return nullptr;
    }
    m_filePos += 4;
    if (count < 0) {
        report(QStringLiteral("Found illegal number of child records: %1").arg(count));
        freeNode(record);
        return nullptr;
    }
    if (levelIndex == m_levels.size() - 1)
        return record;
    if (count > 0) {
        // The child list is sized once instead of growing child by child; a damaged count
        // reserves no more than a bounded list (it fails when its children run out).
        constexpr int32_t kReserveAtMost = 4096;
        std::vector<TreeNode>* list = nullptr;
        if (m_spareLists.empty()) {
            list = new std::vector<TreeNode>();
        } else {
            list = m_spareLists.back();
            m_spareLists.pop_back();
        }
        header(record)->children = list;
        list->reserve(size_t(std::min(count, kReserveAtMost)));
    }
    // Each child goes to the end of a list that holds all before it: the general entry, with
    // its position checks, is not needed.
    TreeNodes::NodeHeader* h = header(record);
    for (int32_t i = 1; i <= count; ++i) {
        TreeNode child = loadBranch(levelIndex + 1);
        if (!child) {
            emit sigMess(QStringLiteral("### error entering child vector in Tree::loadBranch: "));
            freeBranch(record);
            return nullptr;
        }
        h->children->push_back(child);
        h->childCount = i;
        TreeNodes::NodeHeader* c = header(child);
        c->position = i;
        c->parent = record;
    }
    return record;
}

bool Tree::loadRoot()
{
    // Built to the side: the tree in memory is replaced only by a complete read.
    m_windowOn = true;
    m_readAheadOn = true;
    m_windowReads = 0;
    m_placing = true;
    // However the load ends, its reading thread ends with it.
    struct StopReading {
        std::unique_ptr<TreeReadAhead>& reader;
        ~StopReading() { reader.reset(); }
    } stopReading{m_readAhead};
    TreeNode root = loadBranch(0);
    endPlacing();
    leaveWindow();
    m_readAhead.reset();
    m_readAheadOn = false;
    m_windowOn = false;
    m_window = QByteArray();
    m_windowData = nullptr;
    if (!root)
        return false;   // its blocks went with their last nodes
    freeTree(m_root, m_blocks);
    // Blocks of the old tree held by nodes outside it stay listed until their last node goes.
    m_blocks.insert(m_blocks.end(), m_newBlocks.begin(), m_newBlocks.end());
    m_newBlocks.clear();
    m_root = root;
    header(m_root)->parent = nullptr;
    header(m_root)->position = 1;
    return true;
}

// ---- the read window ----

namespace {
constexpr int64_t kWindowSize = 256 * 1024;
// A tree read ahead on a thread: one that has needed this many windows read in turn, with at
// least this much file behind them. A small tree, alone or in front of a bundle's data, is
// read without a thread and without reading far past its end.
constexpr int kReadAheadAfter = 2;
constexpr int64_t kReadAheadFrom = 512 * 1024;

bool SeveralCores()
{
#ifdef __linux__
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
        return CPU_COUNT(&cores) > 1;
#endif
    return std::thread::hardware_concurrency() != 1;
}
} // namespace

void Tree::enterWindow()
{
    if (!m_windowOn || m_windowActive || !m_file)
        return;
    m_windowBase = m_file->pos();
    m_windowLength = 0;
    m_windowPos = 0;
    m_windowActive = true;
}

void Tree::leaveWindow()
{
    if (!m_windowActive)
        return;
    m_windowActive = false;
    // A reader that takes the stream reads on from the file: the thread stops for good, as
    // starting it again for every record would cost more than it saves.
    if (m_readAhead) {
        m_readAhead.reset();
        m_readAheadOn = false;
    }
    // The file has been read ahead; a stream reader continues where the records do. Nothing
    // read ahead (a tree of stream readers): the file stands there already, and its own buffer
    // is kept.
    if (m_file && m_windowLength > 0)
        m_file->seek(m_windowBase + m_windowPos);
}

int64_t Tree::devicePosition() const
{
    const QIODevice* device = recordDevice();
    return device ? device->pos() : 0;
}

const char* Tree::takeBytesRefilling(int64_t n)
{
    if (!m_windowActive || n < 0)
        return nullptr;
    if (n > m_windowLength - m_windowPos && !fillWindow(n))
        return nullptr;
    const char* p = m_windowData + m_windowPos;
    m_windowPos += n;
    return p;
}

void Tree::startReadAhead()
{
    m_readAheadOn = false;   // one try per load
    // The thread reads the handle past the device: nothing may wait in the device's write
    // buffer, and a small file is read faster without it.
    const int64_t from = m_windowBase + m_windowLength;
    if (!m_file || m_file->handle() < 0 || m_file->bytesToWrite() > 0 || m_file->size() - from < kReadAheadFrom)
        return;
    // With one core to run on, the thread's copy cannot overlap the decoding: it only adds a
    // thread start and a switch per chunk.
    if (!SeveralCores())
        return;
    m_readAhead = TreeReadAhead::start(m_file->handle(), from);
}

bool Tree::fillWindow(int64_t n)
{
    const int64_t kept = m_windowLength - m_windowPos;
    if (m_readAheadOn && m_windowReads >= kReadAheadAfter && n <= TreeReadAhead::kCarry)
        startReadAhead();
    if (m_readAhead) {
        if (n <= TreeReadAhead::kCarry) {
            int64_t length = 0;
            const char* data = m_readAhead->next(m_windowData + m_windowPos, kept, length);
            if (!data)
                return false;
            m_windowBase += m_windowPos;
            m_windowPos = 0;
            m_windowData = data;
            m_windowLength = length;
            return m_windowLength >= n;
        }
        // A record larger than what moves from chunk to chunk: its bytes not yet taken move
        // into the own window, and the file is read here on from where the thread stood.
        const int64_t capacity = std::max(kWindowSize, n);
        if (capacity > std::numeric_limits<int>::max())
            return false;
        if (m_window.size() < capacity)
            m_window.resize(int(capacity));
        if (kept > 0)
            std::memcpy(m_window.data(), m_windowData + m_windowPos, size_t(kept));
        m_readAhead.reset();
        m_windowBase += m_windowPos;
        m_windowPos = 0;
        m_windowData = m_window.constData();
        m_windowLength = kept;
        if (!m_file->seek(m_windowBase + m_windowLength))
            return false;
        return readIntoWindow(n);
    }
    // Bytes not yet taken move to the front; the rest of the window is read behind them.
    const int64_t capacity = std::max(kWindowSize, n);
    if (capacity > std::numeric_limits<int>::max())
        return false;
    if (m_window.size() < capacity)
        m_window.resize(int(capacity));
    char* data = m_window.data();
    if (kept > 0 && m_windowPos > 0)
        std::memmove(data, data + m_windowPos, size_t(kept));
    m_windowBase += m_windowPos;
    m_windowPos = 0;
    m_windowData = data;
    m_windowLength = kept;
    return readIntoWindow(n);
}

bool Tree::readIntoWindow(int64_t n)
{
    ++m_windowReads;
    char* data = m_window.data();
    while (m_windowLength < n) {
        const qint64 got = m_file->read(data + m_windowLength, m_window.size() - m_windowLength);
        if (got <= 0)
            return false;
        m_windowLength += got;
    }
    return true;
}

bool Tree::loadFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    closeFile();
    m_keepHeaderFile = true;
    m_headerKept = false;
    const bool checked = load(path);
    m_keepHeaderFile = false;
    // The check's handle serves when it is still the one whose header the check read.
    const bool kept = checked && m_headerKept && m_file && m_ownFile && m_file->isOpen()
                      && m_file->fileName() == path;
    m_headerKept = false;
    if (!checked) {
        closeFile();
        return false;
    }
    if (!kept) {
        closeFile();
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            report(QStringLiteral("Error opening file: ") + path);
            return false;
        }
        m_file = file.release();
        m_ownFile = true;
    }
    m_stream.resetStatus();
    bindStream();
    m_loadedEnd = 0;
    const bool ok = (kept || (readHeader(0) && checkLevels())) && loadRoot();
    if (ok)
        m_loadedEnd = m_filePos;
    closeFile();
    // The level and record checks say what is wrong, not where: the file is named.
    if (!ok)
        report(QStringLiteral("Error loading file: ") + path);
    return ok;
}

bool Tree::loadFromBundle(QFileDevice* bundleFile, int64_t offset)
{
    if (!bundleFile || !bundleFile->isOpen() || bundleFile->fileName().isEmpty() || offset < 0)
        return false;
    if (m_file && m_ownFile)
        closeFile();
    m_file = bundleFile;
    m_ownFile = false;
    m_filePos = offset;
    m_stream.resetStatus();
    bool ok = m_file->seek(offset);
    bindStream();
    ok = ok && readHeader(offset);
    if (ok) {
        char word[4];
        if (m_file->peek(word, 4) == 4) {
            const int32_t v = qFromLittleEndian<qint32>(word);
            if (v > 0)
                m_version = v;
        }
        ok = checkLevels() && loadRoot();
    }
    dropBorrowedFile();
    return ok;
}

// ---- incremental updates ----

bool Tree::canAppend(TreeNode node, bool& allowed) const
{
    allowed = false;
    if (!node || !parentNode(node))
        return false;
    if (m_filePos > 0 && isStored(node))
        return false;
    allowed = m_filePos > 0 && nodeLevel(node) > 0 && isStored(parentNode(node)) && m_file;
    return true;
}

bool Tree::append(TreeNode node)
{
    if (!node || !parentNode(node))
        return false;
    bool allowed = false;
    if (!canAppend(node, allowed))
        return false;
    if (!allowed) {
        report(QStringLiteral("Tree::append: not allowed"));
        return false;
    }
    // New records go to the end of the file, which continues the stored pre-order only
    // under the path of the last written record: the parent and each of its ancestors must
    // be the last record written on their level.
    TreeNode parent = parentNode(node);
    for (TreeNode n = parent; n; n = parentNode(n)) {
        TreeLevel* lvl = level(nodeLevel(n));
        if (!lvl || lvl->lastWritten != n) {
            report(QStringLiteral("Tree::append: illegal parent"));
            return false;
        }
    }
    for (int32_t i = nodeIndex(node); i <= childCount(parent); ++i) {
        TreeNode sibling = childNode(parent, i);
        if (sibling && i > nodeIndex(node) && isStored(sibling))
            continue;   // already in the file: a second copy would come back on reading
        if (!sibling || !appendBranch(sibling))
            return false;
    }
    return m_file->flush();
}

bool Tree::appendBranch(TreeNode node)
{
    if (!m_file || !node)
        return false;
    if (!nodeStoreFlag(node)) {
        report(QStringLiteral("Tree::appendBranch: node has StoreFlag cleared!"));
        return false;
    }
    TreeNode parent = parentNode(node);
    if (!parent) {
        report(QStringLiteral("Tree::appendBranch: no parent node !"));
        return false;
    }
    TreeLevel* parentLevel = level(nodeLevel(parent));
    if (!parentLevel || parentLevel->diskSize() <= 0)
        return false;

    // The branch goes to the end first and is counted in its parent only when complete:
    // a failure leaves unreferenced bytes behind the data, never a count without its branch.
    // The count is the only word read; it is updated in place.
    const int64_t end = m_filePos;
    const LastWrittenSnapshot written(*this);
    const int64_t countPos = int64_t(nodeFileOffset(parent)) + parentLevel->diskSize();
    char word[4];
    QFileDevice* file = m_file;
    bool ok = layOut(end, node, false,
                     [file](int64_t pos, const char* data, int64_t size) {
                         return DiskSync::writeAt(file, pos, data, size);
                     })
              && DiskSync::readAt(m_file, countPos, word, 4);
    if (ok) {
        const qint32 count = qFromLittleEndian<qint32>(word);
        qToLittleEndian<qint32>(count + 1, word);
        ok = count >= 0 && DiskSync::writeAt(m_file, countPos, word, 4);
    }
    if (!ok) {
        // The part of the branch that reached the file is cut off again (a full disk leaves
        // one there): the file ends with its last whole record, as a reader expects.
        const int why = errno;
        if (m_file->size() > end)
            m_file->resize(end);
        errno = why;
        clearFileOffsets(node);
        written.restore(*this);
        m_filePos = end;
        m_stream.resetStatus();
        return false;
    }
    return true;
}

bool Tree::verifyStoredBranch(TreeNode node, int64_t& expected)
{
    TreeLevel* lvl = level(nodeLevel(node));
    if (!lvl || lvl->diskSize() <= 0 || nodeFileOffset(node) != expected)
        return false;
    const int64_t countPos = expected + lvl->diskSize();
    char word[4];
    if (!DiskSync::readAt(m_file, countPos, word, 4) || qFromLittleEndian<qint32>(word) != storedChildren(node))
        return false;
    expected = countPos + 4;
    for (int32_t i = 1; i <= childCount(node); ++i) {
        TreeNode child = childNode(node, i);
        if (!child)
            return false;
        if (nodeStoreFlag(child) && !verifyStoredBranch(child, expected))
            return false;
    }
    return true;
}

bool Tree::replace(TreeNode node)
{
    if (!node || !m_file)
        return false;
    if (m_filePos <= 0 || !isStored(node) || !nodeStoreFlag(node)) {
        report(QStringLiteral("Tree::replace: node never stored!"));
        return false;
    }
    // Rewriting in place is only sound when the branch still has the stored shape; a grown
    // branch would overwrite the records behind it.
    const int64_t at = nodeFileOffset(node);
    int64_t expected = at;
    if (!verifyStoredBranch(node, expected)) {
        report(QStringLiteral("Tree::replace: branch differs from the stored one!"));
        return false;
    }
    const int64_t end = m_filePos;
    const LastWrittenSnapshot written(*this);
    // The layout puts every record where it is stored; it must end where the stored branch
    // does, which the shape check has made sure of before anything is written.
    QFileDevice* file = m_file;
    const bool ok = layOut(at, node, false, [file, expected](int64_t pos, const char* data, int64_t size) {
        return pos + size <= expected && DiskSync::writeAt(file, pos, data, size);
    }) && m_filePos == expected;
    // The end of the data and the append path are those of the file, not of the rewrite.
    m_filePos = end;
    written.restore(*this);
    return ok;
}

// ---- writing what changed ----

void Tree::setKeepRecordCopies(bool on)
{
    m_keepRecordCopies = on;
    ++m_copyGeneration;
}

namespace {
// A copy: the generation it was made in, then the record's bytes.
constexpr size_t kCopyHead = sizeof(uint64_t);
} // namespace

void Tree::keepRecordCopy(TreeNode node)
{
    if (!m_keepRecordCopies || nodeFileOffset(node) <= 0)
        return;
    TreeNodes::NodeHeader* h = header(node);
    const size_t size = size_t(std::max<int32_t>(h->recordSize, 0));
    if (!h->writtenCopy) {
        h->writtenCopy = std::malloc(kCopyHead + size);
        if (!h->writtenCopy)
            return;   // no copy: the next write of this tree is a whole save
        m_madeRecordCopies = true;
    }
    char* copy = static_cast<char*>(h->writtenCopy);
    std::memcpy(copy, &m_copyGeneration, kCopyHead);
    std::memcpy(copy + kCopyHead, node, size);
}

bool Tree::hasRecordCopy(TreeNode node) const
{
    const void* copy = header(node)->writtenCopy;
    uint64_t generation = 0;
    if (copy)
        std::memcpy(&generation, copy, kCopyHead);
    return copy && generation == m_copyGeneration;
}

bool Tree::recordChanged(TreeNode node) const
{
    const TreeNodes::NodeHeader* h = header(node);
    ++m_recordsCompared;
    return h->recordSize > 0
           && std::memcmp(static_cast<const char*>(h->writtenCopy) + kCopyHead, node, size_t(h->recordSize)) != 0;
}

// What saveChanges writes: the stored records edited since, and the new branches, in the order
// a whole layout would write them.
struct Tree::ChangePlan {
    int64_t expected = 0;            // where a whole layout puts the next stored record
    bool inNewPart = false;          // a new branch has been met: nothing stored may follow
    std::vector<TreeNode> changed;   // stored records whose memory differs from their copy
    std::vector<TreeNode> appended;  // roots of new branches, each under a stored parent
};

namespace {
bool BranchHasStored(TreeNode node)
{
    if (!Tree::nodeStoreFlag(node))
        return false;
    if (Tree::isStored(node))
        return true;
    for (int32_t i = 1; i <= Tree::childCount(node); ++i) {
        if (BranchHasStored(Tree::childNode(node, i)))
            return true;
    }
    return false;
}
} // namespace

// Walks the tree in the order of a whole layout. The file can be brought up to date in place
// only when every stored record of it stands where the layout puts it, each written since the
// last whole save (a copy is kept), and the new branches come behind all of them. The walk
// reads the node headers directly: it visits every node of the tree at every write.
bool Tree::planChanges(TreeNode node, ChangePlan& plan) const
{
    if (!node)
        return false;
    const TreeNodes::NodeHeader* h = header(node);
    if (!h->storeFlag)
        return true;   // neither in the layout nor, from now on, where the file needs it
    TreeLevel* lvl = level(h->level);
    if (!lvl || lvl->diskSize() <= 0)
        return false;
    if (h->fileOffset <= 0) {
        if (node == m_root)
            return false;
        plan.inNewPart = true;
        plan.appended.push_back(node);
        for (int32_t i = 1; i <= h->childCount; ++i) {
            if (BranchHasStored(childNode(node, i)))
                return false;
        }
        return true;
    }
    // A stale position (a record dropped since and another written there) has no copy:
    // copies are only of records written since the last whole save.
    if (plan.inNewPart || h->fileOffset != plan.expected || !hasRecordCopy(node))
        return false;
    if (recordChanged(node))
        plan.changed.push_back(node);
    plan.expected += lvl->diskSize() + 4;
    if (h->childCount > 0 && (!h->children || h->children->size() < size_t(h->childCount)))
        return false;
    for (int32_t i = 0; i < h->childCount; ++i) {
        if (!planChanges((*h->children)[size_t(i)], plan))
            return false;
    }
    return true;
}

bool Tree::rewriteRecord(TreeNode node)
{
    TreeLevel* lvl = level(nodeLevel(node));
    if (!lvl || !m_file)
        return false;
    const int64_t at = nodeFileOffset(node);
    const int64_t size = lvl->diskSize();
    const int64_t end = m_filePos;
    const LastWrittenSnapshot written(*this);
    // The record alone: its child count and every record around it stay as they are.
    QFileDevice* file = m_file;
    const bool ok = layOut(at, node, false,
                           [file, at, size](int64_t pos, const char* data, int64_t n) {
                               return pos >= at && pos + n <= at + size && DiskSync::writeAt(file, pos, data, n);
                           },
                           true)
                    && m_filePos == at + size;
    m_filePos = end;
    written.restore(*this);
    return ok;
}

bool Tree::writeChanges(const ChangePlan& plan)
{
    for (TreeNode node : plan.changed) {
        if (!rewriteRecord(node))
            return false;
    }
    for (TreeNode node : plan.appended) {
        // The end of the file continues the stored order only under the records written last.
        for (TreeNode n = parentNode(node); n; n = parentNode(n)) {
            TreeLevel* lvl = level(nodeLevel(n));
            if (!lvl || lvl->lastWritten != n)
                return false;
        }
        if (!appendBranch(node))
            return false;
    }
    return true;
}

bool Tree::saveChanges(const QString& path, bool keepLayout)
{
    const bool ownFile = m_keepRecordCopies && m_root && m_file && m_ownFile && m_filePos > 0 && !path.isEmpty()
                         && QFileInfo(m_file->fileName()).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
    if (!ownFile)
        return save(path, keepLayout);
    ChangePlan plan;
    plan.expected = 8 + 4 * int64_t(m_levels.size());
    // The stored records must end where the file's data does: one dropped from the end would
    // otherwise stay in it.
    if (!planChanges(m_root, plan) || plan.expected != m_filePos)
        return save(path, keepLayout);
    if (!plan.changed.empty() || !plan.appended.empty()) {
        m_fileIsLayout = false;
        // A write that fails half-way is mended by the whole save, which replaces the file.
        if (!writeChanges(plan) || !m_file->flush())
            return save(path, keepLayout);
    }
    m_fileIsLayout = keepLayout;
    return true;
}
