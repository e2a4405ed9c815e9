#pragma once
// The self-test protocol file of a KORV 4-family amplifier and the section readers of its range
// file. The protocol lists every value of one result set in a fixed order of sections, marks
// each value outside its limits and ends with the number of failed values; the range file,
// which uses the same section titles, gives those limits. Both go through the test report
// (TestReport). Core thread, inside a service command.
#include <cstdint>
#include <string>

#include "amplifier/service/Korv4TestRecord.h"

namespace Korv4Protocol {

void InitModule();

// Writes the protocol of one result set into the named file (an empty name writes no file);
// true when no file error occurred. Failed values are counted, not errors.
bool WriteProtocol(const char* fileName, int32_t fileNameHigh, const MuxTransferBlock& mux,
                   const Korv4TestRecord& record);

// The section writers, in file order.
void WriteHeader(const Korv4TestRecord& record);
void WriteCFastTable();
void WriteMuxTransfer(const MuxTransferBlock& mux);
void WriteProbeTests(const ProbeTestBlock& p);
void WriteF2Tests(const F2TestBlock& f);
void WriteCFastOutTests(const CFastOutTestBlock& o);
void WriteStimTests(const StimTestBlock& s);
void WriteCompensationTests(const CompensationTestBlock& c);
void WriteConnectionTests(const Korv4TestRecord& record);
void WriteProbeInputTests(const ProbeInputTestBlock& p);
void WriteRefGainTrim(const RefGainTrimBlock& r);

// The section readers of the range file, in file order; each reads from the open range file
// of the test report.
void ReadCFastTable();
void ReadHFCal(HFResult& hf);
void ReadMuxTransfer(MuxTransferBlock& mux);
void ReadProbeTests(ProbeTestBlock& p);
void ReadF2Tests(F2TestBlock& f);
void ReadCFastOutTests(CFastOutTestBlock& o);
void ReadStimTests(StimTestBlock& s);
void ReadCompensationTests(CompensationTestBlock& c);
void ReadConnectionTests(ConnectionTestBlock& x);
void ReadDacTest(const char* name, DacTestEntry& entry);
void ReadDacTests(Korv4TestRecord& record);
void ReadProbeInputTests(ProbeInputTestBlock& p);
void ReadNoiseTest(NoiseTestBlock& n);
void ReadRefGainTrim(RefGainTrimBlock& r);
// False only when the amplifier's interface kind is unknown (the report's error flag is then
// set); a missing section is reported by the search for the end line that follows.
bool ReadModifications(Korv4TestRecord& record);

// The self-test version text, "Version " and the board module's version ("9.8").
const char* VersionText();
// The range file of the self-test version: "Selftest_9x8.KORV".
void MakeFileName(char* name, int32_t high);
// The protocol file of a unit in the folder (which ends with its separator): "Selftest", "-" and
// the amplifier number from 1 on a multi-amplifier interface, "_" and the probe position with a
// probe selector, ".txt".
std::string UnitFileName(const std::string& folder, int32_t amplifier, bool multiAmplifier, int32_t probe,
                         bool selector);
// The highest Filter 1 setting the tests use: 2 with option letter Y, else 3.
int32_t LastFilter1Setting();

// The range reader's own notes on the notebook: a row it could not read, with the line.
void ResetReadNotes();
void NoteUnread(const char* what);

}  // namespace Korv4Protocol
