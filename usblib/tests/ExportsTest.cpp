// The built shared library exports the flat functions and classes, and nothing
// of its internal layers.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

struct Library {
    Library() : handle(dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    void* handle;
};

TEST(Exports, FlatFunctionsAndClassesOnly)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name :
         {"OvikUsb_ConnectByIdentifier", "OvikUsb_Disconnect", "OvikUsb_GetErrorText", "OvikUsb_ReadRegister",
          "OvikUsb_WriteRegister", "OvikUsb_UploadFirmware", "OvikUsb_GetDeviceIdList", "OvikUsb_GetStringDescriptor",
          "Cypress_Fiforeset", "Pic_EnterRelaymode", "Pic2_SetTransformer", "Query_Uint32", "Query_Uint32_by_Index",
          "OvikUsb_Usb_MultibootSelectImage", "hal_SetDriver", "mkfilter", "mkfilter_OVIK2_k",
          "mkfilter_normalize_scale_coeffs_int", "FilterConfiguration_SetFilterParameterOneSet",
          "FilterConfiguration_ResetHighpassFilter",
          "_ZN8COvikUsb7ConnectERK17COvikUsbListEntryj", "_ZN12COvikUsbListC1EiPFvPvP17COvikUsbListEntryES4_S0_",
          "_ZN13CUsbExceptionC1Ei", "_ZN15DriverVersion_t10AddVersionEjj20CFirmwareDestinationRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          "_ZN16COvikUsbFunctionC1EP8COvikUsb", "PULVAR50x_SetupTrigger", "PULVAR50x_Start", "PulvarPrepareData",
          "PulvarSendPreparedData", "PulvarCreateSideband", "Pulvar50xDownload_CreateLoop",
          "OvikUsbDeviceStatePush_StartPoll", "OvikMiscCommand_SerialSend", "PLIX3_SetEEpromPage",
          "_ZN17CStimulusFunction18PrepareAndSendDataEjPKiPKmij", "_ZN15CPulvar50xBasic9SendStartEj",
          "_ZN18CPulvar50xDownload18QueryTriggerstatusEv", "_ZN12CPLIX3DeviceC1Ev", "_ZN12CPLIX3Device13SetEEpromPageEjPaii"})
        EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
    for (const char* name : {"hal_OpenDevice", "hal_VendorRequestIn", "hal_IoControl", "dev_RefineRequestStatus",
                             "dev_GetHeadstageId", "_ZN8platform10FlockMutex4LockEj",
                             "LabelCalculator_Evaluate", "PulvarEncodeWords32", "_Z19PulvarEncodeWords32RK13PulvarPatternRK16PulvarCodeParamsjRSt6vectorIjSaIjEE",
                             "_ZN8platform8Mailslot6CreateERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"})
        EXPECT_EQ(dlsym(lib.handle, name), nullptr) << name;
}

} // namespace
