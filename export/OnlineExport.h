#pragma once
// The export of online-analysis results beside the traces: the values the analysis graphs show
// (one X and one Y value per analysed sweep and curve) and the arrays of parametric curves,
// written into the open export file in the form of the export target: an ASCII table, Igor
// text waves with graph and axis commands, or MAT matrices. Scope 0 is a sweep, 1 a series
// (both export the graphs without "Overlay"), 2 all series (the graphs with "Overlay").
// Core thread only.
#include "acquisition/AnalysisStore.h"
#include "trees/TreeNode.h"

#include <cstdint>
#include <string>

namespace OnlineExport {

bool HasAnalysis(TreeNode series, int32_t scope);
bool HasData(int32_t scope);
bool ExportAnalysis(TreeNode series, int32_t scope);
// The current method has a parametric function and the analysis is exported.
bool AnyMethodPlotted();
// Allows the " ## No analysis data to export ## " line once more (each export command).
void ArmNoDataMessage();

// Names, all legal Igor wave names: <base><_g_s>_Online<n>; graph index 0..11.
void MatName(TreeNode series, int g, std::string& out);
std::string GraphTitle(TreeNode series, int g);
// <base><_g_s>_<g>_<c>_[<sweep>_]<function>_X|_Y; sweep < 0 leaves the sweep number out.
std::string WaveName(TreeNode series, int g, int curve, int32_t sweep, TreeNode function, bool yAxis);
// The function's name and "[unit]", quoted and right-aligned in 16 characters.
void AppendFunctionTitle(std::string& line, TreeNode function);
// "END", the scale line with the function's unit, an empty line.
void EndWave(TreeNode function, const std::string& wave);

using Selection = bool[AnalysisStore::kGraphs][AnalysisStore::kCurves];
// Marks the used curves of the graphs of one kind (parametric or not) that fit the scope;
// the highest stored-sweep index of the marked graphs, -1 when none.
int32_t SelectCurves(bool parametric, int32_t scope, Selection& selection);

} // namespace OnlineExport
