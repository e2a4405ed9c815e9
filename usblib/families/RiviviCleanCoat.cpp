#include "usblib/families/RiviviCleanCoat.h"

#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// The word is stored only when the device answered it.
uint32_t CleanCoatReadWord(void* h, uint16_t command, uint32_t* value)
{
    return family::ReadWord(h, family::kCommandRequest, command, 0, value, family::Keep::OnSuccess);
}

uint32_t CleanCoatWriteWord(void* h, uint16_t command, uint32_t value)
{
    return family::WriteWord(h, family::kCommandRequest, command, 0, value);
}

uint32_t CleanCoatRun(void* h, uint16_t command, bool start)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, command, start ? 1 : 0, nullptr, 0);
}

// A checked getter's word as the member's type.
template <class T>
T CleanCoatGet(COvikUsb* owner, void* h, uint32_t (*get)(void*, uint32_t*))
{
    uint32_t v = 0;
    family::Checked(owner, get(h, &v));
    return static_cast<T>(v);
}

} // namespace

extern "C" {

#define RIVIVICLEAN_GET_DEF(Name, Command, T) \
    uint32_t RiviviClean_Get##Name(void* h, uint32_t* value) { return CleanCoatReadWord(h, Command, value); }
#define RIVIVICLEAN_SET_DEF(Name, Command, T) \
    uint32_t RiviviClean_Set##Name(void* h, uint32_t value) { return CleanCoatWriteWord(h, Command, value); }
#define RIVIVICOAT_GET_DEF(Name, Command, T) \
    uint32_t RiviviCoat_Get##Name(void* h, uint32_t* value) { return CleanCoatReadWord(h, Command, value); }
#define RIVIVICOAT_SET_DEF(Name, Command, T) \
    uint32_t RiviviCoat_Set##Name(void* h, uint32_t value) { return CleanCoatWriteWord(h, Command, value); }
RIVIVICLEAN_READ_WRITE_ROWS(RIVIVICLEAN_GET_DEF)
RIVIVICLEAN_READ_WRITE_ROWS(RIVIVICLEAN_SET_DEF)
RIVIVICLEAN_READ_ROWS(RIVIVICLEAN_GET_DEF)
RIVIVICOAT_READ_WRITE_ROWS(RIVIVICOAT_GET_DEF)
RIVIVICOAT_READ_WRITE_ROWS(RIVIVICOAT_SET_DEF)
RIVIVICOAT_READ_ROWS(RIVIVICOAT_GET_DEF)
#undef RIVIVICLEAN_GET_DEF
#undef RIVIVICLEAN_SET_DEF
#undef RIVIVICOAT_GET_DEF
#undef RIVIVICOAT_SET_DEF

uint32_t RiviviClean_IsRunning(void* h, uint32_t* value) { return CleanCoatReadWord(h, cleancoat::kCleanRunning, value); }
uint32_t RiviviClean_Start(void* h) { return CleanCoatRun(h, cleancoat::kCleanRunning, true); }
uint32_t RiviviClean_Stop(void* h) { return CleanCoatRun(h, cleancoat::kCleanRunning, false); }
uint32_t RiviviCoat_IsRunning(void* h, uint32_t* value) { return CleanCoatReadWord(h, cleancoat::kCoatRunning, value); }
uint32_t RiviviCoat_Start(void* h) { return CleanCoatRun(h, cleancoat::kCoatRunning, true); }
uint32_t RiviviCoat_Stop(void* h) { return CleanCoatRun(h, cleancoat::kCoatRunning, false); }

} // extern "C"

CRiviviCleanDevice::~CRiviviCleanDevice() = default;
DeviceEnum CRiviviCleanDevice::GetDeviceEnum() { return family::DeviceKindOf("CRiviviCleanDevice"); }
bool CRiviviCleanDevice::IsRunning() { return CleanCoatGet<uint32_t>(this, GetDeviceHandle(), RiviviClean_IsRunning) != 0; }
void CRiviviCleanDevice::Start() { family::Checked(this, RiviviClean_Start(GetDeviceHandle())); }
void CRiviviCleanDevice::Stop() { family::Checked(this, RiviviClean_Stop(GetDeviceHandle())); }
#define RIVIVICLEAN_MEMBER_GET(Name, Command, T) \
    T CRiviviCleanDevice::Get##Name() { return CleanCoatGet<T>(this, GetDeviceHandle(), RiviviClean_Get##Name); }
#define RIVIVICLEAN_MEMBER_SET(Name, Command, T)                                               \
    void CRiviviCleanDevice::Set##Name(T value)                                                \
    {                                                                                          \
        family::Checked(this, RiviviClean_Set##Name(GetDeviceHandle(), static_cast<uint32_t>(value))); \
    }
RIVIVICLEAN_READ_WRITE_ROWS(RIVIVICLEAN_MEMBER_GET)
RIVIVICLEAN_READ_WRITE_ROWS(RIVIVICLEAN_MEMBER_SET)
RIVIVICLEAN_READ_ROWS(RIVIVICLEAN_MEMBER_GET)
#undef RIVIVICLEAN_MEMBER_GET
#undef RIVIVICLEAN_MEMBER_SET

CRiviviCoatDevice::~CRiviviCoatDevice() = default;
DeviceEnum CRiviviCoatDevice::GetDeviceEnum() { return family::DeviceKindOf("CRiviviCoatDevice"); }
bool CRiviviCoatDevice::IsRunning() { return CleanCoatGet<uint32_t>(this, GetDeviceHandle(), RiviviCoat_IsRunning) != 0; }
void CRiviviCoatDevice::Start() { family::Checked(this, RiviviCoat_Start(GetDeviceHandle())); }
void CRiviviCoatDevice::Stop() { family::Checked(this, RiviviCoat_Stop(GetDeviceHandle())); }
#define RIVIVICOAT_MEMBER_GET(Name, Command, T) \
    T CRiviviCoatDevice::Get##Name() { return CleanCoatGet<T>(this, GetDeviceHandle(), RiviviCoat_Get##Name); }
#define RIVIVICOAT_MEMBER_SET(Name, Command, T)                                               \
    void CRiviviCoatDevice::Set##Name(T value)                                                \
    {                                                                                         \
        family::Checked(this, RiviviCoat_Set##Name(GetDeviceHandle(), static_cast<uint32_t>(value))); \
    }
RIVIVICOAT_READ_WRITE_ROWS(RIVIVICOAT_MEMBER_GET)
RIVIVICOAT_READ_WRITE_ROWS(RIVIVICOAT_MEMBER_SET)
RIVIVICOAT_READ_ROWS(RIVIVICOAT_MEMBER_GET)
#undef RIVIVICOAT_MEMBER_GET
#undef RIVIVICOAT_MEMBER_SET

// Defined here so that the library exports the constructor its callers use.
CRiviviCleanDevice::CRiviviCleanDevice() = default;
CRiviviCoatDevice::CRiviviCoatDevice() = default;
