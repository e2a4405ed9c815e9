// Channel lists, counts and the amplifier-state stream blocks that follow from the configured
// board and amplifier.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>

#include <cstring>
#include <string>

#include "interfaces/HwInfo.h"
#include "acquisition/Boards.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

namespace {

// Settings::values() hands out one shared record by reference, and the cases change it in place.
// The fixture keeps a copy and writes it back afterwards, and it resets the board layer on both
// sides, so one case's configuration does not reach the next.
class HwInfoSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        kept = Settings::values();
        Boards::InitModule();
        Boards::Reset();
    }
    void TearDown() override
    {
        Settings::values() = kept;
        Boards::Reset();
    }
    // Sets the five fields that select a layout and leaves the board layer alone; a case that
    // compares counts with Boards must also call Boards::SetKindDefaults.
    static void configure(uint8_t board, uint8_t type, int16_t boards, int16_t boards2, bool quad)
    {
        Settings::Values& v = Settings::values();
        v.adBoard = board;
        v.activeAmpl = type;
        v.amplBoards = boards;
        v.amplBoards2 = boards2;
        v.isQuadro = quad;
    }
    Settings::Values kept;
};

QStringList split(const char* names)
{
    return QString::fromLatin1(names).split(QLatin1Char(','));
}

}  // namespace

TEST_F(HwInfoSetup, NamesFollowTheAmplifierLayout)
{
    // boards is the total and boards2 the part of it in the second group. In the third row 3 and 1
    // leave 2 amplifiers for the first eight inputs: 8 - 1 active current - 2 x 2 monitors = 3
    // plain AD names. The second group has 8 - 1 - 2 = 5, AD-8 to AD-12. Type 1 counts its
    // amplifiers down, type 2 counts them up after five AD names, and type 7 keeps plain names
    // even with 3 boards.
    const struct {
        uint8_t type;
        int16_t boards, boards2;
        bool quad;
        const char* inputs;
        const char* outputs;
    } cases[] = {
        {1, 2, 0, false, "AD-0,AD-1,AD-2,Vmon-2,Imon-2,Vmon-1,Imon-1,Imon (active)",
         "DA-0,DA-1,Stim-2,Stim-1"},
        {1, 0, 0, true, "Vmon-4,Vmon-3,Imon-3,Vmon-2,Imon-2,Vmon-1,Imon-1,Imon-4",
         "DA-0,DA-1,DA-2,DA-3"},
        {1, 3, 1, false,
         "AD-0,AD-1,AD-2,Vmon-2,Imon-2,Vmon-1,Imon-1,Imon(1) (active),"
         "AD-8,AD-9,AD-10,AD-11,AD-12,Vmon-1,Imon-1,Imon(2) (active)",
         "DA-0,DA-1,Stim-2,Stim-1,DA-4,DA-5,DA-6,Stim-3"},
        {1, 2, 1, true,
         "Vmon-4,Vmon-3,Imon-3,Vmon-2,Imon-2,Vmon-1,Imon-1,Imon-4,"
         "Vmon-8,Vmon-7,Imon-7,Vmon-6,Imon-6,Vmon-5,Imon-5,Imon-8",
         "DA-0,DA-1,DA-2,Stim-1,DA-4,DA-5,DA-6,Stim-2"},
        {2, 3, 0, false, "AD-0,AD-1,AD-2,AD-3,AD-4,Vmon-1,Imon-1,Vmon-2,Imon-2,Vmon-3,Imon-3",
         "DA-0,DA-1,DA-2,Stim-1,Stim-2,Stim-3"},
        {7, 3, 0, false, "AD-0,AD-1,AD-2,AD-3,AD-4,AD-5,AD-6,AD-7", "DA-0,DA-1,DA-2,DA-3"},
    };
    for (const auto& c : cases) {
        configure(Boards::kPlix3, c.type, c.boards, c.boards2, c.quad);
        SCOPED_TRACE(std::string(c.inputs));
        EXPECT_EQ(HwInfo::inputChannelNames(), split(c.inputs));
        EXPECT_EQ(HwInfo::outputChannelNames(), split(c.outputs));
    }
}

// Five amplifiers want more places than there are. Of the eight inputs one is the active current,
// which leaves room for 7 / 2 = 3 monitor pairs and one AD name; the four outputs hold Stim-4 to
// Stim-1.
TEST_F(HwInfoSetup, AmplifiersBeyondTheLayoutNameNothingBeforeTheFirstEntry)
{
    std::string log;
    static std::string* sink = &log;
    ServiceHooks::Table hooks{};
    hooks.writeLine = [](const char* t) { *sink += std::string(t) + "\n"; };
    ServiceHooks::Install(hooks);
    configure(Boards::kPlix3, 1, 5, 0, false);
    EXPECT_EQ(HwInfo::inputChannelNames(),
              split("AD-0,Vmon-3,Imon-3,Vmon-2,Imon-2,Vmon-1,Imon-1,Imon (active)"));
    EXPECT_EQ(HwInfo::outputChannelNames(), split("Stim-4,Stim-3,Stim-2,Stim-1"));
    // Asks again with the same settings: the log compared below must still hold a single line.
    HwInfo::inputChannelNames();
    // The hook writes into a string of this function and the fixture does not restore hooks, so
    // the default table has to be back before the function returns.
    ServiceHooks::InstallDefault();
    EXPECT_EQ(log, "HwInfo: 5 amplifiers do not fit the channel layout, 3 named\n");
}

TEST_F(HwInfoSetup, CountsNumbersAndIntervalByBoardAndAmplifier)
{
    configure(Boards::kPlix3, 1, 2, 0, false);
    Boards::SetKindDefaults(Boards::kPlix3);
    EXPECT_EQ(HwInfo::inputChannelCount(), 9);
    EXPECT_EQ(HwInfo::outputChannelCount(), 5);
    EXPECT_EQ(HwInfo::amplifierBoards(), 2);
    EXPECT_DOUBLE_EQ(HwInfo::minSampleInterval(), 1e-6);
    // The numbers are places in the name list, first amplifier first: 6 and 5 are Imon-1 and
    // Vmon-1 of the two-amplifier layout, 4 and 3 belong to the second amplifier, and 7, the
    // active current, closes the block. The second eight end with 15 and 8, so they are not simply
    // the first eight plus 8.
    EXPECT_EQ(HwInfo::inputChannelNumbers(),
              (QVector<int16_t>{6, 5, 4, 3, 2, 1, 0, 7, 14, 13, 12, 11, 10, 9, 15, 8}));
    EXPECT_EQ(HwInfo::outputChannelNumbers(), (QVector<int16_t>{3, 2, 1, 0, 7, 6, 5, 4}));

    configure(Boards::kPlix2, 2, 2, 0, false);
    Boards::SetKindDefaults(Boards::kPlix2);
    EXPECT_EQ(HwInfo::inputChannelCount(), Boards::AdcCount());
    EXPECT_EQ(HwInfo::outputChannelCount(), Boards::DacCount());
    EXPECT_DOUBLE_EQ(HwInfo::minSampleInterval(), 5e-6);
    // Type 2 names its amplifiers upwards, so the pairs climb: 6 and 5, then 8 and 7. The list
    // goes on to 12 and 11 although two amplifiers are configured.
    EXPECT_EQ(HwInfo::inputChannelNumbers(), (QVector<int16_t>{6, 5, 8, 7, 10, 9, 12, 11}));
    EXPECT_EQ(HwInfo::outputChannelNumbers(), (QVector<int16_t>{3, 4, 5, 6, 7, 8, 9, 10}));

    configure(5, 5, 2, 0, false);  // no board, an amplifier without a layout
    EXPECT_EQ(HwInfo::inputChannelCount(), 0);
    EXPECT_EQ(HwInfo::outputChannelCount(), 0);
    EXPECT_TRUE(HwInfo::inputChannelNumbers().isEmpty());
    EXPECT_TRUE(HwInfo::outputChannelNumbers().isEmpty());
}

// What the stimulus editor offers: on the two driven interfaces the counts and names of their
// layouts; without a driven board the idle board layer's channels, named by the amplifier
// layer, so that a run without hardware can still use every channel.
TEST_F(HwInfoSetup, TheEditorsChannelsFollowTheBoardKind)
{
    // Counts and name lists are checked apart: the kPlix3 row of type 7 counts 5 + 2 = 7 inputs
    // and yet names eight. In the kPlix3 row of type 1 the 9 inputs and 5 outputs reach one past
    // the first group, which adds AD-8 and DA-4.
    const struct {
        uint8_t board, type;
        int16_t boards;
        int dacs, adcs;
        const char* dacNames;
        const char* adcNames;
    } cases[] = {
        {Boards::kPlix3, 2, 2, 5, 9, "DA-0,DA-1,DA-2,Stim-1,Stim-2",
         "AD-0,AD-1,AD-2,AD-3,AD-4,Vmon-1,Imon-1,Vmon-2,Imon-2"},
        {Boards::kPlix3, 1, 2, 5, 9, "DA-0,DA-1,Stim-2,Stim-1,DA-4",
         "AD-0,AD-1,AD-2,Vmon-2,Imon-2,Vmon-1,Imon-1,Imon (active),AD-8"},
        {Boards::kPlix2, 1, 1, 4, 8, "DA-0,DA-1,DA-2,Stim-1",
         "AD-0,AD-1,AD-2,AD-3,AD-4,Vmon-1,Imon-1,Imon (active)"},
        {Boards::kPlix3, 7, 1, 4, 7, "Stim-1,DA-1,DA-2,DA-3", "Imon-1,Vmon-1,AD-2,AD-3,AD-4,AD-5,AD-6,AD-7"},
        {Boards::kNoBoard, 7, 1, 4, 8, "Stim-1,DA-1,DA-2,DA-3", "Imon-1,Vmon-1,AD-2,AD-3,AD-4,AD-5,AD-6,AD-7"},
    };
    // An amplifier layer that places its one amplifier on DA 0 and AD 0/1; the layouts of
    // types 1 and 2 name the channels themselves.
    HwInfo::links().amplifierChannels = [](int index, HwInfo::AmplifierChannels& c) {
        c.stimDac = 0;
        c.currentAdc = 0;
        c.voltageAdc = 1;
        // Index 0 alone is placed, so Stim-1, Imon-1 and Vmon-1 replace DA-0, AD-0 and AD-1, while
        // the channels after them keep their plain names.
        return index == 0;
    };
    for (const auto& c : cases) {
        configure(c.board, c.type, c.boards, 0, false);
        SCOPED_TRACE(std::string(c.dacNames));
        EXPECT_EQ(HwInfo::dacCount(), c.dacs);
        EXPECT_EQ(HwInfo::adcCount(), c.adcs);
        EXPECT_EQ(HwInfo::dacNames(), split(c.dacNames));
        EXPECT_EQ(HwInfo::adcNames(), split(c.adcNames));
    }
    // The links are shared state that the fixture does not put back.
    HwInfo::links() = HwInfo::Links();
}

namespace {

QByteArray written(QDataStream::ByteOrder order, const HwInfo::AmpStateExtra* extra,
                   const HwInfo::Family3State* family3)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setByteOrder(order);
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);  // must not shorten the doubles
    HwInfo::writeAmpStateExtra(s, extra);
    HwInfo::writeFamily3State(s, family3);
    return bytes;
}

// A value read from the stream at `at`, in big-endian order.
uint64_t bigEndian(const QByteArray& b, int at, int size)
{
    uint64_t v = 0;
    // QByteArray yields plain char, which may be signed; without the cast to uint8_t a byte such
    // as 0xFB would set the upper bits too. The bytes FB 2E give 64302, which as int16_t is -1234.
    for (int i = 0; i < size; ++i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

uint64_t bits(double d)
{
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}

}  // namespace

TEST(HwInfoStateBlocks, WrittenInTheStreamOrderAndReadBack)
{
    HwInfo::AmpStateExtra extra{};
    for (int i = 0; i < 8; ++i)
        extra.values[i] = 1.5 * (i + 1);
    extra.flags[1] = extra.flags[3] = true;
    HwInfo::Family3State f3;
    // 7 is odd, so 256 bytes in a row all differ and a field taken from the wrong place of the
    // record shows.
    for (int i = 0; i < int(sizeof f3.bytes); ++i)
        f3.bytes[i] = uint8_t(i * 7 + 3);
    // Bool places hold 0 or 1; whatever else they held comes back as 1.
    for (int at : {63, 62, 64, 43, 328, 116, 126, 135, 125, 243, 282, 283, 292, 301, 310})
        f3.bytes[at] = at & 1;
    const double d67 = -2.25e-3, d75 = 42.0;
    // Record order is not stream order: the double at byte 67 goes to stream place 64, but the one
    // right after it, at byte 75, goes to 312.
    std::memcpy(f3.bytes + 67, &d67, 8);
    std::memcpy(f3.bytes + 75, &d75, 8);
    const int16_t i46 = -1234;
    std::memcpy(f3.bytes + 46, &i46, 2);

    const QByteArray big = written(QDataStream::BigEndian, &extra, &f3);
    // The first block is eight doubles (64 bytes), four flag bytes and 28 zero bytes, 96 in all.
    ASSERT_EQ(big.size(), 96 + 392);
    EXPECT_EQ(bigEndian(big, 8, 8), bits(3.0));
    EXPECT_EQ(big.mid(64, 4), QByteArray("\0\1\0\1", 4));
    EXPECT_EQ(big.mid(68, 28), QByteArray(28, '\0'));
    const QByteArray b3 = big.mid(96);
    EXPECT_EQ(b3.left(40), QByteArray(reinterpret_cast<const char*>(f3.bytes), 40));
    EXPECT_EQ(uint8_t(b3[40]), f3.bytes[63]);
    EXPECT_EQ(uint8_t(b3[47]), f3.bytes[328]);
    EXPECT_EQ(int16_t(bigEndian(b3, 60, 2)), i46);
    EXPECT_EQ(b3.mid(62, 2), QByteArray(2, '\0'));
    EXPECT_EQ(bigEndian(b3, 64, 8), bits(d67));
    EXPECT_EQ(uint8_t(b3[78]), 0);
    EXPECT_EQ(uint8_t(b3[79]), f3.bytes[91]);
    EXPECT_EQ(uint8_t(b3[215]), 0);
    EXPECT_EQ(bigEndian(b3, 312, 8), bits(d75));
    EXPECT_EQ(b3.mid(320), QByteArray(72, '\0'));

    for (auto order : {QDataStream::BigEndian, QDataStream::LittleEndian}) {
        QByteArray bytes = written(order, &extra, &f3);
        QDataStream in(bytes);
        in.setByteOrder(order);
        HwInfo::AmpStateExtra e{};
        HwInfo::Family3State g{};
        HwInfo::readAmpStateExtra(in, &e);
        HwInfo::readFamily3State(in, &g);
        EXPECT_EQ(in.status(), QDataStream::Ok);
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(std::memcmp(&e, &extra, sizeof e), 0);
        // Every byte of the record is a field of the stream except the unlisted gaps.
        for (int at = 0; at < int(sizeof g.bytes); ++at) {
            // These 13 bytes are not carried by the stream. Byte 58, for example, holds (58 x 7 +
            // 3) mod 256 = 153 in the source, so comparing it with the zeroed target would fail.
            const bool gap = (at >= 58 && at < 62) || at == 144 || (at >= 185 && at < 193);
            if (!gap) {
                EXPECT_EQ(g.bytes[at], f3.bytes[at]) << "byte " << at;
            }
        }
    }

    // Null blocks write nothing; a short stream leaves the block untouched.
    EXPECT_TRUE(written(QDataStream::BigEndian, nullptr, nullptr).isEmpty());
    // 50 of the 96 bytes include a complete values[0], yet the marker 99 must survive: the reader
    // may store nothing until the block has been read completely.
    QByteArray part = big.left(50);
    QDataStream in(part);
    HwInfo::AmpStateExtra e = extra;
    e.values[0] = 99;
    HwInfo::readAmpStateExtra(in, &e);
    EXPECT_EQ(e.values[0], 99);
}
