// Damaged firmware files, made from sound ones by truncation and byte flips
// with a fixed seed: no reader crashes or reads outside its data (the
// sanitizer build watches that), and each answers a clear refusal wherever the
// format can tell damage, or the sound file's own content.
#include "FirmwareWriters.h"
#include "usblib/firmware/ImageInspection.h"
#include "usblib/firmware/OvikUsbFactory.h"
#include "usblib/firmware/PackedImages.h"
#include "usblib/firmware/ReadHexFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace mutation_test {
namespace {

using fwtest::Append;
using fwtest::Bytes;

// Every truncation, then flips of one byte by a random non-zero pattern.
std::vector<Bytes> Mutants(const Bytes& sound, unsigned flips)
{
    std::vector<Bytes> out;
    for (size_t n = 0; n < sound.size(); ++n)
        out.emplace_back(sound.begin(), sound.begin() + static_cast<long>(n));
    std::mt19937 random(0x5EED);
    for (unsigned i = 0; i < flips; ++i) {
        Bytes m = sound;
        m[random() % m.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        out.push_back(m);
    }
    return out;
}

bool IsPrefix(const Bytes& part, const Bytes& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A heap copy of exactly the mutant's size.
struct Exact {
    explicit Exact(const Bytes& b) : size(b.size()), data(new uint8_t[b.size() + (b.empty() ? 1 : 0)])
    {
        if (!b.empty())
            std::memcpy(data.get(), b.data(), b.size());
    }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

struct HexRead {
    std::vector<std::pair<unsigned, Bytes>> records;
    bool damaged = false;
};

HexRead ReadHex(const std::string& path)
{
    HexRead r;
    CReadHexFile hex;
    if (!hex.Open(path))
        return r;
    unsigned address = 0;
    int count = 0;
    unsigned char data[CReadHexFile::MaxDataBytes];
    while (hex.ReadLine(address, count, data))
        r.records.emplace_back(address, Bytes(data, data + count));
    r.damaged = hex.IsDamaged();
    hex.Close();
    return r;
}

TEST(FirmwareMutation, HexFilesAreRefusedOrReadAsTheSoundOne)
{
    using fwtest::HexRecord;
    const std::string text = HexRecord(4, 0, {0x00, 0x20}) + HexRecord(0, 0, {0x00, 0x02, 0x00, 0x03}) +
                             HexRecord(2, 0, {0x12, 0x00}) + HexRecord(0, 0x10, {9, 8, 7, 6, 5, 4, 3, 2}) +
                             HexRecord(5, 0, {0, 0, 1, 0}) + fwtest::HexEnd();
    fwtest::Scratch scratch;
    const std::string soundPath = scratch.Write("sound.hex", text);
    const HexRead sound = ReadHex(soundPath);
    ASSERT_FALSE(sound.damaged);
    unsigned soundVersion = 0;
    ASSERT_TRUE(COvikUsbFactory::GetFirmwareVersionFromFile(soundPath, soundVersion));
    ASSERT_EQ(soundVersion, 0x00020003u);
    for (const Bytes& m : Mutants(fwtest::Text(text), 400)) {
        const std::string path = scratch.Write("m.hex", m);
        const HexRead r = ReadHex(path);
        // A flip that changes only the case of a digit, or a cut after the
        // end record, leaves the content as it was.
        if (!r.damaged) {
            EXPECT_EQ(r.records, sound.records) << std::string(m.begin(), m.end());
        }
        unsigned version = 7;
        if (COvikUsbFactory::GetFirmwareVersionFromFile(path, version)) {
            EXPECT_EQ(version, soundVersion);
        } else {
            EXPECT_EQ(version, 0u);
        }
    }
}

// Huffman images carry no check of their own: a damaged table or stream may
// decode to other bytes, but never to more than the header's length, and the
// two readers agree on it.
TEST(FirmwareMutation, HuffmanImagesDecodeToTheirLengthOrNothing)
{
    Bytes plain;
    for (int i = 0; i < 300; ++i)
        plain.push_back(static_cast<uint8_t>("firmware (>)1.02( image"[i % 23]));
    char* packed = nullptr;
    unsigned packedLength = 0;
    ASSERT_EQ(firmware::HuffmanEncodeBuffer(plain.data(), static_cast<unsigned>(plain.size()), &packed, &packedLength),
              0);
    const Bytes sound(packed, packed + packedLength);
    std::free(packed);
    for (const Bytes& m : Mutants(sound, 400)) {
        const Exact e(m);
        char* out = nullptr;
        unsigned length = 0;
        const int r = firmware::HuffmanDecodeBuffer(reinterpret_cast<const char*>(e.data.get()),
                                                    static_cast<unsigned>(e.size), &out, &length);
        if (m.size() < sound.size()) {
            EXPECT_EQ(r, 1) << "cut at " << m.size();
        }
        if (r != 0) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(length, 0u);
            continue;
        }
        const uint32_t announced = static_cast<uint32_t>(m[8]) << 24 | static_cast<uint32_t>(m[9]) << 16 |
                                   static_cast<uint32_t>(m[10]) << 8 | m[11];
        EXPECT_EQ(length, announced);
        FILE* in = std::tmpfile();
        FILE* to = std::tmpfile();
        std::fwrite(m.data(), 1, m.size(), in);
        std::rewind(in);
        EXPECT_EQ(firmware::HuffmanDecodeFile(in, to), 0);
        EXPECT_EQ(static_cast<unsigned long>(std::ftell(to)), length);
        std::rewind(to);
        Bytes viaFile(length);
        EXPECT_EQ(std::fread(viaFile.data(), 1, length, to), length);
        EXPECT_EQ(std::memcmp(viaFile.data(), out, length), 0);
        std::fclose(in);
        std::fclose(to);
        std::free(out);
    }
}

// gzip streams carry a check at their end: a flip that reaches it is refused
// or changed nothing (a header field that holds no data). A cut stream gives
// what came before the cut; a flip that leaves the stream unfinished reads
// like a cut one, with fewer bytes than the sound stream holds.
TEST(FirmwareMutation, GzipStreamsAreRefusedOrGiveTheSoundBytes)
{
    Bytes plain;
    for (int i = 0; i < 2000; ++i)
        plain.push_back(static_cast<uint8_t>((i * 7) % 61));
    const Bytes sound = fwtest::Gzip(plain);
    const std::vector<Bytes> mutants = Mutants(sound, 200);
    for (size_t k = 0; k < mutants.size(); ++k) {
        const Bytes& m = mutants[k];
        const Exact e(m);
        char* out = nullptr;
        unsigned length = 0;
        const int r = firmware::GunzipBuffer(e.data.get(), static_cast<int>(e.size), &out, &length);
        if (r != 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        const Bytes got(out, out + length);
        std::free(out);
        if (k < sound.size()) {
            EXPECT_TRUE(IsPrefix(got, plain)) << "cut at " << k;
        } else {
            EXPECT_TRUE(got == plain || got.size() < plain.size()) << "flip " << k;
        }
    }
}

// Bitstreams, byte-code files, boot images and marked images carry no check:
// their readers keep to their answers' forms and to the data.
TEST(FirmwareMutation, UncheckedImagesKeepToTheirAnswers)
{
    Bytes ecp5 = Bytes(5, 0x11);
    Append(ecp5, fwtest::Ecp5Preamble());
    Append(ecp5, fwtest::Ecp5DeviceId(0x10));
    Append(ecp5, fwtest::Ecp5Frames(2, 592));
    Append(ecp5, fwtest::Ecp5UserCode(0x0203));
    const Bytes jbc = fwtest::Text(std::string("JBC\0\0USERCODE\0" "0000020A\0tail", 27));
    const Bytes boot = fwtest::BootImage({{0x40000000, {1, 2}}, {0x40037E00, {3, 4, 5}}}, 0x40000000, 0x1234);
    Bytes marked = fwtest::Text("......(>)2.15(......");
    Append(marked, fwtest::Text(std::string("\0" "3.7\0", 5)));

    for (const Bytes& m : Mutants(ecp5, 300)) {
        const Exact e(m);
        const size_t header = firmware::FindEcp5Header(e.data.get(), e.size);
        ASSERT_LE(header, e.size);
        uint32_t code = 0x00FFFFFF;
        const int64_t answer = firmware::ScanEcp5UserCode(e.data.get() + header, e.size - header, code);
        EXPECT_GE(answer, -1);
        if (answer != -1) {
            EXPECT_EQ(code, 0x00FFFFFFu);
        }
    }
    for (const Bytes& m : Mutants(jbc, 300)) {
        const Exact e(m);
        uint32_t code = 0xABCDEF;
        if (!firmware::FindJbcUserCode(e.data.get(), e.size, code)) {
            EXPECT_EQ(code, 0xABCDEFu);
        }
        firmware::FindXilinxUserCode(e.data.get(), e.size, code);
    }
    for (const Bytes& m : Mutants(boot, 300)) {
        const Exact e(m);
        firmware::Fx3Checksum(e.data.get(), e.size);
        firmware::Fx3DeviceId(e.data.get(), e.size);
    }
    for (const Bytes& m : Mutants(marked, 300)) {
        const Exact e(m);
        unsigned position = 0;
        const std::string text = firmware::VersionTextOfImage(e.data.get(), e.size, &position);
        EXPECT_LE(text.size(), 18u);
        EXPECT_LT(position, std::max<size_t>(e.size, 1));
    }

    // The same through the files the factory reads.
    fwtest::Scratch scratch;
    for (const Bytes& m : Mutants(ecp5, 60)) {
        unsigned code = 0, version = 9;
        if (!COvikUsbFactory::GetUsercodeFromBitFile(scratch.Write("m.bit", m), code)) {
            EXPECT_EQ(code, 0x00FFFFFFu);
        }
        if (!COvikUsbFactory::GetFirmwareVersionFromFile(scratch.Path("m.bit"), version)) {
            EXPECT_EQ(version, 0u);
        }
    }
}

} // namespace
} // namespace mutation_test
