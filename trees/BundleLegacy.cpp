// The bundle's plain entries for the core, appending recorded nodes to the side files, and
// the conversion of amplifier states kept in the series records of version-0 files.
#include "trees/Bundle.h"
#include "trees/DiskSync.h"

#include "app/FileSelect.h"
#include "base/LegacyText.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/TreeLevel.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

void CopyOut(char* text, int32_t capacity, const QString& value)
{
    if (!text || capacity <= 0)
        return;
    const QByteArray bytes = value.toLatin1();
    const int n = qMin(bytes.size(), int(capacity) - 1);
    std::memcpy(text, bytes.constData(), size_t(n));
    text[n] = 0;
}

// The tree can append the node at the end of its file: the parent and each ancestor are the
// last records written on their levels.
bool AppendableInPlace(Tree* tree, TreeNode node)
{
    bool allowed = false;
    if (!tree->canAppend(node, allowed) || !allowed)
        return false;
    for (TreeNode n = Tree::parentNode(node); n; n = Tree::parentNode(n)) {
        TreeLevel* lvl = tree->level(Tree::nodeLevel(n));
        if (!lvl || lvl->lastWritten != n)
            return false;
    }
    return true;
}

} // namespace

bool Bundle::prepareAppend(TreeNode node)
{
    if (!node)
        return false;
    TreeNode parent = Tree::parentNode(node);
    bool allowed = false;
    if (!m_puls->canAppend(node, allowed))
        return false;
    if (parent && Tree::nodeIndex(parent) == 1 && Tree::childCount(parent) <= 1 && allowed)
        return true;
    if (AppendableInPlace(m_puls, node))
        return true;
    // Rewrite the side files without the node; its parent is then the last record written.
    const bool flag = Tree::nodeStoreFlag(node);
    m_puls->setStoreFlag(node, false);
    const bool ok = saveTreeFiles();
    m_puls->setStoreFlag(node, flag);
    if (!ok)
        error(QStringLiteral("Bundle: 1!"));
    return ok;
}

bool Bundle::replaceTrace(TreeNode node, bool report)
{
    if (!m_storing || !m_file.opened || m_readOnly || m_puls->isEmpty())
        return true;
    if (m_puls->replace(node))
        return true;
    if (report)
        error(QStringLiteral("Bundle: error replacing trace! "));
    return false;
}

QString Bundle::TakeWriteFailure(int* storedSweeps)
{
    Bundle* b = current();
    if (!b)
        return {};
    if (storedSweeps)
        *storedSweeps = b->m_failureStored;
    const QString why = b->m_writeFailure;
    b->m_writeFailure.clear();
    return why;
}

void Bundle::NoteWriteFailure(TreeNode sweep, const QString& why)
{
    Bundle* b = current();
    if (!b || !b->m_writeFailure.isEmpty())
        return;
    b->m_writeFailure = why;
    // The sweeps before it went to the file one by one, each whole before the next.
    b->m_failureStored = sweep ? qMax(0, Tree::nodeIndex(sweep) - 1) : 0;
    // Samples the data file's buffer still holds will never reach the disk, and the file would
    // try again to write them before every read: the stored sweeps could not be shown or
    // exported any more. The file is opened again without them.
    QFile* data = b->m_file.opened ? b->m_file.file : nullptr;
    if (data && data->isOpen() && data->bytesToWrite() > 0) {
        const QIODevice::OpenMode mode = data->openMode() & ~QIODevice::Truncate;
        data->close();
        if (!data->open(mode))
            b->error(QStringLiteral("Bundle: the data file could not be opened again: %1").arg(b->m_path));
    }
}

bool Bundle::AppendSweep(TreeNode group, TreeNode series, TreeNode sweep, bool replace)
{
    Bundle* b = current();
    if (!b || !b->m_storing || !group || !series || !sweep || !b->m_file.opened)
        return true;
    PulsTree* t = b->m_puls;
    // The samples reach the file before the tree records that claim them; records of samples
    // that are not there would make the file claim data it does not hold.
    if (!IOFile::flush(&b->m_file)) {
        const int error = errno;
        QString why = b->m_file.file ? b->m_file.file->errorString() : QString();
        if (error != 0 && (why.isEmpty() || why == QLatin1String("Unknown error")))
            why = QString::fromLocal8Bit(std::strerror(error));
        NoteWriteFailure(sweep, QStringLiteral("the samples could not be written to %1: %2").arg(b->m_path, why));
        b->error(QStringLiteral("Bundle::appendSweep: unable to write the samples of the sweep: %1").arg(why));
        return false;
    }
    // A node that cannot be appended in place is stored by rewriting the side file: a sweep
    // reported stored must be in it.
    auto appendOrSave = [b, t, sweep](TreeNode node, const char* failure) {
        if (b->prepareAppend(node) && t->append(node))
            return true;
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (b->saveTreeFiles())
            return true;
        NoteWriteFailure(sweep, QStringLiteral("the records could not be written to %1: %2")
                                    .arg(b->sidePath(QStringLiteral(".pul")), why));
        b->error(QString::fromLatin1(failure));
        return false;
    };
    const bool firstGroupSingle = Tree::nodeIndex(group) == 1 && Tree::childCount(group) <= 1;
    if (!Tree::isStored(series)) {
        if (firstGroupSingle) {
            if (b->saveTreeFiles())
                return true;
            NoteWriteFailure(sweep, QStringLiteral("the records could not be written to %1").arg(b->sidePath(QStringLiteral(".pul"))));
            return false;
        }
        if (Tree::nodeStoreFlag(series)) {
            // The previous series has ended: it goes to the disk before the next one starts
            // (its end waited for that already; anything since is queued on the flusher, so
            // that the first sweep does not wait for the disk).
            b->syncFiles(true);
            // The states, solutions, methods and markers the series refers to are in their
            // side files before the series is: a series found after a kill finds them too.
            // A series prepared before its board started has them there already. What changed
            // in them since goes with the series' end, as what changes during any later sweep
            // does: finding that out here would walk every side record of the file between the
            // first two sweeps, a gap that then grows with the file.
            if (series != b->m_preparedSeries)
                b->saveSeriesSideFiles(true);
            b->m_preparedSeries = nullptr;
            if (!appendOrSave(series, "Bundle::appendSweep: unable to add series!"))
                return false;
            // The series' sequence goes with it; one that cannot be appended is saved whole.
            StimBndl* stim = b->m_stim;
            TreeNode sequence = stim->rootChild(Puls::series(series)->StimIndex);
            if (sequence && !Tree::isStored(sequence) && !stim->appendSequence(Puls::series(series)->StimIndex))
                stim->save(b->sidePath(stim->extension));
        }
        return true;
    }
    if (replace) {
        if (!t->replace(series) && !b->saveTreeFiles()) {
            b->error(QStringLiteral("Bundle::appendSweep: unable to replace series!"));
            return false;
        }
        return true;
    }
    if (Tree::nodeStoreFlag(sweep) && !Tree::isStored(sweep))
        return appendOrSave(sweep, "Bundle::appendSweep: unable to add sweep!");
    if (sweep == b->m_runningSweep && Tree::nodeStoreFlag(sweep) && !t->replace(sweep) && !b->saveTreeFiles()) {
        b->error(QStringLiteral("Bundle::appendSweep: unable to replace sweep!"));
        return false;
    }
    return true;
}

void Bundle::SyncSeries()
{
    Bundle* b = current();
    if (!b || !b->m_storing || !b->m_file.opened || b->m_readOnly || b->m_path.isEmpty())
        return;
    IOFile::flush(&b->m_file);
    b->m_preparedSeries = nullptr;
    b->saveSeriesSideFiles();
    if (!b->syncFiles())
        b->error(QStringLiteral("Bundle: the series could not be written to the disk: %1").arg(b->m_path));
}

void Bundle::PrepareSeries(TreeNode group, TreeNode series)
{
    Bundle* b = current();
    if (!b)
        return;
    b->m_preparedSeries = nullptr;
    if (!b->m_storing || !group || !series || !b->m_file.opened || b->m_readOnly || b->m_path.isEmpty())
        return;
    // The same series AppendSweep puts in place beside the others (the first of a single
    // first group saves every tree instead).
    const bool firstGroupSingle = Tree::nodeIndex(group) == 1 && Tree::childCount(group) <= 1;
    if (Tree::isStored(series) || firstGroupSingle || !Tree::nodeStoreFlag(series))
        return;
    IOFile::flush(&b->m_file);
    // The flushes go to the flusher in this order: the board starts without waiting for the
    // disk, and the series' end waits for them.
    b->syncFiles(true);
    b->m_preparedSeries = b->saveSeriesSideFiles(true) ? series : nullptr;
    // The side files just replaced have their folder entries pushed too.
    b->syncFiles(true);
}

bool Bundle::KeepRunningSweep(TreeNode group, TreeNode series, TreeNode sweep)
{
    Bundle* b = current();
    if (!b || !b->m_storing || !b->m_file.opened || b->m_readOnly || b->m_path.isEmpty() || !group || !series
        || !sweep || !Tree::nodeStoreFlag(sweep))
        return false;
    IOFile::flush(&b->m_file);
    if (!DiskSync::file(b->m_file.file))
        return false;
    if (Tree::isStored(sweep)) {
        if (!b->m_puls->replace(sweep) && !b->saveTreeFiles())
            return false;
    } else {
        AppendSweep(group, series, sweep, false);
        if (!Tree::isStored(sweep))
            return false;
    }
    b->m_runningSweep = sweep;
    return b->syncFiles();
}

bool Bundle::RewriteSideFiles()
{
    Bundle* b = current();
    if (!b || !b->m_storing || !b->m_file.opened || b->m_readOnly || b->m_path.isEmpty())
        return false;
    IOFile::flush(&b->m_file);
    return b->saveTreeFiles() && b->syncFiles();
}

bool Bundle::convertAmpStates()
{
    TreeNode root = m_puls->rootNode();
    for (int32_t g = 1; g <= Tree::childCount(root); ++g) {
        TreeNode group = Tree::childNode(root, g);
        for (int32_t s = 1; s <= Tree::childCount(group); ++s) {
            TreeNode ser = Tree::childNode(group, s);
            Puls::SeriesRec* r = Puls::series(ser);
            const int32_t n = r->SeriesCount;
            TreeNode ampSeries = m_amp->newSeries(1, n);
            TreeNode st = ampSeries ? Tree::firstChild(ampSeries) : nullptr;
            if (!st) {
                emptyRoot(m_amp);
                return false;
            }
            Amp::StateRec* a = Amp::state(st);
            a->StateNumber = 1;
            a->StateFlag = 1;
            std::memcpy(a->AmplBlock, r->StoredAmplBlock, Amp::kAmplBlockSize);
            for (int i = 0; i < 8; ++i)
                a->LockIn.Values[i] = qFromLittleEndian<double>(r->LockInBlock + 8 * i);
            std::memcpy(a->LockIn.Flags, r->LockInBlock + 64, 4);
            r->AmplStateFlag = 0;
            r->AmplStateSeries = n;
            std::memset(r->StoredAmplBlock, 0, sizeof r->StoredAmplBlock);
            std::memset(r->AmplState, 0, sizeof r->AmplState);
            std::memset(r->LockInBlock, 0, sizeof r->LockInBlock);
            for (int32_t w = 1; w <= Tree::childCount(ser); ++w) {
                TreeNode sw = Tree::childNode(ser, w);
                for (int32_t i = 1; i <= Tree::childCount(sw); ++i) {
                    Puls::TraceRec* tr = Puls::trace(Tree::childNode(sw, i));
                    if (tr->AmplifierIndex != 0)
                        critical(QStringLiteral("Illegal AmplIndex in Trace %1").arg(tr->AmplifierIndex));
                    else
                        tr->AmplifierIndex = 1;
                }
            }
        }
    }
    return true;
}

// ---- plain entries ----

void Bundle::GetFilePath(char* text, int32_t capacity)
{
    Bundle* b = current();
    CopyOut(text, capacity, b ? b->filePath() : QStringLiteral("No Data"));
}

void Bundle::GetFileFolder(char* text, int32_t capacity)
{
    Bundle* b = current();
    if (!b || !b->isOpen())
        return;
    QString folder;
    IOFiles::splitDirectory(b->m_path, folder);
    if (!folder.isEmpty())
        CopyOut(text, capacity, folder);
}

void Bundle::GetFileName(char* text, int32_t capacity)
{
    Bundle* b = current();
    if (!b || !b->isOpen()) {
        CopyOut(text, capacity, QStringLiteral("No Data"));
        return;
    }
    QString name;
    IOFiles::splitFileName(b->m_path, name);
    CopyOut(text, capacity, name);
}

void Bundle::GetFileBaseName(char* text, int32_t capacity)
{
    Bundle* b = current();
    if (!b || !b->isOpen()) {
        CopyOut(text, capacity, QStringLiteral("No Data"));
        return;
    }
    QString name;
    IOFiles::splitFileName(b->m_path, name);
    IOFiles::cutExtension(name);
    CopyOut(text, capacity, name);
}

bool Bundle::IsFileOpen()
{
    Bundle* b = current();
    return b && b->isOpen();
}

bool Bundle::IsReadOnly()
{
    Bundle* b = current();
    return !b || b->isReadOnly() || !b->isOpen();
}

bool Bundle::CanStore()
{
    Bundle* b = current();
    return b && b->canStore();
}

bool Bundle::SelectFile(char* text, int32_t capacity, const char* title, const char*, const char* extension,
                        int32_t kind, bool changeFolder)
{
    if (!text || capacity <= 0)
        return false;
    const char* which = (kind == 1 || kind == 3) ? "existing" : (kind >= 4 || kind < 0) ? "(read-only)" : "new";
    const QString caption = QString::fromLatin1(title ? title : "") + QStringLiteral(": Select ") + QLatin1String(which);
    quint16 flags = std::strcmp(which, "new") == 0 ? 2 : 1;
    if (changeFolder)
        flags |= 8;
    QString path = Latin1ToString(text);
    if (!FileSelect::selectFile(path, QStringLiteral("*") + QString::fromLatin1(extension ? extension : ""), flags,
                                caption)) {
        text[0] = 0;
        return false;
    }
    const QByteArray out = StringToLegacyText(path);
    const int n = qMin(out.size(), int(capacity) - 1);
    std::memcpy(text, out.constData(), size_t(n));
    text[n] = 0;
    return true;
}

bool Bundle::PrepareAppend(TreeNode, TreeNode node)
{
    Bundle* b = current();
    return b && b->prepareAppend(node);
}

void Bundle::ReplaceTrace(TreeNode node)
{
    if (Bundle* b = current())
        b->replaceTrace(node);
}

void Bundle::RewriteStoredNode(TreeNode node)
{
    Bundle* b = current();
    if (!b || !node || !b->m_storing || !b->m_file.opened || b->m_readOnly || b->m_path.isEmpty()
        || !Tree::isStored(node) || !Tree::nodeStoreFlag(node))
        return;
    if (!b->m_puls->replace(node) && !b->saveTreeFiles())
        b->error(QStringLiteral("Bundle: the changed entry could not be written to '%1'").arg(b->sidePath(".pul")));
}

IOFile* Bundle::DataFileRecord()
{
    Bundle* b = current();
    return b ? &b->m_file : nullptr;
}

TreeNode Bundle::NewNode(Tree* tree, TreeNode parent)
{
    return tree ? tree->newNode(parent) : nullptr;
}

void Bundle::RemoveNode(Tree* tree, TreeNode& node)
{
    if (tree)
        tree->removeNode(node);
}
