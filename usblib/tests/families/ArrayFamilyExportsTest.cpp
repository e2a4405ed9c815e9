// The array system's functions as callers of the built library reach them:
// the flat exports refuse bad input before any transfer, and the feedback
// function's host-side conversion runs inside the loaded library.
#include "usblib/RiviviFunctions.h"
#include "usblib/UsbStatus.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

class ArrayFamilyLibrary {
public:
    ArrayFamilyLibrary() : handle(dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL)) {}
    ~ArrayFamilyLibrary()
    {
        if (handle)
            dlclose(handle);
    }
    template <class F> F Get(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
    void* handle;
};

TEST(ArrayFamilyExports, RefusalsThroughTheLoadedLibrary)
{
    ArrayFamilyLibrary lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    using Threshold = uint32_t (*)(void*, unsigned short, unsigned short, unsigned short, unsigned short,
                                   unsigned short, int, int, short);
    using Output = uint32_t (*)(void*, uint32_t, uint32_t, uint32_t);
    using Columns = uint32_t (*)(void*, uint32_t, uint32_t*);
    using Group = uint32_t (*)(void*, uint32_t, uint32_t*, uint32_t);
    const auto threshold = lib.Get<Threshold>("RiviviUsb_FeedbackSetSpikeDetectorThreshold");
    const auto output = lib.Get<Output>("CMOSPULVAR_SetPULVAROutput");
    const auto columns = lib.Get<Columns>("CMOSRivivi_GetMaxNumOfColumns");
    const auto bitWidth = lib.Get<Group>("CMOSRivivi_GetGroupADCBitWidth");
    ASSERT_TRUE(threshold && output && columns && bitWidth);
    uint32_t v = 0;
    EXPECT_EQ(threshold(nullptr, 1, 2, 3, 4, 5, -100, 100, 0), usbstatus::kInvalidParameter);
    EXPECT_EQ(output(nullptr, 1, 0, 0), usbstatus::kInvalidParameter);
    EXPECT_EQ(output(nullptr, 0, 4, 0), usbstatus::kInvalidParameter);
    EXPECT_EQ(columns(nullptr, 0, &v), usbstatus::kOutOfRange);
    EXPECT_EQ(bitWidth(nullptr, 256, &v, 0), usbstatus::kOutOfRange);
}

TEST(ArrayFamilyExports, FeedbackConversionRunsInTheLoadedLibrary)
{
    ArrayFamilyLibrary lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    using Ctor = void (*)(void*, void*);
    using Dtor = void (*)(void*);
    using Iir = uint32_t (*)(const void*, unsigned char, int, double*);
    using Mk = uint32_t (*)(const void*, unsigned char, char*, double, char*, int, double, double);
    const auto construct = lib.Get<Ctor>("_ZN23CRiviviFeedbackFunctionC1EP8COvikUsb");
    const auto destroy = lib.Get<Dtor>("_ZN23CRiviviFeedbackFunctionD1Ev");
    const auto iir = lib.Get<Iir>("_ZNK23CRiviviFeedbackFunction29FeedbackSetIIRFilterParameterEhiPd");
    const auto mk = lib.Get<Mk>("_ZNK23CRiviviFeedbackFunction19FeedbackSetMkFilterEhPcdS0_idd");
    ASSERT_TRUE(construct && destroy && iir && mk);

    // A function without a device: what the conversion refuses never reaches the transport.
    alignas(CRiviviFeedbackFunction) unsigned char storage[sizeof(CRiviviFeedbackFunction)];
    construct(storage, nullptr);
    double values[6] = {1, 2, 1, 1, -1.5, 0.5}, zeros[2] = {0, 0};
    char kind[] = "Bu", pass[] = "Lp";
    EXPECT_EQ(iir(storage, 25, 5, values), 0xFFFFFFFFu);
    EXPECT_EQ(iir(storage, 4, 6, values), 0xFFFFFFFFu);
    EXPECT_EQ(iir(storage, 12, 2, zeros), 0xFFFFFFFFu);
    EXPECT_EQ(mk(storage, 25, kind, 0, pass, 0, 0.1, 0), 0xFFFFFFFFu);
    // A list the form takes goes on to the transport, which has no device to send to.
    const uint32_t sent = iir(storage, 25, 6, values);
    EXPECT_NE(sent, 0u);
    EXPECT_NE(sent, 0xFFFFFFFFu);
    destroy(storage);
}

} // namespace
