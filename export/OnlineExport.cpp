/*
 * Writes the graphs of the current analysis method as ASCII tables, Igor waves or MATLAB matrices,
 * depending on the export target. Callers ask HasAnalysis or AnyMethodPlotted first and then call
 * ExportAnalysis, where scope 2 means the overlaid graphs and other scopes the rest. SelectCurves
 * marks the curves to write, once for ordinary graphs and once for parametric ones, whose data
 * ParametricPlot supplies. Text output is built in the shared state().line and sent by Line, so a
 * line must be finished before a helper that starts its own is called.
 */
#include "export/OnlineExport.h"

#include "export/AsciiExport.h"
#include "export/ExportUtil.h"
#include "export/IgorExport.h"
#include "export/MatExport.h"
#include "export/MatFile.h"
#include "export/ParametricPlot.h"

#include "app/CoreProgram.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/IgorWaveWriter.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace OnlineExport {

namespace {

using AnalysisStore::kCurves;
using AnalysisStore::kGraphs;
using ExportUtil::state;

// Fills matrix cells for which no entry is stored.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kField = 16;

struct ModuleState {
    // True while the "no data" message may still appear; it is lowered by showing the message or
    // by finding data, and raised by ArmNoDataMessage.
    bool noDataArmed = true;
};

ModuleState& M()
{
    static ModuleState m;
    return m;
}

const Settings::Values& V() { return Settings::values(); }

// Null without a current method or for a graph index out of range. Curves marked by SelectCurves
// come from graphs whose setting exists, so the writers use the result unchecked.
Onl::MethodGraph* Setting(int g)
{
    TreeNode m = AnalysisStore::CurrentMethod();
    return m && g >= 0 && g < kGraphs ? &Onl::methodRec(m)->graphs[g] : nullptr;
}

// Method functions count from 1; an entry with an index below 1 falls back to the first function.
TreeNode Function(int16_t index) { return AnalysisStore::MethodFunction(index < 1 ? 1 : index); }

std::string Legal(const std::string& text)
{
    return Igor::LegalWaveName(QByteArray::fromStdString(text)).toStdString();
}

std::string Separator() { return ExportUtil::FieldText(V().asciiSeparator, 4); }

std::string SeriesSuffix(TreeNode series)
{
    std::string s;
    // Overlaid graphs are exported without a series and so get no suffix.
    if (!series)
        return s;
    s += '_';
    ExportUtil::AppendPathNumbers(s, Tree::parentNode(series), series, nullptr, nullptr);
    return s;
}

std::string ExportBase() { return state().baseName.toStdString(); }

std::string FileBase()
{
    char text[256] = {};
    Bundle::GetFileBaseName(text, int32_t(sizeof text));
    return text[0] ? std::string(text) : std::string("No Data");
}

bool GraphMatches(int g, bool parametric, int32_t scope)
{
    const Onl::MethodGraph* s = Setting(g);
    // A negative last means that the graph holds no stored entries.
    if (!s || AnalysisStore::Graph(g).last < 0)
        return false;
    if (ParametricPlot::IsParametricGraph(*s) != parametric)
        return false;
    // Overlaid graphs match scope 2 and the others match the remaining scopes, so the series
    // exports and the closing overlay export never write the same graph.
    return s->overlay == (scope == 2);
}

bool AnySelected(const Selection& sel)
{
    for (int g = 0; g < kGraphs; ++g)
        for (int c = 0; c < kCurves; ++c)
            if (sel[g][c])
                return true;
    return false;
}

void Line() { AsciiExport::WriteLine(); }

bool FunctionInOverlayGraph(TreeNode f)
{
    for (int g = 0; g < kGraphs; ++g) {
        const Onl::MethodGraph* s = Setting(g);
        if (!s || !s->enabled || !s->overlay)
            continue;
        // Either axis is enough: the function counts as used if an active curve shows it as X or
        // as Y.
        for (int c = 0; c < kCurves; ++c)
            if (s->entries[c].active && (Function(s->entries[c].xFunction) == f || Function(s->entries[c].yFunction) == f))
                return true;
    }
    return false;
}

// ---- ASCII ----

void WriteAsciiHeaders(const Selection& sel, bool parametric)
{
    if (!V().asciiHeaders)
        return;
    const std::string sep = Separator();
    std::string& line = state().line;
    line = parametric ? "Parametric" : "Summary";
    for (int g = 0; g < kGraphs; ++g)
        for (int c = 0; c < kCurves; ++c)
            if (sel[g][c])
                for (int k = 0; k < 2; ++k) {
                    line += sep;
                    AsciiExport::AppendPadded(line, ExportUtil::FieldText(Setting(g)->header, 32), kField, true);
                }
    Line();
    line = "\"Index\"";
    for (int g = 0; g < kGraphs; ++g)
        for (int c = 0; c < kCurves; ++c)
            if (sel[g][c]) {
                line += sep;
                AppendFunctionTitle(line, Function(Setting(g)->entries[c].xFunction));
                line += sep;
                AppendFunctionTitle(line, Function(Setting(g)->entries[c].yFunction));
            }
    Line();
}

bool ExportAscii(TreeNode series, int32_t scope)
{
    std::string& line = state().line;
    const std::string sep = Separator();
    if (V().asciiHeaders) {
        line = "OnlineAnalysis: " + FileBase() + (scope == 2 ? std::string(" - overlayed graph(s)") : SeriesSuffix(series));
        Line();
    }
    Selection sel{};
    // With nothing selected highest is -1, and the row loop does not run.
    const int32_t highest = SelectCurves(false, scope, sel);
    if (AnySelected(sel))
        WriteAsciiHeaders(sel, false);
    // Graphs may hold different numbers of entries, so each has its own cursor and its own flag
    // for whether more follows.
    int32_t index[kGraphs] = {}, walk[kGraphs] = {};
    bool more[kGraphs];
    std::fill(std::begin(more), std::end(more), true);
    for (int32_t row = 0; row <= highest && state().ok; ++row) {
        line.clear();
        bool any = false;
        for (int g = 0; g < kGraphs; ++g) {
            bool graphSelected = false;
            for (int c = 0; c < kCurves; ++c)
                graphSelected = graphSelected || sel[g][c];
            if (!graphSelected)
                continue;
            // Once a graph's walk has ended it is not asked again, so a finished graph stays blank
            // in later rows.
            more[g] = more[g] && AnalysisStore::NextStoredEntry(g, true, index[g], walk[g]);
            for (int c = 0; c < kCurves; ++c) {
                if (!sel[g][c])
                    continue;
                // The row number goes in front of the first selected curve, once per line.
                if (!any) {
                    ExportUtil::AppendInteger(line, row, 7);
                    any = true;
                }
                for (int axis = 0; axis < 2; ++axis) {
                    line += sep;
                    if (more[g])
                        ExportUtil::AppendScientific(line, axis ? AnalysisStore::StoredY(index[g], g, c)
                                                                : AnalysisStore::StoredX(index[g], g, c), kField);
                    else
                        line.append(kField, ' ');
                }
            }
        }
        if (any)
            Line();
    }
    // Parametric curves do not fit the shared row index, so they follow in a table with its own
    // headers.
    Selection par{};
    SelectCurves(true, scope, par);
    if (!AnySelected(par))
        return state().ok;
    WriteAsciiHeaders(par, true);
    return ParametricPlot::WriteAsciiTable(par) && state().ok;
}

// ---- Igor ----

void WriteGraphHeader(TreeNode series, int g, TreeNode fx, TreeNode fy, std::string& window)
{
    std::string& line = state().line;
    // In an Igor text file a line starting with X is a command that runs on loading. DoWindow/C
    // names the window on top, so it must come directly after Display has made it.
    line = "X Display ";
    IgorExport::AppendWindowPosition(line);
    line += "as \"";
    IgorExport::AppendEscaped(line, GraphTitle(series, g));
    line += "\"";
    Line();
    // The name is handed back through window, because the later axis and layout commands must use
    // the very same one.
    MatName(series, g, window);
    line = "X DoWindow/C " + window;
    Line();
    line = "X TextBox/N=" + IgorExport::BoxName(window, "Label") + "/F=0/A=LT/Y=0 \"";
    IgorExport::AppendEscaped(line, OnlTree::shownName(fy).toStdString() + " vs " + OnlTree::shownName(fx).toStdString());
    line += "\"";
    Line();
}

// window: the graph's window, empty until its header is written.
void AppendCurve(TreeNode series, int g, int c, TreeNode fx, TreeNode fy, const std::string& xWave,
                 const std::string& yWave, std::string& window)
{
    if (!V().igorGraph)
        return;
    // The first curve of a graph creates its window; later curves find the name filled in and are
    // added to that window.
    if (window.empty())
        WriteGraphHeader(series, g, fx, fy, window);
    std::string& line = state().line;
    line = "X AppendToGraph " + yWave + " vs " + xWave;
    Line();
    const Onl::GraphEntry& e = Setting(g)->entries[c];
    // The curve's colour as the screen draws it: a colour-table index, where the style line
    // takes a trace slot counted from 1.
    const int colour = OnlTree::entryColour(AnalysisStore::CurrentMethod(), *Setting(g), c);
    // The marker flag is derived from the kind, so kind 0 draws no marker, and the index 0 of the
    // colour table becomes slot 1.
    IgorExport::WriteTraceStyle(yWave, e.markerKind, colour + 1, e.markerSize, e.connect, e.markerKind != 0,
                                AnalysisStore::Graph(g).max);
}

void WriteAxes(int g, const std::string& window)
{
    if (!V().igorGraph)
        return;
    const Onl::MethodGraph* s = Setting(g);
    const AnalysisStore::GraphRecord& r = AnalysisStore::Graph(g);
    std::string& line = state().line;
    auto axis = [&](const Onl::GraphAxis& a, const char* name, double min, double max) {
        // An axis that scales itself gets no SetAxis command, which leaves Igor to fit it to the
        // waves.
        if (!a.autoRange) {
            line = std::string("X SetAxis ") + name + " ";
            ExportUtil::AppendScientific(line, min, kField);
            line += ",";
            ExportUtil::AppendScientific(line, max, kField);
            Line();
        }
    };
    axis(s->x, "bottom", r.xMin, r.xMax);
    axis(s->y, "left", r.yMin, r.yMax);
    auto modify = [&](bool on, const char* what) {
        if (on) {
            line = std::string("X ModifyGraph ") + what;
            Line();
        }
    };
    // A plotKind of 1 stands for a logarithmic axis; other kinds leave it as Igor draws it.
    modify(s->x.plotKind == 1, "log(bottom)=1");
    modify(s->y.plotKind == 1, "log(left)=1");
    modify(s->x.showGrid, "grid(bottom)=2");
    modify(s->y.showGrid, "grid(left)=2");
    modify(s->x.showZero, "zero(bottom)=4");
    modify(s->y.showZero, "zero(left)=4");
    IgorExport::WriteLayoutEntry(window, true);
    AsciiExport::WriteEmptyLine();
}

bool WriteWave(TreeNode series, int g, int c, bool yAxis, TreeNode& f, std::string& name)
{
    const Onl::GraphEntry& e = Setting(g)->entries[c];
    f = Function(yAxis ? e.yFunction : e.xFunction);
    // The caller takes false as the end of the whole analysis export, not as a curve to skip.
    if (!f)
        return false;
    // The -1 leaves the entry number out of the name, since this wave holds all entries of the
    // curve.
    name = WaveName(series, g, c, -1, f, yAxis);
    std::string& line = state().line;
    line = "WAVES " + name;
    Line();
    line = "BEGIN";
    Line();
    // The X and the Y wave each start a fresh walk over the same graph, so their points pair up by
    // position.
    int32_t index = 0, walk = 0;
    while (AnalysisStore::NextStoredEntry(g, true, index, walk) && state().ok) {
        line.clear();
        ExportUtil::AppendScientific(line, yAxis ? AnalysisStore::StoredY(index, g, c) : AnalysisStore::StoredX(index, g, c),
                                     kField);
        Line();
    }
    EndWave(f, name);
    return true;
}

bool ExportIgor(TreeNode series, int32_t scope)
{
    // The first pass writes one wave pair per curve, the second one pair per stored entry of a
    // parametric curve.
    for (int pass = 0; pass < 2; ++pass) {
        const bool parametric = pass == 1;
        Selection sel{};
        SelectCurves(parametric, scope, sel);
        for (int g = 0; g < kGraphs; ++g) {
            // Empty again for each graph and pass, so curves of two graphs never share a window.
            std::string window;
            for (int c = 0; c < kCurves; ++c) {
                if (!sel[g][c])
                    continue;
                if (!parametric) {
                    TreeNode fx = nullptr, fy = nullptr;
                    std::string xw, yw;
                    if (!WriteWave(series, g, c, false, fx, xw) || !WriteWave(series, g, c, true, fy, yw))
                        return false;
                    AppendCurve(series, g, c, fx, fy, xw, yw, window);
                    continue;
                }
                const Onl::GraphEntry& e = Setting(g)->entries[c];
                TreeNode fx = Function(e.xFunction), fy = Function(e.yFunction);
                if (!fx || !fy)
                    return false;
                int32_t index = 0, walk = 0;
                while (AnalysisStore::NextStoredEntry(g, true, index, walk)) {
                    ParametricPlot::Pair p;
                    // An entry that yields no pair is passed over before names are taken, and the
                    // curve goes on with the next one.
                    if (!ParametricPlot::ComputePair(g, c, index, p))
                        continue;
                    const std::string xw = WaveName(series, g, c, index, fx, false);
                    const std::string yw = WaveName(series, g, c, index, fy, true);
                    if (!ParametricPlot::WriteIgorWaves(g, c, index, fx, fy, xw, yw))
                        return false;
                    AppendCurve(series, g, c, fx, fy, xw, yw, window);
                }
            }
            // The window keeps the name its header gave it: asked again, the file's book
            // of names would hand out another.
            if (!window.empty())
                WriteAxes(g, window);
        }
    }
    return state().ok;
}

// ---- MAT ----

bool ExportMat(TreeNode series, int32_t scope)
{
    Selection sel{};
    SelectCurves(false, scope, sel);
    for (int g = 0; g < kGraphs; ++g) {
        int32_t curves = 0;
        for (int c = 0; c < kCurves; ++c)
            curves += sel[g][c] ? 1 : 0;
        if (curves == 0)
            continue;
        const int32_t rows = AnalysisStore::Graph(g).max + 1;
        std::string name;
        MatName(series, g, name);
        // Two columns per selected curve, X before Y. With max = 4 and curves 0 and 2 selected the
        // matrix is 5 by 4: X and Y of curve 0, then X and Y of curve 2.
        MatFile::WriteMatrixHeader(rows, 2 * curves, name);
        for (int c = 0; c < kCurves; ++c) {
            if (!sel[g][c])
                continue;
            for (int axis = 0; axis < 2; ++axis) {
                // The matrix is stored column by column, so the walk over the entries starts again
                // for each column.
                int32_t index = 0, walk = 0, written = 0;
                // The limit on written comes first: more entries than declared rows would push all
                // later columns out of place.
                while (written < rows && AnalysisStore::NextStoredEntry(g, true, index, walk)) {
                    MatFile::WriteDouble(axis ? AnalysisStore::StoredY(index, g, c) : AnalysisStore::StoredX(index, g, c));
                    ++written;
                }
                // The declared size is what is delivered, whatever the ring held.
                for (; written < rows; ++written)
                    MatFile::WriteDouble(kNaN);
            }
        }
        MatFile::Flush();
        // From here a later failure cuts the file back to the end of this matrix and not further.
        MatFile::MarkComplete();
    }
    Selection par{};
    SelectCurves(true, scope, par);
    if (AnySelected(par) && !ParametricPlot::WriteMatMatrices(series, par))
        return false;
    // The double writes above report nothing themselves; a failure in any of them shows up in this
    // flag.
    return !MatFile::Failed();
}

} // namespace

// Marks the active curves of the graphs that match and returns the largest entry index among those
// graphs, or -1 when no curve is marked.
int32_t SelectCurves(bool parametric, int32_t scope, Selection& sel)
{
    int32_t highest = -1;
    for (int g = 0; g < kGraphs; ++g) {
        for (int c = 0; c < kCurves; ++c)
            sel[g][c] = false;
        if (!GraphMatches(g, parametric, scope))
            continue;
        const Onl::MethodGraph* s = Setting(g);
        for (int c = 0; c < kCurves; ++c)
            if (s->entries[c].active) {
                sel[g][c] = true;
                highest = std::max(highest, AnalysisStore::Graph(g).max);
            }
    }
    return highest;
}

bool HasData(int32_t scope)
{
    if (V().exportOnline != 1)
        return false;
    bool used = false;
    for (int g = 0; g < kGraphs; ++g)
        used = used || AnalysisStore::Graph(g).last >= 0;
    if (!used)
        return false;
    bool looked = false;
    // The method's functions are numbered without an upper limit here; the first null ends the
    // search.
    for (int n = 1;; ++n) {
        TreeNode f = AnalysisStore::MethodFunction(n);
        if (!f)
            break;
        looked = true;
        // Outside scope 2 the first function found is enough. In scope 2 one of the functions must
        // appear in an enabled overlaid graph.
        if (scope != 2 || FunctionInOverlayGraph(f)) {
            M().noDataArmed = false;
            return true;
        }
    }
    // This point is reached with looked set only in scope 2, when no function is used by an
    // overlaid graph. The message then appears once, and not at all if an earlier call found data.
    if (looked && M().noDataArmed) {
        M().noDataArmed = false;
        CoreProgram::error(QStringLiteral(" ## No analysis data to export ## "));
    }
    return false;
}

bool HasAnalysis(TreeNode series, int32_t scope)
{
    // An excluded series is turned away before HasData, so it does not touch the state of the
    // message.
    if (scope == 1 && series && !PulsTree::IsIncluded(series))
        return false;
    return V().exportOnline == 1 && HasData(scope);
}

bool ExportAnalysis(TreeNode series, int32_t scope)
{
    // Set anew on each call, so an overlay export without a series does not carry the name of the
    // series before it.
    state().methodName = series ? QByteArray(ExportUtil::FieldText(Puls::series(series)->UserName, 80).c_str())
                                : QByteArray();
    switch (V().exportTarget) {
    case ExportUtil::kAscii: return ExportAscii(series, scope);
    case ExportUtil::kIgor: return ExportIgor(series, scope);
    case ExportUtil::kMatlab: return ExportMat(series, scope);
    // A target without an analysis format writes nothing and counts as success, so the surrounding
    // export goes on.
    default: return true;
    }
}

bool AnyMethodPlotted()
{
    if (V().exportOnline != 1)
        return false;
    for (int n = 1;; ++n) {
        TreeNode f = AnalysisStore::MethodFunction(n);
        if (!f)
            return false;
        // Despite the method's name, the test is whether one of the functions is parametric, not
        // whether a graph is shown.
        if (ParametricPlot::IsParametricFunction(f))
            return true;
    }
}

void ArmNoDataMessage() { M().noDataArmed = true; }

// Names cut to the format's length coincide for long export names: each name goes through
// the file's own book of names, which keeps every name written into one file distinct.
std::string NameInFile(const std::string& wanted)
{
    // Asking uses the name up: a second request with the same text returns a different name. Keep
    // the result instead of asking again.
    if (V().exportTarget == ExportUtil::kIgor)
        return IgorExport::UniqueName(wanted);
    return MatExport::UniqueName(Legal(wanted));
}

// A text as the start of a name: a letter first and letters, digits and underscores after it.
static std::string LegalHead(const std::string& text)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    for (char c : text)
        out += letter(c) || digit(c) || c == '_' ? c : '_';
    // The test looks at the original text because a leading '$' has already become '_' in out.
    // "2024a" becomes "W2024a" and "$x" becomes "W_x", while "_a" has its first character replaced
    // and becomes "Wa".
    if (!out.empty() && (digit(text[0]) || text[0] == '$'))
        out.insert(out.begin(), 'W');
    else if (!out.empty() && !letter(out[0]))
        out[0] = 'W';
    return out;
}

// The export's base name, the name's fixed parts (series, graph, curve) and its end fitted into
// the format's 31 characters: the base and then the middle give way, so that every name keeps
// the series and the graph it belongs to.
static std::string Fitted(const std::string& fixed, const std::string& middle, const std::string& end)
{
    constexpr size_t kLength = 31;
    // The base made legal before it is fitted: a letter put in front of a file name that
    // begins with a digit must not push the graph's or curve's number off the end.
    const std::string base = LegalHead(ExportBase());
    const size_t need = fixed.size() + end.size();
    // The base shrinks first, but not below four characters. With a base of 20, fixed and end 11
    // together and a middle of 12, the base keeps 8 and the middle stays whole. With a middle of
    // 25 the base keeps 4 and the middle is cut to 16. Both names come to 31.
    size_t baseRoom = kLength > need + middle.size() ? kLength - need - middle.size() : 0;
    baseRoom = std::max(baseRoom, std::min<size_t>(base.size(), 4));
    const std::string head = base.substr(0, baseRoom);
    // Counted from the real length of head, so room that a short base leaves over goes to the
    // middle.
    const size_t middleRoom = kLength > head.size() + need ? kLength - head.size() - need : 0;
    return head + fixed + middle.substr(0, middleRoom) + end;
}

void MatName(TreeNode series, int g, std::string& out)
{
    // Graph numbers start at 1 in the name, so g = 0 ends in "_Online1". Middle and end are empty,
    // which leaves the base as the part that is cut.
    out = NameInFile(Fitted(SeriesSuffix(series) + "_Online" + std::to_string(g + 1), "", ""));
}

// A title is display text, so it takes the file's base name uncut and uses up no name in the file.
std::string GraphTitle(TreeNode series, int g) { return FileBase() + SeriesSuffix(series) + "_Online" + std::to_string(g + 1); }

std::string WaveName(TreeNode series, int g, int curve, int32_t sweep, TreeNode function, bool yAxis)
{
    std::string fixed = SeriesSuffix(series) + "_" + std::to_string(g + 1) + "_" + std::to_string(curve + 1) + "_";
    // Entry numbers also count from 1. With g = 0, curve = 2 and sweep = 4 the fixed part ends in
    // "_1_3_5_"; a negative sweep leaves the last number out.
    if (sweep >= 0)
        fixed += std::to_string(sweep + 1) + "_";
    const std::string name = OnlTree::shownName(function).toStdString();
    // The function's name goes in as the middle, the part that may be shortened; the numbers and
    // the axis ending that tell waves apart are kept.
    return NameInFile(Fitted(fixed, name, yAxis ? "_Y" : "_X"));
}

void AppendFunctionTitle(std::string& line, TreeNode function)
{
    std::string t;
    if (function) {
        const Onl::FunctionRec* f = Onl::functionRec(function);
        t = OnlTree::shownName(function).toStdString();
        const std::string unit = ExportUtil::FieldText(f->unit, 8);
        if (!unit.empty())
            t += "[" + unit + "]";
    }
    // Without a function the title is empty but still goes through the padding, so the column
    // keeps its place in the header line.
    AsciiExport::AppendPadded(line, t, kField, true);
}

void EndWave(TreeNode function, const std::string& wave)
{
    std::string& line = state().line;
    line = "END";
    Line();
    // In Igor, SetScale d sets the data unit of a wave. It names the wave, so it has to follow the
    // END that completes it.
    line = "X SetScale d 0,0,\"";
    IgorExport::AppendEscaped(line, function ? ExportUtil::FieldText(Onl::functionRec(function)->unit, 8) : std::string());
    line += "\", " + wave;
    Line();
    AsciiExport::WriteEmptyLine();
}

} // namespace OnlineExport
