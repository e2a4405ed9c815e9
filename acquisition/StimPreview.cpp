/*
 * Draws a schematic picture of a sequence's stimulus, for one channel or for all, from the stored
 * records and the durations and levels that StimSweep computes, not from generated samples.
 * Preview() picks the variant, and DrawChannel() sets the window's range before anything else
 * because all later coordinates are in seconds and channel units. SweepLines() then walks the
 * segments of a sweep, carrying time and level from one to the next, and passes its lines to a
 * Pen, which draws them when it is flushed or destroyed. Output goes through the shared table
 * gDraw, where an unset entry draws nothing.
 */
#include "acquisition/StimPreview.h"

#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace StimPreview {

using namespace Stim;

namespace {

bool gInitialised = false;
Draw gDraw;

// ---- drawing through the installed entries
void Clear(GraphicsWindow* w)
{
    if (gDraw.clear)
        gDraw.clear(w);
}
void SetRange(GraphicsWindow* w, double x0, double y0, double x1, double y1)
{
    if (gDraw.setRange)
        gDraw.setRange(w, x0, y0, x1, y1);
}
void Color(GraphicsWindow* w, int c)
{
    if (gDraw.setColor)
        gDraw.setColor(w, c);
}
// Without an installed entry the other sweeps get the same colour as the main one.
int Alt(int c) { return gDraw.altColor ? gDraw.altColor(c) : c; }
void Style(GraphicsWindow* w, int s)
{
    if (gDraw.setLineStyle)
        gDraw.setLineStyle(w, s);
}
void Line(GraphicsWindow* w, double x0, double y0, double x1, double y1)
{
    if (gDraw.line)
        gDraw.line(w, x0, y0, x1, y1);
}
void Shade(GraphicsWindow* w, double l, double t, double r, double b)
{
    if (gDraw.shade)
        gDraw.shade(w, l, t, r, b);
}
void Text(GraphicsWindow* w, double x, double y, const char* t)
{
    if (gDraw.text)
        gDraw.text(w, x, y, t);
}

// Lines gathered into connected runs, one layer per colour, and handed to the window one
// drawing call per layer, so that a picture of thousands of sweeps costs the window a few items
// instead of one per line or per sweep. In drawing order a new layer starts at every change of
// colour (one sweep, exactly as drawn); by colour the lines of many sweeps share one layer per
// colour, in the order the colours first came, with the highlight colour laid last, on top.
class Pen {
public:
    enum Order { InDrawingOrder, ByColour };
    // The window is borrowed and must outlive the pen, whose destructor still draws into it.
    Pen(GraphicsWindow* w, Order order) : m_w(w), m_order(order) {}
    // Nothing reaches the window until here unless flush() is called, so the scope of a pen
    // decides what lies on top of what.
    ~Pen() { flush(); }
    // A copy would draw the same lines a second time, and its m_layer would point into the other
    // pen's layers.
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    // Points a layer is expected to take: room is made at once, not by growing.
    void expect(size_t points) { m_expected = std::min(points, kSparePoints); }

    void color(int c)
    {
        if (m_layer && m_layer->colour == c)
            return;
        // Clearing the pointer first makes drawing order open a new layer even for a colour used
        // earlier. By colour, the loop finds the existing layer again and its lines go on there.
        m_layer = nullptr;
        if (m_order == ByColour)
            for (Layer& l : m_layers)
                if (l.colour == c)
                    m_layer = &l;
        if (!m_layer) {
            m_layers.emplace_back(takeSpare());
            m_layer = &m_layers.back();
            m_layer->colour = c;
            m_layer->x.reserve(m_expected);
            m_layer->y.reserve(m_expected);
        }
    }
    void line(double x0, double y0, double x1, double y1)
    {
        // Lines that come before a colour was chosen go to colour 0.
        if (!m_layer)
            color(0);
        Layer& l = *m_layer;
        // A line that starts exactly where the last one ended extends the run; anything else opens
        // a new run with its own start point. (0,0)-(1,0) and (1,0)-(1,5) make one run of 3
        // points, and a following (2,5)-(3,5) makes the counts 3 and 2. The empty test has to
        // stand first, because back() on an empty vector is undefined.
        if (l.counts.empty() || l.x.back() != x0 || l.y.back() != y0) {
            l.counts.push_back(1);
            l.x.push_back(x0);
            l.y.push_back(y0);
        }
        l.x.push_back(x1);
        l.y.push_back(y1);
        ++l.counts.back();
    }
    void flush()
    {
        // The partition moves highlight layers to the end and keeps the order of the rest. It also
        // shifts layers between places, so m_layer is stale from here until it is cleared below.
        if (m_order == ByColour)
            std::stable_partition(m_layers.begin(), m_layers.end(),
                                  [](const Layer& l) { return l.colour != kHighlightColor; });
        for (Layer& l : m_layers) {
            // A layer can be empty when a colour was chosen and replaced before a line came, as
            // happens with a continuous segment.
            if (l.counts.empty())
                continue;
            Color(m_w, l.colour);
            if (gDraw.polylines) {
                gDraw.polylines(m_w, l.x.data(), l.y.data(), l.counts.data(), int(l.counts.size()));
                continue;
            }
            // Without a polyline entry the runs are split into single lines. first is the index of
            // a run's first point: for counts 3 and 2 it is 0, then 3, and three lines are drawn,
            // none of them joining the two runs.
            size_t first = 0;
            for (int n : l.counts) {
                for (int i = 1; i < n; ++i)
                    Line(m_w, l.x[first + i - 1], l.y[first + i - 1], l.x[first + i], l.y[first + i]);
                first += size_t(n);
            }
        }
        // The capacity of x stands for both coordinate vectors, as they are reserved and filled in
        // step. Layers beyond the limits are freed by the clear() that follows.
        for (Layer& l : m_layers)
            if (spare().size() < kSpareLayers && l.x.capacity() <= kSparePoints)
                spare().push_back(std::move(l));
        m_layers.clear();
        m_layer = nullptr;
    }

private:
    // The runs lie one after another in x and y, so the counts add up to the number of points.
    struct Layer {
        int colour = 0;
        std::vector<double> x, y;
        std::vector<int> counts;  // points of each connected run
    };
    // Layers keep their buffers for the next pen: a redraw of thousands of sweeps would
    // otherwise grow fresh buffers (and fault in fresh memory) for every channel. The buffers
    // of an unusually large picture are given back.
    static constexpr size_t kSparePoints = size_t(1) << 22;
    static constexpr size_t kSpareLayers = 16;
    static std::vector<Layer>& spare()
    {
        // A store per thread needs no lock, and it lasts until the thread ends.
        static thread_local std::vector<Layer> layers;
        return layers;
    }
    // clear() empties the vectors but keeps their capacity, which is the point of reusing them.
    // The colour is still the old one, and color() overwrites it.
    static Layer takeSpare()
    {
        Layer l;
        if (!spare().empty()) {
            l = std::move(spare().back());
            spare().pop_back();
            l.x.clear();
            l.y.clear();
            l.counts.clear();
        }
        return l;
    }

    GraphicsWindow* m_w;
    Order m_order;
    // A deque keeps the current layer's address while new layers come.
    std::deque<Layer> m_layers;
    // Points into m_layers; null before the first colour and again after a flush.
    Layer* m_layer = nullptr;
    size_t m_expected = 0;
};

bool HasOutput(TreeNode ch) { return ch && chanRec(ch)->daMode != NoStimulus; }

// A stored count of 0 or less is treated as one sweep, so there is always a sweep to draw.
int Sweeps(TreeNode seq) { return std::max(1, int(seqRec(seq)->sweeps)); }

// A missing or negative interval is replaced by 10 µs, since the result serves as a smallest width
// and as a threshold for short segments.
double Interval(TreeNode seq)
{
    const double si = seqRec(seq)->sampleInterval;
    return si > 0 ? si : 1e-5;
}

// Channel colour c (its 1-based position) is drawn as c + 1 for 2 <= c <= 31, keeping 2
// for the highlight.
int ShownColor(int c) { return c >= 2 && c <= 31 ? c + 1 : c; }

bool SmallScale(TreeNode ch)
{
    return Settings::values().pgfGridMode == 3 && (chanRec(ch)->flags & ChannelFlag::StimScale);
}

// For such a channel the axis labels are scaled by 1e-9 and the output limit is divided by one
// more factor.
bool CurrentClampScaled(const ChannelRec* c)
{
    return c->amplMode == 2 && c->daMode == AnalogOutput && (c->flags & ChannelFlag::StimScale);
}

void NoOutput(GraphicsWindow* w)
{
    // The range becomes the unit square, so that the text position does not depend on what was
    // drawn before.
    SetRange(w, 0, 0, 1, 1);
    Color(w, kNoOutputColor);
    Text(w, 0.1, 0.5, "No D/A-output");
}

} // namespace

Draw& draw() { return gDraw; }
QG_LINK_TABLE("StimPreview", &draw(),
              clear, setRange, setColor, altColor, setLineStyle, line, polylines, shade, text, setUnits,
              pixelSize);

void InitModule()
{
    if (gInitialised)
        return;
    // The flag is set before the call, so a call that comes back here in the meantime returns at
    // once.
    gInitialised = true;
    StimSweep::InitModule();
}

// The level from which sweep n starts. n may be one past the last sweep, which gives the level
// left at the end of the sequence. Photometry channels rest at their own value, and outputs that
// are not analog rest at 0.
double HoldingFor(int n, TreeNode seq, TreeNode ch)
{
    if (!ch)
        return 0;
    const ChannelRec* c = chanRec(ch);
    if (c->flags & ChannelFlag::Wavelength)
        return StimLinks::PhotoRestingValue();
    if (c->daMode == AnalogOutput)
        return StimSweep::ChainedHolding(n, seq, ch, c->holding);
    return 0;
}

// Decides whether drawing the other sweeps would add anything to the picture. It leans to false: a
// setting that may change a level or a duration is enough, even if the sweeps come out alike.
bool ConstantOverSweeps(TreeNode seq, TreeNode ch)
{
    if (!seq || !ch)
        return true;
    if (Sweeps(seq) <= 1)
        return true;
    const ChannelRec* c = chanRec(ch);
    if (c->lastSegAmpl || StimSweep::DurationVaries(seq, ch))
        return false;
    for (int k = 1; k <= Tree::childCount(ch); ++k) {
        const SegmentRec* s = segRec(Tree::childNode(ch, k));
        if (s->storeKind == 2 || s->storeKind == 3)
            return false;
        // A factor of 1 and an increment of 0 leave the level as it is from sweep to sweep. With
        // voltage source 1 the increments are not looked at.
        if (s->voltSource != 1 && (s->voltIncFactor != 1 || s->voltInc != 0))
            return false;
    }
    return true;
}

// The largest level the output can reach, in channel units, where 0 means that no limit is to be
// shown. With a board maximum of 10.24 V and a stimulus scale of 10 the limit is 1.024; a current
// clamp DA scale of 2 halves that to 0.512.
double OutputLimit(TreeNode ch)
{
    const ChannelRec* c = chanRec(ch);
    if (c->daMode != AnalogOutput || (c->flags & (ChannelFlag::Wavelength | ChannelFlag::DaScaling)))
        return 0;
    const double board = StimLinks::DacMaxVolts();
    // The amplifier's table covers DA 0..7 only; other outputs are limited by the board alone.
    if (c->daChannel < 0 || c->daChannel >= StimLinks::kDacTable)
        return board;
    const double scale = std::fabs(StimLinks::DacStimScale(c->daChannel));
    // A scale of 0 would make the limit infinite, so the board's own limit is used instead.
    double limit = scale > 0 ? board / scale : board;
    if (CurrentClampScaled(c)) {
        const double dacScale = StimLinks::ScaleOfDac(c->daChannel);
        if (dacScale != 0)
            limit /= dacScale;
    }
    return limit;
}

// Works out the extent of the picture and also sets the window to it, so it has to run before a
// channel's lines are drawn.
Range SetupRange(TreeNode seq, TreeNode ch, GraphicsWindow* w, bool smallScale, bool single, bool last)
{
    Range r;
    const int N = Sweeps(seq);
    // n is the sweep that supplies the durations, and m is the sweep whose starting level closes
    // the picture. With 5 sweeps, showing just the first gives m = 2, while showing all of them or
    // the last gives m = 6.
    const int n = last ? N : 1;
    const int m = last ? N + 1 : (single ? 2 : N + 1);
    const double si = Interval(seq);
    double X = StimSweep::MaxTemplateDuration(seq);
    // Written as a negation so that a NaN is caught along with 0 and negative values; the window
    // needs a positive width.
    if (!(X > 0))
        X = si;
    if (const int count = Tree::childCount(ch)) {
        TreeNode lastSeg = Tree::childNode(ch, count);
        // A continuous last segment may be very long, so it adds at most a tenth: with 1 s of
        // other segments and 3 s of continuous output the picture spans 1.1 s.
        if (segRec(lastSeg)->segClass == Continuous)
            X += std::min(StimSweep::SegmentDuration(n, seq, ch, lastSeg), 0.1 * X);
    }
    r.xExtent = X;

    double nonStored = 0;
    double start = StimSweep::DataStartTime(n, seq, &nonStored) - nonStored;
    const SequenceRec* q = seqRec(seq);
    TreeNode first = Tree::childNode(seq, 1);
    if (q->dataStartSegment > 0 && first && q->dataStartSegment <= Tree::childCount(first)) {
        TreeNode ds = Tree::childNode(first, q->dataStartSegment);
        // If the data start segment of the first channel has store kind 0, its duration is taken
        // out and the stored start time put in. A start of 0.05 s, a duration of 0.02 s and a
        // start time of 0.005 s give 0.035 s.
        if (segRec(ds)->storeKind == 0)
            start = std::max(0.0, start - StimSweep::SegmentDuration(n, seq, first, ds) + q->dataStartTime);
    }
    r.dataStart = std::max(0.0, start);

    r.finalHolding = HoldingFor(m, seq, ch);
    double lo = 0, hi = 0;
    StimSweep::VoltageRange(seq, ch, chanRec(ch)->holding, lo, hi);
    switch (chanRec(ch)->daMode) {
    case AnalogOutput:
        // The closing level is included because the line at the end of a sweep runs to it and
        // would otherwise leave the picture.
        lo = std::min(lo, r.finalHolding);
        hi = std::max(hi, r.finalHolding);
        if (smallScale) {
            lo = std::min(lo, -0.05);
            hi = std::max(hi, 0.05);
        }
        break;
    case DigitalWordOut:
        hi = std::max(hi, 1.0);
        lo = 0;
        break;
    case DigitalOutput:
        // A single digital output gets a fixed range, whatever levels its segments hold.
        hi = 1;
        lo = -1;
        break;
    default:
        break;
    }
    // A flat stimulus would give a range of zero height.
    if (hi - lo < 0.001)
        hi = lo + 0.001;
    r.min = lo;
    r.max = hi;
    // min and max stay without the margin, because the limit shading compares real levels. From
    // -0.1 to 0.1 the margin is 0.006 and the axis runs from -0.106 to 0.106.
    const double pad = 0.03 * (hi - lo);
    r.yBottom = lo - pad;
    r.yTop = hi + pad;
    r.xLeft = 0;
    r.xRight = X;
    SetRange(w, 0, r.yBottom, X, r.yTop);
    return r;
}

namespace {

// The lines of sweep n into the pen.
void SweepLines(Pen& stroke, int n, TreeNode seq, TreeNode ch, double X, double yBottom, double yTop,
                double finalHolding, int highlighted, int colour)
{
    const double si = Interval(seq);
    const ChannelRec* c = chanRec(ch);
    // g is the level the output has reached and x the time. Most shapes open with a vertical line
    // from g to the new level, and both values must be right whenever a segment is left.
    double g = HoldingFor(n, seq, ch);
    double x = 0;
    const int count = Tree::childCount(ch);
    for (int k = 1; k <= count; ++k) {
        TreeNode seg = Tree::childNode(ch, k);
        const SegmentRec* s = segRec(seg);
        int pen = colour;
        if (k == highlighted)
            pen = kHighlightColor;
        // This test comes after the highlight, so a segment of store kind 2 or 3 keeps its own
        // colour even when it is the highlighted one.
        if (s->storeKind == 2 || s->storeKind == 3)
            pen = kTemplateOnlyColor;
        stroke.color(pen);
        const double d = StimSweep::SegmentDuration(n, seq, ch, seg);
        const double r = StimSweep::SegmentVoltage(n, seq, ch, seg, c->holding);
        // A segment of store kind 0 takes no time here: x stays, and its level merely becomes the
        // start of the next segment. The vertical mark is drawn for sweep 1 alone, so that many
        // sweeps do not repeat it.
        if (s->storeKind == 0) {
            if (n == 1 && x >= 0 && x <= X) {
                stroke.color(kNoOutputColor);
                stroke.line(x, yBottom, x, yTop);
            }
            g = r;
            continue;
        }
        // A segment under half a sample interval is dropped and g is kept. It still counts if it
        // is the last one or stands before a ramp or a continuous segment, because a ramp starts
        // from the level it leaves behind.
        if (d < si / 2) {
            const bool keep = k == count || segRec(Tree::childNode(ch, k + 1))->segClass == Ramp ||
                              segRec(Tree::childNode(ch, k + 1))->segClass == Continuous;
            if (!keep)
                continue;
        }
        // The time of a segment left out of this sweep still passes, but no line is drawn and the
        // level is kept. The next shape therefore begins after a gap.
        if (!StimSweep::SegmentInSweep(n, seq, seg)) {
            x += d;
            continue;
        }
        const double t = x + d;
        switch (s->segClass) {
        case Constant:
            stroke.line(x, g, x, r);
            stroke.line(x, r, t, r);
            x = t;
            break;
        case Ramp:
            stroke.line(x, g, t, r);
            x = t;
            break;
        case Continuous:
            stroke.color(kContinuousColor);
            stroke.line(x, g, x, r);
            stroke.line(x, r, X, r);
            // Moving to the right edge means that no flat tail is added after the loop.
            x = X;
            break;
        case SineWave: {
            stroke.line(x, g, x, r);
            const double A = StimLinks::SineAmplitude(ch);
            // One cycle stands for the whole segment, whatever its real period. It ends one sample
            // interval early, and that interval is added back when x advances.
            const double span = std::max(0.0, d - si);
            // A segment narrower than a twentieth of the picture gets three lines instead of
            // eight. At 0.04 s in a picture of 1 s the ratio is 25, so the short form is used.
            if (d > 0 && X / d > 20) {
                stroke.line(x, r, x + span / 4, r + A);
                stroke.line(x + span / 4, r + A, x + 3 * span / 4, r - A);
                stroke.line(x + 3 * span / 4, r - A, x + span, r);
            } else {
                // A sine at every eighth of its cycle, where 0.707 is the sine of 45 degrees.
                static const double kShape[9] = {0, 0.707, 1, 0.707, 0, -0.707, -1, -0.707, 0};
                for (int p = 0; p < 8; ++p)
                    stroke.line(x + p * span / 8, r + kShape[p] * A, x + (p + 1) * span / 8, r + kShape[p + 1] * A);
            }
            x += span + si;
            break;
        }
        case SquareWave: {
            stroke.line(x, g, x, r);
            const double P = StimLinks::SquarePeriod(ch, d);
            const double u = StimLinks::SquareDutyFraction(ch);
            const double sign = StimSweep::IncrementSign(n, seq, seg);
            const double pos = StimLinks::SquarePosAmplitude(ch), neg = StimLinks::SquareNegAmplitude(ch);
            double base = r, level = r, xs = x;
            // A period too short for the view is drawn as its band, not cycle by cycle.
            const int cycles = P > 0 ? int(std::min(d / P, 2000.0)) : 0;
            for (int i = 0; i < cycles; ++i) {
                // Both amplitudes are offsets from the base, the negative one already carrying its
                // sign. The increment sign of the sweep turns the whole cycle over.
                const double high = base + sign * pos, low = base + sign * neg;
                stroke.line(xs, level, xs, high);
                stroke.line(xs, high, xs + P * u, high);
                level = high;
                // A second phase shorter than a sample interval is left out, and the next cycle
                // then starts from the high level.
                if (P * (1 - u) >= si) {
                    stroke.line(xs + P * u, high, xs + P * u, low);
                    stroke.line(xs + P * u, low, xs + P, low);
                    level = low;
                }
                xs += P;
                // The base moves once per cycle: starting at 0 with an increment of 10, three
                // cycles end at 30.
                base += sign * c->squareBaseIncr;
            }
            stroke.line(xs, level, xs, base);
            // Time left after the whole cycles is drawn flat at the base. With 0.105 s and a
            // period of 0.01 s these are 10 cycles and 0.005 s of base.
            if (xs < t)
                stroke.line(xs, base, t, base);
            x = t;
            // The level is now the stepped base and not r, which is why this case skips the
            // assignment at the end of the loop.
            g = base;
            continue;
        }
        case Chirp: {
            stroke.line(x, g, x, r);
            const double A = StimLinks::ChirpAmplitude(ch);
            if (A != 0) {
                // Relative widths of five slanted lines that suggest a chirp without following its
                // frequencies. They add up to 10.15625, so in a falling chirp of 1 s the first
                // line takes about 0.049 s. A rising chirp uses them in reverse order.
                static const double kDown[5] = {0.5, 1.5, 2.25, 3.375, 2.53125};
                const bool down = c->chirpStartFreq > c->chirpEndFreq;
                double total = 0;
                for (double p : kDown)
                    total += p;
                double xs = x, level = r;
                for (int p = 0; p < 5; ++p) {
                    const double len = d * (down ? kDown[p] : kDown[4 - p]) / total;
                    // The lines end in turn above and below r. The fifth ends above it, so a
                    // vertical line has to bring the level back to r afterwards.
                    const double to = p % 2 == 0 ? r + A : r - A;
                    stroke.line(xs, level, xs + len, to);
                    xs += len;
                    level = to;
                }
                stroke.line(t, level, t, r);
            } else {
                stroke.line(x, r, t, r);
            }
            x = t;
            break;
        }
        default:
            continue;
        }
        g = r;
    }
    {
        // The sweep closes with a step to the final holding, which then runs on to the right edge
        // if there is time left.
        stroke.color(kDataStartColor);
        stroke.line(x, g, x, finalHolding);
        if (x < X)
            stroke.line(x, finalHolding, X, finalHolding);
    }
}

} // namespace

void DrawSweep(int n, TreeNode seq, TreeNode ch, GraphicsWindow* w, double X, double yBottom, double yTop,
               double finalHolding, int highlighted, int colour, bool main)
{
    (void)main;
    Style(w, kSolid);
    // The pen draws when it goes out of scope, so the sweep is in the window before this function
    // returns.
    Pen pen(w, Pen::InDrawingOrder);
    SweepLines(pen, n, seq, ch, X, yBottom, yTop, finalHolding, highlighted, colour);
}

void DrawChannel(TreeNode seq, TreeNode ch, int highlighted, int colour, bool single, bool last, bool drawSweeps,
                 bool drawFrame, GraphicsWindow* w, bool smallScale)
{
    const ChannelRec* c = chanRec(ch);
    const Range r = SetupRange(seq, ch, w, smallScale, single, last);
    const double X = r.xExtent;
    // A positive limit shades the bands above +L and below -L, if the channel's levels reach into
    // them. This comes before the sweeps, so that the lines lie on the shading.
    const double L = OutputLimit(ch);
    if (L > 0) {
        Color(w, kNoOutputColor);
        if (r.max > L || r.min > L)
            Shade(w, 0, r.yTop, X, L);
        if (r.max < -L || r.min < -L)
            Shade(w, 0, -L, X, r.yBottom);
    }
    if (drawFrame) {
        if (r.dataStart > 0) {
            Color(w, kDataStartColor);
            Shade(w, 0, r.yTop, r.dataStart, r.yBottom);
        }
        if (Settings::values().pgfGridMode == 3) {
            Color(w, kZeroLineColor);
            Style(w, kDotted);
            Line(w, 0, 0, X, 0);
            Style(w, kSolid);
            if (smallScale) {
                // The two ticks stand left of time 0, outside the plotted span, and mark plus and
                // minus 0.05.
                Line(w, -0.02 * X, 0.05, -0.01 * X, 0.05);
                Line(w, -0.02 * X, -0.05, -0.01 * X, -0.05);
            }
        } else {
            char unit[9] = {};
            // The unit field has 8 bytes and may fill them all; the ninth byte of the zeroed
            // buffer ends the string.
            std::memcpy(unit, c->daUnit, 8);
            // The scaled range holds only while the units are set: a top of 200 becomes 2e-7. The
            // next SetRange() must follow, because the sweeps are drawn in unscaled values.
            if (CurrentClampScaled(c))
                SetRange(w, 0, r.yBottom * 1e-9, X, r.yTop * 1e-9);
            if (gDraw.setUnits)
                gDraw.setUnits(w, "s", unit, 1);
            SetRange(w, 0, r.yBottom, X, r.yTop);
            // Width of the strips drawn just outside both edges; a thousandth of the picture
            // serves when the pixel size cannot be asked for.
            double px = X / 1000, py = 0;
            if (gDraw.pixelSize)
                gDraw.pixelSize(w, px, py);
            Color(w, kOutsideColor);
            Shade(w, -px, r.yTop, 0, r.yBottom);
            Shade(w, X, r.yTop, X + px, r.yBottom);
        }
    }
    if (drawSweeps) {
        const int N = Sweeps(seq);
        const int mainSweep = last ? N : 1;
        // The other sweeps share one drawing per colour; the main sweep comes last, on top.
        if (!single && !ConstantOverSweeps(seq, ch)) {
            Style(w, kSolid);
            // This pen has to close with its block, before DrawSweep() below, or the other sweeps
            // would cover the main one.
            Pen others(w, Pen::ByColour);
            // A rough guess of two points per segment and four more per sweep: 1000 sweeps of 5
            // segments give 14000. Too low a guess costs growth, not correctness.
            others.expect(size_t(N) * size_t(2 * Tree::childCount(ch) + 4));
            for (int n = 2; n <= N; ++n)
                if (n != mainSweep)
                    SweepLines(others, n, seq, ch, X, r.yBottom, r.yTop, r.finalHolding, highlighted, Alt(colour));
        }
        DrawSweep(mainSweep, seq, ch, w, X, r.yBottom, r.yTop, r.finalHolding, highlighted, colour, true);
        // A short tick past the right edge shows that the sequence ends at a level other than the
        // channel's own holding.
        if (r.finalHolding != c->holding) {
            Color(w, kDataStartColor);
            Line(w, X, r.finalHolding, 1.01 * X, r.finalHolding);
        }
    }
}

void PreviewChannel(TreeNode seq, TreeNode active, GraphicsWindow* w, bool single, bool last)
{
    InitModule();
    Clear(w);
    if (!seq || !HasOutput(active)) {
        NoOutput(w);
        return;
    }
    DrawChannel(seq, active, chanRec(active)->relYSegment, 1, single, last, true, true, w, SmallScale(active));
}

// The active channel is handled twice: its frame first, below everything, and its sweeps last, on
// top of the other channels. Each channel is drawn in its own vertical range, so heights cannot be
// compared between channels.
void PreviewAll(TreeNode seq, TreeNode active, GraphicsWindow* w, bool single, bool last)
{
    InitModule();
    Clear(w);
    if (!seq) {
        NoOutput(w);
        return;
    }
    bool drawn = false;
    const bool activeOut = HasOutput(active);
    if (activeOut) {
        DrawChannel(seq, active, 0, 1, single, last, false, true, w, SmallScale(active));
        drawn = true;
    }
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        TreeNode ch = Tree::childNode(seq, i);
        if (ch == active || !HasOutput(ch))
            continue;
        // If the active channel has no output, the first channel that is drawn supplies the frame.
        DrawChannel(seq, ch, 0, ShownColor(i), single, last, true, !drawn, w, SmallScale(ch));
        drawn = true;
    }
    // DrawChannel() sets the range afresh, which is needed here because the channels in between
    // have changed it.
    if (activeOut)
        DrawChannel(seq, active, chanRec(active)->relYSegment, 1, single, last, true, false, w, SmallScale(active));
    if (!drawn)
        NoOutput(w);
}

// Modes 0 to 2 show the active channel and 3 to 5 all channels; within each group the order is all
// sweeps, the first sweep, the last sweep. Another mode leaves the window as it is, without
// clearing it.
void Preview(int mode, TreeNode seq, TreeNode active, GraphicsWindow* w)
{
    switch (mode) {
    case 0: PreviewChannel(seq, active, w, false, false); break;
    case 1: PreviewChannel(seq, active, w, true, false); break;
    case 2: PreviewChannel(seq, active, w, true, true); break;
    case 3: PreviewAll(seq, active, w, false, false); break;
    case 4: PreviewAll(seq, active, w, true, false); break;
    case 5: PreviewAll(seq, active, w, true, true); break;
    default: break;
    }
}

} // namespace StimPreview
