// The segment increments dialog and its small plot: the step values of every increment mode,
// the table, the validity marks, the preview paths, what the dialog hands back, and the plot's
// ranges, prefixes, ticks, labels and Ctrl-zoom.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGraphicsPathItem>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

#include "StimEditor/GraphPort.h"
#include "StimEditor/StimIncrements.h"
#include "acquisition/StimSweep.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Sweeps are counted from 1 to n, as stepValue expects. The rounding to nine decimals is what
// allows the exact comparison with the golden lists: sums such as -80 + 3 * 10 may otherwise
// differ in their last binary digits.
std::vector<double> Values(int code, int n, double x, double inc, double f)
{
    std::vector<double> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(std::round(StimIncrements::stepValue(i, n, x, inc, f, code) * 1e9) / 1e9);
    return v;
}

}  // namespace

TEST(StimIncrementsModes, StepValuesFollowTheGoldenTable)
{
    // Code 0 multiplies the start value and adds plain steps: with x 10, inc 1 and factor 2, sweep
    // 3 is 10 * 4 + 2 * 1 = 42. Code 5 applies the factor to the step alone: sweep 5 is 10 + 1 * 8
    // = 18. Codes 1, 3, 14 and 12 play the lists of 0, 2, 4 and 10 backwards.
    struct Case {
        int code;
        double x, inc, f;
        std::vector<double> values;
    } cases[] = {
        {0, -80, 10, 1, {-80, -70, -60, -50, -40}},  {1, -80, 10, 1, {-40, -50, -60, -70, -80}},
        {2, -80, 10, 1, {-80, -60, -70, -40, -50}},  {3, -80, 10, 1, {-50, -40, -70, -60, -80}},
        {4, -80, 10, 1, {-80, -40, -70, -50, -60}},  {14, -80, 10, 1, {-60, -50, -70, -40, -80}},
        {10, -80, 10, 1, {-80, -70, -90, -60, -100}}, {12, -80, 10, 1, {-100, -60, -90, -70, -80}},
        {0, 10, 1, 2, {10, 21, 42, 83, 164}},        {5, 10, 1, 2, {10, 11, 12, 14, 18}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Values(c.code, 5, c.x, c.inc, c.f), c.values) << "code " << c.code;
    // With one sweep there is nothing to reorder or step, so the start value must come back
    // exactly, even with a factor of 1.5.
    for (int code = 0; code <= 17; ++code)
        EXPECT_EQ(StimIncrements::stepValue(1, 1, -0.07, 0.01, 1.5, code), -0.07) << "code " << code;
}

// stepValue gets the number of sweeps as an argument, while the generator reads it from the
// sequence record, here 7. Comparing both over the same codes, factors and sweeps keeps the
// dialog's table from drifting away from the levels that are played.
TEST(StimIncrementsModes, GeneratorPlaysTheSameValuesForEveryCode)
{
    StimTree tree("Stim");
    TreeNode root = tree.newNode(nullptr);
    TreeNode seq = tree.newNode(root);
    tree.initSequence(seq, "S");
    Stim::seqRec(seq)->sweeps = 7;
    for (int code = 0; code <= 17; ++code)
        for (double f : {1.0, 1.5, -1.0})
            for (int i = 1; i <= 7; ++i)
                EXPECT_DOUBLE_EQ(StimSweep::IncrementValue(i, seq, -0.08, 0.01, f, code),
                                 StimIncrements::stepValue(i, 7, -0.08, 0.01, f, code))
                    << "code " << code << " factor " << f << " sweep " << i;
}

TEST(StimIncrementsModes, NamesAndCodes)
{
    EXPECT_EQ(StimIncrements::incModeName(2), QStringLiteral("Interleaved"));
    EXPECT_EQ(StimIncrements::incModeName(5), QStringLiteral("Increase"));
    EXPECT_EQ(StimIncrements::incModeName(17), QStringLiteral("Toggle Potential (Invert Order)"));
    EXPECT_EQ(StimIncrements::incModeName(18), QStringLiteral("Unknown Mode"));
    // Each code is split into base mode, inverted and exponential and put together again. Code 17
    // is the exception: it comes back as 16, so a caller that must preserve a stored 17 cannot
    // rely on the three parts.
    for (int code = 0; code <= 17; ++code) {
        const int base = StimIncrements::getBaseIncMode(code);
        const int back = StimIncrements::getIncMode(base, StimIncrements::isInverted(code),
                                                    StimIncrements::isExponential(code));
        EXPECT_EQ(back, code == 17 ? 16 : code) << code;
    }
    // A base mode or code outside the known range falls back to 0 instead of being passed on.
    EXPECT_EQ(StimIncrements::getIncMode(7, false, false), 0);
    EXPECT_EQ(StimIncrements::getBaseIncMode(40), 0);
}

// The common start is a valid set of five sweeps: -80 to -40 mV in steps of 10 mV and 10 to 18 ms
// in steps of 2 ms. Tests change single values from there.
class StimIncrementsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        d.reset(new StimIncrements());
        d->setUnit(QStringLiteral("V"));
        d->setSweeps(5);
        d->setVoltage(-0.08);
        d->setVoltageIncrement(0.01);
        d->setVoltageFactor(1);
        d->setVoltageIncMode(0);
        d->setDuration(0.01);
        d->setDurationIncrement(0.002);
        d->setDurationFactor(1);
        d->setDurationIncMode(0);
    }
    QPushButton* ok() const { return d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok); }
    std::unique_ptr<StimIncrements> d;
};

TEST_F(StimIncrementsDialog, TableSummaryAndPreviewShowEverySweep)
{
    ASSERT_EQ(d->table()->rowCount(), 5);
    // Rows are sweeps counted from 0, column 0 is the amplitude and column 1 the duration. Row 4
    // is therefore sweep 5, with 10 + 4 * 2 = 18 ms.
    EXPECT_EQ(d->table()->item(0, 0)->text(), QStringLiteral("-80.0 mV"));
    EXPECT_EQ(d->table()->item(4, 1)->text(), QStringLiteral("18.0 ms"));
    EXPECT_EQ(d->voltageOverview(), QStringLiteral("Min: -80.0 mV, Max: -40.0 mV"));
    EXPECT_TRUE(ok()->isEnabled());
    ASSERT_EQ(d->pathItems().size(), 5);
    // The current row is drawn in red on top of the others.
    d->table()->setCurrentCell(2, 0);
    // Comparing "is red" with "is row 2" checks both directions: the current sweep is red and the
    // other four are not.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d->pathItems()[i]->pen().color() == QColor(Qt::red), i == 2) << i;
    EXPECT_EQ(d->pathItems()[2]->zValue(), 1);
    // Concatenated, the sweeps lie one after the other.
    const double overlayRight = d->pathItems()[4]->path().boundingRect().right();
    d->toggleViewMode();
    EXPECT_FALSE(d->overlayMode());
    ASSERT_EQ(d->pathItems().size(), 5);
    EXPECT_GT(d->pathItems()[4]->path().boundingRect().left(), overlayRight);
    // With this variable set to a folder, the test also stores a picture of the dialog there. It
    // is the last step, so the added segment number and holding affect no check.
    const QString shots = qEnvironmentVariable("QG_STIMEDIT_SHOTS");
    if (!shots.isEmpty()) {
        d->toggleViewMode();
        d->setSegmentNumber(2);
        d->setHolding(-0.07);
        d->show();
        d->grab().save(QDir(shots).filePath(QStringLiteral("stimincrements.png")));
    }
}

TEST_F(StimIncrementsDialog, InvalidValuesPaintRedAndDisableOk)
{
    // Both faults show in the fifth sweep, table row 4: 10 ms - 4 * 2.5 ms = 0 ms, and -9.99 - 4 *
    // 0.01 = -10.03. A duration of exactly 0 already counts as invalid.
    struct Case {
        const char* what;
        double voltage, durationIncrement;
        int redColumn;
    } cases[] = {
        {"duration reaches 0", -0.08, -0.0025, 1},
        {"amplitude beyond -10", -9.99, 0.002, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->setVoltage(c.voltage);
        // The amplitude case needs a negative step to run past -10; the duration case keeps the
        // fixture's step so that its amplitudes stay valid.
        d->setVoltageIncrement(c.voltage < -1 ? -0.01 : 0.01);
        d->setDurationIncrement(c.durationIncrement);
        EXPECT_FALSE(ok()->isEnabled());
        EXPECT_TRUE(d->pathItems().isEmpty());
        EXPECT_EQ(d->table()->item(4, c.redColumn)->foreground().color(), QColor(Qt::red));
        // Going back to the good values must enable OK again, and it gives the next case a valid
        // start.
        d->setVoltage(-0.08);
        d->setVoltageIncrement(0.01);
        d->setDurationIncrement(0.002);
        EXPECT_TRUE(ok()->isEnabled());
    }
}

TEST_F(StimIncrementsDialog, StoredCodeAndFactorComeBackUnlessTheUserChangesThem)
{
    d->setVoltageIncMode(17);
    d->setVoltageFactor(20);
    d->setDurationFactor(-2);
    EXPECT_TRUE(d->findChild<QCheckBox*>("VInvertBox")->isChecked());
    // The list shows the base mode, entry 4, and the box next to it the inversion. These two alone
    // would give 16, so the dialog has to remember the 17 it was given.
    EXPECT_EQ(d->findChild<ListBox*>("VIncModeBox")->currentIndex(), 4);
    EXPECT_EQ(d->voltageIncMode(), 17);
    EXPECT_EQ(d->voltageFactor(), 20);
    EXPECT_EQ(d->durationFactor(), -2);
    // The table shows what the stored factor plays.
    EXPECT_EQ(d->durations()[1], StimIncrements::stepValue(2, 5, 0.01, 0.002, -2, 0));
    // Toggle Potential with an increment alternates x and x - inc.
    EXPECT_NEAR(d->voltages()[1], -0.09, 1e-12);
    // The user's own choice is what comes back.
    d->findChild<ListBox*>("VIncModeBox")->setCurrentIndex(2);
    EXPECT_EQ(d->voltageIncMode(), 14);  // still inverted
    // Editing one factor replaces that stored factor only; the duration factor is still the -2
    // from the start.
    d->findChild<DragBox*>("VFactor")->setValue(1.5);
    EXPECT_EQ(d->voltageFactor(), 1.5);
    EXPECT_EQ(d->durationFactor(), -2);
}

TEST_F(StimIncrementsDialog, SegmentClassAndTitle)
{
    d->setSegmentClass(2);
    EXPECT_EQ(d->segmentClass(), 0);
    d->setSegmentNumber(3);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Set Segment Increments [Segment #3]"));
    d->setHolding(-0.07);
    EXPECT_EQ(d->findChild<QLabel*>("holdingLabel")->text(), QStringLiteral(" ( Holding: -70.0 mV )"));
}

// ---------------------------------------------------------------------------------------------
// The small plot

TEST(GraphPortAxes, PrefixesTicksAndLabels)
{
    GraphPort port;
    port.resize(400, 300);
    // The arguments are left, bottom, right, top: x runs from 0 to 6 and y from -0.2 to 0.1.
    port.setRange(0, -0.2, 6, 0.1);
    const BLAxis& x = port.area()->xAxis;
    const BLAxis& y = port.area()->yAxis;
    EXPECT_EQ(x.tic, 1);
    EXPECT_EQ(port.tickLabels(true), QStringList({"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(y.prefix, QChar('m'));
    EXPECT_EQ(y.factor, 1000);
    EXPECT_NEAR(y.tic, 0.05, 1e-15);
    // Labels are tick positions times the prefix factor: -0.2 * 1000 gives -200. The y axis labels
    // its lower end, whereas the x labels above begin one tick after theirs.
    EXPECT_EQ(port.tickLabels(false), QStringList({"-200", "-150", "-100", "-50", "0", "50", "100"}));
    port.setRange(0, 0, 2e12, 1);
    EXPECT_EQ(x.prefix, QChar('G'));
    EXPECT_EQ(x.factor, 1e-9);
    EXPECT_EQ(port.tickLabels(false).first(), QStringLiteral("0"));
    // An empty range changes nothing.
    port.setRange(5, 0, 5, 10);
    EXPECT_EQ(x.max, 2e12);
    // The prefix follows the size of the span, and the factor turns a value into the displayed
    // number: 2e-5 * 1e6 shows as 20. Spans too large for G keep G, while spans too small for p,
    // and 0, get no prefix.
    const struct {
        double span;
        char16_t prefix;
        double factor;
    } prefixes[] = {{5e13, u'G', 1e-9}, {3e7, u'M', 1e-6}, {2e3, u'k', 1e-3}, {20, u' ', 1},
                    {2e-5, u'\u00b5', 1e6}, {2e-8, u'n', 1e9}, {2e-11, u'p', 1e12}, {1e-14, u' ', 1}, {0, u' ', 1}};
    for (const auto& p : prefixes) {
        BLAxis a;
        a.choosePrefix(p.span);
        EXPECT_EQ(a.prefix, QChar(p.prefix)) << p.span;
        EXPECT_EQ(a.factor, p.factor) << p.span;
    }
}

TEST(GraphPortAxes, FarRangeWithFineTicksPaintsQuickly)
{
    GraphPort port;
    port.resize(400, 300);
    // At a tick of 0.1 a range starting at a million lies ten million ticks away from zero.
    // Painting must start counting at the visible range, or the grab below would take far too
    // long.
    port.setRange(1e6, 0, 1e6 + 1, 1);
    port.computeTicInterval(1e6, 0, 1e6 + 1, 1);
    EXPECT_NEAR(port.area()->xAxis.tic, 0.1, 1e-12);
    EXPECT_EQ(port.tickLabels(true).size(), 10);
    QElapsedTimer t;
    t.start();
    port.grab();
    EXPECT_LT(t.elapsed(), 10000);
}

namespace {
// Sends a whole drag synchronously to the viewport, the widget that receives a scroll area's mouse
// input. As in real events, the move names no button but reports the left one as held, and the
// release reports none held.
void Drag(PlotArea* area, QPoint from, QPoint to, Qt::KeyboardModifiers mods)
{
    QWidget* vp = area->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, from, vp->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(vp, &press);
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(vp, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(vp, &release);
}
}  // namespace

TEST(GraphPortZoom, CtrlDragZoomsOnlyBeyondTenPixels)
{
    GraphPort port;
    port.resize(400, 300);
    port.show();
    port.setRange(0, -1, 10, 1);
    QSignalSpy zoomed(&port, &GraphPort::sigZoomed);
    // More than ten pixels in one direction are enough: 11 x 2 zooms, 8 x 8 does not. Without Ctrl
    // even 50 x 50 leaves the range alone.
    const struct {
        QPoint size;
        Qt::KeyboardModifiers mods;
        int zooms;
    } cases[] = {{{8, 8}, Qt::ControlModifier, 0}, {{11, 2}, Qt::ControlModifier, 1}, {{50, 50}, Qt::NoModifier, 0}};
    for (const auto& c : cases) {
        zoomed.clear();
        Drag(port.area(), QPoint(100, 100), QPoint(100, 100) + c.size, c.mods);
        EXPECT_EQ(zoomed.count(), c.zooms) << c.size.x() << "x" << c.size.y();
        // The rubber band must be gone after the release in every case, also when no zoom came of
        // it.
        EXPECT_EQ(port.area()->rubberBand, nullptr);
    }
}
