#pragma once
// Parametric curves of the online analysis: functions that give a whole array per sweep (the
// trace and its transforms, the stimulus and time of each point, the power spectrum, the
// amplitude histogram). The arrays are computed on demand from the references the analysis
// store keeps per stored sweep; this module sets the ranges of such graphs, draws their curves
// after each analysed sweep and writes them as Igor text waves, an ASCII table and MAT
// matrices. Core thread only.
#include "acquisition/AnalysisStore.h"

#include <cstdint>
#include <string>

namespace Onl {
struct MethodGraph;
}

namespace ParametricPlot {

enum Kind { kScalar = 0, kTraceArray = 1, kSpectrum = 2, kHistogram = 3 };
// The histogram's work area.
constexpr int32_t kMaxBins = 1024;
// The value of ln and log of a value of magnitude 1e-32 or less.
constexpr float kLnOfZero = -73.682724f;
constexpr float kLogOfZero = -32.0f;

int FunctionKind(int code);
bool IsParametricFunction(TreeNode function);
// Both functions exist, are of one parametric kind, and (trace arrays) select the points alike
// or (histograms) are one amplitude and one bins function.
bool PairCompatible(const Onl::MethodGraph& graph, int curve);
bool HasUsableCurve(const Onl::MethodGraph& graph);
bool IsParametricGraph(const Onl::MethodGraph& graph);
bool GraphWithParametricCurve(const Onl::MethodGraph& graph);

// The array of one function over n samples with sample interval dt: out receives count values.
// halfRange is the histogram's half range; false when the array cannot be had.
bool Transform(int code, const float* samples, int32_t n, double dt, int32_t bins, double halfRange, float* out,
               int32_t& count);
// The half range of curve c of graph g: the largest Y-range seen, it only grows.
double HistogramHalfRange(int g, int curve, double yRange);

// The X and Y arrays of one curve of one stored sweep, in the module's draw buffers.
struct Pair {
    TreeNode sweep = nullptr, xTrace = nullptr, yTrace = nullptr;
    int32_t count = 0;
    bool doubles = false;   // spectrum arrays
    const void* x = nullptr;
    const void* y = nullptr;
    double X(int32_t i) const { return doubles ? static_cast<const double*>(x)[i] : static_cast<const float*>(x)[i]; }
    double Y(int32_t i) const { return doubles ? static_cast<const double*>(y)[i] : static_cast<const float*>(y)[i]; }
};
bool ComputePair(int g, int curve, int32_t entry, Pair& out);

// After each analysed sweep of a parametric graph: its ranges, then the latest curves.
void UpdateGraphRange(int g, bool redraw);
void DrawGraph(int g);
void Update(int g);

// Writers. The selection has a flag per graph and curve.
using Selection = bool[AnalysisStore::kGraphs][AnalysisStore::kCurves];
// "WAVES"/"BEGIN"/values/"END" blocks of one stored sweep's X and Y arrays.
bool WriteIgorWaves(int g, int curve, int32_t entry, TreeNode xFunction, TreeNode yFunction, const std::string& xName,
                    const std::string& yName);
bool WriteAsciiTable(const Selection& selection);
// One matrix per graph, named with the series its values belong to.
bool WriteMatMatrices(TreeNode series, const Selection& selection);

bool AllocDrawBuffer();
void FreeBuffers();
// Forgets the buffers and the histogram half ranges (a new analysis pool).
void ClearBuffers();

} // namespace ParametricPlot
