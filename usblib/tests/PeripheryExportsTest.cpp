// The DAC calibration, digital-out stimulator and pulse generator entries and
// their classes are exported by the built library.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(PeripheryExports, EntriesAndClassesAreExported)
{
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name :
         {"DacCalibration_GetDacOffset", "DacCalibration_SetDacOffset", "DacCalibration_BurnDacOffset",
          "DigOutStimulator_ClearChannel", "DigOutStimulator_SendChannelData", "DigOutStimulator_GetNumberOfChannels",
          "DigOutStimulator_GetGlobalRepeat", "DigOutStimulator_SetGlobalRepeat",
          "DigOutStimulator_GetStartTriggerSlope", "DigOutStimulator_SetStartTriggerSlope",
          "DigOutStimulator_GetStopTriggerSlope", "DigOutStimulator_SetStopTriggerSlope",
          "DigOutStimulator_PrepareChannelData", "DigOutStimulator_FreePreparedData", "PulseGenerator_GetPeriod",
          "PulseGenerator_SetPeriod", "PulseGenerator_GetPulseLength", "PulseGenerator_SetPulseLength",
          "PulseGenerator_GetModeSelect", "PulseGenerator_SetModeSelect", "_ZN23CDacCalibrationFunctionC1EP8COvikUsb",
          "_ZN25CDigOutStimulatorFunction18PrepareChannelDataEPKiPKmiPPhPiPS6_PPmS6_",
          "_ZN23CPulseGeneratorFunction13SetModeSelectEi24PulseGenerator_Mode_Enumi"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

} // namespace
