#include "usblib/DriverVersion.h"
#include "usblib/OvikUsb.h"
#include "usblib/UsbStatus.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string TextOf(uint32_t code, int size = 256)
{
    std::string buf(size, 'x');
    hal_GetErrorText(code, buf.data(), size);
    return buf.c_str();
}

struct CodeText {
    uint32_t code;
    const char* text;
};

// Every code of the library with the text it must show (typos are the system's own).
const CodeText kCodes[] = {
    {0xE0100001, "Checksum failure"}, {0xE0100002, "Bit stuffing detected"}, {0xE0100003, "Data toggle mismatch"},
    {0xE0100004, "HCD return STALL PID"}, {0xE0100005, "Device not responding"}, {0xE0100006, "PID Check failure"},
    {0xE0100007, "Unexpected PID"}, {0xE0100008, "Data overrun"}, {0xE0100009, "Data underrun"},
    {0xE010000C, "Buffer overrun"}, {0xE010000D, "Buffer underrun"}, {0xE010000F, "Device not accessed"},
    {0xE0100010, "Fifo error"}, {0xE0100030, "Endpoint halted"}, {0xE0100100, "Not enought memory"},
    {0xE0100200, "Invalid URB function"}, {0xE0100300, "Invalid  parameter"}, {0xE0100400, "Device is busy"},
    {0xE0100500, "Request failed"}, {0xE0100600, "Invalid pipe handle"},
    {0xE0100700, "No USB bandwidth available, try different port"}, {0xE0100800, "Iternal host controller error"},
    {0xE0100900, "Transfer data size failed"}, {0xE0100A00, "Bad SOF Packet"}, {0xE0100B00, "Isochronus transfer failed"},
    {0xE0100C00, "Frame control failed"}, {0xE0100D00, "Frame control not owned"}, {0xE0110000, "Transfer is canceled"},
    {0xE0120000, "Transfer canceling in progress"}, {0xE01F0002, "No such device"}, {0xE01F0003, "Device not found"},
    {0xE01F0005, "Operation not supported"}, {0xE01F0006, "I/O operation pending"}, {0xE01F0007, "Request timeout"},
    {0xE0110001, "Device already configured"}, {0xE0110002, "Device isn't configured"},
    {0xE01F0008, "Device has been removed"}, {0xE01F0009, "Pipe not linked"}, {0xE01F000A, "Device has pipe connections"},
    {0xE01F0010, "Device is locked"}, {0xE01F0020, "Vendor Request Mutex Timeout"},
    {0xE01F0021, "Vendor Request Mutex Creation Failed"}, {0xE01F0022, "LastUsbError Implementation Mismatch"},
    {0xE0100011, "Device has been removed"},
    {0xA0100002, "Device with this Serial Number not found"}, {0xA0100008, "Inpipe not open"},
    {0xA0100009, "vexusb.sys is too old"}, {0xA010000A, "PacketSize is Zero, restart device!"},
    {0xA010000B, "Device is already connected"}, {0xA010000C, "Connection Speed unknown!"},
    {0xA010000D, "Parameter out of Range"}, {0xA010000E, "Parameter Combination on Device is invalid"},
    {0xA010000F, "Cannot resolve Enumeration"}, {0xA0100010, "Bitnumber offset out of range"},
    {0xA0100011, "Unimplemented function"}, {0xA0100012, "Recursive Association"},
    {0xA0100030, "The dl handle is invalid"}, {0xA0100031, "No channels in array"},
    {0xA0100032, "Invalid LabView array handle"}, {0xA0110000, "Unknown command"}, {0xA0110001, "Command timed out"},
    {0xA0110002, "Pressure too low"}, {0xA0110003, "Movement range exceeded"}, {0xA0110004, "OvikBus timeout"},
    {0xA0111001, "Dll timeout in movement"}, {0xA0110005, "OvikBus: Another master is working"},
    {0xA0110006, "Invalid Find Reference method"}, {0xA0110007, "No speed or acceleration is set"},
    {0xA0110008, "No end switch reached"}, {0xA0110009, "Cannot move out of end switch position"},
    {0xA011000A, "Command already in progress"}, {0xA011000B, "No reference position exists"},
    {0xA011000C, "Pressure too high on valve close"}, {0xA011000D, "Phase=0 adjustment corrupted"},
    {0xA011000E, "Peristaltic pump timeout"}, {0xA011000F, "Gilson command timeout"},
    {0xA0110010, "Gilson wrong slave answered"}, {0xA0110011, "Gilson buffered command pending"},
    {0xA0110012, "Parameter not allowed"}, {0xA0110013, "State Change not possible"},
    {0xA0110014, "Command not possible"}, {0xA0110015, "DACQ not ready"}, {0xA0110016, "No more data"},
    {0xA0111002, "Poll loop canceled"}, {0xA0111003, "Poll loop canceled and movement stopped"},
    {0xA0112002, "Table loop canceled"}, {0xA0112003, "Table loop canceled and table stopped"},
    {0xA011003F, "OvikBus: Unknown command"}, {0xA0112001, "Dll timeout in table"},
    {0xA01100FE, "Unexpected I2C NAK received"}, {0xA01100FF, "Unknown command"}, {0xA0220001, "Unknown command"},
    {0xA0220030, "Command not allowed while headstage sleeps"}, {0xA0220031, "Timout when calling the headstage"},
    {0xA0220032, "Internal Bus Timeout"}, {0xA0220033, "Internal Command Timeout"},
    {0xA0220034, "Sampling already started"}, {0xA0220035, "Command not allowed when Sampling"},
    {0xA0220036, "Scanning for headstages is pending"}, {0xA0220099, "Internaly used: Answer is pending"},
    {0xA0230001, "Null stimulation for boost switch timing is missing"}, {0xA0230002, "Loop stack overflow"},
    {0xA0230003, "Loop stack underrun"}, {0xA0230004, "Loop count exceeded"},
    {0xA0230005, "Stimulation destination type not available"}, {0xA0230006, "PULVAR memory exceeded"},
    // No text of their own: the code itself.
    {0xE01F0004, "0xE01F0004"}, {0xC0000011, "0xC0000011"}, {0xA0100001, "0xA0100001"}, {0xA0220000, "0xA0220000"},
    // System errors: the system's text without a line break.
    {5, "Access is denied."}, {0, "0x0"},
};

class StatusText : public ::testing::TestWithParam<CodeText> {};

TEST_P(StatusText, MatchesTable)
{
    EXPECT_EQ(TextOf(GetParam().code), GetParam().text);
    EXPECT_EQ(COvikUsb::GetErrorText(GetParam().code), GetParam().text);
    char buf[256];
    OvikUsb_GetErrorText(GetParam().code, buf, sizeof buf);
    EXPECT_STREQ(buf, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, StatusText, ::testing::ValuesIn(kCodes));

TEST(StatusTextBuffer, CutsToSizeAndTerminates)
{
    EXPECT_EQ(TextOf(0xE01F0008, 10), "Device ha");
    EXPECT_EQ(TextOf(0xA0100012, 1), "");
    EXPECT_EQ(hal_GetErrorText(0xE01F0008, nullptr, 10), 0u); // a null buffer receives nothing
    char buf[4] = {'a', 'b', 'c', 'd'};
    hal_GetErrorText(0xE01F0008, buf, 0);
    EXPECT_EQ(buf[0], 'a');
}

TEST(UsbExceptionTest, CarriesStatusAndText)
{
    CUsbException e(static_cast<int>(0xE01F0020u));
    EXPECT_EQ(static_cast<uint32_t>(e.GetStatus()), 0xE01F0020u);
    EXPECT_EQ(e.GetExceptionMessage(), "Vendor Request Mutex Timeout");
    CUsbException f(7, "own text");
    EXPECT_EQ(f.GetExceptionMessage(), "own text");
}

TEST(DriverVersionTest, EntriesIndexAndTexts)
{
    DriverVersion_t v;
    EXPECT_EQ(v.GetNumEntries(), 0);
    EXPECT_EQ(v.GetDestinationCode(0), 0xFFFFFFFFu);
    EXPECT_EQ(v.GetVersionString(0), "N/A");
    EXPECT_EQ(v.GetStatus(FirmwareDsp), 0xFFFFFFFFu);

    v.AddVersion(0x00050003, 0, FirmwareDsp, "DSP");
    v.AddVersion(0x00640000, 0, FirmwareUsb, "USB");
    v.AddVersion(0x00010002, 1, FirmwarePic, "PIC");
    v.AddVersion(0x00020000, 0, static_cast<CFirmwareDestination>(2), "first");
    v.AddVersion(0x00030007, 0, static_cast<CFirmwareDestination>(2), "second");
    EXPECT_EQ(v.GetNumEntries(), 5);
    EXPECT_EQ(v.GetVersionString(0), "5.03");
    EXPECT_EQ(v.GetVersionString(FirmwareUsb), "");
    EXPECT_EQ(v.GetVersionString(FirmwarePic), "N/A");
    EXPECT_EQ(v.GetDestinationName(static_cast<CFirmwareDestination>(2)), "second");
    EXPECT_EQ(v.GetMajor(static_cast<CFirmwareDestination>(2)), 3u);
    EXPECT_EQ(v.GetMinor(static_cast<CFirmwareDestination>(2)), 7u);
    EXPECT_EQ(v.GetDestinationName(3), "first"); // the older entry stays in the list
    EXPECT_EQ(v.GetVersionInt(FirmwarePic2), 0u);
    EXPECT_EQ(v.GetDestinationName(9), "");

    EXPECT_LT(v.CompareVersion(0, 0x0005000A), 0);
    EXPECT_GT(v.CompareVersion(0, 0x00040063), 0);
    EXPECT_EQ(v.CompareVersion(FirmwareDsp, 0x00050003), 0);
    EXPECT_EQ(v.CompareVersion(FirmwarePic2, 0x00050003), 0); // not indexed
    // A minor difference of 0x8000 or more keeps its sign.
    DriverVersion_t w;
    w.AddVersion(0x00018001, 0, FirmwareDsp, "DSP");
    EXPECT_GT(w.CompareVersion(FirmwareDsp, 0x00010000), 0);
    EXPECT_LT(w.CompareVersion(FirmwareDsp, 0x0001FFFF), 0);
}

} // namespace
