#include "usblib/OvikUsbApi.h"

#include "usblib/DeviceList.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

// Register words and version words travel as the device's little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word buffers are passed to the device as they lie");

namespace {

HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }

uint32_t In(void* h, uint8_t r, uint32_t v, uint32_t i, void* buf, uint32_t n, uint32_t* got = nullptr)
{
    return hal_VendorRequestIn(H(h), r, static_cast<uint16_t>(v), static_cast<uint16_t>(i), buf, n, got);
}

uint32_t Out(void* h, uint8_t r, uint32_t v, uint32_t i, const void* buf, uint32_t n)
{
    return hal_VendorRequestOut(H(h), r, static_cast<uint16_t>(v), static_cast<uint16_t>(i), buf, n);
}

// One 32-bit answer.
uint32_t InWord(void* h, uint8_t r, uint32_t v, uint32_t i, uint32_t* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    uint8_t b[4] = {};
    const uint32_t st = In(h, r, v, i, b, 4);
    if (st == 0)
        *out = usbbytes::Le32(b);
    return st;
}

uint32_t Words(int count) { return count > 0 ? static_cast<uint32_t>(count) * 4 : 0; }

bool HasDescriptor(void* h) { return hal_IsObject(h, kHalDevice) && H(h)->hasDescriptor; }
uint16_t DescriptorWord(void* h, int at) { return usbbytes::Le16(H(h)->descriptor + at); }

void CopyText(const std::string& s, char* text, size_t size)
{
    if (!text || size == 0)
        return;
    const size_t n = std::min(s.size(), size - 1);
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
}

// ---- firmware destination table --------------------------------------------

struct DestinationRow {
    uint32_t vendor; // 0xFFFFFFFF: any
    uint32_t product;
    int32_t release; // -1: any
    std::vector<std::pair<uint32_t, const char*>> destinations;
};

const std::vector<DestinationRow>& DestinationTable()
{
    constexpr uint32_t kAny = 0xFFFFFFFF;
    const std::pair<uint32_t, const char*> dsp{0, "DSP"}, usb{1, "USB"}, pic{0x82, "PIC"}, pic2{0x83, "PIC2"};
    // The bare controller chips, then our device models by product id.
    static const std::vector<DestinationRow> rows = {
        {0x04B4, 0x6473, -1, {usb}},
        {0x04B4, 0x8613, -1, {usb}},
        {0x04B4, 0x00F3, -1, {usb}},
        {kAny, 0xB101, -1, {dsp, usb}},
        {kAny, 0x1100, 0x0100, {usb}},
        {kAny, 0x1100, 0x0400, {dsp, usb}},
        {kAny, 0x1100, 0x0800, {dsp, usb, pic}},
        {kAny, 0x1100, -1, {dsp, usb}},
        {kAny, 0xC501, -1, {dsp, usb, pic, pic2}},
        {kAny, 0x1180, -1, {dsp, usb, pic}},
        {kAny, 0x11C0, -1, {usb}},
        {kAny, 0x1200, -1, {dsp, usb}},
        {kAny, 0x1240, -1, {usb, pic}},
        {kAny, 0x1280, -1, {dsp, usb}},
        {kAny, 0x12C0, -1, {usb}},
        {kAny, 0x1300, -1, {dsp, usb, pic}},
    };
    return rows;
}

const DestinationRow* RowOf(void* h)
{
    if (!HasDescriptor(h))
        return nullptr;
    const uint32_t vendor = DescriptorWord(h, 8), product = DescriptorWord(h, 10);
    const int32_t release = DescriptorWord(h, 12);
    const DestinationRow* fallback = nullptr;
    for (const DestinationRow& r : DestinationTable()) {
        if ((r.vendor != 0xFFFFFFFF && r.vendor != vendor) || r.product != product)
            continue;
        if (r.release == release)
            return &r;
        if (r.release == -1)
            fallback = &r;
    }
    return fallback;
}

bool IsOurs(void* h) { return HasDescriptor(h) && DescriptorWord(h, 8) == OvikVendorId; }

} // namespace

// ---- connection ----------------------------------------------------------------

void* OvikUsb_ConnectByIdentifier(const void* identifier, uint32_t* status, uint32_t lockMask)
{
    uint32_t st = usbstatus::kInvalidParameter;
    HalHandle* dev = nullptr;
    if (hal_IsInterfacePath(identifier))
        st = hal_OpenDevice(static_cast<const InterfacePath*>(identifier), &dev);
    if (st == 0 && lockMask != 0) {
        st = hal_DriverLock(dev, 8, lockMask);
        if (st != 0)
            hal_CloseDevice(&dev);
    }
    if (status)
        *status = st;
    return st == 0 ? dev : nullptr;
}

uint32_t OvikUsb_Disconnect(void* handle)
{
    if (!handle)
        return 0;
    if (!hal_IsObject(handle, kHalDevice))
        return usbstatus::kInvalidParameter;
    hal_DriverLock(H(handle), 2, 0xFFFFFFFF);
    HalHandle* dev = H(handle);
    return hal_CloseDevice(&dev);
}

// ---- identification, versions, descriptors -------------------------------------------

uint32_t OvikUsb_GetIdent(void* handle, char* text, uint32_t size)
{
    char buf[101] = {};
    uint32_t st = In(handle, 0x40, 0, 0, buf, 100);
    if (st == usbstatus::kUnknownCommand || st == usbstatus::kUnknownCommandWireless || st == usbstatus::kStall) {
        if (!HasDescriptor(handle))
            return st;
        st = OvikUsb_GetStringDescriptor(handle, H(handle)->descriptor[15], buf, sizeof buf);
    }
    if (st == 0)
        CopyText(buf, text, size);
    else if (text && size)
        text[0] = '\0';
    return st;
}

uint32_t OvikUsb_GetHardwareRevision(void* handle, uint32_t* buf, int size)
{
    return In(handle, 0x44, 0, 0, buf, size > 0 ? size : 0);
}

uint32_t OvikUsb_GetFirmwareVersion(void* handle, int destination, uint32_t* version)
{
    if (!version)
        return usbstatus::kInvalidParameter;
    *version = 0xFFFFFFFF;
    return InWord(handle, 0x43, 0, destination, version);
}

uint32_t OvikUsb_GetFlashSize(void* handle, int destination, uint32_t* size)
{
    return InWord(handle, 0x63, 0, destination, size);
}

uint32_t OvikUsb_GetConfig(void* handle, uint8_t config[512])
{
    if (!config)
        return usbstatus::kInvalidParameter;
    uint8_t buf[512] = {};
    const uint32_t st = In(handle, 0x75, 0, 0, buf, 512);
    std::memcpy(config, buf, 512);
    return st;
}

uint32_t OvikUsb_GetRequiredAlternateSettings(void* handle, uint32_t* out, int stream)
{
    return InWord(handle, 0x4E, 0x303, stream, out);
}

uint32_t OvikUsb_GetStringDescriptor(void* handle, uint8_t index, char* text, uint32_t size)
{
    if (!text || size == 0)
        return usbstatus::kInvalidParameter;
    text[0] = '\0';
    uint8_t head[4] = {};
    uint32_t n = 0;
    uint32_t st = hal_GetStringDescriptor(H(handle), 0x0409, index, head, 4, &n);
    if (st != 0)
        return st;
    const uint32_t length = head[0];
    uint8_t buf[256] = {};
    st = hal_GetStringDescriptor(H(handle), 0x0409, index, buf, length, &n);
    if (st != 0)
        return st;
    const uint32_t units = n >= 2 ? (std::min(n, length) - 2) / 2 : 0;
    const uint32_t count = std::min(units, size - 1);
    for (uint32_t k = 0; k < count; ++k)
        text[k] = static_cast<char>(buf[2 + 2 * k]);
    text[count] = '\0';
    return 0;
}

uint32_t OvikUsb_GetSerialNumber(void* handle, char* text, int size)
{
    if (!HasDescriptor(handle))
        return usbstatus::kBadArgument;
    if (!text || size <= 0)
        return usbstatus::kInvalidParameter;
    const uint8_t index = H(handle)->descriptor[16];
    if (index == 0) { // the device has no serial number
        text[0] = '\0';
        return 0;
    }
    return OvikUsb_GetStringDescriptor(handle, index, text, static_cast<uint32_t>(size));
}

uint32_t OvikUsb_GetDeviceId(void* handle, DeviceId* id)
{
    if (!id)
        return usbstatus::kInvalidParameter;
    if (!HasDescriptor(handle)) {
        *id = DeviceId();
        return 0xFFFFFFFF;
    }
    *id = DeviceId(DescriptorWord(handle, 8), DescriptorWord(handle, 10), DescriptorWord(handle, 12), OvikBusUsb);
    return 0;
}

uint32_t OvikUsb_GetDLLVersion(int* high, int* low)
{
    uint32_t h = 0, l = 0;
    const uint32_t st = hal_GetDllVersion(&h, &l);
    if (high)
        *high = static_cast<int>(h);
    if (low)
        *low = static_cast<int>(l);
    return st;
}

uint32_t OvikUsb_GetDriverVersion(void* handle, uint8_t* major, uint8_t* minor)
{
    return hal_GetDriverVersion(H(handle), major, minor);
}

// ---- speed and bus ---------------------------------------------------------------

uint8_t OvikUsb_GetDeviceSpeed(void* handle) { return hal_GetDeviceSpeed(H(handle)); }

uint32_t OvikUsb_GetDeviceUsbReleaseNumber(void* handle, uint16_t* bcd)
{
    if (!HasDescriptor(handle))
        return usbstatus::kBadArgument;
    if (!bcd)
        return usbstatus::kInvalidParameter;
    *bcd = DescriptorWord(handle, 2);
    return 0;
}

uint8_t OvikUsb_GetDeviceCapableSpeed(void* handle)
{
    uint16_t bcd = 0;
    if (OvikUsb_GetDeviceUsbReleaseNumber(handle, &bcd) != 0)
        return 255;
    const uint8_t major = bcd >> 8, minor = bcd & 0xFF;
    if (major >= 3)
        return 3;
    if (major == 2)
        return minor >= 0x10 ? 3 : 2;
    if (major == 1)
        return minor >= 0x10 ? 1 : 0;
    return 255;
}

uint32_t OvikUsb_IsDeviceHighSpeed(void* handle, uint8_t* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    const uint8_t speed = OvikUsb_GetDeviceSpeed(handle);
    *out = (speed >= 2 && speed != 255) ? 1 : 0;
    return 0;
}

uint32_t OvikUsb_IsDeviceHighSpeedCapable(void* handle, uint8_t* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    uint16_t bcd = 0;
    const uint32_t st = OvikUsb_GetDeviceUsbReleaseNumber(handle, &bcd);
    *out = (st == 0 && bcd >= 0x0200) ? 1 : 0;
    return st;
}

uint32_t OvikUsb_GetDeviceCannotStallOutRequests(void* handle, uint32_t* out)
{
    return hal_GetCannotStallOutRequests(H(handle), out);
}

uint32_t OvikUsb_GetLastUSBError(void* handle, uint32_t* error) { return InWord(handle, 0x4E, 0x301, 0, error); }

uint32_t Query_Uint32_by_Index(void* handle, int query, int index, uint32_t* out)
{
    return InWord(handle, 0x4E, query, index, out);
}

uint32_t Query_Uint32(void* handle, int query, uint32_t* out) { return Query_Uint32_by_Index(handle, query, 0, out); }

// ---- registers -----------------------------------------------------------------

uint32_t OvikUsb_ReadRegister(void* handle, int addr, uint32_t* buf, int count)
{
    const uint32_t total = Words(count);
    if ((buf == nullptr) != (total == 0))
        return usbstatus::kInvalidParameter;
    uint8_t* p = reinterpret_cast<uint8_t*>(buf);
    uint32_t got = 0;
    do {
        uint32_t n = 0;
        const uint32_t st = In(handle, 0x64, 0x22, addr, p + got, total - got, &n);
        if (st != 0)
            return st;
        if (n == 0 && total > 0) // a pass that moves nothing would repeat for ever
            return 0xE0100900;
        got += n;
    } while (got < total);
    return 0;
}

uint32_t OvikUsb_WriteRegister(void* handle, int addr, const uint32_t* buf, int count)
{
    return Out(handle, 0x64, 0x21, addr, buf, Words(count));
}

uint32_t OvikUsb_ReadRegister32(void* handle, uint32_t addr, uint32_t* buf, int count)
{
    return In(handle, 0x6A, addr >> 16, addr & 0xFFFF, buf, Words(count));
}

uint32_t OvikUsb_WriteRegister32(void* handle, uint32_t addr, const uint32_t* buf, int count)
{
    return Out(handle, 0x6A, addr >> 16, addr & 0xFFFF, buf, Words(count));
}

uint32_t OvikUsb_ReadRegisterTimeSlot(void* handle, int addr, uint32_t* buf, int count, uint32_t slot)
{
    return In(handle, 0x64, 0x40 + (slot & 3), addr, buf, Words(count));
}

uint32_t OvikUsb_WriteRegisterTimeSlot(void* handle, int addr, const uint32_t* buf, int count, uint32_t slot)
{
    return Out(handle, 0x64, 0x30 + (slot & 3), addr, buf, Words(count));
}

uint32_t OvikUsb_GetRivivi9UsbPort(void* handle, uint32_t* port)
{
    uint32_t v = 0;
    const uint32_t st = OvikUsb_ReadRegister(handle, 8, &v, 1);
    if (port)
        *port = (v >> 8) & 1;
    return st;
}

// ---- memory and firmware transfers -------------------------------------------------

uint32_t OvikUsb_UploadBlock(void* handle, int index, int address, const void* data, int length)
{
    if (length < 0 || length > 256 || (length > 0 && !data))
        return usbstatus::kInvalidParameter;
    uint8_t buf[258];
    usbbytes::Put16(buf, static_cast<uint16_t>(address));
    if (length)
        std::memcpy(buf + 2, data, length);
    return Out(handle, 0x50, static_cast<uint32_t>(address) >> 16, index, buf, length + 2);
}

uint32_t OvikUsb_UploadConfig(void* handle, const uint8_t config[512])
{
    if (!config)
        return usbstatus::kInvalidParameter;
    uint32_t st = OvikUsb_UploadBlock(handle, 0, 0, config, 256);
    if (st == 0)
        st = OvikUsb_UploadBlock(handle, 0, 256, config + 256, 256);
    if (st == 0)
        st = OvikUsb_WriteEEPROM(handle, 0, 512);
    return st;
}

uint32_t OvikUsb_UploadFirmware(void* handle, int index, const char* data, uint32_t size, int address,
                                OvikUsbProgress progress, void* user)
{
    if (size && !data)
        return usbstatus::kInvalidParameter;
    if (progress)
        progress(user, 0);
    for (uint32_t sent = 0; sent < size;) {
        const uint32_t block = std::min<uint32_t>(256, size - sent);
        const uint32_t st = OvikUsb_UploadBlock(handle, index, address, data + sent, static_cast<int>(block));
        if (st != 0)
            return st;
        address += static_cast<int>(block);
        sent += block;
        if (progress)
            progress(user, static_cast<uint32_t>(uint64_t(sent) * 100 / size));
    }
    return 0;
}

uint32_t OvikUsb_DownloadBlock(void* handle, int index, int address, void* data, int length)
{
    const uint32_t a = static_cast<uint32_t>(address);
    const uint32_t idx = (static_cast<uint32_t>(index) & 0xFFFF) | (((a >> 16) & 0xFF) << 8);
    return In(handle, 0x61, a & 0xFFFF, idx, data, length > 0 ? length : 0);
}

uint32_t OvikUsb_DownloadBlockEx(void* handle, int index, void* data, int length)
{
    return In(handle, 0x60, 0, index, data, length > 0 ? length : 0);
}

uint32_t OvikUsb_SetDownloadBlockAddressEx(void* handle, int index, uint32_t address)
{
    uint8_t b[4];
    usbbytes::Put32(b, address);
    return Out(handle, 0x60, 0, index, b, 4);
}

uint32_t OvikUsb_EnterFlashmode(void* handle, int index) { return Out(handle, 0x62, 0, index, nullptr, 0); }

namespace {
uint32_t StartLength(void* handle, uint8_t request, int index, uint32_t start, uint32_t length)
{
    uint8_t b[10] = {};
    usbbytes::Put32(b, start);
    usbbytes::Put32(b + 4, length);
    return Out(handle, request, 0, index, b, 10);
}
} // namespace

uint32_t OvikUsb_WriteEEPROM(void* handle, uint32_t start, uint32_t length)
{
    return StartLength(handle, 0x54, 0, start, length);
}

uint32_t OvikUsb_WriteFLASH(void* handle, int destination, uint32_t start, uint32_t length)
{
    return StartLength(handle, 0x51, destination, start, length);
}

uint32_t OvikUsb_ChangeSerialNumber(void* handle, const uint16_t text[10])
{
    if (!text)
        return usbstatus::kInvalidParameter;
    uint8_t b[20];
    for (int i = 0; i < 10; ++i)
        usbbytes::Put16(b + 2 * i, text[i]);
    return Out(handle, 0x55, 0, 0, b, 20);
}

uint32_t OvikUsb_Coldstart(void* handle, int index)
{
    // The device restarts at once: no lock, no last-error follow-up.
    return hal_VendorRequestOutUnlocked(H(handle), 0x53, 0, static_cast<uint16_t>(index), nullptr, 0);
}

uint32_t OvikUsb_Start(void* handle, int channel, int flag, uint32_t value)
{
    uint8_t b[4];
    usbbytes::Put32(b, value);
    return Out(handle, 0x18, ((channel & 0xF) * 2) + (flag ? 1 : 0), 0, b, 4);
}

uint32_t OvikUsb_Stop(void* handle, int channel, int flag, uint32_t value, int index)
{
    uint8_t b[4];
    usbbytes::Put32(b, value);
    return Out(handle, 0x19, ((channel & 0xF) * 2) + (flag ? 1 : 0), index, b, 4);
}

// ---- USB controller chip -----------------------------------------------------------

uint32_t Cypress_Fiforeset(void* handle, int endpoint) { return Out(handle, 0x58, 0x11, endpoint, nullptr, 0); }
uint32_t Cypress_Inpktend(void* handle, int endpoint) { return Out(handle, 0x58, 0x01, endpoint, nullptr, 0); }
uint32_t Cypress_SetEP2ISOINPKTS(void* handle, uint8_t value) { return Out(handle, 0x58, 0x21, value, nullptr, 0); }
uint32_t Cypress_BulkErase(void* handle, int sector) { return Out(handle, 0x58, 0x81, sector, nullptr, 0); }
uint32_t Cypress_GetBulkEraseAvail(void* handle, uint32_t* out) { return InWord(handle, 0x58, 0x80, 0, out); }

uint32_t OvikUsb_Cypress_Firmware_Download(void* handle, uint32_t address, void* data, int size)
{
    return In(handle, 0xA0, address & 0xFFFF, address >> 16, data, size > 0 ? size : 0);
}

uint32_t OvikUsb_Cypress_Firmware_Upload(void* handle, uint32_t address, const char* data, int size)
{
    if (size < 0 || (size > 0 && !data))
        return usbstatus::kInvalidParameter;
    for (int sent = 0; sent < size;) {
        const int chunk = std::min(4096, size - sent);
        const uint32_t st = Out(handle, 0xA0, address & 0xFFFF, address >> 16, data + sent, chunk);
        if (st != 0)
            return st;
        address += chunk;
        sent += chunk;
    }
    return 0;
}

uint32_t OvikUsb_Cypress_Firmware_Start(void* handle, uint32_t address)
{
    return Out(handle, 0xA0, address & 0xFFFF, address >> 16, nullptr, 0);
}

// ---- serial-number transactions and memory test -------------------------------------

uint32_t OvikUsb_TxnGetSerialNumber(void* handle, uint32_t* serial)
{
    if (!serial)
        return usbstatus::kInvalidParameter;
    uint8_t b[8] = {};
    const uint32_t st = In(handle, 0x64, 0x12, 0, b, 8);
    const uint32_t value = usbbytes::Le32(b), check = usbbytes::Le32(b + 4);
    *serial = check == ~value ? value : 0;
    return st;
}

uint32_t OvikUsb_TxnSetSerialNumber(void* handle, uint32_t serial)
{
    uint8_t b[8];
    usbbytes::Put32(b, serial);
    usbbytes::Put32(b + 4, ~serial);
    return Out(handle, 0x64, 0x11, 0, b, 8);
}

uint32_t OvikUsb_TxnTestMemoryWrite(void* handle, int address, uint32_t* result)
{
    return InWord(handle, 0x64, 0x01, address, result);
}

uint32_t OvikUsb_TxnTestMemoryReadAndCheck(void* handle, int address, uint32_t* result)
{
    return InWord(handle, 0x64, 0x02, address, result);
}

// ---- PIC controllers -----------------------------------------------------------------

uint32_t OvikUsb_PicReadAdc(void* handle, int pic, int channel, int index, uint32_t* value)
{
    if (pic != 0 && pic != 1)
        return 0xFFFFFFFF;
    return InWord(handle, 0x59, 0x81 + channel, index, value);
}

uint32_t Pic2_SetTransformer(void* handle, int n, int setting)
{
    return Out(handle, static_cast<uint8_t>(0x59 + n), 0x30, setting, nullptr, 0);
}

uint32_t Pic_EnterRelaymode(void* handle) { return Out(handle, 0x56, 0x21, 0, nullptr, 0); }

// ---- headstages and multiboot ----------------------------------------------------------

uint32_t dev_GetHeadstagePresent(void* handle, int headstage, uint32_t* out)
{
    return InWord(handle, 0x41, 34, headstage, out);
}

uint32_t dev_GetHeadstageActive(void* handle, int headstage, uint32_t* out)
{
    return InWord(handle, 0x41, 35, headstage, out);
}

uint32_t dev_RescanHeadstage(void* handle, int headstage) { return Out(handle, 0x41, 36, headstage, nullptr, 0); }

uint32_t dev_GetHeadstageId(void* handle, uint32_t headstage, uint32_t* id)
{
    if (!id)
        return usbstatus::kInvalidParameter;
    if (InWord(handle, 0x41, 33, headstage, id) == 0)
        return 0;
    if (headstage > 1) {
        // No register fallback for these headstages: say so rather than "none".
        *id = HeadstageRegisterFallbackFailed;
        return 0;
    }
    uint32_t present = 0;
    if (OvikUsb_ReadRegister(handle, 16, &present, 1) != 0) {
        *id = HeadstageRegisterFallbackFailed;
        return 0;
    }
    if (!(present & (1u << headstage))) {
        *id = HeadstageNone;
        return 0;
    }
    if (OvikUsb_ReadRegister(handle, headstage == 0 ? 0x8000 : 0xC000, id, 1) != 0)
        *id = 0;
    return 0;
}

uint32_t dev_MultibootGetImageId(void* handle, int image, char* text, int size)
{
    return In(handle, 0x41, 17, image, text, size > 0 ? size : 0);
}

uint32_t dev_MultibootGetSelectedImage(void* handle, uint32_t* image) { return InWord(handle, 0x41, 18, 0, image); }

uint32_t OvikUsb_Usb_MultibootSelectImage(void* handle, int image)
{
    return hal_VendorRequestOutUnlocked(H(handle), 0x41, 19, static_cast<uint16_t>(image), nullptr, 0);
}

uint32_t dev_MultibootGetCypressImageId(void* handle, int image, uint32_t* id)
{
    return InWord(handle, 0x41, 20, image, id);
}

// ---- firmware destinations ---------------------------------------------------------------

uint32_t dev_GetNumDestinations(void* handle)
{
    uint32_t count = 0;
    if (IsOurs(handle) && InWord(handle, 0x41, 0, 0, &count) == 0)
        return count;
    const DestinationRow* row = RowOf(handle);
    return row ? static_cast<uint32_t>(row->destinations.size()) : 0;
}

uint32_t dev_GetDestination(void* handle, uint32_t index)
{
    uint32_t code = 0;
    if (IsOurs(handle) && InWord(handle, 0x41, 1, index, &code) == 0)
        return code;
    const DestinationRow* row = RowOf(handle);
    return row && index < row->destinations.size() ? row->destinations[index].first : 0xFFFFFFFF;
}

uint32_t dev_GetDestinationName(void* handle, uint32_t index, char* text, uint32_t size)
{
    if (!text || size == 0 || !hal_IsObject(handle, kHalDevice))
        return usbstatus::kInvalidParameter;
    text[0] = '\0';
    if (IsOurs(handle)) {
        std::vector<char> buf(size + 1, '\0');
        const uint32_t st = In(handle, 0x41, 2, index, buf.data(), size);
        if (st == usbstatus::kStall)
            return 0; // the firmware has no names: empty
        if (st == 0)
            CopyText(buf.data(), text, size);
        return st;
    }
    const DestinationRow* row = RowOf(handle);
    if (!row || index >= row->destinations.size())
        return usbstatus::kBadArgument;
    CopyText(row->destinations[index].second, text, size);
    return 0;
}

uint32_t dev_GetDestinationNameOfCode(void* handle, int code, char* text, uint32_t size)
{
    if (!text || size == 0 || !hal_IsObject(handle, kHalDevice))
        return usbstatus::kInvalidParameter;
    text[0] = '\0';
    if (IsOurs(handle)) {
        std::vector<char> buf(size + 1, '\0');
        const uint32_t st = In(handle, 0x41, 3, code, buf.data(), size);
        if (st == 0)
            CopyText(buf.data(), text, size);
        return st;
    }
    const DestinationRow* row = RowOf(handle);
    if (row)
        for (const auto& d : row->destinations)
            if (d.first == static_cast<uint32_t>(code)) {
                CopyText(d.second, text, size);
                return 0;
            }
    return usbstatus::kBadArgument;
}

uint32_t dev_GetDestinationByName(void* handle, const char* name)
{
    if (!name)
        return 0xFFFFFFFF;
    const uint32_t count = dev_GetNumDestinations(handle);
    for (uint32_t i = 0; i < count; ++i) {
        char text[100] = {};
        if (dev_GetDestinationName(handle, i, text, sizeof text) != 0)
            continue;
        if (strcasecmp(text, name) == 0)
            return dev_GetDestination(handle, i);
    }
    return 0xFFFFFFFF;
}

uint32_t dev_GetTargetAddress(void* handle, int destination, uint32_t* address)
{
    if (!address)
        return usbstatus::kInvalidParameter;
    const uint32_t st = InWord(handle, 0x41, 4, destination, address);
    if (st == 0)
        return 0;
    static const uint32_t kDefaults[7] = {0, 0x8000, 0xC000, 0x9000, 0xA000, 0xD000, 0xE000};
    const uint32_t low = static_cast<uint32_t>(destination) & 0xFF;
    if (low >= 0x40 && low <= 0x46) {
        *address = kDefaults[low - 0x40];
        return 0;
    }
    return st;
}

uint32_t dev_GetDestinationSerialNumber(void* handle, int destination, char* text, int size)
{
    return In(handle, 0x41, 8, destination, text, size > 0 ? size : 0);
}

uint32_t dev_SetDestinationSerialNumber(void* handle, int destination, const char* text, int size)
{
    return Out(handle, 0x41, 8, destination, text, size > 0 ? size : 0);
}

uint32_t dev_GetXilinxFlashOffset(void* handle, int destination, uint32_t* offset)
{
    if (!offset)
        return usbstatus::kInvalidParameter;
    const uint32_t st = InWord(handle, 0x4E, 0x201, destination, offset);
    if (st == usbstatus::kStall) {
        *offset = 0xFFFFFFFF;
        return 0;
    }
    return st;
}

uint32_t dev_GetXilinxFlashReadCommand(void* handle, int destination, uint32_t* command)
{
    return InWord(handle, 0x4E, 0x202, destination, command);
}

uint32_t dev_ListEndpoints(void* handle, uint8_t type, uint8_t direction, uint32_t* count, uint8_t* addresses,
                           uint32_t capacity)
{
    return hal_ListEndpoints(H(handle), type, direction, count, addresses, capacity);
}

uint32_t dev_FindInterfaceOfEndpoint(void* handle, uint8_t endpoint, uint8_t* intf)
{
    return hal_FindInterfaceOfEndpoint(H(handle), endpoint, intf);
}
