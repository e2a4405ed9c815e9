/*
 * Computes a target trace from a text formula over traces, buffers and stored values, and applies
 * keyword directives such as YRANGE= and NAME=. Compute sends quoted text to the equation
 * language; other text gets precedence brackets from Expand and is evaluated left to right by
 * Evaluate on a stack of open brackets. Without a sweep the same walk just checks syntax. Samples
 * come through an accessor, which lets ComputeForEngine serve chunks of a running sweep. Stack,
 * pool, accessor and running sums are shared state, so computations must not overlap, and
 * integrals need their chunks in order.
 */
#include "analysis/TraceMath.h"

#include "acquisition/SeriesSetup.h"
#include "analysis/TraceBuffer.h"
#include "analysis/equations/EquationVariables.h"
#include "analysis/measure/AnalysisUtil.h"
#include "base/ExprEval.h"
#include "base/NumberParse.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace TraceMath {

using Puls::TraceRec;

namespace {

// One entry of the operation stack: entry 0 is the whole expression, entry d the bracket
// open at depth d.
struct Entry {
    // Holds the entry's result only while left is kScalarResult; otherwise the result is a trace
    // or an array.
    double value = 0;
    // Entry 0 writes straight into the target's samples; deeper entries get an array from the
    // pool. It stays null in a syntax check.
    float* samples = nullptr;
    int32_t points = 0;
    // Tells where the result so far lies: kScalarResult for value, a positive number for a trace
    // not yet copied, or -d for the array of entry d, which makes 0 the target itself.
    int32_t left = kScalarResult;
    int32_t right = kScalarResult;
    int32_t leftShift = 0;
    int32_t rightShift = 0;
    uint8_t state = 0;  // 0 no operand, 1 operand, 2 operand and operator
    char operation = '+';
    // Stays true until an operand arrives, which is how Pop recognises "()" and Evaluate an empty
    // text.
    bool empty = true;
};

// A block of the sample pool. Every array taken from a block has one element in front of it,
// so that the element before an array is always readable.
struct Block {
    float* data = nullptr;
    int32_t capacity = 0;
    // Counts the elements in front of the arrays as well.
    int32_t used = 0;
};

Entry gStack[kStackSize];
// Block 0 is never filled: a gBlock of 0 means that no block has been taken yet, and TakeSamples
// moves on to block 1 first.
Block gPool[kPoolBlocks];
int gDepth = 0;
int gBlock = 0;
// Counts allocations, including those that replace a block that was too small.
int32_t gAllocated = 0;
// The running sums of the first operations of each target, in the order of the expression,
// as the last chunk left them.
constexpr int kCarried = 16;
double gRunningSum[37][kCarried] = {};
// Compute swaps this for the length of one computation and puts the default back at its end.
Accessor gAccessor = &EquationFunctions::TraceSamples;
// The sweep's point the accessor's samples begin at: the chunk's first point while the engine
// computes a running sweep, else 0.
int64_t gFirstPoint = 0;
bool gInitialised = false;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The last argument but one is the highest index of err, not its size: with 127, up to 127
// characters and the closing zero fit. The result is always false, so callers can return the call
// itself.
bool Fail(char* err, int32_t errHigh, const char* text)
{
    if (err && errHigh >= 0) {
        const size_t n = std::min(std::strlen(text), size_t(errHigh));
        std::memcpy(err, text, n);
        err[n] = 0;
    }
    return false;
}

// The cast matters for characters above 127: toupper is undefined for negative values other than
// EOF.
char Up(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------- expansion

struct Expander {
    const char* in;
    // The highest readable index; -1 stands for an empty text.
    int32_t high;
    int32_t pos = 0;
    char* out;
    int32_t length = 0;
    bool overflow = false;

    // Past the end this gives 0, so the text need not be zero-terminated within its range.
    char Peek() const { return pos <= high ? in[pos] : 0; }
    void Put(char c)
    {
        // The first character that does not fit sets the flag, and the flag ends the loops of all
        // open levels.
        if (length >= kMaxExpansion) {
            overflow = true;
            return;
        }
        out[length++] = c;
    }
};

// One level of brackets: copies up to the end of the text, ";" or (inside a bracket) its ")".
void ExpandLevel(Expander& e, bool inner, bool outermost)
{
    // The evaluation knows no precedence, so brackets are written around products here. Each sign
    // is followed by a blank; if "*" or "/" turns up before the next sign, that blank becomes "("
    // and the bracket is closed at the next sign or at the end. "T1+T2*T3" becomes "T1+(T2*T3)",
    // and "T1+T2" becomes "T1+ T2".
    bool open = false;
    int32_t placeholder = -1;
    while (!e.overflow) {
        const char c = e.Peek();
        if (c == 0 || c == ';')
            break;
        ++e.pos;
        if (c == ')') {
            // A product still open ends before the written bracket does, so its added ")" has to
            // come first.
            if (open)
                e.Put(')');
            // A ")" at the outer level is kept, so that the evaluation refuses it.
            e.Put(')');
            return;
        }
        if (c == '(') {
            e.Put('(');
            // The inner level keeps its own open flag and blank position and copies its own ")",
            // so the outer term goes on undisturbed.
            ExpandLevel(e, true, false);
            continue;
        }
        if (c == '+' || c == '-') {
            // A sign ends the product, which must be closed before the sign is copied.
            if (open) {
                e.Put(')');
                open = false;
            }
            e.Put(c);
            placeholder = e.length;
            e.Put(' ');
            // A blank already in the text is dropped, since one has just been written.
            if (e.Peek() == ' ')
                ++e.pos;
            continue;
        }
        if (c == '*' || c == '/') {
            // Once open is set, further factors join the same bracket: "T1+T2*T3*T4" becomes
            // "T1+(T2*T3*T4)".
            if (!open && placeholder > 1 && placeholder < e.length) {
                e.out[placeholder] = '(';
                open = true;
            }
            e.Put(c);
            continue;
        }
        e.Put(c);
    }
    (void)inner;
    if (open && !e.overflow) {
        // The end of the whole text may add its one closing bracket beyond the limit.
        if (outermost && e.length == kMaxExpansion)
            e.out[e.length++] = ')';
        else
            e.Put(')');
    }
}

// ---------------------------------------------------------------- evaluation

struct Run {
    const char* s = nullptr;  // the expanded expression, letters in their own case
    int32_t pos = 0;
    // CheckTrace refuses this number as an operand.
    int32_t target = 0;
    TreeNode sweep = nullptr;
    // When false, integrals go on from the sums kept in gRunningSum instead of from 0.
    bool fromStart = true;
    // When false, the text is walked with the same state changes but no sample is read or written.
    bool compute = false;
    // The default serves the syntax check; Evaluate replaces it with the target's sample count
    // before computing.
    int32_t n = 16;
    int firstOperations = 0;  // A, C, D and I met so far
    char* err = nullptr;
    int32_t errHigh = 0;

    // No bound is needed because the expanded text ends in a zero, and the reading loops stop at
    // it.
    char Peek() const { return s[pos]; }
    bool Fail(const char* text) const { return TraceMath::Fail(err, errHigh, text); }
};


// The trace record of trace n through the accessor; false when there is none.
bool RecordOf(Run& r, int32_t trace, const TraceRec*& rec)
{
    // The accessor's own message goes into a scratch text and is dropped; callers report the
    // failure in their own words.
    void* record = nullptr;
    const float* samples = nullptr;
    int32_t count = 0;
    char scratch[128] = {};
    rec = nullptr;
    if (!gAccessor(trace, r.sweep, &record, &samples, &count, scratch, int32_t(sizeof scratch) - 1) || !record)
        return false;
    rec = Puls::trace(static_cast<TreeNode>(record));
    return true;
}

// The samples of trace n, at most want of them (0: all); a trace that cannot be had fails the
// computation with the accessor's message rather than leaving the result as it was.
bool SamplesOf(Run& r, int32_t trace, int32_t want, const float*& samples, int32_t& count)
{
    void* record = nullptr;
    samples = nullptr;
    // The count goes in as the wish and comes back as what was delivered.
    count = want;
    if (!gAccessor(trace, r.sweep, &record, &samples, &count, r.err, r.errHigh))
        return false;
    // No samples but a positive count is an error. No samples and a count of 0 passes as an empty
    // operand, for which ArrayOp writes nothing.
    if (!samples && count > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Trace-%d not found", trace);
        return r.Fail(text);
    }
    if (!samples)
        count = 0;
    return true;
}

// One side of an array operation: a number, or an array with its shift.
struct Side {
    // Decides which fields count: x for a number, or a, count and shift for an array.
    bool scalar = true;
    double x = 0;
    const float* a = nullptr;
    int32_t count = 0;
    int32_t shift = 0;
};

// The side of a reference: kScalarResult, a trace number, or 0 / -d for entry d's array.
bool Resolve(Run& r, const Entry& e, int32_t ref, int32_t shift, double value, Side& side)
{
    side = Side();
    if (ref == kScalarResult) {
        side.x = value;
        return true;
    }
    side.scalar = false;
    side.shift = shift;
    if (ref > 0)
        return SamplesOf(r, ref, e.points, side.a, side.count);
    // The entry may lie one above gDepth: Pop only lowers the depth, so the array of the bracket
    // just closed can still be read until the next Push.
    const Entry& of = gStack[-ref];
    side.a = of.samples;
    side.count = of.points;
    return true;
}

// dst := left op right over the common points, NaN where a shift leaves no sample.
void ArrayOp(Entry& e, const Side& l, char op, const Side& rt)
{
    // Point i of the result takes point i + shift of a shifted side. With 100 points and a shift
    // of 3, points 0 to 96 are computed and 97 to 99 become NaN; with -3 the first three do.
    // Points of dst beyond the shorter operand are not touched.
    float* dst = e.samples;
    if (!dst)
        return;
    int64_t n = e.points;
    if (!l.scalar)
        n = std::min<int64_t>(n, l.count);
    if (!rt.scalar)
        n = std::min<int64_t>(n, rt.count);
    if (n <= 0)
        return;
    int64_t lo = 0, hi = n;
    for (const Side* s : {&l, &rt})
        if (!s->scalar) {
            lo = std::max<int64_t>(lo, -int64_t(s->shift));
            hi = std::min<int64_t>(hi, int64_t(s->count) - s->shift);
        }
    // A shift longer than the trace would turn the range inside out. These limits make it empty
    // instead, so that all n points become NaN: a shift of 150 on 100 points gives hi = 0.
    hi = std::max(hi, lo);
    hi = std::min(hi, n);
    lo = std::min(lo, n);
    // The pointers may start outside their arrays' useful part; only indices from lo to hi - 1 are
    // read through them.
    const float* a = l.scalar ? nullptr : l.a + l.shift;
    const float* b = rt.scalar ? nullptr : rt.a + rt.shift;
    // Two arrays are combined in single precision, while an operation with a number is done in
    // double and rounded once at the end. An array may be its own destination, since its shift is
    // then 0 and each point depends on the same index.
    if (a && b) {
        switch (op) {
        case '+': for (int64_t i = lo; i < hi; ++i) dst[i] = a[i] + b[i]; break;
        case '-': for (int64_t i = lo; i < hi; ++i) dst[i] = a[i] - b[i]; break;
        case '*': for (int64_t i = lo; i < hi; ++i) dst[i] = a[i] * b[i]; break;
        default: for (int64_t i = lo; i < hi; ++i) dst[i] = a[i] / b[i]; break;
        }
    } else if (b) {
        const double x = l.x;
        switch (op) {
        case '+': for (int64_t i = lo; i < hi; ++i) dst[i] = float(x + double(b[i])); break;
        case '-': for (int64_t i = lo; i < hi; ++i) dst[i] = float(-1.0 * double(b[i]) + x); break;
        case '*': for (int64_t i = lo; i < hi; ++i) dst[i] = float(x * double(b[i])); break;
        default: for (int64_t i = lo; i < hi; ++i) dst[i] = float(x / double(b[i])); break;
        }
    } else if (a) {
        const double x = rt.x;
        switch (op) {
        case '+': for (int64_t i = lo; i < hi; ++i) dst[i] = float(double(a[i]) + x); break;
        case '-': for (int64_t i = lo; i < hi; ++i) dst[i] = float(double(a[i]) - x); break;
        case '*': for (int64_t i = lo; i < hi; ++i) dst[i] = float(double(a[i]) * x); break;
        default: for (int64_t i = lo; i < hi; ++i) dst[i] = float(double(a[i]) / x); break;
        }
    }
    for (int64_t i = 0; i < lo; ++i)
        dst[i] = kNaN;
    for (int64_t i = hi; i < n; ++i)
        dst[i] = kNaN;
}

// The default case is the division; CheckOperation has refused other symbols before this is
// reached.
double Scalar(double a, char op, double b)
{
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
    }
}

// The field is shared with FirstOperation, which stores its letter there, so the symbol is checked
// before it is used as an operator.
bool CheckOperation(Run& r, const Entry& e)
{
    if (e.operation == '+' || e.operation == '-' || e.operation == '*' || e.operation == '/')
        return true;
    return r.Fail("Math. Error: illegal operation symbol.");
}

// Step "number operand": x joins the entry.
bool NumberOperand(Run& r, double x)
{
    // With no operand yet the number becomes the entry's value; after an operator it is applied at
    // once, left to right. For "6/2" the value 6 waits with "/" and turns into 3.
    Entry& e = gStack[gDepth];
    switch (e.state) {
    case 0:
        e.value = x;
        e.left = kScalarResult;
        break;
    case 2:
        if (!CheckOperation(r, e))
            return false;
        if (e.left == kScalarResult) {
            e.value = Scalar(e.value, e.operation, x);
        } else {
            // A syntax check skips the samples but still marks the result as an array below, so
            // both modes follow the same path through the remaining text.
            if (r.compute) {
                Side l, rt;
                if (!Resolve(r, e, e.left, e.leftShift, e.value, l))
                    return false;
                rt.x = x;
                ArrayOp(e, l, e.operation, rt);
            }
            // The result now lies in this entry's own array with the shift already worked in, so
            // the shift must be cleared or it would apply twice.
            e.left = -gDepth;
            e.leftShift = 0;
        }
        break;
    case 1: return r.Fail("Math. Error: missing operation symbol.");
    default: return r.Fail("Math. Error: illegal operation status.");
    }
    e.state = 1;
    e.empty = false;
    return true;
}

// Step "trace operand": a trace (with its shift) or the array of a closed bracket joins.
bool TraceOperand(Run& r, int32_t ref, int32_t shift)
{
    // A trace as first operand is kept as a reference with its shift, and its samples are not read
    // until an operator, or the end of Evaluate, needs them.
    Entry& e = gStack[gDepth];
    e.right = ref;
    e.rightShift = shift;
    switch (e.state) {
    case 0:
        e.left = e.right;
        e.leftShift = e.rightShift;
        if (ref <= 0 && ref != kScalarResult) {
            // An array cannot stay a reference to another entry: it is taken into this one's.
            if (r.compute && e.samples && gStack[-ref].samples)
                std::memcpy(e.samples, gStack[-ref].samples,
                            size_t(std::min(e.points, gStack[-ref].points)) * sizeof(float));
            e.left = -gDepth;
            e.leftShift = 0;
        }
        break;
    case 2:
        if (!CheckOperation(r, e))
            return false;
        if (r.compute) {
            Side l, rt;
            // The left side may be a number, as in "2*T1", so the entry's value is passed for it.
            // The right side is a reference here, and its 0 is not used.
            if (!Resolve(r, e, e.left, e.leftShift, e.value, l) || !Resolve(r, e, e.right, e.rightShift, 0, rt))
                return false;
            ArrayOp(e, l, e.operation, rt);
        }
        e.left = -gDepth;
        e.leftShift = 0;
        break;
    case 1: return r.Fail("Math. Error: missing operation symbol.");
    default: return r.Fail("Math. Error: illegal operation status.");
    }
    e.state = 1;
    e.empty = false;
    return true;
}

// n samples from the pool, zero-filled; the element before them is readable and 0.
bool TakeSamples(Run& r, int32_t n, float*& samples)
{
    samples = nullptr;
    // One more than asked for, to hold the element in front.
    const int32_t need = n + 1;
    // Several arrays share a block while they fit. A block of 1001 elements takes two arrays of
    // 499 samples, 500 elements each; the third moves on to the next block.
    if (gBlock == 0 || gPool[gBlock].capacity - gPool[gBlock].used < need) {
        ++gBlock;
        if (gBlock >= kPoolBlocks)
            return r.Fail("Math. Error: memory allocation failed.");
        Block& b = gPool[gBlock];
        // Nothing in this computation points into the block yet, as gBlock has only just reached
        // it, so it can be freed and replaced.
        if (b.capacity < need) {
            delete[] b.data;
            b = Block();
            // Sized for the largest sample count in the settings, or for n if that is larger, so
            // that later computations can reuse the block.
            const int32_t capacity = std::max(std::max(Settings::values().maxSamplePoints, 0), n) + 1;
            b.data = new (std::nothrow) float[size_t(capacity)];
            if (!b.data)
                return r.Fail("Math. Error: memory allocation failed.");
            b.capacity = capacity;
            ++gAllocated;
        }
        // What an earlier computation left in the block is given up here. Arrays are not returned
        // when a bracket closes; the next Evaluate starts over from the first block.
        b.used = 0;
    }
    Block& b = gPool[gBlock];
    float* at = b.data + b.used;
    std::fill(at, at + need, 0.0f);
    b.used += need;
    samples = at + 1;
    return true;
}

// Opens a bracket: a fresh entry on the stack and, when computing, an array of its own for the
// result.
bool Push(Run& r)
{
    if (gDepth >= kStackSize - 1)
        return r.Fail("Math. Error: too many nested operations.");
    Entry& e = gStack[gDepth];
    // An operand directly before a bracket means multiplication: "3(T1+T2)" is read as
    // "3*(T1+T2)". This holds for a bracket only; "3 T1" is refused.
    if (e.state == 1) {
        e.operation = '*';
        e.state = 2;
    }
    Entry fresh;
    fresh.points = r.n;
    if (r.compute && !TakeSamples(r, r.n, fresh.samples))
        return false;
    gStack[++gDepth] = fresh;
    return true;
}

// Closes a bracket and hands its result to the entry below in the form it has: a number, a
// reference to a trace, or an array.
bool Pop(Run& r)
{
    if (gDepth == 0)
        return r.Fail("Math. Error: too many closing brackets.");
    const Entry inner = gStack[gDepth];
    if (inner.empty)
        return r.Fail("Math. Error: there is no text inbetween brackets.");
    if (inner.state == 2)
        return r.Fail("Math. Error: closing bracket not allowed after operation symbol.");
    // Taken before the depth is lowered, because it must name the entry being closed.
    const int32_t innerRef = -gDepth;
    --gDepth;
    Entry& outer = gStack[gDepth];
    // The outer entry has an operand and, through Push at the latest, an operator, so the
    // bracket's result is combined at once.
    if (!outer.empty) {
        if (inner.left == kScalarResult)
            return NumberOperand(r, inner.value);
        if (inner.left > 0)
            return TraceOperand(r, inner.left, inner.leftShift);
        return TraceOperand(r, innerRef, 0);
    }
    if (inner.left == kScalarResult) {
        outer.value = inner.value;
        outer.left = kScalarResult;
    } else if (inner.left > 0) {
        outer.left = inner.left;
        outer.leftShift = inner.leftShift;
    } else {
        // The bracket's entry is reused by the next one that opens, so an array result must move
        // into the outer entry's own array.
        if (r.compute && outer.samples && inner.samples)
            std::memcpy(outer.samples, inner.samples, size_t(std::min(outer.points, inner.points)) * sizeof(float));
        outer.left = -gDepth;
        outer.leftShift = 0;
    }
    outer.state = 1;
    outer.empty = false;
    return true;
}

// The run of digits after a letter (none: 0).
int32_t Digits(Run& r)
{
    int64_t v = 0;
    while (IsDigit(r.Peek())) {
        // The cap keeps an endless run of digits from overflowing; such an index then fails the
        // caller's range check.
        v = std::min<int64_t>(v * 10 + (r.Peek() - '0'), 1000000000);
        ++r.pos;
    }
    return int32_t(v);
}

void Blanks(Run& r)
{
    while (r.Peek() == ' ')
        ++r.pos;
}

// Reads an integer inside M(...) or S(...) and skips the blanks around it, so that the caller can
// look for the comma or bracket next. Fails without digits or above the largest 32-bit value.
bool SignedInt(Run& r, int32_t& value)
{
    Blanks(r);
    bool negative = false;
    if (r.Peek() == '+' || r.Peek() == '-') {
        negative = r.Peek() == '-';
        ++r.pos;
        // The expansion puts a blank after each sign.
        Blanks(r);
    }
    if (!IsDigit(r.Peek()))
        return false;
    int64_t v = 0;
    while (IsDigit(r.Peek())) {
        v = v * 10 + (r.Peek() - '0');
        if (v > std::numeric_limits<int32_t>::max())
            return false;
        ++r.pos;
    }
    value = int32_t(negative ? -v : v);
    Blanks(r);
    return true;
}

// The test for 0 is needed because strchr also finds the closing zero of its string.
bool IsLowerPrefix(char c) { return c != 0 && std::strchr("afpnumkgte", c) != nullptr; }

// A number of the expression with SI prefixes. Only the upper-case prefixes (M, G, T, P, E)
// mean what they say; a lower-case prefix letter is refused rather than read as its upper-case
// namesake, which would be wrong by many orders of magnitude ("2m" is not 2 million).
bool Number(const char* s, int32_t& pos, double& value, bool commaEnds = false)
{
    char up[kMaxExpansion + 4] = {};
    int32_t size = 0;
    // With commaEnds the copy stops at a comma, so in M(...) the separator cannot be taken into
    // the number.
    while (s[pos + size] && size < int32_t(sizeof up) - 1 && !(commaEnds && s[pos + size] == ',')) {
        up[size] = Up(s[pos + size]);
        ++size;
    }
    int32_t end = 0, length = 0, plainEnd = 0;
    double plain = 0;
    if (!ParseReal(up, size, &end, &length, true, &value))
        return false;
    // This parse leaves the prefixes out and so finds where the bare number ends. For "2m" that is
    // index 1, where the original text still shows the lower-case letter and the number is
    // refused.
    ParseReal(up, size, &plainEnd, &length, false, &plain);
    // The character after the number itself (and one blank): a lower-case prefix letter?
    int32_t after = plainEnd;
    while (after > 0 && up[after - 1] == ' ')
        --after;
    int32_t letter = after;
    if (s[pos + letter] == ' ')
        ++letter;
    // Read from s, because the copy in up has lost the case. The position moves on only after this
    // test has passed.
    if (IsLowerPrefix(s[pos + letter]))
        return false;
    pos += end;
    return true;
}

// Numbers 1 to 32 are traces and 33 to 36 the buffers. The target is refused because entry 0
// writes into its samples while operands are still being read.
bool CheckTrace(Run& r, int32_t n)
{
    if (n < 1 || n > 36)
        return r.Fail("Math. Error: illegal trace index.");
    if (n == r.target)
        return r.Fail("Math. Error: target trace cannot be used as operand.");
    return true;
}

// M(n, offset, length): the mean of the finite samples over length seconds from offset.
bool Mean(Run& r, double& x)
{
    x = 0;
    Blanks(r);
    if (r.Peek() != '(')
        return r.Fail("Math. Error: opening \"(\" missing.");
    ++r.pos;
    int32_t n = 0;
    if (!SignedInt(r, n))
        return r.Fail("Math. Error: syntax error in trace index.");
    if (r.Peek() != ',')
        return r.Fail("Math. Error: 1. comma missing.");
    ++r.pos;
    const TraceRec* rec = nullptr;
    // The record is needed only for the sample interval, so a syntax check goes without one.
    if (r.compute && !RecordOf(r, n, rec))
        return r.Fail("Math. Error: trace index points to no trace.");
    double offset = 0, length = 0;
    Blanks(r);
    if (!Number(r.s, r.pos, offset, true))
        return r.Fail("Math. Error: error converting offset.");
    if (r.Peek() != ',')
        return r.Fail("Math. Error: 2. comma missing.");
    ++r.pos;
    Blanks(r);
    if (!Number(r.s, r.pos, length, true))
        return r.Fail("Math. Error: error converting Length.");
    if (r.Peek() != ')')
        return r.Fail("Math. Error: closing \")\" missing.");
    ++r.pos;
    // The syntax check ends here with x at 0, after the whole argument list has been read.
    if (!r.compute)
        return true;
    const double dx = rec->XInterval;
    // With an interval of 0.001, an offset of 0.1 and a length of 0.05, samples 100 to 149 are
    // averaged. An interval that is not positive gives a start of -1, which the range test below
    // refuses.
    const int32_t start = dx > 0 ? RoundReal(offset / dx) : -1;
    const int32_t count = dx > 0 ? RoundReal(length / dx) : 0;
    const float* s = nullptr;
    int32_t have = 0;
    // The 0 asks for all samples, because the range to average does not depend on the target's
    // length.
    if (!SamplesOf(r, n, 0, s, have))
        return false;
    // The sum is formed in 64 bits so that a huge offset cannot wrap around and pass. A range that
    // runs past the samples fails instead of being cut.
    if (start < 0 || count <= 0 || int64_t(start) + count > have)
        return r.Fail("Math. Error: illegal mean parameters.");
    double sum = 0;
    int64_t finite = 0;
    for (int32_t i = start; i < start + count; ++i)
        if (std::isfinite(s[i])) {
            sum += s[i];
            ++finite;
        }
    // Without a single finite sample the mean is NaN, not 0.
    x = finite > 0 ? sum / double(finite) : std::numeric_limits<double>::quiet_NaN();
    return true;
}

// S(n, k): trace n shifted by k points.
bool Shift(Run& r, int32_t& n, int32_t& k)
{
    Blanks(r);
    if (r.Peek() != '(')
        return r.Fail("Math. Error: opening \"(\" missing.");
    ++r.pos;
    if (!SignedInt(r, n))
        return r.Fail("Math. Error: syntax error in trace index.");
    if (r.Peek() != ',')
        return r.Fail("Math. Error: 1. comma missing.");
    ++r.pos;
    if (!SignedInt(r, k))
        return r.Fail("Math. Error: syntax error in shift points.");
    if (r.Peek() != ')')
        return r.Fail("Math. Error: closing \")\" missing.");
    ++r.pos;
    // The two numbers are handed back unapplied: TraceOperand keeps the shift, and ArrayOp makes
    // point i read point i + k.
    return CheckTrace(r, n);
}

// A, C, D or I as the first operation of its bracket.
bool FirstOperation(Run& r, char op)
{
    Entry& e = gStack[gDepth];
    // These operations need a fresh entry because they write into its array. "T1+I2" is refused,
    // while "T1+(I2)" gives the integral an entry of its own.
    if (e.state != 0)
        return r.Fail(op == 'D' ? "Math. Error: differantial only as first operation."
                                : "Math. Error: integration only as first operation.");
    e.operation = op;
    const int32_t n = Digits(r);
    if (!CheckTrace(r, n))
        return false;
    if (r.compute) {
        const TraceRec* rec = nullptr;
        if (!RecordOf(r, n, rec))
            return r.Fail("Math. Error: trace index points to no trace.");
        const double dx = rec->XInterval;
        const float* s = nullptr;
        int32_t count = 0;
        if (!SamplesOf(r, n, e.points, s, count))
            return false;
        float* out = e.samples;
        const int32_t m = std::min(count, e.points);
        if (out && m > 0) {
            // A later chunk goes on from the running sum this operation of this target had at
            // the end of the chunk before. (The result before the chunk would not do: in
            // "I1+T2" it holds T2 as well.)
            double& carried = gRunningSum[r.target][std::min(r.firstOperations, kCarried - 1)];
            double sum = 0;
            int32_t i = 1;
            if (r.fromStart) {
                out[0] = 0;
            } else {
                // The loop then starts at 0 and reads s[-1], the last sample of the chunk before.
                // The accessor must make that element readable, as EngineAccessor does.
                sum = carried;
                i = 0;
            }
            for (; i < m; ++i) {
                const double a = s[i - 1], b = s[i];
                const double d = (a + b) * dx / 2;
                switch (op) {
                case 'I': sum += d; break;
                case 'A':
                    if (d > 0)
                        sum += d;
                    break;
                case 'C':
                    if (d < 0)
                        sum -= d;
                    break;
                default: break;
                }
                // The derivative is the step from the previous sample over the interval: (4 - 2) /
                // 0.5 = 4. The first point of a sweep has no predecessor and stays 0.
                out[i] = op == 'D' ? float((b - a) / dx) : float(sum);
            }
            // Stored after the last point, to be picked up when the same operation of this target
            // runs on the next chunk.
            carried = sum;
        }
    }
    // Counted in the order of the text, so each operation finds its own sum again in the next
    // chunk as long as the text stays the same.
    ++r.firstOperations;
    e.left = -gDepth;
    e.leftShift = 0;
    e.state = 1;
    e.empty = false;
    return true;
}

bool Evaluate(Run& r)
{
    Entry& top = gStack[0];
    top = Entry();
    gDepth = 0;
    // Going back to 0 releases the pool arrays of the previous computation without freeing their
    // memory.
    gBlock = 0;
    if (r.compute) {
        const float* samples = nullptr;
        int32_t count = 0;
        if (!SamplesOf(r, r.target, 0, samples, count))
            return false;
        // The accessor lends its samples read-only, but the target's are where the result goes:
        // entry 0 computes directly in them.
        top.samples = const_cast<float*>(samples);
        r.n = count;
    }
    top.points = r.n;
    for (;;) {
        const char c = Up(r.Peek());
        if (c == 0 || c == ';')
            break;
        if (c == ' ') {
            ++r.pos;
            continue;
        }
        Entry& e = gStack[gDepth];
        bool ok = true;
        if (c == '(') {
            ++r.pos;
            ok = Push(r);
        } else if (c == ')') {
            ++r.pos;
            ok = Pop(r);
        } else if (c == '+' || c == '-' || c == '*' || c == '/') {
            ++r.pos;
            // A sign needs an operand before it, so "-T1" is refused and has to be written "0-T1".
            if (e.state != 1)
                return r.Fail("Math. Error: operation symbol misplaced.");
            e.operation = c;
            e.state = 2;
        } else if (IsDigit(c)) {
            double x = 0;
            // Gets the text itself and not the upper-cased c, since the case of a prefix letter
            // matters.
            if (!Number(r.s, r.pos, x))
                return r.Fail("Math. Error: syntax error in factor.");
            ok = NumberOperand(r, x);
        } else if (c == 'T' || c == 'B' || c == 'S') {
            ++r.pos;
            int32_t n = 0, k = 0;
            if (c == 'S') {
                ok = Shift(r, n, k);
            } else {
                n = Digits(r);
                if (c == 'B') {
                    if (n < 1 || n > 4)
                        return r.Fail("Math. Error: illegal buffer index.");
                    // B1 to B4 become the trace numbers 33 to 36, which the accessors understand.
                    n += 32;
                }
                ok = CheckTrace(r, n);
            }
            ok = ok && TraceOperand(r, n, k);
        } else if (c == 'M' || c == 'V' || c == 'Z') {
            ++r.pos;
            double x = 0;
            if (c == 'M') {
                ok = Mean(r, x);
            } else {
                const int32_t n = Digits(r);
                if (c == 'V') {
                    if (n < 1 || n > Settings::kValues)
                        return r.Fail("Math. Error: illegal value index.");
                    // V1 is the first value, stored at index 0.
                    x = Setup::value(n - 1);
                } else {
                    if (n < 1 || n > 36)
                        return r.Fail("Math. Error: illegal zero index.");
                    const TraceRec* rec = nullptr;
                    if (r.compute) {
                        if (!RecordOf(r, n, rec))
                            return r.Fail("Math. Error: trace index points to no trace.");
                        x = rec->ZeroOffset;
                    }
                }
            }
            ok = ok && NumberOperand(r, x);
        } else if (c == 'A' || c == 'C' || c == 'D' || c == 'I') {
            ++r.pos;
            ok = FirstOperation(r, c);
        } else {
            return r.Fail("Math. Error: illegal character.");
        }
        if (!ok)
            return false;
    }
    // The other imbalance, a ")" too many, has already been refused by Pop.
    if (gDepth > 0)
        return r.Fail("Math. Error: closing bracket is missing.");
    // An empty text is valid and leaves the target as it was.
    if (top.empty)
        return true;
    // A state of 2 here means that the text ends in an operator.
    if (top.state != 1)
        return r.Fail("Math. Error: synthax error.");
    if (!r.compute || !top.samples)
        return true;
    // A result that is only a number or a single trace has not been written yet. The number fills
    // the whole target; the trace is copied by adding 0, which applies its shift on the way. An
    // array result already lies in the target.
    if (top.left == kScalarResult) {
        std::fill(top.samples, top.samples + top.points, float(top.value));
    } else if (top.left > 0 && top.left != r.target) {
        Side l, nothing;
        if (!Resolve(r, top, top.left, top.leftShift, 0, l))
            return false;
        nothing.x = 0;
        ArrayOp(top, l, '+', nothing);
    }
    return true;
}

// The equation between the opening double quote at text[0] and its closing one.
bool QuotedEquation(const char* text, int32_t textHigh, char (&equation)[128], int32_t& n, char* err, int32_t errHigh)
{
    n = 0;
    for (int32_t i = 1;; ++i) {
        if (i > textHigh || text[i] == 0)
            return Fail(err, errHigh, "Math. Error: matching double quote (\") not found.");
        if (text[i] == '"')
            return true;
        if (text[i] == ';')
            return Fail(err, errHigh, "Math. Error: matching double quote (\") not found before semicolon.");
        // Accepts up to 126 characters, so the caller's zero-filled array of 128 stays terminated.
        if (n >= 126)
            return Fail(err, errHigh, "Math. Error: equation string overflow.");
        equation[n++] = text[i];
    }
}

bool Quoted(const char* text, int32_t textHigh, int32_t target, TreeNode sweep, char* err, int32_t errHigh)
{
    char equation[128] = {};
    int32_t n = 0;
    if (!QuotedEquation(text, textHigh, equation, n, err, errHigh))
        return false;
    // Without a sweep the equation runs over this one point, so that its errors can still be
    // reported.
    float dummy = 0;
    float* samples = &dummy;
    int32_t count = 1;
    double x0 = 0, dx = 1;
    if (sweep) {
        void* record = nullptr;
        const float* held = nullptr;
        count = 0;
        if (!gAccessor(target, sweep, &record, &held, &count, err, errHigh) || !record)
            return false;
        const TraceRec* rec = Puls::trace(static_cast<TreeNode>(record));
        samples = const_cast<float*>(held);
        dx = rec->XInterval;
        // The x of the chunk's first point: with XStart at 0, an interval of 0.001 and first point
        // 2000, it is 2.0.
        x0 = rec->XStart + dx * double(gFirstPoint);
        if (!samples || count <= 0)
            return true;
    }
    // tr[i] reads through the standing accessor, as the plain operands do: while recording
    // that is the engine's, which holds the running sweep the data file does not have yet.
    char message[128] = {};
    AnalysisUtil::ApplyEquation(sweep, x0, dx, count, int32_t(gFirstPoint), samples, equation, int32_t(sizeof equation),
                                nullptr, nullptr, message, int32_t(sizeof message), sweep ? gAccessor : nullptr,
                                gFirstPoint);
    // Failure is told by the message, not by the return value.
    if (message[0])
        return Fail(err, errHigh, message);
    return true;
}

// ---------------------------------------------------------------- directives

// The text upper-cased up to its high index or its first zero.
struct Upper {
    // Room for kTextHigh + 1 characters and the closing zero. Positions are the same as in the
    // original text, so an index found here can be used there, where the case is kept.
    char t[kTextHigh + 2] = {};
    int32_t length = 0;
    explicit Upper(const char* text)
    {
        while (text && length <= kTextHigh && text[length]) {
            t[length] = Up(text[length]);
            ++length;
        }
    }
    // The position after the keyword, or -1.
    int32_t After(const char* key) const
    {
        // Finds the first occurrence, wherever it stands in the text.
        const char* at = std::strstr(t, key);
        return at ? int32_t(at - t) + int32_t(std::strlen(key)) : -1;
    }
};

// Joins up to four pieces into one error text and returns false, like Fail.
bool Message(char* err, int32_t errHigh, const char* a, const char* b = "", const char* c = "", const char* d = "")
{
    char text[256];
    std::snprintf(text, sizeof text, "%s%s%s%s", a, b, c, d);
    return Fail(err, errHigh, text);
}

// Right after a value: the end of the text or a comma.
bool Terminated(const char* text, int32_t at, int32_t length, const char* key, char* err, int32_t errHigh)
{
    // Keeps trailing characters from being dropped in silence: "XTRACE=3,..." passes, while
    // "XTRACE=3X" is an error.
    if (at >= length || text[at] == 0 || text[at] == ',')
        return true;
    const char c[2] = {text[at], 0};
    return Message(err, errHigh, "Math. Error: illegal terminator (\"", c, "\") of ",
                   (std::string(key) + " (legal: comma or string end).").c_str());
}

// "KEY=" and a signed integer: 1 read, 0 no key, -1 failed (message written).
int IntegerAfter(const char* text, const char* key, int32_t& value, char* err, int32_t errHigh)
{
    const Upper u(text);
    int32_t at = u.After(key);
    if (at < 0)
        return 0;
    const int32_t from = at;
    bool negative = false;
    if (at < u.length && (u.t[at] == '-' || u.t[at] == '+')) {
        negative = u.t[at] == '-';
        ++at;
    }
    int64_t v = 0;
    bool digits = false;
    while (at < u.length && IsDigit(u.t[at])) {
        v = v * 10 + (u.t[at] - '0');
        digits = true;
        ++at;
        // Stops before v can overflow its 64 bits, and reports a number too large as a syntax
        // error.
        if (v > std::numeric_limits<int32_t>::max()) {
            digits = false;
            break;
        }
    }
    if (!digits) {
        (void)from;
        Message(err, errHigh, "Math. Error: syntax error in value of ", key, ".");
        return -1;
    }
    if (!Terminated(u.t, at, u.length, key, err, errHigh))
        return -1;
    // Written only on success, so the caller's default survives a key that is absent or malformed.
    value = int32_t(negative ? -v : v);
    return 1;
}

// Reads a signed integer at u.t[at] (blanks before and after allowed).
bool IntAt(const Upper& u, int32_t& at, int32_t& value)
{
    while (at < u.length && u.t[at] == ' ')
        ++at;
    bool negative = false;
    if (at < u.length && (u.t[at] == '-' || u.t[at] == '+')) {
        negative = u.t[at] == '-';
        ++at;
    }
    if (at >= u.length || !IsDigit(u.t[at]))
        return false;
    int64_t v = 0;
    while (at < u.length && IsDigit(u.t[at])) {
        v = v * 10 + (u.t[at] - '0');
        if (v > std::numeric_limits<int32_t>::max())
            return false;
        ++at;
    }
    while (at < u.length && u.t[at] == ' ')
        ++at;
    // The position may already have moved after a failure, but the value is written on success
    // alone.
    value = int32_t(negative ? -v : v);
    return true;
}

// A real at text[at]; a comma ends it (it separates the directives, it is no decimal point).
bool RealAt(const char* text, int32_t length, int32_t& at, double& value)
{
    int32_t pos = at, used = 0;
    const char* comma = static_cast<const char*>(std::memchr(text + at, ',', size_t(std::max(length - at, 0))));
    // In "YRANGE=2,NAME=..." the number ends before the comma, so the parser never sees what
    // follows.
    if (comma)
        length = int32_t(comma - text);
    if (!ParseReal(text, length, &pos, &used, true, &value))
        return false;
    at = pos;
    return true;
}

TreeNode SweepOf(TreeNode trace) { return trace ? Tree::parentNode(trace) : nullptr; }

}  // namespace

// ---------------------------------------------------------------- interface

bool Expand(const char* text, int32_t textHigh, char* out)
{
    // The output needs room for kMaxExpansion + 2 characters: the limit, the one closing bracket
    // allowed beyond it, and the zero.
    Expander e{text, textHigh, 0, out};
    ExpandLevel(e, false, true);
    out[e.length] = 0;
    return !e.overflow;
}

bool Compute(const char* text, int32_t textHigh, Accessor accessor, int32_t target, TreeNode sweep, bool fromStart,
             char* err, int32_t errHigh)
{
    // Must come before the accessor is set, because the first call resets the module and with it
    // the accessor.
    InitModule();
    if (err && errHigh >= 0)
        err[0] = 0;
    gAccessor = accessor ? accessor : &EquationFunctions::TraceSamples;
    bool ok = false;
    if (target < 1) {
        ok = Fail(err, errHigh, "Math. Error: target trace must be >= 1.");
    } else if (text && text[0] == '"') {
        ok = Quoted(text, textHigh, target, sweep, err, errHigh);
    } else {
        char expanded[kMaxExpansion + 4] = {};
        // A null text is treated as an empty one, with -1 as its highest index.
        if (!Expand(text ? text : "", text ? textHigh : -1, expanded)) {
            ok = Fail(err, errHigh, "Math. Error: string expansion overflow.");
        } else {
            Run r;
            r.s = expanded;
            r.target = target;
            r.sweep = sweep;
            r.fromStart = fromStart;
            // Having a sweep is what separates a computation from a syntax check.
            r.compute = sweep != nullptr;
            r.err = err;
            r.errHigh = errHigh;
            ok = Evaluate(r);
        }
    }
    // Success and failure both pass through here, so the next caller finds the default accessor
    // again.
    gAccessor = &EquationFunctions::TraceSamples;
    return ok;
}

bool CheckText(const char* text, int32_t textHigh, int32_t target, char* err, int32_t errHigh)
{
    // Plain text is checked by running Compute without a sweep. A quoted equation goes to the
    // syntax checker instead and is not evaluated.
    if (!text || text[0] != '"')
        return Compute(text, textHigh, nullptr, target, nullptr, true, err, errHigh);
    if (err && errHigh >= 0)
        err[0] = 0;
    char equation[128] = {};
    int32_t n = 0;
    if (!QuotedEquation(text, textHigh, equation, n, err, errHigh))
        return false;
    int32_t position = 0;
    return ExprEval::CheckSyntax(equation, n, err, errHigh, &position);
}

bool ApplyYRange(TreeNode trace, const char* text, char* err, int32_t errHigh)
{
    const Upper u(text);
    int32_t at = u.After("YRANGE=");
    // An absent keyword counts as success, here and in the other directives, so each can be tried
    // on any text.
    if (at < 0)
        return true;
    double value = 0;
    // The original text keeps the case of its prefix letters.
    if (!RealAt(text, u.length, at, value))
        return Message(err, errHigh, "Math. Error: syntax error in value of ", "YRANGE=", ".");
    if (!Terminated(u.t, at, u.length, "YRANGE=", err, errHigh))
        return false;
    // A range of 0 is ignored without a message. With no trace the text is checked and nothing is
    // stored.
    if (trace && value != 0)
        Puls::trace(trace)->YRange = value;
    return true;
}

// Sets the range from another trace of the same sweep: "YRANGE(2,0.5)" with a range of 10 on trace
// 2 gives 5.
bool ApplyYRangeOf(TreeNode trace, const char* text, char* err, int32_t errHigh)
{
    const Upper u(text);
    int32_t at = u.After("YRANGE(");
    if (at < 0)
        return true;
    int32_t count = 0;
    if (!IntAt(u, at, count))
        return Fail(err, errHigh, "Math. Error: converting Y-range source failed.");
    if (at >= u.length || u.t[at] != ',')
        return Fail(err, errHigh, "Math. Error: comma missing.");
    ++at;
    while (at < u.length && u.t[at] == ' ')
        ++at;
    double factor = 0;
    if (!RealAt(text, u.length, at, factor))
        return Fail(err, errHigh, "Math. Error: converting Y-range factor failed.");
    if (at >= u.length || u.t[at] != ')')
        return Fail(err, errHigh, "Math. Error: \")\" missing.");
    // A check without a trace cannot look for the source, so only its number is tested.
    if (!trace) {
        if (count < 1 || count > 32)
            return Fail(err, errHigh, "Math. Error: illegal trace count.");
        return true;
    }
    TreeNode source = nullptr;
    TreeNode sweep = SweepOf(trace);
    if (!sweep || count < 1 || count > 32 || !PulsTree::TraceBySlot(sweep, count, source) || !source)
        return Fail(err, errHigh, "Math. Error: trace count points to no trace.");
    Puls::trace(trace)->YRange = Puls::trace(source)->YRange * factor;
    return true;
}

bool ApplyName(TreeNode trace, const char* text, char* err, int32_t errHigh)
{
    const Upper u(text);
    int32_t at = u.After("NAME");
    if (at < 0)
        return true;
    if (at >= u.length || u.t[at] != '=')
        return Fail(err, errHigh, "Math. Error: syntax error in NAME (not followed by \"=\").");
    ++at;
    while (at < u.length && u.t[at] == ' ')
        ++at;
    if (at >= u.length || u.t[at] != '"')
        return Fail(err, errHigh, "Math. Error: syntax error in NAME (no start quote).");
    const int32_t from = ++at;
    while (at < u.length && u.t[at] != '"')
        ++at;
    if (at >= u.length)
        return Fail(err, errHigh, "Math. Error: syntax error in NAME (no end quote).");
    // Longer names are cut to 31 characters. An empty one leaves the label as it is.
    const int32_t n = std::min(at - from, 31);
    if (n > 0 && trace) {
        TraceRec* r = Puls::trace(trace);
        std::memset(r->Label, 0, sizeof r->Label);
        // Copied from the original text, because u holds the name in upper case.
        std::memcpy(r->Label, text + from, size_t(n));
    }
    return true;
}

bool NoCont(const char* text) { return Upper(text).After("NOCONT") >= 0; }

// Only the first letter after the key counts, T or F in either case; anything else leaves the flag
// alone.
void ApplyXStart(TreeNode trace, const char* text)
{
    const Upper u(text);
    const int32_t at = u.After("XSTART=");
    if (at < 0 || at >= u.length || !trace)
        return;
    if (u.t[at] == 'T')
        Puls::trace(trace)->UseXStart = 1;
    else if (u.t[at] == 'F')
        Puls::trace(trace)->UseXStart = 0;
}

bool ApplyXTrace(TreeNode trace, const char* text, char* err, int32_t errHigh)
{
    ApplyXStart(trace, text);
    int32_t id = 0;
    const int found = IntegerAfter(text, "XTRACE=", id, err, errHigh);
    // An absent key (0) is success, while -1 has already written its message.
    if (found <= 0)
        return found == 0;
    // The x trace names a trace of the sweep or a buffer; anything else points nowhere.
    if (id < 0 || id > 36)
        return Fail(err, errHigh, "Math. Error: illegal value of XTRACE= (legal: 0..36).");
    if (trace)
        Puls::trace(trace)->XTraceId = id;
    return true;
}

bool ApplyTcKind(TreeNode trace, const char* text, char* err, int32_t errHigh)
{
    const Upper u(text);
    int32_t at = u.After("TCKIND(");
    if (at < 0)
        return true;
    int32_t kind = 0, enumeration = 0;
    if (!IntAt(u, at, kind))
        return Fail(err, errHigh, "Math. Error: converting trace kind failed.");
    if (at >= u.length || u.t[at] != ',')
        return Fail(err, errHigh, "Math. Error: comma missing.");
    ++at;
    if (!IntAt(u, at, enumeration))
        return Fail(err, errHigh, "Math. Error: converting trace enumeration failed.");
    if (at >= u.length || u.t[at] != ')')
        return Fail(err, errHigh, "Math. Error: \")\" missing.");
    // The kind is kept in a byte: a larger value would be stored as another kind.
    if (kind < 0 || kind > 255)
        return Fail(err, errHigh, "Math. Error: illegal trace kind (legal: 0..255).");
    if (trace) {
        Puls::trace(trace)->TcKind = uint8_t(kind);
        Puls::trace(trace)->TcEnumerator = enumeration;
    }
    return true;
}

// Returns 0 both for an absent key and for a malformed value; a message is written for the second
// only.
int32_t TraceCountOf(const char* text, char* err, int32_t errHigh)
{
    int32_t count = 0;
    return IntegerAfter(text, "TCOUNT=", count, err, errHigh) > 0 ? count : 0;
}

bool ApplyDirectives(TreeNode trace, const char* text, char* err, int32_t errHigh)
{
    // Stops at the first failure, and directives already applied stay in force. If both forms of
    // YRANGE are present, the one in brackets is applied later and wins.
    return ApplyYRange(trace, text, err, errHigh) && ApplyYRangeOf(trace, text, err, errHigh) &&
           ApplyName(trace, text, err, errHigh) && ApplyXTrace(trace, text, err, errHigh) &&
           ApplyTcKind(trace, text, err, errHigh);
}

bool ModeSwitch(TreeNode sequence, int32_t& channel, int32_t& segment, char* err, int32_t errHigh)
{
    channel = segment = 0;
    if (err && errHigh >= 0)
        err[0] = 0;
    if (!sequence)
        return true;
    // The callee takes the size of the text, which is one more than its highest index.
    return SeriesSetup::FindModeSwitch(sequence, channel, segment, err, errHigh + 1);
}

bool LockInAllowed(const char* text) { return Upper(text).After("NOLOCKIN") < 0; }

bool Available() { return true; }

void Reset()
{
    gDepth = 0;
    gBlock = 0;
    for (Entry& e : gStack)
        e = Entry();
    // The blocks keep their memory for the next computation and are only marked as unused.
    for (Block& b : gPool)
        b.used = 0;
    gAccessor = &EquationFunctions::TraceSamples;
}

void InitModule()
{
    if (gInitialised)
        return;
    // The flag is set on the first call, so later calls of Compute do not reset the module again.
    gInitialised = true;
    Reset();
}

int32_t PoolBlocks() { return gAllocated; }

}  // namespace TraceMath

// ---------------------------------------------------------------- the acquisition engine

namespace TraceMath {

namespace {

// What one engine computation serves through its accessor (core thread only, one at a time).
using Lookup = const float* (*)(int, int64_t, int32_t);
Lookup gLookup = nullptr;
struct EngineCall {
    TreeNode sweep = nullptr;
    int64_t first = 0;
    int32_t count = 0;
    int target = 0;
    float* targetSamples = nullptr;
    bool fromStart = true;
};
EngineCall gCall;

// The samples before a chunk when they lie on another page than the chunk: each trace's last
// sample, as the previous chunk left it.
struct Carry {
    // The -1 never matches, because a chunk that looks for a carried sample starts at point 1 or
    // later.
    int64_t at = -1;  // the point the value belongs to
    float value = 0;
};
Carry gSampleCarry[37];
// One copy for each trace, so that two operands of the same formula do not overwrite each other.
std::vector<float> gStage[37];
// The samples handed out during the current call; ComputeForEngine takes the carried values from
// them afterwards.
const float* gSeen[37];
int32_t gSeenCount[37];

// Stands in for a trace the sweep has no record of, since RecordOf treats a null record as a
// failure.
Puls::TraceRec gBlankRecord;

TreeNode SweepTrace(TreeNode sweep, int32_t slot)
{
    if (!sweep)
        return nullptr;
    if (slot > 32) {
        TreeNode t = nullptr;
        return PulsTree::TraceBySlot(sweep, slot, t) ? t : nullptr;
    }
    for (int k = 1; k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        const int32_t shown = Puls::trace(t)->TraceSlot;
        // A trace answers to its own slot number if that is 1 to 32, else to its position: the
        // third child with a TraceSlot of 0 is found as slot 3.
        if ((shown >= 1 && shown <= 32 ? shown : k) == slot)
            return t;
    }
    return nullptr;
}

bool EngineAccessor(int32_t trace, void*, void** record, const float** samples, int32_t* count, char* err,
                    int32_t errHigh)
{
    *samples = nullptr;
    *record = nullptr;
    // The sweep passed as an argument is ignored, because it may be just a marker; the real one is
    // in gCall.
    const EngineCall& c = gCall;
    TreeNode t = SweepTrace(c.sweep, trace);
    *record = t ? t : static_cast<TreeNode>(&gBlankRecord);
    // A wish of 0 means the whole chunk, and a larger one is cut to it.
    int32_t want = *count > 0 ? std::min(*count, c.count) : c.count;
    // The target is served from the output array and never looked up.
    if (trace == c.target) {
        *samples = c.targetSamples;
        *count = want;
        return true;
    }
    if (trace > 32) {
        // A buffer is a whole trace in memory, not a stream.
        const int index = TraceBuffer::BufferIndexOf(trace);
        const float* b = TraceBuffer::Samples(index);
        const int64_t points = TraceBuffer::PointCount(index);
        // A buffer too short to reach this chunk is an error; one that ends inside it delivers
        // fewer samples.
        if (!b || points <= c.first) {
            std::snprintf(err, size_t(errHigh + 1), "Trace-%d not found", trace);
            return false;
        }
        *samples = b + c.first;
        *count = int32_t(std::min<int64_t>(want, points - c.first));
        return true;
    }
    if (!gLookup) {
        std::snprintf(err, size_t(errHigh + 1), "Trace-%d not found", trace);
        return false;
    }
    // After the start, D and the integrals need the sample before the chunk. The first try asks
    // for it in one piece with the chunk; if that fails, the chunk alone is taken and the carried
    // sample is put in front, provided it belongs to the point just before.
    if (c.fromStart) {
        *samples = gLookup(trace, c.first, want);
    } else if (const float* withBefore = gLookup(trace, c.first - 1, want + 1)) {
        *samples = withBefore + 1;
    } else if (const float* chunk = gLookup(trace, c.first, want); chunk && gSampleCarry[trace].at == c.first - 1) {
        // The sample before lies on the previous page: the copy carries it in front.
        std::vector<float>& stage = gStage[trace];
        // The copy only grows, so chunks of equal length do not allocate again.
        if (stage.size() < size_t(want) + 1)
            stage.resize(size_t(want) + 1);
        stage[0] = gSampleCarry[trace].value;
        std::memcpy(stage.data() + 1, chunk, size_t(want) * sizeof(float));
        *samples = stage.data() + 1;
    }
    // Also reached when the chunk is there but its preceding sample is not: the computation fails
    // rather than using a wrong neighbour.
    if (!*samples) {
        std::snprintf(err, size_t(errHigh + 1), "Trace-%d not found", trace);
        return false;
    }
    *count = want;
    gSeen[trace] = *samples;
    gSeenCount[trace] = want;
    return true;
}

}  // namespace

bool ComputeForEngine(const char* instruction, int slot, int64_t first, int32_t count, float* out,
                      const float* (*lookup)(int traceCount, int64_t first, int32_t count), char* message, int bound)
{
    if (message && bound > 0)
        message[0] = 0;
    // A chunk without points is done already and counts as success.
    if (count <= 0 || !out)
        return true;
    if (slot < 1 || slot > 32) {
        std::snprintf(message, size_t(bound), "Math. Error: target trace must be >= 1.");
        return false;
    }
    EngineCall& c = gCall;
    gLookup = lookup;
    c.sweep = SeriesSetup::CurrentSweep();
    c.first = first;
    c.count = count;
    c.target = slot;
    // Only the chunk at the start of the sweep sets the integrals to 0.
    c.fromStart = first <= 0;
    c.targetSamples = out;
    // Pointers from the previous chunk must go, or a trace not read this time would carry a stale
    // sample. The counts need no clearing, as they are read only where a pointer is set.
    std::fill(std::begin(gSeen), std::end(gSeen), nullptr);
    // Arithmetic needs no sweep record; the quoted form reads the sweep itself.
    static char sentinel;
    // The marker's address only serves to be non-null, so that Compute does calculate;
    // EngineAccessor never looks at it.
    TreeNode sweep = c.sweep ? c.sweep : (instruction[0] == '"' ? nullptr : static_cast<TreeNode>(&sentinel));
    char err[128] = {};
    gFirstPoint = first;
    const bool ok = Compute(instruction, kTextHigh, &EngineAccessor, slot, sweep, c.fromStart, err, 127);
    // Set back so that computations outside the engine begin at point 0 again.
    gFirstPoint = 0;
    // A chunk from point 1000 with 500 samples leaves the value of point 1499, which is what the
    // next chunk, starting at 1500, looks for. Traces served with another count are passed over.
    for (int n = 1; n <= 32; ++n)
        if (gSeen[n] && gSeenCount[n] == count)
            gSampleCarry[n] = {first + count - 1, gSeen[n][count - 1]};
    if (!ok && message && bound > 0)
        std::snprintf(message, size_t(bound), "%s", err);
    return ok;
}

}  // namespace TraceMath
