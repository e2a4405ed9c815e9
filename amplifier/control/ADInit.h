// Binds the KORV 4-family amplifier modules to the board layer: the configured amplifier
// model's AD-board kind and default option letter, board open and close, the AD measurement
// corrections, the output limits, the command words, and the board's measuring calls in a form
// that first brings the amplifier's AD routing switches into the needed setting. Core thread.
#pragma once

#include <cstdint>

namespace ADInit {

void InitModule();

// 3, 4 or 5; any other kind of the board layer is fatal.
uint8_t GetBoardType();
void SetBoardType(uint8_t kind);
void SetModel(int32_t model, uint8_t boardKind);
bool InitializeBoard(int32_t model, uint8_t boardKind, bool probeMorx);
void GetCorrections(int32_t kind, double& timeOffset, double& tau1, double& tau2, double& sign);
void SetInitParameters();
void CloseBoard();
// How many times SetModel fetched the corrections (they are fetched only on a change).
int32_t CorrectionFetches();

bool SampleAdc(int32_t channel, int16_t* buffer, int32_t count, double& interval, bool routeB);
bool AcquireOneChannel(int32_t daChannel, int32_t adChannel, const int16_t* stimulus,
                       int16_t* response, int32_t count, double& interval, bool routeAOff,
                       bool routeB);
bool Acquire(int32_t daChannel, int32_t adChannel, int32_t daSamples, int32_t adSamples,
             uint16_t flags, double& interval, const int16_t* stimulus, int16_t* response);
bool SetDacVolts(int32_t channel, double volts, bool routeAOff);
bool SetDac(int32_t channel, int16_t value, bool routeAOff);
double ReadAdcVolts(int32_t channel, bool routeB);
int32_t ReadAdc(int32_t channel, bool routeB);
// One amplifier command word to the working state's command port, in the description's
// addressing mode, through the interface's command cache.
void WriteCommand(uint16_t word);

}  // namespace ADInit
