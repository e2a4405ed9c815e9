#include "base/ExprEval.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ExprEval {
namespace {

constexpr int32_t kMaxText = 1023;
constexpr int32_t kMaxArgs = 8;
constexpr int32_t kMaxDepth = 64;

struct Builtin {
  const char* name;
  int32_t args;  // 0: a constant
  double (*fn)(double, double);
};

const Builtin kBuiltins[] = {
    {"sqrt", 1, [](double x, double) { return std::sqrt(x); }},
    {"abs", 1, [](double x, double) { return std::fabs(x); }},
    {"exp", 1, [](double x, double) { return std::exp(x); }},
    {"ln", 1, [](double x, double) { return std::log(x); }},
    {"log", 1, [](double x, double) { return std::log10(x); }},
    {"sin", 1, [](double x, double) { return std::sin(x); }},
    {"cos", 1, [](double x, double) { return std::cos(x); }},
    {"tan", 1, [](double x, double) { return std::tan(x); }},
    {"atan", 1, [](double x, double) { return std::atan(x); }},
    {"int", 1, [](double x, double) { return std::trunc(x); }},
    {"min", 2, [](double x, double y) { return std::fmin(x, y); }},
    {"max", 2, [](double x, double y) { return std::fmax(x, y); }},
};

class Parser {
 public:
  Parser(const char* text, int32_t n, bool compute, Resolver resolver, void* context)
      : m_text(text), m_n(n), m_compute(compute), m_resolver(resolver), m_context(context) {}

  bool run(double* result) {
    skip();
    if (m_pos >= m_n) return failAt("Equation not found", 0);
    double v = 0;
    if (!sum(&v)) return false;
    skip();
    if (m_pos < m_n) return m_text[m_pos] == ')' ? fail("Error brackets") : fail("Syntax error");
    *result = v;
    return true;
  }

  std::string error;
  int32_t errorPos = 0;

 private:
  bool fail(const char* message) { return failAt(message, m_pos); }
  bool failAt(const char* message, int32_t pos) {
    if (error.empty()) {
      error = message;
      errorPos = pos;
    }
    return false;
  }
  void skip() {
    while (m_pos < m_n && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
  }
  bool at(char c) {
    skip();
    return m_pos < m_n && m_text[m_pos] == c;
  }

  bool sum(double* v) {
    if (!product(v)) return false;
    while (at('+') || at('-')) {
      const char op = m_text[m_pos++];
      double r = 0;
      if (!product(&r)) return false;
      *v = op == '+' ? *v + r : *v - r;
    }
    return true;
  }
  bool product(double* v) {
    if (!unary(v)) return false;
    while (at('*') || at('/')) {
      const char op = m_text[m_pos++];
      double r = 0;
      if (!unary(&r)) return false;
      *v = op == '*' ? *v * r : *v / r;
    }
    return true;
  }
  bool unary(double* v) {
    if (at('-') || at('+')) {
      const char op = m_text[m_pos++];
      if (!unary(v)) return false;
      if (op == '-') *v = -*v;
      return true;
    }
    return power(v);
  }
  bool power(double* v) {
    if (!primary(v)) return false;
    if (at('^')) {
      ++m_pos;
      double r = 0;
      if (!unary(&r)) return false;  // right-associative: 2^3^2 is 2^9
      *v = std::pow(*v, r);
    }
    return true;
  }
  bool primary(double* v) {
    skip();
    if (m_pos >= m_n) return fail("Unexpected end of equation");
    if (++m_depth > kMaxDepth) return fail("Equation too deeply nested");
    const bool ok = primaryInner(v);
    --m_depth;
    return ok;
  }
  bool primaryInner(double* v) {
    const char c = m_text[m_pos];
    if (c == '(') {
      const int32_t open = m_pos++;
      if (!sum(v)) return false;
      if (!at(')')) return failAt("Error brackets", open);
      ++m_pos;
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number(v);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return name(v);
    if (c == ')') return fail("Error brackets");
    return fail("Syntax error");
  }
  bool number(double* v) {
    const int32_t start = m_pos;
    while (m_pos < m_n && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    if (m_pos < m_n && m_text[m_pos] == '.') ++m_pos;
    while (m_pos < m_n && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    if (m_pos - start == 1 && m_text[start] == '.') return failAt("Syntax error", start);
    if (m_pos < m_n && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
      int32_t p = m_pos + 1;
      if (p < m_n && (m_text[p] == '+' || m_text[p] == '-')) ++p;
      if (p < m_n && std::isdigit(static_cast<unsigned char>(m_text[p]))) {
        while (p < m_n && std::isdigit(static_cast<unsigned char>(m_text[p]))) ++p;
        m_pos = p;
      }
    }
    *v = std::strtod(std::string(m_text + start, size_t(m_pos - start)).c_str(), nullptr);
    return true;
  }
  bool name(double* v) {
    const int32_t start = m_pos;
    while (m_pos < m_n && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
      ++m_pos;
    const std::string id(m_text + start, size_t(m_pos - start));
    double args[kMaxArgs] = {};
    int32_t count = 0;
    bool call = false;
    if (at('(')) {
      call = true;
      const int32_t open = m_pos++;
      if (!at(')')) {
        for (;;) {
          if (count == kMaxArgs) return fail("Too many arguments");
          if (!sum(&args[count++])) return false;
          if (at(',')) {
            ++m_pos;
            continue;
          }
          break;
        }
      }
      if (!at(')')) return failAt("Error brackets", open);
      ++m_pos;
    }
    if (id == "pi" && !call) {
      *v = M_PI;
      return true;
    }
    for (const Builtin& b : kBuiltins) {
      if (id != b.name) continue;
      if (!call || count != b.args) return failAt("Wrong number of arguments", start);
      *v = b.fn(args[0], args[1]);
      return true;
    }
    if (!m_compute) {
      *v = 0;
      return true;
    }
    char message[128] = {};
    if (!m_resolver) return failAt(("Unknown name: " + id).c_str(), start);
    if (!m_resolver(m_context, id.c_str(), args, count, v, message, int32_t(sizeof message))) {
      message[sizeof message - 1] = 0;
      return failAt(message[0] ? message : ("Unknown name: " + id).c_str(), start);
    }
    return true;
  }

  const char* m_text;
  int32_t m_n;
  bool m_compute;
  Resolver m_resolver;
  void* m_context;
  int32_t m_pos = 0;
  int32_t m_depth = 0;
};

void Report(const std::string& message, char* err, int32_t errBound) {
  if (!err || errBound <= 0) return;
  std::snprintf(err, size_t(errBound), "%s", message.c_str());
}

bool Run(const char* text, int32_t bound, bool compute, double* result, char* err, int32_t errBound,
         int32_t* errPos, Resolver resolver, void* context) {
  if (err && errBound > 0) err[0] = 0;
  if (errPos) *errPos = 0;
  int32_t n = 0;
  if (text)
    while ((bound < 0 || n < bound) && text[n]) ++n;
  if (n > kMaxText) {
    Report("String overflow", err, errBound);
    if (errPos) *errPos = kMaxText;
    return false;
  }
  Parser parser(text ? text : "", n, compute, resolver, context);
  double value = 0;
  if (!parser.run(&value)) {
    Report(parser.error, err, errBound);
    if (errPos) *errPos = parser.errorPos;
    return false;
  }
  if (result) *result = value;
  return true;
}

}  // namespace

bool Evaluate(const char* text, int32_t bound, double* result, char* err, int32_t errBound,
              int32_t* errPos, Resolver resolver, void* context) {
  return Run(text, bound, true, result, err, errBound, errPos, resolver, context);
}

bool CheckSyntax(const char* text, int32_t bound, char* err, int32_t errBound, int32_t* errPos) {
  return Run(text, bound, false, nullptr, err, errBound, errPos, nullptr, nullptr);
}

}  // namespace ExprEval
