#include "platform/BoardSound.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace BoardSound {
namespace {

std::mutex gLock;  // the sound service may be reached from the core and the GUI thread
bool gOpen = false;
bool gToneSet = false;
int32_t gFailStatus = 0;
int gFailCount = 0;
std::vector<VoltageWrite> gWrites;
int gAttempts = 0;
ToneRequest gRequest;
const Outputs* gOutputs = nullptr;

double Limit(double v)
{
    if (!std::isfinite(v))
        return 0.0;
    return std::min(5.0, std::max(0.0, v));
}

// One DA write of the board; the caller holds gLock.
int32_t WriteOutput(int output, double volts)
{
    ++gAttempts;
    if (gFailCount != 0) {
        if (gFailCount > 0)
            --gFailCount;
        return gFailStatus;
    }
    gWrites.push_back({output, Limit(volts)});
    return 0;
}

}  // namespace

void UseOutputs(const Outputs* outputs)
{
    std::lock_guard<std::mutex> g(gLock);
    gOutputs = outputs;
}

bool IsOpen()
{
    std::lock_guard<std::mutex> g(gLock);
    if (gOutputs)
        return gOutputs->isOpen();
    return gOpen;
}

int32_t SetSoundOutput(double frequency, double level)
{
    std::lock_guard<std::mutex> g(gLock);
    if (gOutputs) {
        gRequest = ToneRequest{frequency, level};
        return gOutputs->setSoundOutput(frequency, level);
    }
    if (!gOpen)
        return kNotOpen;
    gRequest = ToneRequest{frequency, level};
    int32_t status = WriteOutput(0, (frequency - 200.0) / 3800.0 * 5.0);
    if (status != 0)
        return status;
    status = WriteOutput(1, 5.0 - 5.0 * level);
    if (status == 0)
        gToneSet = true;
    return status;
}

int32_t StopSound()
{
    std::lock_guard<std::mutex> g(gLock);
    if (gOutputs)
        return gOutputs->stopSound();
    if (!gOpen || !gToneSet)
        return 0;
    WriteOutput(0, 0.0);
    const int32_t status = WriteOutput(1, 5.0);
    if (status == 0)
        gToneSet = false;
    return status;
}

void SetOpen(bool open)
{
    std::lock_guard<std::mutex> g(gLock);
    gOpen = open;
    if (!open)
        gToneSet = false;
}

void FailWrites(int32_t status, int count)
{
    std::lock_guard<std::mutex> g(gLock);
    gFailStatus = status;
    gFailCount = count;
}

std::vector<VoltageWrite> Writes()
{
    std::lock_guard<std::mutex> g(gLock);
    return gWrites;
}

void ClearWrites()
{
    std::lock_guard<std::mutex> g(gLock);
    gWrites.clear();
    gAttempts = 0;
    gRequest = ToneRequest();
}

ToneRequest LastRequest()
{
    std::lock_guard<std::mutex> g(gLock);
    return gRequest;
}

int WriteAttempts()
{
    std::lock_guard<std::mutex> g(gLock);
    return gAttempts;
}

bool ToneSet()
{
    std::lock_guard<std::mutex> g(gLock);
    return gToneSet;
}

}  // namespace BoardSound
