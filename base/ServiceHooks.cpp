#include "base/ServiceHooks.h"

#include "base/LinkRegister.h"

#include <cstdio>
#include <cstdlib>

namespace ServiceHooks {
namespace {

// Without a notebook window the text entries go to the debug output, the others do nothing.
void PlainLine(const char* text) { std::fprintf(stderr, "%s\n", text ? text : ""); }
void PlainString(const char* text) { std::fprintf(stderr, "%s", text ? text : ""); }
void Nothing() {}
void NoChar(char) {}
void NoInt(int32_t, int32_t) {}
void NoReal(double, int32_t, int32_t) {}
void NoEngineering(double, int32_t, bool) {}
void NoBits(uint16_t, int32_t) {}
// No one to ask: the default button answers.
int PlainChoice(const char* text, const char*, const char*, const char*, int defaultButton) {
  std::fprintf(stderr, "%s\n", text ? text : "");
  return defaultButton >= 1 && defaultButton <= 3 ? defaultButton : 0;
}
void PlainFatal(const char* text) {
  std::fprintf(stderr, "FATAL ERROR: %s\n", text ? text : "");
  std::abort();
}
uint8_t PlainLevel() { return 0; }

const Table kPlain = {PlainLine,     PlainString, PlainLine,   Nothing,     NoChar,
                      NoInt,         NoReal,      NoReal,      NoEngineering, NoBits,
                      Nothing,       Nothing,     PlainChoice, PlainFatal,  PlainLevel};

Table g_table = kPlain;

template <typename F>
void Take(F& slot, F given, F plain) { slot = given ? given : plain; }

}  // namespace

const Table& Get() { return g_table; }
QG_LINK_TABLE_OVER("ServiceHooks", &g_table, &kPlain,
                   writeLine, writeString, writeError, writeLn, writeChar, writeInt, writeFixed,
                   writeScientific, writeEngineering, writeBits, clear, flush, choice, fatalError,
                   debugLevel);

void Install(const Table& t) {
  Take(g_table.writeLine, t.writeLine, kPlain.writeLine);
  Take(g_table.writeString, t.writeString, kPlain.writeString);
  Take(g_table.writeError, t.writeError, kPlain.writeError);
  Take(g_table.writeLn, t.writeLn, kPlain.writeLn);
  Take(g_table.writeChar, t.writeChar, kPlain.writeChar);
  Take(g_table.writeInt, t.writeInt, kPlain.writeInt);
  Take(g_table.writeFixed, t.writeFixed, kPlain.writeFixed);
  Take(g_table.writeScientific, t.writeScientific, kPlain.writeScientific);
  Take(g_table.writeEngineering, t.writeEngineering, kPlain.writeEngineering);
  Take(g_table.writeBits, t.writeBits, kPlain.writeBits);
  Take(g_table.clear, t.clear, kPlain.clear);
  Take(g_table.flush, t.flush, kPlain.flush);
  Take(g_table.choice, t.choice, kPlain.choice);
  Take(g_table.fatalError, t.fatalError, kPlain.fatalError);
  Take(g_table.debugLevel, t.debugLevel, kPlain.debugLevel);
}

void InstallDefault() { g_table = kPlain; }

}  // namespace ServiceHooks
