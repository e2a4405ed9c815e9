// Intel HEX firmware files: every record the reader hands out, until the end record, the end
// of the file or a damaged record.
#include "cmake/FuzzFile.h"
#include "usblib/firmware/ReadHexFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CReadHexFile hex;
    if (!hex.Open(FuzzFile(data, size, "firmware.hex")))
        return 0;
    unsigned address = 0;
    int count = 0;
    unsigned char bytes[CReadHexFile::MaxDataBytes];
    while (hex.ReadLine(address, count, bytes))
        if (count < 0 || count > CReadHexFile::MaxDataBytes)
            __builtin_trap();   // more than the caller's buffer holds
    hex.Close();
    return 0;
}
