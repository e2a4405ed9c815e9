// Online-analysis method tree, analysis pool and bundle copy.
#include "settings/Settings.h"
#include "trees/OnlPool.h"
#include "trees/TreeProcs.h"
#include "trees/tests/PoolTreeFixture.h"
#include "trees/tests/RecordBytes.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace onl_tree_test {
using namespace Onl;
using recbytes::Rec;

namespace {

// Holds the red value of the latest call to nearest; -1 means it has not been called, since a
// colour component is never negative.
int g_red = -1;
// Stands in for the colour lookup. It answers 36 for pure red and 51 for the rest, never the 37
// stored in graph 1's first entry, so a test can tell a looked-up colour from one that was kept.
int nearest(int r, int g, int b) { g_red = r; return (r == 255 && g == 0 && b == 0) ? 36 : 51; }

// base goes to byte 41 and tells the loader how trace slots were numbered: 0 marks a file with 16
// slots, 32 is what a save writes. The layout bytes start at 48, so 48 + 2 becomes
// graphLayouts[2].
Rec onlTreeRootRecord(int base)
{
    Rec r(kRootDisk);
    r.put<qint32>(0, kVersion).text(8, "QG-TEST 1.0").u8(41, base).u8(48 + 2, 1).u8(48 + 5, 2);
    return r;
}

// One method: graph 1 with axis ranges, entry 1 in the current colour form, entry 2 in the
// older form (pure red), entry 3 neither connected nor with a marker kind.
Rec methodRecord(const char* name)
{
    Rec r(kMethodDisk);
    r.text(4, name).u8(36, 1);
    for (int g = 0; g < kGraphs; ++g) {
        // Graph blocks are 152 bytes long and start at byte 40. Within a block the X axis lies at
        // 8, the Y axis at 48 and the entries at 88, so the second graph's Y axis starts at 40 +
        // 152 + 48 = 240.
        const int b = 40 + 152 * g;
        r.u8(b + 1, 1).u8(b + 3, 1);
        for (int axis = 0; axis < 2; ++axis) {
            const int a = b + 8 + 40 * axis;
            r.f64(a + 0, -5.0).f64(a + 8, 5.0).put<qint16>(a + 26, 3).u8(a + 31, 1).u8(a + 35, 1).u8(a + 36, 1).u8(a + 37, 1);
        }
        for (int e = 0; e < kEntries; ++e) {
            const int o = b + 88 + 16 * e;
            // kColourFormat in the word at o + 6 marks the current colour form, where the next
            // four bytes are one colour number. The older form uses the same six bytes for three
            // 16-bit components.
            r.put<qint16>(o, 1).put<qint16>(o + 2, 1).put<qint16>(o + 4, 5).put<qint16>(o + 6, kColourFormat)
                .put<qint32>(o + 8, 37 + e).u8(o + 12, 5).u8(o + 14, 1).u8(o + 15, 1);
        }
        r.text(1872 + 32 * g, "Graph");
        // The ranges are stored a second time in four arrays with one double per graph: X minimum,
        // X maximum, Y minimum and Y maximum. They hold 0 to 1 while the axis blocks hold -5 to 5,
        // so a test sees which copy was read.
        r.f64(2256 + 8 * g, 0.0).f64(2352 + 8 * g, 1.0).f64(2448 + 8 * g, 0.0).f64(2544 + 8 * g, 1.0);
    }
    const int e2 = 40 + 88 + 16;
    // Red 0xFFFF with green and blue 0 replaces both the format mark and the colour number. The
    // loader must scale the components to 0..255 before the lookup, which then receives 255, 0, 0.
    r.put<quint16>(e2 + 6, 0xFFFF).put<quint16>(e2 + 8, 0).put<quint16>(e2 + 10, 0);
    const int e3 = 40 + 88 + 32;
    r.u8(e3 + 12, 0).u8(e3 + 14, 0);
    r.f64(2256, -2.0).f64(2352, 8.0);   // the arrays give graph 1's X range
    return r;
}

// slotChannel is the trace slot in the numbering of the file's base. An empty name leaves the
// label to be derived from the function code.
Rec functionRecord(int code, const char* name, int slotChannel, double constant = 0)
{
    Rec r(kFunctionDisk);
    r.text(4, name).put<qint16>(44, 1).put<qint16>(46, 1).f64(56, 1.0).f64(64, constant)
        .put<qint32>(72, 3).put<qint32>(76, 4).put<qint16>(80, slotChannel).u8(82, code).u8(83, 1)
        .u8(85, 1).u8(88, 0).text(96, "a+b");
    return r;
}

QByteArray onlFile(int base, const char* methodName = "IV")
{
    recbytes::File f({kRootDisk, kMethodDisk, kFunctionDisk});
    // Records are written depth first, each followed by its number of children. The counts must
    // match the records added here: one method below the root, four functions below the method and
    // nothing below a function.
    f.rec(onlTreeRootRecord(base), 1).rec(methodRecord(methodName), 4)
        .rec(functionRecord(69, "", 2), 0)
        .rec(functionRecord(51, "", 2, 63.5), 0)
        .rec(functionRecord(10, "Peak", 17), 0)
        .rec(functionRecord(39, "", 5), 0);
    return f.data;
}

class OnlTreeTest : public pooltest::PoolTreeFixture
{
protected:
    void SetUp() override
    {
        PoolTreeFixture::SetUp();
        // This must follow the base SetUp, which replaces the whole procedure table and would drop
        // the lookup again.
        TreeProcs::procs().nearestMarkerColor = nearest;
    }
};

TEST_F(OnlTreeTest, OldFileIsConvertedOnReading)
{
    recbytes::writeFile(path("a.onl"), onlFile(0));
    OnlTree t("Onl");
    ASSERT_TRUE(t.loadFile(path("a.onl")));
    // The root record's base of 0 selects the 16-slot numbering, which the slot checks below
    // depend on.
    EXPECT_EQ(OnlTree::traceSlotBase(), 16);
    EXPECT_EQ(onlRoot(t.rootNode())->graphLayouts[2], 1);

    const MethodRec* m = methodRec(t.rootChild(1));
    EXPECT_DOUBLE_EQ(m->graphs[0].x.min, -2.0);
    EXPECT_DOUBLE_EQ(m->graphs[0].x.max, 8.0);
    // The array's 1.0 must win over the 5.0 in the axis block, for Y and for other graphs as well.
    EXPECT_DOUBLE_EQ(m->graphs[1].y.max, 1.0);
    EXPECT_EQ(m->graphs[0].entries[0].markerColour, 37);
    EXPECT_EQ(m->graphs[0].entries[1].markerColour, 36);
    EXPECT_EQ(g_red, 255);
    EXPECT_EQ(m->graphs[0].entries[2].markerKind, 1);
    EXPECT_EQ(OnlTree::graphTitle(&m->graphs[3]), QByteArray("Graph"));

    struct Expect { int code; int left; double constant; int slot; const char* label; const char* unit; };
    // The stored left operand is 1 in all four records. For code 51 the constant 63.5 is turned
    // into the operand 64 and then cleared. Slots 2 and 5 stay as they are, while slot 17 lies
    // past the first 16 and moves up by 16 to 33.
    const Expect rows[] = {
        {10, 1, 0, 2, "Mean", ""},        // code 69, no trace set does not apply
        {51, 64, 0, 2, "Histogram Bins", ""},
        {10, 1, 0, 33, "Peak", ""},       // slot 17 of a 16-slot file is trace buffer 33
        {39, 1, 0, 5, "Trace", ""},
    };
    for (int i = 0; i < 4; ++i) {
        const FunctionRec* f = functionRec(Tree::childNode(t.rootChild(1), i + 1));
        EXPECT_EQ(f->code, rows[i].code) << i;
        EXPECT_EQ(f->leftOperand, rows[i].left) << i;
        EXPECT_DOUBLE_EQ(f->constant, rows[i].constant) << i;
        EXPECT_EQ(f->traceSlot, rows[i].slot) << i;
        EXPECT_EQ(OnlTree::functionLabel(Tree::childNode(t.rootChild(1), i + 1)), QByteArray(rows[i].label)) << i;
    }
    // The record that came in as code 69 must end with both segment offsets at zero. It has
    // cursorKind 1, whereas a newly made function of code 10 gets 0.
    const FunctionRec* converted = functionRec(Tree::firstChild(t.rootChild(1)));
    EXPECT_EQ(converted->xSegOffset, 0);
    EXPECT_EQ(converted->ySegOffset, 0);
    EXPECT_EQ(converted->cursorKind, 1);
}

TEST_F(OnlTreeTest, WrittenFilesCarryBothRangeCopiesAndReadBackEqual)
{
    recbytes::writeFile(path("a.onl"), onlFile(32));
    OnlTree t("Onl");
    ASSERT_TRUE(t.loadFile(path("a.onl")));
    // The range array in the loaded record still has the old value, so the save has to bring it
    // into line with the axis block. Otherwise the next load, which prefers the array, would lose
    // the change.
    methodRec(t.rootChild(1))->graphs[4].y.max = 42.0;   // changed in the axis block only
    ASSERT_TRUE(t.save(path("b.onl")));
    t.closeFile();
    const QByteArray out = recbytes::readFile(path("b.onl"));
    // The header is 4 bytes of magic, 4 for the number of levels and 4 for each of three record
    // sizes, so the root record starts at byte 20. The 4 added after a record skips its child
    // count.
    const int root = 8 + 4 * 3, method = root + kRootDisk + 4;
    EXPECT_EQ(out[root + 41], char(32));
    double inBlock = 0, inArray = 0;
    // Graph index 4 has its Y maximum at 40 + 608 + 48 + 8 = 704 in the axis block and at 2544 +
    // 32 = 2576 in the array.
    std::memcpy(&inBlock, out.constData() + method + 40 + 152 * 4 + 48 + 8, 8);
    std::memcpy(&inArray, out.constData() + method + 2544 + 8 * 4, 8);
    EXPECT_EQ(inBlock, 42.0);
    EXPECT_EQ(inArray, 42.0);
    const int fn = method + kMethodDisk + 4;
    EXPECT_EQ(out[fn + 85], char(1));
    EXPECT_EQ(QByteArray(out.constData() + fn + 4, 4), QByteArray(4, '\0'));   // label never written

    OnlTree back("Back");
    ASSERT_TRUE(back.loadFile(path("b.onl")));
    ASSERT_TRUE(back.save(path("c.onl")));
    back.closeFile();
    // The comparison is with the first saved file, not the input, because that save already
    // contains the changed range. A second load and save must alter nothing more.
    EXPECT_EQ(recbytes::readFile(path("c.onl")), out);
}

TEST_F(OnlTreeTest, BadFilesAreRefused)
{
    QByteArray wrong = onlFile(32);
    // Byte 20 is the low byte of the root's version, the first field after the 20-byte header.
    wrong[20] = 10;
    recbytes::writeFile(path("v10.onl"), wrong);
    OnlTree t("Onl");
    recbytes::Catcher caught(&t);
    EXPECT_FALSE(t.loadFile(path("v10.onl")));
    EXPECT_TRUE(caught.has(QStringLiteral("Tree version mismatch: 10, expected 11 (%1)").arg(path("v10.onl"))));
    int accepted = 0;
    // Each mutant is loaded into a fresh tree, so no earlier load can influence the result;
    // accepted counts those that load.
    recbytes::mutate(onlFile(32), path("m.onl"), [](const QString& p) {
        OnlTree m("Mutant");
        return m.loadFile(p);
    }, accepted);
    EXPECT_EQ(accepted, 0);
}

// A method file damaged inside its records, as a user's disk leaves it, is refused as a whole
// with its path and a line that says where: the level of the record that could not be read,
// or the bytes left behind the last record (a count that lost records, garbage written over
// the end, the zeros a crash or a full disk leave). The file itself is not touched.
TEST_F(OnlTreeTest, DamagedMethodFilesAreRefusedAndSayWhere)
{
    const QByteArray valid = onlFile(32);
    const int methodAt = 4 + 4 + 3 * 4 + kRootDisk + 4;
    const int methodCount = methodAt + kMethodDisk;
    const int functionsAt = methodCount + 4;
    // Overwrites bytes in place and keeps the file length, so a case fails because of the changed
    // value and not because of a shift.
    auto with = [&valid](int at, QByteArray bytes) { return valid.left(at) + bytes + valid.mid(at + bytes.size()); };
    const QByteArray zeros(valid.size() - (methodAt + 900), '\0');
    // Byte 12 is the method size in the header; 0x0a48 is 2632 against the required 2640. Lowering
    // the count from 4 to 3 leaves one function record and its 4-byte count unread. With the
    // zeroed tail the method's count reads as 0, so reading ends at functionsAt and the remaining
    // zeros are reported.
    const struct {
        const char* name;
        QByteArray bytes;
        QString where;
    } cases[] = {
        {"cut in the method", valid.left(methodAt + 900), "error loading record at level 1"},
        {"cut in a function", valid.left(functionsAt + kFunctionDisk + 4 + 30), "error loading record at level 2"},
        {"cut before the last count", valid.left(valid.size() - 2), "error loading record at level 2"},
        {"count raised", with(methodCount, QByteArray("\x09", 1)), "error loading record at level 2"},
        {"count negative", with(methodCount, QByteArray("\xff\xff\xff\xff", 4)), "Found illegal number of child records: -1"},
        {"length field", with(12, QByteArray("\x48\x0a", 2)), "Tree level mismatch: 2632 bytes found, bytes required: 2640"},
        {"count lowered", with(methodCount, QByteArray("\x03", 1)),
         QStringLiteral("holds %1 bytes after its last record, from byte %2.").arg(kFunctionDisk + 4).arg(valid.size() - kFunctionDisk - 4)},
        {"trailing garbage", valid + "garbage", QStringLiteral("holds 7 bytes after its last record, from byte %1.").arg(valid.size())},
        {"zero-filled tail", valid.left(methodAt + 900) + zeros,
         QStringLiteral("holds %1 bytes after its last record, from byte %2.").arg(valid.size() - functionsAt).arg(functionsAt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("damaged.onl");
        ASSERT_TRUE(recbytes::writeFile(file, c.bytes));
        OnlTree t("Onl");
        // The catcher is attached before loading so that it sees the messages of this case alone.
        recbytes::Catcher caught(&t);
        EXPECT_FALSE(t.loadPool(file));
        EXPECT_EQ(t.rootNode(), nullptr) << "nothing of the file is kept";
        EXPECT_TRUE(caught.has("Error reading online tree: " + file)) << caught.messages.join('\n').toStdString();
        EXPECT_TRUE(caught.has(c.where)) << caught.messages.join('\n').toStdString();
        EXPECT_EQ(recbytes::readFile(file), c.bytes);
    }
    // The same file whole is read.
    ASSERT_TRUE(recbytes::writeFile(path("whole.onl"), valid));
    // Shows that the refusals above come from the damage and not from the test layout.
    OnlTree whole("Onl");
    EXPECT_TRUE(whole.loadPool(path("whole.onl")));
    EXPECT_EQ(whole.rootChildCount(), 1);
}

TEST_F(OnlTreeTest, FunctionCodesSetTheirRules)
{
    struct Case { int code; int right; bool noFit; int cursorKind; int left; bool bounds; const char* unit; };
    // Code 200 ends with the same settings as code 10. Code 51 starts with 128 bins in its left
    // operand. The last unit with an escape is split in two literals because C is a hex digit and
    // would otherwise extend the escape.
    const Case cases[] = {
        {10, 1, true, 0, 1, true, ""},
        {11, 0, true, 0, 1, true, ""},
        {39, 1, false, 1, 1, true, ""},
        {51, 1, true, 0, 128, true, ""},
        {4, 1, true, 0, 1, false, "V"},
        {18, 1, true, 0, 1, true, "\xCE\xA9"},
        {60, 1, true, 0, 1, true, "\xB0" "C"},
        {200, 1, true, 0, 1, true, ""},
    };
    OnlTree t("Onl");
    // The default content supplies the method that the new functions are added to.
    t.makeDefault();
    for (const Case& c : cases) {
        TreeNode f = t.newFunction(t.rootChild(1), c.code);
        ASSERT_TRUE(f);
        EXPECT_EQ(functionRec(f)->rightOperand, c.right) << c.code;
        EXPECT_EQ(functionRec(f)->noFit, c.noFit) << c.code;
        EXPECT_EQ(functionRec(f)->cursorKind, c.cursorKind) << c.code;
        EXPECT_EQ(functionRec(f)->leftOperand, c.left) << c.code;
        EXPECT_EQ(OnlTree::hasCursorBounds(f), c.bounds) << c.code;
        EXPECT_EQ(QByteArray(functionRec(f)->unit), QByteArray(c.unit)) << c.code;
        EXPECT_EQ(OnlTree::functionLabel(f), OnlTree::functionName(c.code)) << c.code;
    }
    // Code 69 has no name of its own; on loading it becomes code 10.
    EXPECT_EQ(OnlTree::functionName(69), QByteArray());
    EXPECT_EQ(OnlTree::functionName(117), QByteArray("Holding"));
}

TEST_F(OnlTreeTest, DefaultContentNewMethodsAndMerging)
{
    OnlTree pool("Pool");
    ASSERT_TRUE(pool.makeDefault());
    TreeNode first = pool.rootChild(1);
    EXPECT_EQ(Tree::nodeLabel(first), QByteArray("Test Method"));
    EXPECT_EQ(functionRec(Tree::firstChild(first))->code, 39);
    EXPECT_EQ(functionRec(Tree::firstChild(first))->cursorKind, 1);

    TreeNode a = OnlTree::addMethod(&pool, &pool, pool.rootNode());
    TreeNode b = OnlTree::addMethod(&pool, &pool, pool.rootNode());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Tree::nodeLabel(pool.rootChild(2)), QByteArray("New Method"));
    // New methods go in front: the second one is now first, and a digit keeps its name distinct
    // from the one before it.
    EXPECT_EQ(Tree::nodeLabel(pool.rootChild(1)), QByteArray("New Method1"));
    EXPECT_EQ(functionRec(Tree::firstChild(b))->code, 10);

    // Merging: a 31-character name that exists is skipped silently; the rest are appended.
    const QByteArray full(31, 'M');
    // The name field has 32 bytes, so 31 characters and the terminator leave no room for a
    // distinguishing digit. Such a duplicate cannot be renamed and is left out.
    Tree::setNodeLabel(pool.rootChild(1), full);
    recbytes::File f({kRootDisk, kMethodDisk, kFunctionDisk});
    f.rec(onlTreeRootRecord(32), 2).rec(methodRecord(full.constData()), 1).rec(functionRecord(10, "", 1), 0)
        .rec(methodRecord("Test Method"), 1).rec(functionRecord(10, "", 1), 0);
    recbytes::writeFile(path("merge.onl"), f.data);
    recbytes::Catcher caught(&pool);
    const int before = pool.rootChildCount();
    pool.mergeFrom(path("merge.onl"));
    // Of the two methods in the file only Test Method arrives, renamed because the pool already
    // has that name.
    EXPECT_EQ(pool.rootChildCount(), before + 1);
    EXPECT_EQ(Tree::nodeLabel(pool.lastChild(pool.rootNode())), QByteArray("Test Method1"));
    EXPECT_TRUE(caught.messages.isEmpty());
    EXPECT_EQ(pool.converted, 1);
}

// The first start has no analysis pool file to read: the built-in pool, kept as changed, is no
// reading error.
TEST_F(OnlTreeTest, FirstStartWithoutPoolFileStartsFromTheBuiltInPool)
{
    Settings::SetText(Settings::values().onlPool, path("never-written.onl"));
    // This flag separates a first start from a lost file: with it set, the missing file gives no
    // message.
    Settings::values().header.NeverStored = true;
    OnlPool pool("Online Pool");
    recbytes::Catcher caught(&pool);
    EXPECT_TRUE(pool.loadAtStart());
    EXPECT_TRUE(caught.messages.isEmpty());
    EXPECT_EQ(Tree::nodeLabel(pool.rootChild(1)), QByteArray("Test Method"));
    EXPECT_EQ(pool.converted, 1);
}

TEST_F(OnlTreeTest, PoolLoadsSavesAndFollowsLayouts)
{
    int resets = 0;
    static int* counter = nullptr;
    // The pointer is static so that the hooks can reach the counter without capturing anything; it
    // is set on each run because resets is a local.
    counter = &resets;
    TreeProcs::procs().resetOnlineExport = [] { ++*counter; };
    TreeProcs::procs().resetParametricPlot = [] { ++*counter; };
    recbytes::Log log;
    // The second pool complains while it is being constructed, before a catcher could be connected
    // to it, so the message has to be taken from the shared log. The log is detached again below
    // because it is a local object.
    Tree::setErrorLog(&log);
    OnlPool pool("Online Pool");
    OnlPool second("Second");
    Tree::setErrorLog(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, 4);
    EXPECT_EQ(log.critical, QStringList{"A online pool exists already!"});
    // The second pool is reported but does not take the place of the first.
    EXPECT_EQ(OnlPool::current, &pool);

    Settings::SetText(Settings::values().onlPool, path("missing.onl"));
    Settings::values().header.NeverStored = false;
    recbytes::Catcher caught(&pool);
    // With NeverStored off the missing file is reported, yet loading still succeeds with the
    // built-in content.
    EXPECT_TRUE(pool.loadAtStart());
    EXPECT_TRUE(caught.has("Error reading online tree: " + path("missing.onl")));
    EXPECT_EQ(Tree::nodeLabel(pool.rootChild(1)), QByteArray("Test Method"));
    pool.converted = 1;
    ASSERT_TRUE(pool.savePool());
    EXPECT_EQ(pool.converted, 0);

    QSignalSpy cleared(&pool, &OnlPool::sigClearGraph);
    OnlRootRec rec = *onlRoot(pool.rootNode());
    // Layout 2 differs between the pool (1) and the new record (2), and layout 5 is set as well.
    // One clear signal is expected in all, and the pool must take over the new values.
    onlRoot(pool.rootNode())->graphLayouts[2] = 1;
    rec.graphLayouts[2] = 2;
    rec.graphLayouts[5] = 1;
    pool.updateGraphLayouts(&rec);
    ASSERT_EQ(cleared.count(), 1);
    EXPECT_EQ(cleared.at(0).at(0).toInt(), 2);
    EXPECT_EQ(onlRoot(pool.rootNode())->graphLayouts[5], 1);

    OnlBndl bundle("Onl Bundle");
    // Creates the root that methods are copied under. The bundle named Empty skips this step, so
    // its copy fails with a message.
    bundle.newNode(nullptr);
    EXPECT_TRUE(bundle.addMethod(pool.rootChild(1), false));
    EXPECT_FALSE(Tree::nodeStoreFlag(bundle.rootChild(1)));
    OnlBndl empty("Empty");
    recbytes::Catcher emptyCaught(&empty);
    EXPECT_FALSE(empty.addMethod(pool.rootChild(1), true));
    EXPECT_TRUE(emptyCaught.has("OnlBndl: Error creating method entry Test Method"));
}

} // namespace
}  // namespace onl_tree_test
