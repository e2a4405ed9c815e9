// The simulated KORV 5 USB with its probe selector of two probes in use, as a user sets it up:
// the second probe's tables beside the first's in the settings folder, before the start; after
// the start, two positions as the Configuration window's "Probe Selector" gives them, and the
// amplifier picked again in the Configuration window, whose start reads the selector.
#pragma once

#include "program/tests/ProgramRunKit.h"

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "app/ListBox.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>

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

}  // namespace ProbeSelectorKit
