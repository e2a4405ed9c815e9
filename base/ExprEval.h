#pragma once
// The equation evaluator: one pass over an equation text into a table of at most 100 tokens,
// reduced by operator priority whenever a bracket closes and when the text ends. Numbers with
// SI prefixes, three kinds of brackets, + - * / % ^, the comparisons > < =, the bit operations
// & NOR OR XOR, built-in functions and constants, and "@name" for a stored equation. Every
// other name goes to the caller's resolver with its context record.
//
// Texts are character arrays with their high index (the last index that may be read); a text
// ends at its first NUL. Positions count from 0; callers that show them add 1. Core thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace Buffer {
struct BufferEntry;
}

namespace ExprEval {

constexpr int32_t kNameHigh = 24;     // a name has at most 24 characters
constexpr int32_t kStoredHigh = 1023; // a stored equation's text
constexpr int32_t kMaxTokens = 100;

// The resolver of the names the evaluator does not know.
// lookup: true while the text is read (a name was met), false when a function of the resolver
//   is applied at its closing bracket.
// name/nameHigh: the identifier, upper case. text/textHigh: during lookup the text being read,
//   else an empty text. position: during lookup the index of the name's last character; the
//   resolver may advance it over what it consumed itself.
// argument: NaN during lookup, the bracket's value during evaluation.
// isValue: during lookup, true when the name is an operand whose value is in `value`, false
//   when the name is a function that needs a bracketed argument.
// Returns false with its message in err (at most errHigh characters) when it cannot.
using Resolver = bool (*)(bool lookup, const char* name, int32_t nameHigh, const char* text, int32_t textHigh,
                          int32_t* position, double argument, bool* isValue, double* value, char* err,
                          int32_t errHigh, void* context);

// True with the value in result; false with result NaN, the message in err and in position
// the index where reading stopped. A null resolver is UnknownToken.
bool Evaluate(const char* text, int32_t textHigh, double* result, char* err, int32_t errHigh, int32_t* position,
              Resolver resolver, void* context);

// An equation read once and run for many points with the same results, bit for bit, as
// Evaluate of its text at each point. Compile evaluates the first point, as Evaluate would,
// and keeps the steps that evaluation took; Run repeats them with another point's values.
// The caller's own point variables (names in upper case, in the order of `values`) are read
// from the values handed in instead of being asked of the resolver; the caller's resolver
// must answer those names first, with the same values, so that both ways agree. A function
// the array source answers reads its array; every other name is asked of the resolver again
// at each point, in the order Evaluate asks it.
// A function of the resolver whose value at every point of one run is a sample of one array:
// the sample at (point variable indexSlot) - first, 0 where that lies before the array, and the
// resolver's failure `overflow` where it lies beyond the array's count samples.
struct ArrayAnswer {
  const float* samples = nullptr;
  int32_t count = 0;
  int32_t indexSlot = 0;
  int64_t first = 0;
  char overflow[128] = {0};
};
// Asked while a program is compiled, for a function of the resolver whose argument is the same
// at every point. True when the function (and its name's lookup) answers as the array at every
// point of the run; false lets the resolver be asked at each point.
using ArraySource = bool (*)(const char* name, double argument, ArrayAnswer* answer, void* context);

class Program {
 public:
  // As Evaluate of the first point. After a true return, Usable() says whether Run may be
  // used for further points (false when the steps cannot be repeated exactly, e.g. a random
  // number drawn beside names the resolver answers).
  bool Compile(const char* text, int32_t textHigh, const char* const* variables, int32_t variableCount,
               const double* values, double* result, char* err, int32_t errHigh, int32_t* position,
               Resolver resolver, void* context, ArraySource arrays = nullptr);
  bool Usable() const { return m_usable; }
  // True when the steps read only the point variables and constants: RunColumns may then be
  // used on many points at once.
  bool Pure() const { return m_pure; }
  bool UsesVariable(int32_t slot) const;

  enum RunResult { kDone, kFailed, kDiverged };
  // One point. kFailed with the message in err as Evaluate gives it; kDiverged when the
  // resolver answered a name otherwise than at the first point (the caller evaluates that
  // point's text itself).
  RunResult Run(const double* values, double* result, char* err, int32_t errHigh, Resolver resolver,
                void* context) const;
  // Only for a pure program: count points, columns[slot][k] the value of variable slot at
  // point k (columns of unused variables may be null). False with err on a failed operation.
  bool RunColumns(const double* const* columns, int32_t count, double* out, char* err, int32_t errHigh) const;

  struct Step {
    uint8_t kind;
    uint8_t code;       // operator or function
    int32_t dst, a, b;  // registers; a is the variable slot of a variable step
    double constant;    // a constant's value; for a lookup the value handed to the resolver
    int32_t before, after;  // a lookup's text position before and after the resolver read it
    bool isValue;       // a lookup's answer: an operand (true) or a function of the resolver
    char name[kNameHigh + 2];
  };

 private:
  friend class Recorder;
  std::vector<Step> m_steps;
  std::vector<ArrayAnswer> m_arrays;  // of the array steps, by their b
  std::string m_text;
  int32_t m_high = 0;
  int32_t m_registers = 1;
  int32_t m_result = 0;
  int32_t m_variables = 0;
  bool m_usable = false;
  bool m_pure = false;
};

// The resolver of no context: every name is an "Unknown token".
bool UnknownToken(bool lookup, const char* name, int32_t nameHigh, const char* text, int32_t textHigh,
                  int32_t* position, double argument, bool* isValue, double* value, char* err, int32_t errHigh,
                  void* context);

// Checks the syntax only: every name the evaluator does not know is taken as a value, and a
// stored equation's "@name" is not looked up. Safe on any thread.
bool CheckSyntax(const char* text, int32_t textHigh, char* err, int32_t errHigh, int32_t* position);

// For resolvers: from the character after position, skips blanks and reads the bracketed text
// that follows into out; position ends on the closing bracket.
bool ReadBracket(const char* text, int32_t textHigh, int32_t* position, char* out, int32_t outHigh, char* err,
                 int32_t errHigh);

// The stored-equation list: "@name equation" lines, "#name companion" lines and other lines
// kept as they are. Null while no list exists. The list is the Buffer heap entry
// "ParserEquations" of the string-list kind.
Buffer::BufferEntry* StoredList();
void SetStoredList(Buffer::BufferEntry* list);

// A key is a name with its leading "@" or "#". It matches an entry that begins with it
// (letters without case) and goes on with a blank, a tab, ";" or the end, so that "@Su" never
// finds "@Sum". All return 0 and do nothing without a list. Joined entries are cut to
// kEntryHigh + 1 characters: the equations file ends a line at 1022 characters, so a longer
// one would come back as two lines, and one of exactly 1022 with an empty line after it.
constexpr int32_t kEntryHigh = 1020;
// The 1-based line of the first match with its text after the key (blanks, then tabs
// removed) in out; 0 and an empty out when none matches.
int32_t FindStored(const char* key, int32_t keyHigh, char* out, int32_t outHigh);
int32_t FindStoredPair(const char* key, int32_t keyHigh, char* equation, int32_t equationHigh, char* companion,
                       int32_t companionHigh);
int32_t ReplaceStored(const char* key, int32_t keyHigh, const char* equation, int32_t equationHigh);
int32_t ReplaceStoredPair(const char* key, int32_t keyHigh, const char* equation, int32_t equationHigh,
                          const char* companion, int32_t companionHigh);
bool AppendStored(const char* key, int32_t keyHigh, const char* equation, int32_t equationHigh);
bool AppendStoredPair(const char* key, int32_t keyHigh, const char* equation, int32_t equationHigh,
                      const char* companion, int32_t companionHigh);

// The core's start-up reset: forgets the list (without freeing it) and seeds the random
// generator with a fixed seed, so that RANDOM gives the same numbers at every start.
void Reset();
// The core's teardown: frees the list.
void DisposeStored();
void InitModule();

}  // namespace ExprEval
