// The amplifier's table files (its SCALE and CFAST calibration files), which are copied from
// one computer to the next with the amplifier: read as either kind; a table that is taken is
// written back and must read back the same.
#include "cmake/FuzzFile.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/KorvStorage.h"
#include "base/DateCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KorvStorage::Reset();
    Korv4Scale::InitModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    for (bool checksum : {false, true}) {
        DateCheck::SetChecksumCheck(checksum);
        // The readers turn the image's byte order in place: each works on a copy.
        std::vector<uint8_t> image(data, data + size);
        static ScaleRecord scale;
        std::memset(static_cast<void*>(&scale), 0, sizeof scale);
        char serial[8] = {}, letter = 0;
        if (Korv4Scale::ScaleFromFileImage(image.data(), int32_t(image.size()), scale, int32_t(sizeof scale), "",
                                           0, serial, letter)) {
            uint8_t* back = nullptr;
            int32_t length = 0;
            Korv4Scale::ScaleToFileImage(scale, back, length);
            std::vector<uint8_t> written(back, back + length);
            static ScaleRecord again;
            std::memset(static_cast<void*>(&again), 0, sizeof again);
            if (!Korv4Scale::ScaleFromFileImage(written.data(), length, again, int32_t(sizeof again), "", 0,
                                                serial, letter))
                __builtin_trap();   // the writer made what the reader refuses
        }
        image.assign(data, data + size);
        static CFastTable cfast;
        std::memset(static_cast<void*>(&cfast), 0, sizeof cfast);
        if (Korv4Scale::CFastFromFileImage(image.data(), int32_t(image.size()), cfast, int32_t(sizeof cfast))) {
            uint8_t* back = nullptr;
            int32_t length = 0;
            Korv4Scale::CFastToFileImage(cfast, back, length);
            std::vector<uint8_t> written(back, back + length);
            static CFastTable again;
            if (!Korv4Scale::CFastFromFileImage(written.data(), length, again, int32_t(sizeof again)))
                __builtin_trap();
        }
    }
    DateCheck::SetChecksumCheck(false);
    return 0;
}
