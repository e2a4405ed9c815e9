/*
 * Evaluates equations held as text, once or over many points, and keeps the list of stored
 * equations that a text starting with '@' names. Evaluator reads the text from left to right into
 * a flat array of tokens and reduces a run of them at each closing bracket and at the end; names
 * it does not know go to the caller's resolver. With a Recorder attached, the same pass writes its
 * steps into a Program, which Run replays for one point and RunColumns for whole columns. The
 * stored list is a plain global without a lock.
 */
#include "base/ExprEval.h"

#include "base/ArrayPrims.h"
#include "base/Buffer.h"
#include "base/NumberParse.h"
#include "base/Random.h"
#include "base/StringList.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>

namespace ExprEval {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegree = 0.017453292519943295;

enum Op : uint8_t {
  kPlus = 1, kMinus = 2, kTimes = 3, kDivide = 4, kRemainder = 5, kAnd = 6, kNor = 7, kOr = 8, kXor = 9,
  kPower = 10, kGreater = 11, kLess = 12, kEqual = 13,
};
// Function codes share one byte of Token: 1 for none, 14 to 30 for the cases of Apply, 31 for a
// name the resolver answers, which never reaches Apply.
constexpr uint8_t kNoFunction = 1;
constexpr uint8_t kResolverFunction = 31;

// One operand together with the operator in front of it. A bracket opens tokens of a higher level
// behind the token that carries its operator and function, and its value later lands in that
// token. 2*(3+4) gives 2 and a * still without value at level 0, then 3 and +4 at level 1.
struct Token {
  double value;
  int32_t level;
  int32_t priority;
  char name[kNameHigh + 2];
  uint8_t op;
  uint8_t function;
  bool hasValue;
  int32_t reg;  // while a program is recorded: the register that holds value
  int32_t lookup;  // while a program is recorded: the step of its name's lookup, -1 for none
};

struct Named {
  const char* name;
  uint8_t code;
};
const Named kFunctions[] = {
    {"EXP", 14},   {"LN", 15},     {"LOG", 16},    {"SQRT", 17},   {"FLOOR", 18},  {"CEIL", 19},
    {"ROUND", 20}, {"TRUNC", 21},  {"SIN", 22},    {"COS", 23},    {"TAN", 24},    {"ASIN", 25},
    {"ARCSIN", 25}, {"ACOS", 26},  {"ARCCOS", 26}, {"ATAN", 27},   {"ARCTAN", 27}, {"DEG", 28},
    {"RAD", 29},   {"ABS", 30},
};

// Null when there is no list. SetStoredList and Reset only change the pointer; DisposeStored is
// what frees the list.
Buffer::BufferEntry* gStored = nullptr;
bool gInitialised = false;

// Copies text as data, not as a format, cut to high characters plus the terminator. A null buffer
// or a high of -1 makes it do nothing, so callers may pass no error buffer.
void Put(char* out, int32_t high, const char* text) {
  if (out && high >= 0) std::snprintf(out, size_t(high) + 1, "%s", text);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool EndsName(char c) { return c == 0 || std::strchr("\t %&()*+-/<=>[]^{};", c) != nullptr; }

// A 32-bit operand of the bit operations by the program's rounding rule; false where that
// rounding has no 32-bit result (NaN, infinities, magnitudes of 2^31 and more).
bool BitOperand(double x, int32_t& out) {
  if (!(std::fabs(x) < 2147483648.0)) return false;
  // Halves go up: 2.5 becomes 3 and -2.5 becomes -2, whereas ROUND gives -3.
  const double r = x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.49999999);
  // 2147483647.5 passes the first test but rounds to 2147483648, which int32_t cannot hold.
  if (r > 2147483647.0 || r < -2147483648.0) return false;
  out = int32_t(r);
  return true;
}

// False means there is no result, which callers report as "Illegal operation"; only the bit
// operations and an unknown code end so. A division by zero is not refused: it gives an infinity
// or NaN and the evaluation goes on.
bool Combine(uint8_t op, double a, double b, double& out) {
  int32_t ia = 0, ib = 0;
  switch (op) {
    case kPlus: out = a + b; return true;
    case kMinus: out = a - b; return true;
    case kTimes: out = a * b; return true;
    case kDivide: out = a / b; return true;
    // Measured from the nearest multiple, so it can be negative: 7 % 4 is -1, as 7 / 4 = 1.75
    // rounds to 2.
    case kRemainder: out = std::remainder(a, b); return true;
    case kPower: out = b == 0 ? 1.0 : std::pow(a, b); return true;
    case kGreater: out = a > b ? 1 : 0; return true;
    case kLess: out = a < b ? 1 : 0; return true;
    case kEqual: out = a == b ? 1 : 0; return true;
    case kAnd: case kNor: case kOr: case kXor: {
      if (!BitOperand(a, ia) || !BitOperand(b, ib)) return false;
      const uint32_t ua = uint32_t(ia), ub = uint32_t(ib);
      // kNor clears in a the bits that are set in b: 7 NOR 2 is 5. The result is read as unsigned,
      // so -1 OR 0 gives 4294967295, which is too large to be an operand of a further bit
      // operation.
      const uint32_t r = op == kAnd ? ua & ub : op == kNor ? ua & ~ub : op == kOr ? ua | ub : ua ^ ub;
      out = double(r);
      return true;
    }
    default: return false;
  }
}

double Apply(uint8_t function, double x) {
  switch (function) {
    case 14: return std::exp(x);
    case 15: return std::log(x);
    case 16: return std::log10(x);
    case 17: return std::sqrt(x);
    case 18: return std::floor(x);
    case 19: return std::ceil(x);
    case 20: return std::round(x);
    case 21: return std::trunc(x);
    case 22: return std::sin(x);
    case 23: return std::cos(x);
    case 24: return std::tan(x);
    case 25: return std::asin(x);
    case 26: return std::acos(x);
    case 27: return std::atan(x);
    case 28: return x / kDegree;
    case 29: return x * kDegree;
    case 30: return std::fabs(x);
    default: return x;
  }
}

// Per thread, so that a syntax check on one thread does not turn RANDOM into 0.5 for an evaluation
// on another.
thread_local bool tCheckingSyntax = false;

// The kind decides what a step's a and b mean: registers for negate, apply and combine, a
// variable's slot in a for kVariableStep, a slot and an index into m_arrays for kArrayStep.
// kDroppedStep exists only until Compile erases it.
enum StepKind : uint8_t { kConstStep, kVariableStep, kRandomStep, kLookupStep, kCombineStep, kApplyStep, kResolverStep, kNegateStep,
                       kArrayStep, kDroppedStep };

}  // namespace

// Keeps the steps of one evaluation as a program of registers; register 0 holds the 0 every
// fresh token starts with.
class Recorder {
 public:
  Recorder(Program& p, const char* const* variables, int32_t count, const double* values, ArraySource arrays,
           void* context)
      : m_p(p), m_variables(variables), m_count(count), m_values(values), m_arrays(arrays), m_context(context) {
    m_fixed.push_back(true);  // register 0: the 0 of a fresh token
  }
  // Each step that yields a value gets a new register, so none is written twice in a program, and
  // m_fixed grows together with m_registers. RunColumns relies on this when it fills the constants
  // once for all blocks.
  int32_t add(Program::Step s, bool fixed = false) {
    s.dst = m_p.m_registers++;
    m_p.m_steps.push_back(s);
    m_fixed.push_back(fixed);
    return s.dst;
  }
  int32_t constant(double v) { return add(step(kConstStep, 0, 0, 0, v), true); }
  int32_t unary(StepKind kind, uint8_t code, int32_t a) {
    // Of the kinds passed here, only these two compute from register a. A variable's a is a slot,
    // and a random step names register 0, which is fixed though the number drawn is not.
    const bool fixed = (kind == kNegateStep || kind == kApplyStep) && m_fixed[size_t(a)];
    return add(step(kind, code, a, 0, 0), fixed);
  }
  int32_t combine(uint8_t op, int32_t a, int32_t b) {
    return add(step(kCombineStep, op, a, b, 0), m_fixed[size_t(a)] && m_fixed[size_t(b)]);
  }
  // The slot of a point variable, -1 when the name is not one.
  int32_t variable(const char* name) const {
    for (int32_t k = 0; k < m_count; ++k)
      if (std::strcmp(name, m_variables[k]) == 0) return k;
    return -1;
  }
  double value(int32_t slot) const { return m_values[slot]; }
  // Returns the index of the lookup's step.
  int32_t lookup(const char* name, double handed, int32_t before, int32_t after, bool isValue, int32_t* reg) {
    // Keeps the value handed to the resolver and the text positions before and after its answer,
    // so that Run can ask the same question and notice a different answer.
    Program::Step s = step(kLookupStep, 0, 0, 0, handed);
    s.before = before;
    s.after = after;
    s.isValue = isValue;
    std::memcpy(s.name, name, sizeof s.name);
    if (isValue) {
      *reg = add(s);
    } else {
      s.dst = 0;
      m_p.m_steps.push_back(s);
    }
    return int32_t(m_p.m_steps.size()) - 1;
  }
  // argument: the value of register a at this point; lookupStep: the step of the name's lookup.
  int32_t resolverFunction(const char* name, int32_t a, double argument, int32_t lookupStep) {
    ArrayAnswer answer;
    if (m_arrays && m_fixed[size_t(a)] && lookupStep >= 0 && m_arrays(name, argument, &answer, m_context) &&
        answer.samples && answer.count >= 0 && answer.indexSlot >= 0 && answer.indexSlot < m_count) {
      // The array answers the lookup of the name as well: it is no longer asked at each point.
      m_p.m_steps[size_t(lookupStep)].kind = kDroppedStep;
      m_p.m_arrays.push_back(answer);
      return add(step(kArrayStep, 0, answer.indexSlot, int32_t(m_p.m_arrays.size()) - 1, 0));
    }
    Program::Step s = step(kResolverStep, 0, a, 0, 0);
    std::memcpy(s.name, name, sizeof s.name);
    return add(s);
  }

 private:
  static Program::Step step(StepKind kind, uint8_t code, int32_t a, int32_t b, double v) {
    Program::Step s{};
    s.kind = kind;
    s.code = code;
    s.a = a;
    s.b = b;
    s.constant = v;
    return s;
  }
  Program& m_p;
  const char* const* m_variables;
  int32_t m_count;
  const double* m_values;
  ArraySource m_arrays;
  void* m_context;
  std::vector<bool> m_fixed;  // by register: the same value at every point
};

namespace {

// Holds the state of one evaluation. run() counts on the initial values of the members, so each
// text needs a new Evaluator.
class Evaluator {
 public:
  Evaluator(const char* text, int32_t high, Resolver resolver, void* context, char* err, int32_t errHigh,
            Recorder* recorder = nullptr)
      : m_text(text), m_high(high), m_resolver(resolver), m_context(context), m_err(err), m_errHigh(errHigh),
        m_rec(recorder) {}
  // The register of the result, after a true run with a recorder.
  int32_t resultRegister() const { return m_tokens[0].reg; }

  // Takes one element of the text per turn. Each step leaves m_pos on the last character it used
  // and the increment at the end moves past it; on failure, m_pos is the position reported.
  bool run(int32_t start, double& result, int32_t& position) {
    Token& t0 = m_tokens[0];
    t0 = Token{0.0, 0, 0, {0}, kPlus, kNoFunction, false, 0, -1};
    m_pos = start;
    for (;;) {
      // The text needs its NUL or ';' no later than m_high: "12" with a high of 1 fails here, with
      // a high of 2 it gives 12.
      if (m_pos > m_high) return fail("String overflow", position);
      m_stepOp = kPlus;
      m_stepPriority = 2;
      const char c = m_text[m_pos];
      bool ok = true;
      if (c == 0 || c == ';') {
        // A function name at the end would otherwise be applied to the empty operand 0.
        if (m_afterFunction) return fail("Error parsing", position);
        if (!end()) return failed(position);
        // end() has gathered the result in token 0. An empty text arrives here too and gives 0.
        result = m_tokens[0].value;
        position = m_pos;
        return true;
      } else if (c == ' ' || c == '\t') {
      } else if (m_afterFunction && c != '(' && c != '[' && c != '{') {
        // A function takes its argument in brackets; "2*sin 3" would otherwise lose the sine.
        m_message = "Error parsing";
        ok = false;
      } else if (std::strchr("+-*/%^&><=", c)) {
        static const char kChars[] = "+-*/%^&><=";
        static const uint8_t kCodes[] = {kPlus, kMinus, kTimes, kDivide, kRemainder, kPower, kAnd, kGreater, kLess, kEqual};
        static const int32_t kPriorities[] = {2, 2, 3, 3, 3, 4, 0, 1, 1, 1};
        // c cannot be NUL here, since the first branch took it; strchr would find the terminator
        // and k would point past the tables.
        const auto k = size_t(std::strchr(kChars, c) - kChars);
        ok = operatorStep(kCodes[k], kPriorities[k]);
      } else if (c == '(' || c == '[' || c == '{') {
        m_afterFunction = false;
        // Each open bracket has a token of its own, so m_depth never exceeds m_current and the
        // limit on tokens also keeps this push inside m_stack.
        m_stack[m_depth++] = c;
        m_afterOperand = m_expectOperand = true;
        ok = newToken();
      } else if (c == ')' || c == ']' || c == '}') {
        ok = closeStep(c);
      } else if (c >= '0' && c <= '9') {
        ok = numberStep();
      } else if (IsLetter(c)) {
        ok = nameStep();
      } else {
        m_message = "Illegal character";
        ok = false;
      }
      if (!ok) return failed(position);
      ++m_pos;
    }
  }

 private:
  bool fail(const char* message, int32_t& position) {
    m_message = message;
    return failed(position);
  }
  bool failed(int32_t& position) {
    if (m_message) Put(m_err, m_errHigh, m_message);
    position = m_pos;
    return false;
  }
  bool error(const char* message) {
    m_message = message;
    return false;
  }

  Token& current() { return m_tokens[m_current]; }

  bool newToken() {
    if (m_current + 1 >= kMaxTokens) return error("Too many tokens");
    ++m_current;
    current() = Token{0.0, m_depth, m_stepPriority, {0}, m_stepOp, kNoFunction, false, 0, -1};
    return true;
  }

  bool operatorStep(uint8_t code, int32_t priority) {
    // m_afterOperand is also true at the start and after an opening bracket, so a sign is accepted
    // there, as in (-3). Two operators in a row, as in 2*-3, are refused.
    if (!m_afterOperand) return error("Error parsing");
    current().op = code;
    current().priority = priority;
    m_afterOperand = false;
    m_expectOperand = true;
    return true;
  }

  // Turns 5-3 into 5 + -3. The first token of a run has no left neighbour to be subtracted from,
  // so its minus can live only in the value. Changing op to plus prevents a second negation when
  // the token is reduced again.
  void signRule(Token& t) {
    if (t.op == kMinus) {
      t.value = -t.value;
      if (m_rec) t.reg = m_rec->unary(kNegateStep, 0, t.reg);
      t.op = kPlus;
    }
  }

  // A constant operand.
  bool operand(double value) { return operand(value, m_rec ? m_rec->constant(value) : 0); }

  bool operand(double value, int32_t reg) {
    if (!m_expectOperand) return error("Error parsing");
    Token& t = current();
    t.value = value;
    t.reg = reg;
    t.hasValue = true;
    signRule(t);
    m_expectOperand = false;
    m_afterOperand = true;
    // The next token is opened at once, as a plus until operatorStep() changes it; closeStep() and
    // end() drop the last, empty one.
    return newToken();
  }

  bool numberStep() {
    int32_t pos = m_pos, length = 0;
    double value = 0;
    if (!ParseReal(m_text, m_high + 1, &pos, &length, true, &value)) return error("Error encoding");
    m_pos = pos - 1;
    return operand(value);
  }

  bool nameStep() {
    char name[kNameHigh + 2] = {0};
    int32_t n = 0;
    int32_t p = m_pos;
    for (;;) {
      if (n <= kNameHigh) name[n] = Upper(m_text[p]);
      ++n;
      if (p + 1 > m_high || EndsName(m_text[p + 1])) break;
      ++p;
    }
    m_pos = p;
    if (n > kNameHigh) return error("String overflow");
    name[n] = 0;
    // Kept in the token because reduce() gives the name to the resolver again once the bracket
    // closes.
    std::memcpy(current().name, name, sizeof name);
    // The order decides who owns a name: built-in functions, word operators, constants and RANDOM
    // come first, then the recorder's variables and last the resolver, so neither of these two can
    // redefine PI.
    for (const Named& f : kFunctions)
      if (std::strcmp(name, f.name) == 0) {
        if (!m_expectOperand) return error("Error parsing");
        current().function = f.code;
        m_afterOperand = false;
        m_afterFunction = true;
        return true;
      }
    if (std::strcmp(name, "NOR") == 0) return operatorStep(kNor, 0);
    if (std::strcmp(name, "OR") == 0) return operatorStep(kOr, 0);
    if (std::strcmp(name, "XOR") == 0) return operatorStep(kXor, 0);
    if (std::strcmp(name, "E") == 0) return operand(2.718281828459045);
    if (std::strcmp(name, "PI") == 0) return operand(3.141592653589793);
    if (std::strcmp(name, "INF") == 0) return operand(std::numeric_limits<double>::infinity());
    if (std::strcmp(name, "NAN") == 0) return operand(kNaN);
    // A syntax check runs on a window's thread: it must neither touch the core's generator
    // nor move the sequence that Reset makes repeatable.
    if (std::strcmp(name, "RANDOM") == 0) {
      if (tCheckingSyntax) return operand(0.5);
      const double r = Random::Uniform();
      return operand(r, m_rec ? m_rec->unary(kRandomStep, 0, 0) : 0);
    }
    if (m_rec) {
      const int32_t slot = m_rec->variable(name);
      if (slot >= 0) return operand(m_rec->value(slot), m_rec->unary(kVariableStep, 0, slot));
    }
    bool isValue = false;
    const double handed = current().value;
    double value = handed;
    const int32_t before = m_pos;
    m_resolverText[0] = 0;
    // The resolver gets the text itself and may read on by moving m_pos, which it must leave on
    // the last character it used. It answers with a value or, with isValue false, declares the
    // name a function whose argument follows in brackets.
    if (!m_resolver(true, name, kNameHigh, m_text, m_high, &m_pos, kNaN, &isValue, &value, m_resolverText,
                    int32_t(sizeof m_resolverText) - 1, m_context))
      return error(m_resolverText);
    int32_t reg = 0, lookupStep = -1;
    if (m_rec) lookupStep = m_rec->lookup(name, handed, before, m_pos, isValue, &reg);
    if (isValue) return operand(value, reg);
    if (!m_expectOperand) return error("Error parsing");
    current().function = kResolverFunction;
    current().lookup = lookupStep;
    m_afterOperand = false;
    m_afterFunction = true;
    return true;
  }

  bool closeStep(char c) {
    if (m_depth == 0) return error("Error brackets");
    if (!m_afterOperand) return error("Error parsing");
    const char open = m_stack[m_depth - 1];
    if ((open == '(' && c != ')') || (open == '[' && c != ']') || (open == '{' && c != '}'))
      return error("Error bracket mismatch");
    // An empty bracket passes the test above because the opening bracket set m_afterOperand. It
    // shows here, as the token before the current one is then the one still waiting for the
    // bracket's value.
    if (m_current == 0 || !m_tokens[m_current - 1].hasValue) return error("Error empty bracket");
    --m_current;
    if (!reduce()) return false;
    // Lowered before newToken(), which gives the new token m_depth as its level.
    --m_depth;
    m_expectOperand = false;
    m_afterOperand = true;
    return newToken();
  }

  bool end() {
    if (m_depth > 0) return error("Error brackets");
    if (m_current > 0) --m_current;
    return reduce();
  }

  // Reduces the run of tokens that ends at the current one into the token before the run.
  bool reduce() {
    // The run goes back from the last operand over tokens of its level. At the end of the text j
    // reaches 0, since token 0 has level 0; within a bracket it stops behind the token that waits
    // for the result.
    const int32_t i = m_current;
    int32_t j = i;
    while (j > 0 && m_tokens[j - 1].level >= m_tokens[i].level) --j;
    int32_t last = i;
    // One pass for each priority, from 4 down to 0. In 1+2*3, pass 3 puts 2*3 = 6 into the token
    // of +2 and pass 2 makes 1+6 = 7. Equal priorities go from left to right, so 2^3^2 is 8^2 =
    // 64.
    for (int32_t pass = 4; pass >= 0; --pass) {
      int32_t k = j + 1;
      while (k <= last) {
        Token& t = m_tokens[k];
        if (t.priority < pass) {
          ++k;
          continue;
        }
        Token& before = m_tokens[k - 1];
        double r = 0;
        if (!Combine(t.op, before.value, t.value, r)) return error("Illegal operation");
        before.value = r;
        if (m_rec) before.reg = m_rec->combine(t.op, before.reg, t.reg);
        before.hasValue = true;
        for (int32_t m = k; m < last; ++m) m_tokens[m] = m_tokens[m + 1];
        --last;
      }
    }
    if (j > 0) {
      m_tokens[j - 1].value = m_tokens[j].value;
      m_tokens[j - 1].reg = m_tokens[j].reg;
      m_current = j - 1;
    } else {
      m_current = 0;
    }
    Token& t = current();
    if (t.function == kResolverFunction) {
      bool isValue = false;
      int32_t scratch = 0;
      double value = t.value;
      m_resolverText[0] = 0;
      if (!m_resolver(false, t.name, kNameHigh, "", 0, &scratch, t.value, &isValue, &value, m_resolverText,
                      int32_t(sizeof m_resolverText) - 1, m_context))
        return error(m_resolverText);
      // Must run before t.value is overwritten, since the recorder needs the argument and not the
      // answer.
      if (m_rec) t.reg = m_rec->resolverFunction(t.name, t.reg, t.value, t.lookup);
      t.value = value;
    } else if (t.function != kNoFunction) {
      t.value = Apply(t.function, t.value);
      if (m_rec) t.reg = m_rec->unary(kApplyStep, t.function, t.reg);
    }
    t.hasValue = true;
    // A token can be reduced twice: SQRT(4) is applied at its bracket, and token 0 comes through
    // here again at the end. Clearing the function keeps a second root from being taken. The sign
    // follows the function, so -SQRT(4) is -2.
    t.function = kNoFunction;
    signRule(t);
    return true;
  }

  const char* m_text;
  int32_t m_high;
  Resolver m_resolver;
  void* m_context;
  char* m_err;
  int32_t m_errHigh;
  const char* m_message = nullptr;
  char m_resolverText[256] = {0};
  Token m_tokens[kMaxTokens];
  char m_stack[kMaxTokens] = {0};
  int32_t m_current = 0;
  int32_t m_depth = 0;
  int32_t m_pos = 0;
  uint8_t m_stepOp = kPlus;
  int32_t m_stepPriority = 2;
  bool m_afterOperand = true;
  bool m_expectOperand = true;
  bool m_afterFunction = false;   // a function's name was read: its bracket must come next
  Recorder* m_rec;
};

// Answers each name as the value 0. run() accepts a bracket straight after a value, so both X and
// TR[1] pass a syntax check without it being known which names are functions.
bool AnyName(bool lookup, const char*, int32_t, const char*, int32_t, int32_t*, double, bool* isValue, double* value,
             char*, int32_t, void*) {
  *isValue = lookup;
  *value = 0;
  return true;
}

int32_t Length(const char* text, int32_t high) {
  int32_t n = 0;
  while (n <= high && text[n]) ++n;
  return n;
}

// The key without trailing blanks and tabs; 0 when it is empty.
int32_t KeyLength(const char* key, int32_t keyHigh) {
  int32_t n = key ? Length(key, keyHigh) : 0;
  while (n > 0 && (key[n - 1] == ' ' || key[n - 1] == '\t')) --n;
  return n;
}

// Accepts whole words only, in either case: the key @gain finds "@GAIN 2" but not "@GAIN2 5".
bool Matches(const char* entry, const char* key, int32_t n) {
  for (int32_t k = 0; k < n; ++k)
    if (entry[k] == 0 || Upper(entry[k]) != Upper(key[k])) return false;
  const char next = entry[n];
  return next == 0 || next == ' ' || next == '\t' || next == ';';
}

// Builds "key equation" cut to what one line of the equations file holds.
void Join(const char* key, int32_t keyLength, const char* text, int32_t textHigh, char (&line)[kEntryHigh + 2]) {
  const int32_t textLength = text ? Length(text, textHigh) : 0;
  std::snprintf(line, sizeof line, "%.*s %.*s", int(keyLength), key, int(textLength), text ? text : "");
}

}  // namespace

bool UnknownToken(bool, const char*, int32_t, const char*, int32_t, int32_t*, double, bool* isValue, double*,
                  char* err, int32_t errHigh, void*) {
  if (isValue) *isValue = false;
  Put(err, errHigh, "Unknown token");
  return false;
}

namespace {

// Evaluate, keeping its steps in recorder when there is one; used names the text read (the
// stored equation's when the text names one) and its high index.
bool EvaluateText(const char* text, int32_t textHigh, double* result, char* err, int32_t errHigh,
                  int32_t* position, Resolver resolver, void* context, Recorder* recorder, std::string* used,
                  int32_t* usedHigh, int32_t* resultRegister) {
  double value = kNaN;
  int32_t pos = 0;
  // Set before anything can fail, so a false return leaves NaN in result.
  if (result) *result = kNaN;
  if (err && errHigh >= 0) err[0] = 0;
  if (position) *position = 0;
  if (!text) text = "";
  if (!resolver) resolver = &UnknownToken;
  int32_t start = 0;
  while (start <= textHigh && text[start] == ' ') ++start;
  bool ok = false;
  if (start <= textHigh && text[start] == '@') {
    char stored[kStoredHigh + 1] = {0};
    // The whole text is the key, so @A+1 looks for an entry of that name and does not add 1 to @A.
    if (FindStored(text, textHigh, stored, kStoredHigh) == 0) {
      Put(err, errHigh, "Equation not found");
      pos = start;
    } else {
      Evaluator e(stored, kStoredHigh, resolver, context, err, errHigh, recorder);
      // From here pos counts within the stored text, not the caller's. A stored text that itself
      // begins with '@' fails with "Illegal character", so references do not nest.
      ok = e.run(0, value, pos);
      if (recorder) {
        used->assign(stored, size_t(kStoredHigh) + 1);
        *usedHigh = kStoredHigh;
        *resultRegister = e.resultRegister();
      }
    }
  } else {
    Evaluator e(text, textHigh, resolver, context, err, errHigh, recorder);
    ok = e.run(start, value, pos);
    if (recorder) {
      // The resolver may read the text up to its high index; a text ends at its first NUL.
      used->assign(size_t(std::max(textHigh, 0)) + 1, '\0');
      for (int32_t k = 0; k <= textHigh && text[k]; ++k) (*used)[size_t(k)] = text[k];
      *usedHigh = textHigh;
      *resultRegister = e.resultRegister();
    }
  }
  if (position) *position = pos;
  if (ok && result) *result = value;
  return ok;
}

}  // namespace

bool Evaluate(const char* text, int32_t textHigh, double* result, char* err, int32_t errHigh, int32_t* position,
              Resolver resolver, void* context) {
  return EvaluateText(text, textHigh, result, err, errHigh, position, resolver, context, nullptr, nullptr, nullptr,
                      nullptr);
}

// Evaluates the text once with the values of one point and records the steps on the way, so result
// already holds that point's answer. A false return leaves the program neither usable nor pure.
bool Program::Compile(const char* text, int32_t textHigh, const char* const* variables, int32_t variableCount,
                      const double* values, double* result, char* err, int32_t errHigh, int32_t* position,
                      Resolver resolver, void* context, ArraySource arrays) {
  m_steps.clear();
  m_arrays.clear();
  m_registers = 1;
  m_result = 0;
  m_variables = variableCount;
  m_usable = m_pure = false;
  if (!resolver) resolver = &UnknownToken;
  Recorder recorder(*this, variables, variableCount, values, arrays, context);
  if (!EvaluateText(text, textHigh, result, err, errHigh, position, resolver, context, &recorder, &m_text, &m_high,
                    &m_result))
    return false;
  // Erased only after the recording, because tokens refer to lookup steps by their index in
  // m_steps.
  m_steps.erase(std::remove_if(m_steps.begin(), m_steps.end(), [](const Step& s) { return s.kind == kDroppedStep; }),
                m_steps.end());
  bool random = false, asks = false;
  for (const Step& s : m_steps) {
    random = random || s.kind == kRandomStep;
    asks = asks || s.kind == kLookupStep || s.kind == kResolverStep;
  }
  // A point the resolver answers otherwise is evaluated again from its text, which would
  // draw its random numbers a second time.
  m_usable = !(random && asks);
  m_pure = !random && !asks;
  return true;
}

namespace {

// The array's sample at a point whose index variable is `index`, as the resolver answers it.
inline bool ArraySample(const ArrayAnswer& array, double index, double& out) {
  // With first 1 and count 3, index 0 gives 0.0, indices 1 to 3 give samples[0] to samples[2], and
  // index 4 returns false, which callers report with the array's overflow message.
  const int64_t k = int64_t(index) - array.first;
  if (k < 0) {
    out = 0.0;
    return true;
  }
  if (k >= array.count) return false;
  out = array.samples[k];
  return true;
}

}  // namespace

// In the other kinds, a is not a slot, so an equal number there says nothing about the variable.
bool Program::UsesVariable(int32_t slot) const {
  for (const Step& s : m_steps)
    if ((s.kind == kVariableStep || s.kind == kArrayStep) && s.a == slot) return true;
  return false;
}

// Replays the steps for one point; values must be in the order of the variables given to Compile.
// kFailed puts NaN into result and a message into err, while kDiverged leaves result alone, and
// the point has to be evaluated from its text.
Program::RunResult Program::Run(const double* values, double* result, char* err, int32_t errHigh, Resolver resolver,
                                void* context) const {
  if (err && errHigh >= 0) err[0] = 0;
  if (!resolver) resolver = &UnknownToken;
  // Up to 64 registers stay on the stack, which spares an allocation at each point.
  double stackRegisters[64];
  std::vector<double> heapRegisters;
  double* r = stackRegisters;
  if (m_registers > 64) {
    heapRegisters.resize(size_t(m_registers));
    r = heapRegisters.data();
  }
  r[0] = 0.0;
  char message[256];
  for (const Step& s : m_steps) {
    switch (s.kind) {
      case kConstStep: r[s.dst] = s.constant; break;
      case kVariableStep: r[s.dst] = values[s.a]; break;
      case kRandomStep: r[s.dst] = Random::Uniform(); break;
      case kNegateStep: r[s.dst] = -r[s.a]; break;
      case kApplyStep: r[s.dst] = Apply(s.code, r[s.a]); break;
      case kCombineStep:
        if (!Combine(s.code, r[s.a], r[s.b], r[s.dst])) {
          Put(err, errHigh, "Illegal operation");
          if (result) *result = kNaN;
          return kFailed;
        }
        break;
      case kArrayStep: {
        const ArrayAnswer& array = m_arrays[size_t(s.b)];
        if (!ArraySample(array, values[s.a], r[s.dst])) {
          Put(err, errHigh, array.overflow);
          if (result) *result = kNaN;
          return kFailed;
        }
        break;
      }
      case kLookupStep: {
        bool isValue = false;
        double value = s.constant;
        int32_t pos = s.before;
        message[0] = 0;
        if (!resolver(true, s.name, kNameHigh, m_text.data(), m_high, &pos, kNaN, &isValue, &value, message,
                      int32_t(sizeof message) - 1, context)) {
          Put(err, errHigh, message);
          if (result) *result = kNaN;
          return kFailed;
        }
        // The recorded steps fit only the same kind of answer over the same stretch of text. If a
        // name was a value while recording and is a function now, the steps after it no longer
        // apply.
        if (isValue != s.isValue || pos != s.after) return kDiverged;
        if (isValue) r[s.dst] = value;
        break;
      }
      case kResolverStep: {
        bool isValue = false;
        int32_t scratch = 0;
        double value = r[s.a];
        message[0] = 0;
        if (!resolver(false, s.name, kNameHigh, "", 0, &scratch, r[s.a], &isValue, &value, message,
                      int32_t(sizeof message) - 1, context)) {
          Put(err, errHigh, message);
          if (result) *result = kNaN;
          return kFailed;
        }
        r[s.dst] = value;
        break;
      }
      default: return kDiverged;
    }
  }
  if (result) *result = r[m_result];
  return kDone;
}

bool Program::RunColumns(const double* const* columns, int32_t count, double* out, char* err,
                         int32_t errHigh) const {
  if (err && errHigh >= 0) err[0] = 0;
  // A program that is not pure returns false with err empty; a pure one with no points succeeds
  // without touching out.
  if (!m_pure || count <= 0) return m_pure;
  // Runs the steps over blocks of points: each step is one plain loop the compiler can keep
  // in registers, with the same operations in the same order as a point's evaluation.
  constexpr int32_t kBlock = 512;
  const size_t registers = static_cast<size_t>(m_registers);
  std::vector<double> store(registers * kBlock);
  // in[k] is where register k is read in the current block, own[k] its 512 values in store. They
  // differ for a variable, read straight from the caller's column, and for a computed result,
  // written into out.
  std::vector<const double*> in(registers);
  std::vector<double*> own(registers);
  for (int32_t k = 0; k < m_registers; ++k) own[size_t(k)] = store.data() + size_t(k) * kBlock;
  for (int32_t i = 0; i < kBlock; ++i) own[0][i] = 0.0;
  for (int32_t k = 0; k < m_registers; ++k) in[size_t(k)] = own[size_t(k)];
  for (const Step& s : m_steps)
    if (s.kind == kConstStep)
      for (int32_t i = 0; i < kBlock; ++i) own[size_t(s.dst)][i] = s.constant;
  for (int32_t first = 0; first < count; first += kBlock) {
    const int32_t n = std::min(kBlock, count - first);
    for (const Step& s : m_steps) {
      // The step that gives the result writes it where the caller wants it.
      double* d = s.dst == m_result ? out + first : own[size_t(s.dst)];
      if (s.kind != kConstStep && s.kind != kVariableStep) in[size_t(s.dst)] = d;
      // Only the steps that read registers name them in a and b: a variable step's a is a
      // column, and a one-operand step's b is unused.
      const bool reads = s.kind == kNegateStep || s.kind == kApplyStep || s.kind == kCombineStep;
      const double* a = reads ? in[size_t(s.a)] : nullptr;
      const double* b = s.kind == kCombineStep ? in[size_t(s.b)] : nullptr;
      switch (s.kind) {
        case kConstStep: break;
        case kVariableStep: in[size_t(s.dst)] = columns[s.a] + first; break;
        case kArrayStep: {
          const ArrayAnswer& array = m_arrays[size_t(s.b)];
          const double* index = columns[s.a] + first;
          // Points one after the other inside the array (the usual case) read a run of samples.
          const double start = index[0];
          bool consecutive = true;
          for (int32_t i = 0; i < n; ++i) consecutive &= index[i] == start + double(i);
          // Tests both ends of the run, so the copy stays inside the array. With first 1 and 1000
          // samples, points 1 to 1000 come as blocks of 512 and 488; the second starts at 513,
          // reads from samples[512] and ends at offset 999.
          if (consecutive && start - double(array.first) >= 0 &&
              start + double(n - 1) - double(array.first) < double(array.count)) {
            VecFloatToDouble(array.samples + (int64_t(start) - array.first), d, n);
            break;
          }
          for (int32_t i = 0; i < n; ++i)
            if (!ArraySample(array, index[i], d[i])) {
              Put(err, errHigh, array.overflow);
              return false;
            }
          break;
        }
        case kNegateStep: for (int32_t i = 0; i < n; ++i) d[i] = -a[i]; break;
        case kApplyStep:
          switch (s.code) {
            case 14: for (int32_t i = 0; i < n; ++i) d[i] = std::exp(a[i]); break;
            default: for (int32_t i = 0; i < n; ++i) d[i] = Apply(s.code, a[i]); break;
          }
          break;
        case kCombineStep:
          // These four loops must compute what Combine does, or a column would differ from the
          // same points given to Run.
          switch (s.code) {
            case kPlus: for (int32_t i = 0; i < n; ++i) d[i] = a[i] + b[i]; break;
            case kMinus: for (int32_t i = 0; i < n; ++i) d[i] = a[i] - b[i]; break;
            case kTimes: for (int32_t i = 0; i < n; ++i) d[i] = a[i] * b[i]; break;
            case kDivide: for (int32_t i = 0; i < n; ++i) d[i] = a[i] / b[i]; break;
            default:
              for (int32_t i = 0; i < n; ++i)
                if (!Combine(s.code, a[i], b[i], d[i])) {
                  Put(err, errHigh, "Illegal operation");
                  return false;
                }
          }
          break;
        default: return false;
      }
    }
    // If the whole equation is a constant, a variable or empty, no step has written to out, so the
    // block is copied here.
    const double* result = in[size_t(m_result)];
    if (result != out + first)
      for (int32_t i = 0; i < n; ++i) out[first + i] = result[i];
  }
  return true;
}

bool CheckSyntax(const char* text, int32_t textHigh, char* err, int32_t errHigh, int32_t* position) {
  // Windows check what is typed on their own thread: a stored equation's name is not looked
  // up there, since the list belongs to the core thread.
  if (err && errHigh >= 0) err[0] = 0;
  if (position) *position = 0;
  int32_t start = 0;
  while (text && start <= textHigh && text[start] == ' ') ++start;
  if (text && start <= textHigh && text[start] == '@') return true;
  double v = 0;
  tCheckingSyntax = true;
  // With AnyName only the form is checked; a name nobody knows is reported by a real evaluation.
  const bool ok = Evaluate(text, textHigh, &v, err, errHigh, position, &AnyName, nullptr);
  tCheckingSyntax = false;
  return ok;
}

// Copies the content of the bracket that follows *position, without the bracket itself, and leaves
// *position on the closing one, where a resolver called from nameStep() has to stop. For
// "TR[I+(2)]" and position 1, out becomes "I+(2)" and the position 8.
bool ReadBracket(const char* text, int32_t textHigh, int32_t* position, char* out, int32_t outHigh, char* err,
                 int32_t errHigh) {
  int32_t p = *position + 1;
  while (p <= textHigh && text[p] == ' ') ++p;
  const char open = p <= textHigh ? text[p] : 0;
  const char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : 0;
  if (!close) {
    *position = p;
    Put(err, errHigh, "Error brackets");
    return false;
  }
  int32_t depth = 1, n = 0;
  for (++p;; ++p) {
    if (p > textHigh) {
      *position = textHigh;
      Put(err, errHigh, "String overflow");
      return false;
    }
    const char c = text[p];
    if (c == 0) {
      *position = p;
      Put(err, errHigh, "Error brackets");
      return false;
    }
    // Only brackets of the opening kind are counted; others are copied unchecked, so "[a(b]"
    // yields "a(b".
    if (c == open) ++depth;
    if (c == close && --depth == 0) break;
    // Index outHigh is kept for the terminator, so at most outHigh characters fit.
    if (n >= outHigh) {
      *position = p;
      Put(err, errHigh, "String overflow");
      return false;
    }
    out[n++] = c;
  }
  out[n] = 0;
  *position = p;
  if (n == 0) {
    Put(err, errHigh, "Error empty bracket");
    return false;
  }
  return true;
}

Buffer::BufferEntry* StoredList() { return gStored; }
void SetStoredList(Buffer::BufferEntry* list) { gStored = list; }

// Returns the place of the first matching entry, counted from 1, or 0 for none. out is emptied
// first and so stays empty when nothing matches; otherwise it gets what follows the key and its
// blanks.
int32_t FindStored(const char* key, int32_t keyHigh, char* out, int32_t outHigh) {
  if (out && outHigh >= 0) out[0] = 0;
  const int32_t n = KeyLength(key, keyHigh);
  if (!gStored || n == 0) return 0;
  char line[kStoredHigh + 2];
  const int32_t count = StringList::Count(gStored);
  for (int32_t i = 1; i <= count; ++i) {
    StringList::Get(gStored, i, line, kStoredHigh + 1);
    if (!Matches(line, key, n)) continue;
    const char* rest = line + n;
    while (*rest == ' ') ++rest;
    while (*rest == '\t') ++rest;
    Put(out, outHigh, rest);
    return i;
  }
  return 0;
}

// The companion is a second entry under the same key with '#' as its first character: @GAIN has
// #GAIN. A missing companion leaves its buffer empty, and the equation's place is still returned.
int32_t FindStoredPair(const char* key, int32_t keyHigh, char* equation, int32_t equationHigh, char* companion,
                       int32_t companionHigh) {
  const int32_t at = FindStored(key, keyHigh, equation, equationHigh);
  if (at == 0) return 0;
  char hashKey[kEntryHigh + 2];
  std::snprintf(hashKey, sizeof hashKey, "%.*s", int(KeyLength(key, keyHigh)), key);
  hashKey[0] = '#';
  FindStored(hashKey, kEntryHigh, companion, companionHigh);
  return at;
}

int32_t ReplaceStored(const char* key, int32_t keyHigh, const char* equation, int32_t equationHigh) {
  // A null buffer asks only for the place, without copying the old equation.
  const int32_t at = FindStored(key, keyHigh, nullptr, -1);
  if (at == 0) return 0;
  char line[kEntryHigh + 2];
  Join(key, KeyLength(key, keyHigh), equation, equationHigh, line);
  return StringList::Set(gStored, at, line, kEntryHigh + 1) ? at : 0;
}

// Replaces the equation, then its companion wherever that stands. Without one, a new line goes in
// directly behind the equation: at 3, the companion lands at 4, and 4 is returned. 0 can also mean
// that the equation was replaced but the companion was not.
int32_t ReplaceStoredPair(const char* key, int32_t keyHigh, const char* equation, int32_t equationHigh,
                          const char* companion, int32_t companionHigh) {
  const int32_t at = ReplaceStored(key, keyHigh, equation, equationHigh);
  if (at == 0) return 0;
  const int32_t n = KeyLength(key, keyHigh);
  char hashKey[kEntryHigh + 2];
  std::snprintf(hashKey, sizeof hashKey, "%.*s", int(n), key);
  hashKey[0] = '#';
  const int32_t done = ReplaceStored(hashKey, kEntryHigh, companion, companionHigh);
  if (done > 0) return done;
  if (!StringList::InsertEmpty(gStored, at + 1, 1)) return 0;
  char line[kEntryHigh + 2];
  Join(hashKey, n, companion, companionHigh, line);
  return StringList::Set(gStored, at + 1, line, kEntryHigh + 1) ? at + 1 : 0;
}

// Does not look for an entry with the same key; as FindStored stops at the first match, a
// duplicate added here stays hidden behind it.
bool AppendStored(const char* key, int32_t keyHigh, const char* equation, int32_t equationHigh) {
  const int32_t n = KeyLength(key, keyHigh);
  if (!gStored || n == 0) return false;
  char line[kEntryHigh + 2];
  Join(key, n, equation, equationHigh, line);
  return StringList::Append(gStored, line, kEntryHigh + 1);
}

bool AppendStoredPair(const char* key, int32_t keyHigh, const char* equation, int32_t equationHigh,
                      const char* companion, int32_t companionHigh) {
  if (!AppendStored(key, keyHigh, equation, equationHigh)) return false;
  char hashKey[kEntryHigh + 2];
  std::snprintf(hashKey, sizeof hashKey, "%.*s", int(KeyLength(key, keyHigh)), key);
  hashKey[0] = '#';
  return AppendStored(hashKey, kEntryHigh, companion, companionHigh);
}

// Forgets the list without disposing of it and restarts the random sequence from a fixed seed, so
// that RANDOM repeats its numbers.
void Reset() {
  gStored = nullptr;
  Random::Seed(-2, Random::kRan1);
}

void DisposeStored() {
  if (gStored) Buffer::DisposeEntry(gStored);
  gStored = nullptr;
}

// Later calls return at once, so several users may call it; the flag is not cleared by Reset or
// DisposeStored.
void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Buffer::InitModule();
  StringList::InitModule();
  Random::InitModule();
}

}  // namespace ExprEval
