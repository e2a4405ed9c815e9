// The built shared library exports exactly the flat functions and classes of
// its interface: every dynamic symbol is listed from the file itself and must
// belong to an export family or an interface class; nothing of the internal
// layers, the standard library's instantiations or the classes' private helpers.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Defined global and weak symbols of the file's dynamic symbol table; with
// `cFunctionsOnly`, only the functions exported under a plain C name.
std::vector<std::string> DynamicSymbols(const char* file, bool cFunctionsOnly = false)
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
            const char* name = b.data() + strings.sh_offset + s.st_name;
            if (cFunctionsOnly && (ELF64_ST_TYPE(s.st_info) != STT_FUNC || std::strncmp(name, "_Z", 2) == 0))
                continue;
            names.emplace_back(name);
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
    "CPgaDevice", "CRadioControledDevices", "CRuzel_GenDevice", "CTolvaneDevice",
    "COvulexDevice", "COvulexDacq", "CBrelamDevice", "CReadHexFile", "COvikUsbFactory",
    "CBraskoValveControllerDevice", "CBraskoValveControllerDeviceTesterFunction", "CALAVC3Device",
    "CBraskoUssingDevice", "CBraskoUssingFunction", "CTERDevice", "CDrevonDevice",
    "CRIVIVI900x256Function",
    "CIntanRivivi_Function",
    "CMultiwellDevice", "CMultiwellOptoStimFunction",
    "CQUORLFunction",
    "CCMOSRivivi_Function", "CCMOSRiviviDevice",
    "CFluidControlDevice", "CPIDControlDevice", "CHELVODevice", "CKELVODevice", "CTIROXFunction", "CTIROXDevice",
    "CTIRAX_Function", "CTIRAX_Device", "CProgramPressureCurve",
    "CRiviviCleanDevice", "CRiviviCoatDevice", "CRiviviImpedanceDevice", "CRiviviSwitchDevice", "CChannelTestDevice",
    "CSw2to64Device", "CVelmarDevice", "CPositionImpDevice", "CMultiBatteryChargerDevice", "CExternDTesterDevice",
    "CExternBCTester",
    "CAerim40_StimulatorFunction",
    "CGenericDevelopDevice", "CTEERFunction", "CSerialPort", "CSkavlinDevice", "COvulexFluidDevice",
    "CEncapsulatorDevice", "COvulexStatorDevice", "COvulexInjectDevice", "CTEERMachineDevice", "COvulex5Device",
    "COvulex_XELORTemp_Function", "COvulex_XELORProgram_Function", "CXELORDevice", "CMeasureTableDevice",
    "CVezovAvirerDevice", "CTIRAXDevice", "CMARBODevice", "CMARBODacq",
    "COvik_CardDevice"};

// The flat functions of the instrument families, by prefix, with the number
// each family offers. A name counts for the longest prefix it begins with, so
// that the valve controller's tester is not the valve controller's and the
// multiwell's opto-stimulation is not the multiwell's.
const std::pair<const char*, size_t> kFamilyCounts[] = {
    {"OvikBus_", 218},
    {"Ovulex_", 110},
    {"ClampAmp_", 77},
    {"Aerim40_", 31},
    {"CMOSRivivi_", 39},
    {"CMOSPULVAR_", 5},
    {"IntanRivivi_", 11},
    {"QUORL_", 34},
    {"RiviviUsb_Feedback", 19},
    {"Multiwell_", 12},
    {"MultiwellOptoStim_", 14},
    {"RIVIVI900x256_", 2},
    {"FluidControl_", 17},
    {"PidControl_", 73},
    {"TIROX_", 18},
    {"TIRAX_", 30},
    {"ProgramPressureCurve_", 6},
    {"BraskoValveController_", 54},
    {"BraskoValveControllerDeviceTester_", 7},
    {"BraskoUssing_", 29},
    {"TER_", 3},
    {"Drevon_", 19},
    {"Ovik_Card_", 51},
    {"RiviviClean_", 13},
    {"RiviviCoat_", 19},
    {"RiviviImpedance_", 7},
    {"RiviviSwitch_", 3},
    {"ChannelTest_", 4},
    {"SW2TO64_", 7},
    {"Velmar_", 2},
    {"PositionImp_", 8},
    {"MultiBatteryCharger_", 20},
    {"ExternDTester_", 4},
    {"ExternBCTester_", 2},
    {"GenericDevice_", 2},
    {"GilsonBridge_", 4},
    {"TEER_", 21},
    {"Skavlin_", 10},
    {"PGA_", 11},
    {"RadioControledDevices_", 7},
    {"DrazometStimulator_", 16},
    {"Ruzel_Gen_", 1},
    {"Tolvane_", 2},
    {"Nevrast_", 6},
};

// The acquisition core's own flat functions: its families and the forwarders
// it keeps for older callers.
const char* const kCoreFamilies[] = {
    "Dacq", "CBlock_", "OvikUsb_", "Cypress_", "Pic_EnterRelaymode", "Pic2_SetTransformer", "Query_Uint32",
    "OvikUsbDeviceStatePush_", "RiviviUSB_", "CMOSRivivi_", "Rivivi_GetCommand", "Rivivi_SetCommand",
    "DacCalibration_", "DigOutStimulator_", "PulseGenerator_", "PLIX3_", "PULVAR50x_", "Pulvar50xDownload_",
    "Pulvar50xStreaming_", "OvikMiscCommand_", "mkfilter", "FilterConfiguration_", "Pulvar50x_"};

// The family prefix of `name` ("" when it has none).
std::string FamilyOf(const std::string& name)
{
    std::string best;
    for (const auto& [prefix, count] : kFamilyCounts) {
        (void)count;
        if (name.rfind(prefix, 0) == 0 && std::strlen(prefix) > best.size())
            best = prefix;
    }
    return best;
}

bool IsFlatExport(const std::string& name)
{
    if (kPatternExports.count(name) || !FamilyOf(name).empty())
        return true;
    for (const char* f : kCoreFamilies)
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

// Each family offers exactly its own number of flat functions, 1,048 in all;
// any other flat function is the acquisition core's.
TEST(Exports, EachFamilyOffersExactlyItsNumberOfFunctions)
{
    std::map<std::string, size_t> counts;
    std::vector<std::string> stray;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE)) {
        if (s.rfind("_Z", 0) == 0)
            continue;
        const std::string family = FamilyOf(s);
        if (!family.empty())
            ++counts[family];
        else if (!IsFlatExport(s))
            stray.push_back(s);
    }
    size_t total = 0;
    for (const auto& [prefix, count] : kFamilyCounts) {
        EXPECT_EQ(counts[prefix], count) << prefix;
        total += counts[prefix];
    }
    EXPECT_EQ(total, 1048u);
    EXPECT_TRUE(stray.empty()) << "flat functions of no family, first: " << stray.front() << " (" << stray.size()
                               << " in all)";
}

// A caller makes the device objects of every kind itself, so each device
// class exports a constructor; the Gilson device, the peristaltic pump and the
// Nevrast device are reached only through their owners and export nothing.
TEST(Exports, EveryDeviceClassExportsAConstructor)
{
    std::set<std::string> constructed, classes;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE)) {
        if (s.rfind("_Z", 0) != 0)
            continue;
        const std::string d = Demangle(s);
        const std::string c = ClassOf(d);
        classes.insert(c);
        if (!c.empty() && d.rfind(c + "::" + c + "(", 0) == 0)
            constructed.insert(c);
    }
    for (const char* name :
         {"CGenericDevelopDevice", "COvikUsbFactory", "CVelmarDevice", "CPositionImpDevice",
          "CBraskoValveControllerDevice", "CPIDControlDevice", "CRadioControledDevices", "CSerialPort",
          "CMultiwellDevice", "CCMOSRiviviDevice", "CBraskoUssingDevice", "CMARBODacq", "COvik_CardDevice",
          "CDrevonDevice", "CTERDevice", "CPgaDevice", "CHELVODevice", "CKELVODevice", "CFluidControlDevice",
          "CSkavlinDevice", "CRiviviSwitchDevice", "CRiviviImpedanceDevice", "CChannelTestDevice", "CSw2to64Device",
          "CTolvaneDevice", "COvulexDevice", "COvulexStatorDevice", "CTEERMachineDevice", "COvulexDacq",
          "COvulex5Device", "COvulexFluidDevice", "COvulexInjectDevice", "CBrelamDevice", "CVezovAvirerDevice",
          "CEncapsulatorDevice", "CMeasureTableDevice", "CXELORDevice", "CMARBODevice", "CTIRAXDevice",
          "CTIRAX_Device", "CRuzel_GenDevice", "CExternBCTester", "CExternDTesterDevice", "CRiviviCleanDevice",
          "CRiviviCoatDevice", "CMultiBatteryChargerDevice", "CTIROXDevice", "CALAVC3Device"})
        EXPECT_TRUE(constructed.count(name)) << name;
    for (const char* name : {"CGilsonDevice", "CPeristaliticPumpDevice", "CNevrastDevice"})
        EXPECT_FALSE(classes.count(name)) << name;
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
// parameters and supervision, and 18 of the XELOR; the clamp amplifier: 77.
TEST(Exports, AutomatedInstrumentAndClampAmplifierFunctions)
{
    std::set<std::string> instrument, amplifier;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE)) {
        if (s.rfind("Ovulex_", 0) == 0)
            instrument.insert(s);
        if (s.rfind("ClampAmp_", 0) == 0)
            amplifier.insert(s);
    }
    EXPECT_EQ(instrument.size(), 110u);
    EXPECT_EQ(amplifier.size(), 77u);
    for (const char* name :
         {"Ovulex_CreateLoop", "Ovulex_GetTableError", "Ovulex_SendBroadCast", "Ovulex_GetCurrentPosition",
          "Ovulex_SetParameterForAxes", "Ovulex_GetErrorVoltage5V", "Ovulex_SetVoltageRs485BLimit",
          "Ovulex_SetMaxNoPressureWaitTime", "Ovulex_GetSearchReferenceFineAccel", "Ovulex_GetPhases",
          "Ovulex_XELORTemp_GetSollTemp", "Ovulex_XELORTemp_SetMaxPower", "Ovulex_XELORProgram_SetValve2",
          "Ovulex_XELORProgram_GetState", "Ovulex_XELORProgram_Start"})
        EXPECT_TRUE(instrument.count(name)) << name;
    for (const char* name :
         {"ClampAmp_GetNIC_MS", "ClampAmp_Emu_SetCellPotential", "ClampAmp_UpdateDisplay", "ClampAmp_Table_Wait",
          "ClampAmp_CancelTableLoopAndStopTable", "ClampAmp_GetAllDigout", "ClampAmp_SetConfigurationBit"})
        EXPECT_TRUE(amplifier.count(name)) << name;
    for (const char* name : {"ClampAmp_SetSerialNumber", "ClampAmp_SetConfiguration", "ClampAmp_SetCompensation"})
        EXPECT_FALSE(amplifier.count(name)) << name;
}

// The valve controllers, the Ussing system, the TER device and the potentiostat.
TEST(Exports, ValveUssingTerAndPotentiostatFunctions)
{
    std::map<std::string, size_t> counts;
    const char* const prefixes[] = {"BraskoValveController_", "BraskoValveControllerDeviceTester_", "BraskoUssing_",
                                    "TER_", "Drevon_"};
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE))
        for (const char* p : prefixes)
            if (s.rfind(p, 0) == 0 && !(std::strcmp(p, "BraskoValveController_") == 0 &&
                                        s.rfind("BraskoValveControllerDeviceTester_", 0) == 0))
                ++counts[p];
    EXPECT_EQ(counts["BraskoValveController_"], 54u);
    EXPECT_EQ(counts["BraskoValveControllerDeviceTester_"], 7u);
    EXPECT_EQ(counts["BraskoUssing_"], 29u);
    EXPECT_EQ(counts["TER_"], 3u);
    EXPECT_EQ(counts["Drevon_"], 19u);
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"BraskoValveController_SetValveTableEntry", "BraskoValveController_ClearTableName",
                             "BraskoValveController_GetTableNamebyIndex", "BraskoValveControllerDeviceTester_SetIODirection",
                             "BraskoUssing_SetPulse", "BraskoUssing_GetUnitDescription", "TER_SetDacValue",
                             "Drevon_SetRampParameter", "Drevon_SetRampParameterEx", "Drevon_SetDacOffset",
                             "Drevon_BurnDacOffset", "Drevon_ResetDacOffset", "_ZNK13CALAVC3Device14GetStatusBytesEPhS0_S0_",
                             "_ZNK10CTERDevice16SetTriggerPeriodEj"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

// The small instruments: 11 amplifier, 7 radio-link, 16 stimulator, 1
// generator, 2 path-measurement and 6 Nevrast functions; the Nevrast bundle
// class stays inside the library.
TEST(Exports, SmallInstrumentFunctions)
{
    const std::vector<std::pair<std::string, size_t>> prefixes = {
        {"PGA_", 11}, {"RadioControledDevices_", 7}, {"DrazometStimulator_", 16},
        {"Ruzel_Gen_", 1}, {"Tolvane_", 2}, {"Nevrast_", 6}};
    const std::vector<std::string> symbols = DynamicSymbols(OVIKUSB_LIBRARY_FILE);
    for (const auto& [prefix, count] : prefixes) {
        const size_t n = size_t(std::count_if(symbols.begin(), symbols.end(),
                                              [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
        EXPECT_EQ(n, count) << prefix;
    }
    for (const char* name : {"PGA_DefineNumFreqRanges", "PGA_GetGain", "RadioControledDevices_DisConnectDevice",
                             "DrazometStimulator_GetStimulatorStatus", "Ruzel_Gen_Set_Values", "Tolvane_Measure",
                             "Nevrast_SetDacPeriode"})
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), name), symbols.end()) << name;
    for (const std::string& s : symbols) {
        if (s.rfind("_Z", 0) == 0) {
            EXPECT_NE(ClassOf(Demangle(s)), "CNevrastDevice") << s;
        }
    }
}

// The array device's feedback engine: 19 functions.
TEST(Exports, FeedbackEngineFunctions)
{
    std::set<std::string> fb;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE))
        if (s.rfind("RiviviUsb_Feedback", 0) == 0)
            fb.insert(s);
    EXPECT_EQ(fb.size(), 19u);
    for (const char* name : {"RiviviUsb_FeedbackSetFilterOff", "RiviviUsb_FeedbackGetSampleTimerCount",
                             "RiviviUsb_FeedbackSetNumberOfRateCounter", "RiviviUsb_FeedbackSetAnalogSource"})
        EXPECT_TRUE(fb.count(name)) << name;
    for (const char* name : {"RiviviUsb_FeedbackSetIIRFilterParameter", "RiviviUsb_FeedbackSetMkFilter"})
        EXPECT_FALSE(fb.count(name)) << name;
}

// The array's families: 11 for the Intan-chip array, 12 for the multiwell
// plate, 14 for its opto-stimulation, 34 for the signal collector unit, and
// 39 and 5 for the CMOS chip and its stimulator.
TEST(Exports, ArrayFamilyCounts)
{
    std::map<std::string, size_t> counts;
    const char* const prefixes[] = {
        "IntanRivivi_",
        "Multiwell_",
        "MultiwellOptoStim_",
        "QUORL_",
        "CMOSRivivi_",
        "CMOSPULVAR_",
    };
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE))
        for (const char* p : prefixes)
            if (s.rfind(p, 0) == 0)
                ++counts[p];
    EXPECT_EQ(counts["IntanRivivi_"], 11u);
    EXPECT_EQ(counts["Multiwell_"], 12u);
    EXPECT_EQ(counts["MultiwellOptoStim_"], 14u);
    EXPECT_EQ(counts["QUORL_"], 34u);
    EXPECT_EQ(counts["CMOSRivivi_"], 39u);
    EXPECT_EQ(counts["CMOSPULVAR_"], 5u);
}

// The 900x256 device's stimulation layout: its get and set.
TEST(Exports, StimulationLayoutFunctions)
{
    std::set<std::string> layout;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE))
        if (s.rfind("RIVIVI900x256_", 0) == 0)
            layout.insert(s);
    EXPECT_EQ(layout, (std::set<std::string>{"RIVIVI900x256_GetLayoutConfiguration",
                                             "RIVIVI900x256_SetLayoutConfiguration"}));
}

// The laboratory controllers: 17 fluid-control, 73 PID, 18 pressure-controller,
// 30 pump-system and 6 pressure-curve functions; the peristaltic pump device
// is the library's own business.
TEST(Exports, LaboratoryControllerFunctions)
{
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"FluidControl_", 17}, {"PidControl_", 73}, {"TIROX_", 18}, {"TIRAX_", 30}, {"ProgramPressureCurve_", 6}};
    std::map<std::string, std::set<std::string>> found;
    bool pumpExported = false;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE)) {
        for (const auto& e : expected)
            if (s.rfind(e.first, 0) == 0)
                found[e.first].insert(s);
        if (s.find("CPeristaliticPumpDevice") != std::string::npos)
            pumpExported = true;
    }
    for (const auto& e : expected)
        EXPECT_EQ(found[e.first].size(), e.second) << e.first;
    for (const char* name : {"PidControl_GetMaxpMin", "PidControl_GetMaxP", "PidControl_SetDeviceDefault",
                             "FluidControl_GetThermocoupleTemperatureAbs", "TIRAX_GetParameter", "TIROX_IsBusy",
                             "ProgramPressureCurve_GetRepeats"})
        EXPECT_TRUE(found[std::string(name).substr(0, std::string(name).find('_') + 1)].count(name)) << name;
    EXPECT_FALSE(found["PidControl_"].count("PidControl_GetMaxPMin"));
    EXPECT_FALSE(pumpExported);
}

// Called as a caller of the loaded library calls them: without a device the
// core refuses, an empty curve array sends nothing, and a curve number that
// would reach the bus bits is refused before the device is asked.
TEST(Exports, LaboratoryControllerFunctionsAnswerThroughTheLoadedLibrary)
{
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using ChannelRead = uint32_t (*)(void*, uint32_t, int32_t*);
    using Curve = uint32_t (*)(void*, uint8_t, uint8_t, int, const int32_t*, int);
    auto value = reinterpret_cast<ChannelRead>(dlsym(lib, "PidControl_GetValue"));
    auto temperature = reinterpret_cast<ChannelRead>(dlsym(lib, "FluidControl_GetThermocoupleTemperature"));
    auto pressures = reinterpret_cast<Curve>(dlsym(lib, "ProgramPressureCurve_SetPressures"));
    ASSERT_TRUE(value && temperature && pressures);
    int32_t v = 0;
    const int32_t curve[3] = {1, 2, 3};
    EXPECT_EQ(value(nullptr, 1, &v), 0xE0100300u);
    EXPECT_EQ(temperature(nullptr, 1, &v), 0xE0100300u);
    EXPECT_EQ(pressures(nullptr, 0, 3, 1, curve, 0), 0u);
    EXPECT_EQ(pressures(nullptr, 0, 3, 32, curve, 3), 0xA010000Du);
    dlclose(lib);
}

// The array system's accessories and the service testers: each family's
// prefix covers exactly its own functions, and each class is exported.
TEST(Exports, ArrayAccessoryAndTesterFunctions)
{
    const std::vector<std::pair<std::string, size_t>> prefixes = {
        {"RiviviClean_", 13}, {"RiviviCoat_", 19},   {"RiviviImpedance_", 7},      {"RiviviSwitch_", 3},
        {"ChannelTest_", 4},  {"SW2TO64_", 7},       {"Velmar_", 2},               {"PositionImp_", 8},
        {"MultiBatteryCharger_", 20}, {"ExternDTester_", 4}, {"ExternBCTester_", 2}};
    const std::vector<std::string> symbols = DynamicSymbols(OVIKUSB_LIBRARY_FILE);
    std::set<std::string> classes;
    for (const std::string& s : symbols)
        if (s.rfind("_Z", 0) == 0)
            classes.insert(ClassOf(Demangle(s)));
    for (const auto& [prefix, count] : prefixes)
        EXPECT_EQ(size_t(std::count_if(symbols.begin(), symbols.end(),
                                       [&](const std::string& s) { return s.rfind(prefix, 0) == 0; })),
                  count)
            << prefix;
    for (const char* name :
         {"RiviviClean_GetCycle", "RiviviCoat_GetTimeInPause", "RiviviImpedance_GetAdapterCode",
          "RiviviSwitch_SetPattern", "ChannelTest_SetAttenuation", "SW2TO64_GetChannelsRaw", "Velmar_SetCommand",
          "PositionImp_ConnectedImp", "MultiBatteryCharger_SetRatedCapacityVolatile", "ExternDTester_Read2",
          "ExternBCTester_SetCalib"})
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), name), symbols.end()) << name;
    for (const char* name : {"RiviviCoat_SetOutputCurrent", "RiviviCoat_SetTimeInPlateau", "RiviviCoat_SetTimeInPause",
                             "RiviviCoat_SetCurrentCycle", "MultiBatteryCharger_GetRatedCapacityVolatile"})
        EXPECT_EQ(std::find(symbols.begin(), symbols.end(), name), symbols.end()) << name;
    for (const char* name :
         {"CRiviviCleanDevice", "CRiviviCoatDevice", "CRiviviImpedanceDevice", "CRiviviSwitchDevice",
          "CChannelTestDevice", "CSw2to64Device", "CVelmarDevice", "CPositionImpDevice", "CMultiBatteryChargerDevice",
          "CExternDTesterDevice", "CExternBCTester"})
        EXPECT_TRUE(classes.count(name)) << name;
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
          "_ZNK8COvikUsb4RootEv", "_ZN12COvikUsbList11MatchAndAddEPK13InterfacePath",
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

// The pass-through devices, the TEER unit and the LED stimulator: 2, 4, 21
// and 10 functions; the Gilson bridge class is the Ovulex5's own business and
// the instruments' classes are there.
TEST(Exports, BridgeTeerAndStimulatorFunctions)
{
    const std::vector<std::pair<std::string, size_t>> prefixes = {
        {"GenericDevice_", 2}, {"GilsonBridge_", 4}, {"TEER_", 21}, {"Skavlin_", 10}};
    const std::vector<std::string> symbols = DynamicSymbols(OVIKUSB_LIBRARY_FILE);
    for (const auto& [prefix, count] : prefixes)
        EXPECT_EQ(size_t(std::count_if(symbols.begin(), symbols.end(),
                                       [&](const std::string& s) { return s.rfind(prefix, 0) == 0; })),
                  count)
            << prefix;
    std::set<std::string> classes;
    for (const std::string& s : symbols)
        if (s.rfind("_Z", 0) == 0)
            classes.insert(ClassOf(Demangle(s)));
    EXPECT_FALSE(classes.count("CGilsonDevice"));
    for (const char* name :
         {"CGenericDevelopDevice", "CTEERFunction", "CSerialPort", "CSkavlinDevice", "COvulexFluidDevice",
          "CEncapsulatorDevice", "COvulexStatorDevice", "COvulexInjectDevice", "CTEERMachineDevice", "COvulex5Device",
          "COvulex_XELORTemp_Function", "COvulex_XELORProgram_Function", "CXELORDevice", "CMeasureTableDevice",
          "CVezovAvirerDevice", "CTIRAXDevice", "CMARBODevice", "CMARBODacq"})
        EXPECT_TRUE(classes.count(name)) << name;
    for (const char* name : {"GenericDevice_SetBuffer", "GilsonBridge_GetLastAnswer", "TEER_GetSampleBufferChunk",
                             "TEER_SetExternalLED", "Skavlin_AddLoopEntry", "Skavlin_GetTablepointer"})
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), name), symbols.end()) << name;
}

// Called as a caller of the loaded library calls them: without a device the
// core refuses each, and what would be no transfer at all is refused before
// anything is asked of a device.
TEST(Exports, BridgeTeerStimulatorAndXelorFunctionsAnswerThroughTheLoadedLibrary)
{
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Chunk = uint32_t (*)(void*, int32_t*, int, uint32_t*);
    using Buffered = uint32_t (*)(void*, int, const uint8_t*);
    using Lumi = uint32_t (*)(void*, int);
    using Temp = uint32_t (*)(void*, uint8_t, int32_t*);
    using Start = uint32_t (*)(void*);
    auto chunk = reinterpret_cast<Chunk>(dlsym(lib, "TEER_GetSampleBufferChunk"));
    auto buffered = reinterpret_cast<Buffered>(dlsym(lib, "GilsonBridge_SendBuffered"));
    auto lumi = reinterpret_cast<Lumi>(dlsym(lib, "Skavlin_SetLumi"));
    auto temp = reinterpret_cast<Temp>(dlsym(lib, "Ovulex_XELORTemp_GetSollTemp"));
    auto start = reinterpret_cast<Start>(dlsym(lib, "Ovulex_XELORProgram_Start"));
    ASSERT_TRUE(chunk && buffered && lumi && temp && start);
    int32_t words[4] = {};
    uint32_t received = 7;
    const uint8_t command[2] = {1, 2};
    EXPECT_EQ(chunk(nullptr, words, 4, &received), 0xE0100300u);
    EXPECT_EQ(chunk(nullptr, words, -1, &received), 0xE0100300u);
    EXPECT_EQ(received, 7u);
    EXPECT_EQ(buffered(nullptr, -2, command), 0xE0100300u);
    EXPECT_EQ(lumi(nullptr, 70000), 0xE0100300u);
    EXPECT_EQ(temp(nullptr, 2, nullptr), 0xE0100300u);
    EXPECT_EQ(start(nullptr), 0xE0100300u);
    dlclose(lib);
}

// The PCI acquisition card: 18 functions of life cycle and driver, 7 settings,
// 23 queries and 3 of the data path.
TEST(Exports, PciCardFunctionsAreExactlyTheFamilysOwn)
{
    std::set<std::string> card;
    for (const std::string& s : DynamicSymbols(OVIKUSB_LIBRARY_FILE))
        if (s.rfind("Ovik_Card_", 0) == 0)
            card.insert(s);
    EXPECT_EQ(card.size(), 51u);
    for (const char* name : {"Ovik_Card_Create", "Ovik_Card_ScanDevices", "Ovik_Card_LoadDriverCont",
                             "Ovik_Card_WriteParametersToOvikCard", "Ovik_Card_SetTriggerMaskValue",
                             "Ovik_Card_HWInfo_GetVoltageRangeInMilliVoltByIndex", "Ovik_Card_GetDeviceId",
                             "Ovik_Card_SendStart", "Ovik_Card_SetDigitalOut"})
        EXPECT_TRUE(card.count(name)) << name;
}

// A call made in a child process: its status, or how the child ended.
std::string StatusOfCallInChild(const std::function<uint32_t()>& call)
{
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        alarm(30);
        const uint32_t code = call();
        _exit(write(out[1], &code, sizeof code) == sizeof code ? 0 : 3);
    }
    close(out[1]);
    uint32_t code = 0;
    const bool answered = read(out[0], &code, sizeof code) == sizeof code;
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return std::string("crash: ") + strsignal(WTERMSIG(status));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    return answered ? hex : "no answer";
}

// The stimulus encoders of the core, loaded as an outside program loads them, with a pattern
// of two entries and one argument missing at a time: the pattern's amplitudes or durations, or
// the outputs the encoded words are handed back in. Each answers the library's invalid-argument
// status and leaves no half-made output behind.
TEST(Exports, StimulusEncodersRefuseMissingArgumentsThroughTheLoadedLibrary)
{
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Sync = uint32_t (*)(void*, const int*, const int*, const uint64_t*, int, int, uint32_t, int, int, uint32_t,
                              uint32_t, unsigned char**, int*);
    using Boost = uint32_t (*)(void*, const int*, const int*, const uint64_t*, int, int, uint32_t, int, int,
                               uint32_t, uint32_t, uint32_t, unsigned char**, int*);
    using Prepare = uint32_t (*)(void*, int, const int*, const int*, const uint64_t*, int, int, uint32_t,
                                 unsigned char**, int*, int**, int**, uint64_t**, int*);
    auto sync = reinterpret_cast<Sync>(dlsym(lib, "PULVAR50x_Aerim40PULVARPrepareDataSync"));
    auto always = reinterpret_cast<Boost>(dlsym(lib, "PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync"));
    auto boost = reinterpret_cast<Boost>(dlsym(lib, "PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync"));
    auto prepare50x = reinterpret_cast<Prepare>(dlsym(lib, "Pulvar50x_PrepareData"));
    auto prepare = reinterpret_cast<Prepare>(dlsym(lib, "PulvarPrepareData"));
    ASSERT_TRUE(sync && always && boost && prepare50x && prepare);

    const int amplitudes[2] = {100, 0};
    const int syncBits[2] = {1, 0};
    const uint64_t durations[2] = {5000, 5000};
    struct Missing {
        const char* what;
        bool amplitudes, durations, data, size;
    };
    const Missing cases[] = {
        {"amplitudes", true, false, false, false}, {"durations", false, true, false, false},
        {"both arrays", true, true, false, false}, {"data", false, false, true, false},
        {"size", false, false, false, true},       {"both outputs", false, false, true, true},
    };
    const std::string refused = "0xE0100300"; // the library's invalid-argument status
    for (const Missing& m : cases) {
        SCOPED_TRACE(m.what);
        const int* a = m.amplitudes ? nullptr : amplitudes;
        const uint64_t* d = m.durations ? nullptr : durations;
        const auto checked = [&](const std::function<uint32_t(unsigned char**, int*)>& call) {
            return [&m, call] {
                unsigned char* bytes = nullptr;
                int size = -1;
                const uint32_t st = call(m.data ? nullptr : &bytes, m.size ? nullptr : &size);
                // A refused call hands back no bytes to free.
                return bytes != nullptr ? 0xBADu : st;
            };
        };
        EXPECT_EQ(StatusOfCallInChild(checked([&](unsigned char** out, int* n) {
                      return sync(nullptr, a, syncBits, d, 2, 7, 16, 0, 1, 1000, 0, out, n);
                  })),
                  refused)
            << "Sync";
        EXPECT_EQ(StatusOfCallInChild(checked([&](unsigned char** out, int* n) {
                      return always(nullptr, a, syncBits, d, 2, 11, 16, 0, 1, 1000, 500, 0, out, n);
                  })),
                  refused)
            << "AlwaysBoostAndGndSwitchSync";
        EXPECT_EQ(StatusOfCallInChild(checked([&](unsigned char** out, int* n) {
                      return boost(nullptr, a, syncBits, d, 2, 6, 16, 0, 1, 1000, 500, 0, out, n);
                  })),
                  refused)
            << "BoostAndGndSwitchSync";
        // The two preparers without the flat lists: the device's words are the only output.
        for (Prepare p : {prepare50x, prepare})
            EXPECT_EQ(StatusOfCallInChild(checked([&](unsigned char** out, int* n) {
                          return p(nullptr, 0, a, syncBits, d, 2, 0, 0, out, n, nullptr, nullptr, nullptr, nullptr);
                      })),
                      refused)
                << (p == prepare ? "PulvarPrepareData" : "Pulvar50x_PrepareData");
    }
    // With both outputs there the encoder answers: the refusals above are the missing arguments'.
    EXPECT_EQ(StatusOfCallInChild([&] {
                  unsigned char* bytes = nullptr;
                  int size = 0;
                  const uint32_t st = sync(nullptr, amplitudes, syncBits, durations, 2, 7, 16, 0, 1, 1000, 0, &bytes,
                                           &size);
                  return st == 0 && bytes && size > 0 ? 0u : 0xBADu;
              }),
              "0x00000000");
    dlclose(lib);
}

// What a plain-C export answers when an outside program calls it with every
// argument zero (null handle, null pointers, zero sizes): the status code it
// returns, or how it failed. Each call runs in a child process of its own so a
// crash or a hang names the export instead of ending the test.
std::string AnswerToNothing(void* function)
{
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        alarm(30); // a call still running then has hung
        // Zero in every integer and floating-point argument register and in the
        // first stack words, whatever the export's own parameter list.
        using AnyCall = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, double,
                                      double, double, double, double, double, double, double, uintptr_t, uintptr_t,
                                      uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
        const uintptr_t r = reinterpret_cast<AnyCall>(function)(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0);
        // A status is a 32-bit value: a pointer's upper half (a heap address
        // whose low half happened to begin 0xA0 or 0xE0) marks it as none.
        const uint32_t code = (r >> 32) == 0 ? static_cast<uint32_t>(r) : 0;
        if (write(out[1], &code, sizeof code) != sizeof code)
            _exit(3);
        _exit(0);
    }
    close(out[1]);
    uint32_t code = 0;
    const bool answered = read(out[0], &code, sizeof code) == sizeof code;
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "hang" : std::string("crash: ") + strsignal(WTERMSIG(status));
    if (!answered)
        return "no answer";
    // Only status codes are kept: a function that returns a count, a pointer or
    // nothing leaves a value in the return register that means nothing here. The
    // library's codes begin 0xA0 or 0xE0; a looser test took the garbage a void function
    // left (0xA72AEF70 under the sanitizers) for a status.
    const bool isStatus = (code >> 24) == 0xA0u || (code >> 24) == 0xE0u;
    if (!isStatus)
        return "-";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    return hex;
}

// An outside program that loads the library and calls each of its plain-C
// exports with nothing meets no crash and no hang, and the status codes are the
// ones kept in tests/data/ExportAnswers.txt: the table guards the outside view
// of the library (names and answers) against any rework of the families. When
// it differs the answers seen are written to ExportAnswers.actual.
TEST(Exports, EveryPlainExportCalledWithNothingAnswersWithoutACrash)
{
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::vector<std::string> names = DynamicSymbols(OVIKUSB_LIBRARY_FILE, true);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    ASSERT_GT(names.size(), 1000u);
    std::map<std::string, std::string> seen;
    for (const std::string& name : names) {
        void* f = dlsym(lib, name.c_str());
        ASSERT_NE(f, nullptr) << name;
        seen[name] = AnswerToNothing(f);
        EXPECT_TRUE(seen[name] == "-" || seen[name].rfind("0x", 0) == 0) << name << ": " << seen[name];
    }
    dlclose(lib);

    const char* data = std::getenv("QG_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::ifstream kept(std::string(data) + "/ExportAnswers.txt");
    ASSERT_TRUE(kept) << "no table of kept answers";
    std::map<std::string, std::string> expected;
    std::string line;
    while (std::getline(kept, line)) {
        std::istringstream fields(line);
        std::string name, answer;
        if (fields >> name >> answer && name[0] != '#')
            expected[name] = answer;
    }
    if (seen != expected) {
        std::ofstream actual("ExportAnswers.actual");
        for (const auto& [name, answer] : seen)
            actual << name << ' ' << answer << '\n';
    }
    for (const auto& [name, answer] : expected) {
        const auto it = seen.find(name);
        if (it == seen.end()) {
            ADD_FAILURE() << name << " is no longer exported";
            continue;
        }
        EXPECT_EQ(it->second, answer) << name;
    }
    for (const auto& [name, answer] : seen)
        EXPECT_TRUE(expected.count(name)) << name << " is exported but not in the table (" << answer << ")";
}

} // namespace
