// The variables of the equation language over a recording tree with one sweep: a trace in
// memory (slot 1) and one on the file only (slot 2), the trace buffers, the analysis results,
// the amplifier parameters and the values table; and the temporary buffer that loads a trace
// once.
#include "analysis/TraceBuffer.h"
#include "analysis/TraceBufferInternal.h"
#include "analysis/equations/EquationVariables.h"
#include "base/ArrayPrims.h"
#include "base/ExprEval.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QtCore/QTemporaryFile>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The error hook is a lambda without captures, so the texts it gets are kept in a static list
// instead of the fixture. The list outlives each test, which is why SetUp clears it.
std::vector<std::string>& Errors() {
  static std::vector<std::string> e;
  return e;
}

class EquationVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings::values();
    Settings::Values& v = Settings::values();
    // Both traces, of 10 and 8 points, fit under this limit. The last test lowers it to 4 to make
    // a load fail.
    v.maxSamplePoints = 1000;
    // With four shown traces tr[3] is a valid index whose trace is missing, while tr[5] is already
    // a wrong index; the two give different messages.
    v.shownTraces = 4;
    v.onlineResults = 5;
    // The array counts from 0 and the language from 1, so v[32] reads this element.
    v.value[31] = 7.5;
    v.tBufFullTrace = true;
    ServiceHooks::Table t = ServiceHooks::Get();
    t.writeError = [](const char* text) { Errors().push_back(text); };
    ServiceHooks::Install(t);
    Errors().clear();
    ScratchBufferFree();
    ScratchBufferAlloc(64 * 1024);
    EquationFunctions::InstallResolver();
    // The hook gets an index counted from 0: p[30] arrives as 29 and gives 129, while p[0] arrives
    // as -1 and p[31] as 30, and both are refused.
    EquationFunctions::variableLinks().amplParameter = [](int32_t i, double& value) {
      if (i < 0 || i > 29) return false;
      value = 100 + i;
      return true;
    };

    ASSERT_TRUE(file.open());
    // The samples 0 to 7 start behind 256 filler bytes, so a reader that ignored the FileOffset of
    // the second trace would find only zeros.
    QByteArray bytes(256, '\0');
    for (int16_t k = 0; k < 8; ++k) bytes.append(reinterpret_cast<const char*>(&k), 2);
    file.write(bytes);
    file.flush();
    pul = new PulsTree("Pul", nullptr);
    ASSERT_TRUE(pul->newFile(&file));
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    sweep = PulsTree::NewSweep(series, 0);
    inMemory = PulsTree::NewTrace(sweep, 0);
    Puls::TraceRec* a = Puls::trace(inMemory);
    a->TraceSlot = 1;
    // Five bytes take the terminating null along with the four letters.
    std::memcpy(a->Label, "Imon", 5);
    // The record points into the fixture's own array and does not own it; TearDown has to detach
    // it again.
    a->SampleBuffer = samples;
    a->DataPoints = a->LoadedPoints = 10;
    a->BufferLoaded = samples;
    a->BufferBytes = int32_t(sizeof samples);
    a->XInterval = 1e-3;
    for (int k = 0; k < 10; ++k) samples[k] = float(k) * 0.5f;
    onFile = PulsTree::NewTrace(sweep, 1);
    Puls::TraceRec* b = Puls::trace(onFile);
    b->TraceSlot = 2;
    b->DataPoints = 8;
    b->FileOffset = 256;
    b->DataFormat = 0;
    // Each stored integer is doubled on loading: sample 5 reads as 10 and sample 7 as 14.
    b->DataFactor = 2.0;
    b->XInterval = 1e-3;
    // The temporary buffers belong to the module, not to the tree, so a copy left from an earlier
    // tree must go before the new one is used.
    EquationFunctions::FreeTempBuffers();
    TraceBuffer::InitModule();
    TraceBuffer::Reset();
    TraceBuffer::SetUp();
  }
  void TearDown() override {
    EquationFunctions::FreeTempBuffers();
    // The samples are a member of the fixture, so the pointer is taken out of the record before
    // the tree is deleted.
    Puls::trace(inMemory)->SampleBuffer = nullptr;
    delete pul;
    // Hooks, variable links and settings are shared by the whole process; left changed, they would
    // reach into the tests that follow.
    ServiceHooks::InstallDefault();
    EquationFunctions::variableLinks() = EquationFunctions::VariableLinks();
    Settings::values() = saved;
  }

  // Evaluates with a trace-mode context at index `index` of the sweep.
  bool Eval(const char* text, double& value, std::string& error, int32_t index = 3, bool traceMode = true) {
    EquationFunctions::EquationContext c;
    EquationFunctions::InitContext(c);
    c.traceMode = traceMode;
    c.sweep = sweep;
    c.index = index;
    c.x = 0.25;
    c.y = -1;
    c.Q = 9;
    c.dt = 4;
    char err[128] = {0};
    int32_t position = 0;
    // The limit of 127 leaves the last byte of the 128 for the terminating null.
    const bool ok = ExprEval::Evaluate(text, int32_t(std::strlen(text)), &value, err, 127, &position,
                                       &EquationFunctions::Resolve, &c);
    error = err;
    // The context is local to this call, so the function index that Resolve noted in it is copied
    // out for the test to look at.
    lastFunction = c.functionIndex;
    return ok;
  }

  Settings::Values saved;
  QTemporaryFile file;
  PulsTree* pul = nullptr;
  TreeNode sweep = nullptr, inMemory = nullptr, onFile = nullptr;
  float samples[10];
  int32_t lastFunction = 0;
};

TEST_F(EquationVariables, NamesReadTheirValuesOrFailWithTheirMessage) {
  // Sample k of trace 1 is k * 0.5, so index 9 gives 4.5 and index 4 gives 2, doubled to 4. Index
  // 10 equals the point count and overflows, while index -1 gives 0 without an error, even for a
  // buffer that has no points.
  const struct {
    const char* text;
    int32_t index;
    bool traceMode;
    const char* error;  // null: succeeds with value
    double value;
  } cases[] = {
      {"x+1", 3, true, nullptr, 1.25},
      {"x+1", 3, false, "Unknown token", 0},
      {"y*2 + i + q + dt", 3, true, nullptr, -2 + 3 + 9 + 4},
      {"p[30]", 3, false, nullptr, 129},
      {"p[31]", 3, false, "Incorrect function index", 0},
      {"p[0]", 3, false, "Incorrect function index", 0},
      {"v[32]", 3, false, nullptr, 7.5},
      {"v[33]", 3, false, "Incorrect function index", 0},
      {"f[0]", 3, false, "Incorrect function index", 0},
      {"f[6]", 3, false, "Incorrect function index", 0},
      {"tr[1]", 9, true, nullptr, 4.5},
      {"tr[1]", 10, true, "Overflow of data index of trace-1", 0},
      {"tr[1]", -1, true, nullptr, 0},
      {"tr[5]", 3, true, "Incorrect function index", 0},
      {"tr[3]", 3, true, "Trace-3 not found", 0},
      {"tr[imon] * 2", 4, true, nullptr, 4},
      {"tr[nolabel]", 4, true, "Incorrect function index", 0},
      {"tb[1]", -1, true, nullptr, 0},
      {"tb[1]", 0, true, "Buffer-1 not found", 0},
      {"tb[5]", 0, true, "Incorrect function index", 0},
      {"icon", 0, false, "Error brackets", 0},
      {"ampl", 0, false, "Unknown token", 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    std::string error;
    const bool ok = Eval(c.text, v, error, c.index, c.traceMode);
    if (c.error) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(error, c.error) << c.text;
    } else {
      // A failed evaluation ends the test here, since the value compared next would mean nothing.
      ASSERT_TRUE(ok) << c.text << ": " << error;
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(EquationVariables, FunctionIndexIconAndRangeMode) {
  double v = 0;
  std::string error;
  // A fractional index is brought to a whole number, 2.4 to 2, and the context keeps it.
  ASSERT_TRUE(Eval("f[2.4]", v, error, 0, false)) << error;
  EXPECT_EQ(lastFunction, 2);
  // The icon variable counts as 0 and still succeeds, so the sum is 1; the missing feature shows
  // up only in the error list.
  ASSERT_TRUE(Eval("icon[Amplifier_VHold] + 1", v, error, 0, false)) << error;
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Feature currently not implemented."});

  // Eval fills in a trace context, so the range and amplifier modes are set up by hand here.
  EquationFunctions::EquationContext c;
  EquationFunctions::InitContext(c);
  c.rangeMode = true;
  c.rangeX = 3;
  char err[64];
  int32_t position = 0;
  EXPECT_FALSE(ExprEval::Evaluate("x+1", 3, &v, err, 63, &position, &EquationFunctions::Resolve, &c));
  EXPECT_STREQ(err, "X not allowed in range expression");
  // The same expression now takes x from rangeX: 3 + 1 = 4.
  c.xAllowed = true;
  ASSERT_TRUE(ExprEval::Evaluate("x+1", 3, &v, err, 63, &position, &EquationFunctions::Resolve, &c));
  EXPECT_EQ(v, 4);
  c.amplMode = true;
  c.ampl = 0.25;
  ASSERT_TRUE(ExprEval::Evaluate("ampl*4", 6, &v, err, 63, &position, &EquationFunctions::Resolve, &c));
  EXPECT_EQ(v, 1);
}

TEST_F(EquationVariables, ABufferIsReadAtTheIndexWithinItsPoints) {
  // Buffers count from 0 here and from 1 in the language, so buffer 0 is tb[1].
  TraceBuffer::Select(0, true);
  TraceBuffer::detail::Buffer& b = TraceBuffer::detail::Buf(0);
  ASSERT_NE(b.memory, nullptr);
  for (int k = 0; k < 10; ++k) b.memory[k] = float(k) * 0.5f;
  // The point count, not the size of the memory, sets the limit: index 9 is the last one that can
  // be read.
  b.points = 10;
  double v = 0;
  std::string error;
  ASSERT_TRUE(Eval("tb[1]", v, error, 9)) << error;
  EXPECT_DOUBLE_EQ(v, 4.5);
  EXPECT_FALSE(Eval("tb[1]", v, error, 10));
  EXPECT_EQ(error, "Data index of buffer-1 overflow");
}

TEST_F(EquationVariables, ATraceNotInMemoryIsLoadedOnceIntoItsTemporaryBuffer) {
  // The counter runs on across tests, so only its growth from here is compared.
  const int32_t before = EquationFunctions::TempLoads();
  void* record = nullptr;
  const float* data = nullptr;
  int32_t count = 0;
  char err[96];
  ASSERT_TRUE(EquationFunctions::LoadTraceSamples(2, sweep, &record, &data, &count, err, 95)) << err;
  EXPECT_EQ(record, onFile);
  ASSERT_EQ(count, 8);
  EXPECT_FLOAT_EQ(data[5], 10.0f);
  EXPECT_EQ(EquationFunctions::TempLoads(), before + 1);
  // The record is left as it was: its own samples are still not in memory.
  EXPECT_EQ(Puls::trace(onFile)->SampleBuffer, nullptr);
  ASSERT_TRUE(EquationFunctions::LoadTraceSamples(2, sweep, &record, &data, &count, err, 95));
  EXPECT_EQ(EquationFunctions::TempLoads(), before + 1);
  EXPECT_FLOAT_EQ(data[7], 14.0f);
  double v = 0;
  std::string error;
  // An equation uses the copy that the direct call loaded, so the counter does not move.
  ASSERT_TRUE(Eval("tr[2]", v, error, 7)) << error;
  EXPECT_DOUBLE_EQ(v, 14);
  EXPECT_EQ(EquationFunctions::TempLoads(), before + 1);
  // Freed with the display: the next request loads again.
  EquationFunctions::FreeTempBuffers();
  ASSERT_TRUE(EquationFunctions::LoadTraceSamples(2, sweep, &record, &data, &count, err, 95));
  EXPECT_EQ(EquationFunctions::TempLoads(), before + 2);
  // A trace longer than the temporary buffers is refused.
  Settings::values().maxSamplePoints = 4;
  // The copy is dropped first so that the request has to load again under the new limit, where 8
  // points exceed 4. The caller gets one message and the error hook another.
  EquationFunctions::FreeTempBuffers();
  EXPECT_FALSE(EquationFunctions::LoadTraceSamples(2, sweep, &record, &data, &count, err, 95));
  EXPECT_STREQ(err, "Out of memory while allocating buffer for trace-2");
  EXPECT_EQ(Errors().back(), "Number of data cannot be > Max. Sample Points!");
}

}  // namespace
