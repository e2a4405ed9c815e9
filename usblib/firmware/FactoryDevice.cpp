// The factory's device members: each is one of the core's firmware, memory,
// destination or pipe operations on the connected device.

#include "usblib/firmware/OvikUsbFactory.h"

#include "usblib/LabelCalculator.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/firmware/ImageInspection.h"

#include <cstring>

namespace {

constexpr unsigned kBlockBytes = 256;
constexpr unsigned kBusyFlag = 0x100;
constexpr int kBusyReads = 1000;
constexpr int32_t kNoLabelValue = -1234;

struct UploadProgress {
    FirmwareProgressCallback progress;
    void* user;
};

void ForwardUploadProgress(void* user, uint32_t percent)
{
    auto* p = static_cast<UploadProgress*>(user);
    p->progress(p->user, static_cast<int>(percent));
}

std::string TextOf(const char* buffer, size_t size)
{
    return std::string(buffer, strnlen(buffer, size));
}

} // namespace

unsigned int COvikUsbFactory::ChangeSerialNumber(unsigned short* serial)
{
    return OvikUsb_ChangeSerialNumber(GetDeviceHandle(), serial);
}

unsigned int COvikUsbFactory::Coldstart(CFirmwareDestination destination)
{
    return OvikUsb_Coldstart(GetDeviceHandle(), static_cast<int>(destination));
}

unsigned int COvikUsbFactory::EnterFlashmode(CFirmwareDestination destination)
{
    return OvikUsb_EnterFlashmode(GetDeviceHandle(), static_cast<int>(destination));
}

unsigned int COvikUsbFactory::PicEnterRelaymode() { return Pic_EnterRelaymode(GetDeviceHandle()); }

unsigned int COvikUsbFactory::GetConfig(unsigned char* buffer) { return OvikUsb_GetConfig(GetDeviceHandle(), buffer); }

unsigned int COvikUsbFactory::UploadConfig(const unsigned char* buffer)
{
    return OvikUsb_UploadConfig(GetDeviceHandle(), buffer);
}

unsigned int COvikUsbFactory::SendWriteEEPROM() { return OvikUsb_WriteEEPROM(GetDeviceHandle(), 0, 512); }

unsigned int COvikUsbFactory::SendWriteFLASH(CFirmwareDestination destination, int length)
{
    return OvikUsb_WriteFLASH(GetDeviceHandle(), static_cast<int>(destination), 0xFFF00000u,
                              static_cast<uint32_t>(length));
}

unsigned int COvikUsbFactory::UploadFirmware(const unsigned char* data, unsigned length, unsigned destination,
                                             unsigned address, FirmwareProgressCallback progress, void* user)
{
    UploadProgress forward{progress, user};
    return OvikUsb_UploadFirmware(GetDeviceHandle(), static_cast<int>(destination),
                                  reinterpret_cast<const char*>(data), length, static_cast<int>(address),
                                  progress ? ForwardUploadProgress : nullptr, &forward);
}

unsigned int COvikUsbFactory::DownloadFirmware(CFirmwareDestination destination, unsigned address,
                                               unsigned char* buffer, unsigned length)
{
    const uint32_t st = OvikUsb_SetDownloadBlockAddressEx(GetDeviceHandle(), static_cast<int>(destination), address);
    if (st != 0)
        return st;
    return OvikUsb_DownloadBlockEx(GetDeviceHandle(), static_cast<int>(destination), buffer,
                                   static_cast<int>(length));
}

unsigned int COvikUsbFactory::DownloadEEprom(unsigned destination, unsigned address, unsigned char* buffer,
                                             unsigned length)
{
    return OvikUsb_DownloadBlock(GetDeviceHandle(), static_cast<int>(destination), static_cast<int>(address), buffer,
                                 static_cast<int>(length));
}

unsigned int COvikUsbFactory::CypressFirmwareUploadData(unsigned address, unsigned char* data, unsigned length)
{
    return OvikUsb_Cypress_Firmware_Upload(GetDeviceHandle(), address, reinterpret_cast<const char*>(data),
                                           static_cast<int>(length));
}

unsigned int COvikUsbFactory::CypressFirmwareDownloadData(unsigned address, unsigned char* buffer, unsigned length)
{
    return OvikUsb_Cypress_Firmware_Download(GetDeviceHandle(), address, buffer, static_cast<int>(length));
}

unsigned int COvikUsbFactory::CypressFirmwareStart(unsigned address)
{
    return OvikUsb_Cypress_Firmware_Start(GetDeviceHandle(), address);
}

// ---- destinations ---------------------------------------------------------------------

unsigned int COvikUsbFactory::GetNumDestinations() { return OvikUsb_GetNumDestinations(GetDeviceHandle()); }

CFirmwareDestination COvikUsbFactory::GetDestination(unsigned position)
{
    return static_cast<CFirmwareDestination>(OvikUsb_GetDestinationByPosition(GetDeviceHandle(), position));
}

CFirmwareDestination COvikUsbFactory::GetDestination(const std::string& name)
{
    return static_cast<CFirmwareDestination>(OvikUsb_GetDestinationByName(GetDeviceHandle(), name.c_str()));
}

std::string COvikUsbFactory::GetDestinationName(unsigned position)
{
    char text[101] = {};
    ThrowCUsbExceptionOnError(OvikUsb_GetDestinationNameByPosition(GetDeviceHandle(), position, text, 100));
    return TextOf(text, 100);
}

std::string COvikUsbFactory::GetDestinationName(CFirmwareDestination destination)
{
    char text[101] = {};
    ThrowCUsbExceptionOnError(
        OvikUsb_GetDestinationName(GetDeviceHandle(), static_cast<int>(destination), text, 100));
    return TextOf(text, 100);
}

std::string COvikUsbFactory::GetDestinationSerialNumber(CFirmwareDestination destination)
{
    char text[101] = {};
    uint32_t received = 0;
    ThrowCUsbExceptionOnError(OvikUsb_VendorRequestIn(GetDeviceHandle(), 0x41, 8, destination, text, 100, &received));
    return TextOf(text, received < 100 ? received : 100);
}

void COvikUsbFactory::SetDestinationSerialNumber(CFirmwareDestination destination, const std::string& text)
{
    ThrowCUsbExceptionOnError(dev_SetDestinationSerialNumber(GetDeviceHandle(), static_cast<int>(destination),
                                                             text.data(), static_cast<int>(text.size())));
}

int COvikUsbFactory::GetXilinxFlashOffset(CFirmwareDestination destination)
{
    uint32_t offset = 0;
    ThrowCUsbExceptionOnError(dev_GetXilinxFlashOffset(GetDeviceHandle(), static_cast<int>(destination), &offset));
    return static_cast<int>(offset);
}

unsigned int COvikUsbFactory::GetXilinxFlashReadCommand(CFirmwareDestination destination)
{
    uint32_t command = 0;
    ThrowCUsbExceptionOnError(
        dev_GetXilinxFlashReadCommand(GetDeviceHandle(), static_cast<int>(destination), &command));
    return command;
}

// ---- pipes ----------------------------------------------------------------------------------

unsigned int COvikUsbFactory::OpenPipe(unsigned char endpoint, void** pipe)
{
    return OvikUsb_hal_OpenPipe(GetDeviceHandle(), endpoint, pipe);
}

unsigned int COvikUsbFactory::ClosePipe(void** pipe) { return OvikUsb_hal_ClosePipe(pipe); }

unsigned int COvikUsbFactory::ReadPipe(void* pipe, void* buffer, unsigned& length)
{
    uint32_t received = 0;
    const uint32_t st = OvikUsb_hal_ReadPipe(pipe, buffer, length, &received);
    length = received;
    return st;
}

unsigned int COvikUsbFactory::WritePipe(void* pipe, void* buffer, unsigned length)
{
    return OvikUsb_hal_WritePipe(pipe, buffer, length);
}

unsigned int COvikUsbFactory::ResetPipe(void* pipe) { return OvikUsb_hal_ResetPipe(pipe); }

// ---- memories behind the register interface --------------------------------------------------

unsigned int COvikUsbFactory::ReadBlockFromNVMEM(unsigned base, unsigned reg, unsigned address,
                                                 unsigned char* buffer)
{
    if (!buffer)
        return usbstatus::kInvalidParameter;
    void* h = GetDeviceHandle();
    const int command = static_cast<int>(base | reg);
    uint32_t word = address;
    uint32_t st = OvikUsb_WriteRegister(h, static_cast<int>(base | (reg + 4)), &word, 1);
    if (st != 0)
        return st;
    // Serial flash memories read with 3-byte addresses below 16 MiB and 4-byte ones above.
    word = address < 0x1000000 ? 3 : 0x13;
    if ((st = OvikUsb_WriteRegister(h, command, &word, 1)) != 0)
        return st;
    bool idle = false;
    for (int i = 0; i < kBusyReads && !idle; ++i) {
        if ((st = OvikUsb_ReadRegister(h, command, &word, 1)) != 0)
            return st;
        idle = (word & kBusyFlag) == 0;
    }
    // A memory still busy would hand out a stale block as if it were the one asked for.
    if (!idle)
        return usbstatus::kTimeout;
    uint32_t words[kBlockBytes / 4];
    if ((st = OvikUsb_ReadRegister(h, static_cast<int>(base | (reg + 8)), words, kBlockBytes / 4)) != 0)
        return st;
    // The memory delivers each word with its first byte in the top bits.
    for (unsigned i = 0; i < kBlockBytes / 4; ++i) {
        buffer[4 * i] = static_cast<unsigned char>(words[i] >> 24);
        buffer[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
        buffer[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
        buffer[4 * i + 3] = static_cast<unsigned char>(words[i]);
    }
    return 0;
}

unsigned int COvikUsbFactory::ReadBlockFromFlash(unsigned base, unsigned address, unsigned char* buffer)
{
    return ReadBlockFromNVMEM(base, 0x30, address, buffer);
}

unsigned int COvikUsbFactory::ReadBlockFromIFBGlobalEEprom(unsigned address, unsigned char* buffer)
{
    void* h = GetDeviceHandle();
    uint32_t saved = 0;
    uint32_t st = OvikUsb_ReadRegister(h, 0x0F10, &saved, 1);
    if (st != 0)
        return st;
    uint32_t zero = 0;
    st = OvikUsb_WriteRegister(h, 0x0F10, &zero, 1);
    if (st == 0)
        st = ReadBlockFromNVMEM(0, 0x0F00, address, buffer);
    const uint32_t restored = OvikUsb_WriteRegister(h, 0x0F10, &saved, 1);
    return st != 0 ? st : restored;
}

bool COvikUsbFactory::GetUsercodeFromFlash(unsigned base, unsigned address, unsigned& userCode)
{
    unsigned char first[2 * kBlockBytes];
    if (ReadBlockFromFlash(base, address, first) != 0 ||
        ReadBlockFromFlash(base, address + kBlockBytes, first + kBlockBytes) != 0)
        return false;
    if (FindXilinxUsercodeInMemblock(reinterpret_cast<char*>(first), sizeof first, userCode))
        return true;
    unsigned char* preamble = FindEcp5HeaderInMemblock(first, sizeof first);
    if (!preamble)
        return false;
    firmware::Ecp5Scan scan;
    const unsigned start = static_cast<unsigned>(preamble - first);
    int answer = FindEcp5UsercodeInMemblock(preamble, sizeof first - start, userCode, &scan);
    unsigned long long offset = start;
    unsigned char block[kBlockBytes];
    while (answer > 0) {
        offset += static_cast<unsigned>(answer);
        if (offset > 0xFFFFFFFFull - address ||
            ReadBlockFromFlash(base, address + static_cast<unsigned>(offset), block) != 0)
            return false;
        answer = FindEcp5UsercodeInMemblock(block, kBlockBytes, userCode, &scan);
    }
    return answer == -1;
}

// ---- labels ---------------------------------------------------------------------------------

std::string COvikUsbFactory::GetDestinationDisplayLabel(const std::string& text, CFirmwareDestination destination)
{
    std::string label = text;
    const std::string code = std::to_string(static_cast<uint32_t>(destination));
    for (size_t at = label.find("%d"); at != std::string::npos; at = label.find("%d", at + code.size()))
        label.replace(at, 2, code);
    // The first "$(" with the nearest ")" that leaves at least one character between.
    for (;;) {
        const size_t open = label.find("$(");
        if (open == std::string::npos)
            break;
        const size_t close = label.find(')', open + 3);
        if (close == std::string::npos)
            break;
        const std::string expression = label.substr(open + 2, close - open - 2);
        LabelCalculator calc;
        LabelCalculator_Init(&calc);
        const int32_t value = LabelCalculator_Result(LabelCalculator_Evaluate(&calc, expression.c_str(), " "));
        label.replace(open, close - open + 1, value == kNoLabelValue ? std::string() : std::to_string(value));
    }
    return label;
}
