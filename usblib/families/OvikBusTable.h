#pragma once
// The module-bus family written once: every operation that is one item or one
// command of a module, as rows from which OvikBus.h declares and OvikBus.cpp
// defines both the plain export and the class member. Operations with a
// payload of their own (records, arrays, commands without data) are written
// out in OvikBus.cpp.
//
// Row shapes (G: read, S: write):
//  axis rows      X(Member, MemberType, WireType, Form, kind or command, item)
//                 export OvikBus_<Member>(handle, bus, address, axis, value)
//  module rows    X(Member, Export, MemberType, WireType, kind, item)
//                 export <Export>(handle, bus, address, value), axis 0
//  indexed rows   X(Member, Export, MemberType, WireType, IndexType, kind, base item, step)
//                 item = base + index x step, axis 0
//  array rows     X(Member, Export, ElementType, item): sensor item arrays
// The wire type is the width and signedness on the bus (little-endian); the
// member converts to and from its own type.

// COvikBus_MotorControl: axis rows.
#define OVIKBUS_MOTOR_ROWS(G, S) \
    G(GetMCScalingFactor, int32_t, int32_t, Long, 0x80, 1) S(SetMCScalingFactor, int32_t, int32_t, Long, 0x80, 1) \
    G(GetMCScalingFactorEeprom, int32_t, int32_t, Long, 0x00, 1) S(SetMCScalingFactorEeprom, int32_t, int32_t, Long, 0x00, 1) \
    G(GetMCMaxSpeed, uint16_t, uint16_t, Long, 0x80, 2) S(SetMCMaxSpeed, uint16_t, uint16_t, Long, 0x80, 2) \
    G(GetMCMaxSpeedEeprom, uint16_t, uint16_t, Long, 0x00, 2) S(SetMCMaxSpeedEeprom, uint16_t, uint16_t, Long, 0x00, 2) \
    G(GetMCMaxTravel, int32_t, int32_t, Long, 0x80, 3) S(SetMCMaxTravel, int32_t, int32_t, Long, 0x80, 3) \
    G(GetMCMaxTravelEeprom, int32_t, int32_t, Long, 0x00, 3) S(SetMCMaxTravelEeprom, int32_t, int32_t, Long, 0x00, 3) \
    G(GetMCMaxTravelShortCommand, int32_t, int32_t, Short, 32, 0) S(SetMCMaxTravelShortCommand, int32_t, int32_t, Short, 32, 0) \
    G(GetMCCurrent, int16_t, int16_t, Long, 0x80, 4) S(SetMCCurrent, int16_t, int16_t, Long, 0x80, 4) \
    G(GetMCCurrentEeprom, int16_t, int16_t, Long, 0x00, 4) S(SetMCCurrentEeprom, int16_t, int16_t, Long, 0x00, 4) \
    G(GetMCCurrentShortCommand, int16_t, int16_t, Short, 24, 0) S(SetMCCurrentShortCommand, int16_t, int16_t, Short, 24, 0) \
    G(GetMCMaxCurrent, int16_t, int16_t, Long, 0x80, 5) S(SetMCMaxCurrent, int16_t, int16_t, Long, 0x80, 5) \
    G(GetMCMaxCurrentEeprom, int16_t, int16_t, Long, 0x00, 5) S(SetMCMaxCurrentEeprom, int16_t, int16_t, Long, 0x00, 5) \
    G(GetMCRegulatorGain, int16_t, int16_t, Long, 0x80, 6) S(SetMCRegulatorGain, int16_t, int16_t, Long, 0x80, 6) \
    G(GetMCRegulatorGainEeprom, int16_t, int16_t, Long, 0x00, 6) S(SetMCRegulatorGainEeprom, int16_t, int16_t, Long, 0x00, 6) \
    G(GetMCMaxAcceleration, uint16_t, uint16_t, Long, 0x80, 8) S(SetMCMaxAcceleration, uint16_t, uint16_t, Long, 0x80, 8) \
    G(GetMCMaxAccelerationEeprom, uint16_t, uint16_t, Long, 0x00, 8) S(SetMCMaxAccelerationEeprom, uint16_t, uint16_t, Long, 0x00, 8) \
    G(GetMCStandbyCurrent, int16_t, int16_t, Long, 0x80, 9) S(SetMCStandbyCurrent, int16_t, int16_t, Long, 0x80, 9) \
    G(GetMCStandbyCurrentEeprom, int16_t, int16_t, Long, 0x00, 9) S(SetMCStandbyCurrentEeprom, int16_t, int16_t, Long, 0x00, 9) \
    G(GetMCStandbyTime, int16_t, int16_t, Long, 0x80, 10) S(SetMCStandbyTime, int16_t, int16_t, Long, 0x80, 10) \
    G(GetMCStandbyTimeEeprom, int16_t, int16_t, Long, 0x00, 10) S(SetMCStandbyTimeEeprom, int16_t, int16_t, Long, 0x00, 10) \
    G(GetMCBreakCurrent, int16_t, int16_t, Long, 0x80, 11) S(SetMCBreakCurrent, int16_t, int16_t, Long, 0x80, 11) \
    G(GetMCBreakCurrentEeprom, int16_t, int16_t, Long, 0x00, 11) S(SetMCBreakCurrentEeprom, int16_t, int16_t, Long, 0x00, 11) \
    G(GetMCConfig, uint16_t, uint16_t, Long, 0x80, 12) S(SetMCConfig, uint16_t, uint16_t, Long, 0x80, 12) \
    G(GetMCConfigEeprom, uint16_t, uint16_t, Long, 0x00, 12) S(SetMCConfigEeprom, uint16_t, uint16_t, Long, 0x00, 12) \
    G(GetMCSpeed, int16_t, int16_t, Long, 0x80, 13) S(SetMCSpeed, int16_t, int16_t, Long, 0x80, 13) \
    G(GetMCSpeedEeprom, uint16_t, uint16_t, Long, 0x00, 13) S(SetMCSpeedEeprom, uint16_t, uint16_t, Long, 0x00, 13) \
    G(GetMCSpeedShortCommand, int16_t, int16_t, Short, 8, 0) S(SetMCSpeedShortCommand, int16_t, int16_t, Short, 8, 0) \
    G(GetMCAcceleration, uint16_t, uint16_t, Long, 0x80, 14) S(SetMCAcceleration, uint16_t, uint16_t, Long, 0x80, 14) \
    G(GetMCAccelerationEeprom, uint16_t, uint16_t, Long, 0x00, 14) S(SetMCAccelerationEeprom, uint16_t, uint16_t, Long, 0x00, 14) \
    G(GetMCAccelerationShortCommand, uint16_t, uint16_t, Short, 16, 0) S(SetMCAccelerationShortCommand, uint16_t, uint16_t, Short, 16, 0) \
    G(GetMCReferenceCurrent, int16_t, int16_t, Long, 0x80, 15) S(SetMCReferenceCurrent, int16_t, int16_t, Long, 0x80, 15) \
    G(GetMCReferenceCurrentEeprom, int16_t, int16_t, Long, 0x00, 15) S(SetMCReferenceCurrentEeprom, int16_t, int16_t, Long, 0x00, 15) \
    G(GetMCCurrentMode, OvulexCurrentModeEnum, uint16_t, Long, 0x80, 16) S(SetMCCurrentMode, OvulexCurrentModeEnum, uint16_t, Long, 0x80, 16) \
    G(GetMCCurrentModeEeprom, OvulexCurrentModeEnum, uint16_t, Long, 0x00, 16) S(SetMCCurrentModeEeprom, OvulexCurrentModeEnum, uint16_t, Long, 0x00, 16) \
    G(GetMCCurrentModeShortCommand, OvulexCurrentModeEnum, uint16_t, Short, 88, 0) S(SetMCCurrentModeShortCommand, OvulexCurrentModeEnum, uint16_t, Short, 88, 0) \
    G(GetMCAxisRevisionEeprom, uint16_t, uint16_t, Long, 0x00, 17) S(SetMCAxisRevisionEeprom, uint16_t, uint16_t, Long, 0x00, 17) \
    G(GetMCSpeedUnitEeprom, int32_t, int32_t, Long, 0x00, 64) S(SetMCSpeedUnitEeprom, int32_t, int32_t, Long, 0x00, 64) \
    G(GetMCOutputOnOff, bool, uint16_t, Short, 0, 0) S(SetMCOutputOnOff, bool, uint16_t, Short, 0, 0) \
    G(GetMCCurrentPosition, int32_t, int32_t, Short, 40, 0) S(SetMCCurrentPosition, int32_t, int32_t, Short, 40, 0) \
    G(GetMCNewPosition, int32_t, int32_t, Short, 48, 0) S(SetMCNewPosition, int32_t, int32_t, Short, 48, 0) \
    G(GetMCMovement, uint16_t, uint16_t, Short, 56, 0) \
    G(GetMCCurrentSpeed, int16_t, int16_t, Short, 80, 0) \
    G(GetMCPhase, uint16_t, uint16_t, Short, 96, 0) \
    G(GetMCPhaseOffset, uint16_t, uint16_t, Short, 104, 0) \
    G(GetSubChannel, uint16_t, uint16_t, Short, 112, 0) S(SetSubChannel, uint16_t, uint16_t, Short, 112, 0)

// COvikBus_VoltageMode: axis rows addressed by channel (two low bits exchanged).
#define OVIKBUS_VOLTAGE_MODE_ROWS(G, S) \
    G(GetVMMaxPositiveCurrent, int16_t, int16_t, Long, 0x80, 30) S(SetVMMaxPositiveCurrent, int16_t, int16_t, Long, 0x80, 30) \
    G(GetVMMaxPositiveCurrentEeprom, int16_t, int16_t, Long, 0x00, 30) S(SetVMMaxPositiveCurrentEeprom, int16_t, int16_t, Long, 0x00, 30) \
    G(GetVMMaxNegativeCurrent, int16_t, int16_t, Long, 0x80, 31) S(SetVMMaxNegativeCurrent, int16_t, int16_t, Long, 0x80, 31) \
    G(GetVMMaxNegativeCurrentEeprom, int16_t, int16_t, Long, 0x00, 31) S(SetVMMaxNegativeCurrentEeprom, int16_t, int16_t, Long, 0x00, 31) \
    G(GetVMMaxPositiveVoltage, int16_t, int16_t, Long, 0x80, 32) S(SetVMMaxPositiveVoltage, int16_t, int16_t, Long, 0x80, 32) \
    G(GetVMMaxPositiveVoltageEeprom, int16_t, int16_t, Long, 0x00, 32) S(SetVMMaxPositiveVoltageEeprom, int16_t, int16_t, Long, 0x00, 32) \
    G(GetVMMaxNegativeVoltage, int16_t, int16_t, Long, 0x80, 33) S(SetVMMaxNegativeVoltage, int16_t, int16_t, Long, 0x80, 33) \
    G(GetVMMaxNegativeVoltageEeprom, int16_t, int16_t, Long, 0x00, 33) S(SetVMMaxNegativeVoltageEeprom, int16_t, int16_t, Long, 0x00, 33) \
    G(GetVMOutputOnOff, uint16_t, uint16_t, Short, 0, 0) S(SetVMOutputOnOff, uint16_t, uint16_t, Short, 0, 0) \
    G(GetVMVoltage, int16_t, int16_t, Short, 16, 0) S(SetVMVoltage, int16_t, int16_t, Short, 16, 0)

// COvikBus: items every module has.
#define OVIKBUS_MODULE_ROWS(G, S) \
    G(GetMode, OvikBus_GetMode, uint16_t, uint16_t, 0x80, 0) S(SetMode, OvikBus_SetMode, uint16_t, uint16_t, 0x80, 0) \
    G(GetModeEeprom, OvikBus_GetModeEeprom, uint16_t, uint16_t, 0x00, 0) S(SetModeEeprom, OvikBus_SetModeEeprom, uint16_t, uint16_t, 0x00, 0) \
    G(GetBusAddress, OvikBus_GetBusAddress, uint16_t, uint16_t, 0x80, 7) S(SetBusAddress, OvikBus_SetBusAddress, uint16_t, uint16_t, 0x80, 7) \
    G(GetBusAddressEeprom, OvikBus_GetBusAddressEeprom, uint16_t, uint16_t, 0x00, 7) S(SetBusAddressEeprom, OvikBus_SetBusAddressEeprom, uint16_t, uint16_t, 0x00, 7) \
    G(GetHWRevisionEeprom, OvikBus_GetHWRevisionEeprom, uint16_t, uint16_t, 0x00, 18) S(SetHWRevisionEeprom, OvikBus_SetHWRevisionEeprom, uint16_t, uint16_t, 0x00, 18)

// COvikBus_Sensor.
#define OVIKBUS_SENSOR_ROWS(G, S) \
    G(GetMinimalThreshold, OvikBus_GetSensorMinimalThreshold, uint16_t, uint16_t, 0x10, 1) S(SetMinimalThreshold, OvikBus_SetSensorMinimalThreshold, uint16_t, uint16_t, 0x10, 1) \
    G(GetDetectionThreshold, OvikBus_GetSensorDetectionThreshold, uint16_t, uint16_t, 0x10, 2) S(SetDetectionThreshold, OvikBus_SetSensorDetectionThreshold, uint16_t, uint16_t, 0x10, 2) \
    G(GetLatency, OvikBus_GetSensorLatency, uint16_t, uint16_t, 0x10, 3) S(SetLatency, OvikBus_SetSensorLatency, uint16_t, uint16_t, 0x10, 3) \
    G(GetBubbleStatus, OvikBus_GetSensorBubbleStatus, uint16_t, uint16_t, 0x10, 10) \
    G(GetLatencyCounter, OvikBus_GetSensorLatencyCounter, uint16_t, uint16_t, 0x10, 11) \
    G(GetDetectorValue, OvikBus_GetSensorDetectorValue, uint16_t, uint16_t, 0x10, 13) \
    G(Get4ADCMode, OvikBus_GetSensor4ADCMode, VezovAvirAdcModeEnum, int32_t, 0x10, 32) S(Set4ADCMode, OvikBus_SetSensor4ADCMode, VezovAvirAdcModeEnum, int32_t, 0x10, 32) \
    G(Get4ADCSnarelAverageShift, OvikBus_GetSensor4ADCSnarelAverageShift, uint32_t, uint32_t, 0x10, 34) S(Set4ADCSnarelAverageShift, OvikBus_SetSensor4ADCSnarelAverageShift, uint32_t, uint32_t, 0x10, 34) \
    G(Get2DigitalInput, OvikBus_GetSensor2DigitalInput, uint16_t, uint16_t, 0x10, 36) \
    G(GetSamplePeriode, OvikBus_GetSensorSamplePeriode, uint16_t, uint16_t, 0x10, 60) S(SetSamplePeriode, OvikBus_SetSensorSamplePeriode, uint16_t, uint16_t, 0x10, 60) \
    G(GetSyncState, OvikBus_GetSensorSyncState, uint16_t, uint16_t, 0x10, 61) \
    G(SnarelGetDacAmplitude, OvikBus_Snarel_GetDacAmplitude, uint16_t, uint16_t, 0x10, 70) S(SnarelSetDacAmplitude, OvikBus_Snarel_SetDacAmplitude, uint16_t, uint16_t, 0x10, 70) \
    G(SnarelGetDacOffset, OvikBus_Snarel_GetDacOffset, int16_t, int16_t, 0x10, 71) S(SnarelSetDacOffset, OvikBus_Snarel_SetDacOffset, int16_t, int16_t, 0x10, 71) \
    G(SnarelGetAdcMean, OvikBus_Snarel_GetAdcMean, int32_t, int32_t, 0x10, 72) \
    G(SnarelGetAdcValue, OvikBus_Snarel_GetAdcValue, int32_t, int32_t, 0x10, 73) \
    G(SnarelGetAdcValueH, OvikBus_Snarel_GetAdcValueH, int32_t, int32_t, 0x10, 74) \
    G(SnarelGetAdcValueL, OvikBus_Snarel_GetAdcValueL, int32_t, int32_t, 0x10, 75) \
    G(SnarelGetPwmEnable, OvikBus_Snarel_GetPwmEnable, uint16_t, uint16_t, 0x10, 76) S(SnarelSetPwmEnable, OvikBus_Snarel_SetPwmEnable, uint16_t, uint16_t, 0x10, 76) \
    G(SnarelGetDacEnable, OvikBus_Snarel_GetDacEnable, uint16_t, uint16_t, 0x10, 77) S(SnarelSetDacEnable, OvikBus_Snarel_SetDacEnable, uint16_t, uint16_t, 0x10, 77) \
    G(TactSwitchGetState, OvikBus_TactSwitch_GetState, int32_t, int32_t, 0x10, 90) S(TactSwitchSetDisplay, OvikBus_TactSwitch_SetDisplay, int32_t, int32_t, 0x10, 91)
#define OVIKBUS_SENSOR_CHANNEL_ROWS(G, S) \
    G(GetPressure, OvikBus_GetSensorPressure, int32_t, int32_t, uint16_t, 0x10, 20, 256) \
    G(GetSollPressure, OvikBus_GetSensorSollPressure, int32_t, int32_t, uint16_t, 0x10, 22, 256) S(SetSollPressure, OvikBus_SetSensorSollPressure, int32_t, int32_t, uint16_t, 0x10, 22, 256) \
    G(GetRegulatorOnOff, OvikBus_GetSensorRegulatorOnOff, uint8_t, uint8_t, uint16_t, 0x10, 23, 256) S(SetRegulatorOnOff, OvikBus_SetSensorRegulatorOnOff, uint8_t, uint8_t, uint16_t, 0x10, 23, 256) \
    G(GetRegulatorFactor, OvikBus_GetSensorRegulatorFactor, int32_t, int32_t, uint16_t, 0x10, 24, 256) S(SetRegulatorFactor, OvikBus_SetSensorRegulatorFactor, int32_t, int32_t, uint16_t, 0x10, 24, 256) \
    G(GetPressureOffset, OvikBus_GetSensorPressureOffset, int32_t, int32_t, uint16_t, 0x10, 25, 256) \
    G(GetRegulatorStatus, OvikBus_GetSensorRegulatorStatus, uint32_t, uint32_t, uint16_t, 0x10, 26, 256) \
    G(GetRotatePump, OvikBus_GetSensorRotatePump, int16_t, int16_t, uint16_t, 0x10, 27, 256) S(SetRotatePump, OvikBus_SetSensorRotatePump, int16_t, int16_t, uint16_t, 0x10, 27, 256)
#define OVIKBUS_SENSOR_ARRAY_ROWS(G, S) \
    G(GetPressure, OvikBus_GetSensorPressureArray, int32_t, 20) \
    G(GetPressureOffset, OvikBus_GetSensorPressureOffsetArray, uint16_t, 25) \
    G(Get4ADC, OvikBus_GetSensor4ADC, int32_t, 30) G(Get4DAC, OvikBus_GetSensor4DAC, uint16_t, 31) S(Set4DAC, OvikBus_SetSensor4DAC, uint16_t, 31) \
    G(Get4ADCAverage, OvikBus_GetSensor4ADCAverage, int32_t, 33) G(Get2AnalogInput, OvikBus_GetSensor2AnalogInput, uint16_t, 35) \
    G(GetADCs, OvikBus_GetSensorADCs, uint16_t, 40)

// COvikBus_TempSensor.
#define OVIKBUS_TEMP_SENSOR_ROWS(G, S) \
    G(GetNanoVoltsPerKelvin, OvikBus_GetTempSensorNanoVoltsPerKelvin, int32_t, int32_t, 0x20, 16) S(SetNanoVoltsPerKelvin, OvikBus_SetTempSensorNanoVoltsPerKelvin, int32_t, int32_t, 0x20, 16)
#define OVIKBUS_TEMP_SENSOR_INDEX_ROWS(G, S) \
    G(GetTemperatur, OvikBus_GetTempSensorTemperatur, int16_t, int16_t, int16_t, 0x20, 1, 1) \
    G(GetThermoVoltage, OvikBus_GetTempSensorThermoVoltage, int16_t, int16_t, int16_t, 0x20, 17, 1) \
    G(GetThermoTemp, OvikBus_GetTempSensorThermoTemp, int16_t, int16_t, int16_t, 0x20, 33, 1) \
    G(GetThermoOffset, OvikBus_GetTempSensorOffset, int16_t, int16_t, int16_t, 0x20, 49, 1) S(SetThermoOffset, OvikBus_SetTempSensorOffset, int16_t, int16_t, int16_t, 0x20, 49, 1)

// COvikBus_Extension and COvikBus_XELORExtension.
#define OVIKBUS_EXTENSION_ROWS(G, S) \
    G(GetLEDSwitch, OvikBus_GetExtensionLEDSwitch, uint16_t, uint16_t, 0x30, 1) S(SetLEDSwitch, OvikBus_SetExtensionLEDSwitch, uint16_t, uint16_t, 0x30, 1)
#define OVIKBUS_XELOR_ROWS(G, S) \
    G(GetValves, OvikBus_GetXELORExtensionValves, uint32_t, uint32_t, 0x40, 1) S(SetValves, OvikBus_SetXELORExtensionValves, uint32_t, uint32_t, 0x40, 1) \
    G(GetDIO, OvikBus_GetXELORExtensionDIO, uint16_t, uint16_t, 0x40, 3) S(SetDIO, OvikBus_SetXELORExtensionDIO, uint16_t, uint16_t, 0x40, 3)
#define OVIKBUS_XELOR_INDEX_ROWS(G, S) \
    G(GetSingleHeater, OvikBus_GetXELORExtensionSingleHeater, uint16_t, uint16_t, int16_t, 0x40, 5, 1) S(SetSingleHeater, OvikBus_SetXELORExtensionSingleHeater, uint16_t, uint16_t, int16_t, 0x40, 5, 1)
