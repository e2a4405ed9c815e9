// gzip-packed firmware images.
#include "usblib/firmware/PackedImages.h"

#include <cstdlib>
#include <cstring>

// Runs the input through GunzipBuffer from a heap copy of exactly size bytes. The traps demand
// that an error leaves out null and length 0, and that length stays within kGunzipCapacity.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(copy, data, size);
    char* out = nullptr;
    unsigned length = 0;
    const int r = firmware::GunzipBuffer(copy, int(size), &out, &length);
    if (r != 0 && (out || length))
        __builtin_trap();
    if (length > firmware::kGunzipCapacity)
        __builtin_trap();
    std::free(out);
    std::free(copy);
    return 0;
}
