#pragma once
// Small writers of the firmware file formats for the tests, written from the
// formats' layouts and sharing nothing with the readers under test, and a
// scratch folder for the files they make.

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwtest {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline void Be(Bytes& to, uint64_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void Le(Bytes& to, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One Intel HEX record line: ':', count, address, type, data, checksum (the
// two's complement of the byte sum), upper-case digits.
inline std::string HexRecord(int type, unsigned address, const Bytes& data)
{
    Bytes bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                static_cast<uint8_t>(type)};
    Append(bytes, data);
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        line += two;
    }
    return line + "\n";
}

inline std::string HexEnd() { return HexRecord(1, 0, {}); }

// A Huffman-packed image from a code table given as bit strings ("01" = left,
// then right), written bit by bit: header, entries in ascending value, stream.
inline Bytes HuffmanImage(const std::map<uint8_t, std::string>& codes, const Bytes& source)
{
    Bytes out{0x61, 0xF6, 0x1C, 0x56};
    Be(out, codes.size(), 4);
    Be(out, source.size(), 4);
    auto pack = [](Bytes& to, const std::string& bits) {
        for (size_t i = 0; i < bits.size(); ++i) {
            if (i % 8 == 0)
                to.push_back(0);
            if (bits[i] == '1')
                to.back() = static_cast<uint8_t>(to.back() | (1u << (i % 8)));
        }
    };
    for (const auto& [value, bits] : codes) {
        out.push_back(value);
        out.push_back(static_cast<uint8_t>(bits.size()));
        pack(out, bits);
    }
    std::string stream;
    for (uint8_t b : source)
        stream += codes.at(b);
    pack(out, stream);
    return out;
}

// A gzip stream of the bytes.
inline Bytes Gzip(const Bytes& data)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&zs, data.size()) + 32);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// ECP5 bitstream pieces: the preamble and commands, fields most significant byte first.
inline Bytes Ecp5Preamble() { return {0xFF, 0xFF, 0xBD, 0xB3, 0xFF, 0xFF, 0xFF, 0xFF}; }
inline Bytes Ecp5Command(uint8_t code, size_t length)
{
    Bytes c(length, 0);
    c[0] = code;
    return c;
}
inline Bytes Ecp5DeviceId(uint8_t widthCode)
{
    Bytes c = Ecp5Command(0xE2, 8);
    c[6] = widthCode;
    return c;
}
// count frames of frameBits / 8 + 3 bytes each.
inline Bytes Ecp5Frames(unsigned count, unsigned frameBits)
{
    Bytes c = Ecp5Command(0x82, 4 + count * (frameBits / 8 + 3));
    c[2] = static_cast<uint8_t>(count >> 8);
    c[3] = static_cast<uint8_t>(count);
    return c;
}
inline Bytes Ecp5UserCode(uint32_t code)
{
    Bytes c{0xC2, 0, 0, 0};
    Be(c, code, 4);
    return c;
}

// A USB controller boot image: "CY", two bytes, sections of (words, address,
// data), the end section with the entry address and the checksum.
struct BootSection {
    uint32_t address;
    std::vector<uint32_t> words;
};
inline Bytes BootImage(const std::vector<BootSection>& sections, uint32_t entry, uint32_t checksum)
{
    Bytes out{'C', 'Y', 0x1C, 0xB0};
    for (const BootSection& s : sections) {
        Le(out, s.words.size(), 4);
        Le(out, s.address, 4);
        for (uint32_t w : s.words)
            Le(out, w, 4);
    }
    Le(out, 0, 4);
    Le(out, entry, 4);
    Le(out, checksum, 4);
    return out;
}

// A folder of its own per test, removed with everything in it.
class Scratch {
public:
    Scratch()
    {
        char name[] = "/tmp/qg-firmware-XXXXXX";
        const char* made = mkdtemp(name);
        EXPECT_NE(made, nullptr);
        dir = made ? made : "/tmp";
    }
    ~Scratch()
    {
        nftw(
            dir.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 8,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::string Write(const std::string& name, const std::string& text) const { return Write(name, Text(text)); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    void Folder(const std::string& name) const { EXPECT_EQ(mkdir(Path(name).c_str(), 0700), 0) << name; }

private:
    std::string dir;
};

inline Bytes ReadFile(const std::string& path)
{
    Bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::getc(f)) != EOF;)
            out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return out;
}

} // namespace fwtest
