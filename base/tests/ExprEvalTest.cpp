// The equation evaluator: values by the priorities and the sign rule, the bit operations, the
// numbers with SI prefixes, the messages and positions of the errors, the resolver protocol,
// and the stored equations reached by "@name". Expected values follow the language's rules
// (IEEE remainder for "%", a minus folded into its operand before "^").
#include "base/EquationFunctions.h"
#include "base/ExprEval.h"
#include "base/Random.h"
#include "base/StringList.h"

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Eval(const std::string& text, double& value, std::string& error, int32_t& position,
          ExprEval::Resolver resolver = nullptr, void* context = nullptr) {
  char err[128] = {0};
  const bool ok = ExprEval::Evaluate(text.c_str(), int32_t(text.size()), &value, err, int32_t(sizeof err) - 1,
                                     &position, resolver, context);
  error = err;
  return ok;
}

std::string Repeat(const char* piece, int n, const char* last) {
  std::string s;
  for (int i = 0; i < n - 1; ++i) s += piece;
  return s + last;
}

TEST(ExprEval, ValuesFollowThePrioritiesAndTheSignRule) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"pi + 1.23*sqrt(4^2)", 8.061592653589793},
      {"1+2*3", 7},
      {"(1+2)*3", 9},
      {"[1+2]*{3}", 9},
      {"7 % 4", -1},  // IEEE remainder, not the truncated modulo
      {"-7 % 4", 1},
      {"5 % 4", 1},
      {"-2^2", 4},    // the minus belongs to its operand
      {"3-2^2", 7},
      {"2^(-1)", 0.5},
      {"2^3^2", 64},  // one priority groups from the left
      {"0^0", 1},
      {"NAN^0", 1},
      {"ROUND(2.5)", 3},
      {"ROUND(-2.5)", -3},
      {"2 > 1", 1},
      {"NAN = NAN", 0},
      {"5 NOR 1", 4},
      {"2.5 & 7", 3},
      {"-2.5 OR 0", 4294967294.0},
      {"-1 & (-1)", 4294967295.0},  // "-1 & -1" is two operators in a row
      {"6 xor 3", 5},
      {"1,5", 1.5},
      {"1,5k", 1500},
      {"2k", 2000},
      {"2 m", 0.002},
      {"2 E", 2e18},
      {"(1)(2)", 3},
      {"2(3)", 5},
      {"*2", 2},
      {"2-", 2},
      {"", 0},
      {"   ", 0},
      {"1+2; note", 3},
      {"sin (0)", 0},  // blanks may stand between a function and its bracket
      {"2*cos(0);c", 2},
      {"sin(0) + Cos(0)", 1},
      {"exp(1) - e", 0},
      {"deg(pi)", 180},
      {"abs(-3) + trunc(-2.7) + floor(-2.5) + ceil(2.1)", 3 - 2 - 3 + 3},
      {Repeat("1+", 99, "1"), 99},
  };
  for (const auto& c : cases) {
    double v = 0;
    std::string error;
    int32_t position = -1;
    ASSERT_TRUE(Eval(c.text, v, error, position)) << c.text << ": " << error;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
}

TEST(ExprEval, ErrorsNameTheirMessageAndPlace) {
  const struct {
    std::string text;
    const char* message;
    int32_t position;  // 0-based, as the evaluator reports it
  } cases[] = {
      {Repeat("1+", 100, "1"), "Too many tokens", 198},
      {"2^-1", "Error parsing", 2},
      {"-1 & -1", "Error parsing", 5},
      {"2 3", "Error parsing", 2},
      {"(1)2", "Error parsing", 3},
      {"(1+2]", "Error bracket mismatch", 4},
      {"()", "Error empty bracket", 1},
      {"SIN()", "Error empty bracket", 4},
      // A function takes its operand in brackets: without them the function would be lost.
      {"2*sin 3", "Error parsing", 6},
      {"1+sin 2", "Error parsing", 6},
      {"sin 2", "Error parsing", 4},
      {"sqrt-4", "Error parsing", 4},
      {"1+abs pi", "Error parsing", 6},
      // At the end of the text or before ";" the function would be applied to 0.
      {"COS", "Error parsing", 3},
      {"2*COS", "Error parsing", 5},
      {"10*exp", "Error parsing", 6},
      {"ln", "Error parsing", 2},
      {"1+SIN", "Error parsing", 5},
      {"2*sin;c", "Error parsing", 5},
      {"sqrt  ", "Error parsing", 6},
      {")", "Error brackets", 0},
      {"(1", "Error brackets", 2},
      {".5", "Illegal character", 0},
      {"1+#", "Illegal character", 2},
      {"2e", "Error encoding", 0},
      {std::string(25, 'A'), "String overflow", 24},
      {"x+1", "Unknown token", 0},
      {"NAN & 1", "Illegal operation", 7},
      {"INF OR 1", "Illegal operation", 8},
      {"2147483648 & 1", "Illegal operation", 14},
      {"@Missing", "Equation not found", 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    std::string error;
    int32_t position = -1;
    EXPECT_FALSE(Eval(c.text, v, error, position)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
    EXPECT_EQ(position, c.position) << c.text;
    EXPECT_TRUE(std::isnan(v)) << c.text;
  }
}

// Records what the resolver is asked; knows the value R and the function TWICE.
struct Asked {
  std::vector<std::string> names;
  std::vector<bool> lookups;
};
bool TestResolver(bool lookup, const char* name, int32_t, const char*, int32_t, int32_t*, double argument,
                  bool* isValue, double* value, char* err, int32_t errHigh, void* context) {
  auto* asked = static_cast<Asked*>(context);
  asked->names.push_back(name);
  asked->lookups.push_back(lookup);
  if (std::strcmp(name, "R") == 0) {
    *isValue = true;
    *value = 2.5;
    return true;
  }
  if (std::strcmp(name, "TWICE") == 0) {
    if (lookup)
      *isValue = false;
    else
      *value = 2 * argument;
    return true;
  }
  std::snprintf(err, size_t(errHigh) + 1, "No such value");
  return false;
}

TEST(ExprEval, NamesReachTheResolverUpperCasedAndWhole) {
  Asked asked;
  double v = 0;
  std::string error;
  int32_t position = 0;
  ASSERT_TRUE(Eval("twice(r + 1) - R", v, error, position, &TestResolver, &asked)) << error;
  EXPECT_DOUBLE_EQ(v, 4.5);
  EXPECT_EQ(asked.names, (std::vector<std::string>{"TWICE", "R", "TWICE", "R"}));
  EXPECT_EQ(asked.lookups, (std::vector<bool>{true, true, false, true}));
  // Built-in names are matched whole: EXPO is the resolver's, and its message is the error.
  EXPECT_FALSE(Eval("1 + expo", v, error, position, &TestResolver, &asked));
  EXPECT_EQ(error, "No such value");
  EXPECT_EQ(position, 7);
  // The resolver's own functions need their bracket as the built-in ones do.
  EXPECT_FALSE(Eval("1 + twice", v, error, position, &TestResolver, &asked));
  EXPECT_EQ(error, "Error parsing");
  // A name of 24 letters reaches the resolver.
  asked = Asked();
  EXPECT_FALSE(Eval(std::string(24, 'b'), v, error, position, &TestResolver, &asked));
  EXPECT_EQ(asked.names, (std::vector<std::string>{std::string(24, 'B')}));
}

TEST(ExprEval, ReadBracketCopiesTheNestedTextAndEndsOnTheClosingBracket) {
  const std::string text = "ICON [a[b](c)] + 1";
  char out[32];
  char err[64];
  int32_t pos = 3;
  ASSERT_TRUE(ExprEval::ReadBracket(text.c_str(), int32_t(text.size()), &pos, out, 31, err, 63));
  EXPECT_STREQ(out, "a[b](c)");
  EXPECT_EQ(text[size_t(pos)], ']');
  EXPECT_EQ(pos, 13);
  const struct {
    const char* text;
    int32_t outHigh;
    const char* message;
  } bad[] = {{"ICON + 1", 31, "Error brackets"}, {"ICON[]", 31, "Error empty bracket"},
             {"ICON[abc", 31, "Error brackets"}, {"ICON[abcdef]", 3, "String overflow"}};
  for (const auto& b : bad) {
    pos = 3;
    EXPECT_FALSE(ExprEval::ReadBracket(b.text, int32_t(std::strlen(b.text)), &pos, out, b.outHigh, err, 63)) << b.text;
    EXPECT_STREQ(err, b.message) << b.text;
  }
}

TEST(ExprEval, CheckSyntaxTakesEveryNameAsAValue) {
  char err[64];
  int32_t pos = 0;
  EXPECT_TRUE(ExprEval::CheckSyntax("f[3] * AMPL + tr[1]", 19, err, 63, &pos));
  EXPECT_FALSE(ExprEval::CheckSyntax("1+2+*3", 6, err, 63, &pos));
  EXPECT_STREQ(err, "Error parsing");
  EXPECT_EQ(pos, 4);
  // An editor's check refuses a function without its bracket where the evaluation would.
  EXPECT_FALSE(ExprEval::CheckSyntax("2*sin y", 7, err, 63, &pos));
  EXPECT_STREQ(err, "Error parsing");
  EXPECT_EQ(pos, 6);
  EXPECT_TRUE(ExprEval::CheckSyntax("@NotLookedUp", 12, err, 63, &pos));
}

TEST(ExprEval, RandomRepeatsAfterTheReset) {
  ExprEval::Reset();
  double a = 0, b = 0;
  std::string error;
  int32_t position = 0;
  ASSERT_TRUE(Eval("RANDOM", a, error, position));
  ASSERT_TRUE(Eval("random", b, error, position));
  EXPECT_NE(a, b);
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 1);
  ExprEval::Reset();
  double a2 = 0, b2 = 0;
  // A window checking what is typed does not move the sequence.
  char err[80];
  EXPECT_TRUE(ExprEval::CheckSyntax("random*2", 79, err, 79, &position)) << err;
  ASSERT_TRUE(Eval("RANDOM", a2, error, position));
  ASSERT_TRUE(Eval("RANDOM", b2, error, position));
  EXPECT_EQ(a, a2);
  EXPECT_EQ(b, b2);
}

// A point of a trace: X and Y are the program's variables; K, TR[..], TWICE(..) and UPTO2 are
// answered by the resolver at each point, as a caller's resolver answers its own names.
struct Point {
  double x, y;
  int k;
};
bool PointResolver(bool lookup, const char* name, int32_t, const char* text, int32_t textHigh, int32_t* position,
                   double argument, bool* isValue, double* value, char* err, int32_t errHigh, void* context) {
  const Point& p = *static_cast<const Point*>(context);
  if (!lookup) {
    *value = 2 * argument;  // TWICE
    return true;
  }
  *isValue = true;
  if (std::strcmp(name, "X") == 0) {
    *value = p.x;
  } else if (std::strcmp(name, "Y") == 0) {
    *value = p.y;
  } else if (std::strcmp(name, "K") == 0) {
    *value = p.k;
  } else if (std::strcmp(name, "TR") == 0) {
    char inner[32];
    if (!ExprEval::ReadBracket(text, textHigh, position, inner, 31, err, errHigh)) return false;
    *value = std::atof(inner) * p.y;
  } else if (std::strcmp(name, "TWICE") == 0) {
    *isValue = false;
  } else if (std::strcmp(name, "UPTO2") == 0 && p.k <= 2) {
    *value = 1;
  } else if (std::strcmp(name, "FLIP") == 0) {
    *isValue = p.k == 0;  // a value at the first point, a function after it
    *value = 1;
  } else {
    std::snprintf(err, size_t(errHigh) + 1, "Not at point %d", p.k);
    return false;
  }
  return true;
}

struct Outcome {
  bool ok;
  double value;
  std::string error;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ExprEval, AProgramGivesEveryPointWhatEvaluateOfItsTextGives) {
  const char* const kVariables[] = {"X", "Y"};
  const std::string texts[] = {
      "y*2", "exp(-x/1m)*y", "-x^2 + 3*y - (x)(y)", "x % 3 + y / 0", "sqrt(y) + ln(x) - abs(-y)",
      "round(y*10) & 7", "(x > y) + (x = x) OR 2", "twice(x - y) + k", "tr[3] - tr[ 2 ]*x", "random*y + x",
      "upto2 + y", "2^-1", "[1+2]*{x}; comment", Repeat("y+", 99, "x"),
  };
  constexpr int kPoints = 8;
  std::vector<Point> points;
  for (int k = 0; k < kPoints; ++k)
    points.push_back({k == 4 ? std::nan("") : k * 0.37 - 1, 5 * std::cos(k), k});
  for (const std::string& own : texts) {
    SCOPED_TRACE(own);
    const char* text = own.c_str();
    const int32_t high = int32_t(own.size());
    std::vector<Outcome> want, got, columns;
    ExprEval::Reset();
    for (Point p : points) {
      Outcome o{};
      char err[128] = {0};
      int32_t position = 0;
      o.ok = ExprEval::Evaluate(text, high, &o.value, err, 127, &position, &PointResolver, &p);
      o.error = err;
      want.push_back(o);
    }
    ExprEval::Reset();
    ExprEval::Program program;
    for (Point p : points) {
      Outcome o{};
      char err[128] = {0};
      const double values[] = {p.x, p.y};
      if (p.k == 0) {
        int32_t position = 0;
        o.ok = program.Compile(text, high, kVariables, 2, values, &o.value, err, 127, &position, &PointResolver, &p);
      } else {
        ASSERT_TRUE(program.Usable());
        const auto run = program.Run(values, &o.value, err, 127, &PointResolver, &p);
        ASSERT_NE(run, ExprEval::Program::kDiverged);
        o.ok = run == ExprEval::Program::kDone;
      }
      o.error = err;
      got.push_back(o);
      if (!want[0].ok) break;
    }
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].ok, want[k].ok) << k;
      EXPECT_EQ(got[k].error, want[k].error) << k;
      if (got[k].ok) {
        EXPECT_TRUE(SameBits(got[k].value, want[k].value)) << k << ": " << got[k].value << " " << want[k].value;
      }
    }
    // A program of variables and constants alone runs on whole columns of points.
    if (program.Pure()) {
      std::vector<double> xs, ys, out(kPoints - 1);
      for (int k = 1; k < kPoints; ++k) {
        xs.push_back(points[size_t(k)].x);
        ys.push_back(points[size_t(k)].y);
      }
      const double* column[] = {xs.data(), ys.data()};
      char err[128] = {0};
      bool allOk = true;
      for (int k = 1; k < kPoints; ++k) allOk = allOk && want[size_t(k)].ok;
      EXPECT_EQ(program.RunColumns(column, kPoints - 1, out.data(), err, 127), allOk) << err;
      if (allOk)
        for (int k = 1; k < kPoints; ++k) EXPECT_TRUE(SameBits(out[size_t(k - 1)], want[size_t(k)].value)) << k;
      else
        EXPECT_STREQ(err, "Illegal operation");
    }
  }
}

TEST(ExprEval, AProgramSaysWhenItCannotRepeatAPoint) {
  const char* const kVariables[] = {"X", "Y"};
  ExprEval::Program program;
  Point p{1, 2, 0};
  const double values[] = {1, 2};
  double v = 0;
  char err[64] = {0};
  int32_t position = 0;
  // FLIP is a value at the first point and a function afterwards: the text is read otherwise.
  ASSERT_TRUE(program.Compile("flip(2)", 7, kVariables, 2, values, &v, err, 63, &position, &PointResolver, &p));
  EXPECT_EQ(v, 3);
  p.k = 1;
  EXPECT_EQ(program.Run(values, &v, err, 63, &PointResolver, &p), ExprEval::Program::kDiverged);
  // A random number beside a resolver's name would be drawn twice on such a point.
  ASSERT_TRUE(program.Compile("random + k", 10, kVariables, 2, values, &v, err, 63, &position, &PointResolver, &p));
  EXPECT_FALSE(program.Usable());
  ASSERT_TRUE(program.Compile("random + y", 10, kVariables, 2, values, &v, err, 63, &position, &PointResolver, &p));
  EXPECT_TRUE(program.Usable());
  EXPECT_FALSE(program.Pure());
  // An error of the text is the evaluation's own.
  EXPECT_FALSE(program.Compile("2*sin y", 7, kVariables, 2, values, &v, err, 63, &position, &PointResolver, &p));
  EXPECT_STREQ(err, "Error parsing");
  EXPECT_EQ(position, 6);
}

class StoredEquations : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_test::FreshHeap();
    list = Buffer::NewEntry("ParserEquations", 15, Buffer::BufferKind::StringList);
    ASSERT_NE(list, nullptr);
    for (const char* line : {"; my equations", "@sum 1+2", "@Sum2 10*2 ; twenty", "@Rec @sum", "#Sum2 companion"})
      StringList::Append(list, line, int32_t(std::strlen(line)));
    ExprEval::SetStoredList(list);
  }
  void TearDown() override {
    ExprEval::SetStoredList(nullptr);
    Buffer::ReleaseAll();
  }
  std::string Line(int32_t i) {
    char text[1100];
    StringList::Get(list, i, text, 1099);
    return text;
  }
  Buffer::BufferEntry* list = nullptr;
};

TEST_F(StoredEquations, AKeyMatchesOnlyAWholeNameWithoutCase) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"@Sum", true, 3},
      {"@SUM2", true, 20},
      {"@Su", false, 0},      // a prefix of a stored name is not that name
      {" @Sum", false, 0},    // the key is the whole text, blanks included
      {"@Rec", false, 0},     // a stored text is not followed into a further stored one
  };
  for (const auto& c : cases) {
    double v = 0;
    std::string error;
    int32_t position = 0;
    EXPECT_EQ(Eval(c.text, v, error, position), c.ok) << c.text << ": " << error;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  char out[64];
  EXPECT_EQ(ExprEval::FindStored("@Sum2", 5, out, 63), 3);
  EXPECT_STREQ(out, "10*2 ; twenty");
  EXPECT_EQ(ExprEval::FindStored("@Su", 3, out, 63), 0);
}

TEST_F(StoredEquations, ReplaceAppendAndPairsKeepTheListInOrder) {
  // A name in other letter case replaces that entry and is written as typed.
  EXPECT_EQ(ExprEval::ReplaceStored("@SUM", 4, "4*4", 3), 2);
  EXPECT_EQ(Line(2), "@SUM 4*4");
  // "Su" is not "Sum": nothing is replaced.
  EXPECT_EQ(ExprEval::ReplaceStored("@Su", 3, "0", 1), 0);
  EXPECT_TRUE(ExprEval::AppendStored("@New", 4, "x+1", 3));
  EXPECT_EQ(Line(6), "@New x+1");
  // A pair without a companion yet gets one right after its equation.
  EXPECT_EQ(ExprEval::ReplaceStoredPair("@Rec", 4, "5", 1, "note", 4), 5);
  EXPECT_EQ(Line(4), "@Rec 5");
  EXPECT_EQ(Line(5), "#Rec note");
  char eq[64], companion[64];
  EXPECT_EQ(ExprEval::FindStoredPair("@Sum2", 5, eq, 63, companion, 63), 3);
  EXPECT_STREQ(companion, "companion");
  // An entry is cut to what the equations file reads back as one line.
  const std::string longText(1500, '1');
  EXPECT_TRUE(ExprEval::AppendStored("@Long", 5, longText.c_str(), int32_t(longText.size())));
  EXPECT_EQ(int32_t(Line(StringList::Count(list)).size()), ExprEval::kEntryHigh + 1);
}

}  // namespace
