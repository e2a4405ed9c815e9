// The test protocol of the amplifier and interface self-tests: a text report of measured values
// with their tolerance limits, one line per group of values, "FAILED" marks and a summary, and
// the reader of tolerance limits from range files. Lines are collected in a small line buffer
// and written to the report file and the debug log block by block.
#pragma once

#include <cstdint>
#include <string>

namespace TestReport {

// The measured value and its limits; it fails when lower > value or value > upper, and when
// it is not a finite number.
struct TestValue {
  double value = 0, lower = -1e20, upper = 1e20;
};
bool Fails(const TestValue& v);

void InitModule();
void Reset();

// Writing.
bool OpenReport(const char* path);
void CloseReport();
void SetBuffered(bool on);
void SetPrintWithoutFile(bool on);
void SetTableMode(bool on);
bool TableMode();
void SetFailedCount(int32_t count);
void SetLimitCheck(bool on);
int32_t FailedCount();
bool Error();

void WriteHeader(bool makerForm, const char* title1, const char* title2, const char* name);
void WriteTextLine(const char* text);
void WriteBlockLine(const char* text);
void WriteLine(const char* text);
void AppendLines(int32_t count, const char* text);
void Append(const char* text);
void NewLine();
void WriteNumber(double value, int32_t width, int32_t digits, bool trim);
void PutValue(const char* prefix, const char* name, const TestValue& value, double scale,
              int32_t width, int32_t digits);
void WriteFailed();
// A new line that begins with the text.
void NewLineText(const char* text);
// " Gain" and the value on the current line; "  FAILED" when the line is marked.
void WriteGainRow(const TestValue& value);
void WriteLimits(const char* prefix, const TestValue& value, double scale, int32_t width,
                 int32_t digits, const char* suffix);
void WriteLabelledValue(const char* label, const TestValue& value, double scale, int32_t width,
                        int32_t digits);
void WriteValueRow(const TestValue& value);
void WriteGain(const TestValue& value);
void WriteGainOffsetNoise(const TestValue& gain, const TestValue& offset, const TestValue& noise);
void WriteMinMaxOffsetNoise(const TestValue& max, const TestValue& min, const TestValue& offset,
                            const TestValue& noise);
void WriteFoQ(const TestValue& fo, const TestValue& q);
void WriteAmpY(const TestValue& amp, const TestValue& y1, const TestValue& y2,
               const TestValue& y3);
void WriteTauAmpBase(const TestValue& tau, const TestValue& amp, const TestValue& base);
void WriteDacOffsetNoise(const TestValue& dac, const TestValue& offset, const TestValue& noise);
void WriteCheck(const char* text, bool passed, bool tested, bool blankFirst);
void WriteSummary();
void FlushLines();

// Reading range files. A relative path is taken in the program's folder.
bool OpenRead(const char* path);
// OpenRead, leaving the name of the file opened (the program's folder in front of a relative
// name, at most high characters) in the caller's buffer.
bool OpenRangeFile(char* path, int32_t high);
// The number of the line in the read buffer, from 1 (0 before the first line).
int32_t LineNumber();
// The position of the next line in the range file, and a return to such a position (with the
// number of the line read before it); false without an open file or when the file refuses.
bool ReadFilePosition(int32_t& position);
bool SeekReadFile(int32_t position, int32_t lineNumber);
void SetError(bool on);
void CloseRead();
bool ReadLine();
bool FindText(const char* text);
bool ExpectText(const char* text, const char* message);
bool ReadNumber(double& value, double scale);
bool ReadLimits(TestValue& value, double scale);
bool FindAndReadLimits(const char* key, TestValue& value, double scale);
bool ReadValue(TestValue& value, double scale);
bool ReadGain(TestValue& value, bool readLine);
bool ReadGainOffsetNoise(TestValue& gain, TestValue& offset, TestValue& noise);
bool ReadMinMaxOffsetNoise(TestValue& max, TestValue& min, TestValue& offset, TestValue& noise);
bool ReadFoQ(TestValue& fo, TestValue& q);
bool ReadAmpY(TestValue& amp, TestValue& y1, TestValue& y2, TestValue& y3);
bool ReadTauAmpBase(TestValue& tau, TestValue& amp, TestValue& base);
bool ReadDacOffsetNoise(TestValue& dac, TestValue& offset, TestValue& noise);
// The text of the read buffer and the read position (-1 after a search reached the end).
std::string ReadBuffer();
int32_t ReadPosition();
void SetReadPosition(int32_t position);
// With a range file open on a PLIX 2: the values after "PLIX2-Calib" ("DA-AD_Delay",
// "InFilterTau", "OutFilterTau", "SampleCorr", in that order, each only after the one before)
// replace the AD measurement corrections; the read position is kept. Whether any was read.
bool ReadPLIX2Calibration();

}  // namespace TestReport
