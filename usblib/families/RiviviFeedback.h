#pragma once
// The real-time feedback engine of the array devices: filters and their
// coefficient sets, spike and rate detectors, logics, triggers, digital
// mapping, analog sources and the feedback output. Every operation is one
// vendor request 0x68, index 0, whose value is the command; the payloads are
// packed little-endian words. The members of CRiviviFeedbackFunction
// (usblib/RiviviFunctions.h) return these codes unchanged and never raise.

#include "usblib/OvikUsbExport.h"
#include "usblib/RiviviFunctions.h"

#include <cstdint>
#include <vector>

namespace feedback {
constexpr uint8_t kRequest = 0x68;
// The commands of the records written out; the others are rows of
// RiviviFeedbackTable.h.
constexpr uint16_t kSampleTimer = 0x0001, kFilterBase = 0x0100, kChannelFilter = 0x0200;
constexpr uint16_t kSpikeThreshold = 0x0301, kLogic = 0x0501, kAnalogSourceBase = 0x0700;
// Refusal of a coefficient list or filter design before anything is sent.
constexpr uint32_t kRefused = 0xFFFFFFFF;
// The sample timer answer was not the whole record.
constexpr uint32_t kRequestFailed = 0xE0100500;
} // namespace feedback

extern "C" {
#define RIVIVI_FEEDBACK_RECORD_DECL(Name, Command, Parameters, Fields) \
    OVIKUSB_API uint32_t RiviviUsb_Feedback##Name(void* h, RIVIVI_FEEDBACK_LIST Parameters);
RIVIVI_FEEDBACK_RECORD_ROWS(RIVIVI_FEEDBACK_RECORD_DECL)
#undef RIVIVI_FEEDBACK_RECORD_DECL
// Outputs keep their contents unless the whole 12-byte record came back.
OVIKUSB_API uint32_t RiviviUsb_FeedbackGetSampleTimerCount(void* h, unsigned* first, unsigned* second,
                                                          unsigned char* third);
// Raw coefficient words of filter n; a negative count, a list longer than one
// transfer or a null list with words to send is refused.
OVIKUSB_API uint32_t RiviviUsb_FeedbackSetFilterParameter(void* h, unsigned char n, int count, short* values);
OVIKUSB_API uint32_t RiviviUsb_FeedbackSetFilterParameter32(void* h, unsigned char n, int count, int* values);
OVIKUSB_API uint32_t RiviviUsb_FeedbackSetChannelFilter(void* h, short channel, char filter);
OVIKUSB_API uint32_t RiviviUsb_FeedbackSetGlobalChannelFilter(void* h, char filter, unsigned short a,
                                                             unsigned short b);
OVIKUSB_API uint32_t RiviviUsb_FeedbackSetFilterOff(void* h);
// The two thresholds travel as 16-bit offset binary on the older products,
// as 32-bit signed words on the others (told apart by the device descriptor).
OVIKUSB_API uint32_t RiviviUsb_FeedbackSetSpikeDetectorThreshold(void* h, unsigned short a, unsigned short b,
                                                                unsigned short c, unsigned short d,
                                                                unsigned short e, int low, int high, short f);
// terms: five words; a null list is refused with 0xE0100300.
OVIKUSB_API uint32_t RiviviUsb_FeedbackSetLogic(void* h, unsigned short a, unsigned short* terms, unsigned short c,
                                               unsigned d);
OVIKUSB_API uint32_t RiviviUsb_FeedbackSetAnalogSource(void* h, AnalogSourceEnum source, unsigned a, unsigned b);
}

namespace feedback {
// The device words of a real coefficient list for filter n (host work only):
// false for an odd or negative count, a filter number without a coefficient
// form, a list a normalised form cannot scale (all zeros, not finite) or a
// value the fixed-point form cannot hold.
bool ConvertCoefficients(unsigned char n, int count, const double* values, std::vector<uint8_t>& payload,
                         bool& wide);
} // namespace feedback
