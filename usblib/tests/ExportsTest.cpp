// The built shared library exports exactly the flat functions and classes of
// its interface: every dynamic symbol is listed from the file itself and must
// belong to an export family or an interface class; nothing of the internal
// layers, the standard library's instantiations or the classes' private helpers.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Defined global and weak symbols of the file's dynamic symbol table.
std::vector<std::string> DynamicSymbols(const char* file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (b.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, b.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr strings = section(sh.sh_link);
        for (size_t k = 1; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym s;
            std::memcpy(&s, b.data() + sh.sh_offset + k * sizeof s, sizeof s);
            const int bind = ELF64_ST_BIND(s.st_info);
            if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
                continue;
            names.emplace_back(b.data() + strings.sh_offset + s.st_name);
        }
    }
    return names;
}

std::string Demangle(const std::string& name)
{
    int status = 0;
    char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    std::free(d);
    return out;
}

// The class a demangled C++ symbol belongs to ("" when none).
std::string ClassOf(std::string d)
{
    for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for "})
        if (d.rfind(prefix, 0) == 0) {
            d = d.substr(std::strlen(prefix));
            const size_t nested = d.find("::");
            return d.substr(0, std::min(d.find('<'), nested));
        }
    const size_t end = d.find_first_of(":<(");
    if (end == std::string::npos || (d.compare(end, 2, "::") != 0 && d[end] != '<'))
        return "";
    return d.substr(0, end);
}

const char* const kFamilies[] = {
    "Dacq", "CBlock_", "OvikUsb_", "Cypress_", "Pic_EnterRelaymode", "Pic2_SetTransformer", "Query_Uint32",
    "OvikUsbDeviceStatePush_", "RiviviUSB_", "CMOSRivivi_", "Rivivi_GetCommand", "Rivivi_SetCommand",
    "DacCalibration_", "DigOutStimulator_", "PulseGenerator_", "PLIX3_", "PULVAR50x_", "Pulvar50xDownload_",
    "Pulvar50xStreaming_", "OvikMiscCommand_", "mkfilter", "FilterConfiguration_", "OvikBus_", "Pulvar50x_",
    "Ovulex_", "ClampAmp_",
    "Aerim40_"};

// The stimulus memory's data exports.
const std::set<std::string> kPatternExports = {
    "PulvarPrepareData",        "PulvarSendPreparedData", "PulvarClearAndSendPreparedData",
    "PulvarAppendPreparedData", "PulvarFreePreparedData", "PulvarSendRawWords",
    "PulvarCreateSideband",     "PulvarFreeSideband"};

const std::set<std::string> kClasses = {
    "COvikUsb", "COvikUsbDacq", "COvikUsbList", "COvikUsbListEntry", "DeviceId", "DriverVersion_t", "CUsbException",
    "COvikUsbFunction", "COvikUsbDeviceStatePush", "CHWInfo", "CDacqGroupChannelSelectionTemplate", "CRiviviDevice",
    "CRiviviUSBDevice", "CDacCalibrationFunction", "CDigOutStimulatorFunction", "CPulseGeneratorFunction",
    "CPLIX3Device", "CStimulusFunction", "CPulvar50xBasic", "CPulvar50xDownloadBasic", "CPulvar50xDownload",
    "CPulvar50xStreaming", "CFilterConfiguration", "CTrellFunction", "CRiviviAudioFunction",
    "CRiviviDigitalDataFunction", "CRiviviFeedbackFunction", "CWirelessBaseFunction", "CAerim40_Function",
    "CAerimClassicFunction", "COvikBus", "COvikBus_MotorControl", "COvikBus_Sensor", "COvikBus_TempSensor",
    "COvikBus_VoltageMode", "COvikBus_Extension", "COvikBus_XELORExtension", "COvulexStatusPollLoop",
    "COvulexDevice", "COvulexDacq", "CBrelamDevice", "CReadHexFile", "COvikUsbFactory",
    "CAerim40_StimulatorFunction"};

bool IsFlatExport(const std::string& name)
{
    if (kPatternExports.count(name))
        return true;
    for (const char* f : kFamilies)
        if (name.rfind(f, 0) == 0)
            return true;
    return false;
}

TEST(Exports, EveryDynamicSymbolBelongsToTheInterface)
{
    const std::vector<std::string> symbols = DynamicSymbols(OVIKUSB_LIBRARY_FILE);
    ASSERT_GT(symbols.size(), 500u) << "no dynamic symbol table read from " << OVIKUSB_LIBRARY_FILE;
    std::vector<std::string> stray;
    for (const std::string& s : symbols) {
        if (s.rfind("_Z", 0) != 0) {
            if (!IsFlatExport(s))
                stray.push_back(s);
            continue;
        }
        const std::string d = Demangle(s);
        if (!kClasses.count(ClassOf(d)))
            stray.push_back(d);
    }
    EXPECT_TRUE(stray.empty()) << "symbols outside the interface, first: " << stray.front() << " (" << stray.size()
                               << " in all)";
}

// The module bus offers 32 generic and module-item functions, 91 for motor
// controllers, 60 for sensor modules and 35 for the temperature-sensor,
// voltage-mode and extension modules.
TEST(Exports, ModuleBusFunctionsAreExactlyTheFamilysOwn)
{
    std::set<std::string> bus;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE))
        if (s.rfind("OvikBus_", 0) == 0)
            bus.insert(s);
    EXPECT_EQ(bus.size(), 218u);
    for (const char* name :
         {"OvikBus_GetUsb", "OvikBus_SetParameterEepromChannel", "OvikBus_GetHWRevisionEeprom",
          "OvikBus_GetMCSpeedUnitEeprom", "OvikBus_SetMCAxisRevisionEeprom", "OvikBus_StopMCMovement",
          "OvikBus_GetSensorPressureOffsetArray", "OvikBus_SensorStartSync", "OvikBus_Snarel_GetAdcValueL",
          "OvikBus_TactSwitch_SetDisplay", "OvikBus_GetTempSensorOffset", "OvikBus_SetVMMaxNegativeVoltageEeprom",
          "OvikBus_GetXELORExtensionSingleHeater", "OvikBus_SetExtensionLEDSwitch"})
        EXPECT_TRUE(bus.count(name)) << name;
    for (const char* name : {"OvikBus_GetADCsLoop", "OvikBus_GetSensorADCsLoop", "OvikBus_GetMCSpeedUnit",
                             "OvikBus_GetHWRevision", "OvikBus_GetMCPhaseShortCommand"})
        EXPECT_FALSE(bus.count(name)) << name;
}

// The automated instruments: 13 poll-loop functions, 6 of motion and 73 of
// parameters and supervision; the clamp amplifier: 77.
TEST(Exports, AutomatedInstrumentAndClampAmplifierFunctions)
{
    std::set<std::string> instrument, amplifier;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE)) {
        if (s.rfind("Ovulex_", 0) == 0)
            instrument.insert(s);
        if (s.rfind("ClampAmp_", 0) == 0)
            amplifier.insert(s);
    }
    EXPECT_EQ(instrument.size(), 92u);
    EXPECT_EQ(amplifier.size(), 77u);
    for (const char* name :
         {"Ovulex_CreateLoop", "Ovulex_GetTableError", "Ovulex_SendBroadCast", "Ovulex_GetCurrentPosition",
          "Ovulex_SetParameterForAxes", "Ovulex_GetErrorVoltage5V", "Ovulex_SetVoltageRs485BLimit",
          "Ovulex_SetMaxNoPressureWaitTime", "Ovulex_GetSearchReferenceFineAccel", "Ovulex_GetPhases"})
        EXPECT_TRUE(instrument.count(name)) << name;
    for (const char* name :
         {"ClampAmp_GetNIC_MS", "ClampAmp_Emu_SetCellPotential", "ClampAmp_UpdateDisplay", "ClampAmp_Table_Wait",
          "ClampAmp_CancelTableLoopAndStopTable", "ClampAmp_GetAllDigout", "ClampAmp_SetConfigurationBit"})
        EXPECT_TRUE(amplifier.count(name)) << name;
    for (const char* name : {"ClampAmp_SetSerialNumber", "ClampAmp_SetConfiguration", "ClampAmp_SetCompensation"})
        EXPECT_FALSE(amplifier.count(name)) << name;
}

TEST(Exports, CoreServicesUnderTheFamiliesNames)
{
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name :
         {"OvikUsb_VendorRequestOut", "OvikUsb_VendorRequestIn", "OvikUsb_hal_OpenPipe", "OvikUsb_hal_WritePipe",
          "OvikUsb_hal_ReadPipe", "OvikUsb_hal_ResetPipe", "OvikUsb_hal_ClosePipe", "OvikUsb_hal_GetDeviceDescriptor",
          "OvikUsb_GetNumDestinations", "OvikUsb_GetDestinationByPosition", "OvikUsb_GetDestinationByName",
          "OvikUsb_GetDestinationNameByPosition", "OvikUsb_GetDestinationName", "Pulvar50x_PrepareData",
          "Pulvar50x_SendPreparedData", "Pulvar50x_FreePrepareData", "_ZN15COvikBus_Sensor11GetADCsLoopEhhPtiRi"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

TEST(Exports, InterfaceEntriesAreThereAndHelpersAreNot)
{
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name :
         {"OvikUsb_ConnectByIdentifier", "OvikUsb_Disconnect", "OvikUsb_GetErrorText", "OvikUsb_ReadRegister",
          "OvikUsb_WriteRegister", "OvikUsb_UploadFirmware", "OvikUsb_GetDeviceIdList", "OvikUsb_GetStringDescriptor",
          "Cypress_Fiforeset", "Pic_EnterRelaymode", "Pic2_SetTransformer", "Query_Uint32", "Query_Uint32_by_Index",
          "OvikUsb_Usb_MultibootSelectImage", "mkfilter", "mkfilter_OVIK2_k", "mkfilter_normalize_scale_coeffs_int",
          "FilterConfiguration_SetFilterParameterOneSet", "FilterConfiguration_ResetHighpassFilter",
          "_ZN8COvikUsb7ConnectERK17COvikUsbListEntryj", "_ZN12COvikUsbListC1EiPFvPvP17COvikUsbListEntryES4_S0_",
          "_ZN13CUsbExceptionC1Ei",
          "_ZN15DriverVersion_t10AddVersionEjj20CFirmwareDestinationRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          "_ZN16COvikUsbFunctionC1EP8COvikUsb", "PULVAR50x_SetupTrigger", "PULVAR50x_Start", "PulvarPrepareData",
          "PulvarSendPreparedData", "PulvarCreateSideband", "Pulvar50xDownload_CreateLoop",
          "OvikUsbDeviceStatePush_StartPoll", "OvikMiscCommand_SerialSend", "PLIX3_SetEEpromPage",
          "_ZN17CStimulusFunction18PrepareAndSendDataEjPKiPKmij", "_ZN15CPulvar50xBasic9SendStartEj",
          "_ZN18CPulvar50xDownload18QueryTriggerstatusEv", "_ZN12CPLIX3DeviceC1Ev",
          "_ZN12CPLIX3Device13SetEEpromPageEjPaii", "PULVAR50x_Aerim40PULVARPrepareDataSync",
          "PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitch",
          "PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync",
          "PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitch",
          "PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync",
          "_ZN18CPulvar50xDownload19LegacyBurnDacOffsetEv", "_ZN18CPulvar50xDownload18LegacyGetDacOffsetEj",
          "_ZN18CPulvar50xDownload20LegacyResetDacOffsetEj", "_ZN18CPulvar50xDownload18LegacySetDacOffsetEji"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    for (const char* name :
         {"hal_SetDriver", "hal_OpenDevice", "hal_VendorRequestIn", "hal_IoControl", "dev_RefineRequestStatus",
          "dev_GetHeadstageId", "_ZN8platform10FlockMutex4LockEj", "LabelCalculator_Evaluate", "PulvarEncodeWords32",
          "Drevon_SetDacOffset", "_ZNK8COvikUsb4RootEv", "_ZN12COvikUsbList11MatchAndAddEPK13InterfacePath",
          "_ZN12COvikUsbDacq6OnDataEPvPhj",
          "_Z19PulvarEncodeWords32RK13PulvarPatternRK16PulvarCodeParamsjRSt6vectorIjSaIjEE",
          "_ZN8platform8Mailslot6CreateERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

// The wireless headstages: 31 functions, each one request of the receiver.
TEST(Exports, WirelessHeadstageFunctions)
{
    std::set<std::string> wireless;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE))
        if (s.rfind("Aerim40_", 0) == 0)
            wireless.insert(s);
    EXPECT_EQ(wireless.size(), 31u);
    for (const char* name : {"Aerim40_GetAvailableHeadstages", "Aerim40_GetStimulusParameters",
                             "Aerim40_SetDigitalStimulationTriggerSlope", "Aerim40_GetPicFirmwareType"})
        EXPECT_TRUE(wireless.count(name)) << name;
}

} // namespace
