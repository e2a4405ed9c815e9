// The user's file operations on the bundle: new, review, modify, close, rebuild, merge,
// status lines, and the checks before acquiring.
#include "trees/Bundle.h"

#include "app/Alert.h"
#include "app/FileSelect.h"
#include "base/DateTime.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/AmpTree.h"
#include "trees/MarkTree.h"
#include "trees/OnlPool.h"
#include "trees/SolTree.h"
#include "trees/StimPool.h"
#include "trees/PulsTree.h"
#include "trees/DiskSync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

QString Shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

bool OnMainThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

bool Call(bool (*f)())
{
    return f && f();
}

} // namespace

bool Bundle::isBusy()
{
    if (Call(links().acquiring)) {
        note(QStringLiteral("No access to bundle file during acquisition!"));
        return true;
    }
    if (Call(links().running)) {
        note(QStringLiteral("No access to bundle file during activity (export, computation, ..) !"));
        return true;
    }
    return false;
}

bool Bundle::askRetrySave()
{
    Alert* a = Alert::Instance();
    if (!a)
        return false;
    const QString text = QStringLiteral("The data file '%1' could not be saved (is the disk full?).\n\n"
                                        "- Retry: free some space on the disk first.\n"
                                        "- Don't Save: the file stays as it was before this save; what was "
                                        "recorded since it was last written is lost.")
                             .arg(QDir::toNativeSeparators(m_path));
    return a->choice(text, QStringLiteral("Retry"), QStringLiteral("Don't Save"), QString(), 1) == 1;
}

bool Bundle::askQuestion(const QString& text, bool defaultYes)
{
    return Alert::Instance() && Alert::Instance()->yesNo(text, defaultYes);
}

// ---- close ----

void Bundle::close()
{
    if (!m_file.opened || isBusy())
        return;
    if (m_readOnly) {
        closeDataFile();
    } else {
        m_puls->closeDataFile();
        // Only a bundle made in this session may go: an opened file can hold parts that
        // the recording tree does not show.
        if (m_createdNew && m_puls->isEmpty()) {
            // Nothing was recorded: the new bundle leaves nothing on disk.
            closeTreeFiles();
            closeDataFile();
            IOFiles::remove(m_path);
            removeSideFiles();
        } else {
            // The side files first, so that any failure below leaves a "DAT1" file whose
            // side files describe it. The trees are laid out once: the pack copies the side files
            // just written or found equal, unless a compaction moves the samples in between.
            const bool compact = !m_puls->rawLayoutAcceptable();
            bool saved = saveTreeFiles(!compact);
            // Side files that could not be written (a full disk) are still the last ones that
            // were: packing now would put trees in the file that the disk never held whole. The
            // user frees space and retries, or leaves the file as it was before this save.
            while (!saved && askRetrySave())
                saved = saveTreeFiles(!compact);
            // Samples a full disk refused may still wait in the data file's buffer: they go out
            // now, behind the stored data, where the trees are packed over them, never later
            // over the packed trees.
            if (saved)
                IOFile::flush(&m_file);
            if (!saved) {
                closeTreeFiles();
                closeDataFile();
                critical(QStringLiteral("Data not stored: '%1' is left as it was before this save; what was "
                                        "recorded since it was last written is not in it.")
                             .arg(m_path));
            } else if (compact && !rebuild(false)) {
                // A compaction that succeeds, or fails after packing, closes the file itself.
                if (m_file.opened) {
                    closeTreeFiles();
                    closeDataFile();
                    critical(QStringLiteral("Data stored, but packing the bundle file failed! '%1'").arg(m_path));
                }
            } else if (m_file.opened) {
                pack(&m_file, true, !compact && saved);
            }
        }
    }
    closeTreeFiles();
    m_stream.setDevice(nullptr);
    m_path.clear();
    m_readOnly = 1;
    if (m_file.opened)
        IOFile::close(&m_file);
    emit sigUpdMenu(false, true);
    if (!OnMainThread()) {
        emit sigModify(false);
        emit sigBndlOpen(false);
        newTrees();
    }
}

// ---- new, review, modify ----

bool Bundle::checkNewName(const QString& path)
{
    const QString pgf = IOFiles::changeExtension(path, ".pgf");
    const QString pool = Setup::stimPool();
    if (!pool.isEmpty() && IOFiles::absolutePath(pgf) == IOFiles::absolutePath(pool)) {
        error(QStringLiteral("This file name corresponds to the Stimulus Pool: '%1'").arg(pool));
        return false;
    }
    if (IOFiles::exists(pgf)) {
        error(QStringLiteral("There is a Stimulus file named: '%1'").arg(pgf));
        return false;
    }
    return true;
}

void Bundle::newFile()
{
    if (isBusy())
        return;
    QString name;
    Setup* setup = links().setup;
    if (!(Setup::autoName() && setup && setup->makeAutoName(name, ".dat"))) {
        name = Setup::dataPath();
        if (!FileSelect::selectFile(name, QStringLiteral("*.dat"), 2, QStringLiteral("Create Data File")))
            return;
    }
    createFile(name);
}

bool Bundle::createFile(const QString& name)
{
    if (isBusy())
        return false;
    close();
    if (!checkNewName(name))
        return false;
    // The new bundle's side files would overwrite, and closing would delete, files of these names.
    const QString foreign = existingSideFile(name, Settings::values().notebookStore && links().notebookSaveBundle);
    if (!foreign.isEmpty()) {
        critical(QStringLiteral("Cannot create '%1': the file '%2' beside it is not part of this bundle and would "
                                "be overwritten!")
                     .arg(name, foreign));
        return false;
    }
    m_path = name;
    m_readOnly = 0;
    closeTreeFiles();
    if (!IOFiles::open(name, 51, &m_file)) {
        critical(QStringLiteral("Error creating bundle file: ") + name);
        m_path.clear();
        m_readOnly = 1;
        return false;
    }
    m_folderPending = true;
    emit sigBndlOpen(true);
    resetHeader();
    if (!newTrees() || !writeHeader(&m_file, "DAT1")) {
        emit sigBndlOpen(false);
        closeDataFile();
        IOFiles::remove(name);
        m_path.clear();
        m_readOnly = 1;
        return false;
    }
    m_puls->updateRawDataEnd();
    m_storing = 1;
    m_createdNew = 1;
    // Side files from the start: a crash before the first series still leaves a file that opens.
    saveTreeFiles();
    emit sigUpdMenu(true, false);
    noteDataFile(m_path);
    emit sigModify(true);
    emit sigBndlLoaded();
    note(QStringLiteral("New file opened read-write: %1").arg(QDir::toNativeSeparators(m_path)));
    return true;
}

void Bundle::review()
{
    if (isBusy())
        return;
    QString name = Setup::dataPath();
    if (!FileSelect::selectFile(name, QStringLiteral("*.dat"), 1, QStringLiteral("Review Data (read-only)")))
        return;
    // A file that cannot be a bundle is refused before the open one is closed.
    if (!headerPresent(name))
        return;
    close();
    loadReview(name);
}

void Bundle::modify()
{
    if (isBusy())
        return;
    QString name = Setup::dataPath();
    if (!FileSelect::selectFile(name, QStringLiteral("*.dat"), 1, QStringLiteral("Open Data (read-write)")))
        return;
    if (!headerPresent(name))
        return;
    close();
    if (!loadModify(name) && m_readOnlyFallback)
        loadReview(name);
}

bool Bundle::headerPresent(const QString& path)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!info.isFile() || info.size() < kHeaderSize) {
        error(QStringLiteral("'%1' is no bundle file: it is shorter than the bundle header.").arg(shown));
        return false;
    }
    // The signature is the first 8 bytes, zero-padded: a file of any other kind is refused here,
    // before the open data file is closed for it.
    QFile file(path);
    char signature[8] = {};
    if (!file.open(QIODevice::ReadOnly) || file.read(signature, sizeof signature) != qint64(sizeof signature)) {
        error(QStringLiteral("error opening bundle file: %1").arg(path));
        return false;
    }
    const QByteArray sig(signature, int(qstrnlen(signature, sizeof signature)));
    if (sig != "DAT1" && sig != "DAT2") {
        error(QStringLiteral("Invalid bundle signature, cannot load this file!"));
        return false;
    }
    return true;
}

bool Bundle::loadReview(const QString path)
{
    m_createdNew = 0;
    m_readOnly = 1;
    m_readOnlyFallback = 0;
    if (!IOFiles::open(path, 33, &m_file) && !IOFiles::open(path, 1, &m_file)) {
        error(QStringLiteral("error opening bundle file: %1").arg(path));
        return false;
    }
    if (!headerPresent(path) || !openFile(path)) {
        if (m_file.opened)
            IOFile::close(&m_file);
        error(QStringLiteral("error opening bundle file: %1").arg(path));
        return false;
    }
    note(QStringLiteral("File opened read-only: %1").arg(QDir::toNativeSeparators(path)));
    noteDataFile(path);
    emit sigModify(false);
    emit sigBndlLoaded();
    return true;
}

bool Bundle::loadModify(const QString path)
{
    m_createdNew = 0;
    m_readOnly = 0;
    m_readOnlyFallback = 0;
    if (!IOFiles::open(path, 39, &m_file)) {
        error(QStringLiteral("error opening bundle file: %1").arg(path));
        m_readOnly = 1;
        return false;
    }
    m_folderPending = true;
    if (!headerPresent(path) || !openFile(path)) {
        if (m_file.opened)
            IOFile::close(&m_file);
        m_readOnly = 1;
        error(QStringLiteral("error opening bundle file: %1").arg(path));
        return false;
    }
    note(QStringLiteral("File opened read-write: %1").arg(QDir::toNativeSeparators(path)));
    noteDataFile(path);
    emit sigModify(true);
    emit sigBndlLoaded();
    return true;
}

void Bundle::noteDataFile(const QString& path)
{
    if (Setup* setup = links().setup) {
        QString folder;
        IOFiles::splitDirectory(path, folder);
        setup->setDataPath(folder);
        setup->setDataFile(path);
    }
    emit sigUpdMenu(isOpen(), isReadOnly());
}

void Bundle::updateFile()
{
    if (!m_file.opened || !m_storing || m_readOnly || m_puls->isEmpty())
        return;
    flushFile();
    dskSpace();
    emit sigUpdMenu(isOpen(), isReadOnly());
    emit sigUpdated();
}

void Bundle::flushFile()
{
    if (!m_file.opened)
        return;
    IOFile::flush(&m_file);
    if (!saveTreeFiles())
        critical(QStringLiteral("Error saving tree files: %1").arg(m_path));
    syncFiles();
}

// ---- rebuild ----

namespace {

// Compares the samples of every stored trace of two recording trees of the same shape, each
// read from its own file.
bool SameSamples(PulsTree& a, PulsTree& b, TreeNode x, TreeNode y)
{
    if (!x || !y || Tree::childCount(x) != Tree::childCount(y))
        return false;
    if (Tree::nodeLevel(x) < 4) {
        for (int32_t i = 1; i <= Tree::childCount(x); ++i)
            if (!SameSamples(a, b, Tree::childNode(x, i), Tree::childNode(y, i)))
                return false;
        return true;
    }
    const Puls::TraceRec* r = Puls::trace(x);
    const Puls::TraceRec* q = Puls::trace(y);
    if (r->DataPoints != q->DataPoints || r->DataFormat != q->DataFormat || r->InScratchFile != q->InScratchFile)
        return false;
    if (r->DataPoints <= 0 || r->InScratchFile)
        return true;
    const int ss = PulsTree::sampleSize(x);
    const int64_t chunk = ss > 0 ? PulsTree::scratchCapacity() / ss : 0;
    if (chunk <= 0)
        return false;
    for (int64_t done = 0; done < r->DataPoints;) {
        const int64_t n = qMin<int64_t>(chunk, r->DataPoints - done);
        if (!a.load2Scratch(x, int64_t(r->FileOffset) + done * ss, n))
            return false;
        const QByteArray first(reinterpret_cast<const char*>(PulsTree::scratchBuffer()), int(n * ss));
        if (!b.load2Scratch(y, int64_t(q->FileOffset) + done * ss, n)
            || std::memcmp(first.constData(), PulsTree::scratchBuffer(), size_t(n * ss)) != 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool Bundle::verifyCopy(QFileDevice* copy, const BundleHeader& header)
{
    PulsTree original("Verify Pul", this);
    PulsTree packed("Packed Pul", this);
    if (!original.loadFile(sidePath(".pul")) || header.items[BundleSlot::Puls].length <= 0
        || !packed.loadFromBundle(copy, header.items[BundleSlot::Puls].start))
        return false;
    original.dataFile = m_file.file;
    packed.dataFile = copy;
    const bool same = SameSamples(original, packed, original.rootNode(), packed.rootNode());
    original.dataFile = packed.dataFile = nullptr;
    original.closeFile();
    return same;
}

bool Bundle::rebuild(bool forced)
{
    if (!m_file.opened)
        return true;
    if (m_readOnly)
        return false;
    int64_t needed = 0;
    if (!forced) {
        bool interleaved = false;
        int64_t maxEnd = 0, packedEnd = 0;
        if (m_puls->checkRawLayout(interleaved, maxEnd, packedEnd)) {
            note(QStringLiteral("Rebuild: this data file is sequential and requires no rebuild!"));
            return true;
        }
        needed = packedEnd;
    }
    const double freeMB = IOFiles::freeSpaceMiB(m_path);
    if (freeMB < double(needed) / 1048576.0 + 10.0) {
        critical(QStringLiteral("Rebuild: not enough disk space: only %1 MB left").arg(Shortest(freeMB)));
        return false;
    }
    const QString backup = IOFiles::changeExtension(m_path, ".bak");
    if (IOFiles::exists(backup)
        // An existing backup may be the only copy an older program version can read.
        && !askQuestion(QStringLiteral("Backup file '%1' already exists. Replace it?").arg(backup), false)) {
        critical(QStringLiteral("Rebuild: backup file '%1' kept, no rebuild made").arg(backup));
        return false;
    }
    // The compacted copy is made from a copy of the recording tree: the open file and its
    // trees keep their offsets until the copy is known good.
    if (!saveTreeFiles())
        return false;
    if (!forced) {
        // The original becomes the backup, so it is packed whole first; from here on the file
        // is complete whatever fails, and a failure closes it as it is.
        pack(&m_file, false);
        if (!m_file.opened)
            return false;
    }
    auto fail = [this, forced](const QString& text) {
        critical(text);
        if (forced) {
            critical(QStringLiteral("Rebuild: '%1' is left unchanged").arg(m_path));
        } else {
            critical(QStringLiteral("Rebuild: '%1' is left packed but not compacted").arg(m_path));
            closeTreeFiles();
            closeDataFile();
            removeSideFiles();
        }
        return false;
    };
    PulsTree copy("Rebuild Pul", this);
    if (!copy.loadFile(sidePath(".pul")))
        return fail(QStringLiteral("Rebuild: error moving trace data: %1").arg(m_path));
    copy.closeFile();
    // Written beside the bundle under a passing name; it takes its place only when complete.
    QTemporaryFile out(m_path + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return fail(QStringLiteral("Rebuild: error creating bundle file: %1").arg(out.fileTemplate()));
    BundleHeader header = m_header;
    header.creationTime = DateTime::Now();
    if (!writeHeaderTo(&out, header, "DAT1"))
        return fail(QStringLiteral("Rebuild: error writing header: %1").arg(out.fileName()));
    copy.dataFile = m_file.file;
    int64_t position = kHeaderSize;
    const bool copied = copy.copyRawData(&out, position, 0, 0);
    copy.dataFile = nullptr;
    if (!copied)
        return fail(QStringLiteral("Rebuild: error moving trace data: %1").arg(out.fileName()));
    QString why;
    if (!packInto(&out, &copy, header, why) || !writeHeaderTo(&out, header, "DAT2") || !DiskSync::file(&out))
        return fail(why.isEmpty() ? QStringLiteral("Rebuild: packing the compacted file failed: %1").arg(out.fileName())
                                  : why);
    if (!verifyCopy(&out, header))
        return fail(QStringLiteral("Rebuild: the compacted file does not read back equal: %1").arg(out.fileName()));
    out.close();
    const QByteArray from = QFile::encodeName(out.fileName());
    const QByteArray bak = QFile::encodeName(backup);
    const QByteArray target = QFile::encodeName(m_path);
    if (IOFiles::exists(backup) && !QFile::remove(backup))
        return fail(QStringLiteral("Rebuild: error creating bundle file: %1").arg(backup));
    if (forced) {
        // A backup of the bundle as it is: the open file stays as it is.
        if (::rename(from.constData(), bak.constData()) != 0)
            return fail(QStringLiteral("Rebuild: error creating bundle file: %1").arg(backup));
        out.setAutoRemove(false);
        DiskSync::folder(QFileInfo(m_path).absolutePath());
        note(QStringLiteral("Rebuild: succeeded: %1").arg(m_path));
        return true;
    }
    // The original stays whole as the backup (a second name for the same bytes), and the
    // compacted file replaces it in one step: the bundle's name never points at nothing.
    if (::link(target.constData(), bak.constData()) != 0)
        return fail(QStringLiteral("Rebuild: error creating bundle file: %1").arg(backup));
    if (::rename(from.constData(), target.constData()) != 0) {
        QFile::remove(backup);
        return fail(QStringLiteral("Rebuild: error replacing the bundle file: %1").arg(m_path));
    }
    out.setAutoRemove(false);
    DiskSync::folder(QFileInfo(m_path).absolutePath());
    // The open file is now the backup; the bundle's file is the compacted, packed one.
    closeTreeFiles();
    closeDataFile();
    removeSideFiles();
    note(QStringLiteral("Rebuild: succeeded: %1").arg(m_path));
    return true;
}

// ---- merge ----

void Bundle::merge()
{
    if (m_readOnly) {
        note(QStringLiteral("Cannot merge files in DEMO or ReadOnly mode"));
        return;
    }
    if (isBusy())
        return;
    QString name = Setup::dataPath();
    if (!FileSelect::selectFile(name, QStringLiteral("*.dat"), 1, QStringLiteral("Merge file (read-only)")))
        return;
    mergeWith(name);
}

bool Bundle::mergeWith(const QString& name)
{
    if (m_readOnly || !m_file.opened || isBusy())
        return false;
    IOFile other;
    if (!IOFiles::open(name, 33, &other) && !IOFiles::open(name, 1, &other)) {
        error(QStringLiteral("error opening bundle file: %1").arg(name));
        delete other.file;
        return false;
    }
    BundleHeader header;
    const bool headerOk = readHeaderFrom(other.file, header, true);
    bool merged = false;
    if (headerOk && std::strncmp(header.signature, "DAT1", 8) == 0)
        note(QStringLiteral("Merge works on bundled files only!"));
    else if (headerOk)
        merged = mergeFrom(other.file, header, name);
    IOFile::close(&other);
    delete other.file;
    return merged;
}

void Bundle::restoreAfterFailedMerge(int64_t rawEnd)
{
    // Back to the state before the merge: raw data cut at the old end, trees from the side
    // files that were written before anything changed.
    m_file.file->resize(rawEnd);
    if (!loadSideFiles(true))
        critical(QStringLiteral("Merge: the trees could not be restored from the side files of '%1'").arg(m_path));
    m_puls->updateRawDataEnd();
    m_puls->announceTree();
}

bool Bundle::mergeFrom(QFileDevice* mergeFile, const BundleHeader& header, const QString& mergePath)
{
    // The side files hold the state before the merge; they are what a failure returns to.
    if (!saveTreeFiles() || !rebuild(true)) {
        critical(QStringLiteral("Merge: no backup file can be created!"));
        return false;
    }
    if (!m_mergePuls)
        m_mergePuls = new PulsTree("Merge Pul", this);
    if (!m_mergeStim)
        m_mergeStim = new StimTree("Merge Stim");
    if (!m_mergeAmp)
        m_mergeAmp = new AmpBndl("Merge Amp");
    if (!m_mergeSol)
        m_mergeSol = new SolTree("Merge Sol");
    if (!m_mergeOnl)
        m_mergeOnl = new OnlTree("Merge Onl");
    const BundleItem* items = header.items;
    bool loaded = items[BundleSlot::Puls].length > 0
                  && m_mergePuls->loadFromBundle(mergeFile, items[BundleSlot::Puls].start)
                  && items[BundleSlot::Stim].length > 0
                  && m_mergeStim->loadFromBundle(mergeFile, items[BundleSlot::Stim].start);
    // Optional parts: absent gives an empty tree.
    const std::pair<int, Tree*> optional[] = {
        {BundleSlot::Sol, m_mergeSol}, {BundleSlot::Amp, m_mergeAmp}, {BundleSlot::Onl, m_mergeOnl}};
    for (const auto& part : optional) {
        if (!loaded)
            break;
        if (items[part.first].length > 0) {
            loaded = part.second->loadFromBundle(mergeFile, items[part.first].start);
        } else {
            TreeNode old = part.second->rootNode();
            if (old)
                part.second->removeNode(old);
            loaded = part.second->newNode(nullptr) != nullptr;
        }
    }
    if (!loaded) {
        critical(QStringLiteral("Merge: not all bundle components found in %1").arg(mergePath));
        return false;
    }
    const int64_t g = m_puls->rawDataEnd;
    const int32_t o = qMax(m_puls->maxAmplStateSeries(), m_amp->nextSeriesNumber() - 1);
    const int32_t h = m_stim->rootChildCount();
    bool ok = true;
    int64_t position = g;
    if (ok) {
        m_mergePuls->dataFile = mergeFile;
        ok = m_mergePuls->copyRawData(m_file.file, position, h, o);
        m_mergePuls->dataFile = nullptr;
        if (ok)
            m_mergeAmp->fixSeries(o);
    }
    if (ok) {
        TreeNode root = m_puls->rootNode();
        TreeNode mergeRoot = m_mergePuls->rootNode();
        for (int32_t i = 1; ok && i <= Tree::childCount(mergeRoot); ++i)
            ok = m_puls->insertCopy(Tree::childNode(mergeRoot, i), root, Tree::childCount(root) + 1);
        if (!ok)
            critical(QStringLiteral("Merge: PulTree::copyGroup failed!"));
    }
    for (int32_t j = 1; ok && j <= m_mergeStim->rootChildCount(); ++j) {
        ok = m_stim->addSequence(m_mergeStim->rootChild(j), h + j);
        if (!ok)
            critical(QStringLiteral("Merge: StimBndl::copySequ failed!"));
    }
    if (ok) {
        TreeNode root = m_amp->rootNode();
        const int32_t before = Tree::childCount(root);
        for (int32_t k = 1; ok && k <= m_mergeAmp->rootChildCount(); ++k)
            ok = m_amp->insertCopy(m_mergeAmp->rootChild(k), root, before + k);
        if (!ok)
            critical(QStringLiteral("Merge: AmpBndl::copySeries failed!"));
    }
    for (int32_t k = 1; ok && k <= m_mergeSol->rootChildCount(); ++k) {
        ok = m_sol->insertCopy(m_mergeSol->rootChild(k), m_sol->rootNode(), m_sol->rootChildCount() + 1);
        if (!ok)
            critical(QStringLiteral("Merge: SolBndl::copySol failed!"));
    }
    for (int32_t k = 1; ok && k <= m_mergeOnl->rootChildCount(); ++k)
        ok = m_onl->insertCopy(m_mergeOnl->rootChild(k), m_onl->rootNode(), m_onl->rootChildCount() + 1);
    if (!ok) {
        restoreAfterFailedMerge(g);
        critical(QStringLiteral("Merge: failed to merge with %1").arg(mergePath));
        return false;
    }
    const QString path = m_path;
    m_puls->changed = 1;
    saveTreeFiles();
    m_puls->updateRawDataEnd();
    pack(&m_file, true);
    m_path = path;
    m_readOnly = 1;
    if (!loadModify(path)) {
        critical(QStringLiteral("Merge: failed to merge with %1").arg(mergePath));
        return false;
    }
    return true;
}

// ---- status ----

void Bundle::status()
{
    if (m_file.opened) {
        note(QStringLiteral("Storing to disk ENABLED."));
        const QString kind = m_header.fileKind == 2 ? QStringLiteral("'Bundle File'")
                             : m_header.fileKind == 0 ? QStringLiteral("plain binary data file - no longer supported")
                                                      : QString();
        note((m_readOnly ? QStringLiteral("read-only   : ") : QStringLiteral("read-write  : ")) + kind);
        note(QStringLiteral("signature   : %1").arg(QString::fromLatin1(m_header.signature, int(qstrnlen(m_header.signature, 8)))));
        note(QStringLiteral("version     : %1").arg(QString::fromLatin1(m_header.versionText, int(qstrnlen(m_header.versionText, 32)))));
        char created[30] = {};
        DateTime::DateTextYMD(m_header.creationTime, created, 29, true, false);
        note(QStringLiteral("created     : %1").arg(QString::fromLatin1(created)));
        note(QStringLiteral("items       : %1").arg(m_header.itemCount));
    } else {
        note(QStringLiteral("NO open data file."));
    }
    dskSpace();
}

void Bundle::dskSpace()
{
    QString where = QDir::currentPath() + QLatin1Char('/');
    if (m_file.opened) {
        note(QStringLiteral("file        : %1").arg(QDir::toNativeSeparators(m_path)));
        note(QStringLiteral("length      : %1 kB").arg(IOFile::size(&m_file) / 1024));
        where = m_path;
    }
    const double gb = IOFiles::freeSpaceGiB(where);
    if (gb <= 1.0) {
        note(QStringLiteral("   ##  D I S K   I S   A L M O S T   F U L L ##"));
        note(QStringLiteral("disk space  : %1 MB").arg(Shortest(gb * 1024.0)));
    } else {
        note(QStringLiteral("disk space  : %1 GB").arg(Shortest(gb)));
    }
}

// ---- before acquiring ----

bool Bundle::prepare(bool& treesReady)
{
    if (Call(links().virtualHardware)) {
        if (m_boardQuestion) {
            if (!demoAlert()) {
                treesReady = false;
                return true;
            }
        }
        treesReady = ensureTrees();
        return !treesReady;
    }
    if (m_file.opened)
        return false;
    if (Alert::Instance())
        Alert::Instance()->ok(QStringLiteral("Please open a data file to proceed."));
    return true;
}

void Bundle::resetAlert() { m_boardQuestion = 1; }

bool Bundle::demoAlert()
{
    if (!m_boardQuestion)
        return true;
    const bool yes = askQuestion(QStringLiteral("Cannot start acquiring: AD-board is not initialized.\n\nAcquire demo data?"), false);
    if (yes)
        m_boardQuestion = 0;
    return yes;
}

bool Bundle::fileAlert()
{
    if (m_file.opened)
        return false;
    if (Alert::Instance())
        Alert::Instance()->ok(QStringLiteral("Please open a data file to proceed."));
    return true;
}

bool Bundle::ensureTrees()
{
    if (Tree::childCount(m_puls->rootNode()) > 0)
        return true;
    return newTrees();
}

void Bundle::newGroup()
{
    if (m_file.opened && !m_readOnly)
        m_puls->newGroup();
}

void Bundle::newExp()
{
    if (!m_file.opened || m_readOnly)
        return;
    if (Call(links().acquiring))
        note(QStringLiteral("Cannot create new Experiment while acquiring !"));
    else
        m_puls->newExperiment();
}

bool Bundle::setStoring(bool on)
{
    m_storing = on ? 1 : 0;
    return true;
}

bool Bundle::canStore() const
{
    return m_storing && m_file.opened && !m_readOnly;
}

bool Bundle::consolidate()
{
    const int series = m_puls->seriesTotal() - 1;
    if (series < 0)
        return true;
    // What the recording tree refers to: amplifier series by number, stimulus entries by
    // position (series and sweeps), analysis entries by position (series).
    QVector<int32_t> usedStates;
    int32_t lastStim = 0, lastOnl = 0;
    TreeNode root = m_puls->rootNode();
    for (int32_t g = 1; g <= Tree::childCount(root); ++g)
        for (int32_t s = 1; s <= Tree::childCount(Tree::childNode(root, g)); ++s) {
            TreeNode ser = Tree::childNode(Tree::childNode(root, g), s);
            const Puls::SeriesRec* r = Puls::series(ser);
            usedStates.append(r->AmplStateSeries);
            lastStim = qMax(lastStim, r->StimIndex);
            lastOnl = qMax(lastOnl, qMax(r->StimIndex, r->MethodIndex));
            for (int32_t w = 1; w <= Tree::childCount(ser); ++w)
                lastStim = qMax(lastStim, Puls::sweep(Tree::childNode(ser, w))->StimCount);
        }
    // Amplifier series are found by number: any that no series names can go. Stimulus and
    // analysis entries are found by position: only those behind the last one named can go
    // without moving the others.
    int removedStates = 0, removedSequences = 0, removedMethods = 0;
    if (m_amp->rootChildCount() > series)
        for (int32_t i = m_amp->rootChildCount(); i >= 1; --i)
            if (!usedStates.contains(Amp::series(m_amp->rootChild(i))->SeriesNumber)) {
                m_amp->removeRootChild(i);
                ++removedStates;
            }
    if (m_stim->rootChildCount() > series)
        for (int32_t i = m_stim->rootChildCount(); i > qMax(lastStim, 0); --i) {
            m_stim->removeRootChild(i);
            ++removedSequences;
        }
    if (m_onl->rootChildCount() > series)
        for (int32_t i = m_onl->rootChildCount(); i > qMax(lastOnl, 0); --i) {
            m_onl->removeRootChild(i);
            ++removedMethods;
        }
    if (removedSequences > 0)
        critical(QStringLiteral("Bundle::consolidate: removed sequences: %1").arg(removedSequences));
    if (removedStates > 0)
        critical(QStringLiteral("Bundle::consolidate: removed amplifier series: %1").arg(removedStates));
    if (removedMethods > 0)
        critical(QStringLiteral("Bundle::consolidate: removed online methods: %1").arg(removedMethods));
    if (removedSequences + removedStates + removedMethods == 0)
        return true;
    critical(QStringLiteral("                     EXCESSIVE BUNDLE ENTRIES HAVE BEEN REMOVED!"));
    critical(QStringLiteral("                     Save this data file and proceed with care."));
    return false;
}
