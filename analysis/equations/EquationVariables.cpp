/*
 * Supplies the values behind the names of the equation language and finds the samples of traces.
 * InstallResolver places the entry points in procs(); from there StandardResolve picks a branch by
 * the first letter of a name and answers from the context, the settings, the trace buffers or a
 * trace accessor. The default accessor, LoadTraceSamples, uses samples already in memory or else
 * loads them into one of the slots in gSlots. A slot remembers its trace record, so reading a
 * trace point by point loads it once. These slots are unguarded shared state, and FreeTempBuffers
 * ends the life of every sample pointer that came from them.
 */
#include "analysis/equations/EquationVariables.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/TraceTable.h"
#include "analysis/TraceBuffer.h"
#include "base/LinkRegister.h"
#include "base/Runtime.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace EquationFunctions {
namespace {

constexpr int32_t kSlots = 33;  // slot 0 is never used

// The block is created on first use and kept for later traces until FreeTempBuffers. The held
// pointer is compared as an address and never followed; null means that the samples in the block
// belong to no trace.
struct TempSlot {
  std::unique_ptr<float[]> block;
  int32_t points = 0;
  void* held = nullptr;
};
TempSlot gSlots[kSlots];
int32_t gLoads = 0;
VariableLinks gLinks;

// errHigh is the highest index of err, not its size, hence the + 1; longer text is cut and still
// terminated. The constant false lets a caller report and fail in one return statement.
bool Fail(char* err, int32_t errHigh, const char* text) {
  if (err && errHigh >= 0) std::snprintf(err, size_t(errHigh) + 1, "%s", text);
  return false;
}

bool FailN(char* err, int32_t errHigh, const char* before, int32_t n, const char* after) {
  const std::string text = before + std::to_string(n) + after;
  return Fail(err, errHigh, text.c_str());
}

// The lower limit of 1 keeps the slot allocation from being empty when the setting is 0 or
// negative.
int32_t MaxPoints() { return std::max<int32_t>(Settings::values().maxSamplePoints, 1); }
// The upper limit of 32 matches the last slot of gSlots, so a trace number checked against this
// has a slot of its own.
int32_t ShownTraces() { return std::clamp<int32_t>(Settings::values().shownTraces, 0, 32); }

bool Is(const char* name, const char* word) { return std::strcmp(name, word) == 0; }

bool Value(double v, bool* isValue, double* value) {
  *isValue = true;
  *value = v;
  return true;
}

// A function of the resolver: in lookup mode it asks for a bracketed argument.
bool AsFunction(bool* isValue) {
  *isValue = false;
  return true;
}

// The sample `index` of trace `n` of the context's sweep, as tr[n] reads it.
bool TraceValue(const EquationContext& c, int32_t n, double* value, char* err, int32_t errHigh) {
  // Without a point or a sweep the trace reads as 0 and succeeds, so an equation with tr[n] can
  // still be evaluated outside a trace.
  if (c.index < 0 || !c.sweep) {
    *value = 0;
    return true;
  }
  const TraceAccessor accessor = c.accessor ? c.accessor : &LoadTraceSamples;
  void* record = nullptr;
  const float* samples = nullptr;
  // Asks for just enough points to reach the index. With index 9 the request is 10; if the trace
  // has 5 points the accessor answers 5, and the test of 9 against 5 below reports the overflow.
  int32_t count = c.index + 1;
  if (!accessor(n, c.sweep, &record, &samples, &count, err, errHigh)) return false;
  if (!samples) return FailN(err, errHigh, "Data of trace-", n, " not found");
  if (c.index >= count) return FailN(err, errHigh, "Overflow of data index of trace-", n, "");
  *value = samples[c.index];
  return true;
}

// tr[label]: the trace of the sweep whose label matches, letters without case.
bool TraceByLabel(const EquationContext& c, const char* label, int32_t* n) {
  if (!c.sweep) return false;
  for (int32_t i = 1; i <= ShownTraces(); ++i) {
    TreeNode t = nullptr;
    if (!PulsTree::TraceBySlot(c.sweep, i, t) || !t) continue;
    const char* own = Puls::trace(t)->Label;
    size_t k = 0;
    // The label field may be filled to its last character with no terminator, so its size bounds
    // the comparison as well.
    while (k < sizeof Puls::TraceRec::Label && own[k] && label[k] &&
           std::toupper(static_cast<unsigned char>(own[k])) == std::toupper(static_cast<unsigned char>(label[k])))
      ++k;
    // Both texts must end together: "Vm" does not match a trace labelled "Vmon". When several
    // traces carry the same label, the lowest number wins.
    if ((k == sizeof Puls::TraceRec::Label || own[k] == 0) && label[k] == 0) {
      *n = i;
      return true;
    }
  }
  return false;
}

bool BufferValue(const EquationContext& c, int32_t n, double* value, char* err, int32_t errHigh) {
  if (c.index < 0) {
    *value = 0;
    return true;
  }
  // Equations count buffers from 1 and TraceBuffer from 0, so tb[1] reads buffer 0.
  if (!TraceBuffer::GetBuffer(n - 1)) return FailN(err, errHigh, "Buffer-", n, " not found");
  const float* samples = TraceBuffer::Samples(n - 1);
  if (!samples || c.index >= TraceBuffer::PointCount(n - 1))
    return FailN(err, errHigh, "Data index of buffer-", n, " overflow");
  *value = samples[c.index];
  return true;
}

}  // namespace

VariableLinks& variableLinks() { return gLinks; }
QG_LINK_TABLE("EquationVariables", &variableLinks(), amplParameter);

// Called in up to two steps. With lookup set, a plain variable is answered at once with isValue
// true, while a function name comes back with isValue false; the caller then evaluates the bracket
// and calls again with lookup off and the result in argument. Names are compared in capitals. A
// name that matches nothing, or whose mode is off in the context, leaves the switch and goes to
// UnknownToken.
bool StandardResolve(bool lookup, const char* name, int32_t, const char* text, int32_t textHigh, int32_t* position,
                     double argument, bool* isValue, double* value, char* err, int32_t errHigh, void* context) {
  // A caller without a context gets a freshly initialised local one, so the branches below need no
  // null tests.
  EquationContext empty;
  if (!context) InitContext(empty);
  EquationContext& c = context ? *static_cast<EquationContext*>(context) : empty;
  const int32_t i = RoundReal(argument);
  switch (name[0]) {
    case 'A':
      if (Is(name, "AMPL") && c.amplMode) return Value(c.ampl, isValue, value);
      break;
    case 'D':
      if (Is(name, "DT") && c.traceMode) return Value(c.dt, isValue, value);
      break;
    case 'F':
      if (!Is(name, "F")) break;
      if (lookup) return AsFunction(isValue);
      if (i < 1 || i > Settings::values().onlineResults) return Fail(err, errHigh, "Incorrect function index");
      // The context keeps the index, so the caller can tell after the evaluation which analysis
      // function was read.
      c.functionIndex = i;
      *value = AnalysisStore::AnalysisValue(i);
      return true;
    case 'I':
      if (std::strncmp(name, "ICON", 4) == 0) {
        char descriptor[256];
        if (!ExprEval::ReadBracket(text, textHigh, position, descriptor, int32_t(sizeof descriptor) - 1, err, errHigh))
          return false;
        ServiceHooks::Get().writeError("Feature currently not implemented.");
        return Value(0, isValue, value);
      }
      if (Is(name, "I") && c.traceMode) return Value(double(c.index), isValue, value);
      break;
    case 'P': {
      if (!Is(name, "P")) break;
      if (lookup) return AsFunction(isValue);
      double v = 0;
      if (i < 1 || i > 31 || !gLinks.amplParameter || !gLinks.amplParameter(i - 1, v))
        return Fail(err, errHigh, "Incorrect function index");
      *value = v;
      return true;
    }
    case 'Q':
      if (Is(name, "Q") && c.traceMode) return Value(c.Q, isValue, value);
      break;
    case 'T':
      if (Is(name, "TB") && c.traceMode) {
        if (lookup) return AsFunction(isValue);
        if (i < 1 || i > TraceBuffer::kBuffers) return Fail(err, errHigh, "Incorrect function index");
        return BufferValue(c, i, value, err, errHigh);
      }
      if (Is(name, "TR") && c.traceMode) {
        if (!lookup) {
          if (i < 1 || i > ShownTraces()) return Fail(err, errHigh, "Incorrect function index");
          return TraceValue(c, i, value, err, errHigh);
        }
        // Looks ahead with a copy of the position. If the bracket turns out to hold a number, the
        // real position has not moved and the caller can evaluate the argument itself.
        int32_t p = *position + 1;
        while (p <= textHigh && text[p] == ' ') ++p;
        if (p <= textHigh && (text[p] == '(' || text[p] == '[' || text[p] == '{')) {
          int32_t q = p + 1;
          while (q <= textHigh && text[q] == ' ') ++q;
          // A letter after the bracket marks a label: tr[Vm] is read and answered here during
          // lookup, whereas tr[ 2 ] is handed back as a function with a numeric argument.
          if (q <= textHigh && std::isalpha(static_cast<unsigned char>(text[q]))) {
            char label[64];
            if (!ExprEval::ReadBracket(text, textHigh, position, label, int32_t(sizeof label) - 1, err, errHigh))
              return false;
            int32_t n = 0;
            if (!TraceByLabel(c, label, &n)) return Fail(err, errHigh, "Incorrect function index");
            *isValue = true;
            return TraceValue(c, n, value, err, errHigh);
          }
        }
        return AsFunction(isValue);
      }
      break;
    case 'V':
      if (!Is(name, "V")) break;
      if (lookup) return AsFunction(isValue);
      if (i < 1 || i > Settings::kValues) return Fail(err, errHigh, "Incorrect function index");
      *value = Setup::value(i - 1);
      return true;
    case 'X':
      if (!Is(name, "X")) break;
      // Range mode is tested first, so when both modes are set x means the range value and not the
      // trace's x.
      if (c.rangeMode) {
        if (!c.xAllowed) return Fail(err, errHigh, "X not allowed in range expression");
        return Value(c.rangeX, isValue, value);
      }
      if (c.traceMode) return Value(c.x, isValue, value);
      break;
    case 'Y':
      if (Is(name, "Y") && c.traceMode) return Value(c.y, isValue, value);
      break;
    default: break;
  }
  // Reached by break from any branch above, with all arguments passed on unchanged.
  return ExprEval::UnknownToken(lookup, name, ExprEval::kNameHigh, text, textHigh, position, argument, isValue, value,
                                err, errHigh, context);
}

// Lets a caller fetch a whole trace once instead of resolving tr[n] for each point. Failure gives
// no error text.
bool TraceArray(void* sweep, TraceAccessor accessor, double argument, const float** samples,
                int32_t* count, char* overflow, int32_t overflowHigh) {
  const int32_t n = RoundReal(argument);
  if (!sweep || n < 1 || n > ShownTraces()) return false;
  void* record = nullptr;
  char scratch[128];
  *samples = nullptr;
  *count = 0;
  // The count of 0 set above asks the accessor for the full trace. Its message goes to the scratch
  // array and is dropped.
  if (!(accessor ? accessor : &LoadTraceSamples)(n, sweep, &record, samples, count, scratch,
                                                  int32_t(sizeof scratch) - 1) ||
      !*samples)
    return false;
  // Written in advance although nothing has failed: the caller has the text ready for a point at
  // or beyond count. The false that FailN returns is deliberately not used.
  FailN(overflow, overflowHigh, "Overflow of data index of trace-", n, "");
  return true;
}

// A record without samples still gives true with a null samples pointer, which is why TraceValue
// and TraceArray test the pointer as well as the result.
bool TraceSamples(int32_t trace, void* sweep, void** traceRecord, const float** samples, int32_t* count, char* err,
                  int32_t errHigh) {
  *traceRecord = nullptr;
  *samples = nullptr;
  TreeNode t = nullptr;
  if (!sweep || !PulsTree::TraceBySlot(static_cast<TreeNode>(sweep), trace, t) || !t)
    return FailN(err, errHigh, "Trace-", trace, " not found");
  const Puls::TraceRec* r = Puls::trace(t);
  *traceRecord = t;
  *samples = r->SampleBuffer;
  const int32_t held = r->LoadedPoints > 0 ? r->LoadedPoints : r->DataPoints;
  // A request of 0, or of more than the record holds, becomes the held count; with 500 points
  // held, a request of 20 stays 20.
  if (*count == 0 || *count > held) *count = held;
  return true;
}

// Unlike TraceSamples this ignores the count requested and returns the number of points available.
// The samples belong to the trace record or to a slot, never to the caller.
bool LoadTraceSamples(int32_t trace, void* sweep, void** traceRecord, const float** samples, int32_t* count,
                      char* err, int32_t errHigh) {
  *traceRecord = nullptr;
  *samples = nullptr;
  *count = 0;
  TreeNode t = nullptr;
  if (!sweep || !PulsTree::TraceBySlot(static_cast<TreeNode>(sweep), trace, t) || !t)
    return FailN(err, errHigh, "Trace-", trace, " not found");
  Puls::TraceRec* r = Puls::trace(t);
  *traceRecord = t;
  if (const float* inMemory = TraceTable::TraceData(t, false)) {
    *samples = inMemory;
    *count = r->LoadedPoints > 0 ? r->LoadedPoints : r->DataPoints;
    return true;
  }
  float* block = nullptr;
  int32_t bytes = 0;
  bool held = false;
  // TempBuffer marks the slot as holding this record before any sample is in it, so from here on
  // the load must either succeed or clear the mark.
  if (!TempBuffer(t, trace, block, bytes, held))
    return FailN(err, errHigh, "Out of memory while allocating buffer for trace-", trace, "");
  // Must map numbers to slots exactly as TempBuffer does, or the point count would be kept in a
  // different slot from the samples.
  const int32_t slot = trace >= 1 && trace <= 32 ? trace : 1;
  if (!held) {
    // The load writes into the record's own sample array: lend it the slot's block.
    float* const savedBuffer = r->SampleBuffer;
    const int32_t savedBytes = r->BufferBytes;
    void* const savedLoaded = r->BufferLoaded;
    const int32_t savedPoints = r->LoadedPoints;
    const int32_t savedFirst = r->LoadedFirst;
    r->SampleBuffer = block;
    r->BufferBytes = bytes;
    const bool ok = PulsTree::LoadLeakCorrectedTrace(t, std::min(r->DataPoints, MaxPoints()), 0);
    const int32_t loaded = r->LoadedPoints > 0 ? r->LoadedPoints : std::min(r->DataPoints, MaxPoints());
    // Restored whether or not the load worked. Otherwise the record would go on pointing at a
    // block that the next trace in this slot overwrites and FreeTempBuffers releases.
    r->SampleBuffer = savedBuffer;
    r->BufferBytes = savedBytes;
    r->BufferLoaded = savedLoaded;
    r->LoadedPoints = savedPoints;
    r->LoadedFirst = savedFirst;
    if (!ok) {
      // Without this the next call would find the record marked as held and return the block of
      // the failed load as its samples.
      gSlots[slot].held = nullptr;
      return FailN(err, errHigh, "Trace-", trace, " failed to load");
    }
    ++gLoads;
    gSlots[slot].points = std::min(loaded, MaxPoints());
  }
  *samples = block;
  *count = gSlots[slot].points;
  return true;
}

bool TempBuffer(void* traceRecord, int32_t slot, float*& block, int32_t& bytes, bool& alreadyHeld) {
  block = nullptr;
  bytes = 0;
  alreadyHeld = false;
  if (!traceRecord) return false;
  const int32_t max = MaxPoints();
  // A trace longer than the limit is refused, not cut; exactly the limit is accepted.
  if (Puls::trace(static_cast<TreeNode>(traceRecord))->DataPoints > max) {
    ServiceHooks::Get().writeError("Number of data cannot be > Max. Sample Points!");
    return false;
  }
  if (slot < 1 || slot > 32) {
    // Numbers outside 1 to 32 share slot 1. Clearing the mark makes alreadyHeld false, so such a
    // trace is loaded again on each call.
    slot = 1;
    gSlots[1].held = nullptr;
  }
  TempSlot& s = gSlots[slot];
  if (!s.block) {
    // The non-throwing form turns lack of memory into a null pointer that is handled here, and the
    // trailing parentheses set the samples to zero.
    s.block.reset(new (std::nothrow) float[size_t(max)]());
    if (!s.block) {
      ServiceHooks::Get().writeError("Error: temp. data buffer could not be allocated.");
      // Gives up the blocks of all slots, not just this one, so that memory is available again;
      // the other traces reload when next read.
      FreeTempBuffers();
      return false;
    }
    s.held = nullptr;
  }
  bytes = max * 4;
  // The comparison has to come before the assignment below, which would make it always true.
  alreadyHeld = s.held == traceRecord;
  s.held = traceRecord;
  block = s.block.get();
  return true;
}

// Also clears the marks, so the next read of a trace that is not in memory loads it anew. The load
// counter keeps running.
void FreeTempBuffers() {
  for (TempSlot& s : gSlots) {
    s.block.reset();
    s.points = 0;
    s.held = nullptr;
  }
}

int32_t TempLoads() { return gLoads; }

void ShowHelp(const char* title, int32_t titleHigh, bool traceMode, bool amplMode) {
  const ServiceHooks::Table& n = ServiceHooks::Get();
  n.writeLn();
  char head[256];
  // titleHigh is the index of the last character: "Equations" with 8 prints 9 characters. The
  // shorter of that and the real length is used, and a negative index prints none.
  std::snprintf(head, sizeof head, "%.*s - Operations:", int(std::max<int32_t>(0, std::min<int32_t>(titleHigh + 1, int32_t(std::strlen(title))))), title);
  n.writeLine(head);
  static const char* const kCommon[] = {
      "   +, -, *, /, ^ (power), % (remainder)",
      "   & (and), nor, or, xor (bit operations)",
      "   >, <, = (boolean operations: true=1, false=0)",
      "   abs, rad, deg, round, trunc, ceil, floor",
      "   exp, sqrt, ln, log",
      "   sin, cos, tan, asin, acos, atan",
      "   random",
      "   f[i] (i = analysis function index, 1..n)",
      "   p[i] (i = amplifier parameter index, 1..n)",
      "   v[i] (i = value index, 1..n)",
      "   icon[icon descriptor], e.g. 'icon[Amplifier_VHold]'",
  };
  for (const char* line : kCommon) n.writeLine(line);
  if (amplMode) n.writeLine("   ampl = the given amplitude");
  if (traceMode) {
    static const char* const kTrace[] = {
        "   x = trace x-value, i.e. 'x-axis value = x-start + index * x-increment'",
        "   y = trace y-value, i.e. 'amplitude'",
        "   Q = integral up to the respective index,",
        "        i.e. SUM ( y[i] + y[i-1] ) / 2 * dx",
        "   dt = differential between present and preceding y-value,",
        "        i.e. ( y[i] - y[i-1] ) / dx",
        "   i = the given x-axis index",
        "   tr[i] = the y-value of trace with trace-count i, or given trace-ID",
        "   tb[i] = the y-value of i'th buffer",
    };
    for (const char* line : kTrace) n.writeLine(line);
  }
  static const char* const kTail[] = {
      "Constants:", "   e, pi", "Standard operation priorities and bracketing", "Example:", "   pi + 1.23*sqrt(4^2)",
      "Special case:", "   @ as the first character will replace the given label",
      "   by the formula in the equation file with that label.",
  };
  for (const char* line : kTail) n.writeLine(line);
}

void InstallResolver() {
  procs().resolve = &StandardResolve;
  procs().loadTraceSamples = &LoadTraceSamples;
  procs().traceArray = &TraceArray;
}

}  // namespace EquationFunctions
