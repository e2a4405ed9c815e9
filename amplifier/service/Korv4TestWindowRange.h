#pragma once
// The range file reader and the record header of the self-test run control (Korv4TestWindow):
// the pass limits of one result set are read from the range file, and a record's header is
// filled from the current amplifier before a run.
#include <cstdint>

#include "amplifier/service/Korv4TestRecord.h"

namespace Korv4TestWindow {

// Reads the range file into the limits of the result set; the result is the record's
// limits-loaded flag (a failed open leaves it as it was). A relative name is taken in the
// program's folder, and the buffer then holds the full path.
bool ReadRangeFile(char* fileName, int32_t fileNameHigh, MuxTransferBlock& mux, Korv4TestRecord& record,
                   HFResult& hf);
// The header of the record from the current amplifier; the tested flag is cleared.
void FillRecordHeader(Korv4TestRecord& record);

}  // namespace Korv4TestWindow
