#pragma once
// Trace math: the text of a stimulus channel (128 characters, high index 127) read as the
// definition of a computed trace and as a list of directives for the traces of a series.
//
// The expression is either an equation in double quotes, evaluated point by point by the
// equation language, or an expression over whole sample arrays: T n (trace n, 1..36), B n
// (trace buffer n), S(n, k) (trace n shifted by k points), M(n, offset, length) (mean of the
// finite samples), V n (stored value), Z n (zero offset), numbers, + - * /, brackets, and the
// first operations A, C, D and I (positive and negative area, derivative, integral). "*" and
// "/" bind before "+" and "-" through brackets the expansion inserts; evaluation then reads
// strictly left to right. Core thread only.
#include "base/EquationFunctions.h"

#include <cstdint>

typedef void* TreeNode;

namespace TraceMath {

using Accessor = EquationFunctions::TraceAccessor;

constexpr int32_t kScalarResult = -111111;
constexpr int kStackSize = 100;
constexpr int kPoolBlocks = 100;
constexpr int kMaxExpansion = 124;
constexpr int32_t kTextHigh = 127;

// Computes the samples of trace `target` (1..32) of the sweep from the text. The accessor
// hands out the samples of every operand and of the target itself (the target's array is
// written). fromStart: a whole trace or the first chunk of continuous acquisition; for a later
// chunk every operand array the accessor hands out has its element before the chunk at index
// -1 (the previous chunk's last sample), and A, C and I go on from the running sums the
// chunk before left for this target. Without a sweep only the text is read. False with the
// message in err.
bool Compute(const char* text, int32_t textHigh, Accessor accessor, int32_t target, TreeNode sweep, bool fromStart,
             char* err, int32_t errHigh);
// Reads an instruction without computing it, as a check before recording: the quoted form's
// equation by the equation language's syntax (every variable taken as a value), the plain
// form as Compute reads it without a sweep. False with the message in err.
bool CheckText(const char* text, int32_t textHigh, int32_t target, char* err, int32_t errHigh);

// The expansion that gives "*" and "/" priority (T1+T2*T3 becomes T1+(T2*T3)); false when it
// needs more than kMaxExpansion characters. out holds at least kMaxExpansion + 2 characters.
bool Expand(const char* text, int32_t textHigh, char* out);

// ---- directives, searched anywhere in the text, letters compared without case ----
// "YRANGE=" value: the trace's y range (a value of 0 changes nothing).
bool ApplyYRange(TreeNode trace, const char* text, char* err, int32_t errHigh);
// "YRANGE(" count "," factor ")": the y range of the sweep's trace in slot count, times factor.
// Without a trace only the count is checked.
bool ApplyYRangeOf(TreeNode trace, const char* text, char* err, int32_t errHigh);
// "NAME=" and a quoted text: the trace's label, cut to 31 characters.
bool ApplyName(TreeNode trace, const char* text, char* err, int32_t errHigh);
// Whether the text asks that continuous acquisition compute the trace once, not per chunk.
bool NoCont(const char* text);
// "XSTART=" T or F: the trace's x-start flag.
void ApplyXStart(TreeNode trace, const char* text);
// ApplyXStart, then "XTRACE=" n (0..36): the trace whose samples serve as its x axis.
bool ApplyXTrace(TreeNode trace, const char* text, char* err, int32_t errHigh);
// "TCKIND(" kind "," enumeration ")", kind 0..255.
bool ApplyTcKind(TreeNode trace, const char* text, char* err, int32_t errHigh);
// "TCOUNT=" n: the trace count the channel's trace asks for (0 when absent or unreadable).
int32_t TraceCountOf(const char* text, char* err, int32_t errHigh);
// Every directive that concerns a trace record, in turn; the first failure's message in err.
bool ApplyDirectives(TreeNode trace, const char* text, char* err, int32_t errHigh);
// "VC-SWITCH=" n or "CC-SWITCH=" n in the channels of the sequence: the channel that carries
// it and the segment (negated for current clamp); both 0 without one.
bool ModeSwitch(TreeNode sequence, int32_t& channel, int32_t& segment, char* err, int32_t errHigh);
// False when the text contains "NOLOCKIN".
bool LockInAllowed(const char* text);
bool Available();

// The core's start-up reset: the sample pool table and the operation stack are cleared (the
// blocks already allocated stay with the module and are reused).
void Reset();
void InitModule();

// How many sample blocks the pool has allocated so far (for the program's own checks).
int32_t PoolBlocks();

}  // namespace TraceMath

namespace TraceMath {

// The acquisition engine's computed traces, normal and continuous sweeps alike: count points
// of the trace in `slot` from point `first` of the sweep into out, the operands answered by
// lookup (by slot, from a point on), the trace records from the running sweep and the
// buffers from the trace-buffer store. A later chunk (first > 0) goes on from the previous
// chunk's last samples and result. False with the message.
bool ComputeForEngine(const char* instruction, int slot, int64_t first, int32_t count, float* out,
                      const float* (*lookup)(int traceCount, int64_t first, int32_t count), char* message,
                      int bound);

}  // namespace TraceMath
