// Bundle files written byte by byte from the documented layout: the header checks, the
// amplifier-state and marker parts, side files, the version-0 conversion and damaged files.
#include "BundleTestKit.h"

#include "trees/MarkTree.h"

#include <QDir>
#include <QSaveFile>

#include <random>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace bundle_format_test {
using namespace BundleKit;

namespace {

// Builds a file image field by field. Each call appends in little-endian order whatever the host's
// order is, and returns the builder, so that a chain of calls reads like the layout it writes.
struct Bytes {
    QByteArray b;
    Bytes& i32(int32_t v) { char w[4]; qToLittleEndian<qint32>(v, w); b.append(w, 4); return *this; }
    Bytes& f64(double v) { quint64 u; std::memcpy(&u, &v, 8); char w[8]; qToLittleEndian<quint64>(u, w); b.append(w, 8); return *this; }
    Bytes& u8(uint8_t v) { b.append(char(v)); return *this; }
    // Cuts or zero-pads the text to exactly the field's width. A text as long as the field gets no
    // terminator.
    Bytes& text(const QByteArray& t, int field)
    {
        const QByteArray f = t.left(field);
        b.append(f).append(QByteArray(field - f.size(), '\0'));
        return *this;
    }
    Bytes& fill(int n, char c = 0) { b.append(QByteArray(n, c)); return *this; }
    // The head of a tree image: four mark bytes, the number of levels, then one record size per
    // level. It takes 8 + 4 * levels bytes, so 20 for three levels.
    Bytes& tree(std::initializer_list<int32_t> sizes)
    {
        b.append("eerT", 4);
        i32(int32_t(sizes.size()));
        for (int32_t s : sizes)
            i32(s);
        return *this;
    }
};

// A pattern in which a shifted or swapped byte shows: the values go 1, 8, 15 and so on, and repeat
// only after 256 bytes.
QByteArray AmpRecordBlock()
{
    QByteArray block(400, 0);
    for (int i = 0; i < 400; ++i)
        block[i] = char(i * 7 + 1);
    return block;
}

// Root, one series numbered 7, one state with every field set.
QByteArray AmpImage(int32_t version)
{
    Bytes a;
    // Root, series and state sizes. Each record is followed by a count of its children, which is
    // not part of its size.
    a.tree({80, 16, 560});
    // The fields up to the last but one fill the 80 bytes of the root; the final 1 is its child
    // count.
    a.i32(version).i32(0).text("old 1.0", 32).text("AmpX", 32).u8(3).u8(2).u8(0).u8(0).i32(0).i32(1);
    a.i32(0).i32(7).i32(0).i32(0).i32(1);
    const int before = a.b.size();
    // The state's fields must add up to 560: 16 bytes up to the numbers, 64 for the eight values,
    // 32 for flags and filler, 400 for the block and 48 at the end.
    a.i32(0).i32(1).u8(1).u8(0).fill(2).i32(0);
    for (int i = 0; i < 8; ++i)
        a.f64(1.5 * (i + 1));
    a.u8(1).u8(0).u8(1).u8(1).fill(28);
    a.b.append(AmpRecordBlock());
    a.i32(11).i32(22).fill(36).i32(0);
    // Guards the image itself, since a miscounted filler would shift what follows. It is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(a.b.size() - before, 560);
    a.i32(0);
    return a.b;
}

// One marker under the root. Its text fills all 80 bytes on purpose, so a reader that counts on a
// terminator runs on into the next field.
QByteArray MarkerImage(int32_t version)
{
    Bytes m;
    m.tree({8, 104});
    m.i32(version).i32(0).i32(1);
    m.f64(2.25).text(QByteArray(80, 'M'), 80).i32(-5).u8(9).fill(3).i32(0).i32(0);
    m.i32(0);
    return m.b;
}

QByteArray RecordingImage()
{
    Bytes p;
    // The head names all five levels although only the root record follows, with a child count of
    // 0: a recording without groups.
    p.tree({640, 144, 1728, 352, 512});
    QByteArray root(640, 0);
    Put32(root, 0, 1000);
    p.b.append(root);
    p.i32(0);
    return p.b;
}

// The defaults describe a file that opens both for review and for modification, so a test case
// needs to change only the field it is about.
struct FileSpec {
    const char* signature = "DAT2";
    int32_t itemCount = 10;
    uint8_t littleEndian = 1;
    int8_t fileKind = 2;
    int32_t version = 1000;
    int32_t protectedFlag = 0;
    int32_t ampVersion = 1000;
    int32_t markerVersion = 1;
    QByteArray notebook;
};

// Puts the header, the item table and the parts together. The header fields take 64 bytes and the
// twelve items of 16 bytes take 192, so the first part starts at 256.
QByteArray BundleFile(const FileSpec& s)
{
    const QByteArray pul = RecordingImage(), amp = AmpImage(s.ampVersion), mrk = MarkerImage(s.markerVersion);
    Bytes h;
    h.text(s.signature, 8).text("writer 0.1", 32).f64(4.0e9).i32(s.itemCount).u8(s.littleEndian)
        .u8(uint8_t(s.fileKind)).u8(0).u8(1).i32(s.version).i32(s.protectedFlag);
    struct Part { int slot; QByteArray bytes; const char* ext; };
    // The parts lie in the file in this order, not in slot order, so a reader has to follow the
    // item table.
    const Part parts[] = {{1, pul, ".pul"}, {3, amp, ".amp"}, {7, mrk, ".mrk"}, {5, s.notebook, ".txt"}};
    QByteArray items(192, 0);
    int32_t at = 256;
    // An item holds the start at byte 0, the length at byte 4 and the extension at byte 8.
    auto item = [&items](int slot, int32_t start, int32_t length, const char* ext) {
        Put32(items, 16 * slot, start);
        Put32(items, 16 * slot + 4, length);
        std::memcpy(items.data() + 16 * slot + 8, ext, std::strlen(ext));
    };
    item(0, 256, 0, ".dat");
    item(6, 77, 5, ".res");   // reserved slots are carried
    QByteArray body;
    for (const Part& p : parts) {
        // An empty part, such as the default notebook, leaves its item all zero and takes no room
        // in the file.
        if (p.bytes.isEmpty())
            continue;
        item(p.slot, at, p.bytes.size(), p.ext);
        body.append(p.bytes);
        // The next part starts right behind this one: the recording image has 672 bytes, so the
        // amplifier part starts at 256 + 672 = 928.
        at += p.bytes.size();
    }
    h.b.append(items);
    return h.b + body;
}

using FormatFixture = BundleFixture;

// The values checked here were laid down by AmpImage and MarkerImage and not by the program's
// writer, so a mistake that reader and writer share would still show.
TEST_F(FormatFixture, IndependentFileLoadsEveryField)
{
    Write(path(), BundleFile({}));
    ASSERT_TRUE(bundle->loadReview(path())) << g_lines.join('\n').toStdString();
    AmpBndl* amp = bundle->ampTree();
    ASSERT_EQ(amp->rootChildCount(), 1);
    const Amp::RootRec* r = Amp::root(amp->rootNode());
    EXPECT_EQ(QByteArray(r->AmplifierName), QByteArray("AmpX"));
    EXPECT_EQ(r->AmplifierType, 3);
    EXPECT_EQ(r->ADBoard, 2);
    // The series is found by its stored number 7, although it is the first child of the root.
    EXPECT_EQ(AmpBndl::FindSeries(7), amp->rootChild(1));
    TreeNode st = AmpBndl::FindState(7, 1);
    ASSERT_NE(st, nullptr);
    const Amp::StateRec* s = Amp::state(st);
    EXPECT_EQ(s->StateFlag, 1);
    // The last of the eight values, 1.5 * 8.
    EXPECT_EQ(s->LockIn.Values[7], 12.0);
    // The length is given because the flags contain a zero byte, at which a plain string would
    // end.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s->LockIn.Flags), 4), QByteArray("\1\0\1\1", 4));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s->AmplBlock), 400), AmpRecordBlock());
    EXPECT_EQ(s->Field1, 11);
    EXPECT_EQ(s->Field2, 22);
    EXPECT_EQ(AmpBndl::FindState(7, 2), nullptr);
    EXPECT_EQ(AmpBndl::FindState(0, 1), nullptr);

    MrkBndl* marks = bundle->markerTree();
    ASSERT_EQ(marks->rootChildCount(), 1);
    const Mark::MarkerRec* m = Mark::marker(marks->rootChild(1));
    EXPECT_EQ(m->Time, 2.25);
    EXPECT_EQ(QByteArray(m->Text, 80), QByteArray(80, 'M'));   // full field, no terminator
    EXPECT_EQ(m->IntValue, -5);
    EXPECT_EQ(m->ByteValue, 9);
    bundle->close();
}

// Unpacking writes the trees to side files: they must carry every stored byte, the root with
// the current version.
TEST_F(FormatFixture, SideFilesKeepEveryByteAndRewriteOldVersion)
{
    // The second pass stores an older amplifier version that the reader still takes; the side file
    // must come out as version 1000 in both passes.
    for (int32_t version : {1000, 9}) {
        SCOPED_TRACE(version);
        FileSpec spec;
        spec.ampVersion = version;
        Write(path(), BundleFile(spec));
        ASSERT_TRUE(bundle->loadModify(path())) << g_lines.join('\n').toStdString();
        const QByteArray amp = ReadAll(side(path(), ".amp"));
        QByteArray expected = AmpImage(1000);
        // The head takes 8 + 12 bytes and two numbers precede the text, so it starts at byte 28.
        const int rootText = 8 + 4 * 3 + 8;   // the program version text of the root
        // The writer puts its own version text into the root. Those 32 bytes are taken over from
        // the result, so that the remaining bytes can be compared one by one.
        expected.replace(rootText, 32, amp.mid(rootText, 32));
        // An ASSERT, since the loop below indexes both arrays by the size of one.
        ASSERT_EQ(amp.size(), expected.size());
        for (int i = 0; i < amp.size(); ++i)
            ASSERT_EQ(amp[i], expected[i]) << "byte " << i;
        EXPECT_EQ(ReadAll(side(path(), ".mrk")), MarkerImage(1));
        bundle->close();
        const Header h = ParseHeader(ReadAll(path()));
        EXPECT_EQ(h.signature, QByteArray("DAT2"));
        EXPECT_EQ(h.items[6].start, 77);   // reserved slots as read
        EXPECT_EQ(h.items[6].ext, QByteArray(".res"));
        EXPECT_EQ(ReadAll(path())[55], char(1));   // reserved flag as read
    }
}

struct HeaderCase {
    const char* what;
    FileSpec spec;
    bool review;
    bool modify;
    const char* line;   // a line both openings report; empty: none
};

class HeaderChecks : public BundleFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderChecks, RefusalsAndTheirTexts)
{
    const HeaderCase& c = GetParam();
    const QByteArray bytes = BundleFile(c.spec);
    Write(path(), bytes);
    // Review comes first because it leaves the file as it is, while a successful opening for
    // modification rewrites it.
    EXPECT_EQ(bundle->loadReview(path()), c.review);
    bundle->close();
    if (*c.line) {
        EXPECT_TRUE(has(c.line)) << g_lines.join('\n').toStdString();
    }
    g_lines.clear();
    EXPECT_EQ(bundle->loadModify(path()), c.modify);
    if (!c.modify) {
        EXPECT_FALSE(bundle->isOpen());
        EXPECT_EQ(ReadAll(path()), bytes);   // a refused file is not touched
        EXPECT_FALSE(QFile::exists(side(path(), ".pul")));
    }
    bundle->close();
}

// Starts from the valid defaults and lets the caller change them, so that a table entry can be a
// single expression.
FileSpec Spec(std::function<void(FileSpec&)> f)
{
    FileSpec s;
    f(s);
    return s;
}

// A file that can be read but must not be written back opens for review only: more parts,
// protected, or another file kind. A wrong byte order, version, signature or amplifier version is
// refused both ways.
INSTANTIATE_TEST_SUITE_P(
    Bundle, HeaderChecks,
    ::testing::Values(
        HeaderCase{"valid", {}, true, true, ""},
        HeaderCase{"big endian", Spec([](FileSpec& s) { s.littleEndian = 0; }), false, false,
                   "Invalid bundle file format (BigEndian), can't load!"},
        HeaderCase{"version", Spec([](FileSpec& s) { s.version = 999; }), false, false,
                   "Unknown bundle file version (999), can't load!"},
        HeaderCase{"signature", Spec([](FileSpec& s) { s.signature = "DAT3"; }), false, false,
                   "Invalid bundle signature, cannot load this file!"},
        HeaderCase{"more parts", Spec([](FileSpec& s) { s.itemCount = 11; }), true, false,
                   "File has more bundle parts than the present version!"},
        HeaderCase{"protected", Spec([](FileSpec& s) { s.protectedFlag = 1; }), true, false, ""},
        HeaderCase{"plain binary kind", Spec([](FileSpec& s) { s.fileKind = 0; }), true, false, ""},
        HeaderCase{"amplifier part of an unknown version", Spec([](FileSpec& s) { s.ampVersion = 3; }), false,
                   false, ""}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) {
        // Test names may not contain spaces, so the case's text gets underscores and must stay
        // unique after that.
        QByteArray n(i.param.what);
        n.replace(' ', '_');
        return std::string(n.constData());
    });

TEST_F(FormatFixture, ModifyRefusalTexts)
{
    struct Case { std::function<void(FileSpec&)> set; const char* line; };
    const Case cases[] = {
        {[](FileSpec& s) { s.protectedFlag = 1; }, "File is protected and cannot be opened!"},
        {[](FileSpec& s) { s.fileKind = 1; }, "This file cannot be opened in modify mode!"},
        {[](FileSpec& s) { s.itemCount = 11; }, "   It cannot be opened in modify mode"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, as a line left from an earlier one could satisfy the check.
        g_lines.clear();
        Write(path(), BundleFile(Spec(c.set)));
        EXPECT_FALSE(bundle->loadModify(path()));
        EXPECT_TRUE(has(c.line)) << c.line;
    }
    // Shorter than a header, or empty: refused with a line that names the file.
    for (int size : {200, 0}) {
        // Both sizes are below the 256 bytes of header and item table.
        Write(path(), BundleFile({}).left(size));
        g_lines.clear();
        EXPECT_FALSE(bundle->loadReview(path()));
        EXPECT_TRUE(has(QStringLiteral("'%1' is no bundle file: it is shorter than the bundle header.")
                            .arg(QDir::toNativeSeparators(path()))))
            << g_lines.join('\n').toStdString();
        EXPECT_FALSE(bundle->loadModify(path()));
        EXPECT_EQ(ReadAll(path()), BundleFile({}).left(size));
    }
}

// A damaged side file of an unpacked bundle (as a crash or a full disk leaves it: cut short,
// zeroed or empty) is all that is left of its tree: the file opens only read-only, with the
// recording's sweeps and a line naming the part, and nothing replaces or deletes the part.
TEST_F(FormatFixture, DamagedSideFileOpensReadOnlyAndStaysAsItIs)
{
    struct Damage {
        const char* name;
        std::function<QByteArray(const QByteArray&)> make;
    };
    const Damage damages[] = {
        {"cut", [](const QByteArray& b) { return b.left(b.size() - 7); }},   // a record cut short
        {"zeroed", [](const QByteArray& b) { return QByteArray(b.size(), '\0'); }},
        {"empty", [](const QByteArray&) { return QByteArray(); }},
    };
    for (const Damage& damage : damages) {
        // The recording's own side file is not in this list: without it the bundle does not open
        // at all, as UnpackedFileSideFiles checks.
        for (const char* ext : {".pgf", ".amp", ".sol", ".onl", ".mrk"}) {
            SCOPED_TRACE(std::string(damage.name) + " " + ext);
            Write(path(), BundleFile({}));
            ASSERT_TRUE(bundle->loadModify(path()));
            const int groups = Tree::childCount(bundle->pulsTree()->rootNode());
            // These two calls in place of close() leave the bundle unpacked with its side files
            // beside it, which is the state a crash leaves.
            bundle->closeTreeFiles();
            bundle->closeDataFile();
            const QByteArray whole = ReadAll(side(path(), ext));
            ASSERT_GT(whole.size(), 24);
            const QByteArray part = damage.make(whole);
            Write(side(path(), ext), part);
            // Taken after the damage and before the openings, to show that neither of them writes
            // to the data file.
            const QByteArray dat = ReadAll(path());

            g_lines.clear();
            EXPECT_FALSE(bundle->loadModify(path()));
            // The refusal is told apart from a plain failure: the flag says that the file may
            // still be opened for review.
            EXPECT_TRUE(bundle->readOnlyFallback());
            const QString line = QStringLiteral("Bundle part '%1' is damaged: the file is opened read-only and the "
                                                "part is left as it is.")
                                     .arg(QDir::toNativeSeparators(side(path(), ext)));
            EXPECT_TRUE(has(line)) << g_lines.join('\n').toStdString();
            EXPECT_FALSE(has("PowerPC")) << g_lines.join('\n').toStdString();
            EXPECT_FALSE(bundle->isOpen());
            ASSERT_TRUE(bundle->loadReview(path())) << g_lines.join('\n').toStdString();
            EXPECT_TRUE(bundle->isReadOnly());
            ASSERT_NE(bundle->pulsTree()->rootNode(), nullptr);
            EXPECT_EQ(Tree::childCount(bundle->pulsTree()->rootNode()), groups);
            bundle->close();
            EXPECT_EQ(ReadAll(side(path(), ext)), part);
            EXPECT_EQ(ReadAll(path()), dat);
            // DAT1 marks an unpacked bundle. Had the close packed it, the signature would be DAT2
            // and the damaged part would have been replaced.
            EXPECT_EQ(ParseHeader(ReadAll(path())).signature, QByteArray("DAT1"));
            // The next pass writes a packed file under the same name and must not meet side files
            // of this one.
            for (const char* e : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk"})
                QFile::remove(side(path(), e));
        }
    }
}

TEST_F(FormatFixture, UnpackedFileSideFiles)
{
    Write(path(), BundleFile({}));
    ASSERT_TRUE(bundle->loadModify(path()));
    // Leave it unpacked, as after a crash.
    bundle->closeTreeFiles();
    bundle->closeDataFile();
    ASSERT_EQ(ParseHeader(ReadAll(path())).signature, QByteArray("DAT1"));

    // A marker side file of another version: the bundle opens with an empty marker tree.
    QByteArray mrk = ReadAll(side(path(), ".mrk"));
    // The marker tree has two levels, so its head ends at byte 16, where the root's version
    // stands. It becomes 2 here, which the reader does not take.
    Put32(mrk, 8 + 4 * 2, 2);
    Write(side(path(), ".mrk"), mrk);
    ASSERT_TRUE(bundle->loadReview(path()));
    EXPECT_EQ(bundle->markerTree()->rootChildCount(), 0);
    // The amplifier tree still has its series, so the unknown marker version costs only the
    // markers.
    EXPECT_EQ(bundle->ampTree()->rootChildCount(), 1);
    bundle->close();

    // Without its recording side file it does not open.
    QFile::remove(side(path(), ".pul"));
    g_lines.clear();
    EXPECT_FALSE(bundle->loadReview(path()));
    EXPECT_TRUE(has(QStringLiteral("Bundle part '%1' missing! File corrupted !?").arg(side(path(), ".pul"))));
    EXPECT_FALSE(bundle->isOpen());
}

// A file written by a version-0 program keeps its amplifier states in the series records.
class Conversion : public BundleFixture
{
protected:
    // Turns a freshly packed file into a version-0 one by patching bytes: the version is cleared,
    // the amplifier part is dropped, and the state goes into the series record, where the
    // conversion has to find it.
    void makeVersion0()
    {
        rec.amplIndex = -1;   // traces with amplifier index 0 and 2
        makePacked(path(), 1, 2);
        QByteArray f = ReadAll(path());
        Put32(f, 56, 0);               // bundle version 0
        // Only the length in item 3 is cleared. The part's bytes stay in the file, but no item
        // points to them any more.
        Put32(f, 64 + 16 * 3 + 4, 0);  // no amplifier part
        // Offset of the first series record: the recording's start from item 1, then the head of
        // 28 bytes, the root with its child count (644) and the group with its count (148), so 820
        // bytes into the part.
        const int series = I32(f, 64 + 16) + 8 + 4 * 5 + (640 + 4) + (144 + 4);
        Put32(f, series + 124, 1);     // AmplStateFlag
        f.replace(series + 472, 400, AmpRecordBlock());
        double lock = 2.5;
        quint64 u;
        std::memcpy(&u, &lock, 8);
        // The double 2.5 is written as two 32-bit halves, the low one first, as a little-endian
        // file holds it.
        Put32(f, series + 376, int32_t(u & 0xffffffffu));
        Put32(f, series + 380, int32_t(u >> 32));
        Write(path(), f);
        original = f;
    }
    void answer(const char* button)
    {
        // Kept in a member so that it is still there when loadModify opens its box. A further call
        // replaces the answerer of the step before.
        answerer = std::make_unique<ModalAnswerer>([button](QWidget* w) { Click(w, button); });
    }
    QByteArray original;
    std::unique_ptr<ModalAnswerer> answerer;
};

TEST_F(Conversion, ConvertBuildsTheAmplifierTreeAfterABackup)
{
    makeVersion0();
    answer("Convert");
    ASSERT_TRUE(bundle->loadModify(path())) << g_lines.join('\n').toStdString();
    EXPECT_TRUE(answerer->done());
    // The backup must be byte for byte the file as it was before the conversion.
    EXPECT_EQ(ReadAll(side(path(), ".bak")), original);
    ASSERT_EQ(bundle->ampTree()->rootChildCount(), 1);
    TreeNode series = Tree::childNode(Tree::childNode(bundle->pulsTree()->rootNode(), 1), 1);
    const Puls::SeriesRec* s = Puls::series(series);
    // The state has moved into the amplifier tree, so the flag in the series record is cleared and
    // AmplStateSeries names the new place, numbered by the series' own count.
    EXPECT_EQ(s->AmplStateFlag, 0);
    EXPECT_EQ(s->AmplStateSeries, s->SeriesCount);
    TreeNode st = AmpBndl::FindState(s->AmplStateSeries, 1);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Amp::state(st)->AmplBlock), 400), AmpRecordBlock());
    EXPECT_EQ(Amp::state(st)->LockIn.Values[0], 2.5);
    EXPECT_TRUE(has("Illegal AmplIndex in Trace 2"));
    TreeNode firstTrace = Tree::childNode(Tree::childNode(series, 1), 1);
    // The first trace had index 0, which names no state because states count from 1; the
    // conversion sets it to 1.
    EXPECT_EQ(Puls::trace(firstTrace)->AmplifierIndex, 1);
    bundle->close();
    // The converted file is checked after the close: version 1000 again, and an amplifier part
    // whose length makeVersion0 had set to 0.
    EXPECT_EQ(ParseHeader(ReadAll(path())).version, 1000);
    EXPECT_GT(ParseHeader(ReadAll(path())).items[3].length, 0);
}

TEST_F(Conversion, OtherAnswersWriteNothing)
{
    makeVersion0();
    struct Case { const char* button; bool fallback; };
    // Both answers refuse to modify the file, but only the first one tells the caller to open it
    // read-only.
    for (const Case& c : {Case{"Load Read-Only", true}, Case{"Cancel", false}}) {
        answer(c.button);
        EXPECT_FALSE(bundle->loadModify(path()));
        EXPECT_TRUE(answerer->done());
        EXPECT_EQ(bundle->readOnlyFallback(), c.fallback);
        EXPECT_EQ(ReadAll(path()), original);
    }
    // Read-only opening asks nothing.
    ASSERT_TRUE(bundle->loadReview(path()));
    bundle->close();
    // The data file alone is left: neither a refused conversion nor the review left a backup or a
    // side file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"exp.dat"});

    // An existing backup is never replaced: the file opens read-only instead.
    Write(side(path(), ".bak"), "older backup");
    answer("Convert");
    g_lines.clear();
    EXPECT_FALSE(bundle->loadModify(path()));
    EXPECT_TRUE(bundle->readOnlyFallback());
    EXPECT_TRUE(has(QStringLiteral("Backup file '%1' already exists !").arg(side(path(), ".bak"))));
    EXPECT_EQ(ReadAll(side(path(), ".bak")), QByteArray("older backup"));
    EXPECT_EQ(ReadAll(path()), original);
}

// Truncations and byte flips of a valid file: no crash, and a refused file stays closed.
TEST_F(FormatFixture, DamagedFilesAreRefusedWithoutCrash)
{
    makePacked(path(), 2, 2);
    const QByteArray valid = ReadAll(path());
    // A fixed seed gives the same damage in every run, so a failure can be repeated.
    std::mt19937 rng(16);
    int opened = 0;
    // One damaged file from writing to cleanup. It is closed without packing and its side files
    // are removed, so that nothing is carried into the next attempt, whether the file opened or
    // not.
    auto attempt = [&](const QByteArray& bytes, bool modify) {
        Write(path(), bytes);
        const bool ok = modify ? bundle->loadModify(path()) : bundle->loadReview(path());
        if (ok)
            ++opened;
        else
            EXPECT_FALSE(bundle->isOpen());
        bundle->closeTreeFiles();
        bundle->closeDataFile();
        for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk"})
            QFile::remove(side(path(), ext));
    };
    // Opening for modification writes side files (synced to disk): a few of those suffice.
    const int step = qMax(1, valid.size() / 60);
    // About sixty lengths, starting with the empty file. Cuts number 3, 23, 43 and so on are
    // opened for modification, the others for review.
    for (int cut = 0; cut < valid.size(); cut += step)
        attempt(valid.left(cut), (cut / step) % 20 == 3);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = valid;
        // One to four single-bit flips in each round.
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            // Half the flips hit the header, where every byte matters.
            const int at = int(rng() % uint32_t(round % 2 ? 256 : bytes.size()));
            bytes[at] = char(bytes[at] ^ char(1 << (rng() % 8)));
        }
        // Rounds 0, 100 and 200 open for modification. They are even, so their flips fall anywhere
        // in the file and not just in the header.
        attempt(bytes, round % 100 == 0);
    }
    EXPECT_GT(opened, 0);   // flips in sample bytes leave a file that opens
}

} // namespace
}  // namespace bundle_format_test
