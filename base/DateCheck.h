#pragma once
// The age of date texts in days (calibration-age warnings) and the option
// that makes the header check of stored device files test their checksum.
#include <cstdint>

namespace DateCheck {

// age = (DateTime::Now - ParseDate(text)) / day. A non-empty text that is not
// 'dd-Mon-yyyy' is made empty first (the earliest possible date). True unless
// the maximum age is above 0 and the age reaches it.
bool AgeInDays(char* text, int32_t high, double* age);

bool ChecksumCheck();
void SetChecksumCheck(bool on);
double MaxAge();
void SetMaxAge(double days);

void ResetModule();  // checksum check off, maximum age 366 days
void InitModule();

}  // namespace DateCheck
