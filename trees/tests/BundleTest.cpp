// The bundle's life: new file, appending, packing, unpacking for modification, review,
// removal of an empty bundle, header refusals, rebuild, merge, the notebook part and damaged
// files.
#include "BundleTestKit.h"

#include "trees/MarkTree.h"
#include "trees/OnlPool.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileInfo>

#include "app/FileSelect.h"

#include <random>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace bundle_test {
using namespace BundleKit;

namespace {

// Checks a packed file with an independent reader: part order, offsets and tree images.
void ExpectPacked(const QString& p)
{
    const QByteArray f = ReadAll(p);
    const Header h = ParseHeader(f);
    ASSERT_EQ(h.signature, QByteArray("DAT2"));
    EXPECT_EQ(h.itemCount, 10);
    EXPECT_EQ(h.littleEndian, 1);
    EXPECT_EQ(h.fileKind, 2);
    EXPECT_EQ(h.version, 1000);
    EXPECT_EQ(h.items[0].start, 256);
    EXPECT_EQ(h.items[0].ext, QByteArray(".dat"));
    // Physical order: raw, recording, stimulus, amplifier, solution, online analysis, marker.
    const int order[] = {0, 1, 2, 3, 4, 9, 7};
    const char* exts[] = {".dat", ".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk"};
    int64_t end = 256;
    for (int i = 0; i < 7; ++i) {
        const Item& it = h.items[order[i]];
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(it.start, end);
        EXPECT_EQ(it.ext, QByteArray(exts[i]));
        if (i > 0 && it.length > 0) {
            EXPECT_EQ(TreeImageLength(f, it.start, f.size()), it.length);
        }
        end = int64_t(it.start) + it.length;
    }
    EXPECT_GT(h.items[1].length, 0);
    EXPECT_GT(h.items[3].length, 0);
    EXPECT_GT(h.items[7].length, 0);
    EXPECT_LE(h.items[5].length, 0);   // no notebook written
    for (int k : {6, 8, 10, 11})
        EXPECT_EQ(h.items[k].length, 0);
    EXPECT_EQ(end, f.size());
}

TEST_F(BundleFixture, NewAppendPackModifyReview)
{
    const QString p = path();
    ASSERT_TRUE(bundle->createFile(p));
    EXPECT_EQ(ParseHeader(ReadAll(p)).signature, QByteArray("DAT1"));
    EXPECT_EQ(ParseHeader(ReadAll(p)).itemCount, 0);
    int stored = 0;
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(rec.newSeries());
        for (int w = 0; w < 3; ++w) {
            ASSERT_TRUE(rec.sweep(s * 100 + w));
            ++stored;
            // At every step the side files open and hold every sweep handed over.
            PulsTree check("Check", nullptr);
            ASSERT_TRUE(check.loadFile(side(p, ".pul")));
            EXPECT_EQ(int(CheckSweeps(&check, ReadAll(p)).size()), stored);
            for (const char* ext : {".pgf", ".amp", ".sol", ".onl", ".mrk"})
                EXPECT_TRUE(QFile::exists(side(p, ext))) << ext;
        }
    }
    EXPECT_EQ(bundle->ampTree()->rootChildCount(), 3);
    bundle->close();
    ExpectPacked(p);
    for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk", ".txt"})
        EXPECT_FALSE(QFile::exists(side(p, ext))) << ext;

    // Review writes nothing.
    const QByteArray before = ReadAll(p);
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(tags(), (std::vector<int>{0, 1, 2, 100, 101, 102, 200, 201, 202}));
    EXPECT_EQ(bundle->ampTree()->rootChildCount(), 3);
    bundle->close();
    EXPECT_EQ(ReadAll(p), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"exp.dat"});

    // Modify unpacks: "DAT1" on disk with side files; more sweeps; close packs again.
    ASSERT_TRUE(bundle->loadModify(p));
    EXPECT_EQ(ParseHeader(ReadAll(p)).signature, QByteArray("DAT1"));
    for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk"})
        EXPECT_TRUE(QFile::exists(side(p, ext))) << ext;
    rec.series = Tree::lastChild(Tree::lastChild(bundle->pulsTree()->rootNode()));
    ASSERT_TRUE(rec.sweep(203));
    bundle->close();
    ExpectPacked(p);
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(tags().size(), 10u);
    bundle->close();
}

TEST_F(BundleFixture, EmptyNewBundleLeavesNothing)
{
    for (bool withSeries : {false, true}) {
        ASSERT_TRUE(bundle->createFile(path()));
        if (withSeries) {
            ASSERT_TRUE(rec.newSeries(false));   // acquired without storing
        }
        bundle->close();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
        EXPECT_FALSE(bundle->isOpen());
    }
}


TreeNode SeriesAt(const PulsTree* tree, int index)
{
    return Tree::childNode(Tree::childNode(tree->rootNode(), 1), index);
}

// A rebuild replaces the bundle by a packed copy without the unused bytes and keeps the
// original, packed whole, as the backup.
TEST_F(BundleFixture, RebuildReplacesTheFileAndKeepsTheOriginalAsBackup)
{
    const QString p = path(), bak = side(p, ".bak");
    makePacked(p, 3, 2);
    ASSERT_TRUE(bundle->loadModify(p));
    bundle->pulsTree()->removeNodeAndEmpty(SeriesAt(bundle->pulsTree(), 2), true, true);
    ASSERT_TRUE(bundle->rebuild(false)) << g_lines.join('\n').toStdString();
    EXPECT_FALSE(bundle->isOpen());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"exp.bak", "exp.dat"}));
    ExpectPacked(p);
    EXPECT_EQ(ParseHeader(ReadAll(p)).items[0].length, 4 * 2 * 64 * 2);     // four sweeps, packed
    EXPECT_EQ(ParseHeader(ReadAll(bak)).items[0].length, 6 * 2 * 64 * 2);   // every byte kept
    for (const QString& f : {p, bak}) {
        SCOPED_TRACE(f.toStdString());
        ASSERT_TRUE(bundle->loadReview(f));
        EXPECT_EQ(tags(), (std::vector<int>{0, 1, 200, 201}));
        bundle->close();
    }

    // An existing backup is replaced only when the user agrees; without, nothing changes.
    ASSERT_TRUE(bundle->loadModify(p));
    TreeNode firstSweep = Tree::childNode(SeriesAt(bundle->pulsTree(), 1), 1);
    bundle->pulsTree()->removeNodeAndEmpty(firstSweep, true, true);
    const QByteArray oldBackup = ReadAll(bak);
    {
        ModalAnswerer answer([](QWidget* w) { Click(w, "No"); });
        EXPECT_FALSE(bundle->rebuild(false));
        EXPECT_TRUE(answer.done());
    }
    EXPECT_TRUE(bundle->isOpen());
    EXPECT_EQ(ReadAll(bak), oldBackup);
    EXPECT_EQ(ParseHeader(ReadAll(p)).signature, QByteArray("DAT1"));
    {
        ModalAnswerer answer([](QWidget* w) { Click(w, "Yes"); });
        EXPECT_TRUE(bundle->rebuild(false));
        EXPECT_TRUE(answer.done());
    }
    EXPECT_FALSE(bundle->isOpen());
    EXPECT_EQ(ParseHeader(ReadAll(p)).items[0].length, 3 * 2 * 64 * 2);
    EXPECT_EQ(ParseHeader(ReadAll(bak)).items[0].length, 4 * 2 * 64 * 2);
    for (const QString& f : {p, bak}) {
        SCOPED_TRACE(f.toStdString());
        ASSERT_TRUE(bundle->loadReview(f));
        EXPECT_EQ(tags(), (std::vector<int>{1, 200, 201}));
        bundle->close();
    }
}

// Closing a bundle that lost much of its data compacts it: the file shrinks by the removed
// bytes and every stored sample stays.
TEST_F(BundleFixture, CloseCompactsAndTheFileShrinksByTheRemovedBytes)
{
    const QString p = path(), bak = side(p, ".bak");
    rec.samples = 500000;
    makePacked(p, 2, 6);
    const int64_t sweepBytes = 2 * 500000 * 2;
    ASSERT_TRUE(bundle->loadModify(p));
    bundle->pulsTree()->removeNodeAndEmpty(SeriesAt(bundle->pulsTree(), 1), true, true);
    bundle->close();
    EXPECT_FALSE(bundle->isOpen());
    ExpectPacked(p);
    const Header h = ParseHeader(ReadAll(p));
    EXPECT_EQ(h.items[0].length, 6 * sweepBytes);
    EXPECT_LT(QFileInfo(p).size(), QFileInfo(bak).size() - 6 * sweepBytes + 4096);
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(tags(), (std::vector<int>{100, 101, 102, 103, 104, 105}));
    bundle->close();
}

// Closing a file with much unused sample space compacts it first; when that is declined the
// file stays unpacked, closed, with side files that open it.
TEST_F(BundleFixture, CloseWithoutCompactionKeepsAnOpenableFile)
{
    const QString p = path(), bak = side(p, ".bak");
    rec.samples = 500000;
    makePacked(p, 2, 6);
    ASSERT_TRUE(bundle->loadModify(p));
    TreeNode first = SeriesAt(bundle->pulsTree(), 1);
    bundle->pulsTree()->removeNodeAndEmpty(first, true, true);   // 12 MB of samples unused
    Write(bak, "keep me");
    ModalAnswerer answer([](QWidget* w) { Click(w, "No"); });
    bundle->close();
    EXPECT_TRUE(answer.done());
    EXPECT_FALSE(bundle->isOpen());
    EXPECT_EQ(ReadAll(bak), QByteArray("keep me"));
    EXPECT_EQ(ParseHeader(ReadAll(p)).signature, QByteArray("DAT1"));
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(tags(), (std::vector<int>{100, 101, 102, 103, 104, 105}));
    bundle->close();
}

TEST_F(BundleFixture, MergeAppendsAnotherBundle)
{
    const QString a = path("a.dat"), b = path("b.dat");
    makePacked(b, 1, 2, 500);
    makePacked(a, 2, 2);
    ASSERT_TRUE(bundle->loadModify(a));
    ASSERT_TRUE(bundle->mergeWith(b)) << g_lines.join('\n').toStdString();
    ASSERT_TRUE(bundle->isOpen());
    EXPECT_EQ(tags(), (std::vector<int>{0, 1, 100, 101, 500, 501}));
    // The merged series' amplifier states follow the existing ones.
    ASSERT_EQ(bundle->ampTree()->rootChildCount(), 3);
    TreeNode merged = Tree::childNode(Tree::childNode(bundle->pulsTree()->rootNode(), 2), 1);
    EXPECT_EQ(Puls::series(merged)->AmplStateSeries, 3);
    EXPECT_NE(AmpBndl::FindState(3, 1), nullptr);
    EXPECT_TRUE(QFile::exists(side(a, ".bak")));
    bundle->close();
    ExpectPacked(a);
}

TEST_F(BundleFixture, FailedMergeRestoresTheOpenBundle)
{
    const QString a = path("a.dat"), b = path("b.dat"), c = path("c.dat");
    makePacked(b, 1, 2, 500);
    // The last trace claims more samples than the file holds: the merge fails after the
    // samples of the other traces were copied.
    QByteArray bytes = ReadAll(b);
    const int lastTrace = I32(bytes, 64 + 16) + 8 + 4 * 5 + (640 + 4) + (144 + 4) + (1728 + 4)
                          + 2 * (352 + 4) + 3 * (512 + 4);
    Put32(bytes, lastTrace + 44, 1000000);
    {
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    makePacked(a, 2, 2);
    ASSERT_TRUE(bundle->loadModify(a));
    const int64_t rawEnd = bundle->pulsTree()->rawDataEnd;
    EXPECT_FALSE(bundle->mergeWith(b));
    EXPECT_TRUE(has(QStringLiteral("Merge: failed to merge with %1").arg(b)));
    EXPECT_EQ(QFileInfo(a).size(), rawEnd);   // the copied samples are gone again
    EXPECT_EQ(bundle->pulsTree()->rawDataEnd, rawEnd);
    EXPECT_EQ(tags(), (std::vector<int>{0, 1, 100, 101}));
    EXPECT_EQ(bundle->ampTree()->rootChildCount(), 2);
    bundle->close();
    ASSERT_TRUE(bundle->loadReview(a));
    EXPECT_EQ(tags(), (std::vector<int>{0, 1, 100, 101}));
    bundle->close();

    // An unpacked file is no merge source.
    ASSERT_TRUE(bundle->createFile(c));
    ASSERT_TRUE(rec.newSeries());
    ASSERT_TRUE(rec.sweep(900));
    bundle->closeTreeFiles();
    bundle->closeDataFile();   // left "DAT1"
    ASSERT_TRUE(bundle->loadModify(a));
    g_lines.clear();
    EXPECT_FALSE(bundle->mergeWith(c));
    EXPECT_TRUE(has("Merge works on bundled files only!"));
    bundle->close();
}

// The notebook text goes with the bundle; a text read while the setting is off is kept.
QByteArray g_notebook;

TEST_F(BundleFixture, NotebookPartIsKeptWhateverTheSetting)
{
    Bundle::links().notebookNewFile = [] { g_notebook = "new notebook\r\n"; };
    Bundle::links().notebookSaveBundle = [](QFileDevice* f, int64_t, int64_t& n) {
        n = f->write(g_notebook);
        return n == g_notebook.size();
    };
    Bundle::links().notebookLoadBundle = [](QFileDevice* f, int64_t at, int64_t length) {
        g_notebook += (f->seek(at) ? f->read(length) : QByteArray());
        return true;
    };
    Bundle::links().notebookSaveFile = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(g_notebook) == g_notebook.size();
    };
    Bundle::links().notebookLoadFile = [](const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        g_notebook += f.readAll();
        return true;
    };
    auto notebookPart = [](const QString& file) {
        const QByteArray f = ReadAll(file);
        const Header h = ParseHeader(f);
        return h.items[5].length > 0 ? f.mid(h.items[5].start, h.items[5].length) : QByteArray();
    };
    const QString p = path();
    Settings::values().notebookStore = true;
    makePacked(p, 1, 1);
    const Header h = ParseHeader(ReadAll(p));
    EXPECT_EQ(h.items[5].start, h.items[7].start + h.items[7].length);   // behind the markers
    EXPECT_EQ(h.items[5].ext, QByteArray(".txt"));
    EXPECT_EQ(notebookPart(p), QByteArray("new notebook\r\n"));

    Settings::values().notebookStore = false;
    ASSERT_TRUE(bundle->loadModify(p));
    EXPECT_TRUE(QFile::exists(side(p, ".txt")));
    rec.series = SeriesAt(bundle->pulsTree(), 1);
    ASSERT_TRUE(rec.sweep(1));   // new samples over the old parts
    bundle->close();
    EXPECT_EQ(notebookPart(p), QByteArray("new notebook\r\n"));
    EXPECT_FALSE(QFile::exists(side(p, ".txt")));

    g_notebook.clear();
    Settings::values().notebookStore = true;
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(g_notebook, QByteArray("new notebook\r\n"));
    bundle->close();

    // No notebook at all: the slot is cleared.
    Settings::values().notebookStore = false;
    makePacked(path("plain.dat"), 1, 1);
    EXPECT_EQ(ParseHeader(ReadAll(path("plain.dat"))).items[5].length, 0);
    EXPECT_EQ(ParseHeader(ReadAll(path("plain.dat"))).items[5].start, 0);
}

// Packing past the 32-bit offsets is refused; the file stays unpacked with its side files.
TEST_F(BundleFixture, PackingPastTheLimitKeepsSideFiles)
{
    const QString p = path();
    ASSERT_TRUE(bundle->createFile(p));
    ASSERT_TRUE(rec.newSeries());
    ASSERT_TRUE(rec.sweep(7));
    const int64_t realEnd = bundle->pulsTree()->rawDataEnd;
    bundle->pulsTree()->rawDataEnd = Bundle::kMaxFileSize - 100;
    bundle->pack(bundle->fileRecord(), true);
    EXPECT_FALSE(bundle->isOpen());
    EXPECT_TRUE(has(QStringLiteral("Data stored, but packing the bundle file failed! '%1'").arg(p)));
    QFile file(p);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParseHeader(file.read(256)).signature, QByteArray("DAT1"));
    file.close();
    EXPECT_TRUE(QFile::exists(side(p, ".pul")));
    QFile::resize(p, realEnd);   // the sparse tail is not needed
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(tags(), std::vector<int>{7});
    bundle->close();
}

TEST_F(BundleFixture, BusyStateStatusLinesAndPlainEntries)
{
    char text[64];
    std::strcpy(text, "unchanged");
    Bundle::GetFileFolder(text, sizeof text);
    EXPECT_STREQ(text, "unchanged");
    Bundle::GetFilePath(text, sizeof text);
    EXPECT_STREQ(text, "No Data");
    EXPECT_TRUE(Bundle::IsReadOnly());
    EXPECT_FALSE(Bundle::CanStore());

    bundle->status();
    ASSERT_GE(g_lines.size(), 2);
    EXPECT_EQ(g_lines[0], QString("NO open data file."));
    EXPECT_TRUE(g_lines[1].startsWith("disk space  : ")) << g_lines[1].toStdString();

    struct Busy { bool acquiring; const char* line; };
    for (const Busy& b : {Busy{true, "No access to bundle file during acquisition!"},
                          Busy{false, "No access to bundle file during activity (export, computation, ..) !"}}) {
        g_lines.clear();
        Bundle::links().acquiring = b.acquiring ? +[] { return true; } : nullptr;
        Bundle::links().running = b.acquiring ? nullptr : +[] { return true; };
        EXPECT_FALSE(bundle->createFile(path()));
        EXPECT_TRUE(has(b.line));
        EXPECT_FALSE(QFile::exists(path()));
    }
    Bundle::links().acquiring = Bundle::links().running = nullptr;

    ASSERT_TRUE(bundle->createFile(path()));
    Bundle::GetFileFolder(text, sizeof text);
    EXPECT_EQ(QString(text), dir.path() + "/");
    Bundle::GetFileBaseName(text, sizeof text);
    EXPECT_STREQ(text, "exp");
    Bundle::GetFileName(text, 5);
    EXPECT_STREQ(text, "exp.");   // cut to the capacity
    EXPECT_TRUE(Bundle::CanStore());
    g_lines.clear();
    bundle->status();
    EXPECT_TRUE(has("Storing to disk ENABLED."));
    EXPECT_TRUE(has("read-write  : 'Bundle File'"));
    EXPECT_TRUE(has("signature   : DAT1"));
    EXPECT_TRUE(has("items       : 0"));
    EXPECT_TRUE(has(QStringLiteral("file        : %1").arg(QDir::toNativeSeparators(path()))));
    bundle->close();
}

TEST_F(BundleFixture, DemoAcquisitionAsksOnceUntilReset)
{
    Bundle::links().virtualHardware = [] { return true; };
    bool ready = true;
    {
        ModalAnswerer answer([](QWidget* w) { Click(w, "No"); });
        EXPECT_TRUE(bundle->prepare(ready));   // refused
        EXPECT_TRUE(answer.done());
        EXPECT_FALSE(ready);
    }
    {
        ModalAnswerer answer([](QWidget* w) { Click(w, "Yes"); });
        EXPECT_FALSE(bundle->prepare(ready));
        EXPECT_TRUE(answer.done());
        EXPECT_TRUE(ready);
    }
    EXPECT_FALSE(bundle->prepare(ready));   // no question now
    EXPECT_TRUE(bundle->demoAlert());
    bundle->resetAlert();
    ModalAnswerer answer([](QWidget* w) { Click(w, "No"); });
    EXPECT_FALSE(bundle->demoAlert());
    EXPECT_TRUE(answer.done());
}

TEST_F(BundleFixture, FileDialogsOfTheCommands)
{
    FileSelect::Create();
    struct Case { int32_t kind; const char* caption; QFileDialog::AcceptMode mode; };
    for (const Case& c : {Case{1, "Data: Select existing", QFileDialog::AcceptOpen},
                          Case{2, "Data: Select new", QFileDialog::AcceptSave},
                          Case{4, "Data: Select (read-only)", QFileDialog::AcceptOpen}}) {
        QString caption;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        ModalAnswerer answer([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            caption = d->windowTitle();
            mode = d->acceptMode();
            d->reject();
        });
        char text[256] = "start";
        EXPECT_FALSE(Bundle::SelectFile(text, sizeof text, "Data", nullptr, ".dat", c.kind, false));
        EXPECT_TRUE(answer.done());
        EXPECT_EQ(caption, QString(c.caption));
        EXPECT_EQ(mode, c.mode);
        EXPECT_STREQ(text, "");
    }
    // The new-file command with the name chosen in its dialog.
    Settings::values().autoName = false;
    ModalAnswerer answer([this](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QString("Create Data File"));
        d->selectFile(path());
        QMetaObject::invokeMethod(d, "accept");
    });
    bundle->newFile();
    EXPECT_TRUE(answer.done());
    EXPECT_TRUE(bundle->isOpen());
    EXPECT_EQ(ParseHeader(ReadAll(path())).signature, QByteArray("DAT1"));
    EXPECT_TRUE(has(QStringLiteral("New file opened read-write: %1").arg(QDir::toNativeSeparators(path()))));
    bundle->close();
}


// A packed bundle has no side files: a file with a side file's name beside it belongs to
// someone else. Opening for modification, or creating a bundle of that name, is refused with
// the file named, and nothing changes.
TEST_F(BundleFixture, FilesNamedLikeSideFilesAreNeverTouched)
{
    const QString p = path(), fresh = path("fresh.dat");
    makePacked(p, 1, 2);
    const QByteArray packed = ReadAll(p);
    for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk"}) {
        SCOPED_TRACE(ext);
        const QString foreign = side(p, ext);
        Write(foreign, "someone else's");
        g_lines.clear();
        EXPECT_FALSE(bundle->loadModify(p));
        EXPECT_FALSE(bundle->isOpen());
        EXPECT_TRUE(has(QStringLiteral("Cannot open '%1' for modification: the file '%2' beside it is not part "
                                       "of this bundle and would be overwritten!")
                            .arg(p, foreign)))
            << g_lines.join('\n').toStdString();
        EXPECT_EQ(ReadAll(p), packed);
        // Review writes nothing and may go on.
        ASSERT_TRUE(bundle->loadReview(p));
        EXPECT_EQ(tags(), (std::vector<int>{0, 1}));
        bundle->close();
        EXPECT_EQ(ReadAll(foreign), QByteArray("someone else's"));

        const QString foreignOfNew = side(fresh, ext);
        Write(foreignOfNew, "someone else's");
        EXPECT_FALSE(bundle->createFile(fresh));
        EXPECT_FALSE(QFile::exists(fresh));
        EXPECT_EQ(ReadAll(foreignOfNew), QByteArray("someone else's"));
        QFile::remove(foreign);
        QFile::remove(foreignOfNew);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"exp.dat"});
}

// With the notebook setting off the bundle writes no ".txt": one beside an unpacked bundle
// is someone else's and stays.
TEST_F(BundleFixture, TextFileBesideAnUnpackedBundleStays)
{
    const QString p = path();
    ASSERT_TRUE(bundle->createFile(p));
    ASSERT_TRUE(rec.newSeries());
    ASSERT_TRUE(rec.sweep(1));
    bundle->closeTreeFiles();
    bundle->closeDataFile();   // left "DAT1", as after a crash
    Write(side(p, ".txt"), "my notes");
    ASSERT_TRUE(bundle->loadModify(p));
    bundle->close();
    ExpectPacked(p);
    EXPECT_EQ(ReadAll(side(p, ".txt")), QByteArray("my notes"));
}

// A file must always open for review: a recorded sequence that the current limits cannot
// play is marked unplayable instead.
TEST_F(BundleFixture, StimulusBeyondTheCurrentLimitsStillOpens)
{
    const QString p = path();
    ASSERT_TRUE(bundle->createFile(p));
    ASSERT_TRUE(rec.newSeries());
    ASSERT_TRUE(rec.sweep(1));
    StimBndl* stim = bundle->stimTree();
    TreeNode sequence = stim->newNode(stim->rootNode());
    stim->initSequence(sequence, "Long");
    Stim::seqRec(sequence)->sampleInterval = 1e-05;
    Stim::segRec(stim->newNode(stim->newNode(sequence)))->duration = 10.0;   // 1,000,000 points
    bundle->close();
    Settings::values().maxSamplePoints = 500000;
    for (bool modify : {false, true}) {
        SCOPED_TRACE(modify);
        ASSERT_TRUE(modify ? bundle->loadModify(p) : bundle->loadReview(p));
        EXPECT_EQ(tags(), std::vector<int>{1});
        ASSERT_EQ(stim->rootChildCount(), 1);
        EXPECT_EQ(Stim::seqRec(stim->rootChild(1))->valid, 0);
        bundle->close();
    }
}

// A new amplifier-state series is numbered past every number the recording tree names, also
// when states of those series were lost.
TEST_F(BundleFixture, NewStateSeriesPassTheNumbersTheRecordingNames)
{
    ASSERT_TRUE(bundle->createFile(path()));
    ASSERT_TRUE(rec.newSeries());
    EXPECT_EQ(Puls::series(rec.series)->AmplStateSeries, 1);
    Puls::series(rec.series)->AmplStateSeries = 5;
    EXPECT_EQ(AmpBndl::NewSeries(true, 1), 6);
    bundle->close();
}

// consolidate removes only entries nothing refers to and reports only what it removed.
TEST_F(BundleFixture, ConsolidateRemovesUnreferencedEntries)
{
    ASSERT_TRUE(bundle->createFile(path()));
    StimBndl* stim = bundle->stimTree();
    OnlBndl* onl = bundle->onlTree();
    for (int s = 1; s <= 2; ++s) {
        ASSERT_TRUE(rec.newSeries());
        TreeNode sw = rec.sweep(s);
        ASSERT_TRUE(sw);
        Puls::sweep(sw)->StimCount = s;
        Puls::series(rec.series)->StimIndex = s;
        stim->initSequence(stim->newNode(stim->rootNode()), QByteArray("Seq") + QByteArray::number(s));
        onl->newNode(onl->rootNode());
    }
    g_lines.clear();
    EXPECT_TRUE(bundle->consolidate());
    EXPECT_TRUE(g_lines.isEmpty()) << g_lines.join('\n').toStdString();

    AmpBndl::NewSeries(true, 1);
    for (int k = 0; k < 2; ++k)
        stim->initSequence(stim->newNode(stim->rootNode()), QByteArray("Spare") + QByteArray::number(k));
    onl->newNode(onl->rootNode());
    EXPECT_FALSE(bundle->consolidate());
    for (const char* line : {"Bundle::consolidate: removed sequences: 2",
                             "Bundle::consolidate: removed amplifier series: 1",
                             "Bundle::consolidate: removed online methods: 1",
                             "                     EXCESSIVE BUNDLE ENTRIES HAVE BEEN REMOVED!"})
        EXPECT_TRUE(has(QString::fromLatin1(line))) << line;
    EXPECT_EQ(stim->rootChildCount(), 2);
    EXPECT_EQ(onl->rootChildCount(), 2);
    EXPECT_EQ(bundle->ampTree()->rootChildCount(), 2);
    EXPECT_TRUE(AmpBndl::FindState(1, 1));
    EXPECT_TRUE(AmpBndl::FindState(2, 1));
    g_lines.clear();
    EXPECT_TRUE(bundle->consolidate());
    EXPECT_TRUE(g_lines.isEmpty());
    bundle->close();
}

// The data tree reads traces from the data file as soon as it is handed the tree: by then the
// opening must be done with that file (every part read; for a modification the side files and
// the unpacked header written), and a file that fails to open hands out no tree at all.
TEST_F(BundleFixture, TreeIsHandedOutOnlyWhenTheOpeningIsDone)
{
    const QString p = path();
    ASSERT_NO_FATAL_FAILURE(makePacked(p, 3, 2));
    const int ampSeries = 3;
    struct Seen {
        int count = 0;
        int ampChildren = -1;
        QByteArray signature;
        bool sideFile = false;
    };
    Seen seen;
    QObject watcher;
    QObject::connect(bundle->pulsTree(), &PulsTree::sigAddTreeNode, &watcher,
                     [&](TreeNode parent, TreeNode) {
                         if (parent)
                             return;
                         ++seen.count;
                         seen.ampChildren = bundle->ampTree()->rootChildCount();
                         seen.signature = ParseHeader(ReadAll(p)).signature;
                         seen.sideFile = QFile::exists(side(p, ".onl"));
                     },
                     Qt::DirectConnection);
    const struct {
        bool modify;
        const char* signature;
    } cases[] = {{false, "DAT2"}, {true, "DAT1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modify ? "modify" : "review");
        seen = Seen();
        ASSERT_TRUE(c.modify ? bundle->loadModify(p) : bundle->loadReview(p)) << g_lines.join('\n').toStdString();
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.ampChildren, ampSeries);
        EXPECT_EQ(seen.signature, QByteArray(c.signature));
        EXPECT_EQ(seen.sideFile, c.modify);
        EXPECT_EQ(tags(), (std::vector<int>{0, 1, 100, 101, 200, 201}));
        bundle->close();
    }

    // A damaged analysis part, the last one read: the opening fails and no window got the tree.
    QByteArray bytes = ReadAll(p);
    const Item onl = ParseHeader(bytes).items[BundleSlot::Onl];
    ASSERT_GT(onl.length, 4);
    bytes.replace(onl.start, 4, "XXXX", 4);
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    seen = Seen();
    EXPECT_FALSE(bundle->loadReview(p));
    EXPECT_EQ(seen.count, 0);
    EXPECT_FALSE(bundle->isOpen());
}

} // namespace
}  // namespace bundle_test
