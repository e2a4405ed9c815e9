// The simulated KORV 4-family amplifier's scale and C-fast tables in the settings folder, where
// the start-up looks for the files of the amplifier's serial number, as they come with a real one.
// The folder then holds what a first start puts there as well (the solution pool and the
// equations of the program's folder): a start finds files there and copies nothing itself.
#pragma once

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/Korv4State.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace AmplTablesKit {

// With `extendedStimRange` also the scale table of the extended stimulus range, which the
// amplifier loads when its stimulus-range switch goes on (the stimulus scale of that range, 1/2).
inline void PutSimulatedAmplifierTables(bool extendedStimRange = false)
{
    const QString folder = QDir::homePath() + "/Documents/YELM/Quellograph";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"DefSolutions.sol", "DefEquations.txt"})
        QFile::copy(QCoreApplication::applicationDirPath() + "/" + name, folder + "/" + name);
    AmplDescription& d = AmplTypes::Description();
    const std::string saved = d.CurrentSerial;
    std::snprintf(d.CurrentSerial, sizeof d.CurrentSerial, "%s", "000001");
    ScaleRecord r;
    Korv4State::DefaultScale(r);
    r.BoardVersion = 'T';
    uint8_t* image = nullptr;
    int32_t length = 0;
    Korv4Scale::ScaleToFileImage(r, image, length);
    auto put = [&](const QString& name) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(image), length);
    };
    put("SCALE-000001.KORV");
    if (extendedStimRange) {
        r.StimScale = 0.5;
        Korv4Scale::ScaleToFileImage(r, image, length);
        put("SCALE-000001_Ext.KORV");
    }
    std::snprintf(d.CurrentSerial, sizeof d.CurrentSerial, "%s", saved.c_str());
    CFastTable t;
    std::memset(&t, 0, sizeof t);
    Korv4Scale::CFastToFileImage(t, image, length);
    put("CFAST-000001.KORV");
}

}  // namespace AmplTablesKit
