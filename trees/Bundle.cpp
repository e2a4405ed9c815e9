#include "trees/Bundle.h"

#include "app/Alert.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "base/ReplacingFile.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/MarkTree.h"
#include "trees/OnlPool.h"
#include "trees/SolTree.h"
#include "trees/StimPool.h"
#include "trees/PulsTree.h"
#include "trees/TraceImport.h"
#include "trees/DiskSync.h"

#include <QDir>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <cstring>
#include <initializer_list>

namespace {

QPointer<Bundle> g_current;
Bundle::Links g_links;

const char* const kExtensions[12] = {".dat", ".pul", ".pgf", ".amp", ".sol", ".txt",
                                     nullptr, ".mrk", nullptr, ".onl", nullptr, nullptr};
// The trees after the recording tree, in the order they lie in a packed file.
const int kPackOrder[] = {BundleSlot::Stim, BundleSlot::Amp, BundleSlot::Sol, BundleSlot::Onl,
                          BundleSlot::Marker};

void CopyField(char* field, int size, const QByteArray& text)
{
    std::memset(field, 0, size_t(size));
    std::memcpy(field, text.constData(), size_t(qMin(text.size(), size - 1)));
}

QByteArray FieldText(const char* field, int size)
{
    const void* zero = std::memchr(field, 0, size_t(size));
    return QByteArray(field, zero ? int(static_cast<const char*>(zero) - field) : size);
}

bool NotebookStored()
{
    return Settings::values().notebookStore && g_links.notebookSaveBundle;
}

bool WriteWhole(const QString& path, const QByteArray& bytes)
{
    return WriteWholeFile(path, {bytes});
}

} // namespace

Bundle::Links& Bundle::links() { return g_links; }
QG_LINK_TABLE("Bundle", &Bundle::links(),
              acquiring, running, virtualHardware, coreThread, note, error, critical, setup,
              notebookLoadBundle, notebookSaveBundle, notebookLoadFile, notebookSaveFile, notebookNewFile);
Bundle* Bundle::current() { return g_current.data(); }
QG_LINK_SIGNALS("Bundle", []() -> QObject* { return Bundle::current(); }, sigBndlOpen, sigBndlLoaded,
                sigBndlClosed, sigModify, sigUpdMenu, sigIsPacking);

Bundle::Bundle(QObject* program) : m_program(program)
{
    if (g_links.coreThread && qApp && QThread::currentThread() == qApp->thread()) {
        if (QThread* core = g_links.coreThread())
            moveToThread(core);
    }
    m_amp = new AmpBndl("Amp Bndl");
    m_puls = new PulsTree("Puls Bndl", this);
    m_stim = new StimBndl("Stim Bndl");
    m_sol = new SolBndl("Sol Bndl");
    m_onl = new OnlBndl("Onl Bndl");
    m_marker = new MrkBndl("Mrk Bndl");
    // The trees that grow with the series are written to their side files at every series:
    // each write takes only what changed since, not the whole tree grown over the day. The
    // analysis methods grow too (each stored series keeps a copy of its method); their records
    // are written through the slots' settings of the moment, so a change of these lays that
    // tree out whole at its next write (SaveSide).
    for (Tree* t : std::initializer_list<Tree*>{m_sol, m_amp, m_onl, m_marker})
        t->setKeepRecordCopies(true);
    for (int slot : {1, 2, 3, 4, 9, 7})
        emptyRoot(partTree(slot));
    resetHeader();
    if (!g_current)
        g_current = this;
    if (!PulsTree::links().bundleReadOnly)
        PulsTree::links().bundleReadOnly = [] { return Bundle::IsReadOnly(); };
    // A trace import needs an open file and rewrites the trace's record in it; the import
    // reports a failed rewrite.
    TraceImport::Hooks& import = TraceImport::hooks();
    if (!import.bundleOpen)
        import.bundleOpen = [] { return Bundle::IsFileOpen(); };
    if (!import.replaceStoredTrace)
        import.replaceStoredTrace = [](TreeNode t) {
            Bundle* b = Bundle::current();
            return !b || b->replaceTrace(t, false);
        };
    connect(m_puls, &PulsTree::sigUpdateBndl, this, &Bundle::updateFile, Qt::DirectConnection);
    connect(m_puls, &PulsTree::sigFlushBndl, this, &Bundle::flushFile, Qt::DirectConnection);
    connect(m_puls, &PulsTree::sigSaveFiles, this, [this] { saveTreeFiles(); }, Qt::DirectConnection);
    connect(m_puls, &PulsTree::sigRemStim, m_stim, [this](long i) { m_stim->removeRootChild(int32_t(i)); },
            Qt::DirectConnection);
    connect(m_puls, &PulsTree::sigStimUpdate, m_stim, [this](long i) { m_stim->update(int(i)); },
            Qt::DirectConnection);
    connect(m_puls, &PulsTree::sigRemAmp, m_amp, &AmpBndl::remSeries, Qt::DirectConnection);
    connect(m_puls, &PulsTree::sigRemOnl, m_onl, [this](long i) { m_onl->removeRootChild(int32_t(i)); },
            Qt::DirectConnection);
}

Bundle::~Bundle()
{
    // Nothing the flusher still holds may be left behind unflushed.
    DiskSync::settle();
    closeTreeFiles();
    if (m_file.opened)
        IOFile::close(&m_file);
    delete m_file.file;
    m_file.file = nullptr;
    for (int slot : {1, 2, 3, 4, 9, 7})
        delete partTree(slot);
    delete m_mergePuls;
    delete m_mergeStim;
    delete m_mergeAmp;
    delete m_mergeSol;
    delete m_mergeOnl;
}

Tree* Bundle::partTree(int slot) const
{
    switch (slot) {
    case BundleSlot::Puls: return m_puls;
    case BundleSlot::Stim: return m_stim;
    case BundleSlot::Amp: return m_amp;
    case BundleSlot::Sol: return m_sol;
    case BundleSlot::Onl: return m_onl;
    case BundleSlot::Marker: return m_marker;
    default: return nullptr;
    }
}

void Bundle::note(const QString& text)
{
    if (g_links.note)
        g_links.note(text);
    else
        qDebug().noquote() << text;
}

void Bundle::error(const QString& text)
{
    if (g_links.error)
        g_links.error(text);
    else
        qDebug().noquote() << text;
}

void Bundle::critical(const QString& text)
{
    if (g_links.critical)
        g_links.critical(text);
    else
        qDebug().noquote() << text;
}

void Bundle::resetHeader()
{
    std::memset(&m_header, 0, sizeof m_header);
    CopyField(m_header.signature, 8, "DAT1");
    m_header.littleEndian = 1;
    m_header.creationTime = DateTime::Now();
}

void Bundle::emptyRoot(Tree* tree)
{
    if (!tree)
        return;
    if (tree == m_stim) {
        m_stim->newRoot();
        return;
    }
    TreeNode old = tree->rootNode();
    if (old)
        tree->removeNode(old);
    tree->newNode(nullptr);
}

QString Bundle::sidePath(const QString& extension) const
{
    return IOFiles::changeExtension(m_path, extension);
}

QString Bundle::filePath() const
{
    return m_file.opened ? m_path : QStringLiteral("No Data");
}

// ---- header ----

bool Bundle::readHeader(IOFile* file, BundleHeader& header)
{
    std::memset(&header, 0, sizeof header);
    if (!file || !file->opened || !file->file)
        return false;
    return readHeaderFrom(file->file, header, !m_readOnly);
}

bool Bundle::readHeaderFrom(QFileDevice* file, BundleHeader& header, bool forModify)
{
    std::memset(&header, 0, sizeof header);
    if (!file)
        return false;
    m_stream.setDevice(file);
    m_stream.setByteOrder(QDataStream::LittleEndian);
    m_stream.resetStatus();
    struct Unbind {
        QDataStream& s;
        ~Unbind() { s.setDevice(nullptr); }
    } unbind{m_stream};
    if (!file->seek(0))
        return false;
    QDataStream& s = m_stream;
    s.readRawData(header.signature, 8);
    s.readRawData(header.versionText, 32);
    s >> header.creationTime >> header.itemCount >> header.littleEndian >> header.fileKind
        >> header.reserved1 >> header.reserved2 >> header.bundleVersion >> header.protectedFlag;
    if (forModify && uint8_t(header.fileKind) < 2 && s.status() == QDataStream::Ok) {
        note(QStringLiteral("This file cannot be opened in modify mode!"));
        return false;
    }
    for (BundleItem& item : header.items) {
        s >> item.start >> item.length;
        s.readRawData(item.extension, 8);
    }
    if (s.status() != QDataStream::Ok || file->pos() != kHeaderSize)
        return false;
    if (!header.littleEndian) {
        error(QStringLiteral("Invalid bundle file format (BigEndian), can't load!"));
        return false;
    }
    if (header.bundleVersion != 0 && header.bundleVersion != kVersion) {
        error(QStringLiteral("Unknown bundle file version (%1), can't load!").arg(header.bundleVersion));
        return false;
    }
    const QByteArray sig = FieldText(header.signature, 8);
    if (sig != "DAT1" && sig != "DAT2") {
        error(QStringLiteral("Invalid bundle signature, cannot load this file!"));
        return false;
    }
    m_needsConversion = 0;
    if (forModify && header.bundleVersion == 0) {
        QString name;
        IOFiles::splitFileName(file->fileName(), name);
        const int answer = Alert::Instance()
            ? Alert::Instance()->choice(
                  QStringLiteral("'%1' needs conversion whereafter it cannot be read by legacy Quellograph").arg(name),
                  QStringLiteral("Load Read-Only"), QStringLiteral("Convert"), QStringLiteral("Cancel"), 3)
            : 0;
        if (answer == 1) {
            m_readOnlyFallback = 1;
            return false;
        }
        if (answer != 2)
            return false;
        m_needsConversion = 1;
    }
    if (header.itemCount > 10) {
        error(QStringLiteral("File has more bundle parts than the present version!"));
        if (forModify) {
            critical(QStringLiteral("   It cannot be opened in modify mode"));
            return false;
        }
    } else if (header.itemCount < 1) {
        note(QStringLiteral("Loading bundle parts: %1").arg(m_path));
    }
    if (header.protectedFlag != 0 && forModify) {
        critical(QStringLiteral("File is protected and cannot be opened!"));
        return false;
    }
    return true;
}

bool Bundle::writeHeader(IOFile* file, const char* signature)
{
    if (!file || !file->file || !file->opened)
        return false;
    return writeHeaderTo(file->file, m_header, signature);
}

bool Bundle::writeHeaderTo(QFileDevice* file, BundleHeader& header, const char* signature)
{
    if (!file)
        return false;
    header.fileKind = 2;
    header.littleEndian = 1;
    header.bundleVersion = kVersion;
    header.protectedFlag = 0;
    CopyField(header.signature, 8, signature);
    CopyField(header.versionText, 32, Puls::ProgramVersionText());
    m_stream.setDevice(file);
    m_stream.setByteOrder(QDataStream::LittleEndian);
    m_stream.resetStatus();
    bool ok = file->seek(0);
    QDataStream& s = m_stream;
    s.writeRawData(header.signature, 8);
    s.writeRawData(header.versionText, 32);
    s << header.creationTime << header.itemCount << quint8(header.littleEndian ? 1 : 0) << header.fileKind
      << quint8(header.reserved1 ? 1 : 0) << quint8(header.reserved2 ? 1 : 0) << header.bundleVersion
      << header.protectedFlag;
    for (const BundleItem& item : header.items) {
        s << item.start << item.length;
        s.writeRawData(item.extension, 8);
    }
    ok = ok && s.status() == QDataStream::Ok && file->pos() == kHeaderSize && file->flush();
    m_stream.setDevice(nullptr);
    return ok;
}

// ---- parts ----

bool Bundle::packInto(QFileDevice* file, PulsTree* puls, BundleHeader& header, QString& why, bool treesAsSaved)
{
    int64_t e = qMax<int64_t>(puls->rawDataEnd, kHeaderSize);
    auto setItem = [&header](int slot, int64_t start, int64_t length) {
        BundleItem& item = header.items[slot];
        item.start = int32_t(start);
        item.length = int32_t(length);
        CopyField(item.extension, 8, kExtensions[slot]);
    };
    // Every part must stay addressable by the header's 32-bit entries.
    auto fits = [&why](int64_t end) {
        if (end <= kMaxFileSize)
            return true;
        why = QStringLiteral("Packing refused: the bundle would exceed %1 bytes!").arg(kMaxFileSize);
        return false;
    };
    header.itemCount = 10;
    if (!fits(e))
        return false;
    setItem(BundleSlot::Raw, kHeaderSize, e - kHeaderSize);
    int64_t n = 0;
    if (!puls->saveToBundle(file, n, treesAsSaved) || !fits(e + n))
        return false;
    setItem(BundleSlot::Puls, e, n);
    e += n;
    for (int slot : kPackOrder) {
        n = 0;
        if (!partTree(slot)->saveToBundle(file, e, n, treesAsSaved) || !fits(e + n))
            return false;
        setItem(slot, e, n);
        e += n;
    }
    const QByteArray& keptText = m_keptNotebook;
    if (NotebookStored()) {
        n = 0;
        if (!file->seek(e) || !g_links.notebookSaveBundle(file, e, n) || !fits(e + n))
            return false;
        setItem(BundleSlot::Notebook, e, n);
    } else if (!keptText.isEmpty()) {
        if (!file->seek(e) || file->write(keptText) != keptText.size() || !fits(e + keptText.size()))
            return false;
        setItem(BundleSlot::Notebook, e, keptText.size());
    } else {
        // No text written: the slot must not point at bytes that raw data may overwrite.
        std::memset(&header.items[BundleSlot::Notebook], 0, sizeof(BundleItem));
    }
    return file->flush();
}

void Bundle::pack(IOFile* file, bool closeAfter, bool treesAsSaved)
{
    emit sigIsPacking(true);
    QString why;
    bool ok = file && file->opened && file->file && packInto(file->file, m_puls, m_header, why, treesAsSaved);
    if (ok && !writeHeader(file, "DAT2"))
        ok = false;
    // The packed file must be on the disk before the side files that also hold its trees go.
    if (ok && !DiskSync::file(file->file))
        ok = false;
    if (ok) {
        if (closeAfter) {
            closeDataFile();
            removeSideFiles();
        }
    } else {
        if (!why.isEmpty())
            critical(why);
        writeHeader(&m_file, "DAT1");
        // The side files must describe the file as it is now: they are what the next
        // opening reads.
        saveTreeFiles();
        syncFiles();
        closeTreeFiles();
        closeDataFile();
        critical(QStringLiteral("Data stored, but packing the bundle file failed! '%1'").arg(m_path));
    }
    emit sigIsPacking(false);
}

bool Bundle::checkSideFiles()
{
    const QString pul = sidePath(".pul");
    if (!IOFiles::exists(pul)) {
        critical(QStringLiteral("Bundle part '%1' missing! File corrupted !?").arg(pul));
        return false;
    }
    if (!m_puls->load(pul))
        return false;
    const QString pgf = sidePath(".pgf");
    if (!IOFiles::exists(pgf)) {
        critical(QStringLiteral("Bundle part '%1' missing! File corrupted !?").arg(pgf));
        return false;
    }
    // A damaged stimulus part is told and left out by loadSideFiles, with the other parts.
    m_stimDamaged = !m_stim->load(pgf);
    return true;
}

bool Bundle::loadSideFiles(bool requireAll)
{
    if (!m_puls->openTreeFile(m_file.file, sidePath(".pul"), false))
        return false;
    // The recording's sweeps are in the data file and its recording side file: a damaged
    // stimulus side file must not keep the user from them, as no other damaged part does.
    const bool stimLoaded = !m_stimDamaged && m_stim->loadSideFile(m_path);
    m_stimDamaged = false;
    if (!stimLoaded && !IOFiles::exists(sidePath(".pgf")))
        return false;
    for (int slot : {BundleSlot::Stim, BundleSlot::Sol, BundleSlot::Amp, BundleSlot::Onl, BundleSlot::Marker}) {
        Tree* t = partTree(slot);
        const QString side = sidePath(kExtensions[slot]);
        if (slot == BundleSlot::Stim && stimLoaded)
            continue;
        if (!IOFiles::exists(side)) {
            if (requireAll)
                return false;
            emptyRoot(t);
        } else if (slot == BundleSlot::Stim || !t->loadFile(side)) {
            if (requireAll)
                return false;
            // A damaged part is all that is left of its trees: saving or packing would put an
            // empty tree in its place and closing would delete it. Only a read-only opening,
            // which writes nothing, may go on without it.
            if (!m_readOnly) {
                critical(QStringLiteral("Bundle part '%1' is damaged: the file is opened read-only and the part is "
                                        "left as it is.")
                             .arg(QDir::toNativeSeparators(side)));
                m_readOnlyFallback = 1;
                return false;
            }
            error(QStringLiteral("Bundle part '%1' is damaged and is not shown.").arg(QDir::toNativeSeparators(side)));
            emptyRoot(t);
        }
    }
    // The notebook's side file exists only while the setting is on; with it off a ".txt" of
    // that name may be anyone's and is left alone.
    if (NotebookStored() && (!g_links.notebookLoadFile || !g_links.notebookLoadFile(sidePath(".txt"))))
        return false;
    return true;
}

QString Bundle::existingSideFile(const QString& path, bool withNotebook)
{
    for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk", ".txt"}) {
        if (std::strcmp(ext, ".txt") == 0 && !withNotebook)
            continue;
        const QString side = IOFiles::changeExtension(path, QString::fromLatin1(ext));
        if (QFileInfo::exists(side))
            return side;
    }
    return QString();
}

bool Bundle::openFile(const QString& path)
{
    if (!readHeader(&m_file, m_header))
        return false;
    const QByteArray sig = FieldText(m_header.signature, 8);
    if (!m_readOnly && sig == "DAT2") {
        // A packed bundle has no side files: a file with such a name is someone else's and
        // unpacking would overwrite it, closing would delete it.
        const QString foreign =
            existingSideFile(path, NotebookStored() || m_header.items[BundleSlot::Notebook].length > 0);
        if (!foreign.isEmpty()) {
            critical(QStringLiteral("Cannot open '%1' for modification: the file '%2' beside it is not part of "
                                    "this bundle and would be overwritten!")
                         .arg(path, foreign));
            return false;
        }
    }
    emit sigIsPacking(true);
    emit sigBndlOpen(true);
    m_path = path;
    bool ok = false;
    if (sig == "DAT1") {
        m_keptNotebook.clear();
        ok = checkSideFiles() && loadSideFiles(false);
        if (!ok)
            closeTreeFiles();
    } else if (sig == "DAT2") {
        ok = loadParts();
    } else {
        closeDataFile();
        note(QStringLiteral("%1 is no bundle file").arg(path));
        m_path.clear();
        emit sigIsPacking(false);
        emit sigBndlOpen(false);
        return false;
    }
    if (ok) {
        m_puls->updateRawDataEnd();
        // Only now the windows get the tree: a sweep chosen there reads its traces from the
        // data file, which the parts, the side files and the header used until here.
        m_puls->announceTree();
        emit sigIsPacking(false);
        return true;
    }
    closeDataFile();
    m_path.clear();
    emit sigIsPacking(false);
    emit sigBndlOpen(false);
    return false;
}

bool Bundle::loadAllParts(QFileDevice* file, const BundleHeader& header)
{
    const int64_t size = file->size();
    auto present = [&header](int slot) { return header.items[slot].length > 0; };
    // A part that does not lie inside the file is damage, not an absent part.
    for (int slot : {1, 2, 3, 4, 5, 7, 9}) {
        const BundleItem& item = header.items[slot];
        if (item.length <= 0)
            continue;
        if (item.start < kHeaderSize || int64_t(item.start) + item.length > size) {
            critical(QStringLiteral("Bundle part '%1' missing! File corrupted !?").arg(kExtensions[slot]));
            return false;
        }
    }
    if (!present(BundleSlot::Puls)) {
        critical(QStringLiteral("Bundle part '%1' missing! File corrupted !?").arg(kExtensions[BundleSlot::Puls]));
        return false;
    }
    if (!m_puls->openFromBundle(file, header.items[BundleSlot::Puls].start, false))
        return false;
    // A file without a stimulus part (none is written by this program) opens with an empty
    // stimulus tree rather than not at all.
    if (!present(BundleSlot::Stim))
        m_stim->newRoot();
    else if (!m_stim->loadPart(file, header.items[BundleSlot::Stim].start))
        return false;
    if (!present(BundleSlot::Sol))
        emptyRoot(m_sol);
    else if (!m_sol->loadFromBundle(file, header.items[BundleSlot::Sol].start))
        return false;
    if (!present(BundleSlot::Amp)) {
        emptyRoot(m_amp);
        if (m_needsConversion && !convertAmpStates())
            return false;
    } else if (!m_amp->loadFromBundle(file, header.items[BundleSlot::Amp].start)) {
        return false;
    }
    if (!present(BundleSlot::Onl))
        emptyRoot(m_onl);
    else if (!m_onl->loadPart(file, header.items[BundleSlot::Onl].start))
        return false;
    if (!present(BundleSlot::Marker))
        emptyRoot(m_marker);
    else if (!m_marker->loadFromBundle(file, header.items[BundleSlot::Marker].start))
        return false;
    m_keptNotebook.clear();
    if (present(BundleSlot::Notebook)) {
        // Kept whenever the file has it, also with the notebook setting off.
        const BundleItem& item = header.items[BundleSlot::Notebook];
        if (NotebookStored()) {
            if (!g_links.notebookLoadBundle || !g_links.notebookLoadBundle(file, item.start, item.length))
                return false;
        } else {
            if (!file->seek(item.start))
                return false;
            m_keptNotebook = file->read(item.length);
        }
    }
    return true;
}

bool Bundle::loadParts()
{
    if (!m_file.opened || !loadAllParts(m_file.file, m_header)) {
        closeTreeFiles();
        closeDataFile();
        return false;
    }
    if (m_readOnly)
        return true;
    if (m_needsConversion) {
        const QString backup = IOFiles::changeExtension(m_path, ".bak");
        bool failed = false;
        if (IOFiles::exists(backup)) {
            critical(QStringLiteral("Backup file '%1' already exists !").arg(backup));
            failed = true;
        } else if (!IOFile::copyTo(&m_file, backup)) {
            critical(QStringLiteral("Cannot create backup file  '%1' !").arg(backup));
            failed = true;
        }
        if (failed) {
            m_readOnlyFallback = 1;
            critical(QStringLiteral("'%1' will be opened in read-only mode !").arg(m_path));
            closeTreeFiles();
            closeDataFile();
            return false;
        }
    }
    // The side files first: only when they hold the trees may the file say it is unpacked.
    if (!saveTreeFiles() || !writeHeader(&m_file, "DAT1")) {
        removeSideFiles();
        closeDataFile();
        return false;
    }
    return true;
}

// ---- files and trees ----

void Bundle::closeDataFile()
{
    if (!m_file.opened)
        return;
    IOFile::close(&m_file);
    m_runningSweep = nullptr;
    m_preparedSeries = nullptr;
    m_puls->reset();
    emit sigBndlClosed();
    resetHeader();
}

void Bundle::closeTreeFiles()
{
    for (int slot : {1, 2, 3, 4, 9, 7})
        partTree(slot)->closeFile();
}

bool Bundle::newTrees()
{
    if (!m_puls->newFile(m_file.opened ? m_file.file : nullptr))
        return false;
    m_keptNotebook.clear();
    for (int slot : {BundleSlot::Stim, BundleSlot::Sol, BundleSlot::Onl, BundleSlot::Marker, BundleSlot::Amp})
        emptyRoot(partTree(slot));
    if (NotebookStored() && g_links.notebookNewFile)
        g_links.notebookNewFile();
    return true;
}

namespace {
// How a side file's write reaches the disk: waited for, queued on the flusher, or left to the
// push at the series' end (a file holding nothing yet: a flush before its rename protects
// nothing).
enum class Push { Now, Later, Unflushed };

// Saves a tree to a side file; a tree still holding another file (an earlier bundle's side
// file) lets it go first, since a save goes to the file the tree holds. A tree that keeps its
// record copies writes only what changed since its last write.
bool SaveSide(Tree* tree, const QString& path, bool keepLayout, Push push)
{
    if (QFileDevice* f = tree->openFile()) {
        if (IOFiles::absolutePath(f->fileName()) != IOFiles::absolutePath(path))
            tree->closeFile();
    }
    if (auto* onl = qobject_cast<OnlTree*>(tree))
        onl->forgetCopiesWhenSlotsChanged();
    if (push == Push::Unflushed) {
        tree->setCommitFlush(false);
        const bool ok = tree->saveChanges(path, keepLayout);
        tree->setCommitFlush(true);
        return ok;
    }
    // Records written into the file in place reach the disk here (or on the flusher, in the
    // order asked), as a replaced file's do when it is committed: a series appended next may
    // rely on them being there.
    if (!tree->saveChanges(path, keepLayout))
        return false;
    if (push == Push::Later) {
        DiskSync::fileLater(tree->openFile());
        return true;
    }
    return DiskSync::file(tree->openFile());
}

bool AnySeriesStored(PulsTree* puls)
{
    TreeNode root = puls ? puls->rootNode() : nullptr;
    for (int32_t g = 1; root && g <= Tree::childCount(root); ++g) {
        TreeNode group = Tree::childNode(root, g);
        for (int32_t s = 1; s <= Tree::childCount(group); ++s)
            if (Tree::isStored(Tree::childNode(group, s)))
                return true;
    }
    return false;
}
} // namespace

bool Bundle::freshFile() const
{
    return m_createdNew && !AnySeriesStored(m_puls);
}

bool Bundle::settleFlushes()
{
    QString why;
    if (DiskSync::settle(&why))
        return true;
    // The folder's flush may be the one that failed: the next push does it again.
    m_folderPending = true;
    error(QStringLiteral("Bundle: %1").arg(why));
    return false;
}

bool Bundle::saveTreeFiles(bool keepLayouts)
{
    if (m_path.isEmpty())
        return false;
    const Push push = freshFile() ? Push::Unflushed : Push::Now;
    bool ok = push == Push::Unflushed || settleFlushes();
    // The notebook's text may be replaced by rename as well.
    m_folderPending = true;
    for (int slot : {BundleSlot::Puls, BundleSlot::Stim, BundleSlot::Sol, BundleSlot::Amp, BundleSlot::Onl,
                     BundleSlot::Marker})
        ok = SaveSide(partTree(slot), sidePath(kExtensions[slot]), keepLayouts, push) && ok;
    if (NotebookStored()) {
        if (g_links.notebookSaveFile)
            g_links.notebookSaveFile(sidePath(".txt"));
    } else if (!m_keptNotebook.isEmpty()) {
        ok = WriteWhole(sidePath(".txt"), m_keptNotebook) && ok;
    }
    if (!ok)
        critical(QStringLiteral("Error saving bundle parts! '%1'").arg(m_path));
    return ok;
}

bool Bundle::saveSeriesSideFiles(bool later)
{
    if (m_path.isEmpty())
        return false;
    bool ok = true;
    for (int slot : {BundleSlot::Sol, BundleSlot::Amp, BundleSlot::Onl, BundleSlot::Marker})
        ok = SaveSide(partTree(slot), sidePath(kExtensions[slot]), false, later ? Push::Later : Push::Now) && ok;
    if (!ok)
        critical(QStringLiteral("Error saving bundle parts! '%1'").arg(m_path));
    return ok;
}

bool Bundle::syncFiles(bool later)
{
    if (!m_file.opened)
        return later || settleFlushes();
    if (later) {
        DiskSync::fileLater(m_file.file);
        bool folder = m_folderPending;
        for (int slot : {1, 2, 3, 4, 9, 7}) {
            Tree* t = partTree(slot);
            DiskSync::fileLater(t->openFile());
            folder = t->takeFileReplaced() || folder;
        }
        if (folder)
            DiskSync::folderLater(QFileInfo(m_path).absolutePath());
        m_folderPending = false;
        return true;
    }
    bool ok = settleFlushes();
    ok = DiskSync::file(m_file.file) && ok;
    bool folder = m_folderPending;
    for (int slot : {1, 2, 3, 4, 9, 7}) {
        Tree* t = partTree(slot);
        ok = DiskSync::file(t->openFile()) && ok;
        folder = t->takeFileReplaced() || folder;
    }
    // Side files are replaced by rename: their folder entries must reach the disk too.
    if (folder) {
        m_folderPending = !DiskSync::folder(QFileInfo(m_path).absolutePath());
        ok = ok && !m_folderPending;
    }
    return ok;
}

void Bundle::removeSideFiles()
{
    closeTreeFiles();
    if (m_path.isEmpty())
        return;
    for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk"})
        IOFiles::remove(sidePath(ext));
    // The ".txt" beside the bundle is ours only when we wrote the notebook there.
    if (NotebookStored() || !m_keptNotebook.isEmpty())
        IOFiles::remove(sidePath(".txt"));
}
