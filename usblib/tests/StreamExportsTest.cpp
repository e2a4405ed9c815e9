// The streaming, array-family and hardware-information exports are in the
// built library; the read loop and ring queue stay internal.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(StreamExports, PublicEntriesOnly)
{
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name :
         {"DacqCreate", "DacqDestroy", "DacqInit", "DacqSetFilename", "DacqClearBuffers", "DacqStartLoop",
          "DacqStopLoop", "CBlock_Init", "CBlock_AddQueue", "CBlock_AddChannel", "CBlock_GetChannel",
          "CBlock_GetNumberOfQueues", "CBlock_GetNumberOfAvailFrames", "CBlock_GetNumberOfAvailFramesQueue",
          "CBlock_ReadFrames", "CBlock_SetQueueSize", "CBlock_SetQueueSizeAll", "CBlock_UpdateQueueSize",
          "CBlock_SetCheckChecksum", "CBlock_GetCheckChecksum", "CBlock_SetCommonThreshold", "RiviviUSB_GetGain",
          "RiviviUSB_GetResolutionPerDigit", "RiviviUSB_SetVoltageRangeInMicroVolt", "RiviviUSB_GetGroupID",
          "CMOSRivivi_GetGroupUnit", "Rivivi_GetCommand", "Rivivi_SetCommand", "RiviviUSB_Start",
          "_ZN12COvikUsbDacq9StartDacqEiiiij", "_ZN16CRiviviUSBDeviceC1Ev", "_ZN13CRiviviDevice14CreateInstanceE15OvikBusTypeEnum",
          "_ZN7CHWInfo14GetSampleRatesEv",
          "_ZN34CDacqGroupChannelSelectionTemplateI20DacqGroupChannelEnumE10GetGroupIDEjj"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    for (const char* name : {"hal_StartReadLoop", "hal_StopReadLoop", "hal_PostLoopMessage", "RingQueue_Create",
                             "RingQueue_Write", "dev_DacqFeedPacket", "dev_GetAudioChannelCount"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

} // namespace
