/*
 * Writes the recording tree as an Igor text file of commands and waves. Export chooses one of
 * three ways for the samples: commands that load them straight from the data file, binary wave
 * files in a folder beside the text file, or numbers in the text itself. It then walks from the
 * current level down to the traces, and each trace writes its wave, scaling, optional graph and
 * stimulus through Line. The walk shares the run record g, the names and ExportUtil's state;
 * firstBlock and the unit fields decide whether a trace opens a graph or joins one. Display
 * settings changed for the walk are restored afterwards, and binary waves take their names before
 * the text file is committed.
 */
#include "export/IgorExport.h"

#include "export/AsciiExport.h"
#include "export/ExportUtil.h"
#include "export/OnlineExport.h"

#include "acquisition/StimSweep.h"
#include "acquisition/TraceTable.h"
#include "analysis/TraceBuffer.h"
#include "analysis/measure/AnalysisUtil.h"
#include "app/Control.h"
#include "app/PState.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/IgorWave.h"
#include "trees/IgorWaveWriter.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/TreeWalk.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace IgorExport {

namespace {

using ExportUtil::state;
using ExportUtil::State;

// Width 16 gives ten significant digits, more than the nine a 32-bit float needs to be read back
// unchanged.
constexpr int kField = 16;

Settings::Values& V() { return Settings::values(); }

// The export in progress.
struct Run {
    bool full = false;        // full-sweep export
    bool text = false;        // samples as numbers in the text file
    std::string folder;       // the waves folder with its separator (binary waves)
    // Binary waves are written beside their names and take them only when the whole export
    // is committed: a stopped export leaves the waves of the earlier one as they were.
    std::vector<std::pair<QString, QString>> staged;   // written file -> its name
    std::map<std::string, std::string> given;   // name asked for -> name written
    std::set<std::string> used;
    std::string leftUnit, rightUnit;
    bool graphStart = false;
    TreeNode pairSweep = nullptr;   // the sweep whose pair graph is open, and its window
    std::string pairWindow;
};
// Export replaces the whole record at its start, so no staged file, given name or axis unit
// survives from one run to the next.
Run g;

std::string Field(const char* field, int capacity) { return ExportUtil::FieldText(field, capacity); }

std::string Legal(const std::string& text) { return Igor::LegalWaveName(QByteArray::fromStdString(text)).toStdString(); }

// A legal name of the file that no earlier name of it has: names cut to 31 characters can
// coincide, and the later one gets a number.
std::string Fresh(const std::string& wanted)
{
    const std::string legal = Legal(wanted);
    std::string name = legal;
    for (int k = 2; g.used.count(name); ++k) {
        const std::string suffix = "_" + std::to_string(k);
        // The stem is shortened to make room for the number: a 31-character name that is taken
        // becomes its first 29 characters plus "_2", which is again 31 long.
        name = legal.substr(0, 31 - suffix.size()) + suffix;
    }
    g.used.insert(name);
    return name;
}

// A trace's wave is asked for again by its graph and its stimulus: each asked-for name keeps
// the one name it got first.
std::string Unique(const std::string& wanted)
{
    const auto it = g.given.find(wanted);
    if (it != g.given.end())
        return it->second;
    // Unlike Fresh, which gives a new name on each call, the answer here is remembered under the
    // text asked for. Code in different places can therefore refer to the same wave by building
    // the same text again.
    const std::string name = Fresh(wanted);
    g.given[wanted] = name;
    return name;
}

void Line(const std::string& text)
{
    // Overwrites the shared line, so a line that is still being assembled in state().line must be
    // written before Line is called.
    state().line = text;
    AsciiExport::WriteLine();
}

std::string Sci(double v)
{
    std::string s;
    ExportUtil::AppendScientific(s, v, kField);
    return s;
}

std::string Quoted(const std::string& text)
{
    std::string s = "\"";
    AppendEscaped(s, text);
    return s + "\"";
}

// Only a full export without a single graph gives each page its own wave, so only there does the
// name need a page number.
bool PageSuffix() { return g.full && !names().oneGraph; }

std::string Suffix(int32_t level, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool page)
{
    std::string s = "_";
    // The level decides how much of the path goes in: for group 2, series 5, sweep 1, level 2
    // gives "_2_5" and level 3 "_2_5_1". Levels 0 and 1 both give only the group. A page suffix
    // such as "p4" comes last.
    switch (level) {
    case 2: ExportUtil::AppendPathNumbers(s, group, series, nullptr, nullptr); break;
    case 3: ExportUtil::AppendPathNumbers(s, group, series, sweep, nullptr); break;
    case 4: ExportUtil::AppendPathNumbers(s, group, series, sweep, trace); break;
    default: ExportUtil::AppendPathNumbers(s, group, nullptr, nullptr, nullptr); break;
    }
    if (page && PageSuffix())
        s += "p" + std::to_string(std::llround(OsciWindow::XScaleFactor()));
    return s;
}

std::string MakeWaveName(int32_t level, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool page)
{
    return Unique(names().base + Suffix(level, group, series, sweep, trace, page));
}

std::string MakeTitle(int32_t level, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool page)
{
    // Titles start from the data file's name and do not pass through Unique, so two graphs may
    // carry the same title; window and wave names may not.
    return Legal(names().fileBase) + Suffix(level, group, series, sweep, trace, page);
}

// The name the wave carries inside its binary file (18 characters): the base name shortened
// to 4 characters, so that the numbers that tell the waves apart survive.
std::string ShortenName(const std::string& wave)
{
    const std::string& b = names().base;
    // With the base "Experiment1", the wave "Experiment1_1_2_3_4" is stored as "Expe_1_2_3_4". The
    // wave has to be at least as long as the base, or substr throws.
    const std::string s = b.size() > 4 ? wave.substr(0, 4) + wave.substr(b.size()) : wave;
    return s.substr(0, 18);
}

// A text that ends up between double quotes of an "X " line: a double quote would close the
// string and a line break start a new command.
bool UnsafeForLine(const QByteArray& text)
{
    // The byte is compared as unsigned, so that letters above 127 in an 8-bit name are not taken
    // for control characters.
    for (char c : text)
        if (c == '"' || uchar(c) < 0x20)
            return true;
    return false;
}

// Descends from any level to the traces and stops at the first interleaved one. A trace of 1000
// two-byte samples with an InterleaveSize of 2000 is one contiguous block and does not count; with
// 500 it does.
bool Interleaved(TreeNode node, int32_t level)
{
    if (level == 4) {
        const Puls::TraceRec* r = Puls::trace(node);
        return r->InterleaveSize > 0 && int64_t(r->InterleaveSize) < int64_t(r->DataPoints) * PulsTree::SampleBytes(node);
    }
    for (int32_t k = 1; k <= Tree::childCount(node); ++k)
        if (Interleaved(Tree::childNode(node, k), level + 1))
            return true;
    return false;
}

// Direct loading gives Igor the stored samples, so it is ruled out when a reference series, a
// trace buffer or a digital filter would change them. One interleaved trace anywhere in the tree
// also rules it out for the whole export. Mode 0 then falls back to binary waves, since only mode
// 2 selects text.
bool RawAccessPossible()
{
    const Settings::Values& v = V();
    if (v.igorMode != 0 || v.subRefSeries || v.subTBuffers)
        return false;
    for (int k = 1; k <= 32 && k < Settings::kSlots; ++k)
        if (v.digBandwidth[k] > 0)
            return false;
    return PulsTree::Root() && !Interleaved(PulsTree::Root(), 0);
}

// ---------------------------------------------------------------- wave writers

bool WriteRawLoad(const std::string& file, TreeNode trace, int64_t first, int64_t count)
{
    const Puls::TraceRec* r = Puls::trace(trace);
    const double f = r->DataFactor;
    const char* type = nullptr;
    // The tolerance around a factor of 1 depends on the sample size. An error of 1e-6 shifts a
    // full-scale 16-bit value by about 0.03 counts, but a 32-bit one by about 2147, hence the much
    // tighter limit there.
    switch (r->DataFormat) {
    case 0: type = std::fabs(std::fabs(f) - 1) > 1e-6 ? "/T={16,2}" : "/T={16,16}"; break;
    case 1: type = std::fabs(std::fabs(f) - 1) > 1e-12 ? "/T={32,4}" : "/T={32,32}"; break;
    case 2: type = "/T={2,2}"; break;
    case 3: type = "/T={4,4}"; break;
    default: return ExportUtil::Message("Error: unsupported data-format.", false, false);
    }
    std::string& line = state().line;
    line = "X GBLoadWave /B/O/N=YELMwave";
    line += type;
    line += "/Y={0,";
    ExportUtil::AppendScientific(line, f, kField);
    line += "}/W=1/U=";
    ExportUtil::AppendInteger(line, count, 0);
    line += "/S=";
    // The position in bytes: sample 100 of a two-byte trace stored at 4096 is at 4296. FileOffset
    // is read as unsigned, so offsets above 2 GB do not turn negative.
    ExportUtil::AppendInteger(line, first * PulsTree::SampleBytes(trace) + int64_t(uint32_t(r->FileOffset)), 0);
    line += "/P=" + names().pathName + " \"" + file + "\"";
    AsciiExport::WriteLine();
    return state().ok;
}

// A trace that is itself a leak trace is excluded, so that no leak is added to a leak.
bool HasLeakTrace(const Puls::TraceRec* r)
{
    return r->LeakTraces >= 1 && r->LeakTraceId >= 1 && !(r->DataKind & Puls::KindLeak);
}

bool WriteRawWave(const std::string& wave, TreeNode sweep, TreeNode trace, int64_t start, int64_t count)
{
    char name[256] = {};
    Bundle::GetFileName(name, int32_t(sizeof name));
    const Puls::TraceRec* r = Puls::trace(trace);
    if (count <= 0)
        count = 1;
    // start counts from the first loaded sample, while the file position counts from the first
    // stored one. A caller that wants the whole trace passes minus LoadedFirst, which cancels out
    // to 0 here.
    const int64_t first = start + std::max<int32_t>(0, r->LoadedFirst);
    if (!WriteRawLoad(name, trace, first, count))
        return false;
    // Every direct load arrives under the same temporary name, so the wave is renamed at once; the
    // leak trace loaded further down would otherwise replace it.
    Line("X Rename YELMwave0, " + wave);
    // The samples in memory are the stored values times the factor plus the load offset, less
    // the zero offset when that is subtracted.
    double c = r->DataFormat <= 1 ? r->ScaleOffset + r->RawOffset : r->ScaleOffset;
    if (OsciWindow::SubtractZeroOffset())
        c -= r->ZeroOffset;
    if (c != 0 || std::isnan(c))
        Line("X " + wave + " = " + wave + " + " + Sci(c));
    // Without leak subtraction the display adds the leak trace back; traces without one are
    // shown, and exported, as they are.
    if (OsciWindow::SubtractLeak() || !sweep || !HasLeakTrace(r))
        return state().ok;
    // The leak trace is read over the same sample range, so the two waves add up point by point.
    // Its temporary wave is removed afterwards, which frees the name for the next trace.
    TreeNode leak = PulsTree::LeakTraceOf(trace);
    if (!leak || !WriteRawLoad(name, leak, first, count))
        return false;
    Line("X " + wave + " = " + wave + " + YELMwave0");
    Line("X KillWaves YELMwave0");
    return state().ok;
}

std::string Unit(const char* field) { return Field(field, 8); }

bool WriteBinaryWave(const std::string& wave, const Puls::TraceRec* r, const float* samples, int32_t start,
                     int32_t count, bool append)
{
    // Later parts are appended to the same staged file, so it is listed once, and the load command
    // is written once as well. That command already names the final file, which exists only after
    // CommitWaves has renamed the staged one.
    const std::string file = wave + ".ibw";
    const std::string stored = ShortenName(wave);
    const QString path = QString::fromLocal8Bit(QByteArray::fromStdString(g.folder + "." + file + ".part"));
    if (!append)
        g.staged.emplace_back(path, QString::fromLocal8Bit(QByteArray::fromStdString(g.folder + file)));
    if (!Igor::WriteBinaryWave(samples + start, count, Igor::kKindFloat, Igor::kKindFloat, r->XInterval,
                               QByteArray(r->XUnit, 8), QByteArray(r->YUnit, 8), QByteArray::fromStdString(stored),
                               path, append)) {
        // The staged wave is thrown away with the rest; the user learns which wave it was.
        ExportUtil::SayNotWritten(QString::fromLocal8Bit(QByteArray::fromStdString(g.folder + file)));
        return false;
    }
    if (!append) {
        Line("X LoadWave/O/H/P=" + names().pathName + " \"" + file + "\"");
        // The file carries the shortened name, so Igor creates the wave under that one; the rename
        // brings back the name that the scaling and graph lines use.
        if (stored != wave)
            Line("X Rename " + stored + ", " + wave);
    }
    return state().ok;
}

bool WriteTextWave(const std::string& wave, const float* samples, int32_t start, int32_t count, bool header,
                   bool end)
{
    // header and end are separate so that a trace spread over several pages forms one block: the
    // first page opens it, the last closes it. No other line may be written between the parts,
    // because it would land among the numbers.
    if (header) {
        Line("WAVES " + wave);
        Line("BEGIN");
    }
    std::string& line = state().line;
    for (int32_t i = 0; i < count && state().ok; ++i) {
        line.clear();
        ExportUtil::AppendScientific(line, double(samples[start + i]), kField);
        AsciiExport::WriteLine();
    }
    if (end)
        Line("END");
    return state().ok;
}

void WriteScale(const std::string& wave, double x0, double dx, const std::string& xUnit, const std::string& yUnit)
{
    // x0 is the X value of the first sample that was written, not of the trace, so callers add the
    // skipped samples times the interval.
    Line("X SetScale/P x," + Sci(x0) + ", " + Sci(dx) + "," + Quoted(xUnit) + ", " + wave);
    Line("X SetScale y,0,0," + Quoted(yUnit) + ", " + wave);
}

// ---------------------------------------------------------------- stimulus

TreeNode SequenceOf(TreeNode series)
{
    TreeNode first = Tree::firstChild(series);
    // The first sweep names the stimulus that was really used; the index in the series serves only
    // when there is no sweep yet.
    const int32_t index = first ? Puls::sweep(first)->StimCount : Puls::series(series)->StimIndex;
    return StimBndl::Sequence(index);
}

void WritePair(double x, double y) { Line(Sci(x) + "   " + Sci(y)); }

// The stimulus of the trace as a step curve: a point at the start and the end of each
// constant segment, only the end of a ramp.
void WriteStimulusWaves(const std::string& wave, TreeNode series, TreeNode sweep, TreeNode trace)
{
    TreeNode seq = SequenceOf(series);
    TreeNode ch = seq ? StimSweep::TraceStimChannel(trace, seq) : nullptr;
    // A trace without a stimulus channel gets no waves. The graph code checks for the same
    // channel, so it does not refer to waves that are not there.
    if (!ch)
        return;
    const Stim::ChannelRec* c = Stim::chanRec(ch);
    // WriteStimulusGraph builds the same two texts, and Unique answers with the same names; a
    // change to the suffixes has to be made in both places.
    const std::string dur = Unique(wave + "_Dur"), amp = Unique(wave + "_Amp");
    Line("WAVES " + dur + " " + amp);
    Line("BEGIN");
    const int n = std::max(1, Puls::sweep(sweep)->SweepCount);
    double t = -Puls::trace(trace)->XStart;
    bool first = true;
    for (int32_t k = 1; k <= Tree::childCount(ch); ++k) {
        TreeNode seg = Tree::childNode(ch, k);
        double start = 0, d = 0;
        StimSweep::StoredSegmentSpan(n, seq, ch, k, start, d);
        const double a = AnalysisUtil::TraceValue(sweep, trace, seq, seg);
        if (d > 0) {
            // The curve needs an opening point. With an X-start of 0, segments of 0.01 s at -70
            // and 0.02 s at 0 give (0,-70) twice, (0.01,-70), (0.01,0) and (0.03,0). Segments
            // without a duration add no point.
            if (first) {
                WritePair(std::max(t, 0.0), a);
                t = std::max(t, 0.0);
                first = false;
            }
            if (Stim::segRec(seg)->segClass != Stim::Ramp)
                WritePair(t, a);
            WritePair(t + d, a);
        }
        t += d;
    }
    Line("END");
    Line("X SetScale x, 0,0,\"s\", " + dur);
    Line("X SetScale y, 0,0," + Quoted(Field(c->daUnit, 8)) + ", " + amp);
}

// ---------------------------------------------------------------- trace buffers

std::string BufferWaveName(TreeNode record)
{
    // Called once when the buffer's wave is written and again for every graph it joins; Unique
    // makes both the same name.
    return Unique(names().base + "_" + Field(Puls::trace(record)->Label, 32));
}

bool BufferWindow(int k, TreeNode record, int32_t& first, int32_t& count)
{
    const double dx = Puls::trace(record)->XInterval;
    const int32_t points = TraceBuffer::PointCount(k);
    // A single graph takes the whole buffer, and so does a buffer without a positive interval,
    // which could not turn X values into sample numbers.
    if (names().oneGraph || !(dx > 0)) {
        first = 0;
        count = points;
        return points > 0;
    }
    double xMin = 0, xMax = 0;
    TraceTable::GetXRange(TraceBuffer::kFirstCode + k, xMin, xMax);
    // Both ends are rounded to samples and held within the buffer. With an interval of 0.001, a
    // range of 0.1 to 0.25 and 200 points, first is 100, the end is cut from 250 to 200 and count
    // is 100.
    first = int32_t(std::max<int64_t>(0, std::min<int64_t>(points, std::llround(xMin / dx))));
    count = int32_t(std::max<int64_t>(0, std::min<int64_t>(points, std::llround(xMax / dx)) - first));
    return count > 0;
}

bool ExportTraceBuffers()
{
    bool result = true;
    for (int k = 0; k < TraceBuffer::kBuffers; ++k) {
        // A buffer that is hidden or cannot be synchronized is passed over, while one without a
        // record or samples ends the export with false.
        if (!TraceBuffer::IsShown(TraceBuffer::kFirstCode + k) || !TraceBuffer::SyncToTrace(k))
            continue;
        TreeNode record = TraceBuffer::GetBuffer(k);
        if (!record)
            return false;
        const float* samples = TraceBuffer::Samples(k);
        if (!samples)
            return false;
        int32_t first = 0, count = 0;
        if (!BufferWindow(k, record, first, count))
            continue;
        const Puls::TraceRec* r = Puls::trace(record);
        const std::string wave = BufferWaveName(record);
        // Even with direct loading the buffers go into the text, since only traces stored in the
        // data file can be loaded from there. Header and end are both set: each buffer is a
        // complete block.
        result = g.text || state().rawAccess ? WriteTextWave(wave, samples, first, count, true, true)
                                             : WriteBinaryWave(wave, r, samples, first, count, false);
        if (result) {
            // The start moves by the samples left out in front: 100 skipped at 0.001 add 0.1 to
            // the buffer's time offset.
            WriteScale(wave, r->TimeOffset + r->XInterval * first, r->XInterval, Unit(r->XUnit), Unit(r->YUnit));
            Line("");
        }
    }
    return result;
}

void AppendBufferGraphs(const std::string& window)
{
    for (int k = 0; k < TraceBuffer::kBuffers; ++k) {
        const int32_t code = TraceBuffer::kFirstCode + k;
        if (!TraceBuffer::IsShown(code))
            continue;
        TreeNode record = TraceBuffer::GetBuffer(k);
        if (!record)
            return;
        int32_t first = 0, count = 0;
        if (!BufferWindow(k, record, first, count))
            continue;
        Line("");
        const std::string wave = BufferWaveName(record);
        if (!V().igorGraph)
            continue;
        Line("X AppendToGraph/W=" + window + " " + wave);
        // Igor works this out when it runs the line: the buffer is shifted to the left end of the
        // first wave in the window, so that wave must already be in the graph.
        Line("X ModifyGraph offset( " + wave + " ) = { leftx( $WaveName(\"" + window + "\",0,1) ), 0}");
        bool connect = false, hasMarker = false;
        int32_t marker = 0;
        TraceTable::TraceStyle(code, connect, hasMarker, marker);
        WriteTraceStyle(wave, marker, code, 0, connect, hasMarker, count);
    }
}

// ---------------------------------------------------------------- graphs of traces

void WriteAxisRange(int32_t slot, double t, bool right)
{
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    TraceTable::GetXRange(slot, x1, x2);
    TraceTable::GetYRange(slot, y1, y2);
    std::string line = "X ";
    if (right) {
        line += "SetAxis right, " + Sci(y1) + ", " + Sci(y2);
    } else {
        // In a single graph the wave covers the full sweep while the display range is one page, so
        // the bottom axis is left alone. Otherwise the origin is added: with t = 2, a range of 0
        // to 0.5 becomes 2 to 2.5.
        if (!names().oneGraph)
            line += "SetAxis bottom, " + Sci(t + x1) + ", " + Sci(t + x2) + "; ";
        line += "SetAxis left, " + Sci(y1) + ", " + Sci(y2);
    }
    Line(line);
}

void WriteTraceGraph(const std::string& wave, const std::string& window, const std::string& title, TreeNode series,
                     TreeNode trace, double t, bool newGraph, bool onLeft, bool onRight)
{
    const Puls::TraceRec* r = Puls::trace(trace);
    const Puls::SeriesRec* s = Puls::series(series);
    const std::string comment = Field(s->Comment, int(sizeof s->Comment));
    // Only the first trace on the left axis creates the window; DoWindow/C then gives it the name
    // by which the following lines find it. The first trace on the right axis joins that window
    // and sets the right range, and later traces just append.
    if (newGraph && onLeft) {
        std::string line = "X Display ";
        AppendWindowPosition(line);
        Line(line + wave + " as " + Quoted(title));
        Line("X DoWindow/C " + window);
        WriteAxisRange(r->TraceSlot, t, false);
        Line("X ModifyGraph grid(bottom)=2");
        Line("X ModifyGraph grid(left)=2");
        Line("X TextBox/N=" + BoxName(window, "L1") + "/F=0/A=LT/Y=0 " + Quoted(title));
        if (!comment.empty())
            Line("X TextBox/N=" + BoxName(window, "L2") + "/F=0/A=LT/Y=12 " + Quoted(comment));
    } else if (newGraph && onRight) {
        Line("X AppendToGraph/W=" + window + "/R " + wave);
        WriteAxisRange(r->TraceSlot, t, true);
    } else {
        Line("X AppendToGraph/W=" + window + (onRight ? "/R " : " ") + wave);
    }
    bool connect = false, hasMarker = false;
    int32_t marker = 0;
    TraceTable::TraceStyle(r->TraceSlot, connect, hasMarker, marker);
    WriteTraceStyle(wave, marker, r->TraceSlot, 0, connect, hasMarker, r->LoadedPoints);
    // Clears the wave's note before the new text is added. The label, the comment and the user
    // name are separated by an escaped \r, because a real line break would end the command.
    Line("X Note/K " + wave);
    std::string note = "X Note " + wave + ", \"";
    AppendEscaped(note, Field(r->Label, 32));
    if (!comment.empty()) {
        note += "\\r";
        AppendEscaped(note, comment);
    }
    const std::string user = Field(s->UserName, int(sizeof s->UserName));
    if (!user.empty()) {
        note += "\\r";
        AppendEscaped(note, user);
    }
    Line(note + "\"");
}

// The defaults, an existing graph and the left axis, are what the walk passes for pages that write
// samples but no graph.
struct Placement {
    bool newGraph = false, onLeft = true, onRight = false;
};

Placement GraphGrouping(TreeNode trace, int32_t childIndex)
{
    const std::string unit = Unit(Puls::trace(trace)->YUnit);
    // Outside separate full-sweep pages, each trace begins its own graph unless traces are
    // overlaid.
    if (!g.full || names().oneGraph) {
        if (!OsciWindow::OverlayTraces()) {
            g.graphStart = true;
            g.leftUnit.clear();
        }
    } else if (!OsciWindow::OverlayPages() && (childIndex == 1 || !OsciWindow::OverlayTraces())) {
        g.graphStart = true;
        g.leftUnit.clear();
        g.rightUnit.clear();
    }
    Placement p;
    // Call this once per trace and in order, because it assigns the axes as it goes. For units A,
    // V, A, the first trace takes the left axis, the second the right, and the third joins the
    // left without opening anything. A further unit fits neither axis and is appended on the left.
    if (g.leftUnit.empty()) {
        g.leftUnit = unit;
        p.newGraph = g.graphStart;
    } else if (!g.rightUnit.empty() || unit == g.leftUnit) {
        p.newGraph = false;
    } else {
        g.rightUnit = unit;
        p.newGraph = g.graphStart;
    }
    p.onLeft = unit == g.leftUnit;
    p.onRight = !g.rightUnit.empty() && unit == g.rightUnit;
    return p;
}

int32_t GroupingLevel()
{
    // Finds the tree level whose traces share one window. With sweeps overlaid in a series export
    // the answer is 2, so each sweep builds the same window name from group and series and lands
    // in the same graph; 4 gives each trace its own.
    int32_t level = state().level;
    if (level <= 1 && OsciWindow::OverlaySeries())
        return level;
    if (level <= 2)
        return OsciWindow::OverlaySweeps() ? 2 : OsciWindow::OverlayTraces() ? 3 : 4;
    if (level == 3)
        return OsciWindow::OverlayTraces() ? 3 : 4;
    return 4;
}

// ---------------------------------------------------------------- one trace

bool ExportTraceWave(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool firstPart, bool withGraph,
                     const Placement& place)
{
    State& s = state();
    // An excluded trace is not an error: the walk goes on as long as ok holds.
    if (PulsTree::IsExcluded(trace))
        return s.ok;
    if (!V().exportSweep)
        return true;
    const std::string wave = MakeWaveName(4, group, series, sweep, trace, true);
    const Puls::TraceRec* r = Puls::trace(trace);
    const float* samples = nullptr;
    int32_t start = 0, count = 0;
    bool result = s.ok;
    const bool has = AsciiExport::TraceRange(series, sweep, trace, samples, start, count);
    if (has) {
        // A trace held in the data file is loaded by command, others become text or a binary wave.
        // For a single graph the direct load takes all stored points at once: minus LoadedFirst is
        // passed because WriteRawWave adds it again.
        if (s.rawAccess && !r->InScratchFile) {
            int64_t first = start, n = count;
            if (names().oneGraph) {
                first = -std::max<int32_t>(0, r->LoadedFirst);
                n = r->DataPoints;
            }
            result = WriteRawWave(wave, sweep, trace, first, n);
        } else if (g.text || s.rawAccess) {
            // A computed trace of a read-only file lives in the scratch file, which Igor cannot
            // be pointed at: its samples go into the text.
            const bool whole = s.rawAccess;
            // In a direct-load export such a trace is written as a complete block, whatever part
            // of the page sequence this is.
            result = WriteTextWave(wave, samples, start, count, firstPart || whole, withGraph || whole);
        } else {
            result = WriteBinaryWave(wave, r, samples, start, count, !firstPart);
        }
    }
    if (withGraph && result) {
        const int32_t level = GroupingLevel();
        const std::string title = MakeTitle(level, group, series, sweep, trace, true);
        // A wave's window is a name of the file as well: made legal and unique like the waves'.
        const std::string window = Unique(MakeWaveName(level, group, series, sweep, trace, true) + "g");
        // The X origin has to match the first sample in the wave. A single-graph wave begins with
        // the first sample of the trace, a page's wave at the page's start.
        int64_t first = start + std::max<int32_t>(0, r->LoadedFirst);
        if (names().oneGraph)
            first = 0;
        const double t = ExportUtil::TraceXOrigin(series, sweep, trace);
        WriteScale(wave, t + r->TimeOffset + r->XInterval * double(first), r->XInterval, Unit(r->XUnit),
                   Unit(r->YUnit));
        // A trace whose Abscissa is 0 still gets its wave and scaling, but no graph and no
        // stimulus.
        if (V().igorGraph && r->Abscissa != 0) {
            WriteTraceGraph(wave, window, title, series, trace, t, place.newGraph, place.onLeft, place.onRight);
            // Only the call that opened the window enters it in the layout and adds the buffers;
            // doing so for each joining trace would repeat them.
            if (place.newGraph && place.onLeft) {
                WriteLayoutEntry(window, true);
                AppendBufferGraphs(window);
            }
        }
        if (V().exportStimulus && r->Abscissa != 0)
            WriteStimulusWaves(MakeWaveName(4, group, series, sweep, trace, false), series, sweep, trace);
    }
    Line("");
    return result && s.ok;
}

void WriteStimulusGraph(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool first);

bool Stopped() { return PState::StopWhileRunning(); }

// ---------------------------------------------------------------- parametric pairs

// One wave of a parametric pair: its samples, scaling and, on the last part, a graph of its
// own (the pair's traces carry no display flag of their own, so they are not left out).
bool WritePairMember(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, const float* samples,
                     int32_t start, int32_t count, int64_t rawFirst, bool firstPart, bool withGraph,
                     std::string& wave)
{
    State& s = state();
    const Puls::TraceRec* r = Puls::trace(trace);
    // Set before anything can fail, since the caller uses both members' names for the pair graph.
    wave = MakeWaveName(4, group, series, sweep, trace, true);
    bool result = s.ok;
    if (s.rawAccess && !r->InScratchFile)
        result = WriteRawWave(wave, sweep, trace, names().oneGraph ? -std::max<int32_t>(0, r->LoadedFirst) : rawFirst,
                              names().oneGraph ? r->DataPoints : count);
    else if (g.text || s.rawAccess)
        result = WriteTextWave(wave, samples, start, count, firstPart || s.rawAccess, withGraph || s.rawAccess);
    else
        result = WriteBinaryWave(wave, r, samples, start, count, !firstPart);
    if (!withGraph || !result)
        return result && s.ok;
    // The same origin rule as for ordinary traces, so a pair member lines up with its neighbours
    // in time.
    const int64_t first = names().oneGraph ? 0 : start + std::max<int32_t>(0, r->LoadedFirst);
    const double t = ExportUtil::TraceXOrigin(series, sweep, trace);
    WriteScale(wave, t + r->TimeOffset + r->XInterval * double(first), r->XInterval, Unit(r->XUnit), Unit(r->YUnit));
    if (V().igorGraph) {
        const std::string window = Unique(wave + "g");
        WriteTraceGraph(wave, window, MakeTitle(4, group, series, sweep, trace, true), series, trace, t, true, true,
                        false);
        WriteLayoutEntry(window, true);
    }
    return s.ok;
}

// The Y trace and its X trace as two waves, each in its own graph, and the Y wave against the
// X wave in the pair graph of the sweep.
bool ExportPairPage(TreeNode group, TreeNode series, TreeNode sweep, TreeNode y, TreeNode x, bool firstPart,
                    bool withGraph)
{
    State& s = state();
    if (PulsTree::IsExcluded(y))
        return s.ok;
    if (!V().exportSweep)
        return true;
    const float* samples = nullptr;
    int32_t start = 0, count = 0;
    // Nothing of this trace in the range: the pair is passed over without stopping the export.
    if (!AsciiExport::TraceRange(series, sweep, y, samples, start, count))
        return s.ok;
    // The X samples line up with the Y trace's loaded points.
    int32_t xCount = 0;
    const float* xs = AsciiExport::ParamXSamples(sweep, y, xCount);
    if (!xs)
        return false;
    // The pair can be only as long as the shorter trace: with start 100, count 500 and 450 X
    // samples, 350 remain.
    count = std::max(0, std::min(count, xCount - start));
    const Puls::TraceRec* yr = Puls::trace(y);
    const Puls::TraceRec* xr = Puls::trace(x);
    // Expresses the Y trace's position relative to the X trace's loaded part. With start 10 and
    // loaded parts beginning at 1000 (Y) and 800 (X), this is 210; WriteRawWave adds 800 and reads
    // from 1010, the same sample as in Y.
    const int64_t rawFirst = start + std::max<int32_t>(0, yr->LoadedFirst) - std::max<int32_t>(0, xr->LoadedFirst);
    std::string xWave, yWave;
    if (!WritePairMember(group, series, sweep, x, xs, start, count, rawFirst, firstPart, withGraph, xWave)
        || !WritePairMember(group, series, sweep, y, samples, start, count, start, firstPart, withGraph, yWave))
        return false;
    if (withGraph && V().igorGraph) {
        // The pair graph is opened once per sweep and later pairs of that sweep join it. Clearing
        // pairSweep is how other code forces a new one.
        if (g.pairSweep != sweep) {
            // The Y wave's own graph is named after it: the pair graph gets a name of its own.
            g.pairSweep = sweep;
            g.pairWindow = Unique(yWave + "_XYg");
            std::string line = "X Display ";
            AppendWindowPosition(line);
            Line(line + "as " + Quoted(MakeTitle(4, group, series, sweep, y, true)));
            Line("X DoWindow/C " + g.pairWindow);
        } else {
            // The members' own graphs were opened since: the pair graph comes to the front first.
            Line("X DoWindow/F " + g.pairWindow);
        }
        Line("X TextBox/N=" + BoxName(g.pairWindow, "Label") + "/F=0/A=LT/Y=0 " + Quoted(yWave + " vs " + xWave));
        Line("X AppendToGraph " + yWave + " vs " + xWave);
        bool connect = false, hasMarker = false;
        int32_t marker = 0;
        TraceTable::TraceStyle(yr->TraceSlot, connect, hasMarker, marker);
        WriteTraceStyle(yWave, marker, yr->TraceSlot, 0, connect, hasMarker, yr->LoadedPoints);
    }
    Line("");
    return s.ok;
}

bool ExportTracePages(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, const Placement& place);

// A trace over its pages; a parametric Y trace with its X trace and their pair graph.
bool ExportParametricPair(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool graphExists)
{
    TreeNode x = PulsTree::ParamXTraceOf(sweep, trace);
    // Without an X trace this is an ordinary trace; child index 1 makes the grouping treat it as
    // the first of its page.
    if (!x)
        return ExportTracePages(group, series, sweep, trace, GraphGrouping(trace, 1));
    if (!graphExists && g.pairSweep == sweep)
        g.pairSweep = nullptr;
    State& s = state();
    AsciiExport::ResetPaging();
    bool firstPart = true;
    while (TraceTable::SelectTrace(group, series, sweep, trace, true) && !Stopped()) {
        // Graphs are written on every page, except when the pages are being gathered into one
        // wave: then only the last page, with the wave complete, may refer to it.
        const bool last = !(names().oneGraph && !s.rawAccess) || !AsciiExport::HasMorePages(sweep, trace);
        if (!ExportPairPage(group, series, sweep, trace, x, firstPart, last))
            return false;
        // A direct load for a single graph has already taken the whole trace, so one pass is
        // enough.
        if ((names().oneGraph && s.rawAccess) || !AsciiExport::NextPage(sweep, trace))
            return s.ok;
        if (names().oneGraph)
            firstPart = false;
        else if (OsciWindow::OverlayPages())
            s.firstBlock = false;
        else
            TraceTable::ClearDisplay();
    }
    // Reached when the trace could not be shown or the user stopped; normal ends return from
    // inside the loop.
    return false;
}

bool ExportTracePages(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, const Placement& place)
{
    State& s = state();
    // firstBlock can be cleared while the pages are written, so its value on entry is kept to
    // decide whether the stimulus graph is opened or joined.
    const bool kept = s.firstBlock;
    AsciiExport::ResetPaging();
    bool firstPart = true;
    while (TraceTable::SelectTrace(group, series, sweep, trace, true) && !Stopped()) {
        const bool last = !(names().oneGraph && !s.rawAccess) || !AsciiExport::HasMorePages(sweep, trace);
        if (!ExportTraceWave(group, series, sweep, trace, firstPart, last, place))
            return false;
        if ((names().oneGraph && s.rawAccess) || !AsciiExport::NextPage(sweep, trace)) {
            // Written once, after the last page, when the stimulus waves it plots are already in
            // the file.
            if (V().exportStimulus && V().exportSweep && Puls::trace(trace)->Abscissa != 0
                && StimSweep::TraceStimChannel(trace, SequenceOf(series)))
                WriteStimulusGraph(group, series, sweep, trace, kept);
            return s.ok;
        }
        if (names().oneGraph)
            firstPart = false;
        else if (OsciWindow::OverlayPages())
            s.firstBlock = false;
        else
            TraceTable::ClearDisplay();
    }
    return false;
}

// ---------------------------------------------------------------- the walk

bool ExportSweepTraces(TreeNode group, TreeNode series, TreeNode sweep)
{
    State& s = state();
    if (PulsTree::IsSkipped(sweep))
        return s.ok;
    AsciiExport::ResetPaging();
    // The first sweep opens a graph; later ones do so only when sweeps are not overlaid. Units and
    // the pair graph are forgotten at each sweep.
    g.graphStart = s.firstBlock || !OsciWindow::OverlaySweeps();
    g.leftUnit.clear();
    g.rightUnit.clear();
    g.pairSweep = nullptr;
    const int32_t n = Tree::childCount(sweep);
    // In text form a wave's block must be finished before the next begins. Several traces that
    // span pages are therefore written trace by trace here, each over all its pages, while the
    // loop below goes page by page over all traces.
    if (names().oneGraph && g.text && n > 1) {
        if (!Replay::ReplayTarget(Tree::nodeIndex(group), Tree::nodeIndex(series), Tree::nodeIndex(sweep)))
            return false;
        for (int32_t k = 1; k <= n; ++k) {
            if (Stopped())
                return false;
            TreeNode t = Tree::childNode(sweep, k);
            if (!AsciiExport::IsExportable(t))
                continue;
            if (PulsTree::IsParamYTrace(t)) {
                if (!ExportParametricPair(group, series, sweep, t, g.pairSweep == sweep))
                    return false;
            } else if (!ExportTracePages(group, series, sweep, t, GraphGrouping(t, k))) {
                return false;
            }
            s.firstBlock = false;
        }
        return true;
    }
    bool firstPart = true;
    bool shown = Replay::ReplayTarget(Tree::nodeIndex(group), Tree::nodeIndex(series), Tree::nodeIndex(sweep));
    while (shown) {
        // Says whether this page gets graphs: yes for separate pages and direct loads, but only on
        // the last page when pages are collected into one wave.
        const bool grouping = !names().oneGraph || s.rawAccess || !AsciiExport::HasMorePages(sweep, nullptr);
        for (int32_t k = 1; k <= n; ++k) {
            if (Stopped())
                return false;
            TreeNode t = Tree::childNode(sweep, k);
            if (!AsciiExport::IsExportable(t))
                continue;
            if (TreeNode x = PulsTree::ParamXTraceOf(sweep, t)) {
                if (!ExportPairPage(group, series, sweep, t, x, firstPart, grouping))
                    return false;
                continue;
            }
            // GraphGrouping is skipped on pages without graphs, because calling it would already
            // hand out the axes.
            const Placement place = grouping ? GraphGrouping(t, k) : Placement();
            if (!ExportTraceWave(group, series, sweep, t, firstPart, grouping, place))
                return false;
            if (grouping)
                s.firstBlock = false;
        }
        if ((names().oneGraph && s.rawAccess) || !AsciiExport::NextPage(sweep, nullptr))
            return true;
        // From the second page on, a single graph appends to its waves. Separate pages that are
        // not overlaid start afresh, with a new graph, a new pair graph and a cleared display.
        if (names().oneGraph) {
            firstPart = false;
        } else if (!OsciWindow::OverlayPages()) {
            s.firstBlock = true;
            g.pairSweep = nullptr;
            TraceTable::ClearDisplay();
        }
        shown = TraceTable::ShowSweep(group, series, sweep, true, true, false);
    }
    return false;
}

// The stimulus graph of the series: the first exportable trace opens it, the others join.
void WriteStimulusGraph(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool first)
{
    if (!V().igorGraph)
        return;
    const std::string wave = MakeWaveName(4, group, series, sweep, trace, false);
    const std::string dur = Unique(wave + "_Dur"), amp = Unique(wave + "_Amp");
    // Titled at series level at least, so that an export of the whole tree or a group still tells
    // its series apart.
    const std::string title = MakeTitle(std::max(2, state().level), group, series, sweep, trace, false) + "_Stim";
    const std::string window = Unique(wave + "_Stim");
    if (first) {
        std::string line = "X Display ";
        AppendWindowPosition(line);
        Line(line + amp + " vs " + dur + " as " + Quoted(title));
        Line("X DoWindow/C " + window);
        Line("X TextBox/N=" + BoxName(window, "Label") + "/F=0/A=LT/Y=0 " + Quoted(title));
        WriteLayoutEntry(window, true);
    } else {
        // No window is named, so Igor adds the curve to the top graph.
        Line("X AppendToGraph " + amp + " vs " + dur);
    }
}

bool ExportSweepStimulus(TreeNode group, TreeNode series, TreeNode sweep)
{
    State& s = state();
    if (PulsTree::IsSkipped(sweep))
        return true;
    for (int32_t k = 1; k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        // These conditions follow those under which a trace's stimulus waves are written, so the
        // graph refers to waves that exist.
        if (!AsciiExport::IsExportable(t) || Puls::trace(t)->Abscissa == 0 || PulsTree::IsExcluded(t))
            continue;
        if (!StimSweep::TraceStimChannel(t, SequenceOf(series)))
            continue;
        WriteStimulusGraph(group, series, sweep, t, s.firstBlock);
        s.firstBlock = false;
    }
    return s.ok;
}

// The walk passes only series and sweep, so the group travels in the context pointer; SweepStep
// does the same.
bool StimulusStep(void* context, TreeNode series, TreeNode sweep, uint8_t)
{
    if (TreeWalk::AbortRequested())
        return false;
    return ExportSweepStimulus(static_cast<TreeNode>(context), series, sweep);
}

bool ExportSeriesStimulus(TreeNode group, TreeNode series)
{
    // The trace pass has cleared firstBlock, and the first stimulus has to open its own graph.
    // Running as a separate pass also keeps trace graphs from opening between the stimulus lines,
    // which append to the top graph.
    state().firstBlock = true;
    if (!V().exportStimulus || !V().exportSweep)
        return true;
    return TreeWalk::ForEachAbortable(group, series, &StimulusStep, 0);
}

bool SweepStep(void* context, TreeNode series, TreeNode sweep, uint8_t)
{
    if (TreeWalk::AbortRequested())
        return false;
    return ExportSweepTraces(static_cast<TreeNode>(context), series, sweep);
}

// The order matters: first all waves of the series, then the stimulus graph that plots some of
// them, then the analysis. Any step that fails or is stopped ends the series.
bool ExportSeries(TreeNode group, TreeNode series)
{
    State& s = state();
    s.firstBlock = true;
    AsciiExport::ClearLineCount();
    Replay::SelectTreeNode(series);
    if (!TreeWalk::ForEachAbortable(group, series, &SweepStep, 0) || !s.ok)
        return false;
    if (!ExportSeriesStimulus(group, series) || !s.ok)
        return false;
    if (OnlineExport::HasAnalysis(series, 1))
        return OnlineExport::ExportAnalysis(series, 1) && s.ok;
    return true;
}

bool SeriesStep(TreeNode group, TreeNode series, uint8_t) { return ExportSeries(group, series); }

bool ExportGroup(TreeNode group)
{
    Replay::SelectTreeNode(group);
    return TreeWalk::ForEachWithParent(group, &SeriesStep, 0);
}

bool GroupStep(TreeNode group, uint8_t) { return ExportGroup(group); }

bool ExportSweepLevel(TreeNode group, TreeNode series, TreeNode sweep)
{
    State& s = state();
    s.firstBlock = true;
    if (PulsTree::IsSkipped(series) || !ExportSweepTraces(group, series, sweep))
        return s.ok;
    // Set again because the trace pass cleared it; otherwise the stimulus would try to join a
    // graph that was never opened.
    s.firstBlock = true;
    if (V().exportStimulus && V().exportSweep && !ExportSweepStimulus(group, series, sweep))
        return false;
    if (V().exportOnline == 1 && OnlineExport::AnyMethodPlotted() && !OnlineExport::ExportAnalysis(series, 0))
        return false;
    return s.ok;
}

// No sweep pass runs at this level, so the graph start and the axis units that it would set are
// prepared here.
bool ExportTraceLevel(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace)
{
    state().firstBlock = true;
    g.graphStart = true;
    g.leftUnit.clear();
    g.rightUnit.clear();
    return ExportParametricPair(group, series, sweep, trace, false);
}

// ---------------------------------------------------------------- the file

bool OpenFile()
{
    State& s = state();
    Names& n = names();
    // The base is cut to 16 characters, which leaves 15 of Igor's 31 for the numbers and suffixes
    // that tell waves apart.
    n.base = Legal(s.baseName.toStdString()).substr(0, 16);
    n.pathName = Legal(n.base + "_Path");
    s.igorPathName = QByteArray::fromStdString(n.pathName);
    char text[256] = {};
    Bundle::GetFileBaseName(text, int32_t(sizeof text));
    n.fileBase = text;
    char folder[256] = {};
    Bundle::GetFileFolder(folder, int32_t(sizeof folder));
    char dataName[256] = {};
    Bundle::GetFileName(dataName, int32_t(sizeof dataName));
    // Only a dot after the last slash is an extension: "/d/run.itx" gives "/d/run_Waves/", while
    // "/d.x/run" keeps its folder name and gives "/d.x/run_Waves/".
    const QByteArray wavesFolder = [&] {
        const int dot = s.path.lastIndexOf('.'), slash = s.path.lastIndexOf('/');
        return (dot > slash ? s.path.left(dot) : s.path) + "_Waves/";
    }();
    // A double quote or a line break in a name that reaches a quoted text of an "X " line
    // would let the file run commands of its own.
    const bool raw = s.rawAccess && V().exportSweep;
    const bool binary = !g.text && !s.rawAccess && V().exportSweep;
    // The data file's names are tested only for direct loading and the waves folder only for
    // binary waves, because only then do they reach the file.
    if (UnsafeForLine(s.path) || (raw && (UnsafeForLine(folder) || UnsafeForLine(dataName)))
        || (binary && UnsafeForLine(wavesFolder))) {
        ExportUtil::SetFileError(QStringLiteral("a double quote or a control character in a file or folder name"));
        return ExportUtil::Message("Opening IGOR file", true, true);
    }
    if (!ExportUtil::OpenFile())
        return ExportUtil::Message("Opening IGOR file", true, true);
    Line("IGOR");
    if (V().exportSweep) {
#ifdef Q_OS_WIN
        const bool windowsHost = true;
#else
        const bool windowsHost = false;
#endif
        // The folder is a path of this machine: in another platform's form it names nowhere.
        const bool windows = V().igorOS == 1 && windowsHost;
        if (raw) {
            Line(Igor::NewPathCommand(s.igorPathName, folder, windows, !windows).toStdString());
        } else if (binary) {
            g.folder = wavesFolder.toStdString();
            if (!QDir().mkpath(QString::fromLocal8Bit(wavesFolder))) {
                ExportUtil::SetFileError(QStringLiteral("the folder cannot be created"));
                ExportUtil::Message("Creating path", true, true);
                // The text file is already open at this point; it is dropped here so that an
                // earlier export of that name stays.
                ExportUtil::DiscardFile();
                return false;
            }
            // Igor need not share this program's working folder, so the path is made absolute.
            // absolutePath ends without a separator, and file names are appended directly to this
            // text, so one is added.
            const QByteArray absolute =
                QDir(QString::fromLocal8Bit(wavesFolder)).absolutePath().toLocal8Bit() + "/";
            g.folder = absolute.toStdString();
            Line(Igor::NewPathCommand(s.igorPathName, absolute, windows, !windows).toStdString());
        }
        Line("");
    }
    return s.ok;
}

// The staged binary waves take their names (whole) or are removed; false when a rename failed.
bool CommitWaves(bool whole)
{
    bool ok = true;
    for (const auto& [written, name] : g.staged) {
        // After the first failed rename, ok stops further ones and the remaining staged files are
        // just removed. For a file that was renamed, the removal finds nothing under the old name.
        if (whole && ok && std::rename(QFile::encodeName(written).constData(), QFile::encodeName(name).constData()) != 0) {
            ExportUtil::SetFileError(QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + name);
            ok = false;
        }
        QFile::remove(written);
    }
    g.staged.clear();
    return ok;
}

} // namespace

// Two calls with the same text give two names, so a caller has to keep the answer if it needs the
// name again.
std::string UniqueName(const std::string& wanted) { return Fresh(wanted); }

void ClearNames()
{
    // Both go together: a remembered name that was no longer reserved could be handed out a second
    // time.
    g.given.clear();
    g.used.clear();
}

bool Export()
{
    State& s = state();
    Settings::Values& v = V();
    if (v.exportTarget != ExportUtil::kIgor)
        return false;
    // Display and range settings are changed for the walk below, so the user's values are read
    // first and put back after success as well as failure.
    const bool traces = OsciWindow::OverlayTraces(), sweeps = OsciWindow::OverlaySweeps(),
               series = OsciWindow::OverlaySeries(), pages = OsciWindow::OverlayPages();
    const bool stimulus = v.exportStimulus, fixedX = v.fixedXWidth;
    const double startTime = v.startTime, endTime = v.endTime;
    g = Run();
    g.full = s.fullSweeps;
    g.text = v.igorMode == 2;
    s.graphCount = 0;
    names() = Names();
    s.rawAccess = RawAccessPossible();
    // One graph per trace over all pages exists only for full sweeps; without them the setting has
    // no effect.
    names().oneGraph = s.fullSweeps && v.igorOneGraph;
    if (!AsciiExport::ChooseExportFile("IGOR file", ".itx"))
        return false;
    if (!s.path.toLower().endsWith(".itx")) {
        // Without its extension Igor does not take the file for an Igor text file.
        const QByteArray named = s.path + ".itx";
        const bool asked = !s.overwrite && QFileInfo::exists(QString::fromLocal8Bit(named));
        // Adding the extension makes a name the user has not confirmed, so an existing file of
        // that name needs a question of its own. If no question can be asked, the answer counts as
        // no, and the path is cleared.
        if (asked && !(Replay::links().yesNo && Replay::links().yesNo(("Replace " + named + "?").constData(), false))) {
            s.path.clear();
            return false;
        }
        s.path = named;
        s.baseName = QFileInfo(QString::fromLocal8Bit(s.path)).completeBaseName().toLocal8Bit().left(31);
    }
    bool ok = OpenFile();
    if (ok) {
        if (v.igorLayout && (v.graphsPerPage < 1 || v.graphsPerPage > 32))
            v.graphsPerPage = 10;
        // Separate pages overlay the traces of a page and nothing else. A single graph needs the
        // full range instead, since a narrowed range or a fixed width would cut its waves.
        if (s.fullSweeps && !names().oneGraph) {
            OsciWindow::SetOverlays(true, false, false, false);
        } else if (names().oneGraph && (v.startTime > 0 || v.endTime < 1 || v.fixedXWidth)) {
            v.startTime = 0;
            v.endTime = 1;
            v.fixedXWidth = false;
        }
        Control::PushOperation("exporting");
        Replay::AdjustTreeLevelToCurrent();
        // Buffers come before the tree because the graphs written during the walk append their
        // waves by name.
        if (v.exportSweep && !ExportTraceBuffers()) {
            ExportUtil::Message("Problems exporting IGOR trace buffer files.", false, true);
            ok = false;
        }
        if (ok && s.ok) {
            switch (s.level) {
            case 0: ok = TreeWalk::ForEach(PulsTree::Root(), &GroupStep, 0); break;
            case 1: ok = ExportGroup(PulsTree::CurrentGroup()); break;
            case 2: ok = ExportSeries(PulsTree::CurrentGroup(), PulsTree::CurrentSeries()); break;
            case 3:
                ok = ExportSweepLevel(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep());
                break;
            case 4:
                ok = ExportTraceLevel(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(),
                                      PulsTree::CurrentTrace());
                break;
            default: ok = false; break;
            }
            if (ok && s.level <= 2 && OnlineExport::HasAnalysis(nullptr, 2))
                ok = OnlineExport::ExportAnalysis(nullptr, 2);
        }
        ok = ok && s.ok;
        // The waves take their names before the text file is put in place, so a failed rename also
        // holds back the text file that would load them.
        if (!CommitWaves(ok)) {
            ExportUtil::Message("Renaming IGOR wave files", true, true);
            ok = false;
        }
        // CloseFile stands first in the expression so that it runs after a failure too; there it
        // discards the file and reports it as not written.
        ok = ExportUtil::CloseFile(ok) && ok;
        if (ok)
            Replay::AdjustTreeLevel(s.level);
        else
            ExportUtil::Message("Problems generating IGOR data.", false, true);
        OsciWindow::SetOverlays(traces, sweeps, series, pages);
        v.exportStimulus = stimulus;
        v.startTime = startTime;
        v.endTime = endTime;
        v.fixedXWidth = fixedX;
        Control::PopOperation();
    }
    // These matter when OpenFile failed and the block above was skipped. After a normal run no
    // wave is staged and no file is open, so both do nothing.
    CommitWaves(false);
    ExportUtil::CloseFile(false);
    return ok;
}

} // namespace IgorExport
