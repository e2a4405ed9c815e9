#include "usblib/UsbStatus.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

struct Text {
    uint32_t code;
    int id; // string id of the library's text table
    const char* text;
};

// Searched from the top; the first match wins.
const Text kTransport[] = {
    {0xE0100001, 1, "Checksum failure"},
    {0xE0100002, 2, "Bit stuffing detected"},
    {0xE0100003, 3, "Data toggle mismatch"},
    {0xE0100004, 4, "HCD return STALL PID"},
    {0xE0100005, 5, "Device not responding"},
    {0xE0100006, 6, "PID Check failure"},
    {0xE0100007, 7, "Unexpected PID"},
    {0xE0100008, 8, "Data overrun"},
    {0xE0100009, 9, "Data underrun"},
    {0xE010000C, 12, "Buffer overrun"},
    {0xE010000D, 13, "Buffer underrun"},
    {0xE010000F, 14, "Device not accessed"},
    {0xE0100010, 15, "Fifo error"},
    {0xE0100030, 16, "Endpoint halted"},
    {0xE0100100, 17, "Not enought memory"},
    {0xE0100200, 18, "Invalid URB function"},
    {0xE0100300, 19, "Invalid  parameter"},
    {0xE0100400, 20, "Device is busy"},
    {0xE0100500, 21, "Request failed"},
    {0xE0100600, 22, "Invalid pipe handle"},
    {0xE0100700, 23, "No USB bandwidth available, try different port"},
    {0xE0100800, 24, "Iternal host controller error"},
    {0xE0100900, 25, "Transfer data size failed"},
    {0xE0100A00, 26, "Bad SOF Packet"},
    {0xE0100B00, 27, "Isochronus transfer failed"},
    {0xE0100C00, 28, "Frame control failed"},
    {0xE0100D00, 29, "Frame control not owned"},
    {0xE0110000, 30, "Transfer is canceled"},
    {0xE0120000, 31, "Transfer canceling in progress"},
    {0xE01F0002, 32, "No such device"},
    {0xE01F0003, 33, "Device not found"},
    {0xE01F0005, 35, "Operation not supported"},
    {0xE01F0006, 36, "I/O operation pending"},
    {0xE01F0007, 37, "Request timeout"},
    {0xE0110001, 38, "Device already configured"},
    {0xE0110002, 39, "Device isn't configured"},
    {0xE01F0008, 40, "Device has been removed"},
    {0xE01F0009, 41, "Pipe not linked"},
    {0xE01F000A, 43, "Device has pipe connections"},
    {0xE01F0010, 44, "Device is locked"},
    {0xE01F0020, 45, "Vendor Request Mutex Timeout"},
    {0xE01F0021, 46, "Vendor Request Mutex Creation Failed"},
    {0xE01F0022, 47, "LastUsbError Implementation Mismatch"},
    // This platform's transport: the two ways it can fail to reach a device at all.
    {0xE01F0030, 126, "No permission to open the USB device: install the udev rule usblib/60-ovikusb.rules "
                      "(see the README), then unplug the device and plug it in again"},
    {0xE01F0031, 127, "No USB transport: libusb-1.0 cannot reach the USB devices of this machine"},
    {0xE0100011, 40, "Device has been removed"},
};

const Text kLibrary[] = {
    {0xA0100002, 51, "Device with this Serial Number not found"},
    {0xA0100008, 52, "Inpipe not open"},
    {0xA0100009, 53, "vexusb.sys is too old"},
    {0xA010000A, 57, "PacketSize is Zero, restart device!"},
    {0xA010000B, 58, "Device is already connected"},
    {0xA010000C, 59, "Connection Speed unknown!"},
    {0xA010000D, 60, "Parameter out of Range"},
    {0xA010000E, 61, "Parameter Combination on Device is invalid"},
    {0xA010000F, 62, "Cannot resolve Enumeration"},
    {0xA0100010, 63, "Bitnumber offset out of range"},
    {0xA0100011, 64, "Unimplemented function"},
    {0xA0100012, 65, "Recursive Association"},
    {0xA0100030, 54, "The dl handle is invalid"},
    {0xA0100031, 55, "No channels in array"},
    {0xA0100032, 56, "Invalid LabView array handle"},
    {0xA0110000, 87, "Unknown command"},
    {0xA0110001, 80, "Command timed out"},
    {0xA0110002, 81, "Pressure too low"},
    {0xA0110003, 82, "Movement range exceeded"},
    {0xA0110004, 83, "OvikBus timeout"},
    {0xA0111001, 84, "Dll timeout in movement"},
    {0xA0110005, 85, "OvikBus: Another master is working"},
    {0xA0110006, 88, "Invalid Find Reference method"},
    {0xA0110007, 89, "No speed or acceleration is set"},
    {0xA0110008, 90, "No end switch reached"},
    {0xA0110009, 91, "Cannot move out of end switch position"},
    {0xA011000A, 92, "Command already in progress"},
    {0xA011000B, 93, "No reference position exists"},
    {0xA011000C, 98, "Pressure too high on valve close"},
    {0xA011000D, 99, "Phase=0 adjustment corrupted"},
    {0xA011000E, 100, "Peristaltic pump timeout"},
    {0xA011000F, 101, "Gilson command timeout"},
    {0xA0110010, 102, "Gilson wrong slave answered"},
    {0xA0110011, 103, "Gilson buffered command pending"},
    {0xA0110012, 104, "Parameter not allowed"},
    {0xA0110013, 105, "State Change not possible"},
    {0xA0110014, 106, "Command not possible"},
    {0xA0110015, 107, "DACQ not ready"},
    {0xA0110016, 108, "No more data"},
    {0xA0111002, 94, "Poll loop canceled"},
    {0xA0111003, 95, "Poll loop canceled and movement stopped"},
    {0xA0112002, 96, "Table loop canceled"},
    {0xA0112003, 97, "Table loop canceled and table stopped"},
    {0xA011003F, 86, "OvikBus: Unknown command"},
    {0xA0112001, 109, "Dll timeout in table"},
    {0xA01100FE, 119, "Unexpected I2C NAK received"},
    {0xA01100FF, 87, "Unknown command"},
    {0xA0220001, 110, "Unknown command"},
    {0xA0220030, 111, "Command not allowed while headstage sleeps"},
    {0xA0220031, 112, "Timout when calling the headstage"},
    {0xA0220032, 113, "Internal Bus Timeout"},
    {0xA0220033, 114, "Internal Command Timeout"},
    {0xA0220034, 115, "Sampling already started"},
    {0xA0220035, 116, "Command not allowed when Sampling"},
    {0xA0220036, 117, "Scanning for headstages is pending"},
    {0xA0220099, 118, "Internaly used: Answer is pending"},
    {0xA0230001, 120, "Null stimulation for boost switch timing is missing"},
    {0xA0230002, 121, "Loop stack overflow"},
    {0xA0230003, 122, "Loop stack underrun"},
    {0xA0230004, 123, "Loop count exceeded"},
    {0xA0230005, 124, "Stimulation destination type not available"},
    {0xA0230006, 125, "PULVAR memory exceeded"},
};

// The library's string table is keyed by id; several codes share one id.
const char* StringById(int id)
{
    for (const Text& t : kTransport)
        if (t.id == id)
            return t.text;
    for (const Text& t : kLibrary)
        if (t.id == id)
            return t.text;
    return nullptr;
}

template <size_t N>
const char* Lookup(const Text (&table)[N], uint32_t code)
{
    for (const Text& t : table)
        if (t.code == code)
            return StringById(t.id);
    return nullptr;
}

// Texts of the system errors this library passes on (the system's message
// table has no counterpart here).
const char* SystemText(uint32_t code)
{
    switch (code) {
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 8: return "Not enough memory resources are available to process this command.";
    case 31: return "A device attached to the system is not functioning.";
    case 50: return "The request is not supported.";
    case 87: return "The parameter is incorrect.";
    case 995: return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case 997: return "Overlapped I/O operation is in progress.";
    case 1167: return "The device is not connected.";
    case 1450: return "Insufficient system resources exist to complete the requested service.";
    default: return nullptr;
    }
}

} // namespace

uint32_t hal_GetErrorText(uint32_t status, char* text, int size)
{
    if (!text || size <= 0)
        return 0;
    std::string out;
    const char* found = nullptr;
    if ((status >> 28) == 0xA)
        found = Lookup(kLibrary, status);
    else if (status & 0xE0100000)
        found = Lookup(kTransport, status);
    else
        found = SystemText(status);
    if (found) {
        out = found;
        while (!out.empty() && (out.back() == '\r' || out.back() == '\n'))
            out.pop_back();
    } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%X", status);
        out = buf;
    }
    if (out.size() > 255)
        out.resize(255);
    const size_t n = std::min(out.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, out.data(), n);
    text[n] = '\0';
    // Library codes answer the number of characters written, like a string-table load.
    return (status >> 28) == 0xA ? static_cast<uint32_t>(n) : 0;
}

uint32_t OvikUsb_GetErrorText(uint32_t status, char* text, int size)
{
    return hal_GetErrorText(status, text, size);
}
