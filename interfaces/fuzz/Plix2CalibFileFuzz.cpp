// The PLIX 2 calibration file, as a user keeps it beside the program and copies it between
// machines: read into the device information of the unit in use.
#include "cmake/FuzzFile.h"
#include "interfaces/PLIX2Firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzFile(data, size, "calib.txt");
    PLIX2Firmware::InitDeviceInfo(0, 1, 0, 0, 0, "999999");
    int32_t missing = 0;
    PLIX2Firmware::ReadCalibFile(path.c_str(), (size & 1) == 0, missing);
    return 0;
}
