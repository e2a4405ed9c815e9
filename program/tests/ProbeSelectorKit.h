// The simulated KORV 5 USB with its probe selector of two probes in use, as a user sets it up:
// the second probe's tables beside the first's in the settings folder, before the start; after
// the start, two positions as the Configuration window's "Probe Selector" gives them, and the
// amplifier picked again in the Configuration window, whose start reads the selector. And the
// Probe Selector window as a user opens and reads it.
#pragma once

#include "program/tests/ProgramRunKit.h"
#include "program/tests/ScreenArrangeKit.h"

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace ProbeSelectorKit {

inline void PutTheSecondProbesTables()
{
    const QString tables = QDir::homePath() + "/Documents/YELM/Quellograph";
    for (const char* word : {"SCALE", "CFAST"})
        ASSERT_TRUE(QFile::copy(tables + "/" + word + "-000001.KORV", tables + "/" + word + "-000001.KORV_2"));
}

inline void UseTwoProbes()
{
    using namespace ProgramRunKit;
    Settings::values().probes = 2;
    ConfigurationForm* form = OpenConfiguration();
    ASSERT_NE(form, nullptr);
    ListBox* list = form->Configuration_Amplifier;
    // The window fills its amplifier list after it shows.
    ASSERT_TRUE(WaitFor([list] { return list->findText("KORV 5 USB Amplifier") >= 0; })) << "no KORV 5 USB entry";
    const int usb = list->findText("KORV 5 USB Amplifier");
    ChooseEntry(list, usb);
    ASSERT_TRUE(WaitFor([] {
        return !QApplication::activeModalWidget() && AmplTypes::Description().ProbeCount == 2 &&
               KorvStorage::WorkingState().SelectorPosition == 1;
    })) << "the start did not set the selector up";
}

// ---------------------------------------------------------------- the Probe Selector window

// A control of the Probe Selector window by its key without the window's prefix ("SetProbe102").
template <class W = QWidget>
W* Control(QWidget* window, const char* name)
{
    return window ? window->findChild<W*>(QStringLiteral("ProbeSelector_") + QString::fromLatin1(name)) : nullptr;
}

// The window chosen from the Windows menu, as a user opens it, once it shows the switch of the
// probe `lastProbe` ("SetProbe102"); null (the failure said) otherwise.
inline QWidget* OpenTheWindow(const char* lastProbe)
{
    using namespace ProgramRunKit;
    if (!ScreenArrangeKit::ChooseFromWindowsMenu("Windows_ProbeSelector")) {
        ADD_FAILURE() << "no Probe Selector entry to choose in the Windows menu";
        return nullptr;
    }
    QWidget* w = nullptr;
    const bool shown = WaitFor([&w, lastProbe] {
        w = Window("ProbeSelector");
        QWidget* probe = Control(w, lastProbe);
        return w && w->isVisible() && probe && probe->isVisibleTo(w);
    });
    if (!shown) {
        ADD_FAILURE() << "the Probe Selector window did not show " << lastProbe;
        return nullptr;
    }
    return w;
}

// The shown controls of the window, by key without the prefix and with their texts
// ("SetProbe101=Probe 1"), sorted and joined by "|".
inline QString ShownControls(QWidget* w)
{
    QStringList shown;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        const QString key = c->objectName();
        if (!key.startsWith("ProbeSelector_") || !c->isVisibleTo(w))
            continue;
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(c))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(c))
            text = l->text();
        shown << key.mid(int(sizeof "ProbeSelector_" - 1)) + "=" + text.simplified();
    }
    shown.sort();
    return shown.join("|");
}

// The shown controls that are cut: not wholly inside the window, or smaller than their text or
// number needs by more than the two pixels the styles' estimates of their margins may be off.
// Empty when none is.
inline QString ClippedControls(QWidget* w)
{
    constexpr int kSlack = 2;
    QStringList cut;
    const QRect inside = w->rect();
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->objectName().startsWith("ProbeSelector_") || !c->isVisibleTo(w))
            continue;
        const QRect at(c->mapTo(w, QPoint(0, 0)), c->size());
        const QSize need = c->minimumSizeHint();
        if (!inside.contains(at) || c->width() + kSlack < need.width() || c->height() + kSlack < need.height())
            cut << c->objectName() + QString(" %1x%2 of %3x%4").arg(c->width()).arg(c->height())
                                         .arg(need.width()).arg(need.height());
    }
    return cut.join("|");
}

// Where the probes stand: the selector position of the live amplifier (1-based) as the core
// keeps it, the position the simulated selector was last switched to (0-based), the probe
// switches the window shows on and the number in its position field:
// "2;1;SetProbe102;2".
inline QString Standing(QWidget* w)
{
    using namespace ProgramRunKit;
    int position = -1, hardware = -2;
    OnCore([&] {
        position = KorvStorage::WorkingState().SelectorPosition;
        if (SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier())
            hardware = amp->selectorPosition(0);
    });
    QStringList on;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->objectName().startsWith("ProbeSelector_SetProbe") && b->isVisibleTo(w) && b->isChecked())
            on << b->objectName().mid(int(sizeof "ProbeSelector_" - 1));
    on.sort();
    auto* field = Control<DragBox>(w, "ActiveColumn");
    return QString("%1;%2;%3;%4").arg(position).arg(hardware).arg(on.join(",")).arg(field ? field->value() : -1);
}

// The activity of the probes of the first amplifier at `positions` positions, as the window's
// boxes show it and as the core keeps it (probe flags, then position flags): "10;10;10".
inline QString Activity(QWidget* w, int positions)
{
    using namespace ProgramRunKit;
    QString boxes, probes, columns;
    for (int j = 1; j <= positions; ++j) {
        auto* box = Control<QAbstractButton>(w, QString("ActProbe1%1").arg(j, 2, 10, QChar('0')).toLatin1().constData());
        boxes += box && box->isChecked() ? "1" : "0";
    }
    OnCore([&] {
        for (int j = 0; j < positions; ++j) {
            probes += ProbeTemplate::ProbeFlag(0, j) ? "1" : "0";
            columns += ProbeTemplate::PositionFlag(j) ? "1" : "0";
        }
    });
    return boxes + ";" + probes + ";" + columns;
}

// A click on the window's control `name`, as a user clicks it.
inline void Click(QWidget* w, const char* name)
{
    auto* c = Control<QAbstractButton>(w, name);
    ASSERT_NE(c, nullptr) << name;
    QTest::mouseClick(c, Qt::LeftButton);
}

// `what` of the window once it reads `expected`, else what it read last.
template <class F>
QString Awaited(F what, const QString& expected, int ms = 10000)
{
    QString now;
    ProgramRunKit::WaitFor([&] { return (now = what()) == expected; }, ms);
    return now;
}

}  // namespace ProbeSelectorKit
