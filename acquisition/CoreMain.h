#pragma once
// The core's top module: the start-up hook that the program's entry runs once before the event
// loop, the main initialisation that brings up the hardware and the core's dialogs and menus,
// the idle routine that the core thread runs after every pump cycle, the reset of the core
// modules' run state and the teardown at program end.
//
// Most of what these steps call lives in folders above this one (the amplifier layer, the
// oscilloscope and replay, the analysis windows): the program fills a table of procedures for
// them at start-up. The modules of this folder and below are called through the same table,
// filled with their own procedures by InstallDefaults, so that every step keeps one place in
// one ordered list. An unset entry does nothing and counts as success.
#include <cstdint>

namespace CoreMain {

using Proc = void (*)();
// A start routine: false when it could not set its dialog or link up. Entries marked "alerts
// itself" show their own alert first; for the others the core shows the owner's alert text.
using Step = bool (*)();

struct Links {
    // ---- start-up
    Proc showHardwareSelection = nullptr;   // the start-up hardware dialog, while no amplifier is chosen

    // ---- main initialisation, in its order
    Step configurationStart = nullptr;      // the configuration's start (always succeeds)
    Proc interfaceFromBoard = nullptr;      // amplifier types above 7: the interface of the AD board
    // The amplifier hardware for the board; nothing is opened without hardware.
    bool (*initializeForBoard)(bool hardware) = nullptr;
    Step amplifierStart = nullptr;
    Step openOscilloscope = nullptr;        // core dialog "Oscilloscope"; alerts itself
    Step openConfiguration = nullptr;       // core dialog "Configuration"; alerts itself
    Step openParameters = nullptr;          // "ShowPulsed: could not initialize"
    Step openIOControl = nullptr;           // core dialog "I/O Control"; alerts itself
    Step openPhotometry = nullptr;
    Step openLockIn = nullptr;              // only with LockInOn_Setup
    Step openChirp = nullptr;               // only with ChirpOn_Setup
    Step openCalculator = nullptr;          // "Equations Dialog failed to initalize."
    Step startImaging = nullptr;            // offers its own choices when the program fails to start
    Step buildDataMenu = nullptr;           // the replay's "Data" menu
    Step buildOsciMenu = nullptr;           // the oscilloscope's "Osci" menu
    Step buildBufferMenu = nullptr;         // the trace buffers' "Buffer" menu
    Proc rememberAmplifier = nullptr;       // the configuration remembers the type, refreshes its items
    Proc applyAmplifierSettings = nullptr;
    Proc refreshAmplifierDialog = nullptr;  // the amplifier dialog redrawn from its variables

    // ---- idle routine
    // The amplifier layer's periodic step: test pulse, timed refresh, monitors, or the I/O
    // monitor refresh. Unset: the I/O monitor refresh while nothing is acquired or executed.
    Proc amplifierIdle = nullptr;
    Proc imagingIdle = nullptr;
    bool (*gapFreeIdle)() = nullptr;        // moves data while a gap-free series runs

    // ---- module resets, in their order
    Proc resetRandom = nullptr;
    Proc resetRegistry = nullptr;
    Proc resetOscilloscope = nullptr;
    Proc resetReplay = nullptr;
    Proc resetIOPorts = nullptr;
    Proc resetLockIn = nullptr;
    Proc resetChirp = nullptr;
    Proc resetConfiguration = nullptr;
    Proc resetParameters = nullptr;
    Proc resetAmplifier = nullptr;
    Proc resetScanner = nullptr;
    Proc resetProbeTemplate = nullptr;
    Proc resetPhotometry = nullptr;
    Proc resetGaussFilter = nullptr;
    Proc resetAmplMonitor = nullptr;
    Proc resetSeries = nullptr;
    Proc resetTraceMath = nullptr;
    Proc resetStimGen = nullptr;
    Proc resetExport = nullptr;
    Proc resetTraceBuffers = nullptr;
    Proc resetExpression = nullptr;
    Proc resetEquations = nullptr;
    Proc resetGapFree = nullptr;

    // ---- teardown, in its order
    Proc endGapFree = nullptr;
    Proc closeEquations = nullptr;
    Proc releaseExpression = nullptr;
    Proc stopImaging = nullptr;
    Proc closeProbeTemplate = nullptr;
    Proc endAmplifier = nullptr;
    Proc closeParameters = nullptr;
    Proc closeConfiguration = nullptr;
    Proc closeChirp = nullptr;              // the chirp settings reset, its dialog closed
    Proc closeLockIn = nullptr;
    Proc closeIOControl = nullptr;
    Proc closeOscilloscope = nullptr;
    Proc closeExport = nullptr;
    Proc freeBuffers = nullptr;
};
Links& links();

// The entries of this folder and below: configuration, I/O ports, series set-up, stimulus
// generation, gap-free recording, random generator, registry and Gauss filter. Entries that
// are set already are kept.
void InstallDefaults();
// Runs the initialisers of the modules the core start needs (series set-up with its board and
// gap-free links, I/O ports).
void InitModule();

bool StartupHook();
bool Initialize();
bool IdleRoutine();
void ResetModules();
void Teardown();

// The name shown while the hardware starts: for amplifier types above 7 the AD board's,
// otherwise the amplifier's.
void DeviceName(char* text, int32_t capacity);

}  // namespace CoreMain
