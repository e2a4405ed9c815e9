// The equations file (line ends, line cuts, keeping the list on failures, writing through a
// temporary file), the Calculator's name list and lookups, the equation editor's parts and
// ranges, and the trace buffer store's queries.
#include "analysis/TraceBuffer.h"
#include "analysis/TraceBufferInternal.h"
#include "analysis/equations/EquationVariables.h"
#include "analysis/equations/Equations.h"
#include "app/ParserDialog.h"
#include "base/Buffer.h"
#include "base/DialogText.h"
#include "base/ExprEval.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "base/StringList.h"
#include "settings/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include "acquisition/TraceTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Static for the same reason as any list filled by a hook without captures: the lambda has no
// fixture to reach. SetUp empties it so that a test can count its own errors.
std::vector<std::string>& EquationsErrors() {
  static std::vector<std::string> e;
  return e;
}

// Drives a dialog by text, as "Calculator_Name E40": the item first, then a blank and its new
// value, or the item alone for a button.
void Send(const std::string& text) { DialogText::Dispatch(text.c_str(), int32_t(text.size())); }

class EquationsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings::values();
    ServiceHooks::Table t = ServiceHooks::Get();
    t.writeError = [](const char* text) { EquationsErrors().push_back(text); };
    ServiceHooks::Install(t);
    EquationsErrors().clear();
    ExprEval::InitModule();
    // The stored list is global to the evaluator; starting with none keeps the equations of one
    // test out of the next.
    ExprEval::SetStoredList(nullptr);
    Equations::InitModule();
    Equations::Reset();
    EquationFunctions::InstallResolver();
    ASSERT_TRUE(dir.isValid());
    // The file does not exist yet; a test that wants content calls Write before it loads.
    SetPath(dir.filePath("eq.txt"));
  }
  void TearDown() override {
    // Both dialogs close before the stored list is disposed of, because they look names up in it.
    Equations::CloseDialog();
    ParserDialog::Close();
    ParserDialog::Reset();
    ExprEval::DisposeStored();
    ServiceHooks::InstallDefault();
    Settings::values() = saved;
  }
  void SetPath(const QString& path) {
    // The setting is a fixed character array, so the copy is bounded by its size and ends with a
    // null.
    std::snprintf(Settings::values().equaPool, sizeof Settings::values().equaPool, "%s", path.toLatin1().constData());
  }
  void Write(const QByteArray& content, const QString& name = "eq.txt") {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  QByteArray Read() {
    QFile f(dir.filePath("eq.txt"));
    // The marker tells a file that is not there from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    // Having no list at all gives the same empty result as an empty list. Entries count from 1,
    // and the local text is larger than the 1022 characters a loaded line can have.
    Buffer::BufferEntry* list = ExprEval::StoredList();
    char text[1100];
    for (int32_t i = 1; list && i <= StringList::Count(list); ++i) {
      StringList::Get(list, i, text, 1099);
      out.push_back(text);
    }
    return out;
  }
  Settings::Values saved;
  QTemporaryDir dir;
};

TEST_F(EquationsFile, LinesEndAtCrLfOrBothAndAreCutAt1022) {
  using V = std::vector<std::string>;
  // A line end closes a line and does not open another, so a final one adds nothing. A cut does
  // open one: 2500 characters give 1022, 1022 and 456, and exactly 1022 followed by a line end
  // give an extra empty line.
  const struct {
    std::string data;
    V lines;
  } cases[] = {
      {"@a 1\r\n@b 2\r\n", V{"@a 1", "@b 2"}},
      {"@a 1\n@b 2\n", V{"@a 1", "@b 2"}},
      {"@a 1\r@b 2", V{"@a 1", "@b 2"}},
      {"x\n\ny", V{"x", "", "y"}},
      {std::string(2500, 'q'), V{std::string(1022, 'q'), std::string(1022, 'q'), std::string(456, 'q')}},
      {std::string(1022, 'w') + "\n", V{std::string(1022, 'w'), ""}},
  };
  // Only the first 20 characters go into the failure message, as some inputs are thousands long.
  for (const auto& c : cases) EXPECT_EQ(Equations::SplitLines(c.data), c.lines) << c.data.substr(0, 20);
}

TEST_F(EquationsFile, LoadSaveAndTheirFailures) {
  Write("; header\r\n@Sum 1+2\r\n#Sum note\r\n");
  ASSERT_TRUE(Equations::LoadFile());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"; header", "@Sum 1+2", "#Sum note"}));
  // Saved with LF only, every line ended, through a temporary file that replaces the old one.
  ASSERT_TRUE(Equations::SaveFile());
  EXPECT_EQ(Read(), QByteArray("; header\n@Sum 1+2\n#Sum note\n"));
  // The folder holds just the equations file, so the temporary one was not left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"eq.txt"});

  // A file that cannot be read leaves one error line and keeps the list: "@Sum" still works.
  SetPath(dir.filePath("missing.txt"));
  EXPECT_FALSE(Equations::LoadFile());
  ASSERT_EQ(EquationsErrors().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(EquationsErrors()[0].rfind("## ", 0), 0u);
  EXPECT_NE(EquationsErrors()[0].find(": \"" + dir.filePath("missing.txt").toStdString() + "\". ## "), std::string::npos);
  EXPECT_EQ(Lines().size(), 3u);
  double v = 0;
  char err[64];
  int32_t pos = 0;
  // No resolver is passed, so "@Sum" can come only from the stored list, which still holds 1+2.
  EXPECT_TRUE(ExprEval::Evaluate("@Sum", 4, &v, err, 63, &pos, nullptr, nullptr));
  EXPECT_EQ(v, 3);

  // No path: loading keeps the list and succeeds; a file that cannot be written is reported
  // and the list stays marked as holding what the file lacks.
  SetPath("");
  EXPECT_TRUE(Equations::LoadFile());
  EXPECT_EQ(Lines().size(), 3u);
  SetPath(dir.filePath("no/such/folder/eq.txt"));
  EXPECT_FALSE(Equations::SaveFile());
  EXPECT_TRUE(Equations::Unsaved());
  // A lookup would otherwise read the file again; with unsaved entries it leaves the list alone,
  // so the three lines survive the failed save.
  EXPECT_TRUE(Equations::ReloadForLookup());
  EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(EquationsFile, DamagedFilesLoadLineByLineWithoutOverrunningALine) {
  QByteArray good;
  // The texts grow to 29 * 40 = 1160 digits, so the last names run past the line limit even before
  // any damage.
  for (int k = 0; k < 30; ++k) good += "@Name" + QByteArray::number(k) + " " + QByteArray(k * 40, '1') + "+2\r\n";
  // A fixed seed gives the same damage on each run, so a failing round number can be repeated. The
  // unsigned product wraps around, which is well defined.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 40; ++round) {
    // The cut can leave no bytes at all; the loop below then stops at once instead of taking a
    // remainder by zero.
    QByteArray bytes = good.left(int(next() % uint32_t(good.size())));
    for (int flips = 0; flips < 20 && !bytes.isEmpty(); ++flips) bytes[int(next() % uint32_t(bytes.size()))] = char(next());
    Write(bytes);
    ASSERT_TRUE(Equations::LoadFile()) << round;
    for (const std::string& line : Lines()) EXPECT_LE(line.size(), 1022u) << round;
    double v = 0;
    char err[64];
    int32_t pos = 0;
    // The result is ignored, because the name may be damaged or cut off; the call only has to
    // return from whatever the list holds.
    ExprEval::Evaluate("@Name29", 7, &v, err, 63, &pos, nullptr, nullptr);
  }
}

TEST_F(EquationsFile, LongEntriesComeBackAsOneLine) {
  Write("");
  ASSERT_TRUE(Equations::LoadFile());
  const std::string text(1500, '1');
  // The name, a blank and 1500 digits are too long for one line, so the entry is cut to 1021
  // characters. Saving adds a line feed, which makes 1022 bytes, and loading finds a line short
  // enough to stay whole.
  ASSERT_TRUE(ExprEval::AppendStored("@Long", 5, text.c_str(), int32_t(text.size())));
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].size(), 1021u);
  ASSERT_TRUE(Equations::SaveFile());
  EXPECT_EQ(Read().size(), 1022);
  ASSERT_TRUE(Equations::LoadFile());
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].size(), 1021u);
}

TEST_F(EquationsFile, TheCalculatorListsThe31FirstNamesAndFindsTheOthersByTyping) {
  QByteArray content("; forty equations\n");
  // Odd numbers have a blank after the name and even ones a tab, so both separators are covered:
  // E1 is found with the first and E40 with the second.
  for (int k = 1; k <= 40; ++k) content += "@E" + QByteArray::number(k) + (k % 2 ? " " : "\t") + QByteArray::number(k) + "*2\n";
  content += "#E1 companion\n";
  Write(content);
  ASSERT_TRUE(Equations::LoadFile());
  ASSERT_TRUE(Equations::OpenDialog());
  ModDialog::Show(Equations::Dialog());
  ASSERT_TRUE(Equations::RefreshDialog());
  char entry[81];
  // Item 2 is the name list. Its first entry is the prompt, so name n stands at entry n + 1 and
  // E31 at 32, the last one checked.
  ModDialog::GetListEntry(Equations::Dialog(), 2, 1, entry, 80);
  EXPECT_STREQ(entry, "Select Equation");
  ModDialog::GetListEntry(Equations::Dialog(), 2, 2, entry, 80);
  EXPECT_STREQ(entry, "E1");
  ModDialog::GetListEntry(Equations::Dialog(), 2, 32, entry, 80);
  EXPECT_STREQ(entry, "E31");
  // Typed names beyond the list are found, and the equation evaluated.
  Send("Calculator_Name E40");
  EXPECT_STREQ(Equations::EquationName(), "E40");
  EXPECT_STREQ(Equations::EquationText(), "40*2");
  EXPECT_EQ(Equations::Result(), 80);
  // Choosing a listed name loads it; the list goes back to its first entry.
  Send("Calculator_Select 2");  // the 0-based index of "E2"
  EXPECT_STREQ(Equations::EquationName(), "E2");
  // The text of E2 is "2*2", so loading the name has also evaluated it.
  EXPECT_EQ(Equations::Result(), 4);
  // An error shows with its position kept; a good equation hides it.
  Send("Calculator_String 2^-1");
  EXPECT_STREQ(Equations::ErrorText(), "Error parsing");
  // Positions count from 0: the minus sign that cannot follow "^" is character 2.
  EXPECT_EQ(Equations::LastErrorPos(), 2);
  EXPECT_TRUE(std::isnan(Equations::Result())) << "the earlier result stayed beside the error";
  Send("Calculator_String 2^(-1)");
  // A position of -1 stands for no error.
  EXPECT_EQ(Equations::LastErrorPos(), -1);
  EXPECT_EQ(Equations::Result(), 0.5);
}

TEST_F(EquationsFile, SaveEquationReplacesTheWholeNameInAnyCase) {
  Write("@Sum 1+2\n@Sum2 5\n");
  ASSERT_TRUE(Equations::LoadFile());
  ASSERT_TRUE(Equations::OpenDialog());
  ModDialog::Show(Equations::Dialog());
  Equations::RefreshDialog();
  // The name goes first, since entering a known name loads its stored text; the new text then
  // replaces that.
  Send("Calculator_Name SUM");
  Send("Calculator_String 7*7");
  Send("Calculator_SaveEq");
  // "SUM" matches "@Sum" and takes its place in the file, now in the case typed. "@Sum2" only
  // begins with the same letters and stays as it was.
  EXPECT_EQ(Read(), QByteArray("@SUM 7*7\n@Sum2 5\n"));
}

// The editor, driven as its items are: parts, ranges, names and Done.
class Editor : public EquationsFile {
 protected:
  // Builds a request with no more than a title, a text and a callback. The callback collects what
  // Done hands over, so an empty list means nothing was accepted.
  ParserDialog::Request Plain(const char* text) {
    ParserDialog::Request r;
    r.title = "Test";
    r.equation = text;
    r.done = [this](const char* t) { accepted.push_back(t); };
    return r;
  }
  std::vector<std::string> accepted;
};

TEST_F(Editor, PiecewiseTextsGiveTheirPartsAndTheChosenTotal) {
  ASSERT_TRUE(ParserDialog::Show(Plain("1 {2} 3 {4} 5")));
  // Parts alternate between equation and range, so parts 0, 2 and 4 are the equations 1, 3 and 5,
  // and parts 1 and 3 the limits 2 and 4.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ParserDialog::PartResult(i), i + 1) << i;
  EXPECT_EQ(ParserDialog::Total(), 1);  // the first range, 2, is not below X = 0
  ParserDialog::SetX(3);
  // X = 3 has passed the limit 2 but not 4, so the middle equation counts. X = 10 below passes
  // both limits.
  EXPECT_EQ(ParserDialog::Total(), 3);
  ParserDialog::SetX(10);
  EXPECT_EQ(ParserDialog::Total(), 5);  // the last equation is the default
  ParserDialog::OnDone();
  EXPECT_EQ(accepted, std::vector<std::string>{"1 {2} 3 {4} 5"});

  // A range needs an equation before it and something between its braces, and the five ranges of
  // the third text are more than the editor takes. The x of the last text has no meaning in a
  // plain request.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {{"1 {2} {3}", "A range string must have a valid equation string"},
             {"1 {} 3 {4} 5", "An empty range string precedes equation string"},
             {"1{2}3{4}5{6}7{8}9{10}11", "## Error in Parser: too many ranges! ## "},
             {"x+1", "Unknown token at position 1"}};
  for (const auto& b : bad) {
    // The accepted text of the case above is still in the list and would hide a wrong call.
    accepted.clear();
    ASSERT_TRUE(ParserDialog::Show(Plain(b.text)));
    EXPECT_STREQ(ParserDialog::ErrorText(), b.error) << b.text;
    EXPECT_FALSE(ParserDialog::DoneEnabled()) << b.text;
    // Done stays open while the error shows.
    ParserDialog::OnDone();
    EXPECT_TRUE(accepted.empty()) << b.text;
    EXPECT_TRUE(ParserDialog::IsShown()) << b.text;
  }
  // A caller's limit refuses a longer text instead of cutting it.
  ParserDialog::Request r = Plain(std::string(64, '1').c_str());
  r.equationHigh = 63;
  ASSERT_TRUE(ParserDialog::Show(r));
  EXPECT_STREQ(ParserDialog::ErrorText(), "Input string too long");
}

TEST_F(Editor, AStoredNameShowsItsEquationAndDoneNamesIt) {
  // Without a path a lookup has no file to load and keeps the list made here.
  SetPath("");
  // The 15 is the length of the name. Once handed to the evaluator the list is its stored list,
  // which TearDown disposes of.
  Buffer::BufferEntry* list = Buffer::NewEntry("ParserEquations", 15, Buffer::BufferKind::StringList);
  StringList::Append(list, "@Sum 2*3", 8);
  ExprEval::SetStoredList(list);
  ASSERT_TRUE(ParserDialog::Show(Plain("@Sum")));
  EXPECT_STREQ(ParserDialog::Part(0), "2*3");
  EXPECT_EQ(ParserDialog::PartResult(0), 6);
  EXPECT_STREQ(ParserDialog::Name(), "Sum");
  ParserDialog::OnDone();
  // Done gives the equation followed by the name it came from, not the "@Sum" that was passed in.
  EXPECT_EQ(accepted, std::vector<std::string>{"2*3; @Sum"});
  EXPECT_FALSE(ParserDialog::IsShown());
  // Editing a part evaluates it at once.
  ASSERT_TRUE(ParserDialog::Show(Plain("1+2")));
  ParserDialog::EditPart(0, "2^10");
  EXPECT_EQ(ParserDialog::PartResult(0), 1024);
  ParserDialog::OnCancel();
  // The one entry is from the first Done; Cancel hands nothing over.
  EXPECT_EQ(accepted.size(), 1u);
}

class BufferStore : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings::values();
    // The number of shown traces shifts the entries: with four, entries 0 to 3 are slots, 4 is the
    // separator and 5 to 8 are the buffers.
    Settings::values().shownTraces = 4;
    Settings::values().maxSamplePoints = 100;
    TraceBuffer::InitModule();
    TraceBuffer::Reset();
    TraceBuffer::SetUp();
  }
  void TearDown() override { Settings::values() = saved; }
  Settings::Values saved;
};

TEST_F(BufferStore, CodesEntriesAndEmptyBuffers) {
  EXPECT_EQ(TraceBuffer::TraceCodeOfEntry(5), 33);
  // Entry 4 is left out because the separator stands for no trace and so has no code to come back
  // from.
  for (int entry : {0, 1, 2, 3, 5, 6, 7, 8})
    EXPECT_EQ(TraceBuffer::EntryOfTraceCode(TraceBuffer::TraceCodeOfEntry(entry)), entry) << entry;
  // The buffers have the codes 33 to 36; the neighbours on both sides must give -1, not an index
  // out of range.
  EXPECT_EQ(TraceBuffer::BufferIndexOf(32), -1);
  EXPECT_EQ(TraceBuffer::BufferIndexOf(37), -1);
  EXPECT_EQ(TraceBuffer::BufferIndexOf(36), 3);
  // Buffer 1 has memory after the set-up but no points: no record, no code, no samples.
  ASSERT_NE(TraceBuffer::Samples(0), nullptr);
  EXPECT_EQ(TraceBuffer::GetBuffer(0), nullptr);
  EXPECT_EQ(TraceBuffer::CodeOf(0), 0);
  double x = 0;
  EXPECT_EQ(TraceBuffer::SampleAt(0, 0, x), nullptr);
  EXPECT_TRUE(std::isnan(TraceBuffer::ValueAt(0, 0, x)));
  // Index 4 is one past the last of the four buffers and gives null.
  EXPECT_EQ(TraceBuffer::GetBuffer(4), nullptr);
}

TEST_F(BufferStore, NameListsGiveTheSlotsTheSeparatorAndTheFourBuffers) {
  // With two slots the separator moves to entry 2 and the buffers to 3 to 6, so code 33 belongs to
  // entry 3 here and to entry 5 with four slots.
  Settings::values().shownTraces = 2;
  // The slot's own name is asked for without a prefix, so the test does not depend on its wording.
  const std::string first = TraceBuffer::EntryName(0, "");
  ASSERT_FALSE(first.empty());
  const struct {
    int entry;
    std::string name;
  } names[] = {{-1, "> undefined"}, {0, "> " + first}, {2, "-"}, {3, "> Buffer 1"}, {6, "> Buffer 4"}};
  for (const auto& n : names)
    EXPECT_EQ(TraceBuffer::EntryName(n.entry, "> "), n.name) << n.entry;
  EXPECT_EQ(TraceBuffer::TraceCodeOfEntry(3), 33);

  ModDialog::InitModule();
  ModDialog::DialogRecType d{};
  ModDialog::ItemRecType* items[4] = {};
  ASSERT_TRUE(ModDialog::Init(d, items, "Names", "NamesDlg", 2));
  ModDialog::InitItem(d, 1, ModDialog::kList, "Plain", false, "");
  ModDialog::InitItem(d, 2, ModDialog::kList, "All", false, "");
  ModDialog::Open(d, nullptr, nullptr, false);
  // The return value is the last entry counted from 0: 1 for the two slots alone, 6 once the
  // separator and four buffers are added.
  EXPECT_EQ(TraceBuffer::FillNameList(d, 1, false, ""), 1);
  EXPECT_EQ(TraceBuffer::FillNameList(d, 2, true, "y "), 6);
  char text[80];
  for (int e = 0; e <= 6; ++e) {
    // List entries count from 1.
    ModDialog::GetListEntry(d, 2, e + 1, text, 79);
    EXPECT_EQ(std::string(text), TraceBuffer::EntryName(e, "y ")) << e;
  }
  // The third entry of the plain list is empty, so neither separator nor buffers were put there.
  ModDialog::GetListEntry(d, 1, 3, text, 79);
  EXPECT_STREQ(text, "");
  // The dialog record and its item table are local, so the dialog is closed before they go out of
  // scope.
  ModDialog::Close(d);
}

TEST_F(BufferStore, ClearingKeepsScalingAndEquationAndHoldStopsTheSync) {
  TraceBuffer::detail::Buffer& b = TraceBuffer::detail::Buf(0);
  b.factor = 2.5;
  b.offset = -1;
  std::snprintf(b.equation, sizeof b.equation, "y*2");
  b.points = 3;
  // ClearBuffer and Hold take no index, so the buffer they act on has to be selected first.
  TraceBuffer::Select(0, true);
  TraceBuffer::ClearBuffer();
  EXPECT_EQ(TraceBuffer::PointCount(0), 0);
  EXPECT_EQ(TraceBuffer::ScaleFactor(0), 2.5);
  EXPECT_EQ(TraceBuffer::ScaleOffset(0), -1);
  EXPECT_STREQ(TraceBuffer::Equation(0), "y*2");
  // A shown buffer follows its samples into its display slot until it is held.
  b.points = 3;
  for (int k = 0; k < 3; ++k)
    b.memory[k] = float(k + 1);
  // Code 33 is buffer 0. This puts its samples on display, so the later change to 9 needs only the
  // sync to reach the slot.
  ASSERT_TRUE(TraceBuffer::RefreshData(33));
  b.memory[0] = 9;
  ASSERT_TRUE(TraceBuffer::SyncToTrace(0));
  ASSERT_NE(TraceTable::Buffer(33), nullptr);
  EXPECT_EQ(TraceTable::Buffer(33)[0], 9.0f);
  TraceBuffer::Hold();
  b.memory[0] = 5;
  // Once held, the buffer refuses the sync, and the 5 written to its memory stays out of the
  // display.
  EXPECT_FALSE(TraceBuffer::SyncToTrace(0));
  // The slot may or may not still have memory after the hold; if it does, it must not show the new
  // sample.
  if (const float* slot = TraceTable::Buffer(33)) {
    EXPECT_NE(slot[0], 5.0f);
  }
}

}  // namespace
