// The imaging link on this side of the carrier: what it accepts into its value buffer and what it
// refuses, the version check, the request texts, the program's name and start, and the
// questions when the program fails to start or ends.
#include "analysis/PhotoLink.h"

#include "analysis/PhotoImaging.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// State behind the link functions of the fixture. The functions read it at call time, so a test
// changes what the link sees by assigning a field between two calls, without installing the
// function again.
struct World {
    int imagingKind = 1;
    bool acquiring = false;
    bool startSucceeds = true;
    bool nameReadable = true;
    std::string name = "standin";
    // Replaced as a whole by each start, so it shows the latest start and not a history. A test
    // that expects no start has to clear it first if an earlier one succeeded or was tried.
    std::vector<std::string> started;   // path, argument
    std::vector<std::string> errors, boxes, questions;
    std::vector<int> answers;            // given in order; the default when none left
    std::vector<int> defaults;
    int teardowns = 0;
    int noLightSource = 0;
    bool hasSweep = false;
    PhotoLink::SweepInfo sweep;
};
// Global because the link functions capture nothing. SetUp assigns a fresh World, so counters and
// recorded texts do not leak from one test into the next.
World gW;

// Puts both link tables on gW and clears the transfer before each test. PhotoLink and PhotoImaging
// are reached through free functions whose tables outlive a test, so anything not set again here
// would carry over.
class Imaging : public ::testing::Test {
protected:
    void SetUp() override
    {
        gW = World();
        PhotoImaging::Links& p = PhotoImaging::links();
        // The whole table is replaced and not just the members set below. That also drops
        // functions a previous test installed for itself, such as send, now or copyValues.
        p = PhotoImaging::Links();
        p.imagingKind = [] { return gW.imagingKind; };
        // Writes back into gW, which is how a test sees that PhotoLink switched imaging off: the
        // kind it set to 1 reads 0 afterwards.
        p.setImagingKind = [](int k) { gW.imagingKind = k; };
        PhotoLink::Links& l = PhotoLink::links();
        l = PhotoLink::Links();
        l.acquiring = [] { return gW.acquiring; };
        // The data known here is group 1 with series up to 3, two ROIs each. The group is looked
        // at first, so group 2 with series 2 gives "group not found" whatever the series is.
        l.findSeries = [](int32_t group, int32_t series, int32_t& rois, std::string& refusal) {
            rois = 2;
            if (group != 1) {
                refusal = "group not found";
                return false;
            }
            if (series > 3) {
                refusal = "series not found";
                return false;
            }
            return true;
        };
        // The attempt is recorded before the result is known, so a start that fails still fills
        // started. An empty started therefore means that the start was not even tried.
        l.startProgram = [](const std::string& path, const std::string& argument) {
            gW.started = {path, argument};
            return gW.startSucceeds;
        };
        l.programFolder = [] { return std::string("/opt/prog"); };
        l.programName = [] { return std::string("Quellograph"); };
        l.readNameSwitch = [](std::string& text) {
            text = gW.name;
            return gW.nameReadable;
        };
        // Stands for the question box. With no answer queued it returns the caller's default, as
        // if the user had closed the box. Queued answers are used up one per question, so a second
        // box gets the second answer.
        l.choice = [](const char* text, const char*, const char*, const char*, int def) {
            gW.questions.push_back(text);
            gW.defaults.push_back(def);
            if (gW.answers.empty())
                return def;
            const int a = gW.answers.front();
            gW.answers.erase(gW.answers.begin());
            return a;
        };
        l.writeError = [](const char* t) { gW.errors.push_back(t); };
        l.ok = [](const char* t) { gW.boxes.push_back(t); };
        l.teardown = [] { ++gW.teardowns; };
        l.noLightSource = [] { ++gW.noLightSource; };
        // Copies the sweep even when hasSweep is false. The return value alone says whether there
        // is a current sweep.
        l.currentSweep = [](PhotoLink::SweepInfo& s) {
            s = gW.sweep;
            return gW.hasSweep;
        };
        // Runs after the tables are filled, so that a transfer left by an earlier test cannot make
        // the first delivery of this one a conflict.
        PhotoLink::Reset();
    }

    // The count comes from the vector and so always matches the data. A negative count cannot be
    // expressed here; the refusal table below calls ImagingSetSeriesROI directly for that.
    static bool Deliver(int32_t group, int32_t series, bool offline, int32_t rois, int32_t offset,
                        const std::vector<float>& values, std::string& answer)
    {
        return PhotoLink::ImagingSetSeriesROI(group, series, offline, rois, offset, int32_t(values.size()),
                                              values.data(), answer);
    }
};

TEST_F(Imaging, TheBufferTakesAtMost255ValuesAndGroupAndSeriesZeroEmptyIt)
{
    std::string answer;
    // Exactly 255 values must pass, which places the limit between 255 and 256 and not one below.
    ASSERT_TRUE(Deliver(1, 2, false, 2, 0, std::vector<float>(255, 1.5f), answer)) << answer;
    EXPECT_EQ(255, PhotoLink::Pending());
    // Offset 255 is the correct continuation after 255 values, so lack of room is the one reason
    // left for refusing this value.
    EXPECT_FALSE(Deliver(1, 2, false, 2, 255, {7.0f}, answer));
    EXPECT_EQ("buffer overflow", answer);
    EXPECT_EQ(255, PhotoLink::Pending());
    // Received has to stay as well as Pending. If it counted the refused value, the sender's next
    // offset would no longer match.
    EXPECT_EQ(255, PhotoLink::Received());
    // Even for a series that does not exist.
    EXPECT_TRUE(Deliver(0, 0, false, 0, 0, {}, answer));
    // Group 0 would fail the series lookup, so the emptying call has to be recognised before that
    // lookup.
    EXPECT_EQ(0, PhotoLink::Pending());
    // The buffer is empty now, yet 256 values in one delivery are refused too: the limit holds for
    // a single delivery as well as for the sum.
    EXPECT_FALSE(Deliver(1, 2, false, 2, 0, std::vector<float>(256, 1.0f), answer));
    EXPECT_EQ("buffer overflow", answer);
}

TEST_F(Imaging, ContinuationsMustMatchTheTransferAndRefusalsKeepTheBuffer)
{
    std::string answer;
    ASSERT_TRUE(Deliver(1, 2, false, 2, 0, {1, 2, 3, 4}, answer));
    // A continuation carries the number of values already received as its offset: 4 after the
    // first four. The two deliveries add up to 6.
    ASSERT_TRUE(Deliver(1, 2, false, 2, 4, {5, 6}, answer));
    EXPECT_EQ(6, PhotoLink::Pending());
    struct Case {
        int32_t group, series;
        bool offline;
        int32_t rois, offset, count;
        const char* answer;
    };
    // Each row differs from the continuation that would be accepted, group 1, series 2, not
    // offline, 2 ROIs, offset 6, in a single field, so the answer names the check that caught it.
    // The rows also fix the order: series 9 is reported as not found and not as a conflict, and 11
    // ROIs are bad arguments while 3 are a conflict.
    const Case cases[] = {
        {1, 3, false, 2, 6, 1, "series conflict"},
        {1, 2, false, 3, 6, 1, "ROI count conflict"},
        {1, 2, true, 2, 6, 1, "offline conflict"},
        {1, 2, false, 2, 5, 1, "offset conflict"},
        {2, 2, false, 2, 6, 1, "group not found"},
        {1, 9, false, 2, 6, 1, "series not found"},
        {1, 2, false, 2, -1, 1, "bad arguments"},
        {1, 2, false, 2, 6, -3, "bad arguments"},
        {1, 2, false, 11, 6, 1, "bad arguments"},
        {1, 2, false, -1, 6, 1, "bad arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The size is clamped at 0 because -3 converted to size_t would ask for a huge vector. The
        // call below still passes the unclamped count, which is what that row tests.
        const std::vector<float> v(size_t(std::max(c.count, 0)), 9.0f);
        EXPECT_FALSE(PhotoLink::ImagingSetSeriesROI(c.group, c.series, c.offline, c.rois, c.offset, c.count, v.data(),
                                                    answer));
        EXPECT_EQ(c.answer, answer);
        EXPECT_EQ(6, PhotoLink::Pending());
        EXPECT_EQ(6, PhotoLink::Received());
        // Index 5 holds the last accepted value. The row with offset 5 would overwrite it with the
        // filler 9 if the value were stored before the offset is checked.
        EXPECT_EQ(6.0f, PhotoLink::PendingValues()[5]);
    }
    gW.acquiring = true;
    // Offset 0 begins a new transfer, so none of the conflict checks apply. The offline flag
    // during an acquisition is refused by itself.
    EXPECT_FALSE(Deliver(1, 2, true, 2, 0, {1}, answer));
    EXPECT_EQ("offline while acquiring", answer);
    gW.imagingKind = 0;
    // With imaging off even the emptying call is refused, although it passes without any series
    // while imaging is on.
    EXPECT_FALSE(Deliver(0, 0, false, 0, 0, {}, answer));
    EXPECT_EQ("not active", answer);
}

TEST_F(Imaging, VersionsBelow1x9SwitchImagingOff)
{
    struct Case {
        int major, minor;
        bool passes;
    };
    // The parts are compared as numbers, major first: 1x10 is newer than 1x9, which a text
    // comparison would get wrong, and 0x99 fails in spite of its large minor part.
    for (const Case& c : {Case{1, 9, true}, Case{2, 0, true}, Case{1, 10, true}, Case{1, 8, false}, Case{0, 99, false}}) {
        SCOPED_TRACE(std::to_string(c.major) + "x" + std::to_string(c.minor));
        // A version that fails leaves the kind at 0, so it is set again for each case. Otherwise a
        // passing version after a failing one would read 0.
        gW.imagingKind = 1;
        gW.errors.clear();
        gW.boxes.clear();
        PhotoLink::CheckVersion(c.major, c.minor);
        EXPECT_EQ(c.passes ? 1 : 0, gW.imagingKind);
        EXPECT_EQ(c.passes, gW.boxes.empty());
    }
    // The loop left the kind, the teardown count and the texts of its last case behind. They are
    // reset so that the single call below can be checked for one error line, one box and one
    // teardown.
    gW.imagingKind = 1;
    gW.teardowns = 0;
    gW.errors.clear();
    gW.boxes.clear();
    PhotoLink::CheckVersion(1, 8);
    const std::string text = "Nimbovane Version: 1x8 is too old. Required is at least 1x9.";
    EXPECT_EQ(std::vector<std::string>{text}, gW.errors);
    EXPECT_EQ(std::vector<std::string>{text}, gW.boxes);
    EXPECT_EQ(1, gW.teardowns);
}

TEST_F(Imaging, RequestTextsHaveTheirExactForm)
{
    // The other program reads this text, and the comparison is exact, so the run of blanks before
    // 0.0000 is part of the form. An empty path still gives a pair of quotes, as the next check
    // shows.
    EXPECT_EQ("ImagingStartSeq \"Fura\", 30, 2, 4, 0,           0.0000, 0, \"/data/a.dat\"",
              PhotoLink::StartSeqText("Fura", 30, 2, 4, "/data/a.dat"));
    EXPECT_EQ("ImagingStartSeq \"Fura\", 30, 2, 1, 0,           0.0000, 0, \"\"",
              PhotoLink::StartSeqText("Fura", 30, 2, 1, ""));
    EXPECT_EQ("ImagingTargetSelected 17, 1, 3, \"/d/b.dat\"", PhotoLink::TargetSelectedText(17, 1, 3, "/d/b.dat"));
    // The command word is a parameter here, unlike in the other two texts, and is put in front
    // unchanged.
    EXPECT_EQ("ImagingRecompute \"Fura\", 12, 1, 2, \"/d/b.dat\"",
              PhotoLink::RecomputeText("ImagingRecompute", "Fura", 12, 1, 2, "/d/b.dat"));
    // The path is bounded to 255 characters.
    EXPECT_EQ("ImagingTargetSelected 1, 1, 1, \"" + std::string(255, 'p') + "\"",
              PhotoLink::TargetSelectedText(1, 1, 1, std::string(600, 'p')));
    // 2 wavelengths, 0.35 s into sweep 3 of 10 cycles of 0.1 s: 2 x (3 + 20) = 46, +1 for W2.
    EXPECT_EQ(46, PhotoLink::ImageIndex(2, 0.35, 0.1, 10, 3, 0));
    EXPECT_EQ(47, PhotoLink::ImageIndex(2, 0.35, 0.1, 10, 3, 1));
    EXPECT_EQ(0, PhotoLink::ImageIndex(2, 0.35, 0.1, 10, 0, 1));   // no current sweep
    // A cycle duration of 0 gives index 0 and must not be divided by.
    EXPECT_EQ(0, PhotoLink::ImageIndex(2, 0.35, 0.0, 10, 3, 1));
}

TEST_F(Imaging, ASequenceWithAnImagingChannelIsAnnouncedOnlyWhileImagingIsOn)
{
    // Static so that the function below can reach it without a capture. It keeps its contents when
    // the test is repeated in one process, hence the clear.
    static std::vector<std::string> sent;
    sent.clear();
    PhotoLink::links().send = [](const std::string& line) { sent.push_back(line); };
    // The first and the third flag both have to be set for an announcement. Each of these two
    // calls leaves one of them out, and neither sends a line.
    EXPECT_FALSE(PhotoLink::StimulusForImaging(false, false, true, "Fura", 6, 1, 2, "/d.dat"));
    EXPECT_FALSE(PhotoLink::StimulusForImaging(true, false, false, "Fura", 6, 1, 2, "/d.dat"));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(PhotoLink::StimulusForImaging(true, false, true, "Fura", 6, 1, 2, "/d.dat"));
    EXPECT_EQ(std::vector<std::string>{PhotoLink::StartSeqText("Fura", 6, 1, 2, "/d.dat")}, sent);
    gW.imagingKind = 0;
    EXPECT_FALSE(PhotoLink::StimulusForImaging(true, false, true, "Fura", 6, 1, 2, "/d.dat"));
    // With imaging off the call returns false and writes an error, but the two refusals above
    // wrote none: a sequence that does not need imaging is no reason for a message.
    EXPECT_EQ(std::vector<std::string>{"Stimulus for Imaging: Imaging not active, acquiring without."}, gW.errors);
    EXPECT_EQ(1u, sent.size());
}

TEST_F(Imaging, OnlyAPlainFileNameInTheProgramsFolderIsStarted)
{
    struct Case {
        const char* name;
        bool plain;
    };
    // Two dots are refused anywhere in the name, as "x..y" shows, while a single dot as in
    // "view-2.py" passes. Slash, backslash, colon and control characters such as the tab are
    // refused too, and so is an empty name.
    const Case cases[] = {{"Imaging", true},          {"view-2.py", true},   {"../bin/sh", false},
                          {"..", false},              {"/usr/bin/env", false}, {"sub/prog", false},
                          {"C:prog", false},          {"a\\b", false},       {"", false},
                          {"x..y", false},            {"tab\tname", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path, reason;
        EXPECT_EQ(c.plain, PhotoLink::ResolveProgram(c.name, "/opt/prog", path, reason));
        if (c.plain) {
            EXPECT_EQ(std::string("/opt/prog/") + c.name, path);
        }
    }
    ASSERT_TRUE(PhotoLink::StartImaging(true));
    // The folder and the name from the switch make up the path, and the program's own name goes
    // along as the argument.
    EXPECT_EQ((std::vector<std::string>{"/opt/prog/standin", "Quellograph"}), gW.started);
    EXPECT_TRUE(PhotoLink::Started());

    // An unreadable switch starts "Imaging"; an empty one starts nothing.
    gW.nameReadable = false;
    ASSERT_TRUE(PhotoLink::StartImaging(true));
    EXPECT_EQ("/opt/prog/Imaging", gW.started[0]);
    gW.nameReadable = true;
    gW.name.clear();
    // The earlier start is still recorded and would hide that nothing is started for an empty
    // name. The result is true and imaging stays on.
    gW.started.clear();
    ASSERT_TRUE(PhotoLink::StartImaging(true));
    EXPECT_TRUE(gW.started.empty());
    EXPECT_EQ(1, gW.imagingKind);

    // A name with a path is not started at all, and the user is asked as for a failed start.
    gW.name = "../../bin/sh";
    // No answer is queued, so the box returns its default, 3, which stops imaging. That is why the
    // kind reads 0 below although the result is true.
    EXPECT_TRUE(PhotoLink::StartImaging(true));
    EXPECT_TRUE(gW.started.empty());
    ASSERT_EQ(1u, gW.questions.size());
    EXPECT_EQ(0, gW.imagingKind);
}

TEST_F(Imaging, AFailedStartAsksAndStopImagingIsTheDefault)
{
    gW.startSucceeds = false;
    struct Case {
        bool ask;
        int answer;   // 0: the box closed with its default
        bool result;
        int kindAfter;
    };
    // A false result comes from answer 1 with ask set, and imaging stays on then. Answer 3, given
    // or by default, switches imaging off and returns true. Without ask, answer 2 also returns
    // true and leaves the kind alone.
    const Case cases[] = {{true, 1, false, 1}, {true, 3, true, 0}, {true, 0, true, 0}, {false, 2, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ask) + " " + std::to_string(c.answer));
        gW.imagingKind = 1;
        gW.noLightSource = 0;
        gW.questions.clear();
        gW.defaults.clear();
        // Answer 0 becomes an empty queue, so the box returns the default it was given, which the
        // check on defaults fixes at 3.
        gW.answers = c.answer ? std::vector<int>{c.answer} : std::vector<int>{};
        EXPECT_EQ(c.result, PhotoLink::StartImaging(c.ask));
        EXPECT_EQ(c.kindAfter, gW.imagingKind);
        // noLightSource is called once when imaging is switched off, and not at all while it stays
        // on.
        EXPECT_EQ(c.kindAfter == 0 ? 1 : 0, gW.noLightSource);
        ASSERT_EQ(1u, gW.questions.size());
        EXPECT_EQ(3, gW.defaults[0]);
        const std::string first = "Application \"/opt/prog/standin\" failed to start.";
        // The ask flag adds the second paragraph to the text. The box itself appears in both
        // cases, once per failed start.
        EXPECT_EQ(c.ask ? first + "\r\n\r\nDo you want to stop imaging extension or quit?" : first, gW.questions[0]);
    }
}

TEST_F(Imaging, WhenTheProgramEndsTheUserChoosesHowToGoOn)
{
    struct Case {
        std::vector<int> answers;
        bool restartSucceeds;
        int kindAfter;
        size_t questions;
    };
    // The answers count differently in the two boxes. In the first, 2 stops imaging and 3
    // restarts; in the box of a failed restart, 3 stops imaging. So {3, 3} means restart, then
    // stop, and ends with kind 0, while {3, 2} leaves the kind at 1.
    const Case cases[] = {
        {{2}, true, 0, 1},         // Stop Imaging
        {{}, true, 0, 1},          // closed: the default stops imaging
        {{1}, true, 1, 1},         // Quit changes nothing here
        {{3}, true, 1, 1},         // restarted
        {{3, 3}, false, 0, 2},     // the restart fails to start: Stop Imaging
        {{3, 2}, false, 1, 2},     // the restart fails and its box is closed otherwise
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.questions);
        gW.imagingKind = 1;
        gW.questions.clear();
        gW.defaults.clear();
        gW.answers = c.answers;
        // Applies to the restart made inside ImagingTerminated. It has no effect in the rows whose
        // first answer is not 3.
        gW.startSucceeds = c.restartSucceeds;
        std::string answer;
        // Leaves two values pending, so that the check for 0 at the end of the loop shows they
        // were dropped, whichever answer was given.
        ASSERT_TRUE(Deliver(1, 2, false, 2, 0, {1, 2}, answer));
        PhotoLink::ImagingTerminated();
        EXPECT_EQ(c.kindAfter, gW.imagingKind);
        EXPECT_EQ(c.questions, gW.questions.size());
        EXPECT_EQ("Imaging program terminated. Do you want:", gW.questions[0]);
        EXPECT_EQ(2, gW.defaults[0]) << "Stop Imaging is the default";
        if (c.questions == 2) {
            // The text has no question after it, as for a start with ask false: the failed restart
            // is reported without offering to quit.
            EXPECT_EQ("Application \"/opt/prog/standin\" failed to start.", gW.questions[1]);
        }
        EXPECT_EQ(0, PhotoLink::Pending());
    }
}

TEST_F(Imaging, SweepsEndOnceTheirValuesArrivedOrTheWaitIsOver)
{
    EXPECT_TRUE(PhotoLink::ImagingSweepAcquired(false)) << "no current sweep";
    gW.hasSweep = true;
    gW.sweep.hasImagingChannel = true;
    gW.sweep.group = 1;
    gW.sweep.series = 2;
    gW.sweep.sweepNumber = 1;
    gW.sweep.sweepCount = 2;
    gW.sweep.wavelengths = 2;
    gW.sweep.rois = 0;
    gW.sweep.cycles = 3;
    EXPECT_TRUE(PhotoLink::ImagingAllFramesAcquired(false)) << "no ROIs: every sweep is complete";
    gW.sweep.rois = 2;
    // Static for the same reason as the recorded lines above: the clock function captures nothing.
    static double now = 0;
    PhotoLink::links().now = [] { return now; };
    gW.sweep.startTime = 10;
    gW.sweep.stimDuration = 0.5;
    PhotoImaging::PhotoParams params;
    PhotoImaging::SetDefaults(params, 1, true);
    PhotoImaging::Params() = params;   // wait period 1 s
    // The wait ends at start 10 + stimulus 0.5 + wait period 1 = 11.5 s. At 11.4 the sweep still
    // waits; at 11.5 it is over, so the limit itself counts as reached.
    now = 11.4;
    EXPECT_FALSE(PhotoLink::ImagingSweepAcquired(false));
    now = 11.5;
    EXPECT_TRUE(PhotoLink::ImagingSweepAcquired(false));
    // The sweep that ends without its values says so once.
    EXPECT_TRUE(PhotoLink::ImagingSweepAcquired(false));
    // One line although two calls ended the sweep. The 12 in the text is 2 ROIs x 2 wavelengths x
    // 3 cycles.
    ASSERT_EQ(1u, gW.errors.size());
    EXPECT_EQ("ImagingSweepAcquired: sweep 1 ended after the wait period with 0 of its 12 imaging values",
              gW.errors[0]);
    // Back before the end of the wait, so the sweep below can count as acquired for its 12 values
    // alone.
    now = 0;
    std::string answer;
    gW.acquiring = true;
    ASSERT_TRUE(Deliver(1, 2, false, 2, 0, std::vector<float>(12, 1.0f), answer));
    EXPECT_TRUE(PhotoLink::ImagingSweepAcquired(false));
    // The values of an earlier series' transfer are not the next series' own.
    gW.sweep.series = 3;
    EXPECT_FALSE(PhotoLink::ImagingAllFramesAcquired(false)) << "series 3 has had no values";
    gW.sweep.series = 2;
    EXPECT_FALSE(PhotoLink::ImagingSeriesDone()) << "sweep 1 of 2";
    EXPECT_TRUE(PhotoLink::ImagingSeriesStoppedShort()) << "sweep 1 of 2";
    // Sweep 2 needs 2 x 12 = 24 values in the transfer, and 12 have been received.
    gW.sweep.sweepNumber = 2;
    EXPECT_FALSE(PhotoLink::ImagingSeriesDone()) << "the values of sweep 2 have not come";
    // A complete series keeps its pending values for its stored traces.
    EXPECT_FALSE(PhotoLink::ImagingSeriesStoppedShort()) << "sweep 2 of 2";
    PhotoLink::DiscardPending();
    EXPECT_EQ(0, PhotoLink::Pending());
    // Values still coming for the transfer keep their own images: the dropped ones count as taken.
    EXPECT_EQ(12, PhotoLink::Processed());
    // Offset 12 is still accepted, so discarding empties the buffer without ending the transfer:
    // the count of received values stays, and the sender goes on where it was.
    ASSERT_TRUE(Deliver(1, 2, false, 2, 12, std::vector<float>(4, 2.0f), answer)) << answer;
    EXPECT_EQ(4, PhotoLink::Pending());
    EXPECT_EQ(12, PhotoLink::Processed());
}

// The idle copy of a stopped acquisition's values fails for the first sweep: those values are
// dropped, and the next sweep's values, which keep coming for the same transfer, are placed as
// their own images and not in the places of the dropped ones.
TEST_F(Imaging, AFailedIdleCopyDropsItsValuesAndLaterOnesKeepTheirImages)
{
    static bool fail = false;
    static std::vector<std::pair<int32_t, float>> placed;   // value index in the transfer, value
    fail = false;
    placed.clear();
    // Takes the place of the copy into the traces. On failure it leaves the buffer untouched, so
    // dropping the values is up to the caller. On success the indices are read before Consume,
    // which takes the values out of the buffer.
    PhotoLink::links().copyValues = [](int32_t, int32_t, bool, int32_t, float* const*, int32_t& written,
                                       std::string& answer) {
        written = 0;
        if (fail) {
            answer = "Error loading imaging data";
            return false;
        }
        const int32_t n = PhotoLink::Pending();
        for (int32_t i = 0; i < n; ++i)
            placed.emplace_back(PhotoLink::Processed() + i, PhotoLink::PendingValues()[i]);
        PhotoLink::Consume(n);
        return true;
    };
    std::string answer;
    // Sweep 1: two ROIs at two wavelengths, one cycle, delivered while recording.
    gW.acquiring = true;
    // The copy would succeed at this point, so the later check that placed is empty also shows
    // that a delivery during the acquisition is not copied at once.
    ASSERT_TRUE(Deliver(1, 2, false, 2, 0, {1, 2, 3, 4}, answer)) << answer;
    gW.acquiring = false;
    fail = true;
    PhotoLink::ImagingIdle();
    EXPECT_EQ(0, PhotoLink::Pending());
    ASSERT_EQ(1u, gW.errors.size());
    EXPECT_EQ("Error loading imaging data", gW.errors[0]);
    EXPECT_TRUE(placed.empty());

    // Sweep 2 continues the transfer and is copied at once.
    fail = false;
    // The delivery alone fills placed; ImagingIdle has not been called since the failure.
    ASSERT_TRUE(Deliver(1, 2, false, 2, 4, {5, 6, 7, 8}, answer)) << answer;
    // The four dropped values count as processed, so value 5 gets index 4 and value 8 index 7. Had
    // they not been counted, sweep 2 would begin at index 0.
    const std::vector<std::pair<int32_t, float>> expected = {{4, 5}, {5, 6}, {6, 7}, {7, 8}};
    EXPECT_EQ(expected, placed) << "sweep 2's values must not take sweep 1's images";
    PhotoLink::ImagingIdle();
    EXPECT_EQ(expected, placed) << "nothing is copied twice";
}

}  // namespace
