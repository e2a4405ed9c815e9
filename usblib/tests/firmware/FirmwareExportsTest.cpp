// The firmware file readers as callers of the built library use them: the HEX
// reader class and the factory's static inspection members are exported and
// work through the loaded library; their helpers and the unpackers are not.
// The factory's device members, its update and compare are exported; the
// procedures behind them are not.
#include "FirmwareWriters.h"
#include "usblib/UsbTypes.h"
#include "usblib/firmware/ReadHexFile.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <new>

namespace firmware_exports_test {
namespace {

// std::string as libstdc++'s C++11 ABI mangles it. It is a literal so that the compiler joins it
// with the pieces around it; the names below hold only for that ABI.
#define QG_STD_STRING "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"

// Keeps the library loaded for as long as the object lives. Pointers obtained from it dangle after
// the destructor, so a test declares it before anything that calls into the library.
class Library {
public:
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols out of the global scope. On failure the handle is null.
    Library() : handle(dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    // Null when the name isn't exported. The cast is unchecked, so F must match the mangled
    // signature exactly. The handle must not be null: glibc takes a null handle as RTLD_DEFAULT
    // and would search the whole process, which is why each test asserts it first.
    template <class F> F Get(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
    void* handle;
};

// Checks the dynamic symbol table by mangled name, so changing a parameter type of a listed member
// means changing its string here as well.
TEST(FirmwareExports, ReaderAndFactoryMembersAreExportedAndTheirHelpersAreNot)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // C1 and D1 are the complete object's constructor and destructor, and _ZTV is the vtable,
    // which is data. Only the addresses are tested, so void* serves for all of them.
    for (const char* name :
         {"_ZN12CReadHexFileC1Ev", "_ZN12CReadHexFileD1Ev", "_ZN12CReadHexFile4OpenERK" QG_STD_STRING,
          "_ZN12CReadHexFile5CloseEv", "_ZN12CReadHexFile8ReadLineERjRiPh", "_ZN15COvikUsbFactory13GetDeviceEnumEv",
          "_ZN15COvikUsbFactory21GetExtensionLowercaseERK" QG_STD_STRING,
          "_ZN15COvikUsbFactory26GetFirmwareVersionFromFileERK" QG_STD_STRING "Rj",
          "_ZN15COvikUsbFactory26GetFirmwareVersionFromFileERK" QG_STD_STRING "RjS8_",
          "_ZN15COvikUsbFactory29GetFirmwareVersionFromHexFileERK" QG_STD_STRING "Rj",
          "_ZN15COvikUsbFactory22GetUsercodeFromBitFileERK" QG_STD_STRING "Rj",
          "_ZN15COvikUsbFactory32FindFirmwareVersionMagicInBufferB5cxx11EPhjPj",
          "_ZN15COvikUsbFactory23GetChecksumFromFX3ImageERK" QG_STD_STRING,
          "_ZN15COvikUsbFactory26GetUSBDeviceIDFromFX3ImageERK" QG_STD_STRING, "_ZTV15COvikUsbFactory"})
        EXPECT_NE(lib.Get<void*>(name), nullptr) << name;
    // A misspelt name would be null too and pass, so these strings must follow the helpers' real
    // signatures whenever those change.
    for (const char* name :
         {"_ZN12CReadHexFile11DecodeDigitEi", "_ZN12CReadHexFile8NextLineERm",
          "_ZN15COvikUsbFactory29GetFirmwareVersionFromJbcFileERK" QG_STD_STRING "Rj",
          "_ZN15COvikUsbFactory29GetFirmwareVersionFromLZWFileERK" QG_STD_STRING "Rj",
          "_ZN15COvikUsbFactory26FindEcp5UsercodeInMemblockEPhjRj", "_ZN15COvikUsbFactory24FindEcp5HeaderInMemblockEPhj",
          "_ZN8firmware19HuffmanDecodeBufferEPKcjPPcPj", "_ZN8firmware12GunzipBufferEPKhiPPcPj",
          "_ZN8firmware14HexFileVersionERK" QG_STD_STRING "RjRiS9_"})
        EXPECT_EQ(lib.Get<void*>(name), nullptr) << name;
}

// Calls the code through pointers from dlsym, so what runs is the library's own copy and not one
// linked into the test.
TEST(FirmwareExports, FilesAreReadThroughTheLoadedLibrary)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    using Version = bool (*)(const std::string&, unsigned&);
    using Extension = std::string (*)(const std::string&);
    // Static members have no object argument, so a plain function pointer with the same parameters
    // can call them.
    const auto version = lib.Get<Version>("_ZN15COvikUsbFactory26GetFirmwareVersionFromFileERK" QG_STD_STRING "Rj");
    const auto extension = lib.Get<Extension>("_ZN15COvikUsbFactory21GetExtensionLowercaseERK" QG_STD_STRING);
    ASSERT_TRUE(version && extension);

    fwtest::Scratch scratch;
    // The type 4 record sets the upper address half to 0x0020, and the data record holds the four
    // version bytes 00 03 00 11, expected as 0x00030011. The upper-case extension checks that the
    // file type is found regardless of case.
    const std::string hex = scratch.Write(
        "pic.HEX", fwtest::HexRecord(4, 0, {0x00, 0x20}) + fwtest::HexRecord(0, 0, {0, 3, 0, 0x11}) + fwtest::HexEnd());
    const std::string gz = scratch.Write("fpga.tar.gz", fwtest::Gzip(fwtest::Text("....(>)4.20(....")));
    unsigned v = 0;
    EXPECT_TRUE(version(hex, v));
    EXPECT_EQ(v, 0x00030011u);
    EXPECT_TRUE(version(gz, v));
    // Version 4.20 has 4 in the upper half and 20, which is 0x14, in the lower. The marker is
    // found only after unpacking the file.
    EXPECT_EQ(v, 0x00040014u);
    // Only the last extension counts, in lower case; the dot in the directory's name must not be
    // taken for one.
    EXPECT_EQ(extension("dir.v2/fpga.tar.GZ"), ".gz");

    // The reader class: storage of the caller's, code of the library's.
    using Ctor = void (*)(void*);
    using Open = bool (*)(void*, const std::string&);
    using ReadLine = bool (*)(void*, unsigned&, int&, unsigned char*);
    // Non-static members take the object's address as a hidden first argument in this ABI, so they
    // are called here as functions with a leading void*.
    const auto construct = lib.Get<Ctor>("_ZN12CReadHexFileC1Ev");
    const auto destroy = lib.Get<Ctor>("_ZN12CReadHexFileD1Ev");
    const auto open = lib.Get<Open>("_ZN12CReadHexFile4OpenERK" QG_STD_STRING);
    const auto readLine = lib.Get<ReadLine>("_ZN12CReadHexFile8ReadLineERjRiPh");
    const auto close = lib.Get<Ctor>("_ZN12CReadHexFile5CloseEv");
    ASSERT_TRUE(construct && destroy && open && readLine && close);
    // Raw storage with the class's size and alignment, so the compiler adds no constructor or
    // destructor call. The test must therefore call both itself, and the destructor while the
    // library is still loaded.
    alignas(CReadHexFile) unsigned char storage[sizeof(CReadHexFile)];
    construct(storage);
    ASSERT_TRUE(open(storage, hex));
    unsigned address = 0;
    int count = 0;
    unsigned char data[CReadHexFile::MaxDataBytes];
    EXPECT_TRUE(readLine(storage, address, count, data));
    // The values checked below are from this second call: 0x0020 shifted up by 16 gives address
    // 0x200000, with 4 data bytes.
    EXPECT_TRUE(readLine(storage, address, count, data));
    EXPECT_EQ(address, 0x200000u);
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(readLine(storage, address, count, data));
    // The false above could mean the end or a bad record; this tells them apart. std::launder is
    // needed because the object was created in the byte array out of the compiler's sight.
    EXPECT_FALSE(std::launder(reinterpret_cast<CReadHexFile*>(storage))->IsDamaged());
    close(storage);
    destroy(storage);
}


// The same check for the members that work on a device; none of those is called, only the display
// label, which needs no device.
TEST(FirmwareExports, DeviceUpdateAndCompareMembersAreExportedAndTheirProceduresAreNot)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
// The parameters update and compare share: list entry, destination, message callback, progress
// callback and user pointer. SA_ refers back to void* by its position among the parts before it,
// so the macro fits only behind a name with the same leading parameters.
#define QG_ENTRY "R17COvikUsbListEntry20CFirmwareDestinationPFvPvPKcEPFvSA_iESA_"
    for (const char* name :
         {"_ZN15COvikUsbFactory14UpdateFirmwareER" QG_STD_STRING QG_ENTRY "S6_bj",
          "_ZN15COvikUsbFactory15CompareFirmwareER" QG_STD_STRING QG_ENTRY "S5_jS6_S6_",
          "_ZN15COvikUsbFactory18ChangeSerialNumberEPt", "_ZN15COvikUsbFactory9ColdstartE20CFirmwareDestination",
          "_ZN15COvikUsbFactory14EnterFlashmodeE20CFirmwareDestination", "_ZN15COvikUsbFactory17PicEnterRelaymodeEv",
          "_ZN15COvikUsbFactory9GetConfigEPh", "_ZN15COvikUsbFactory12UploadConfigEPKh",
          "_ZN15COvikUsbFactory15SendWriteEEPROMEv", "_ZN15COvikUsbFactory14SendWriteFLASHE20CFirmwareDestinationi",
          "_ZN15COvikUsbFactory14UploadFirmwareEPKhjjjPFvPviES2_",
          "_ZN15COvikUsbFactory16DownloadFirmwareE20CFirmwareDestinationjPhj",
          "_ZN15COvikUsbFactory14DownloadEEpromEjjPhj", "_ZN15COvikUsbFactory18GetNumDestinationsEv",
          "_ZN15COvikUsbFactory14GetDestinationEj", "_ZN15COvikUsbFactory14GetDestinationERK" QG_STD_STRING,
          "_ZN15COvikUsbFactory18GetDestinationNameB5cxx11Ej",
          "_ZN15COvikUsbFactory18GetDestinationNameB5cxx11E20CFirmwareDestination",
          "_ZN15COvikUsbFactory26GetDestinationSerialNumberB5cxx11E20CFirmwareDestination",
          "_ZN15COvikUsbFactory26SetDestinationSerialNumberE20CFirmwareDestinationRK" QG_STD_STRING,
          "_ZN15COvikUsbFactory20GetXilinxFlashOffsetE20CFirmwareDestination",
          "_ZN15COvikUsbFactory25GetXilinxFlashReadCommandE20CFirmwareDestination",
          "_ZN15COvikUsbFactory8OpenPipeEhPPv", "_ZN15COvikUsbFactory9ClosePipeEPPv",
          "_ZN15COvikUsbFactory8ReadPipeEPvS0_Rj", "_ZN15COvikUsbFactory9WritePipeEPvS0_j",
          "_ZN15COvikUsbFactory9ResetPipeEPv", "_ZN15COvikUsbFactory18ReadBlockFromNVMEMEjjjPh",
          "_ZN15COvikUsbFactory18ReadBlockFromFlashEjjPh", "_ZN15COvikUsbFactory28ReadBlockFromIFBGlobalEEpromEjPh",
          "_ZN15COvikUsbFactory20GetUsercodeFromFlashEjjRj",
          "_ZN15COvikUsbFactory26GetDestinationDisplayLabelERK" QG_STD_STRING "20CFirmwareDestination"})
        EXPECT_NE(lib.Get<void*>(name), nullptr) << name;
    // The internal steps of the update, which must stay hidden.
    for (const char* name :
         {"_ZN15COvikUsbFactory17UpdateFirmwareBinER" QG_STD_STRING QG_ENTRY "S6_bj",
          "_ZN15COvikUsbFactory17UpdateFirmwareHexER" QG_STD_STRING QG_ENTRY "S6_bj",
          "_ZN15COvikUsbFactory19WaitForUpdateFinishEiiR17COvikUsbListEntry20CFirmwareDestinationPFvPvPKcES3_RNSt7__"
          "cxx1112basic_stringIcSt11char_traitsIcESaIcEEEj",
          "_ZN15COvikUsbFactory25CypressFirmwareUploadDataEjPhj", "_ZN15COvikUsbFactory20CypressFirmwareStartEj"})
        EXPECT_EQ(lib.Get<void*>(name), nullptr) << name;
#undef QG_ENTRY

    using Label = std::string (*)(const std::string&, CFirmwareDestination);
    const auto label =
        lib.Get<Label>("_ZN15COvikUsbFactory26GetDestinationDisplayLabelERK" QG_STD_STRING "20CFirmwareDestination");
    ASSERT_NE(label, nullptr);
    // The destination number replaces %d in both places, then the bracket is worked out with the
    // operator last: 66 64 - gives 2.
    EXPECT_EQ(label("FPGA %d $(%d 64 -)", static_cast<CFirmwareDestination>(66)), "FPGA 66 2");
}

} // namespace
} // namespace firmware_exports_test
