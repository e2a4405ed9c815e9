// Values typed into the Amplifier window's fields in the running program, as a user types them:
// Ctrl+A over the shown number, the text, Return. A field shown in pF, µs, kHz or mV takes a
// number with a prefix as the quantity it names ("2.5p" is 2.5 pF, "5k" is 5 kHz, "2000 Hz" is
// 2 kHz), and a bare number in the unit it shows; a text that reads as no number is refused with
// a notebook line and the field keeps its value. No typed text changes another field. The
// values are read from the amplifier's own state through the window after the core took them.
#include "program/tests/ProgramRunKit.h"

#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "app/DragEdit.h"
#include "tools/Notebook.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace {

using namespace ProgramRunKit;

QString FieldsDir() { return Env("QG_FIELDS_DIR"); }

struct FieldCase {
    const char* field;  // the box's control key
    const char* typed;
    double wanted;      // in stored units (F, s, Hz, V); NAN: the text is refused
};

const FieldCase kCases[] = {
    {"Amplifier_CFastTot", "2.5p", 2.5e-12},
    {"Amplifier_CFastTot", "4", 4e-12},
    {"Amplifier_CFastTot", "1.5pF", 1.5e-12},
    {"Amplifier_CFastTau", "1.2u", 1.2e-6},
    {"Amplifier_CFastTau", "800n", 0.8e-6},
    {"Amplifier_Filter2", "5k", 5000},
    {"Amplifier_Filter2", "2000 Hz", 2000},
    {"Amplifier_Filter2", "3", 3000},
    {"Amplifier_VHold", "-20m", -0.02},
    {"Amplifier_VHold", "-35", -0.035},
    {"Amplifier_CFastTot", "-", NAN},
    {"Amplifier_Filter2", "e", NAN},
};

const char* const kFields[] = {"Amplifier_CFastTot", "Amplifier_CFastTau", "Amplifier_Filter2", "Amplifier_VHold",
                               "Amplifier_Ljunc", "Amplifier_Vzero"};

// The core has handled every event posted so far and the window thread has brought the fields
// in line with the core's items since: two rounds of its synchronisation.
void Settle()
{
    CoreCaughtUp();
    QSignalSpy synced(ProgramStart::program(), &ActionQueue::sigWasSynced);
    WaitFor([&synced] { return synced.count() >= 2; }, 5000);
}

QString NotebookText()
{
    Notebook* n = ProgramStart::program()->notebook();
    return n ? n->toPlainText() : QString();
}

}  // namespace

TEST(AmplifierFieldsRun, DISABLED_TypeIntoTheFields)
{
    RunProgram([] {
        StartWithoutHardwareToNewFile(FieldsDir() + "/fields.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring(); })) << "the test pulse runs on";
        if (!Shown("Amplifier"))
            ProgramStart::program()->menuAction("Windows_Amplifier")->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("Amplifier"); }));
        auto* window = qobject_cast<Amplifier*>(Window("Amplifier"));
        ASSERT_NE(window, nullptr);
        AmplifierForm* ui = window->form();
        ASSERT_TRUE(WaitFor([ui] { return ui->Amplifier_Filter2->isVisible() && ui->Amplifier_CFastTot->isVisible(); }));
        window->raise();
        window->activateWindow();
        auto box = [window](const char* key) { return window->findChild<DragBox*>(QLatin1String(key)); };
        auto type = [](DragBox* b, const QString& text) {
            b->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(b, text);
        };
        // A C-fast to time first: without one the amplifier shows no time constant (0 µs), and
        // the first C-fast brings the amplifier's own to the Tau field.
        type(box("Amplifier_CFastTot"), QStringLiteral("3"));
        QTest::keyClick(box("Amplifier_CFastTot"), Qt::Key_Return);
        for (size_t i = 0; i < std::size(kCases); ++i) {
            const FieldCase& c = kCases[i];
            const QString k = QStringLiteral("case%1-").arg(i);
            DragBox* b = box(c.field);
            ASSERT_NE(b, nullptr) << c.field;
            Settle();
            for (const char* f : kFields)
                if (DragBox* other = box(f))
                    AppendReport(FieldsDir(), k + "before-" + f, QString::number(other->value(), 'g', 10));
            const int linesBefore = NotebookText().count('\n');
            type(b, QString::fromUtf8(c.typed));
            AppendReport(FieldsDir(), k + "text", b->dragEdit()->text());
            QTest::keyClick(b, Qt::Key_Return);
            // The core takes the value and writes the amplifier's state back into the fields.
            Settle();
            for (const char* f : kFields)
                if (DragBox* other = box(f))
                    AppendReport(FieldsDir(), k + "after-" + f, QString::number(other->value(), 'g', 10));
            AppendReport(FieldsDir(), k + "shown", b->text());
            const QStringList lines = NotebookText().split('\n');
            AppendReport(FieldsDir(), k + "noted", lines.mid(linesBefore).join(" / ").simplified());
        }
    });
}

TEST(AmplifierFieldsProgram, TypedUnitsReachTheirFieldAloneAndAnUnreadableTextIsRefused)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_FIELDS_DIR", dir.path());
    const Child c = RunChild("AmplifierFieldsRun.DISABLED_TypeIntoTheFields", home.path(), extra, 100000);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    const ReportFile r(dir.path());
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const FieldCase& c = kCases[i];
        const QString k = QStringLiteral("case%1-").arg(i);
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\" (" + r(k + "text").toStdString() + " -> "
                     + r(k + "shown").toStdString() + ")");
        ASSERT_FALSE(r(k + "after-" + c.field).isEmpty()) << "the case did not run";
        const double before = r(k + "before-" + c.field).toDouble();
        const double after = r(k + "after-" + c.field).toDouble();
        if (std::isnan(c.wanted)) {
            EXPECT_DOUBLE_EQ(after, before) << "a refused text changed the field";
            EXPECT_TRUE(r(k + "noted").contains(QLatin1String("is not a number"))) << r(k + "noted").toStdString();
        } else {
            // The amplifier sets what its steps allow: within 2 % of what was typed.
            EXPECT_NEAR(after, c.wanted, 0.02 * std::fabs(c.wanted));
        }
        for (const char* f : kFields) {
            if (std::strcmp(f, c.field) == 0 || r(k + "before-" + f).isEmpty())
                continue;
            EXPECT_EQ(r(k + "after-" + f), r(k + "before-" + f)) << f << " changed";
        }
    }
}
