#include "cmake/QtTestWait.h"
#include "app/Sound.h"

#include "platform/BoardSound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

class SoundOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoardSound::SetOpen(true);
        BoardSound::FailWrites(0, 0);
        BoardSound::ClearWrites();
    }
    void TearDown() override
    {
        BoardSound::FailWrites(0, 0);
        BoardSound::SetOpen(false);
    }
    static std::vector<BoardSound::VoltageWrite> writes() { return BoardSound::Writes(); }
    Sound sound;
};

TEST_F(SoundOut, ResistanceBecomesPitchAndLevel)
{
    sound.on(true);
    struct {
        int freq, vol;
        double resist, v0, v1;
    } const cases[] = {
        {100, 100, 10, (1000 - 200) / 3800.0 * 5, 0},   // 10 MOhm with the default factor: 1000
        {100, 50, 10, (1000 - 200) / 3800.0 * 5, 2.5},
        {100, 100, 1000, 5, 0},                          // limited to 5 V
        {100, 0, 10, 0, 5},                              // volume 0: silence
        {0, 100, 10, 0, 5},                              // factor 0: silence
        {100, 100, std::numeric_limits<double>::quiet_NaN(), 0, 5},
        {100, 100, std::numeric_limits<double>::infinity(), 0, 5},
    };
    for (const auto& c : cases) {
        sound.setFreq(c.freq);
        sound.setVol(c.vol);
        BoardSound::ClearWrites();
        sound.output(c.resist);
        const auto w = writes();
        ASSERT_EQ(w.size(), 2u) << c.resist;
        EXPECT_EQ(w[0].output, 0);
        EXPECT_NEAR(w[0].volts, c.v0, 1e-9) << c.freq << " " << c.vol << " " << c.resist;
        EXPECT_EQ(w[1].output, 1);
        EXPECT_NEAR(w[1].volts, c.v1, 1e-9);
    }
}

TEST_F(SoundOut, NegativeSettingsAreIgnored)
{
    sound.setVol(-5);
    sound.setFreq(-1);
    EXPECT_EQ(sound.vol(), 100);
    EXPECT_EQ(sound.freq(), 100);
    sound.setVol(0);
    EXPECT_EQ(sound.vol(), 0);
}

TEST_F(SoundOut, NothingWithoutBoardOrWhenOff)
{
    sound.output(10);  // off
    BoardSound::SetOpen(false);
    sound.on(true);
    sound.output(10);
    EXPECT_TRUE(writes().empty());
    sound.on(false);
    EXPECT_FALSE(sound.isOn());
}

TEST_F(SoundOut, SwitchingWithoutChangeCallsNoBoard)
{
    sound.on(false);  // off while off
    sound.on(true);
    sound.output(10);
    BoardSound::ClearWrites();
    sound.on(true);  // on while on
    EXPECT_TRUE(writes().empty());
    sound.on(false);
    EXPECT_EQ(writes().size(), 2u);  // the tone is stopped: 0 V and 5 V
    EXPECT_FALSE(BoardSound::ToneSet());
}

TEST_F(SoundOut, FailedStopIsRetriedOnATimerAndGivesUp)
{
    sound.on(true);
    sound.output(10);
    BoardSound::FailWrites(7, -1);
    BoardSound::ClearWrites();
    std::thread core([] { Sound::Off(); });  // the core switches off
    core.join();
    EXPECT_TRUE(sound.isOn());
    // While the board fails the sound stays on; the tries are spaced by the timer: wait for a
    // retry, then check the count against the time that really passed.
    QElapsedTimer clock;
    clock.start();
    QG_TRY_VERIFY(BoardSound::WriteAttempts() >= 2 * 2, 10000);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(sound.isOn());
    // Two writes per stop attempt: the first try and at most one retry per 100 ms.
    EXPECT_LE(BoardSound::WriteAttempts(), 2 * (1 + elapsed / Sound::kRetryMs + 1));
    // Once the board recovers, the next retry switches the sound off.
    BoardSound::FailWrites(0, 0);
    QG_TRY_VERIFY(!sound.isOn(), 1000);
    EXPECT_FALSE(BoardSound::ToneSet());

    // A board that never recovers: a bounded number of tries, one warning, then quiet.
    sound.on(true);
    sound.output(10);
    BoardSound::FailWrites(7, -1);
    BoardSound::ClearWrites();
    sound.on(false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not stop the tone"));
    // The last retry gives up in the same pass that makes its write attempt.
    QG_TRY_VERIFY(BoardSound::WriteAttempts() >= 2 * (1 + Sound::kMaxRetries), 20000);
    EXPECT_TRUE(sound.isOn());
    EXPECT_EQ(BoardSound::WriteAttempts(), 2 * (1 + Sound::kMaxRetries));  // the first try and the retries
    BoardSound::FailWrites(0, 0);
    BoardSound::ClearWrites();
    QTest::qWait(Sound::kRetryMs * 2);
    EXPECT_TRUE(writes().empty());  // no more tries after giving up
}

}  // namespace
