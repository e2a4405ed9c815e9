/*
 * Builds the control group from top to bottom in one grid. Small helpers create each widget as a
 * child of the group, name it and give it its size, and Build puts it into a cell of the current
 * row. No pointers are kept: other code can find a widget only by its object name, so the key
 * strings are the interface of this panel. Lists stay empty and numbers get no range or value
 * here.
 */
#include "amplifier/windows/VeskPanelForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace VeskPanelForm {
namespace {

using SP = QSizePolicy;

// The parent owns the new widget. The key gets the dialog's prefix, so "Vpel" becomes
// "Amplifier_Vpel"; changing a key breaks every lookup by that name.
template <class W>
W* Make(QWidget* parent, const char* key)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1("Amplifier_") + QString::fromLatin1(key));
    return w;
}

// The width can grow with the text or the layout, while the height stays fixed so that the rows
// remain even.
QToolButton* Button(QWidget* p, const char* key, const char* text)
{
    auto* b = Make<QToolButton>(p, key);
    b->setText(QString::fromLatin1(text));
    b->setMinimumSize(56, 22);
    b->setSizePolicy(SP::Preferred, SP::Fixed);
    return b;
}

// A mode button: the switch and its caption beside it.
void Mode(QGridLayout* grid, QWidget* p, const char* key, const char* text, int row, int column)
{
    // Equal minimum and maximum sizes pin the switch at 44 x 18. With the caption it takes two
    // columns: Tune at 0 fills 0 and 1, so Clamp starts at 2 and the next free column is 4.
    auto* t = Make<ToggleButton>(p, key);
    t->setSizePolicy(SP::Fixed, SP::Fixed);
    t->setMinimumSize(44, 18);
    t->setMaximumSize(44, 18);
    grid->addWidget(t, row, column);
    auto* l = new QLabel(QString::fromLatin1(text), p);
    // Named without the "Amplifier_" prefix, for example "TuneModeLabel", so the caption does not
    // look like a control key.
    l->setObjectName(QString::fromLatin1(key) + QStringLiteral("Label"));
    grid->addWidget(l, row, column + 1);
}

// The framed form is for readouts such as "RpelValue": the box and the minimum size keep an empty
// one visible as a field.
QLabel* Label(QWidget* p, const char* key, const char* text, bool framed = false)
{
    auto* l = Make<QLabel>(p, key);
    l->setText(QString::fromUtf8(text));
    if (framed) {
        l->setFrameShape(QFrame::Box);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumSize(70, 20);
    }
    return l;
}

DragBox* Number(QWidget* p, const char* key)
{
    auto* d = Make<DragBox>(p, key);
    d->setMinimumSize(80, 22);
    // Lets the box take the keyboard both by Tab and by a click, so that a value can be typed.
    d->setFocusPolicy(Qt::StrongFocus);
    return d;
}

ListBox* List(QWidget* p, const char* key)
{
    auto* l = Make<ListBox>(p, key);
    l->setMinimumSize(90, 22);
    l->setSizePolicy(SP::Preferred, SP::Fixed);
    return l;
}

QCheckBox* Check(QWidget* p, const char* key, const char* text)
{
    auto* c = Make<QCheckBox>(p, key);
    c->setText(QString::fromLatin1(text));
    return c;
}

}  // namespace

// The group belongs to parent, and so do its widgets through it; with a null parent the caller
// owns the returned group. The option widgets do not exist at all when option is false, so code
// looking them up by name must expect null.
QWidget* Build(QWidget* parent, bool option)
{
    auto* g = new QGroupBox(parent);
    g->setObjectName(QStringLiteral("veskPanel"));
    g->setTitle(QStringLiteral("Vesk40"));
    auto* grid = new QGridLayout(g);
    grid->setObjectName(QStringLiteral("veskGridLayout"));
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    // The current grid row. It is raised before each new row rather than after, so leaving out an
    // optional row leaves no gap. Columns run from 0 to 4.
    int r = 0;
    Mode(grid, g, "TuneMode", "Tune", r, 0);
    Mode(grid, g, "ClampMode", "Clamp", r, 2);
    grid->addWidget(Button(g, "ClampOff", "Off"), r, 4);
    ++r;
    Mode(grid, g, "VCMode", "Voltage Clamp", r, 0);
    Mode(grid, g, "CCMode", "Current Clamp", r, 2);
    grid->addWidget(Label(g, "HighVoltage", "HV", true), r, 4);
    ++r;
    grid->addWidget(Label(g, "CurrFilterH", "Current Filter"), r, 0);
    grid->addWidget(List(g, "CurrFilter"), r, 1);
    ++r;
    grid->addWidget(Button(g, "ZeroVpel", "V-pel"), r, 0);
    grid->addWidget(Number(g, "Vpel"), r, 1);
    grid->addWidget(Button(g, "Rpel", "R-pel"), r, 2);
    grid->addWidget(Label(g, "RpelValue", "", true), r, 3);
    grid->addWidget(Check(g, "RpelTrack", "Track"), r, 4);
    ++r;
    grid->addWidget(Button(g, "ZeroVcel", "V-cel"), r, 0);
    grid->addWidget(Number(g, "Vcel"), r, 1);
    grid->addWidget(Button(g, "Rcel", "R-cel"), r, 2);
    grid->addWidget(Label(g, "RcelValue", "", true), r, 3);
    grid->addWidget(Check(g, "RcelTrack", "Track"), r, 4);
    ++r;
    // The switch's caption "E" fills column 1, which is why the controller's list begins at column
    // 2.
    Mode(grid, g, "EnableVcel", "E", r, 0);
    grid->addWidget(List(g, "ClampCtrlMode"), r, 2);
    grid->addWidget(Number(g, "ClampCtrlGain"), r, 3);
    grid->addWidget(Number(g, "ClampCtrlTau"), r, 4);
    // The offset gets a row of its own, below the Tau box in column 4, and moves all later rows
    // down by one.
    if (option) {
        ++r;
        grid->addWidget(Number(g, "ClampCtrlOffset"), r, 4);
    }
    ++r;
    grid->addWidget(Label(g, "CompCtrlH", "Comp. Controller"), r, 0);
    grid->addWidget(List(g, "CompCtrlMode"), r, 1);
    grid->addWidget(Label(g, "CompCtrlGainH", "Gain"), r, 2);
    grid->addWidget(Number(g, "CompCtrlGain"), r, 3);
    ++r;
    grid->addWidget(Label(g, "CompCtrlTauH", "Tau"), r, 2);
    grid->addWidget(Number(g, "CompCtrlTau"), r, 3);
    ++r;
    grid->addWidget(Button(g, "ZeroVcomp", "V-comp"), r, 0);
    grid->addWidget(Number(g, "Vcomp"), r, 1);
    grid->addWidget(Button(g, "Rcomp", "R-comp"), r, 2);
    grid->addWidget(Label(g, "RcompValue", "", true), r, 3);
    grid->addWidget(Check(g, "RcompTrack", "Track"), r, 4);
    ++r;
    grid->addWidget(Button(g, "EnableVcomp", "E"), r, 0);
    grid->addWidget(Label(g, "CompScaleH", "Scale"), r, 1);
    grid->addWidget(Number(g, "CompScale"), r, 2);
    grid->addWidget(Number(g, "CompScaleOffset"), r, 3);
    ++r;
    grid->addWidget(Label(g, "CompSourceH", "Source"), r, 0);
    grid->addWidget(List(g, "CompSource"), r, 1);
    grid->addWidget(Label(g, "CompCtrlOffsetH", "Ctrl. Offset"), r, 2);
    grid->addWidget(Number(g, "CompCtrlOffset"), r, 3);
    ++r;
    grid->addWidget(Label(g, "ModeH", "V Monitor"), r, 0);
    grid->addWidget(List(g, "VcompMon"), r, 1);
    ++r;
    grid->addWidget(Button(g, "VekoReset", "Reset"), r, 0);
    grid->addWidget(Button(g, "Clear", "Clear"), r, 1);
    // Without the option column 2 stays empty; the State button keeps column 3 either way.
    if (option)
        grid->addWidget(Button(g, "ClampAuto", "Auto"), r, 2);
    grid->addWidget(Button(g, "PrintState", "State"), r, 3);
    // The service rows below exist only with the option, so the plain panel ends here.
    if (!option)
        return g;
    ++r;
    // Both lists span two columns, 0 to 1 and 2 to 3, which leaves column 4 for the check box.
    grid->addWidget(List(g, "MuxList"), r, 0, 1, 2);
    grid->addWidget(List(g, "TestStim"), r, 2, 1, 2);
    grid->addWidget(Check(g, "DebugWrite", "Debug Write"), r, 4);
    ++r;
    grid->addWidget(Label(g, "TCShiftH", "Shift"), r, 0);
    grid->addWidget(Number(g, "TCShift"), r, 1);
    grid->addWidget(Label(g, "TCScaleH", "Scale"), r, 2);
    grid->addWidget(Number(g, "TCScale"), r, 3);
    ++r;
    grid->addWidget(Number(g, "TCAmp1"), r, 0);
    grid->addWidget(Number(g, "TCTau1"), r, 1);
    grid->addWidget(Number(g, "TCAmp2"), r, 2);
    grid->addWidget(Number(g, "TCTau2"), r, 3);
    return g;
}

}  // namespace VeskPanelForm
