// A number typed over a number field in the running program on the simulated driver, as a
// user does it: Ctrl+A in the I/O control window's DA box, then the new value and Return. The
// board's DA output holds what was typed ("." and "-" included), and a value beyond the
// output's range is clamped to it with a notebook line, the box showing what the board holds.
// The program lives in a child process of the test (the program object lives once per process).
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/Boards.h"
#include "app/DragBox.h"
#include "app/DragEdit.h"
#include "devices/IOControl.h"
#include "program/Quellograph.h"
#include "tools/Notebook.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using namespace ProgramRunKit;

QString TypedDir() { return Env("QG_TYPED_DIR"); }
void TypedReport(const QString& key, const QString& value) { AppendReport(TypedDir(), key, value); }

QString NotebookText()
{
    Notebook* n = ProgramStart::program()->notebook();
    return n ? n->toPlainText() : QString();
}

// The texts typed after Ctrl+A, in this order.
const char* const kTyped[] = {"1.5", "-2.25", ".5", "20", "-3.125"};

// The DA code the simulated board holds for `volts` (3200 codes per volt, the 16-bit rail).
int Code(double volts) { return int(std::lround(std::max(-32768.0, std::min(32767.0, volts * 3200)))); }

}  // namespace

TEST(TypedValueRun, DISABLED_DaTypedOverTheSelection)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(TypedDir() + "/typed.dat", TypedDir());
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && Boards::State() != 2; })) << "the test pulse runs on";
        if (QAction* a = ProgramStart::program()->menuAction("Windows_IOControl"))
            a->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("IOControl"); })) << "the Windows menu opened no I/O control window";
        auto* io = qobject_cast<IOControl*>(Window("IOControl"));
        ASSERT_NE(io, nullptr);
        auto* box = io->findChild<DragBox*>("IOControl_Dac1");
        ASSERT_NE(box, nullptr);
        io->raise();
        io->activateWindow();
        WaitFor([io] { return QApplication::activeWindow() == io; }, 5000);
        TypedReport("range", QString::number(box->maximum() / box->guiFactor(), 'g', 10));
        for (size_t i = 0; i < std::size(kTyped); ++i) {
            const QString key = QStringLiteral("typed%1").arg(i);
            box->setFocus(Qt::MouseFocusReason);
            WaitFor([box] { return box->hasFocus(); }, 5000);
            const int linesBefore = NotebookText().count('\n');
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, QString::fromLatin1(kTyped[i]));
            TypedReport(key + "Text", box->dragEdit()->text());
            QTest::keyClick(box, Qt::Key_Return);
            // The board takes the value from the core thread: the box's value is what was asked.
            const double asked = box->value();
            const bool reached = WaitFor([asked] { return BoardSeam::Simulated().daLevel(1) == Code(asked); }, 10000);
            TypedReport(key + "Value", QString::number(asked, 'g', 10));
            TypedReport(key + "Board", QString::number(BoardSeam::Simulated().daLevel(1)));
            TypedReport(key + "Reached", reached ? "yes" : "no");
            // The window shows the value once the core has taken it.
            auto shown = [box] { return box->text().remove(box->suffix()).trimmed(); };
            WaitFor([&] { return std::fabs(shown().toDouble() - asked) < 1e-3; }, 5000);
            TypedReport(key + "Shown", shown());
            WaitFor([&] { return NotebookText().count('\n') > linesBefore; }, 3000);
            const QStringList lines = NotebookText().split('\n');
            TypedReport(key + "Noted", lines.mid(linesBefore).join(" / ").simplified());
        }
    });
}

TEST(TypedValueProgram, DaTypedAfterSelectAllReachesTheBoard)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_TYPED_DIR", dir.path());
    const Child c = RunChild("TypedValueRun.DISABLED_DaTypedOverTheSelection", home.path(), extra, 100000);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    auto r = ReadReport(dir.path());
    const double range = r["range"].toDouble();
    ASSERT_GT(range, 5) << "the DA box's range";
    for (size_t i = 0; i < std::size(kTyped); ++i) {
        const QString key = QStringLiteral("typed%1").arg(i);
        SCOPED_TRACE(kTyped[i]);
        const double typed = QString::fromLatin1(kTyped[i]).toDouble();
        const double wanted = std::max(-range, std::min(range, typed));
        EXPECT_TRUE(r[key + "Text"].startsWith(kTyped[i])) << "the field read " << r[key + "Text"].toStdString();
        EXPECT_NEAR(r[key + "Value"].toDouble(), wanted, 1e-9);
        EXPECT_EQ(r[key + "Board"].toInt(), Code(wanted)) << "the board's DA-1 holds another value";
        EXPECT_EQ(r[key + "Reached"], "yes");
        EXPECT_NEAR(r[key + "Shown"].toDouble(), wanted, 1e-3) << r[key + "Shown"].toStdString();
        if (std::fabs(typed) > range)
            EXPECT_TRUE(r[key + "Noted"].contains("out of range")) << r[key + "Noted"].toStdString();
        else
            EXPECT_FALSE(r[key + "Noted"].contains("out of range")) << r[key + "Noted"].toStdString();
    }
}
