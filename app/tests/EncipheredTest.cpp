/*
 * Builds a keyed Blowfish context from computed start values, checks it against known vectors,
 * then tests files whose complete 8-byte blocks are stored enciphered while a shorter tail stays
 * plain. PiFractionWords supplies the start tables, Keyed mixes a key into them, and the context
 * serves both the block calls and IOFiles::openWithContext. The file tests write and read through
 * IOFile, then reread the file with QFile and compare it with a separately enciphered model.
 */
#include "app/Blowfish.h"
#include "app/IOFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The cipher's start values are the fraction digits of pi; they are computed here
// (Machin's formula on fixed-point numbers of 32-bit words) rather than copied in.
std::vector<uint32_t> PiFractionWords(size_t count)
{
    const size_t n = count + 4;  // guard words soak up the rounding of the divisions
    using Big = std::vector<uint32_t>;  // [0] integer part, then fraction words, most significant first
    // Long division in place, most significant word first. The remainder stays below d, so (rem <<
    // 32) | w fits 64 bits and the quotient fits one word. Dividing {1, 0} by 2 gives 0 with
    // remainder 1, then 0x80000000: one half.
    auto divide = [](Big& a, uint32_t d) {
        uint64_t rem = 0;
        for (uint32_t& w : a) {
            const uint64_t cur = (rem << 32) | w;
            w = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
    };
    // Works from the least significant word up, passing on a carry of 1 or a borrow of -1; both
    // numbers must have the same length. 0 - 1 is stored as 0xFFFFFFFF with a borrow from the next
    // higher word.
    auto addTo = [](Big& a, const Big& b, bool subtract) {
        int64_t carry = 0;
        for (size_t i = a.size(); i-- > 0;) {
            int64_t v = int64_t(a[i]) + (subtract ? -int64_t(b[i]) : int64_t(b[i])) + carry;
            carry = 0;
            if (v < 0) {
                v += int64_t(1) << 32;
                carry = -1;
            } else if (v >= (int64_t(1) << 32)) {
                v -= int64_t(1) << 32;
                carry = 1;
            }
            a[i] = static_cast<uint32_t>(v);
        }
    };
    auto isZero = [](const Big& a) {
        for (uint32_t w : a)
            if (w)
                return false;
        return true;
    };
    // Returns factor * arctan(1/x) from the alternating series: term holds factor / x^(2k+1), and
    // term / (2k+1) is added for even k and subtracted for odd k. With x = 5 and factor = 16 that
    // is 3.2 - 0.04267 + ... The loop ends because the truncating divisions bring term down to
    // zero.
    auto arctanInv = [&](uint32_t x, uint32_t factor) {
        Big sum(n + 1, 0), term(n + 1, 0), t(n + 1, 0);
        term[0] = factor;
        divide(term, x);
        for (uint32_t k = 0; !isZero(term); ++k) {
            t = term;
            divide(t, 2 * k + 1);
            addTo(sum, t, k % 2 == 1);
            divide(term, x * x);
        }
        return sum;
    };
    // 16 * arctan(1/5) is about 3.158329 and 4 * arctan(1/239) about 0.016736; the difference is
    // pi. The returned range leaves out the integer word 3 and the guard words.
    Big pi = arctanInv(5, 16);
    addTo(pi, arctanInv(239, 4), true);
    return std::vector<uint32_t>(pi.begin() + 1, pi.begin() + 1 + static_cast<long>(count));
}

// Runs the key schedule: load the pi words, XOR the key into P, then replace P and the S-boxes
// with output of the cipher itself. The key must not be empty, since its length is the divisor of
// the running index.
Blowfish::Context Keyed(const std::vector<uint8_t>& key)
{
    static const std::vector<uint32_t> pi = PiFractionWords(18 + 4 * 256);
    Blowfish::Context c;
    for (int i = 0; i < 18; ++i)
        c.P[i] = pi[static_cast<size_t>(i)];
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 256; ++i)
            c.S[b][i] = pi[static_cast<size_t>(18 + 256 * b + i)];
    // j runs on from one subkey to the next and wraps at the key's end: the six bytes "quello"
    // give the words "quel", "loqu", "ello" and then "quel" again.
    size_t j = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k, j = (j + 1) % key.size())
            w = (w << 8) | key[j];
        c.P[i] ^= w;
    }
    // l and r are not reset between the calls: each output is the next input, and each call
    // already works with the entries replaced so far. P therefore has to be finished before the
    // S-boxes, and these go in index order.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Blowfish::EncipherWords(c, l, r);
        c.P[i] = l;
        c.P[i + 1] = r;
    }
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 256; i += 2) {
            Blowfish::EncipherWords(c, l, r);
            c.S[b][i] = l;
            c.S[b][i + 1] = r;
        }
    return c;
}

std::vector<uint8_t> Bytes(uint64_t v)
{
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 8; ++i)
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return b;
}

TEST(Blowfish, StartValuesAreTheDigitsOfPi)
{
    const std::vector<uint32_t> pi = PiFractionWords(18 + 4 * 256);
    EXPECT_EQ(pi[0], 0x243F6A88u);
    EXPECT_EQ(pi[1], 0x85A308D3u);
    EXPECT_EQ(pi[18], 0xD1310BA6u);  // first word of the first S-box
}

// Published test vectors: key, plain block, cipher block (big-endian hex).
TEST(Blowfish, KnownAnswers)
{
    struct {
        uint64_t key, plain, cipher;
    } const vectors[] = {
        {0x0000000000000000ull, 0x0000000000000000ull, 0x4EF997456198DD78ull},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x51866FD5B85ECB8Aull},
        {0x3000000000000000ull, 0x1000000000000001ull, 0x7D856F9A613063F2ull},
        {0x1111111111111111ull, 0x1111111111111111ull, 0x2466DD878B963C9Dull},
        {0x0123456789ABCDEFull, 0x1111111111111111ull, 0x61F9C3802281B096ull},
        {0x1111111111111111ull, 0x0123456789ABCDEFull, 0x7D0CC630AFDA1EC7ull},
        {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x0ACEAB0FC6A0A28Dull},
        {0x7CA110454A1A6E57ull, 0x01A1D6D039776742ull, 0x59C68245EB05282Bull},
    };
    for (const auto& v : vectors) {
        const Blowfish::Context c = Keyed(Bytes(v.key));
        uint32_t l = static_cast<uint32_t>(v.plain >> 32), r = static_cast<uint32_t>(v.plain);
        Blowfish::EncipherWords(c, l, r);
        EXPECT_EQ((uint64_t(l) << 32) | r, v.cipher) << std::hex << v.key;
        Blowfish::DecipherWords(c, l, r);
        EXPECT_EQ((uint64_t(l) << 32) | r, v.plain);

        // In a block the halves are stored little-endian.
        unsigned char block[11];
        // Lays out 0x0123456789ABCDEF as 67 45 23 01 EF CD AB 89: the left half first, each half
        // with its lowest byte in front.
        for (int i = 0; i < 4; ++i) {
            block[i] = static_cast<unsigned char>(v.plain >> (32 + 8 * i));
            block[4 + i] = static_cast<unsigned char>(v.plain >> (8 * i));
        }
        block[8] = 1, block[9] = 2, block[10] = 3;  // a short tail stays as it is
        Blowfish::EncipherBlocks(c, block, sizeof block);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(block[i], static_cast<unsigned char>(v.cipher >> (32 + 8 * i)));
            EXPECT_EQ(block[4 + i], static_cast<unsigned char>(v.cipher >> (8 * i)));
        }
        EXPECT_EQ(block[8] + block[9] + block[10], 6);
    }
    char buf[8] = {};
    EXPECT_FALSE(IOFiles::encipherBlocks(nullptr, buf, 8));
    EXPECT_FALSE(IOFiles::decipherBlocks(nullptr, buf, 8));
}

// Gives each test a fresh temporary folder, a file name in it and a context for a six-byte key.
// openRW remembers the file in open, so that raw() can flush it before looking at the disk.
class Enciphered : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        name = tmp.path() + "/enc.bin";
        ctx = Keyed({'q', 'u', 'e', 'l', 'l', 'o'});
    }
    // The stored form of plain data: complete blocks enciphered, a short tail plain.
    QByteArray stored(QByteArray plain) const
    {
        Blowfish::EncipherBlocks(ctx, reinterpret_cast<unsigned char*>(plain.data()), static_cast<size_t>(plain.size()));
        return plain;
    }
    // The stored bytes as another reader of the file sees them.
    QByteArray raw() const
    {
        // Bytes still buffered in the open file would be missing from the QFile view. Closing r
        // does not reset open, so r has to be in scope for later raw() calls too, as in
        // LinesThroughTheCipher.
        if (open)
            IOFile::flush(open);
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void openRW(IOFile& r)
    {
        ASSERT_TRUE(IOFiles::openWithContext(name, &ctx, IOMode::Read | IOMode::Write, &r));
        open = &r;
    }

    QTemporaryDir tmp;
    QString name;
    Blowfish::Context ctx;
    IOFile* open = nullptr;
};

TEST_F(Enciphered, ThirteenBytesAreOneBlockAndAPlainTail)
{
    IOFile r;
    openRW(r);
    EXPECT_EQ(r.mode & IOMode::Write, IOMode::Write);
    ASSERT_EQ(IOFile::write(&r, 13, "0123456789abc"), 13);
    EXPECT_EQ(raw(), stored("0123456789abc"));
    EXPECT_EQ(raw().mid(8), QByteArray("9abc").prepend('8'));
    ASSERT_TRUE(IOFile::seek(&r, 0, 0));
    char buf[32] = {};
    EXPECT_EQ(IOFile::read(&r, 32, buf), 13);
    EXPECT_EQ(QByteArray(buf, 13), QByteArray("0123456789abc"));
    // Peeking would show stored bytes: refused, with no error of its own.
    EXPECT_EQ(IOFile::peek(&r, 4, buf), -1);
    EXPECT_EQ(IOFiles::LastError(), 0);
    IOFile::close(&r);
}

TEST_F(Enciphered, PartialRewriteTouchesOnlyItsBlock)
{
    IOFile r;
    openRW(r);
    ASSERT_EQ(IOFile::write(&r, 16, "ABCDEFGHIJKLMNOP"), 16);
    const QByteArray before = raw();
    // Bytes 5 to 7 lie inside the first block, so it has to be deciphered, changed and enciphered
    // again as a whole. The second block does not depend on the first and keeps its stored bytes.
    ASSERT_TRUE(IOFile::seek(&r, 5, 0));
    ASSERT_EQ(IOFile::write(&r, 3, "xyz"), 3);
    EXPECT_EQ(IOFile::pos(&r), 8);
    EXPECT_EQ(raw(), stored("ABCDExyzIJKLMNOP"));
    EXPECT_EQ(raw().mid(8), before.mid(8));
    IOFile::close(&r);
}

TEST_F(Enciphered, ReadsStopAtTheEnd)
{
    IOFile r;
    openRW(r);
    ASSERT_EQ(IOFile::write(&r, 20, "abcdefghijklmnopqrst"), 20);
    // Position 12 is in the middle of the second block: the read gets its last 4 bytes and the 4
    // plain tail bytes. A read that starts at the end returns -1 and sets the error, while a
    // merely short one returns its count.
    ASSERT_TRUE(IOFile::seek(&r, 12, 0));
    char buf[100];
    EXPECT_EQ(IOFile::read(&r, 100, buf), 8);
    EXPECT_EQ(QByteArray(buf, 8), QByteArray("mnopqrst"));
    EXPECT_EQ(IOFile::read(&r, 100, buf), -1);
    EXPECT_EQ(IOFiles::LastError(), -38);
    IOFile::close(&r);
}

TEST_F(Enciphered, UnalignedWriteNeedsReadAccess)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(16, 'z'));
    f.close();
    IOFile r;
    // Write access alone empties the file; the opener wanted to keep it, so reopen plainly.
    ASSERT_TRUE(IOFiles::openWithContext(name, &ctx, IOMode::Write, &r));
    ASSERT_EQ(IOFile::write(&r, 16, "0123456789abcdef"), 16);
    // The first write covers two complete blocks and needs no old data. Starting at 3 needs the
    // block's other bytes from the file, which a write-only file cannot supply.
    ASSERT_TRUE(IOFile::seek(&r, 3, 0));
    EXPECT_EQ(IOFile::write(&r, 2, "xx"), -1);
    EXPECT_NE(IOFiles::LastError(), 0);
    IOFile::close(&r);
}

// A write that ends inside the file's final short block must keep that block's
// remaining bytes as they are, plain, and add nothing.
TEST_F(Enciphered, WriteEndingInsideTheShortTail)
{
    IOFile r;
    openRW(r);
    ASSERT_EQ(IOFile::write(&r, 13, "0123456789abc"), 13);
    struct {
        qint64 at;
        const char* bytes;
        const char* plain;
    } const cases[] = {
        {9, "X", "012345678Xabc"},
        {4, "wxyzWXYZ", "0123wxyzWXYZc"},
        {10, "Q", "012345678XQbc"},
    };
    QByteArray model = "0123456789abc";
    // The cases build on one another, since file and model are carried along. The second write, 8
    // bytes from 4, covers the end of the enciphered block and bytes 8 to 11 of the tail; byte 12
    // must survive.
    for (const auto& c : cases) {
        ASSERT_TRUE(IOFile::seek(&r, c.at, 0));
        const qint64 n = static_cast<qint64>(strlen(c.bytes));
        ASSERT_EQ(IOFile::write(&r, n, c.bytes), n);
        model.replace(static_cast<int>(c.at), static_cast<int>(n), c.bytes);
        EXPECT_EQ(IOFile::pos(&r), c.at + n);
        EXPECT_EQ(raw().size(), 13);
        EXPECT_EQ(raw(), stored(model)) << c.at;
    }
    IOFile::close(&r);
}

// Random writes and reads against a plain model; large ones span several passes.
TEST_F(Enciphered, RandomWritesMatchAPlainModel)
{
    IOFile r;
    openRW(r);
    std::mt19937 rng(42);
    QByteArray model;
    // Sizes below, at and just past multiples of the 8-byte block; 20464 is 2558 blocks and 20465
    // one byte more.
    const int sizes[] = {1, 3, 7, 8, 9, 15, 17, 100, 20464, 20465, 50000};
    for (int step = 0; step < 60; ++step) {
        const int n = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
        // The position can equal the size, which appends, but not exceed it, so no write leaves a
        // gap.
        const qint64 at = model.isEmpty() ? 0 : static_cast<qint64>(rng() % (model.size() + 1));
        QByteArray data(n, 0);
        for (char& ch : data)
            ch = static_cast<char>(rng());
        ASSERT_TRUE(IOFile::seek(&r, at, 0));
        ASSERT_EQ(IOFile::write(&r, n, data.constData()), n) << step;
        EXPECT_EQ(IOFile::pos(&r), at + n);
        // The model grows first so that replace swaps exactly n bytes: with 10 bytes, at 8 and n 7
        // it becomes 15 long.
        if (at + n > model.size())
            model.resize(static_cast<int>(at + n));
        model.replace(static_cast<int>(at), n, data);
        ASSERT_EQ(raw(), stored(model)) << "step " << step << " at " << at << " n " << n;

        const qint64 from = static_cast<qint64>(rng() % model.size());
        const qint64 want = 1 + static_cast<qint64>(rng() % 30000);
        QByteArray back(static_cast<int>(want), 0);
        ASSERT_TRUE(IOFile::seek(&r, from, 0));
        const qint64 got = IOFile::read(&r, want, back.data());
        ASSERT_EQ(got, std::min(want, model.size() - from));
        EXPECT_EQ(back.left(static_cast<int>(got)), model.mid(static_cast<int>(from), static_cast<int>(got)));
        EXPECT_EQ(IOFile::pos(&r), from + got);
    }
    IOFile::close(&r);
}

TEST_F(Enciphered, LinesThroughTheCipher)
{
    IOFile r;
    openRW(r);
    int32_t n = 9;
    EXPECT_TRUE(IOFile::WriteLine(&r, n, "alpha\rxyz"));  // a count writes exactly that many bytes
    n = 0;
    EXPECT_TRUE(IOFile::WriteLine(&r, n, ""));  // a count of 0 writes the line end
    EXPECT_EQ(n, 2);
    n = 4;
    EXPECT_TRUE(IOFile::WriteLine(&r, n, "beta"));
    ASSERT_TRUE(IOFile::seek(&r, 0, 0));
    char buf[64];
    // readLine returns one more than the text's length, 8 + 1 here and 4 + 1 for "beta". The lone
    // \r is left out of the text but counts in the file, so the position is 9 + 2 = 11. The last
    // line is returned although it has no line end.
    EXPECT_EQ(IOFile::readLine(&r, 64, buf), 9);
    EXPECT_STREQ(buf, "alphaxyz");
    EXPECT_EQ(IOFile::pos(&r), 11);
    EXPECT_EQ(IOFile::readLine(&r, 64, buf), 5);
    EXPECT_STREQ(buf, "beta");
    EXPECT_EQ(IOFile::readLine(&r, 64, buf), -1);
    EXPECT_EQ(IOFiles::LastError(), -38);
    IOFile::close(&r);
    EXPECT_EQ(raw(), stored("alpha\rxyz\r\nbeta"));
}

}  // namespace
