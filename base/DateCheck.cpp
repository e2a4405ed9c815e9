#include "base/DateCheck.h"

#include <atomic>

#include "base/DateTime.h"
#include "base/Strings.h"

namespace DateCheck {
namespace {

bool initialised = false;
std::atomic<bool> checksumCheck{false};
std::atomic<double> maxAge{366.0};

}  // namespace

bool AgeInDays(char* text, int32_t high, double* age) {
  const int32_t len = Strings::Length(text, high);
  if (len > 0 && (len < 7 || text[2] != '-' || text[6] != '-')) Strings::Clear(text);
  *age = (DateTime::Now() - DateTime::ParseDate(text, high)) / DateTime::kDay;
  const double limit = maxAge;
  return !(limit > 0 && *age >= limit);
}

bool ChecksumCheck() { return checksumCheck; }
void SetChecksumCheck(bool on) { checksumCheck = on; }
double MaxAge() { return maxAge; }
void SetMaxAge(double days) { maxAge = days; }

void ResetModule() {
  checksumCheck = false;
  maxAge = 366.0;
}

void InitModule() {
  if (initialised) return;
  initialised = true;
  DateTime::InitModule();
}

}  // namespace DateCheck
