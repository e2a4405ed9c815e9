#pragma once
// The self-test result store of the KORV 4 family: one result set per amplifier (8) and probe
// position (16), allocated from the Buffer heap entry "KorvResults" on first need, so that the
// protocols of every unit can be written or printed after a run; besides it the service
// switch "KorvTest.Off", the cable prompt and pre-check of the connection tests, and the
// printing of a protocol file. Core thread.
#include <cstdint>

#include "amplifier/service/Korv4TestRecord.h"

namespace Buffer {
struct BufferEntry;
}

namespace KorvTest {

// The core's print service, filled by the program with the printer's core entries. Unset, a
// protocol cannot be printed.
struct PrintLinks {
    bool (*newJob)() = nullptr;
    void (*printBuffer)(Buffer::BufferEntry* list) = nullptr;
    void (*endJob)() = nullptr;
};
PrintLinks& printLinks();

void InitModule();

// The slot of a probe position: p - 1 for 1 <= p <= the system's probe positions, else 0.
int32_t ProbeSlot(int32_t probe);

bool EnsureSet(int32_t amplifier, int32_t slot);
// The parts of the set of (amplifier, probe position), created on first use; on failure the
// default set's parts and false.
bool GetSet(int32_t amplifier, int32_t probe, MuxTransferBlock*& mux, Korv4TestRecord*& record,
            HFResult*& hf);
// Copies the parts into the set unless it is filled already; then it is filled.
void StoreSet(int32_t amplifier, int32_t probe, const MuxTransferBlock& mux,
              const Korv4TestRecord& record, const HFResult& hf);
// StoreSet for every amplifier and probe position of the system.
void StoreForAll(const MuxTransferBlock& mux, const Korv4TestRecord& record, const HFResult& hf);
// Presets the default set's two HF limits, clears its filled flag and returns its parts.
void SelectDefault(double mediumMaxDev, double highMaxDev, MuxTransferBlock*& mux,
                   Korv4TestRecord*& record, HFResult*& hf);
// Whether the set of (amplifier, probe position) holds a complete copy.
bool IsFilled(int32_t amplifier, int32_t probe);
void Reset();
void Dispose();

// False while the option file "KorvTest.Off" exists (outside the firmware file checks).
bool Enabled();
bool ConnectionPrecheck();
// Asks for the cable of the sample-and-hold test on the KORV 5 models; true to go on.
bool AskCable();
bool PrintProtocol(const char* path, int32_t pathHigh);

// The C-fast noise values of the C-fast table (medium range 10 kHz, medium range 30 kHz, high
// range 30 kHz) with the limits of the range file.
TestValue* CFastNoiseLimits();

}  // namespace KorvTest
