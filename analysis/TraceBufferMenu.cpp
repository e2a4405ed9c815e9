// The core's "Buffer" menu: choosing a buffer, adding, subtracting and averaging recorded traces
// into it, scaling, equations, showing it, writing it over a trace, and the buffer as a file
// (ASCII lines, raw 4-byte floats, Igor binary waves and stimulus templates).
#include "analysis/TraceBuffer.h"
#include "analysis/TraceBufferImport.h"
#include "analysis/TraceBufferInternal.h"

#include "acquisition/TraceTable.h"
#include "app/Alert.h"
#include "app/PState.h"
#include "app/ParserDialog.h"
#include "app/QueryVal.h"
#include "base/EquationFunctions.h"
#include "base/MenuTable.h"
#include "base/NumberFormat.h"
#include "base/ReplacingFile.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/IgorWave.h"
#include "trees/IgorWaveWriter.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace TraceBuffer {

using Puls::TraceRec;
using namespace detail;

namespace {

// Items of "Buffer", 1-based.
enum Item : int32_t {
    // Each value is the item's place in kBufferTexts counted from 1: "Use Full Trace" is the sixth
    // text. A text inserted there shifts every number after it, and both must change together.
    kUseFullTrace = 6,
    kClearAll = 8,
    kClear = 9,
    kShow = 10,
    kScale = 11,
    kEquation = 12,
    kImport = 14,
    kExport = 15,
    kAddTrace = 17,
    kSubtractTrace = 18,
    kAccumulateTrace = 19,
    kDeaccumulateTrace = 20,
    kWithMarked = 22,
    kUse = 23,
    kAdd = 24,
    kSubtract = 25,
    kAccumulate = 26,
    kDeaccumulate = 27,
    kReplace = 29,
    kItems = 29,
};

// A text that starts with '-' is a separator; BuildMenu gives it no handler and UpdateBufferMenu
// does not enable it.
const char* const kBufferTexts[kItems] = {
    "Buffer 1", "Buffer 2", "Buffer 3", "Buffer 4", "-", "Use Full Trace", "-", "Clear All", "Clear", "Show",
    "Scale", "Equation", "-", "Import", "Export", "-", "Add Trace", "Subtract Trace", "Accumulate Trace",
    "Deaccumulate Trace", "-", "With Marked Target and Children", "Use", "Add", "Subtract", "Accumulate",
    "Deaccumulate", "-", "Replace Target Trace"};
// The order of these texts and of kExportTexts fixes the item numbers that Import and Export use
// to pick the file format and to index their title and extension tables.
const char* const kImportTexts[] = {"Add ASCII file", "Add Binary file", "Add Igor Wave"};
const char* const kExportTexts[] = {"as ASCII file", "as Binary file", "as Igor Wave", "as Stimulus Template file"};

// A stimulus template of a current-monitor trace (data-kind bit 3) is in volts per nano-unit.
constexpr double kTemplateFactor = 999999999.9999996;
constexpr int16_t kCurrentMonitorBit = 0x08;

// A number of 0 means that the menu does not exist; UpdateBufferMenu and BuildMenu both test for
// it.
struct Menus {
    int32_t buffer = 0, import = 0, exportTo = 0, source = 0;
    int32_t sourceItems = 0;
};
Menus gMenus;

void Check(int32_t menu, int32_t item, bool on) { MenuTable::SetItemCheck(menu, item, on); }
void Enable(int32_t menu, int32_t item, bool on) { MenuTable::EnableItem(menu, item, on); }

void Box(const char* text) { Alert::Ok(text); }

// The i/o error box: the text after the last error of the file layer.
void IoBox(const char* text) { Alert::IoError(text); }

// The file dialog of the open data file, starting in its folder.
bool Choose(char* name, int32_t capacity, const char* title, const char* extension, bool newFile)
{
    return Bundle::SelectFile(name, capacity, title, nullptr, extension, newFile ? 0 : 1, false);
}

// ---- operations on one trace and on the marked traces ----

void ApplyToTrace(Operation op)
{
    const int i = Selected();
    if (!Valid(i))
        return;
    TreeNode trace = nullptr;
    const int32_t level = PulsTree::CurrentLevel();
    if (level == 4) {
        trace = PulsTree::CurrentTrace();
    } else if (level == 3) {
        // A selected sweep does not say which trace is meant, so the buffer's "Use" choice picks
        // it. When the sweep has no trace for that slot nothing happens, and no message appears.
        if (!PulsTree::TraceBySlot(PulsTree::CurrentSweep(), Buf(i).sourceTrace, trace))
            return;
    } else {
        Box("The selection in the Replay window is neither a Trace nor a Sweep!");
        return;
    }
    if (!trace)
        return;
    // The display is held before the samples change, and the pending operation must be set before
    // ApplyOperation, which carries out whatever is pending. Finish closes the operation before
    // the result is shown.
    Hold();
    SetPending(op);
    // The sweep is taken as the trace's parent, which holds whether the trace itself or its sweep
    // was selected.
    ApplyOperation(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), Tree::parentNode(trace), trace);
    Finish();
    Show();
    UpdateMenu();
}

// Every marked trace under the current node whose slot is the buffer's "Use" choice.
bool WalkMarked(TreeNode node, int32_t level, int i, TreeNode group, TreeNode series, TreeNode sweep)
{
    // Levels run from 0, the root, through group, series and sweep to 4, the trace. A trace that
    // is unmarked or of another slot returns true, since skipping it is no failure; false comes
    // only from a failed operation.
    if (level == 4) {
        if (!Tree::nodeMarked(node) || Puls::trace(node)->TraceSlot != Buf(i).sourceTrace)
            return true;
        // Makes the trace's sweep the current one before the operation runs. The walk does not put
        // the earlier sweep back, so the last one visited stays current.
        PulsTree::currentSweep = sweep;
        return ApplyOperation(group, series, sweep, node);
    }
    for (int k = 1; k <= Tree::childCount(node); ++k) {
        TreeNode child = Tree::childNode(node, k);
        // Going down a level fills in exactly one ancestor: from a series (level 2) the child
        // becomes the sweep, while group and series are handed on unchanged.
        TreeNode g = level == 0 ? child : group, s = level == 1 ? child : series, w = level == 2 ? child : sweep;
        // A stop or halt between sweeps ends the walk.
        if (level == 2 && k > 1 && PState::Stopped())
            return true;
        // The first failure ends the walk through all levels; traces already applied stay in the
        // buffer.
        if (!WalkMarked(child, level + 1, i, g, s, w))
            return false;
    }
    return true;
}

// Looks at the node itself and then depth first at its children, stopping at the first mark. A
// mark at any level counts here, whereas WalkMarked applies only marked traces, so a marked series
// alone passes this test and yet adds nothing.
bool AnyMarked(TreeNode node)
{
    if (Tree::nodeMarked(node))
        return true;
    for (int k = 1; k <= Tree::childCount(node); ++k)
        if (AnyMarked(Tree::childNode(node, k)))
            return true;
    return false;
}

void ApplyToMarked(Operation op)
{
    const int i = Selected();
    if (!Valid(i) || !Bundle::IsFileOpen())
        return;
    TreeNode node = PulsTree::currentNode;
    const int32_t level = PulsTree::CurrentLevel();
    // Leaves before anything is changed: without a mark the oscilloscope is not cleared and no
    // operation becomes pending.
    if (!node || !AnyMarked(node))
        return;
    SetPending(op);
    TraceTable::ClearDisplay();
    // While the walk selects sweep after sweep, the oscilloscope shows only their marked
    // traces and never the half-summed buffer.
    SetDisplayHold(true);
    // This setting and the display hold last for the walk only. Both are undone below on every
    // path, also after an illegal level or a failure, so a new early return must not skip them.
    PulsTree::SetMarkedOnly(true);
    // Cleared here so that the flag read after the walk speaks of this walk and not of an earlier
    // operation.
    Buf(i).error = 0;
    if (level < 0 || level > 4) {
        ErrorLine("illegal Tree level.");
    } else {
        // The ancestors at and above the current level must be known before the walk starts; the
        // lower ones stay null until it reaches them. At level 2 the node is the series, the group
        // is the current group and the sweep is null.
        TreeNode group = level >= 1 ? (level == 1 ? node : PulsTree::CurrentGroup()) : nullptr;
        TreeNode series = level >= 2 ? (level == 2 ? node : PulsTree::CurrentSeries()) : nullptr;
        TreeNode sweep = level >= 3 ? (level == 3 ? node : PulsTree::CurrentSweep()) : nullptr;
        if (!WalkMarked(node, level, i, group, series, sweep))
            Buf(i).error = 1;
    }
    // Read before Finish, so the decision to show the buffer rests on the state in which the walk
    // left it.
    const bool failed = Buf(i).error != 0;
    Finish();
    PulsTree::SetMarkedOnly(false);
    SetDisplayHold(false);
    if (!failed) {
        Show();
        UpdateMenu();
    }
}

// ---- scaling and equations ----

void AskScale()
{
    const int i = Selected();
    if (!Valid(i))
        return;
    Buffer& b = Buf(i);
    // The question works on copies, so a cancelled dialog leaves the buffer's factor and offset as
    // they were.
    double factor = b.factor, offset = b.offset;
    char title[64];
    std::snprintf(title, sizeof title, "Apply to Trace Buffer %d:", i + 1);
    const int ok =
        QueryVal::QueryTwo(title, 0, "Scale Factor:", 0, &factor, VarDouble, "Offset:", 0, &offset, VarDouble);
    if (ok != 1)
        return;
    // Stored before the check for memory: a buffer without memory keeps the values for a later
    // scaling, though nothing is scaled now.
    b.factor = factor;
    b.offset = offset;
    if (!b.memory)
        return;
    Hold();
    Scale();
    Finish();
    Show();
}

// Declared ahead because EditEquation and AskEquation call each other.
void AskEquation();

// "Edit": the equation editor on the buffer's equation, for one point of a trace (y, x and the
// index of the point); when the user accepts, the text becomes the buffer's equation and the
// question comes again. The editor stays open without blocking the core, so the user may have
// chosen another buffer meanwhile: the text goes to the buffer it came from, and the question
// about it only while that buffer is still the one the menu acts on.
void EditEquation(int i)
{
    ParserDialog::Request r;
    r.title = "Equation:";
    r.equation = Buf(i).equation;
    // The highest index of the text, 127, which leaves the last of the 128 characters for the
    // terminating zero.
    r.equationHigh = kEquationSize - 1;
    r.traceMode = true;
    r.x = 0;
    r.y = 0;
    r.index = -1;
    r.resolver = &EquationFunctions::Resolve;
    // Captures the buffer's number by value, since this function has returned by the time the
    // editor calls back. A null text leaves the equation unchanged.
    r.done = [i](const char* text) {
        if (!Valid(i) || !text)
            return;
        std::snprintf(Buf(i).equation, sizeof Buf(i).equation, "%s", text);
        if (Selected() == i)
            AskEquation();
        UpdateMenu();
    };
    ParserDialog::Show(r);
}

void AskEquation()
{
    const int i = Selected();
    if (!Valid(i))
        return;
    Buffer& b = Buf(i);
    const bool empty = b.equation[0] == 0;
    const std::string text = "Apply Equation to Trace Buffer " + std::to_string(i + 1) + ":" + Alert::LineBreak() +
                             Alert::LineBreak() + " " +
                             (empty ? std::string("equation is empty") : "\"" + std::string(b.equation) + "\"");
    // The last argument follows the equation: 2, the number of "Edit", while it is empty, and 3,
    // that of "Do It", once there is something to apply.
    const int answer = Alert::Choice(text.c_str(), 0, "Cancel", 0, "Edit", 0, "Do It", 0, empty ? 2 : 3);
    if (answer == 2) {
        // Returns at once, with the editor still open; the question comes again from the editor's
        // callback.
        EditEquation(i);
    } else if (answer == 3) {
        ApplyEquation(true);
        Show();
    }
}

// ---- import ----

// The values of a file, read whole before anything is added; false with the message shown.
bool Shown(const ImportRead& read)
{
    // Both boxes take the same kind of argument, so the flag only selects the function to call.
    if (!read.ok)
        (read.ioError ? IoBox : Box)(read.message.c_str());
    return read.ok;
}

bool ReadAscii(const QString& path, int32_t room, std::vector<float>& values)
{
    return Shown(ReadAsciiValues(path, room, values));
}

bool ReadBinary(const QString& path, int32_t room, std::vector<float>& values)
{
    return Shown(ReadBinaryValues(path, room, values));
}

bool ReadWave(const QString& path, int32_t room, std::vector<float>& values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        IoBox("Error opening file");
        return false;
    }
    // The wave reader fills the vector in place, so it gets its full length beforehand and is cut
    // to the count actually read at the end.
    values.resize(size_t(std::max(room, 0)));
    int32_t count = 0;
    const int32_t result = Igor::ReadBinaryWave(&file, values.data(), Igor::kKindFloat, room, count);
    if (result < 0) {
        // The codes -4 to -1 concern the wave's content and get a plain box; every other negative
        // result is shown as an i/o error.
        switch (result) {
        case -4: Box("Parameter error reading IGOR-wave"); break;
        case -3: Box("This IGOR-wave is not of type 4-byte real (float)"); break;
        case -2: Box("This IGOR-wave has an unknown data format"); break;
        case -1: Box("This IGOR-wave has an unknown format"); break;
        default: IoBox("Error reading wave"); break;
        }
        // A failed read must not hand on the zeros or partial samples that the full-length vector
        // holds.
        values.clear();
        return false;
    }
    values.resize(size_t(std::clamp(count, 0, room)));
    return true;
}

void Import(int32_t item)
{
    const int i = Selected();
    if (!Valid(i)) {
        ErrorLine("No TraceBuffer selected!");
        return;
    }
    Hold();
    Buffer& b = Buf(i);
    static const char* const kTitles[] = {"ASCII-file", "binary file", "IGOR-wave"};
    static const char* const kExtensions[] = {"", "", ".ibw"};
    // The range check also protects the two tables above, which are indexed with item - 1.
    if (b.memory && item >= 1 && item <= 3) {
        char name[256] = {};
        std::snprintf(name, sizeof name, "%s", b.lastFile[0] ? b.lastFile : "trace");
        if (Choose(name, int32_t(sizeof name), kTitles[item - 1], kExtensions[item - 1], false)) {
            const QString path = QString::fromLocal8Bit(name);
            // Remembered as soon as a file is chosen, so the next dialog proposes it even if this
            // read fails. Folder and last extension are dropped: "data/run.1.asc" becomes "run.1".
            std::snprintf(b.lastFile, sizeof b.lastFile, "%s",
                          QFileInfo(path).completeBaseName().toLocal8Bit().constData());
            std::vector<float> values;
            const int32_t room = Capacity();
            const bool read = item == 1   ? ReadAscii(path, room, values)
                              : item == 2 ? ReadBinary(path, room, values)
                                          : ReadWave(path, room, values);
            if (read) {
                const size_t n = std::min(values.size(), size_t(room));
                // The values are added to what the buffer holds, so importing the same file twice
                // into an empty buffer gives twice its values. An import that should stand alone
                // needs a cleared buffer.
                for (size_t k = 0; k < n; ++k)
                    b.memory[k] += values[k];
                // The buffer never gets shorter: with 500 points, a file of 300 values changes the
                // first 300 and leaves the length at 500.
                b.points = std::max(b.points, int32_t(n));
                b.pending = FromFile;
            }
        }
    }
    // Reached also after a cancelled dialog or a failed read, because the display was held above
    // and the buffer has to be shown again in every case.
    Finish();
    Show();
    UpdateMenu();
}

// ---- export: the buffer's own points, whether or not it was ever shown ----

// An earlier file of that name is replaced only once all of the new one is written.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    ReplacingFile file;
    if (!file.open(path)) {
        IoBox("Error opening file");
        return false;
    }
    // The commit is tried only after a complete write; a failure of either gives the same message.
    if (!file.write(bytes) || !file.commit()) {
        IoBox(QStringLiteral("Error writing file %1 (%2)").arg(path, file.errorString()).toLocal8Bit().constData());
        return false;
    }
    return true;
}

QByteArray Floats(const float* samples, int32_t n, double factor)
{
    QByteArray block(int(n) * 4, '\0');
    for (int32_t k = 0; k < n; ++k) {
        // With a factor of 1 the samples pass unchanged. Otherwise the product is formed in double
        // precision and rounded to a float once.
        const float v = factor == 1.0 ? samples[k] : float(double(samples[k]) * factor);
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        // Little-endian whatever the host, the same layout that ReadBinaryValues expects, so an
        // exported binary file can be imported again.
        qToLittleEndian<quint32>(bits, reinterpret_cast<uchar*>(block.data()) + 4 * k);
    }
    return block;
}

void Export(int32_t item)
{
    const int i = Selected();
    if (!Valid(i))
        return;
    Buffer& b = Buf(i);
    // Export needs points as well as memory: a buffer that was prepared but never filled has only
    // the latter.
    if (!b.memory || b.points <= 0) {
        ErrorLine("No data in TraceBuffer!");
        return;
    }
    static const char* const kTitles[] = {"ASCII file", "binary file", "IGOR-wave", "template file"};
    static const char* const kExtensions[] = {".asc", ".bin", ".ibw", ".tpl"};
    // Must come before the dialog, whose title and extension are looked up with item - 1.
    if (item < 1 || item > 4)
        return;
    char name[256] = {};
    std::snprintf(name, sizeof name, "%s", b.name);
    if (!Choose(name, int32_t(sizeof name), kTitles[item - 1], kExtensions[item - 1], true)) {
        UpdateMenu();
        return;
    }
    QString path = QString::fromLocal8Bit(name);
    const TraceRec* r = Rec(i);
    switch (item) {
    case 1: {
        QByteArray text;
        for (int32_t k = 0; k < b.points; ++k) {
            // Zeroed for every sample, because the number is appended to the text already in the
            // line.
            char line[32] = {};
            AppendScientific(line, int32_t(sizeof line), double(b.memory[k]), 14);
            text += line;
            // CR LF on every system; ReadAsciiValues strips both characters, so the file can be
            // read back.
            text += "\r\n";
        }
        WriteBytes(path, text);
        break;
    }
    case 2: WriteBytes(path, Floats(b.memory, b.points, 1.0)); break;
    case 4:
        WriteBytes(path, Floats(b.memory, b.points, (r->DataKind & kCurrentMonitorBit) ? kTemplateFactor : 1.0));
        break;
    case 3: {
        path = QString::fromLocal8Bit(Igor::AddExtension(path.toLocal8Bit()));
        // The wave is named after the file and not after the buffer: the base name is cut to 31
        // bytes first and then made a legal wave name.
        const QByteArray wave = Igor::LegalWaveName(QFileInfo(path).completeBaseName().toLocal8Bit().left(31));
        // The buffer takes over the wave's name, which the next export then proposes as its file
        // name.
        std::snprintf(b.name, sizeof b.name, "%s", wave.constData());
        // A unit may fill its whole field without a terminating zero, so the length is bounded by
        // the field's size.
        const QByteArray yUnit(r->YUnit, int(strnlen(r->YUnit, sizeof r->YUnit)));
        if (!Igor::WriteTraceWave(b.memory, b.points, r->XInterval, "s", yUnit, wave, path,
                                  Settings::values().igorOS == 1))
            IoBox("Error writing file");
        break;
    }
    default: break;
    }
    UpdateMenu();
}

// ---- handlers ----

void BufferHandler(int32_t item)
{
    if (item >= 1 && item <= kBuffers) {
        // Read before the loop removes the checks. Choosing a buffer that is not yet checked
        // selects it with `prepare` true; choosing the checked one again passes false.
        const bool checked = MenuTable::ItemChecked(gMenus.buffer, item);
        for (int k = 1; k <= kBuffers; ++k)
            Check(gMenus.buffer, k, false);
        Select(item - 1, !checked);
        UpdateMenu();
        return;
    }
    // "Import", "Export" and "Use" have no case here, as their submenus carry handlers of their
    // own.
    switch (item) {
    case kUseFullTrace: Settings::values().tBufFullTrace = !Settings::values().tBufFullTrace; break;
    case kClearAll: ClearAll(); break;
    case kClear: ClearBuffer(); break;
    case kShow: Show(); break;
    case kScale: AskScale(); break;
    case kEquation: AskEquation(); break;
    case kAddTrace: ApplyToTrace(Add); break;
    case kSubtractTrace: ApplyToTrace(Subtract); break;
    case kAccumulateTrace: ApplyToTrace(Accumulate); break;
    case kDeaccumulateTrace: ApplyToTrace(Deaccumulate); break;
    case kAdd: ApplyToMarked(Add); break;
    case kSubtract: ApplyToMarked(Subtract); break;
    case kAccumulate: ApplyToMarked(Accumulate); break;
    case kDeaccumulate: ApplyToMarked(Deaccumulate); break;
    case kReplace:
        if (TreeNode t = PulsTree::CurrentTrace()) {
            ReplaceTrace(t);
            RedrawTrace(t);
        }
        break;
    default: break;
    }
    UpdateMenu();
}

void ImportHandler(int32_t item) { Import(item); }
void ExportHandler(int32_t item) { Export(item); }
void SourceHandler(int32_t item)
{
    // The item number is stored directly as the trace slot, both counting from 1. The choice
    // belongs to the selected buffer, so each buffer keeps its own.
    if (Valid(Selected()))
        Buf(Selected()).sourceTrace = item;
    UpdateMenu();
}
// The handler of the "With Marked Target and Children" item, which serves as a caption for the
// items below it.
void Nothing(int32_t) {}

// The item count comes from the array's type, so a text added to a list gets its item and handler
// without a further change. All items share one handler, which tells them apart by number. Returns
// 0 when the menu table gives no slot.
template <size_t N>
int32_t Submenu(const char* name, const char* const (&texts)[N], MenuTable::ItemHandler handler, int32_t parentItem)
{
    int32_t slot = 0;
    MenuTable::NewMenu(slot, name);
    if (slot == 0)
        return 0;
    for (const char* t : texts)
        MenuTable::AppendItem(slot, t);
    for (int32_t i = 1; i <= int32_t(N); ++i)
        MenuTable::SetItemHandler(slot, i, handler);
    MenuTable::SetSubmenu(slot, gMenus.buffer, parentItem);
    return slot;
}

}  // namespace

bool BuildMenu()
{
    MenuTable::InitModule();
    // A remembered number is not enough: the menu must still be found under its name at that
    // number, otherwise it is built anew.
    if (gMenus.buffer != 0 && MenuTable::FindMenu("Buffer", 6, gMenus.buffer, gMenus.buffer) == gMenus.buffer)
        return true;
    // The buffers come first, since UpdateBufferMenu at the end reads the selection and each
    // buffer's state.
    SetUp();
    gMenus = Menus();
    MenuTable::NewMenu(gMenus.buffer, "Buffer");
    if (gMenus.buffer == 0)
        return true;
    for (const char* t : kBufferTexts)
        MenuTable::AppendItem(gMenus.buffer, t);
    for (int32_t i = 1; i <= kItems; ++i)
        if (kBufferTexts[i - 1][0] != '-')
            MenuTable::SetItemHandler(gMenus.buffer, i, i == kWithMarked ? &Nothing : &BufferHandler);
    for (int32_t i = 1; i <= kBuffers; ++i)
        MenuTable::MakeCheckable(gMenus.buffer, i);
    MenuTable::MakeCheckable(gMenus.buffer, kUseFullTrace);
    gMenus.import = Submenu("ImportBuffer", kImportTexts, &ImportHandler, kImport);
    gMenus.exportTo = Submenu("ExportBuffer", kExportTexts, &ExportHandler, kExport);
    // "Use": one item per configured trace slot.
    MenuTable::NewMenu(gMenus.source, "TraceSource");
    if (gMenus.source != 0) {
        // The count is kept because UpdateBufferMenu later walks the same items. The limit keeps
        // it within what one menu of the table can hold.
        gMenus.sourceItems = std::clamp<int32_t>(Settings::values().shownTraces, 0, MenuTable::kMaxItems);
        for (int32_t k = 1; k <= gMenus.sourceItems; ++k) {
            // List entries count from 0 and menu items from 1: item 1 shows entry 0.
            MenuTable::AppendItem(gMenus.source, EntryName(k - 1, "").c_str());
            MenuTable::SetItemHandler(gMenus.source, k, &SourceHandler);
            MenuTable::MakeCheckable(gMenus.source, k);
        }
        MenuTable::SetSubmenu(gMenus.source, gMenus.buffer, kUse);
    }
    UpdateBufferMenu();
    return true;
}

void UpdateBufferMenu()
{
    const int32_t m = gMenus.buffer;
    if (m == 0)
        return;
    int i = Selected();
    // An invalid selection is also written back as -1, so that other users of the selection see
    // "none" too.
    if (!Valid(i)) {
        SetSelected(-1);
        i = -1;
    }
    const bool any = i >= 0;
    for (int k = 1; k <= kBuffers; ++k)
        Check(m, k, any && k == i + 1);
    for (int32_t k = 1; k <= gMenus.sourceItems; ++k)
        Check(gMenus.source, k, any && Buf(i).sourceTrace == k);
    // Starts at "Show": the four buffers, "Use Full Trace" and the two clearing items stay as they
    // are, so a buffer can still be chosen when none is selected.
    for (int32_t k = kShow; k <= kItems; ++k)
        if (kBufferTexts[k - 1][0] != '-')
            Enable(m, k, any);
    // This and the settings below narrow what the loop has just enabled, so they must follow it.
    Enable(m, kExport, any && Buf(i).points > 0);
    const int32_t count = any ? Buf(i).accumulated : 0;
    // With three traces accumulated the item reads "Accumulate Trace (3)". The temporary string
    // lives until the call returns, which is as long as its characters are needed here.
    MenuTable::SetItemText(m, kAccumulateTrace,
                           any ? ("Accumulate Trace (" + std::to_string(count) + ")").c_str() : "Accumulate Trace");
    // Nothing can be taken out of an average that holds no traces.
    Enable(m, kDeaccumulateTrace, any && count > 0);
    Enable(m, kDeaccumulate, any && count > 0);
    Check(m, kUseFullTrace, Settings::values().tBufFullTrace);
    // The loop above enabled the caption along with its neighbours; it is switched off again
    // whatever the selection.
    Enable(m, kWithMarked, false);
}

int32_t MenuNumber() { return gMenus.buffer; }

}  // namespace TraceBuffer
