// The panel set-up of the stimulus editor: every number box gets its format, range, step and
// unit once, after the level colours, so that the boxes accept exactly what the records may
// hold in the user's units.
#include "StimEditor/StimEdit.h"

#include "interfaces/HwInfo.h"
#include "StimEditor/StimEditForm.h"
#include "app/DragBox.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QSpinBox>

#include <limits>

namespace {

enum Format { Default, Integer, Fixed, Engineering };

struct BoxSetting {
    DragBox* StimEditForm::*box;
    Format format;
    int digits;   // fixed format only
    double lo, hi, step;   // step 0: left as the box has it
    const char* unit;      // nullptr: no suffix set
};

constexpr double kTop = std::numeric_limits<double>::max();
// Markers replaced by the interface's figures: the shortest interval and its frequency.
constexpr double kMinSI = -1, kMaxFreq = -2;

const BoxSetting kBoxes[] = {
    {&StimEditForm::sineAmpl, Default, 0, -20, 20, 0.001, "V"},
    {&StimEditForm::sineCycle, Default, 0, 0.01, kMaxFreq, 0.01, "Hz"},
    {&StimEditForm::actualFreq, Default, 0, 0, kMaxFreq, 0.01, "Hz"},
    // At least one point per cycle: the lock-in interval is the cycle divided by it.
    {&StimEditForm::pointsCycle, Integer, 0, 1, 1000000, 0, nullptr},
    {&StimEditForm::lockInSkipCycles, Integer, 0, 0, 9999, 0.01, nullptr},
    {&StimEditForm::lockInAvgCycles, Integer, 0, 1, 9999, 0, nullptr},
    {&StimEditForm::lockInTotCycles, Integer, 0, 0, 1000000, 0, nullptr},
    {&StimEditForm::lockInVrev, Default, 0, -10, 10, 0.001, "V"},
    {&StimEditForm::leakSize, Fixed, 0, -100, 100, 1, "%"},
    {&StimEditForm::leakHold, Default, 0, -99, 99.99, 0.001, "V"},
    {&StimEditForm::stLeakDelay, Default, 0, -100, 100, 0.001, "s"},
    {&StimEditForm::squarePosAmpl, Default, 0, -20, 20, 0.001, "V"},
    {&StimEditForm::squareNegAmpl, Default, 0, -20, 20, 0.001, "V"},
    {&StimEditForm::squareReqFreq, Default, 0, 0.01, kMaxFreq, 0.01, "Hz"},
    {&StimEditForm::squareActualFreq, Default, 0, 0, kMaxFreq, 0.01, "Hz"},
    {&StimEditForm::squarePointsCycle, Integer, 0, 1, 1000000, 0, nullptr},
    {&StimEditForm::squareBaseIncr, Default, 0, -20, 20, 0.001, "V"},
    {&StimEditForm::squareDurFactor, Fixed, 3, 0, 1, 0.001, nullptr},
    {&StimEditForm::sqLockInSkipCycles, Integer, 0, 0, 9999, 0, nullptr},
    {&StimEditForm::sqLockInAvgCycles, Integer, 0, 1, 9999, 0, nullptr},
    {&StimEditForm::sqLockInTotCycles, Integer, 0, 0, 1000000, 0, nullptr},
    {&StimEditForm::sqLockInVRev, Default, 0, -10, 10, 0.001, "V"},
    {&StimEditForm::chirpAmpl, Default, 0, -10, 10, 0.0001, "V"},
    {&StimEditForm::chirpStart, Engineering, 0, 0, 200000, 0.01, "Hz"},
    {&StimEditForm::chirpEnd, Engineering, 0, 0, 200000, 0.01, "Hz"},
    {&StimEditForm::chirpMinPoints, Fixed, 1, 2, kTop, 0.1, nullptr},
    {&StimEditForm::chirpSegPoints, Integer, 0, 0, 1000000, 1, nullptr},
    {&StimEditForm::chirpSkip, Integer, 0, 0, 9999, 1, nullptr},
    {&StimEditForm::StimEdit_Holding, Engineering, 0, -10, 10, 0.001, nullptr},
    {&StimEditForm::StimEdit_stSweepInt, Default, 0, 0, 1000, 0.001, "s"},
    {&StimEditForm::StimEdit_dataStartTime, Default, 0, 0, 120, kMinSI, "s"},
    {&StimEditForm::StimEdit_stSampleInt, Default, 0, kMinSI, 1000, kMinSI, "s"},
    {&StimEditForm::StimEdit_stFilterFactor, Default, 0, 0, 1000, 0.5, nullptr},
    {&StimEditForm::stSampleRate, Default, 0, 0.1, kMaxFreq, 100, "Hz"},
    {&StimEditForm::segScanrate, Default, 0, -1000, 1000, 0.001, "V/s"},
    {&StimEditForm::segDuration, Default, 0, 0, 1000, kMinSI, "s"},
    {&StimEditForm::segVoltage, Default, 0, -1, 1, 0.001, "V"},
    {&StimEditForm::chBreakLevel, Default, 0, -99, 99.99, 0, nullptr},
};

}  // namespace

void StimEdit::setUpPanels()
{
    applyLevelStyles();
    const double minSI = HwInfo::minSampleInterval();
    const auto figure = [minSI](double v) { return v == kMinSI ? minSI : v == kMaxFreq ? 1.0 / minSI : v; };
    for (const BoxSetting& b : kBoxes) {
        DragBox* box = (*ui).*(b.box);
        // A range that moves the value must not reach a record through the box's slot.
        const QSignalBlocker block(box);
        switch (b.format) {
        case Integer:
            box->setNumberMode(DragBox::Integer);
            break;
        case Fixed:
            box->setNumberMode(DragBox::Fixed);
            box->setMyDigits(b.digits);
            break;
        case Default:
        case Engineering:
            box->setNumberMode(DragBox::Engineering);
            break;
        }
        box->setRange(figure(b.lo), figure(b.hi));
        if (b.step != 0)
            box->setStepSize(figure(b.step));
        if (b.unit)
            box->setSuffix(QLatin1String(b.unit));
    }
    const QSignalBlocker b1(ui->StimEdit_stSweeps), b2(ui->stSampleRate);
    ui->StimEdit_stSweeps->setMaximum(100000);
    ui->stSampleRate->setValue(100);
}
