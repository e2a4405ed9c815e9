// The stimulus preview drawn into a recording window: what each picture mode draws, the
// ranges, the marks and the colours.
#include "StimTestKit.h"

#include "acquisition/StimPreview.h"

#include <sstream>
#include <vector>

using namespace StimTest;

namespace {

struct Call {
    std::string op;      // clear, range, line, polylines, shade, text, units
    int colour = 0;      // colour set when the call was made
    double a = 0, b = 0, c = 0, d = 0;
    std::string text;
};

std::vector<Call>& calls()
{
    static std::vector<Call> v;
    return v;
}
int gColour = 0;
GraphicsWindow* const kWindow = reinterpret_cast<GraphicsWindow*>(0x1000);

void Record(const char* op, double a = 0, double b = 0, double c = 0, double d = 0, const char* t = "")
{
    calls().push_back({op, gColour, a, b, c, d, t});
}

class StimPreviewTest : public StimFixture {
public:
    void SetUp() override
    {
        StimFixture::SetUp();
        calls().clear();
        gColour = 0;
        Settings::values().pgfGridMode = 0;
        StimPreview::Draw& d = StimPreview::draw();
        d = StimPreview::Draw();
        d.clear = [](GraphicsWindow*) { Record("clear"); };
        d.setRange = [](GraphicsWindow*, double x0, double y0, double x1, double y1) { Record("range", x0, y0, x1, y1); };
        d.setColor = [](GraphicsWindow*, int c) { gColour = c; };
        d.altColor = [](int c) { return c + 256; };
        d.line = [](GraphicsWindow*, double x0, double y0, double x1, double y1) { Record("line", x0, y0, x1, y1); };
        // A drawing of runs is recorded as itself (its run count in a, its line count in b) and
        // as the lines it joins, so the checks on lines hold whichever way a sweep is drawn.
        d.polylines = [](GraphicsWindow*, const double* x, const double* y, const int* counts, int runs) {
            int lines = 0;
            for (int r = 0; r < runs; ++r)
                lines += counts[r] - 1;
            Record("polylines", runs, lines);
            for (int r = 0, first = 0; r < runs; first += counts[r++])
                for (int i = first + 1; i < first + counts[r]; ++i)
                    Record("line", x[i - 1], y[i - 1], x[i], y[i]);
        };
        d.shade = [](GraphicsWindow*, double l, double t, double r, double b) { Record("shade", l, t, r, b); };
        d.text = [](GraphicsWindow*, double x, double y, const char* t) { Record("text", x, y, 0, 0, t); };
        d.setUnits = [](GraphicsWindow*, const char* x, const char* y, int) { Record("units", 0, 0, 0, 0, (std::string(x) + "|" + y).c_str()); };
        d.pixelSize = [](GraphicsWindow*, double& dx, double& dy) { dx = 1e-5, dy = 1e-3; };
    }
    void TearDown() override
    {
        StimPreview::draw() = StimPreview::Draw();
        StimFixture::TearDown();
    }
    static int count(const std::string& op, int colour = -1)
    {
        int n = 0;
        for (const Call& c : calls())
            n += c.op == op && (colour < 0 || c.colour == colour);
        return n;
    }
    static const Call* lastRange()
    {
        const Call* r = nullptr;
        for (const Call& c : calls())
            if (c.op == "range")
                r = &c;
        return r;
    }
    // Sweep levels -0.08, -0.07, ... in a 10-interval step after 5 intervals of holding.
    TreeNode steppedChannel(int da = 0)
    {
        TreeNode ch = addChannel(da);
        addSegment(ch, Constant, 0, 5);
        TreeNode step = addSegment(ch, Constant, -0.08, 10);
        segRec(step)->voltInc = 0.01;
        segRec(step)->voltIncFactor = 1;
        addSegment(ch, Constant, 0, 5);
        return ch;
    }
};

} // namespace

TEST_F(StimPreviewTest, ChannelWithoutOutputShowsOnlyTheNotice)
{
    TreeNode ch = addChannel(0, NoStimulus);
    addSegment(ch, Constant, 0, 10);
    for (int mode : {0, 3}) {
        calls().clear();
        StimPreview::Preview(mode, seq, ch, kWindow);
        ASSERT_EQ(calls().size(), 3u) << "mode " << mode;
        EXPECT_EQ(calls()[0].op, "clear");
        EXPECT_EQ(calls()[1].op, "range");
        EXPECT_EQ(calls()[1].c, 1);
        EXPECT_EQ(calls()[1].d, 1);
        EXPECT_EQ(calls()[2].op, "text");
        EXPECT_EQ(calls()[2].text, "No D/A-output");
        EXPECT_EQ(calls()[2].colour, StimPreview::kNoOutputColor);
    }
}

TEST_F(StimPreviewTest, PictureModesDrawTheirSweepsAndChannels)
{
    seqRec(seq)->sweeps = 5;
    TreeNode a = steppedChannel(0);
    TreeNode b = steppedChannel(1);
    const int alt = 1 + 256;
    struct Case {
        int mode;
        int mainLines;      // colour 1 lines of the active channel's main sweep
        bool others;        // alternate-shade sweeps drawn
        bool secondChannel; // the other channel drawn (colour 3 or its shade)
    } cases[] = {
        {0, 6, true, false}, {1, 6, false, false}, {2, 6, false, false},
        {3, 6, true, true},  {4, 6, false, true},  {5, 6, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        calls().clear();
        StimPreview::Preview(c.mode, seq, a, kWindow);
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls()[0].op, "clear");
        EXPECT_EQ(count("clear"), 1);
        // The relevant Y segment (1) is highlighted; the step and the tail are drawn in colour 1.
        EXPECT_EQ(count("line", 1), 4);
        // The main sweep's run in colour 1 is one drawing.
        EXPECT_EQ(count("polylines", 1), 1);
        EXPECT_EQ(count("line", StimPreview::kHighlightColor) > 0, true);
        EXPECT_EQ(count("line", alt) > 0, c.others);
        EXPECT_EQ(count("line", 3) > 0, c.secondChannel);
        EXPECT_EQ(count("units"), 1);
    }
    // The first and the last sweep differ: mode 1 draws -80 mV, mode 2 -40 mV.
    auto level = [&](int mode) {
        calls().clear();
        StimPreview::Preview(mode, seq, a, kWindow);
        for (const Call& c : calls())
            if (c.op == "line" && c.colour == 1 && c.b == c.d && c.b != 0)
                return c.b;
        return 0.0;
    };
    EXPECT_NEAR(level(1), -0.08, 1e-12);
    EXPECT_NEAR(level(2), -0.04, 1e-12);
    // Mode 3 draws the active channel last, on top.
    calls().clear();
    StimPreview::Preview(3, seq, a, kWindow);
    int lastOther = -1, lastActive = -1;
    for (int i = 0; i < int(calls().size()); ++i) {
        if (calls()[i].op != "line")
            continue;
        if (calls()[i].colour == 3 || calls()[i].colour == 3 + 256)
            lastOther = i;
        if (calls()[i].colour == 1)
            lastActive = i;
    }
    EXPECT_GT(lastActive, lastOther);
    (void)b;
    // Other picture modes draw nothing at all.
    calls().clear();
    StimPreview::Preview(6, seq, a, kWindow);
    EXPECT_TRUE(calls().empty());
}

TEST_F(StimPreviewTest, ConstantChannelDrawsOneSweepInAllSweepsModes)
{
    seqRec(seq)->sweeps = 10;
    TreeNode ch = addChannel();
    addSegment(ch, Constant, 0, 5);
    addSegment(ch, Constant, -0.05, 10);
    EXPECT_TRUE(StimPreview::ConstantOverSweeps(seq, ch));
    for (int mode : {0, 3}) {
        calls().clear();
        StimPreview::Preview(mode, seq, ch, kWindow);
        EXPECT_EQ(count("line", 1 + 256), 0) << mode;
        EXPECT_GT(count("line", 1), 0) << mode;
    }
}

TEST_F(StimPreviewTest, NonStoredSegmentsShortenTheAxisAndLeaveACutMark)
{
    seqRec(seq)->sweeps = 2;
    TreeNode ch = addChannel();
    addSegment(ch, Constant, 0, 10);
    addSegment(ch, Constant, -0.05, 20, 0);
    addSegment(ch, Constant, 0.02, 10);
    StimPreview::Preview(1, seq, ch, kWindow);
    const Call* r = lastRange();
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->c, 20 * interval(), 1e-12);
    int cuts = 0;
    for (const Call& c : calls())
        if (c.op == "line" && c.colour == StimPreview::kNoOutputColor && std::fabs(c.a - 10 * interval()) < 1e-12 &&
            c.a == c.c)
            ++cuts;
    EXPECT_EQ(cuts, 1);
    // Sweep 2 of an "All Sweeps" picture leaves no mark of its own.
    segRec(Tree::childNode(ch, 3))->voltInc = 0.01;
    calls().clear();
    StimPreview::Preview(0, seq, ch, kWindow);
    cuts = 0;
    for (const Call& c : calls())
        cuts += c.op == "line" && c.colour == StimPreview::kNoOutputColor && c.a == c.c;
    EXPECT_EQ(cuts, 1);
}

TEST_F(StimPreviewTest, ContinuousLastSegmentReachesAtMostTenPercentBeyondTheTemplate)
{
    TreeNode ch = addChannel();
    addSegment(ch, Constant, 0, 100);
    addSegment(ch, Continuous, 0.01, 500);
    StimPreview::Preview(0, seq, ch, kWindow);
    const Call* r = lastRange();
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->c, 110 * interval(), 1e-12);
    bool toEdge = false;
    for (const Call& c : calls())
        toEdge = toEdge || (c.op == "line" && c.colour == StimPreview::kContinuousColor && c.c == r->c);
    EXPECT_TRUE(toEdge);
}

TEST_F(StimPreviewTest, OutputRangesByKind)
{
    struct Case {
        uint8_t daMode;
        double level;
        double bottom, top;
    } cases[] = {
        {DigitalOutput, 1, -1.06, 1.06},
        {DigitalWordOut, 0, -0.03, 1.03},
        {AnalogOutput, 0.5, -0.015, 0.515},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.daMode));
        TreeNode ch = addChannel(0, c.daMode);
        addSegment(ch, Constant, c.level, 10);
        calls().clear();
        StimPreview::Preview(1, seq, ch, kWindow);
        const Call* r = lastRange();
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->b, c.bottom, 1e-9);
        EXPECT_NEAR(r->d, c.top, 1e-9);
        TreeNode gone = ch;
        tree->removeNode(gone);
    }
}

TEST_F(StimPreviewTest, OutputsBeyondTheirRangeAreShaded)
{
    // DA 10 lies outside the amplifier's table: the board's largest voltage is its limit.
    for (int da : {0, 10}) {
        SCOPED_TRACE(da);
        StimLinks::Dac(0).stimScale = 1;
        TreeNode ch = addChannel(da);
        addSegment(ch, Constant, 12, 10);
        calls().clear();
        StimPreview::Preview(1, seq, ch, kWindow);
        int bands = 0;
        for (const Call& c : calls())
            if (c.op == "shade" && c.colour == StimPreview::kNoOutputColor) {
                ++bands;
                EXPECT_NEAR(c.d, 10.2396875, 1e-3);
            }
        EXPECT_EQ(bands, 1);
        TreeNode gone = ch;
        tree->removeNode(gone);
    }
}

TEST_F(StimPreviewTest, DataStartAndGridModeThree)
{
    TreeNode ch = addChannel();
    addSegment(ch, Constant, 0, 10);
    addSegment(ch, Constant, 0.01, 10);
    seqRec(seq)->dataStartSegment = 2;
    StimPreview::Preview(1, seq, ch, kWindow);
    bool band = false;
    for (const Call& c : calls())
        band = band || (c.op == "shade" && c.colour == StimPreview::kDataStartColor && std::fabs(c.c - 10 * interval()) < 1e-12);
    EXPECT_TRUE(band);
    Settings::values().pgfGridMode = 3;
    calls().clear();
    StimPreview::Preview(1, seq, ch, kWindow);
    EXPECT_EQ(count("units"), 0);
    EXPECT_EQ(count("line", StimPreview::kZeroLineColor), 1);
    Settings::values().pgfGridMode = 0;
}

TEST_F(StimPreviewTest, SweepsComeAsFewDrawingsOrAsTheSameSingleLines)
{
    TreeNode a = steppedChannel(0);
    steppedChannel(1);
    auto lines = [&](int mode) {
        calls().clear();
        StimPreview::Preview(mode, seq, a, kWindow);
        std::vector<Call> out;
        for (const Call& c : calls())
            if (c.op == "line")
                out.push_back(c);
        return out;
    };
    const auto polylines = StimPreview::draw().polylines;
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        // The drawing calls do not grow with the sweeps: one per colour of the other sweeps,
        // one per run of a colour in the main sweep.
        int drawings[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            seqRec(seq)->sweeps = i == 0 ? 5 : 60;
            StimPreview::draw().polylines = polylines;
            lines(mode);
            drawings[i] = count("polylines");
        }
        EXPECT_GT(drawings[0], 0);
        EXPECT_EQ(drawings[1], drawings[0]);
        const std::vector<Call> joined = lines(mode);
        StimPreview::draw().polylines = nullptr;
        const std::vector<Call> single = lines(mode);
        ASSERT_EQ(single.size(), joined.size());
        for (size_t i = 0; i < single.size(); ++i) {
            EXPECT_EQ(single[i].colour, joined[i].colour) << i;
            EXPECT_EQ(single[i].a, joined[i].a) << i;
            EXPECT_EQ(single[i].b, joined[i].b) << i;
            EXPECT_EQ(single[i].c, joined[i].c) << i;
            EXPECT_EQ(single[i].d, joined[i].d) << i;
        }
    }
}

TEST_F(StimPreviewTest, HighlightLiesOnTheOtherSweepsAndTheMainSweepOnTop)
{
    seqRec(seq)->sweeps = 6;
    TreeNode ch = steppedChannel(0);
    chanRec(ch)->relYSegment = 2;  // the step, which moves from sweep to sweep
    const int alt = 1 + 256;
    const int hl = StimPreview::kHighlightColor, end = StimPreview::kDataStartColor;
    StimPreview::Preview(0, seq, ch, kWindow);
    std::vector<int> colours;
    std::vector<int> lines;
    for (const Call& c : calls())
        if (c.op == "polylines") {
            colours.push_back(c.colour);
            lines.push_back(int(c.b));
        }
    // Sweeps 2..6 by colour, the highlight last; then sweep 1 as drawn.
    EXPECT_EQ(colours, std::vector<int>({alt, end, hl, 1, hl, 1, end}));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], 5 * 4);  // each other sweep: the holding and the tail, two lines each
    EXPECT_EQ(lines[2], 5 * 2);  // each other sweep's step: its rise and its level
}
