#include "usblib/firmware/ImageInspection.h"

#include "usblib/firmware/ReadHexFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace firmware {
namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A hexadecimal number at data[at], "0x" allowed; false without a digit.
bool ReadHex(const uint8_t* data, size_t length, size_t at, uint32_t& value)
{
    if (at + 1 < length && data[at] == '0' && (data[at + 1] == 'x' || data[at + 1] == 'X') && at + 2 < length &&
        HexDigit(data[at + 2]) >= 0)
        at += 2;
    uint32_t v = 0;
    size_t digits = 0;
    for (; at < length && HexDigit(data[at]) >= 0; ++at, ++digits)
        v = v << 4 | static_cast<uint32_t>(HexDigit(data[at]));
    if (digits == 0)
        return false;
    value = v;
    return true;
}

uint32_t Decimal(const std::string& text, size_t from, size_t to)
{
    uint32_t v = 0;
    for (size_t i = from; i < to && IsDigit(static_cast<uint8_t>(text[i])); ++i)
        v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    return v;
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t Le32(const uint8_t* p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

bool IsBootImage(const uint8_t* data, size_t length)
{
    return length >= 12 && data[0] == 'C' && data[1] == 'Y';
}

constexpr unsigned kMaxDataSections = 10;
constexpr uint32_t kDeviceIdSection = 0x40037E00;

} // namespace

uint32_t VersionFromText(const std::string& text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return 0;
    return (Decimal(text, 0, dot) << 16) + Decimal(text, dot + 1, text.size());
}

uint32_t VersionFromUserCode(uint32_t userCode) { return (userCode & 0xFF00) << 8 | (userCode & 0xFF); }

std::string FindVersionMarker(const uint8_t* data, size_t length, unsigned* markerPosition)
{
    std::string text;
    if (!data || length < 6)
        return text;
    static const uint8_t wide[6] = {'(', 0, '>', 0, ')', 0};
    static const uint8_t narrow[3] = {'(', '>', ')'};
    bool reading = false;
    size_t width = 1;
    size_t anchor = 0;
    size_t p = 0;
    while (p < length) {
        if (!reading) {
            const size_t at = p;
            if (p + 6 < length && std::memcmp(data + p, wide, 6) == 0) {
                reading = true;
                width = 2;
                anchor = p + 5;
                p += 6;
                if (markerPosition)
                    *markerPosition = static_cast<unsigned>(at);
            }
            if (p + 3 < length && std::memcmp(data + p, narrow, 3) == 0) {
                if (markerPosition)
                    *markerPosition = static_cast<unsigned>(p);
                reading = true;
                width = 1;
                anchor = p + 2;
                p += 3;
            }
            if (!reading)
                ++p;
            continue;
        }
        const uint8_t c = data[p];
        if (c == '(')
            return text;
        // Six characters of 8-bit text, seven of 16-bit text at most.
        if (p >= anchor + 7 * width || !(IsDigit(c) || c == '.')) {
            text.clear();
            reading = false;
        } else {
            text.push_back(static_cast<char>(c));
        }
        p += width;
    }
    return text;
}

std::vector<uint8_t> ReverseWords(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> out(data, data + length);
    for (size_t i = 0; i + 4 <= length; i += 4)
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(i + 4));
    return out;
}

std::string TrailingText(const uint8_t* data, size_t length)
{
    if (!data || length < 2)
        return std::string();
    // Walk back from the second-to-last byte over at most 18 characters.
    const size_t lowest = length >= 20 ? length - 20 : 0;
    size_t i = length - 2;
    while (data[i] != 0 && i > lowest)
        --i;
    // Data shorter than the walk start their text at their first byte.
    const size_t start = data[i] == 0 || length >= 20 ? i + 1 : 0;
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + start, 0, length - start));
    if (!end)
        return std::string();
    return std::string(reinterpret_cast<const char*>(data + start), static_cast<size_t>(end - (data + start)));
}

std::string VersionTextOfImage(const uint8_t* data, size_t length, unsigned* markerPosition)
{
    std::string text = FindVersionMarker(data, length, markerPosition);
    if (text.empty() && length > 0) {
        const std::vector<uint8_t> reversed = ReverseWords(data, length);
        text = FindVersionMarker(reversed.data(), reversed.size(), markerPosition);
    }
    if (text.empty())
        text = TrailingText(data, length);
    return text;
}

bool FindJbcUserCode(const uint8_t* data, size_t length, uint32_t& userCode)
{
    static const char note[] = "USERCODE";
    if (!data || length < 12)
        return false;
    // The note is zero-terminated on both sides; its value text follows it.
    for (size_t o = length - 10; o >= 2; --o)
        if (data[o - 1] == 0 && std::memcmp(data + o, note, sizeof note) == 0)
            return ReadHex(data, length, o + 9, userCode);
    return false;
}

bool FindXilinxUserCode(const uint8_t* data, size_t length, uint32_t& userCode)
{
    static const char key[] = "UserID=";
    if (!data || length < 7)
        return false;
    for (size_t o = 0; o + 7 <= length; ++o)
        if (std::memcmp(data + o, key, 7) == 0)
            return ReadHex(data, length, o + 7, userCode);
    return false;
}

size_t FindEcp5Header(const uint8_t* data, size_t length)
{
    static const uint8_t preamble[8] = {0xFF, 0xFF, 0xBD, 0xB3, 0xFF, 0xFF, 0xFF, 0xFF};
    if (!data || length <= 7)
        return length;
    for (size_t o = 0; o + 8 <= length; ++o)
        if (std::memcmp(data + o, preamble, 8) == 0)
            return o;
    return length;
}

int64_t ScanEcp5UserCode(const uint8_t* data, size_t length, uint32_t& userCode, Ecp5Scan* state)
{
    Ecp5Scan fresh;
    Ecp5Scan& s = state ? *state : fresh;
    if (!data || length < 7)
        return 0;
    uint64_t at = 0;
    while (at < length - 6) {
        const uint8_t* c = data + at;
        uint64_t step = 0;
        if (c[0] != 0xFF)
            s.paddings = 0;
        switch (c[0]) {
        case 0x3B:
        case 0x46:
        case 0xCE:
            step = 4;
            break;
        case 0x22:
        case 0xA2:
        case 0xF6:
            step = 8;
            break;
        case 0xE2:
            // Byte 6 chooses the frame width of the device.
            if (c[6] == 0x10)
                s.frameBits = 592;
            else if (c[6] == 0x20)
                s.frameBits = 848;
            else if (c[6] == 0x30)
                s.frameBits = 1136;
            step = 8;
            break;
        case 0x82:
            step = 4 + static_cast<uint64_t>(Be16(c + 2)) * (s.frameBits / 8 + 3);
            break;
        case 0xB2:
            step = 6 + static_cast<uint64_t>(Be16(c + 2)) * 9;
            break;
        case 0xC2:
            // The user code ends 8 bytes on: a piece that cuts it goes on here.
            if (at + 8 > length)
                return static_cast<int64_t>(at);
            userCode = Be32(c + 4);
            return -1;
        case 0xFF:
            if (++s.paddings > 10)
                return 0;
            step = 4;
            break;
        default:
            return 0;
        }
        at += step;
    }
    return static_cast<int64_t>(at);
}

uint32_t Fx3Checksum(const uint8_t* data, size_t length)
{
    if (!data || !IsBootImage(data, length))
        return 0;
    uint64_t at = 4;
    for (unsigned sections = 0; sections < kMaxDataSections && at <= length - 12; ++sections) {
        const uint32_t words = Le32(data + at);
        if (words == 0)
            return Le32(data + at + 8);
        at += 4ull * words + 8;
    }
    return 0;
}

uint32_t Fx3DeviceId(const uint8_t* data, size_t length)
{
    if (!data || !IsBootImage(data, length))
        return 0;
    uint64_t at = 4;
    for (unsigned sections = 0; sections < kMaxDataSections && at <= length - 12; ++sections) {
        const uint32_t words = Le32(data + at);
        if (words == 0)
            return 0;
        if (Le32(data + at + 4) == kDeviceIdSection)
            return words >= 2 && at + 16 <= length ? Le32(data + at + 12) : 0;
        at += 4ull * words + 8;
    }
    return 0;
}

bool HexFileVersion(const std::string& fileName, uint32_t& version, int& kind, int& recordCount)
{
    version = 0;
    kind = 0;
    recordCount = 0;
    CReadHexFile hex;
    if (fileName.empty() || !hex.Open(fileName))
        return false;
    unsigned address = 0;
    int count = 0;
    unsigned char data[CReadHexFile::MaxDataBytes];
    uint32_t found = 0;
    int foundKind = 0;
    while (hex.ReadLine(address, count, data)) {
        ++recordCount;
        if (address == 0x200000 && count >= 4) {
            found = (static_cast<uint32_t>(data[1]) << 16) + data[3];
            foundKind = 1;
        } else if ((address == 0x400000 || address == 0x1FC02FE0) && count >= 6) {
            found = (Le16(data) << 16) + Le16(data + 4);
            foundKind = address == 0x400000 ? 2 : 3;
        }
    }
    const bool damaged = hex.IsDamaged();
    hex.Close();
    // A damaged file claims no version.
    if (damaged || foundKind == 0)
        return false;
    version = found;
    kind = foundKind;
    return true;
}

bool ReadWholeFile(const std::string& fileName, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (fileName.empty())
        return false;
    FILE* f = std::fopen(fileName.c_str(), "rb");
    if (!f)
        return false;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace firmware
