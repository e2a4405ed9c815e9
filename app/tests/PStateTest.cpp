/*
 * Checks the PState status word together with the signals, refusal lines and mouse cursor that
 * depend on it, and the version text. In the word, bits 0 to 3 are the activities acquiring,
 * executing, running and macro, and bits 4 to 7 are the requests wait, skip, halt and stop, of
 * which one at most is set. Table-driven cases replay steps on a fresh object and compare the
 * outcome. The static entries work on that same live object and fall back to defaults once it is
 * destroyed.
 */
#include "app/Mouse.h"
#include "app/PState.h"
#include "base/ServiceHooks.h"

#include <QBuffer>
#include <QDataStream>
#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Global because the hook is a plain function pointer and cannot carry a capture; SetUp empties it
// for each test.
std::vector<std::string> gNotes;
void CaptureLine(const char* text) { gNotes.emplace_back(text); }

class PStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gNotes.clear();
        ServiceHooks::Table t = {};
        t.writeLine = &CaptureLine;
        // Installed before the object is built and replaced only after it is destroyed, so lines
        // written at either end of its life are captured too.
        ServiceHooks::Install(t);
        state = std::make_unique<PState>(nullptr, QByteArray("QUELLOGRAPH"));
    }
    void TearDown() override
    {
        state.reset();
        ServiceHooks::InstallDefault();
    }
    std::unique_ptr<PState> state;
};

// ResetSig is resetCtrl with its signal argument on. SetIdle and SetStop use the static entries,
// while Idle and Stop call the object.
enum class Op { Acq, Exec, Run, Macro, Rec, Trig, Test, Pulse, TestRun, Wait, Skip, Halt, Stop, Reset, ResetSig, Idle, SetIdle, SetStop };

struct Step {
    Op op;
    // Read only by the setter operations; for requests, resets and idle it is ignored.
    bool on;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    uint16_t status;
    // One for each step that changes the word, however many bits change, except that resetCtrl
    // without an argument stays silent.
    int statChanged;  // sigStatChanged over the whole sequence
    int acquiring;    // sigAcquiring
    int running;      // sigRunning
};

void Apply(PState& s, const Step& st)
{
    switch (st.op) {
    case Op::Acq: s.setAcquiring(st.on); break;
    case Op::Exec: s.setExecuting(st.on); break;
    case Op::Run: s.setRunning(st.on); break;
    case Op::Macro: s.setRunningMacro(st.on); break;
    case Op::Rec: s.setRecordingMacro(st.on); break;
    case Op::Trig: s.setWaitingForTrigger(st.on); break;
    case Op::Test: s.setTesting(st.on); break;
    case Op::Pulse: s.setTestPulseOn(st.on); break;
    case Op::TestRun: s.setTestRun(st.on); break;
    case Op::Wait: s.Wait(); break;
    case Op::Skip: s.Skip(); break;
    case Op::Halt: s.Halt(); break;
    case Op::Stop: s.Stop(); break;
    case Op::Reset: s.resetCtrl(); break;
    case Op::ResetSig: s.resetCtrl(true); break;
    case Op::Idle: s.Idle(); break;
    case Op::SetIdle: PState::SetIdle(); break;
    case Op::SetStop: PState::SetStop(); break;
    }
}

// A request made while idle stays, and it also survives the start of an activity; it goes when the
// last activity ends. StopOutlivesOneOfTwoActivities runs 0x01, 0x05, 0x45, 0x44: running is still
// on, so halt remains. StopClearedWithLastActivity goes 0x80, 0x81, 0x00, with one signal for the
// last step although two bits fall. Recording does not count as an activity here, so ending it
// leaves the request. Idle clears the word without sending sigAcquiring or sigRunning.
const Sequence kSequences[] = {
    {"StopWhileIdleStaysUntilLastActivityEnds", {{Op::Stop, 1}}, 0x80, 1, 0, 0},
    {"StopKeptWhenActivityStarts", {{Op::Stop, 1}, {Op::Acq, true}}, 0x81, 2, 1, 0},
    {"StopClearedWithLastActivity", {{Op::Stop, 1}, {Op::Acq, true}, {Op::Acq, false}}, 0x00, 3, 2, 0},
    {"StopOutlivesOneOfTwoActivities", {{Op::Acq, true}, {Op::Run, true}, {Op::Halt, 1}, {Op::Acq, false}}, 0x44, 4, 2, 1},
    {"WaitThenStopHoldsStopOnly", {{Op::Acq, true}, {Op::Wait, 1}, {Op::Stop, 1}}, 0x81, 3, 1, 0},
    {"RequestsReplaceEachOther", {{Op::Exec, true}, {Op::Wait, 1}, {Op::Skip, 1}, {Op::Halt, 1}}, 0x42, 4, 0, 0},
    {"SameRequestTwiceChangesNothing", {{Op::Skip, 1}, {Op::Skip, 1}}, 0x20, 1, 0, 0},
    {"SetRunningTwiceSignalsOnce", {{Op::Run, true}, {Op::Run, true}}, 0x04, 1, 0, 1},
    {"RecordingOffKeepsRequest", {{Op::Rec, true}, {Op::Wait, 1}, {Op::Rec, false}}, 0x10, 3, 0, 0},
    {"TriggerTestAndPulseLeaveRequests", {{Op::Stop, 1}, {Op::Trig, true}, {Op::Test, true}, {Op::Pulse, true}}, 0xE80, 4, 0, 0},
    {"TestRunSetsBothBits", {{Op::Test, true}, {Op::TestRun, true}}, 0xC00, 2, 0, 0},
    {"TestRunOffClearsBothBitsAndRequests", {{Op::TestRun, true}, {Op::Halt, 1}, {Op::TestRun, false}}, 0x00, 3, 0, 0},
    {"MacroEndsRequestLikeOtherActivities", {{Op::Macro, true}, {Op::Skip, 1}, {Op::Macro, false}}, 0x00, 3, 0, 0},
    {"ResetWithoutArgumentIsSilent", {{Op::Acq, true}, {Op::Wait, 1}, {Op::Reset, 1}}, 0x01, 2, 1, 0},
    {"ResetWithSignal", {{Op::Acq, true}, {Op::Wait, 1}, {Op::ResetSig, 1}}, 0x01, 3, 1, 0},
    {"IdleOnZeroIsSilent", {{Op::Idle, 1}, {Op::SetIdle, 1}}, 0x00, 0, 0, 0},
    {"IdleSignalsStatChangedOnly", {{Op::Acq, true}, {Op::Run, true}, {Op::Idle, 1}}, 0x00, 3, 1, 1},
    {"SetStopIsTheStopSlot", {{Op::Run, true}, {Op::SetStop, 1}, {Op::SetStop, 1}}, 0x84, 2, 0, 1},
};

class PStateSequence : public PStateTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(PStateSequence, WordAndSignals)
{
    const Sequence& q = GetParam();
    QSignalSpy stat(state.get(), &PState::sigStatChanged);
    QSignalSpy acq(state.get(), &PState::sigAcquiring);
    QSignalSpy run(state.get(), &PState::sigRunning);
    for (const Step& s : q.steps)
        Apply(*state, s);
    EXPECT_EQ(state->status(), q.status);
    EXPECT_EQ(stat.count(), q.statChanged);
    EXPECT_EQ(acq.count(), q.acquiring);
    EXPECT_EQ(run.count(), q.running);
    // A new request must replace the old one, so a word such as 0x90 fails here even if a table
    // row expected it.
    EXPECT_EQ(__builtin_popcount(state->status() & PState::kControlMask) <= 1, true);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, PStateSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PStateTest, QueriesAndPlainEntriesReadTheWord)
{
    state->setRunning(true);
    state->Stop();
    EXPECT_TRUE(state->running());
    EXPECT_TRUE(state->stopped());
    EXPECT_FALSE(state->activeUninterrupted());
    EXPECT_TRUE(PState::Running());
    EXPECT_TRUE(PState::Stopped());
    EXPECT_TRUE(PState::StopWhileRunning());
    // Drops the stop request but keeps the running bit, which makes the activity uninterrupted
    // again.
    state->resetCtrl();
    EXPECT_TRUE(state->activeUninterrupted());
    EXPECT_FALSE(PState::StopWhileRunning());
    state->setAcquiring(true);
    EXPECT_TRUE(PState::Acquiring());

    PState::SetAmplKind(3);
    PState::SetAmplifierName("Vesk 40");
    PState::SetVirtualHardware(true);
    EXPECT_EQ(PState::AmplKind(), 3);
    EXPECT_EQ(state->amplifierName(), QByteArray("Vesk 40"));
    EXPECT_TRUE(PState::VirtualHardware());

    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // The bound counts the terminator: 5 leaves room for four characters and the zero byte.
    PState::CopyAmplifierName(buf, 5);
    EXPECT_STREQ(buf, "Vesk");
    std::memset(buf, 'x', sizeof buf);
    PState::CopyAmplifierName(buf, 0);  // a bound of 0 writes nothing, not buf[-1]
    PState::CopyAmplifierName(buf, -3);
    EXPECT_EQ(buf[0], 'x');

    state.reset();  // without the object every entry answers its default
    EXPECT_FALSE(PState::Running());
    EXPECT_FALSE(PState::Acquiring());
    EXPECT_FALSE(PState::VirtualHardware());
    EXPECT_EQ(PState::AmplKind(), 0);
    PState::SetStop();
    PState::SetIdle();
    // Even a usable bound writes nothing without the object, so the fill from above is still in
    // place.
    PState::CopyAmplifierName(buf, 8);
    EXPECT_EQ(buf[0], 'x');
}

TEST_F(PStateTest, VirtualHardwareSignalsEvenWithoutChange)
{
    QSignalSpy spy(state.get(), &PState::sigVirtualHWChanged);
    state->setVirtualHardware(false);
    state->setVirtualHardware(false);
    // Unlike the status bits, where repeating a value is silent, this setter signals on each call.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

TEST_F(PStateTest, RefusalsWriteTheirLine)
{
    EXPECT_TRUE(state->operationPossible(QStringLiteral("store")));
    // The result has the opposite sense to operationPossible: true means refused.
    EXPECT_FALSE(state->refuseIfAcquiring(QStringLiteral("Pool busy")));
    EXPECT_TRUE(gNotes.empty());

    state->setRunning(true);
    state->setAcquiring(true);
    // With both activities on, the line names acquiring, so that reason ranks before running. The
    // later steps show running ranking before macro in the same way.
    EXPECT_FALSE(state->operationPossible(QStringLiteral("Store")));
    EXPECT_TRUE(state->refuseIfAcquiring(QStringLiteral("Pool busy")));
    ASSERT_EQ(gNotes.size(), 2u);
    EXPECT_EQ(gNotes[0], "Operation impossible when acquiring: Store");
    EXPECT_EQ(gNotes[1], "Pool busy");

    state->setAcquiring(false);
    state->setRunningMacro(true);
    EXPECT_FALSE(state->operationPossible(QString()));
    EXPECT_EQ(gNotes.back(), "Operation impossible when running: ");
    state->setRunning(false);
    EXPECT_FALSE(state->operationPossible(QString()));
    EXPECT_EQ(gNotes.back(), "Operation impossible when running macro: ");
}

TEST_F(PStateTest, VersionFromBuiltInResources)
{
    EXPECT_EQ(PState::loadVersion(), QStringLiteral("[Build 1469]"));
    EXPECT_EQ(PState::versionMajor(), 1u);
    EXPECT_EQ(PState::versionMinor(), 2u);
    EXPECT_EQ(PState::versionPatch(), 0u);
    EXPECT_EQ(PState::shortVersion(), QByteArray("1.2"));
    // Joins the three numbers with dots and appends the loadVersion text after a space;
    // shortVersion leaves out the patch number.
    EXPECT_EQ(PState::versionText(), QByteArray("1.2.0 [Build 1469]"));
}

struct FieldCase {
    int32_t n;
    QByteArray bytes;  // what lands in the field; empty: nothing written
};

TEST_F(PStateTest, VersionFieldsAreBounded)
{
    const QByteArray text("1.2.0 [Build 1469]");
    // Sizes from 1 to 32 are accepted, and the terminator is part of the size. Size 8 keeps seven
    // characters plus a zero, and size 32 holds the 18 characters followed by 14 zeros.
    const FieldCase cases[] = {
        {-1, {}}, {0, {}}, {33, {}},
        {1, QByteArray(1, '\0')},
        {8, QByteArray("1.2.0 [") + '\0'},
        {32, text + QByteArray(32 - text.size(), '\0')},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.n);
        QByteArray out;
        QBuffer dev(&out);
        dev.open(QIODevice::WriteOnly);
        QDataStream stream(&dev);
        PState::streamVersionText(&stream, c.n);
        // The stream gets exactly n raw bytes, with no length in front as QDataStream would write
        // for a QByteArray.
        EXPECT_EQ(out, c.bytes);

        // Larger than the biggest accepted size, so field[32] exists and can show a write past the
        // end.
        char field[40];
        std::memset(field, 'x', sizeof field);
        PState::copyVersionText(field, c.n);
        if (c.bytes.isEmpty()) {
            EXPECT_EQ(field[0], 'x');
        } else {
            EXPECT_STREQ(field, c.bytes.constData());
            EXPECT_EQ(field[c.n], 'x');  // nothing past the bound
        }
    }
    PState::streamVersionText(nullptr, 8);
    PState::copyVersionText(nullptr, 8);
}

TEST_F(PStateTest, DirectReceiverMayCallASetter)
{
    // A receiver on the emitting thread that changes the word again must not deadlock.
    QObject::connect(state.get(), &PState::sigAcquiring, state.get(),
                     [this](bool on) { if (on) state->setRunning(true); }, Qt::DirectConnection);
    QObject::connect(state.get(), &PState::sigRunning, state.get(),
                     [this](bool on) { if (on) state->Stop(); }, Qt::DirectConnection);
    // The receivers nest inside this call: 0x01 from here, 0x05 from setRunning, 0x85 from Stop,
    // all before it returns.
    state->setAcquiring(true);
    EXPECT_EQ(state->status(), 0x85);
}

TEST_F(PStateTest, SignalsFromTwoThreadsArriveInTheOrderOfTheChanges)
{
    // Two threads toggle the same bit; every signal must carry the bit as it was changed, so a
    // direct receiver sees a strict alternation and ends on the final value.
    std::mutex m;
    // Direct receivers run on whichever thread emits, so both threads append and the mutex guards
    // it. After the joins it can be read without the lock.
    std::vector<bool> seen;
    QObject::connect(state.get(), &PState::sigAcquiring, state.get(),
                     [&](bool on) { std::lock_guard<std::mutex> g(m); seen.push_back(on); },
                     Qt::DirectConnection);
    auto toggle = [this] {
        // Each thread ends on an odd step, so the bit finishes off. A call that finds its value
        // already set must not signal, so fewer than 4000 entries may arrive.
        for (int i = 0; i < 2000; ++i)
            state->setAcquiring(i % 2 == 0);
    };
    std::thread a(toggle), b(toggle);
    a.join();
    b.join();
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_NE(seen[i], seen[i - 1]) << "at " << i;
    EXPECT_EQ(seen.back(), state->acquiring());
}

struct CursorCase {
    uint16_t word;
    // Arrow means that no override cursor is set at all, not that an arrow is pushed.
    int cursor;
};

TEST_F(PStateTest, CursorFollowsTheWord)
{
    Mouse::Create();
    // Acquiring alone shows the watch, but the test bit 0x400 hides it. Wait turns the cursor into
    // the wait kind, skip keeps the watch, and halt and stop remove it.
    const CursorCase cases[] = {
        {0x01, Mouse::Watch}, {0x401, Mouse::Arrow}, {0x12, Mouse::Wait},
        {0x24, Mouse::Watch}, {0x44, Mouse::Arrow},  {0x88, Mouse::Arrow},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.word);
        Mouse::Reset();
        state->Idle();
        // The position in this array is the bit number, so word 0x24 starts Run through bit 2.
        const Op order[] = {Op::Acq, Op::Exec, Op::Run, Op::Macro};
        for (int b = 0; b < 4; ++b)
            if (c.word & (1 << b))
                Apply(*state, {order[b], true});
        if (c.word & 0x400)
            state->setTesting(true);
        if (c.word & 0x10) state->Wait();
        if (c.word & 0x20) state->Skip();
        if (c.word & 0x40) state->Halt();
        if (c.word & 0x80) state->Stop();
        // Confirms that the steps really built the intended word before the cursor is judged.
        ASSERT_EQ(state->status(), c.word);
        if (c.cursor == Mouse::Arrow) {
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        } else {
            EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(Mouse::Current(), c.cursor);
        }
    }
    Mouse::Reset();
    Mouse::Destroy();
}

}  // namespace
