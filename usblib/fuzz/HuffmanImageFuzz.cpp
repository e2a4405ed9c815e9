// Huffman-packed firmware images: the buffer reader, and the stream reader on the same bytes.
#include "usblib/firmware/PackedImages.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact heap copy, so that a read past the input is seen.
    char* copy = static_cast<char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(copy, data, size);
    char* out = nullptr;
    unsigned length = 0;
    const int r = firmware::HuffmanDecodeBuffer(copy, unsigned(size), &out, &length);
    if (r != 0 && (out || length))
        __builtin_trap();   // a refusal hands out nothing
    std::free(out);
    std::free(copy);
    FILE* in = std::tmpfile();
    FILE* to = std::tmpfile();
    if (in && to) {
        if (size)
            std::fwrite(data, 1, size, in);
        std::rewind(in);
        firmware::HuffmanDecodeFile(in, to);
    }
    if (in)
        std::fclose(in);
    if (to)
        std::fclose(to);
    return 0;
}
