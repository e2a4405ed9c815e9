// The DAC calibration, digital-out stimulator, pulse generator and streaming-mode
// entries and their classes are exported by the built library; the streaming
// loop's inner steps are not.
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
          "_ZN23CPulseGeneratorFunction13SetModeSelectEi24PulseGenerator_Mode_Enumi",
          "Pulvar50xStreaming_CreateStreamingLoop", "Pulvar50xStreaming_DestroyStreamingLoop",
          "Pulvar50xStreaming_Init", "Pulvar50xStreaming_SetupTrigger", "Pulvar50xStreaming_StartLoop",
          "Pulvar50xStreaming_StopLoop", "Pulvar50xStreaming_ProcessBuffers", "Pulvar50xStreaming_EnqueueData",
          "Pulvar50xStreaming_EnqueueSyncout", "Pulvar50xStreaming_GetDataQueueSpace",
          "Pulvar50xStreaming_GetSyncoutQueueSpace", "Pulvar50xStreaming_GetCurrentRate",
          "Pulvar50xStreaming_GetFramesBuffered", "Pulvar50xStreaming_GetFramesDone",
          "Pulvar50xStreaming_GetDisplayBuffer", "Pulvar50xStreaming_GetUserData", "Pulvar50xStreaming_SetUserData",
          "_ZNK19CPulvar50xStreaming9StartLoopEv"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    for (const char* name : {"_Z22PulvarStreamFillPacketP22Pulvar50xStreamingLoopPhj",
                             "_Z24PulvarStreamDecodeReportP22Pulvar50xStreamingLoopPKhjj"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

} // namespace
