// The self-test range files, which a user may edit: the amplifier's (KORV) and the
// two-electrode amplifier's. Told apart by QG_RANGE_KORV.
#include "cmake/FuzzApp.h"
#include "cmake/FuzzFile.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/drivers/VekoProtocol.h"
#include "base/ServiceHooks.h"
#include "interfaces/TestReport.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzApplication(argc, argv);   // a reading error beeps
    AmplTypes::SetDefaults();
    AmplDefaults::Reset();
    KorvStorage::Reset();
    TestReport::InitModule();
    KorvTest::InitModule();
    VekoProtocol::InitModule();
    // Takes the installed table and replaces a single entry, so the other hooks stay as they are.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.writeError = [](const char*) {};
    ServiceHooks::Install(hooks);
    AmplAlert::prompts().beep = [] {};
    // Answers no to every question, so a run does not wait for a user.
    AmplAlert::prompts().yesNo = [](const char*, bool) { return false; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzFile(data, size, "range.KORV");
    TestReport::Reset();
#ifdef QG_RANGE_KORV
    std::vector<char> name(path.begin(), path.end());
    // Pads the path with zeros to a fixed 512 bytes; the 511 passed below is the last index of
    // that buffer, not the length of the path.
    name.resize(512, '\0');
    static MuxTransferBlock mux;
    static Korv4TestRecord record;
    static HFResult hf;
    // The blocks are static and outlive a call, so they are cleared for each input; otherwise a
    // result could depend on the inputs read before it.
    std::memset(static_cast<void*>(&mux), 0, sizeof mux);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    std::memset(static_cast<void*>(&hf), 0, sizeof hf);
    Korv4TestWindow::ReadRangeFile(name.data(), 511, mux, record, hf);
#else
    VekoProtocol::ClearResults();
    VekoProtocol::ReadRangeFile(path.c_str(), int32_t(path.size()));
#endif
    // Runs after either reader, so that the next input does not start with this one's file still
    // open.
    TestReport::CloseRead();
    return 0;
}
