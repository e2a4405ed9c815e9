#pragma once
// The wireless headstage receiver's word settings written once: rows from
// which usblib/RiviviFunctions.h declares the members of CAerim40_Function and
// WirelessHeadstage.h/.cpp declare and define both the plain functions and the
// members. Each word is one 32-bit value on the array system's command channel
// (the row's command, index = slot or 0). Operations with records, buffers,
// flags or several words are written out in WirelessHeadstage.cpp.
//
// Row shapes (G: read, S: write; name, command, member type):
//  slot rows    export Aerim40_<Name>(handle, value or place, slot), member <Name>(value, slot) / <Name>(slot)
//  device rows  export Aerim40_<Name>(handle, value or place),       member <Name>(value) / <Name>()
// The member converts the word to and from its own type.

#define AERIM40_SLOT_WORD_ROWS(G, S)                                                                        \
    S(SelectHeadstage, 81, unsigned) G(GetHeadstageSamplingActive, 90, bool)                                \
    S(SetHeadstageSamplingActive, 90, bool) S(SetHeadstageToSleep, 91, unsigned)                            \
    G(GetAccelGyroEnabled, 120, Aerim40_Accel_Gyro_Select_Enum)                                             \
    S(SetAccelGyroEnabled, 120, Aerim40_Accel_Gyro_Select_Enum) G(GetAccelGyroDesiredRate, 121, int)        \
    S(SetAccelGyroDesiredRate, 121, int) G(GetAccelGyroCurrentRate, 122, int) G(GetAccelRange, 123, int)    \
    S(SetAccelRange, 123, int) G(GetGyroRange, 124, int) S(SetGyroRange, 124, int)

#define AERIM40_DEVICE_WORD_ROWS(G, S)                                                                      \
    G(GetMultiHeadstageMode, 89, bool) S(SetMultiHeadstageMode, 89, bool)                                   \
    G(GetDacRange, 95, AnalogOut_DAC_Range_Enum) S(SetDacRange, 95, AnalogOut_DAC_Range_Enum)

// Two words of one slot read together (command, index = slot); both places are
// required and both are stored whatever the outcome (0 when nothing came).
// Export Aerim40_<Name>(handle, first place, second place, slot), member
// <Name>(first, second, slot). Name, command.
#define AERIM40_SLOT_PAIR_ROWS(X) X(GetSelectedHeadstageState, 82) X(GetBatteryState, 85)

// The headstages' firmware types: one register of the port's block (base
// address), read on the headstage's time slot. Name, base, member type.
#define AERIM40_FIRMWARE_ROWS(X) X(GetFPGAFirmwareType, 0x9388, unsigned) X(GetPicFirmwareType, 0x9387, unsigned)
