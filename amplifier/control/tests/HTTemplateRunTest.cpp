// HT-Template cycles run through the series set-up on the simulated board: two amplifiers, each
// recording one channel, three selector positions. The merged series is written to a data file,
// the file is closed and read back by a reader of the stored tree written here from the
// documented layout, not by the program's own tree loader.
#include "acquisition/tests/SeriesTestKit.h"

#include "amplifier/control/HTTemplate.h"
#include "amplifier/control/ProbeTemplate.h"
#include "base/ServiceHooks.h"
#include "trees/tests/BundleTestKit.h"

#include <QFileInfo>

#include <map>

namespace {

using namespace SeriesTest;

struct Amps {
  AmplSettingsRec state[2] = {};
  int32_t current = 0;
  std::vector<std::pair<int, int>> switches;
};
Amps& A() {
  static Amps a;
  return a;
}

Tree*& PoolTree() {
  static Tree* t = nullptr;
  return t;
}

// One stored record of the independent reader: its level and the fields the test compares.
// A trace record has its label at 4, its data offset at 40, its point count at 44 and its
// channel position at 288.
struct FileRecord {
  int level = 0;
  std::string label;
  int32_t offset = 0, points = 0;
  int32_t channel = 0;   // the channel position the trace was recorded from
  int children = 0;
};

std::string HTTemplateRunText(const QByteArray& b, int64_t at) {
  return std::string(b.constData() + at, qstrnlen(b.constData() + at, 32));
}

// The recording tree of a closed bundle: the ".pul" item of the bundle header when it has one,
// else the side file. Records pre-order.
std::vector<FileRecord> ReadRecordingTree(const QString& dataFile) {
  QByteArray bytes = BundleKit::ReadAll(dataFile);
  int64_t start = -1, limit = 0;
  const BundleKit::Header h = BundleKit::ParseHeader(bytes);
  for (int k = 0; k < h.itemCount && k < 12; ++k)
    if (h.items[k].ext == ".pul") {
      start = h.items[k].start;
      limit = int64_t(h.items[k].start) + h.items[k].length;
    }
  if (start < 0) {
    const QFileInfo info(dataFile);
    bytes = BundleKit::ReadAll(info.path() + "/" + info.completeBaseName() + ".pul");
    start = 0;
    limit = bytes.size();
  }
  std::vector<FileRecord> out;
  if (start + 8 > limit || std::memcmp(bytes.constData() + start, "eerT", 4) != 0)
    return out;
  const int32_t levels = BundleKit::I32(bytes, start + 4);
  if (levels < 5 || levels > 10)
    return out;
  std::vector<int32_t> sizes;
  for (int i = 0; i < levels; ++i)
    sizes.push_back(BundleKit::I32(bytes, start + 8 + 4 * i));
  int64_t pos = start + 8 + 4 * levels;
  bool ok = true;
  std::function<void(int)> walk = [&](int level) {
    if (!ok || level >= levels || pos + sizes[size_t(level)] + 4 > limit) {
      ok = false;
      return;
    }
    FileRecord r;
    r.level = level;
    if (level >= 1)
      r.label = HTTemplateRunText(bytes, pos + 4);
    if (level == 4) {
      r.offset = BundleKit::I32(bytes, pos + 40);
      r.points = BundleKit::I32(bytes, pos + 44);
      r.channel = BundleKit::I32(bytes, pos + 288);
    }
    pos += sizes[size_t(level)];
    r.children = BundleKit::I32(bytes, pos);
    pos += 4;
    out.push_back(r);
    for (int c = 0; ok && c < r.children; ++c)
      walk(level + 1);
  };
  walk(0);
  if (!ok)
    out.clear();
  return out;
}

class HTTemplateRun : public SeriesFixture {
 protected:
  void SetUp() override {
    SeriesFixture::SetUp();
    A() = Amps{};
    Settings::values().probes = 3;
    for (int a = 0; a < 2; ++a) {
      A().state[a].AmplifierNumber = uint8_t(a);
      A().state[a].StimDa = int16_t(a);
      A().state[a].AdCurrent = int16_t(a);
      A().state[a].AdTest = int16_t(a);
      A().state[a].AdVoltage = int16_t(8 + a);
      A().state[a].SelectorPosition = 1;
    }
    ProbeTemplate::Links& l = ProbeTemplate::links();
    l = ProbeTemplate::Links{};
    l.probesSetup = [] { return 3; };
    l.amplifiersSetup = [] { return 2; };
    l.amplifierState = [](int32_t a) -> AmplSettingsRec* { return a >= 0 && a < 2 ? &A().state[a] : nullptr; };
    l.currentAmplifier = [] { return A().current; };
    l.currentSelectorPosition = [] { return int32_t(A().state[A().current].SelectorPosition); };
    l.switchAmplifier = [](int32_t a, int32_t p) {
      A().current = a;
      A().state[a].SelectorPosition = uint8_t(p);
      A().switches.push_back({a, p});
    };
    l.acquiring = [] { return false; };
    ProbeTemplate::InitModule();
    ProbeTemplate::Reset();
    ProbeTemplate::InstallSeriesHooks();
    // The stimulus sequence lives in the fixture's own tree, not in a pool.
    PoolTree() = tree.get();
    ProbeTemplate::treeOps().copyPoolChannel = [](TreeNode ch, TreeNode s, int32_t at) {
      return PoolTree()->insertCopy(ch, s, at);
    };
    ProbeTemplate::treeOps().removePoolChannel = [](TreeNode& ch) { PoolTree()->removeNode(ch); };
    ASSERT_TRUE(ProbeTemplate::SetUp());
    // Two channels, one per amplifier: DA 0 recorded on AD 0, DA 1 on AD 1.
    recordingChannel(200, 0.5, 0);
    TreeNode second = addChannel(1);
    ChannelRec* c = chanRec(second);
    c->adMode = AnalogInput;
    c->adChannel = 1;
    c->write = true;
    std::memcpy(c->adUnit, "V", 2);
    addSegment(second, Constant, 0, 10);
    addSegment(second, Constant, 0.25, 180);
    addSegment(second, Constant, 0, 10);
    A().switches.clear();
  }
  void TearDown() override {
    SeriesFixture::TearDown();
    SeriesSetup::templateLinks() = SeriesSetup::TemplateLinks{};
    ProbeTemplate::treeOps() = ProbeTemplate::TreeOps{};
    ProbeTemplate::links() = ProbeTemplate::Links{};
    ProbeTemplate::Reset();
  }
  void Mode(uint8_t m) { std::memcpy(&seqRec(seq)->htTemplate, &m, 1); }

  // Labels and data places of every trace of the series in memory, sweep by sweep.
  static std::vector<std::vector<FileRecord>> Snapshot(TreeNode series) {
    std::vector<std::vector<FileRecord>> out;
    for (int w = 1; w <= Tree::childCount(series); ++w) {
      TreeNode sweep = Tree::childNode(series, w);
      std::vector<FileRecord> traces;
      FileRecord head;
      head.level = 3;
      head.label = std::string(Puls::sweep(sweep)->Label, strnlen(Puls::sweep(sweep)->Label, 32));
      traces.push_back(head);
      for (int t = 1; t <= Tree::childCount(sweep); ++t) {
        const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, t));
        FileRecord f;
        f.level = 4;
        f.label = label(Tree::childNode(sweep, t));
        f.offset = r->FileOffset;
        f.points = r->DataPoints;
        f.channel = r->TraceInt1;
        traces.push_back(f);
      }
      out.push_back(traces);
    }
    return out;
  }

  // The closed file's last series, in the shape of Snapshot.
  std::vector<std::vector<FileRecord>> FromFile(int& seriesInFile) {
    const std::vector<FileRecord> records = ReadRecordingTree(dir.filePath("series.dat"));
    std::vector<std::vector<FileRecord>> out;
    seriesInFile = 0;
    for (const FileRecord& r : records) {
      if (r.level == 2) {
        ++seriesInFile;
        out.clear();
      } else if (r.level == 3) {
        out.push_back({r});
      } else if (r.level == 4 && !out.empty()) {
        out.back().push_back(r);
      }
    }
    return out;
  }

  void ExpectMergedAndReadBack(int sweeps) {
    TreeNode series = lastSeries();
    ASSERT_TRUE(series);
    ASSERT_EQ(Tree::childCount(series), sweeps);
    const auto merged = Snapshot(series);
    std::map<int32_t, int> offsets;
    for (const auto& sweep : merged) {
      EXPECT_EQ(sweep.front().label, "1-6");
      // One trace per probe: two amplifiers at three positions.
      ASSERT_EQ(sweep.size(), 7u);
      for (size_t t = 1; t < sweep.size(); ++t) {
        EXPECT_EQ(sweep[t].points, 200);
        ++offsets[sweep[t].offset];
      }
    }
    for (const auto& [offset, count] : offsets)
      EXPECT_EQ(count, 1) << "data at " << offset << " belongs to more than one trace";
    bundle->close();
    int seriesInFile = 0;
    const auto read = FromFile(seriesInFile);
    EXPECT_EQ(seriesInFile, 1);
    ASSERT_EQ(read.size(), merged.size());
    for (size_t w = 0; w < merged.size(); ++w) {
      SCOPED_TRACE(w);
      ASSERT_EQ(read[w].size(), merged[w].size());
      for (size_t t = 0; t < merged[w].size(); ++t) {
        EXPECT_EQ(read[w][t].label, merged[w][t].label) << t;
        EXPECT_EQ(read[w][t].offset, merged[w][t].offset) << t;
        EXPECT_EQ(read[w][t].points, merged[w][t].points) << t;
        EXPECT_EQ(read[w][t].channel, merged[w][t].channel) << t;
      }
    }
    // The samples are in the file where the traces say: the second channel's plateau.
    const QByteArray file = ReadFile(dir.filePath("series.dat"));
    for (const auto& sweep : read)
      for (size_t t = 1; t < sweep.size(); ++t) {
        ASSERT_LE(int64_t(sweep[t].offset) + 2 * 200, file.size());
        const int16_t mid = qFromLittleEndian<qint16>(file.constData() + sweep[t].offset + 2 * 100);
        EXPECT_NE(mid, 0) << t;
      }
  }
};

TEST_F(HTTemplateRun, SweepPerPositionMergesEveryPositionIntoOneSweepThatReadsBackFromTheFile) {
  Mode(1);
  ASSERT_TRUE(run(2)) << why();
  // Each sweep was recorded at positions 1, 2 and 3, and the cycle ends back at position 1.
  std::vector<int> positions;
  for (const auto& s : A().switches)
    if (s.first == 0)
      positions.push_back(s.second);
  EXPECT_EQ(positions, (std::vector<int>{2, 3, 1, 2, 3, 1}));
  ExpectMergedAndReadBack(2);
}

// At the end of the cycle's series every merged trace has a channel of its own in the file's
// sequence, with the DA, AD and holding of its probe.
TEST_F(HTTemplateRun, MergedTracesGetTheirOwnChannels) {
  for (int a = 0; a < 2; ++a)
    A().state[a].VHold = 0.01 * (a + 1);
  Mode(1);
  ASSERT_TRUE(run(1)) << why();
  TreeNode series = lastSeries();
  TreeNode sweep = Tree::childNode(series, 1);
  ASSERT_EQ(Tree::childCount(sweep), 6);
  TreeNode fileSeq = StimBndl::Sequence(Puls::series(series)->StimIndex);
  ASSERT_TRUE(fileSeq);
  ASSERT_EQ(Tree::childCount(fileSeq), 6);
  for (int t = 1; t <= 6; ++t) {
    SCOPED_TRACE(t);
    const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, t));
    EXPECT_EQ(r->TraceInt1, t);
    // Named and numbered by probe: position by position, amplifier by amplifier.
    EXPECT_EQ(r->AmplifierIndex, t);
    EXPECT_EQ(label(Tree::childNode(sweep, t)), "Imon-0" + std::to_string(t));
    const ChannelRec* c = chanRec(Tree::childNode(fileSeq, t));
    // Traces alternate between the amplifiers, position by position.
    EXPECT_EQ(c->daChannel, (t - 1) % 2);
    EXPECT_EQ(c->adChannel, (t - 1) % 2);
    EXPECT_DOUBLE_EQ(c->holding, 0.01 * ((t - 1) % 2 + 1));
  }
}

// A one-channel sequence gets a channel per amplifier for the cycle and has one channel again
// after it.
TEST_F(HTTemplateRun, OneChannelSequenceGetsAChannelPerAmplifierForTheCycle) {
  TreeNode second = Tree::childNode(seq, 2);
  tree->removeNode(second);
  ASSERT_EQ(Tree::childCount(seq), 1);
  Mode(1);
  ASSERT_TRUE(run(1)) << why();
  EXPECT_EQ(Tree::childCount(seq), 1);
  TreeNode sweep = Tree::childNode(lastSeries(), 1);
  ASSERT_EQ(Tree::childCount(sweep), 6);
  EXPECT_EQ(Puls::trace(Tree::childNode(sweep, 2))->AdcChannel, 1);
}

TEST_F(HTTemplateRun, SeriesPerPositionMergesTheLaterSeriesIntoTheFirstThatReadsBackFromTheFile) {
  Mode(2);
  ASSERT_TRUE(run(2)) << why();
  ExpectMergedAndReadBack(2);
}

TEST_F(HTTemplateRun, AStoppedCycleKeepsTheSweepsAlreadyRecorded) {
  Mode(1);
  // Stop while the first sweep is recorded at the second position.
  bool stopped = false;
  run(2, true, [&](int, int, int) {
    if (!stopped && A().state[0].SelectorPosition == 2) {
      stopped = true;
      return true;
    }
    return false;
  });
  EXPECT_TRUE(stopped);
  TreeNode series = lastSeries();
  ASSERT_TRUE(series);
  ASSERT_EQ(Tree::childCount(series), 1);
  // The first position's traces are kept and in the file.
  EXPECT_TRUE(Tree::isStored(Tree::childNode(series, 1)));
  EXPECT_EQ(Tree::childCount(Tree::childNode(series, 1)), 2);
}

}  // namespace
