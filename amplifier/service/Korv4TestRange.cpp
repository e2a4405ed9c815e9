/*
 * Loads the pass limits of one result set from the range file and fills a record's header from the
 * selected amplifier. The reader goes through the file from front to back: version text, C-fast
 * table, HF calibration, test results, end title. Korv4Protocol parses the sections, while
 * TestReport holds the open file and the error flag. A missing title ends the read at once; the
 * error flag is judged only after the end title was found.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "base/ServiceHooks.h"
#include "interfaces/TestReport.h"

namespace Korv4TestWindow {
namespace {

namespace TR = TestReport;

void RangeNote(const std::string& text) { ServiceHooks::Get().writeLine(text.c_str()); }

// A required title; when it is missing the report has shown the message and closed the file.
bool ExpectTitle(const char* title, const char* message)
{
    if (TR::ExpectText(title, message))
        return true;
    RangeNote(" failed.");
    return false;
}

// Both separators count, so "C:\Data\Range.txt" gives "Range.txt". A path without a separator
// comes back whole, and one that ends in a separator gives an empty text.
std::string RangeFilePart(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The field must be 16 bytes long: all of it is cleared and at most 15 characters are copied, so a
// terminator remains. A 20-character name keeps its first 15. strnlen stops at textSize, so the
// source needs no terminator.
void CopyHeaderText(char* field, const char* text, size_t textSize)
{
    std::memset(field, 0, 16);
    std::memcpy(field, text, std::min<size_t>(15, strnlen(text, textSize)));
}

}  // namespace

bool ReadRangeFile(char* fileName, int32_t fileNameHigh, MuxTransferBlock& mux, Korv4TestRecord& record, HFResult& hf)
{
    Korv4Protocol::InitModule();
    if (!TR::OpenRangeFile(fileName, fileNameHigh))
        return false;
    const std::string name = fileName;
    Korv4Protocol::ResetReadNotes();
    const std::string version = Korv4Protocol::VersionText();
    if (!TR::FindText(version.c_str())) {
        RangeNote(" failed.");
        RangeNote("ERROR (5): invalid range file version!");
        RangeNote("   file: \"" + RangeFilePart(name) + "\"");
        RangeNote("   Tester " + version);
        AmplAlert::Beep();
        const std::string question =
            "ERROR (5): Invalid Version in \"" + name + "\"." + "\r\n" + "Load anyway?";
        if (!AmplAlert::YesNo(question.c_str(), false)) {
            TR::SetError(true);
            TR::CloseRead();
            return false;
        }
        TR::SetError(false);
        // The search for the version text may have moved the read position, so after "Load anyway"
        // the titles are looked for from the start again.
        if (!TR::SeekReadFile(0, 0)) {
            TR::CloseRead();
            return false;
        }
    }
    if (!ExpectTitle("CFast Table:", "ERROR (1) reading range file."))
        return false;
    // Each reader takes over where the title left the file, so these calls must keep the order of
    // the sections.
    Korv4Protocol::ReadCFastTable();
    if (!ExpectTitle("HFCal:", "ERROR (2) reading range file."))
        return false;
    Korv4Protocol::ReadHFCal(hf);
    if (!ExpectTitle("Test Results:", "ERROR (3) reading range file."))
        return false;
    Korv4Protocol::ReadMuxTransfer(mux);
    Korv4Protocol::ReadProbeTests(record.ProbeTests);
    Korv4Protocol::ReadF2Tests(record.F2Tests);
    Korv4Protocol::ReadCFastOutTests(record.CFastOutTests);
    Korv4Protocol::ReadStimTests(record.StimTests);
    Korv4Protocol::ReadCompensationTests(record.CompensationTests);
    Korv4Protocol::ReadConnectionTests(record.ConnectionTests);
    Korv4Protocol::ReadDacTests(record);
    Korv4Protocol::ReadProbeInputTests(record.ProbeInputTests);
    Korv4Protocol::ReadNoiseTest(record.NoiseTest);
    // Neither check has run at this point, and Performed 0 keeps an earlier run's outcome from
    // counting.
    record.TriggerTest = TestCheck{0, 0};
    record.DigitalIOTest = TestCheck{0, 0};
    // Unlike a missing title, a failure here has not closed the file, so it is closed before
    // leaving.
    if (!Korv4Protocol::ReadModifications(record)) {
        TR::CloseRead();
        RangeNote(" failed.");
        return false;
    }
    TR::ReadPLIX2Calibration();
    if (!ExpectTitle("END of SELFTEST", "ERROR (4) reading range file: end string not found!"))
        return false;
    TR::CloseRead();
    if (TR::Error()) {
        RangeNote(" failed.");
        record.LimitsLoaded = 0;
    } else {
        record.LimitsLoaded = 1;
    }
    return record.LimitsLoaded != 0;
}

void FillRecordHeader(Korv4TestRecord& record)
{
    const AmplDescription& d = AmplTypes::Description();
    const KorvState& s = KorvStorage::WorkingState();
    Korv4TestHeader& h = record.Header;
    CopyHeaderText(h.TypeName, d.TypeName, sizeof d.TypeName);
    CopyHeaderText(h.SerialNumber, d.CurrentSerial, sizeof d.CurrentSerial);
    h.BoardNumber = int32_t(s.AmplifierNumber) + 1;
    h.ModelCode = d.Type;
    h.OptionLetter = d.OptionLetter;
    h.ProbePosition = s.SelectorPosition;
    h.MultiBoardUnit = KorvControl::UnitAmplCount() > 1 ? 1 : 0;
    h.InternalRouting = KorvControl::UnitOptionOfSelected() ? 1 : 0;
    h.Tested = 0;
}

}  // namespace Korv4TestWindow
