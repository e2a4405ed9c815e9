// The equation evaluator: values, operator precedence, names asked of a resolver, and the
// messages and positions of the errors an editor shows.
#include "base/EquationFunctions.h"
#include "base/ExprEval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Knows "R" (2.5) and "twice(x)"; any other name is refused with its own message.
bool TestResolver(void*, const char* name, const double* args, int32_t count, double* value, char* err,
                  int32_t errBound) {
  if (std::strcmp(name, "R") == 0 && count == 0) {
    *value = 2.5;
    return true;
  }
  if (std::strcmp(name, "twice") == 0 && count == 1) {
    *value = 2 * args[0];
    return true;
  }
  std::snprintf(err, size_t(errBound), "No such value");
  return false;
}

}  // namespace

TEST(ExprEval, ValuesAndPrecedence) {
  const struct {
    const char* text;
    double value;
  } table[] = {
      {"2*3", 6},          {"1 + 2 * 3", 7},       {"(1 + 2) * 3", 9},   {"-2^2", -4},
      {"2^3^2", 512},      {"10 / 4", 2.5},        {"1.5e3 + .25", 1500.25}, {"sqrt(16) + abs(-1)", 5},
      {"max(1, 2) - min(3, 4)", -1}, {"R * 2", 5}, {"twice(R + 1)", 7},   {"2 * pi", 2 * M_PI},
  };
  for (const auto& c : table) {
    double v = 0;
    char err[128] = {};
    int32_t pos = -1;
    ASSERT_TRUE(ExprEval::Evaluate(c.text, -1, &v, err, sizeof err, &pos, &TestResolver, nullptr))
        << c.text << ": " << err;
    EXPECT_NEAR(v, c.value, 1e-9) << c.text;
  }
  double v = 0;
  EXPECT_TRUE(ExprEval::Evaluate("1/0", -1, &v, nullptr, 0, nullptr, nullptr, nullptr));
  EXPECT_TRUE(std::isinf(v));
}

TEST(ExprEval, ErrorsNameTheirPlace) {
  const std::string longText(1024, '1');
  const struct {
    const char* text;
    const char* message;
    int32_t position;
  } table[] = {
      {"", "Equation not found", 0},      {"   ", "Equation not found", 0},
      {"(1 + 2", "Error brackets", 0},    {"1 + 2)", "Error brackets", 5},
      {"1+2+*3", "Syntax error", 4},      {"2 3", "Syntax error", 2},
      {"sqrt(1, 2)", "Wrong number of arguments", 0}, {"1 + Q", "No such value", 4},
      {"4 *", "Unexpected end of equation", 3}, {longText.c_str(), "String overflow", 1023},
  };
  for (const auto& c : table) {
    double v = 7;
    char err[128] = {};
    int32_t pos = -1;
    EXPECT_FALSE(ExprEval::Evaluate(c.text, -1, &v, err, sizeof err, &pos, &TestResolver, nullptr)) << c.text;
    EXPECT_STREQ(err, c.message) << c.text;
    EXPECT_EQ(pos, c.position) << c.text;
    EXPECT_EQ(v, 7) << "a failed evaluation leaves the result alone: " << c.text;
  }
  // The syntax check accepts any name and still finds the misplaced operator.
  char err[128] = {};
  int32_t pos = 0;
  EXPECT_TRUE(ExprEval::CheckSyntax("Unknown(3) * AMPL", -1, err, sizeof err, &pos));
  EXPECT_FALSE(ExprEval::CheckSyntax("1+2+*3", -1, err, sizeof err, &pos));
  EXPECT_EQ(pos, 4);
  // The bound cuts the text: only "2*3" of "2*3)" is read.
  double v = 0;
  EXPECT_TRUE(ExprEval::Evaluate("2*3)", 3, &v, err, sizeof err, &pos, nullptr, nullptr));
  EXPECT_EQ(v, 6);
}

TEST(EquationFunctions, NamesGoThroughTheTable) {
  double v = 0;
  char err[128] = {};
  int32_t pos = 0;
  EXPECT_FALSE(EquationFunctions::Evaluate("ICON + 1", -1, &v, err, sizeof err, &pos));
  EXPECT_STREQ(err, "Feature currently not implemented.");
  EXPECT_FALSE(EquationFunctions::Evaluate("AMPL(1)", -1, &v, err, sizeof err, &pos));
  EXPECT_STREQ(err, "Unknown name: AMPL");
  const auto saved = EquationFunctions::procs();
  EquationFunctions::procs().resolve = [](const char* name, const double* args, int32_t count, double* value,
                                          char*, int32_t) {
    if (std::strcmp(name, "AMPL") != 0 || count != 1) return false;
    *value = 10 * args[0];
    return true;
  };
  EXPECT_TRUE(EquationFunctions::Evaluate("AMPL(2) + 1", -1, &v, err, sizeof err, &pos));
  EXPECT_EQ(v, 21);
  EquationFunctions::procs() = saved;
}
