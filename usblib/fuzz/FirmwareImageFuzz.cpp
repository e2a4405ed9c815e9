// The firmware images the library inspects before it loads them (FPGA bitstreams ".bit" and
// ".jbc", the USB controller's boot image): every inspection on the same bytes, and the
// bitstream scan once whole and once in two pieces, which must find the same user code.
#include "usblib/firmware/ImageInspection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace firmware;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned marker = 0;
    (void)VersionTextOfImage(data, size, &marker);
    (void)FindVersionMarker(data, size, &marker);
    (void)TrailingText(data, size);
    const std::vector<uint8_t> reversed = ReverseWords(data, size);
    if (reversed.size() > size)
        __builtin_trap();
    uint32_t code = 0;
    (void)FindJbcUserCode(data, size, code);
    (void)FindXilinxUserCode(data, size, code);
    (void)Fx3Checksum(data, size);
    (void)Fx3DeviceId(data, size);
    const size_t header = FindEcp5Header(data, size);
    if (header > size)
        __builtin_trap();
    uint32_t whole = 0;
    const int64_t at = ScanEcp5UserCode(data + header, size - header, whole);
    // The same scan in two pieces, as a file read in blocks is scanned.
    if (size - header > 16) {
        const size_t cut = header + (size - header) / 2;
        Ecp5Scan state;
        uint32_t pieces = 0;
        int64_t next = ScanEcp5UserCode(data + header, cut - header, pieces, &state);
        if (next > 0 && size_t(next) <= size - header) {
            // The scan goes on where the first piece left it.
            next = ScanEcp5UserCode(data + header + size_t(next), size - header - size_t(next), pieces, &state);
        }
        if (at == -1 && next == -1 && pieces != whole)
            __builtin_trap();
    }
    return 0;
}
