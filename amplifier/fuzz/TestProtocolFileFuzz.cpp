// The self-test protocol files in the amplifier's service folder, which the user may have edited
// or copied from another machine: loaded line by line for printing, as the test menu's print
// command does, and every loaded line handed to the printer.
#include "cmake/FuzzFile.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "base/Buffer.h"
#include "base/ServiceHooks.h"
#include "base/StringList.h"

#include <cstring>
#include <vector>

namespace {
size_t gPrinted = 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Buffer::InitModule();
    AmplTypes::SetDefaults();
    KorvStorage::Reset();
    KorvTest::InitModule();
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.writeError = [](const char*) {};
    ServiceHooks::Install(hooks);
    AmplAlert::prompts().beep = [] {};
    AmplAlert::prompts().ok = [](const char*) {};
    KorvTest::PrintLinks& links = KorvTest::printLinks();
    links.newJob = [] { return true; };
    links.printBuffer = [](Buffer::BufferEntry* list) {
        for (int32_t i = 1; i <= StringList::Count(list); ++i) {
            char text[256] = {};
            StringList::Get(list, i, text, 255);
            gPrinted += std::strlen(text);
        }
    };
    links.endJob = [] {};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzFile(data, size, "Selftest.txt");
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    KorvTest::PrintProtocol(name.data(), int32_t(path.size()));
    // Every input frees its buffer: one left behind would fill the heap input by input.
    if (Buffer::FindEntry("Protocol.tmp", 11))
        __builtin_trap();
    return 0;
}
