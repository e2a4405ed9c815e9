// The two-electrode amplifier's self-test protocol: the results written as a test report
// (header, legend and the blocks in a fixed order), the range file that sets their limits,
// and the notebook dump of the register cache. Core thread only.
#pragma once

#include <cstdint>

namespace VekoProtocol {

// Initialises the modules the protocol writer uses, once.
void InitModule();

constexpr const char* kVersion = "Version 1.0";

// True when no write failed; an empty name writes no file (the header only when forced).
bool WriteTestProtocol(const char* fileName, int32_t high, bool forceHeader, int32_t mode);
void WriteHeader(int32_t mode);
// True when the file was read to its end text without error; a file that does not open
// gives false without a message.
bool ReadRangeFile(const char* fileName, int32_t high);
void ClearResults();
char SetResultsHeader();

void DumpRegisters();
void WriteRegister(int32_t address);
void WriteSwitches(int32_t address);
void WriteRegisterPair(int32_t address, int32_t switchAddress);

}  // namespace VekoProtocol
