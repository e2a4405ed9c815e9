#pragma once
// What the program tests of the two-electrode amplifier share: the start on the simulated
// Vesk 40, the Amplifier window opened from the Windows menu, the panel's switches clicked,
// typing into a value box, recording the Control window's first sequence, the amplifier menu
// (AmplMenuKit.h), and reading the stored amplifier state
// of a series from the data file by the stored form's own offsets.
#include "program/tests/AmplMenuKit.h"
#include "program/tests/ProgramRunKit.h"

#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoPanel.h"
#include "app/DragBox.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QListView>

#include <cmath>
#include <cstring>
#include <utility>

namespace VeskRunKit {

using namespace ProgramRunKit;
using namespace AmplMenuKit;

inline Amplifier* AmplifierWindow() { return qobject_cast<Amplifier*>(Window("Amplifier")); }

// The Amplifier window from the Windows menu; the Vesk panel comes up in Tune.
inline void OpenTheAmplifierWindow()
{
    QAction* open = ProgramStart::program()->menuAction("Windows_Amplifier");
    ASSERT_NE(open, nullptr);
    if (!Shown("Amplifier"))
        open->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Amplifier") && VekoPanel::State().Tune; })) << "no Tune";
    QWidget* panel = Window("Amplifier")->findChild<QWidget*>("veskPanel");
    ASSERT_TRUE(panel && WaitFor([panel] { return panel->isVisible(); })) << "no Vesk panel in the Amplifier window";
}

// A click on one of the panel's switches ("Amplifier_TuneMode", "Amplifier_VCMode", ...).
inline void Click(const char* key)
{
    auto* button = Window("Amplifier")->findChild<QAbstractButton*>(key);
    ASSERT_NE(button, nullptr) << key;
    ASSERT_TRUE(WaitFor([button] { return button->isVisible() && button->isEnabled(); })) << key;
    QTest::mouseClick(button, Qt::LeftButton);
}

inline void Type(DragBox* box, const QString& text) { TypeAsUser(box, text); }

// A readout's number in its shown unit ("-60 mV", "-6.00e-08 A" and the like) in SI units.
inline double ReadoutValue(const QString& text)
{
    QString t = text.trimmed();
    double factor = 1;
    if (t.endsWith("mV")) {
        factor = 1e-3;
        t.chop(2);
    } else if (t.endsWith("V") || t.endsWith("A")) {
        t.chop(1);
    }
    t = t.trimmed();
    static const std::pair<QChar, double> kPrefixes[] = {
        {'p', 1e-12}, {'n', 1e-9}, {QChar(0xB5), 1e-6}, {'u', 1e-6}, {'m', 1e-3}, {'k', 1e3}};
    for (const auto& p : kPrefixes)
        if (t.endsWith(p.first)) {
            factor *= p.second;
            t.chop(1);
        }
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    return ok ? v * factor : std::nan("");
}

// The panel clamped in a clamp type as a user does it: Off, the clamp type, then Clamp.
inline void ClampIn(bool voltageClamp)
{
    Click("Amplifier_ClampOff");
    ASSERT_TRUE(WaitFor([] { return !VekoPanel::State().Tune && !VekoPanel::State().Clamp; })) << "Off";
    Click(voltageClamp ? "Amplifier_VCMode" : "Amplifier_CCMode");
    ASSERT_TRUE(WaitFor([voltageClamp] { return VekoPanel::State().VoltageClampType == voltageClamp; }));
    Click("Amplifier_ClampMode");
    ASSERT_TRUE(WaitFor([voltageClamp] {
        return VekoPanel::State().Clamp && VekoPanel::State().VoltageClampType == voltageClamp;
    })) << "not clamped";
}

inline TreeNode LastSeries()
{
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    TreeNode root = bundle && bundle->pulsTree() ? bundle->pulsTree()->rootNode() : nullptr;
    TreeNode group = root && Tree::childCount(root) > 0 ? Tree::lastChild(root) : nullptr;
    return group && Tree::childCount(group) > 0 ? Tree::lastChild(group) : nullptr;
}

// The sequence in row `row` of the Control window's list (the first by default), started as a
// user does.
inline void RecordASeries(int row = 0)
{
    QListView* list = SequenceList();
    ASSERT_TRUE(list && WaitFor([list] { return list->model() && list->model()->rowCount(list->rootIndex()) > 0; }));
    const auto idle = [] { return !PState::Acquiring() && !PState::Executing(); };
    ASSERT_TRUE(WaitFor(idle, 60000));
    const TreeNode before = LastSeries();
    ASSERT_TRUE(WaitFor([list, row] { return list->model()->rowCount(list->rootIndex()) > row; })) << "no row " << row;
    const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
    for (int tries = 0; tries < 5 && LastSeries() == before && !PState::Acquiring(); ++tries) {
        DoubleClickRow(list, index);
        WaitFor([before] { return PState::Acquiring() || LastSeries() != before; }, 4000);
    }
    ASSERT_TRUE(WaitFor([before, idle] { return LastSeries() && LastSeries() != before && idle(); }, 60000))
        << "no series recorded";
}

// The stored two-electrode state of the last series recorded in a data file: the bytes from
// the state tag "Veko_v9" on (the stored form starts with it).
inline QByteArray LastStoredVeskState(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = f.readAll();
    const int tag = bytes.lastIndexOf("Veko_v9");
    return tag < 112 ? QByteArray() : bytes.mid(tag - 112);
}

inline double DoubleAt(const QByteArray& b, int at)
{
    double v = 0;
    if (at >= 0 && at + 8 <= b.size())
        std::memcpy(&v, b.constData() + at, 8);
    return v;
}

}  // namespace VeskRunKit
