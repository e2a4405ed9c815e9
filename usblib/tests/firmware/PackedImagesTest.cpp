// The Huffman codec of packed images (buffers and files, in every pairing) and
// the gzip reader: round trips, the stored layout, and what a damaged image gets.
#include "FirmwareWriters.h"
#include "usblib/firmware/PackedImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <queue>

namespace packed_test {
namespace {

using fwtest::Bytes;
using namespace firmware;

// The packing of one side of a round trip, from bytes to bytes.
struct Side {
    // Names the side in failure messages, which is how a failing pairing is told from the others
    // inside the nested loops.
    const char* name;
    // Returns the codec's own result, 0 for success and 1 for a refusal, and replaces the contents
    // of the second argument.
    std::function<int(const Bytes&, Bytes&)> run;
};

// Adapts the buffer encoder to Side. After a refusal packed is still null, which gives an empty
// output, and free accepts null, so both outcomes take the same path.
int EncodeBuffer(const Bytes& in, Bytes& out)
{
    char* packed = nullptr;
    unsigned length = 0;
    const int r = HuffmanEncodeBuffer(in.data(), static_cast<unsigned>(in.size()), &packed, &length);
    out.assign(packed, packed + (packed ? length : 0));
    std::free(packed);
    return r;
}

int DecodeBuffer(const Bytes& in, Bytes& out)
{
    char* plain = nullptr;
    // An arbitrary non-zero start, so that the check below notices a refusal that leaves the
    // length unset.
    unsigned length = 12345;
    const int r =
        HuffmanDecodeBuffer(reinterpret_cast<const char*>(in.data()), static_cast<unsigned>(in.size()), &plain, &length);
    EXPECT_TRUE(r == 0 || (plain == nullptr && length == 0)) << "a refusal hands out nothing";
    out.assign(plain, plain + (plain ? length : 0));
    std::free(plain);
    return r;
}

// Runs a stream codec between two temporary files.
int ThroughFiles(int (*codec)(FILE*, FILE*), const Bytes& in, Bytes& out)
{
    FILE* source = std::tmpfile();
    FILE* target = std::tmpfile();
    if (!in.empty())
        std::fwrite(in.data(), 1, in.size(), source);
    // The stream stands behind the last byte written. Without going back the codec would read
    // nothing, and C requires a repositioning between writing and reading the same stream. The
    // target needs the same before it is read.
    std::rewind(source);
    const int r = codec(source, target);
    std::rewind(target);
    out.clear();
    // The character is kept as an int, because a byte of 0xFF must stay distinct from EOF.
    for (int c; (c = std::getc(target)) != EOF;)
        out.push_back(static_cast<uint8_t>(c));
    std::fclose(source);
    std::fclose(target);
    return r;
}

// The tests loop over these two tables, so an additional way to encode or decode is covered in all
// pairings by adding an entry here.
const Side kEncoders[] = {{"buffer", EncodeBuffer},
                          {"file", [](const Bytes& in, Bytes& out) { return ThroughFiles(HuffmanEncodeFile, in, out); }}};
const Side kDecoders[] = {{"buffer", DecodeBuffer},
                          {"file", [](const Bytes& in, Bytes& out) { return ThroughFiles(HuffmanDecodeFile, in, out); }}};

// A linear congruential generator: the same seed gives the same bytes on each run, so a failure
// can be repeated. The values lie in 0 to spread - 1, and spread must be from 1 to 256. The upper
// half of the state is used because the low bits of such a generator repeat after short periods.
Bytes Pseudorandom(size_t n, unsigned seed, unsigned spread)
{
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>((seed >> 16) % spread);
    }
    return out;
}

// The casts come before the shifts because a uint8_t is promoted to int, and a byte of 0x80 or
// more shifted by 24 would not fit there. The caller must make sure that four bytes exist at the
// position.
uint32_t Be32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

TEST(HuffmanCodec, EveryPairingOfWritersAndReadersGivesTheSourceBack)
{
    // Each byte value once: a full table of 256 entries, all with 8-bit codes because the counts
    // are equal.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // Two values with very uneven counts still get one bit each, so the 3000 bytes pack into 375
    // bytes of code stream.
    Bytes skewed(3000, 'a');
    skewed[17] = 'b';
    const Bytes sources[] = {fwtest::Text("ab"), fwtest::Text("abracadabra"), all, skewed,
                             Pseudorandom(5000, 7, 256), Pseudorandom(4097, 3, 5)};
    for (const Bytes& source : sources)
        for (const Side& encode : kEncoders)
            for (const Side& decode : kDecoders) {
                Bytes packed, back;
                ASSERT_EQ(encode.run(source, packed), 0) << encode.name << " writer, " << source.size() << " bytes";
                // The header is 12 bytes: four fixed bytes, the number of table entries and the
                // source length, both high byte first. An image shorter than that would make the
                // slices below read outside it, hence ASSERT.
                ASSERT_GE(packed.size(), 12u);
                EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), (Bytes{0x61, 0xF6, 0x1C, 0x56}));
                EXPECT_EQ(Be32(packed, 8), source.size());
                EXPECT_EQ(decode.run(packed, back), 0) << encode.name << " to " << decode.name;
                EXPECT_EQ(back, source) << encode.name << " to " << decode.name;
            }
}

// The table of an image the writer made, read with the layout alone: every
// occurring value once, in ascending order, with a prefix-free code whose total
// length is the least any code can reach for these counts.
TEST(HuffmanCodec, TheWrittenTableIsAnOptimalPrefixCodeInAscendingOrder)
{
    const Bytes source = Pseudorandom(6000, 11, 40);
    Bytes packed;
    ASSERT_EQ(EncodeBuffer(source, packed), 0);
    std::map<uint8_t, uint64_t> counts;
    for (uint8_t b : source)
        ++counts[b];
    ASSERT_EQ(Be32(packed, 4), counts.size());
    size_t at = 12;
    std::map<uint8_t, std::string> codes;
    // An int below the byte range, so that a first entry with value 0 also counts as ascending.
    int previous = -1;
    uint64_t total = 0;
    for (size_t e = 0; e < counts.size(); ++e) {
        // An entry is the value, the number of bits in its code and then the code itself, filled
        // up to whole bytes.
        const uint8_t value = packed[at], bits = packed[at + 1];
        at += 2;
        EXPECT_GT(value, previous);
        previous = value;
        std::string code;
        // Bits are taken from the lowest upwards, so bit 8 of a 9-bit code is the lowest bit of
        // the second byte.
        for (unsigned i = 0; i < bits; ++i)
            code += (packed[at + i / 8] >> (i % 8)) & 1 ? '1' : '0';
        at += (bits + 7u) / 8u;
        codes[value] = code;
        // Adds up the length of the code stream in bits, to be compared with the least possible
        // below.
        total += counts.at(value) * bits;
    }
    for (const auto& [a, ca] : codes)
        for (const auto& [b, cb] : codes) {
            if (a != b) {
                // Searching backwards from position 0 can match at the start alone, so this is a
                // starts-with test. Two equal codes fail it as well.
                EXPECT_NE(cb.rfind(ca, 0), 0u) << "code of " << int(a) << " is a prefix of " << int(b);
            }
        }
    // Smallest count first. The loop below joins the two smallest weights until one is left, and
    // the sum of all joined weights is the length of an optimal code. For counts 1, 1 and 2 the
    // joins give 2 and 4, so 6 bits: two codes of two bits and one of a single bit used twice.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> weights;
    for (const auto& c : counts)
        weights.push(c.second);
    uint64_t least = 0;
    while (weights.size() > 1) {
        const uint64_t a = weights.top();
        weights.pop();
        const uint64_t b = weights.top();
        weights.pop();
        least += a + b;
        weights.push(a + b);
    }
    EXPECT_EQ(total, least);
    // Here the position stands behind the last table entry, so the check also rules out extra
    // bytes at the end.
    EXPECT_EQ(packed.size(), at + (total + 7) / 8) << "the code stream follows the table, padded to a byte";
}

TEST(HuffmanCodec, AnImageWrittenBitByBitDecodes)
{
    // No encoder of the library takes part, so a mistake shared by encoder and decoder cannot hide
    // here. The codes of the eight source bytes join to 16 bits, 0101101101011100, which are
    // stored lowest bit first as 0xDA 0x3A.
    const std::map<uint8_t, std::string> codes = {{'x', "0"}, {'y', "10"}, {'z', "110"}, {0, "111"}};
    // The explicit length keeps the text from ending at the 0 byte, which is one of the coded
    // values.
    const Bytes source = fwtest::Text(std::string("xyzzy\0xx", 8));
    const Bytes image = fwtest::HuffmanImage(codes, source);
    for (const Side& decode : kDecoders) {
        Bytes back;
        EXPECT_EQ(decode.run(image, back), 0) << decode.name;
        EXPECT_EQ(back, source) << decode.name;
    }
}

// One value only: the encoders give it the one-bit code 0, so the image holds
// a code stream of zero bits that both readers take back, whichever wrote it.
// An image with a code of no bits (what the plain tree would give) is refused.
// An empty image (no table, L = 0) is all header.
TEST(HuffmanCodec, SingleValuedAndEmptySources)
{
    struct Case {
        size_t length;
        uint8_t value;
    };
    // The lengths lie around the byte boundary: 1 and 8 values need one byte of stream, 9 need two
    // and 50 need seven.
    for (const Case c : {Case{1, 0x00}, Case{8, 0xFF}, Case{9, 0x42}, Case{50, 0x42}}) {
        const Bytes source(c.length, c.value);
        Bytes expected{0x61, 0xF6, 0x1C, 0x56, 0, 0, 0, 1};
        fwtest::Be(expected, static_cast<uint32_t>(c.length), 4);
        // The single table entry: the value, a code length of one bit, and the code 0 in a byte of
        // its own.
        fwtest::Append(expected, Bytes{c.value, 1, 0});
        fwtest::Append(expected, Bytes((c.length + 7) / 8, 0));
        for (const Side& encode : kEncoders) {
            Bytes packed;
            ASSERT_EQ(encode.run(source, packed), 0) << encode.name << " " << c.length;
            EXPECT_EQ(packed, expected) << encode.name << " " << c.length;
            for (const Side& decode : kDecoders) {
                Bytes back;
                EXPECT_EQ(decode.run(packed, back), 0) << encode.name << " -> " << decode.name << " " << c.length;
                EXPECT_EQ(back, source) << encode.name << " -> " << decode.name << " " << c.length;
            }
        }
    }

    // One entry for 0x42 whose code has no bits, while the header asks for 50 values that no
    // stream could supply.
    const Bytes noBits = {0x61, 0xF6, 0x1C, 0x56, 0, 0, 0, 1, 0, 0, 0, 50, 0x42, 0};
    for (const Side& decode : kDecoders) {
        Bytes back;
        EXPECT_EQ(decode.run(noBits, back), 1) << decode.name;
        EXPECT_TRUE(back.empty()) << decode.name;
    }

    Bytes packed, back;
    const Bytes empty = {0x61, 0xF6, 0x1C, 0x56, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ThroughFiles(HuffmanDecodeFile, empty, back), 0);
    EXPECT_TRUE(back.empty());
    // Writers and file reader differ here: an empty image is read with success, but an empty
    // source is refused with 1.
    for (const Side& encode : kEncoders)
        EXPECT_EQ(encode.run(Bytes{}, packed), 1) << encode.name << ": nothing to build a code from";
}

TEST(HuffmanCodec, DamagedImagesAreRefusedWithNothingOut)
{
    const std::map<uint8_t, std::string> codes = {{'a', "0"}, {'b', "10"}, {'c', "11"}};
    // The intact image has 12 bytes of header, 9 of table and 2 of stream for 14 bits of code.
    // Cutting to 10 therefore ends inside the header, cutting to 15 leaves one of three entries,
    // and dropping the last byte leaves 8 of the 14 bits.
    const Bytes good = fwtest::HuffmanImage(codes, fwtest::Text("abcabcaab"));
    // The number of entries and the length are passed apart from the table and the stream, so the
    // header can contradict what follows it.
    auto withTable = [](const Bytes& table, uint32_t entries, uint32_t length, const Bytes& stream) {
        Bytes image{0x61, 0xF6, 0x1C, 0x56};
        fwtest::Be(image, entries, 4);
        fwtest::Be(image, length, 4);
        fwtest::Append(image, table);
        fwtest::Append(image, stream);
        return image;
    };
    Bytes badMagic = good;
    badMagic[3] ^= 1;
    Bytes tooManyEntries;
    // The value 256 wraps to 0 in a byte, so the last entry repeats the first in both value and
    // code.
    for (int v = 0; v < 257; ++v)
        fwtest::Append(tooManyEntries, {static_cast<uint8_t>(v), 8, static_cast<uint8_t>(v)});
    // Each triple in the tables is value, bit count and code byte, lowest bit first. In the
    // undefined branch case the stream 0x02 gives the bits 0, 1, 0, and the 1 leads to a side of
    // the tree with no entry. Two stream bytes hold at most 16 one-bit codes, so a length of 17 is
    // one too many.
    struct Case {
        const char* what;
        Bytes image;
    } cases[] = {
        {"bad magic", badMagic},
        {"header cut", Bytes(good.begin(), good.begin() + 10)},
        {"table cut", Bytes(good.begin(), good.begin() + 15)},
        {"code stream cut", Bytes(good.begin(), good.end() - 1)},
        {"a code defined twice", withTable({'a', 1, 0, 'b', 1, 0}, 2, 2, {0})},
        {"a value twice", withTable({'a', 1, 0, 'a', 1, 1}, 2, 2, {0})},
        {"a leaf where an inner node is", withTable({'a', 2, 0, 'b', 1, 0}, 2, 2, {0})},
        {"a code through a leaf", withTable({'a', 1, 0, 'b', 2, 0}, 2, 2, {0})},
        {"a code of no bits beside others", withTable({'a', 0, 'b', 1, 1}, 2, 2, {0xFF})},
        {"more than 256 entries", withTable(tooManyEntries, 257, 4, {0})},
        {"a branch the table never defined", withTable({'a', 1, 0}, 1, 3, {0x02})},
        {"more values than the stream holds", withTable({'a', 1, 0, 'b', 1, 1}, 2, 17, {0, 0})},
        {"a length no memory holds", withTable({'a', 1, 0, 'b', 1, 1}, 2, 0xFFFFFFF0u, {0, 0})},
    };
    // The file reader writes as it decodes, so only the buffer reader can
    // promise no output at all for damage inside the code stream.
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(DecodeBuffer(c.image, out), 1) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_EQ(ThroughFiles(HuffmanDecodeFile, c.image, out), 1) << c.what << ", file";
    }
    // A non-null pointer to nothing, which must not be followed or freed; the checks here look at
    // the results alone. The three calls cover a missing input, a missing output pointer and a
    // missing length pointer.
    char* out = reinterpret_cast<char*>(1);
    unsigned length = 0;
    EXPECT_EQ(HuffmanDecodeBuffer(nullptr, 0, &out, &length), 1);
    EXPECT_EQ(HuffmanDecodeBuffer(reinterpret_cast<const char*>(good.data()), 0, nullptr, &length), 1);
    EXPECT_EQ(HuffmanEncodeBuffer(good.data(), 3, &out, nullptr), 1);
}

// Both outputs start with values that a failure has to replace by null and 0, so a caller that
// frees the pointer after an error does no harm. After a success the buffer is the caller's to
// free.
Bytes Gunzip(const Bytes& in, int& result)
{
    char* out = reinterpret_cast<char*>(1);
    unsigned length = 99;
    result = GunzipBuffer(in.data(), static_cast<int>(in.size()), &out, &length);
    if (result != 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
        return {};
    }
    Bytes bytes(out, out + length);
    std::free(out);
    return bytes;
}

TEST(GunzipBuffer, InflatesWhateverTheStreamHolds)
{
    // Sixteen different values leave about four bits of information per byte, so the stream is
    // much shorter than its source but still long enough to be cut in the middle.
    const Bytes plain = Pseudorandom(20000, 5, 16);
    const Bytes packed = fwtest::Gzip(plain);
    int result = -1;
    EXPECT_EQ(Gunzip(packed, result), plain);
    EXPECT_EQ(result, 0);
    // Cut in the middle: what came before the cut.
    const Bytes part = Gunzip(Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)), result);
    // A result of 0 does not prove the stream was complete: a cut stream also succeeds, with the
    // part that could be unpacked.
    EXPECT_EQ(result, 0);
    ASSERT_GT(part.size(), 0u);
    // Besides proving the cut mattered, this keeps the slice in the next check inside plain.
    ASSERT_LT(part.size(), plain.size());
    EXPECT_EQ(part, Bytes(plain.begin(), plain.begin() + static_cast<long>(part.size())));

    Bytes badHeader = packed;
    // A gzip stream starts with 0x1F, so the header is rejected before any data is unpacked. The
    // -3 is zlib's Z_DATA_ERROR.
    badHeader[0] = 0x1E;
    Gunzip(badHeader, result);
    EXPECT_EQ(result, -3);
    Bytes badCheck = packed;
    // The last eight bytes of a gzip stream are the CRC-32 and then the length, four bytes each,
    // so this changes the third byte of the CRC. The packed data itself is intact, yet the
    // unpacked bytes must not be handed out.
    badCheck[badCheck.size() - 6] ^= 0x40;
    Gunzip(badCheck, result);
    EXPECT_EQ(result, -3) << "a stream whose check does not hold";
    char* out = nullptr;
    unsigned length = 0;
    // The length parameter is a signed int, so a negative one can arrive and has to be refused
    // before it is taken for a large unsigned size.
    EXPECT_NE(GunzipBuffer(packed.data(), -1, &out, &length), 0);
    EXPECT_EQ(out, nullptr);
}

} // namespace
} // namespace packed_test
