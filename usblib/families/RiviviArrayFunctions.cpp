#include "usblib/families/RiviviArrayFunctions.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/RiviviFunctions.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(sizeof(s_setaudio) == 8, "an audio entry is two words on the wire");

namespace {
// The device answers this word for a query it does not know.
constexpr uint32_t kArrayFnNotKnown = 0xDEADBEEF;
} // namespace

extern "C" {

uint32_t RIVIVI900x256_GetLayoutConfiguration(void* h, unsigned* result)
{
    return family::ReadRequiredWord(h, arrayfn::kLayoutRequest, arrayfn::kLayoutValue, 0, result, family::Keep::Always);
}

uint32_t RIVIVI900x256_SetLayoutConfiguration(void* h, unsigned value)
{
    return family::WriteWord(h, arrayfn::kLayoutRequest, arrayfn::kLayoutValue, 0, value);
}

} // extern "C"

// ---- audio: returning ----------------------------------------------------------

uint32_t CRiviviAudioFunction::GetNumberOfAudioChannels(uint32_t& count) const
{
    const uint32_t st = dev_GetAudioChannelCount(GetDeviceHandle(), &count);
    // Also a failed read may have left the device's "not known" word behind.
    if (count == kArrayFnNotKnown)
        count = 0;
    return family::Returning(st);
}

uint32_t CRiviviAudioFunction::GetAudioChannels(unsigned count, s_setaudio* entries, int& received,
                                                unsigned group) const
{
    uint32_t got = 0;
    const uint32_t st = RiviviUSB_GetAudioChannels(GetDeviceHandle(), count, entries, &got, group & 0xFFFF);
    received = int(got);
    return family::Returning(st);
}

uint32_t CRiviviAudioFunction::SetAudioChannels(unsigned count, s_setaudio* entries, unsigned group) const
{
    return family::Returning(RiviviUSB_SetAudioChannels(GetDeviceHandle(), count, entries, group & 0xFFFF));
}

// ---- digital data: checked -----------------------------------------------------

unsigned CRiviviDigitalDataFunction::GetDigitalData()
{
    uint8_t b[8] = {};
    ThrowCUsbExceptionOnError(RiviviUSB_GetDigitalData(GetDeviceHandle(), b));
    unsigned word = 0;
    std::memcpy(&word, b, sizeof word);
    return word;
}

void CRiviviDigitalDataFunction::SetDigitalData(unsigned value, unsigned mask)
{
    ThrowCUsbExceptionOnError(RiviviUSB_SetDigitalData(GetDeviceHandle(), value, mask));
}

void CRiviviDigitalDataFunction::SetDigitalData(unsigned bit, bool on)
{
    const unsigned mask = 1u << (bit % 32);
    SetDigitalData(on ? mask : 0u, mask);
}

// ---- transformers: returning ---------------------------------------------------

uint32_t CTrellFunction::SetTransformer(unsigned transformer, bool on) const
{
    return family::Returning(Pic2_SetTransformer(GetDeviceHandle(), int(transformer & 0xFF), on ? 1 : 0));
}

// ---- stimulation layout: checked -----------------------------------------------

CRIVIVI900x256Function::CRIVIVI900x256Function(COvikUsb* device) : COvikUsbFunction(device) {}
CRIVIVI900x256Function::~CRIVIVI900x256Function() = default;

StimulationLayoutConfigurationEnum CRIVIVI900x256Function::GetLayoutConfiguration()
{
    unsigned v = 0;
    ThrowCUsbExceptionOnError(RIVIVI900x256_GetLayoutConfiguration(GetDeviceHandle(), &v));
    return StimulationLayoutConfigurationEnum(v);
}

void CRIVIVI900x256Function::SetLayoutConfiguration(StimulationLayoutConfigurationEnum configuration)
{
    ThrowCUsbExceptionOnError(RIVIVI900x256_SetLayoutConfiguration(GetDeviceHandle(), unsigned(configuration)));
}
