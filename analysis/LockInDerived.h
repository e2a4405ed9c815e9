#pragma once
// The vesicle capacitance CV and the pore conductance GP of the "On Cell" recording, computed
// again from the stored Real(Y) and Imag(Y) lock-in traces of the same source channel, without
// detecting the raw current again. Core thread only.
#include <cstdint>

typedef void* TreeNode;

namespace LockInDerived {

// Recomputes and stores every CV and GP trace of the sweep.
void ComputeCVGP(TreeNode series, TreeNode sweep, TreeNode sequence);
bool ComputeCV(TreeNode series, TreeNode sweep, TreeNode sequence, TreeNode cv);
bool ComputeGP(TreeNode series, TreeNode sweep, TreeNode sequence, TreeNode gp);
// The sweep's Real(Y) and Imag(Y) traces of the derived trace's channel (the later of two).
bool FindRealImag(TreeNode series, TreeNode sweep, TreeNode sequence, TreeNode derived, TreeNode& real,
                  TreeNode& imag);
bool StoreDerivedTrace(TreeNode sweep, TreeNode trace, TreeNode sequence);
// Appends "group_series_sweep_trace" of a node ("root", "NIL" for none, "???" for another level).
void AppendNodePath(TreeNode node, char* text, int32_t high);
void InitModule();

} // namespace LockInDerived
