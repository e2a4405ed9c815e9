#pragma once
// The program's entry sequence: the core's module initialisers and resets, the
// process-wide constants and floating-point mode, the hooks that create, run and tear
// down the Qt layer, the core's own start-up, and the release of the core's heap.
// The executable gives the sequence its plan; the entry itself knows neither the
// windows nor the core's top module.
#include <QString>
#include <cstdint>

namespace WinMain {

using Proc = void (*)();

struct Plan {
    const Proc* initialisers;  // in order; each runs once behind its module's flag
    int initialiserCount;
    const Proc* resets;
    int resetCount;
    Proc createHook;    // makes the services, the application and the program object
    Proc runHook;       // runs the event loop and deletes the program object
    Proc teardownHook;  // the core's shutdown and the services' deletion
    bool (*coreStartupHook)();  // the core's start-up; false: the event loop is skipped
    // The program settings that size the core's shared scratch buffer.
    void (*scratchPoints)(int32_t& maxSamplePoints, int32_t& maxStimPoints);
};

// The sequence up to the program object: the core's service entries, the initialisers and
// resets of the plan, the floating-point set-up and the create hook.
void Prepare(const char* commandLine, const Plan& plan);
// Runs the whole sequence with the command line (the whole line, one folder path); 0.
int Main(const char* commandLine, const Plan& plan);

// Shows the text in a message box (when the alert service exists), then ends the
// process with "FATAL ERROR: %s". Does not return.
[[noreturn]] void FatalError(const char* text);

// The Qt services in their order: Alert, FileSelect, the application, IOFiles,
// QueryVal, Mouse; each only when it does not exist yet.
void CreateServices();
// The application object (made once, with no arguments) and the command-line folder.
void CreateApplication();
void RunEventLoop();
void DeleteServices();

// The command line as Main received it, and the folder it names ("/" separators), empty
// unless it names an existing folder.
const char* CommandLine();
QString CommandLineFolder();
// The command line as a folder path: legacy characters converted, "\" turned into "/".
QString CommandLineAsFolder(const char* commandLine);

// Bytes of the shared scratch buffer: max(samples × 16, stimulus points × 4 + 16).
int64_t ScratchBytes(int32_t maxSamplePoints, int32_t maxStimPoints);

// Heap sizes stored for the Buffer heap, in KiB.
constexpr int32_t kHeapPreferredKiB = 16000;
constexpr int32_t kHeapWarningKiB = 3600;
constexpr int32_t kHeapMinimumKiB = 400;

}  // namespace WinMain
