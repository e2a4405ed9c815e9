#pragma once
// Reads a firmware file in the Intel HEX text format one record at a time.
//
// Every record is verified before any of it is handed out: the start code,
// hexadecimal digits only, a line that holds exactly the announced bytes and
// the checksum. A record that fails, and a file that ends before its end
// record, end reading in a damaged state, so that a caller which flashes
// record by record can tell a cut or corrupted file from a complete one and
// refuse it.

#include "usblib/OvikUsbExport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class OVIKUSB_API CReadHexFile {
public:
    // The most data bytes one record may carry; the caller's buffer holds this many.
    static constexpr int MaxDataBytes = 119;

    CReadHexFile();
    // Releases nothing: the owner calls Close.
    ~CReadHexFile();

    // Resets the load address, then refuses when a file is already open.
    bool Open(const std::string& fileName);
    void Close();
    // True: a record was read (data records with their full load address and
    // bytes; address records and start addresses with count 0). False: the end
    // record, the end of the file, no open file, or a damaged record.
    bool ReadLine(unsigned int& address, int& count, unsigned char* data);
    // Reading met a record that is not sound, or the file ended without its end record.
    bool IsDamaged() const { return Damaged; }

private:
    // -1 for a character that is no hexadecimal digit.
    OVIKUSB_LOCAL static int DecodeDigit(int character);
    OVIKUSB_LOCAL static int DecodeByte(const char* text);
    OVIKUSB_LOCAL static int DecodeWord(const char* text);
    // Reads the next line into Line without its end and trailing blanks;
    // false at the end of the file and for a line that does not fit.
    OVIKUSB_LOCAL bool NextLine(size_t& length);
    OVIKUSB_LOCAL bool Refuse(int& count);

    FILE* File;
    char Line[256];
    // Set by an extended linear address record: bits 16..31 of the load address.
    uint32_t UpperAddress;
    // Set by an extended segment address record: the segment word times 16.
    uint32_t SegmentBase;
    bool Damaged;
    bool Ended;
};
