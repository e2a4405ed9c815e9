#pragma once
// Value types of the acquisition classes and the array-family C API.

#include <cstdint>

// Channel groups of a stream. The device reports further codes of its own.
enum DacqGroupChannelEnum : int {
    DacqGroupChannelElectrode = 0, // its gain is the device gain
    DacqGroupChannelAnalog = 16,   // its gain is the analog gain
};
// Channel groups of the signal collector unit and of the wireless recording system (device codes).
enum QuorlDacqGroupChannelEnum : int { QuorlDacqGroupChannelFirst = 0 };
enum Aerim40DacqGroupChannelEnum : int { Aerim40DacqGroupChannelFirst = 0 };
enum DacqRiviviGroupTypeEnum : int { DacqRiviviGroupTypeUnknown = 0 };

enum AnalogUnitEnum : int { AnalogUnitNone = 0, AnalogUnitVolt = 1 };

// Stream bytes per sample (2, 3 or 4) in the low byte; 0x100 = sign-extend when widening.
enum SampleSize : int {
    SampleSize16 = 2,
    SampleSize24 = 3,
    SampleSize32 = 4,
    SampleSizeSigned16 = 0x102,
    SampleSizeSigned24 = 0x103,
    SampleSizeSigned32 = 0x104,
};
enum SampleDstSize : int { SampleDstSize16 = 2, SampleDstSize32 = 4 };

// Data modes of a stream as the array devices know them.
enum DataModeEnum : int {
    DataModeUnsigned16 = 0,
    DataModeUnsigned24 = 2,
    DataModeUnsigned24b = 3,
    DataModeSigned16 = 8,
    DataModeSigned24 = 10,
    DataModeSigned24b = 11,
};

enum DigitalDatastreamEnableEnum : int { DigitalDatastreamOff = 0, DigitalDatastreamOn = 1 };

// Bits 16 to 23: request code, low 16 bits: request value of the routing request.
enum DigitalTargetEnum : int { DigitalTargetNone = 0 };
enum DigitalSourceEnum : int { DigitalSourceFirst = 0 };
enum RIVIVI900_256DigitalSourceEnum : int { RIVIVI900_256DigitalSourceFirst = 0 };
enum QuorlDigitalSourceEnum : int { QuorlDigitalSourceFirst = 0 };
enum Aerim40DigitalSourceEnum : int { Aerim40DigitalSourceFirst = 0 };

enum AdapterTypeEnum : int { AdapterTypeNone = 9999 };
enum RiviviLayoutEnum : int { RiviviLayoutDefault = 0 };

// Rows of a digital-source table: a source's code (its first bit number) and its bit count.
template <typename E>
struct DigitalSourceRow {
    E first;
    int bits;
};
using allintType = DigitalSourceRow<int>;
using allDigitalSourceEnumType = DigitalSourceRow<DigitalSourceEnum>;
using allRIVIVI900_256DigitalSourceEnumType = DigitalSourceRow<RIVIVI900_256DigitalSourceEnum>;
using allQuorlDigitalSourceEnumType = DigitalSourceRow<QuorlDigitalSourceEnum>;
using allAerim40DigitalSourceEnumType = DigitalSourceRow<Aerim40DigitalSourceEnum>;

// A headstage filter as the device describes it in two words.
struct FilterConfiguration_t {
    uint32_t first;  // the first answer word
    uint32_t second; // the second answer word whole
    uint32_t bits24to31;
    uint32_t bits16to23;
    uint32_t bits8to15;
    uint32_t bits1to7;
    uint32_t bit0;
};
static_assert(sizeof(FilterConfiguration_t) == 28, "seven 32-bit fields");

// The range of an analog output's DAC, a device word whose codes the device defines; the
// wireless headstages and the signal collector unit both read and set it.
enum AnalogOut_DAC_Range_Enum : unsigned {};
