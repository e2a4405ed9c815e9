// The KORV 4 self-test's files: reading a full range file (the tests' file with four comment
// lines before each title, about 600 lines) into a result set, and writing the protocol of one
// filled result set. Fails when the read or the write does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "amplifier/service/tests/Korv4RangeText.h"
#include "base/ServiceHooks.h"
#include "interfaces/TestReport.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder()
{
    // The static initialiser runs once, so later calls return the same path; the process id keeps
    // the files of parallel runs apart.
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("korv4-protocol-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Both benchmarks call this first, so neither depends on settings the other left behind.
void Prepare()
{
    AmplTypes::SetDefaults();
    AmplDefaults::Reset();
    KorvStorage::Reset();
    AmplDescription& d = AmplTypes::Description();
    d.Type = AmplDefs::kKorv5;
    d.OptionLetter = 'R';
    d.OptionBits = 1u << 3;
    d.AdBoardKind = 3;
    TestReport::InitModule();
    KorvTest::InitModule();
    // Starts from the installed table, so only writeError is silenced and the other hooks stay as
    // they are.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.writeError = [](const char*) {};
    ServiceHooks::Install(hooks);
}

// The range file with a comment line in front of every line that is no row, CR LF ends.
std::string LongRangeFile(int* lines)
{
    std::istringstream in(korv4range::kRangeFile);
    std::string text, line;
    int n = 0;
    while (std::getline(in, line)) {
        // A match at position 0 makes this a prefix test; the whole line is replaced, whatever
        // value it carried.
        if (line.rfind("CCTrackMax ", 0) == 0)
            line = "CCTrackMax 3";
        // Rows begin with a space and get no comments, nor do empty lines. The n > 0 test keeps
        // the file's first line first: a title on line two finds n = 1, and its four comments and
        // itself bring n to 6.
        if (!line.empty() && line[0] != ' ' && n > 0) {
            text += "; the limits of the self-test below, as the maker's service gives them\r\n";
            text += "; values in mV, Hz, us; see the protocol file for the measured values\r\n";
            text += "; a row stands on the line after its title, as the reader expects it\r\n";
            text += ";\r\n";
            n += 4;
        }
        text += line + "\r\n";
        ++n;
    }
    *lines = n;
    return text;
}

void BM_ReadRangeFile(benchmark::State& state)
{
    Prepare();
    int lines = 0;
    const std::string path = (Folder() / "Selftest_9x8.KORV").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first read; binary mode keeps the CR LF ends unchanged.
    std::ofstream(path, std::ios::binary) << LongRangeFile(&lines);
    MuxTransferBlock mux{};
    Korv4TestRecord record{};
    HFResult hf{};
    for (auto _ : state) {
        // Rebuilt in each pass so that every read starts from the same path; the copy stops at 511
        // characters, which leaves the terminating zero in place.
        char name[512] = {};
        std::strncpy(name, path.c_str(), sizeof name - 1);
        if (!Korv4TestWindow::ReadRangeFile(name, 511, mux, record, hf)) {
            state.SkipWithError("the range file was not read");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(record.LimitsLoaded);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_ReadRangeFile)->Unit(benchmark::kMicrosecond);

void BM_WriteProtocol(benchmark::State& state)
{
    Prepare();
    MuxTransferBlock mux{};
    Korv4TestRecord record{};
    HFResult hf{};
    char name[512] = {};
    const std::string range = (Folder() / "Selftest_9x8.KORV").string();
    int lines = 0;
    std::ofstream(range, std::ios::binary) << LongRangeFile(&lines);
    std::strncpy(name, range.c_str(), sizeof name - 1);
    // Read once ahead of the loop, so the timing covers the writing alone.
    Korv4TestWindow::ReadRangeFile(name, 511, mux, record, hf);
    // Set after the read, so the header holds these values whatever the read left there.
    std::strcpy(record.Header.TypeName, "KORV5");
    record.Header.OptionLetter = 'R';
    const std::string path = (Folder() / "Selftest.txt").string();
    for (auto _ : state) {
        if (!Korv4Protocol::WriteProtocol(path.c_str(), int32_t(path.size()), mux, record)) {
            state.SkipWithError("the protocol was not written");
            break;
        }
    }
    // Taken after the loop, so it is the size of the last protocol written, not a sum over the
    // passes.
    state.counters["bytes"] = double(fs::file_size(path));
}
BENCHMARK(BM_WriteProtocol)->Unit(benchmark::kMicrosecond);

}  // namespace
