#pragma once
// Function objects of the array family that a device object creates and owns:
// bound to their device, no request of their own at construction.

#include "usblib/DacqTypes.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/families/RiviviFeedbackTable.h"
#include "usblib/families/WirelessHeadstageTable.h"

#include <string>

// Switching of the device's transformers; returns the status, never raises.
class OVIKUSB_API CTrellFunction : public COvikUsbFunction {
public:
    explicit CTrellFunction(COvikUsb* device);
    ~CTrellFunction() override;
    uint32_t SetTransformer(unsigned transformer, bool on) const;
};

// The wireless recording system's function objects; their members are built
// with the wireless families in families/WirelessHeadstage.cpp.
class OVIKUSB_API CWirelessBaseFunction : public COvikUsbFunction {
public:
    explicit CWirelessBaseFunction(COvikUsb* device);
    ~CWirelessBaseFunction() override;
    // Four digits below 10000; above, a letter for the thousands (A for 10) and three digits.
    static std::string CreateWirelessHeadstageSerialNumberString(unsigned short serial);
};

class OVIKUSB_API CAerimClassicFunction : public CWirelessBaseFunction {
public:
    explicit CAerimClassicFunction(COvikUsb* device);
    ~CAerimClassicFunction() override;

    // Each returns the status of its one request and raises nothing.
    uint32_t GetRFConnectionStatus(unsigned& status) const;
    uint32_t GetRFFrequencyHeadstage(unsigned char index, unsigned short& frequency) const;
    uint32_t SetRFFrequencyHeadstage(unsigned char index, unsigned short frequency) const;
    uint32_t GetRFFrequencyReceiver(unsigned char first, unsigned char second, unsigned short& frequency) const;
    uint32_t SetRFFrequencyReceiver(unsigned char first, unsigned char second, unsigned short frequency) const;
    uint32_t SetRFFrequencyReceiverEeprom(unsigned char first, unsigned char second, unsigned short frequency) const;
    uint32_t GetRFPower(unsigned short& power, unsigned index) const;
    uint32_t SetRFPower(unsigned short power, unsigned index) const;
    uint32_t SetRFLostBehaviour(unsigned char behaviour, unsigned index) const;
    uint32_t ScanForHeadstages() const;
    // Repeats the read in 100 ms steps while the scan is pending, until the
    // time-out (ms) is used up; a negative time-out waits for the scan's end.
    uint32_t GetScanHeadstagesResult(unsigned char& result, int timeoutMs) const;
    uint32_t GetSelectedHeadstage(unsigned char& headstage) const;
    uint32_t SetSelectedHeadstage(unsigned char headstage) const;
    uint32_t GetSerialNumberHeadstage(unsigned short& serial) const;
    uint32_t SetSerialNumberHeadstage(unsigned short serial) const;
    uint32_t GetHeadstageOnOff(unsigned short& value) const;
    uint32_t SetHeadstageOnOff(unsigned short value) const;
    uint32_t ResetChannelmap(unsigned index) const;
    uint32_t SetChannelmap(unsigned char first, unsigned char second, unsigned index) const;
    uint32_t SetHWSelectedChannels(int size, unsigned char* mask, unsigned index) const;
    uint32_t GetFilterParametersHeadstage(unsigned short index, int count, int* values) const;
    uint32_t SetFilterParametersHeadstage(unsigned short index, int count, int* values) const;
    uint32_t GetHasChecksum(unsigned& value, unsigned index) const;
    uint32_t SetHasChecksum(unsigned value, unsigned index) const;
    uint32_t GetResetFilter(unsigned& value, unsigned index) const;
    uint32_t SetResetFilter(unsigned value, unsigned index) const;
    uint32_t GetWPAType(unsigned short& type, unsigned index) const;
    uint32_t SetWPAType(unsigned short type, unsigned index) const;
    uint32_t GetWPADebugMode(unsigned& mode, unsigned index) const;
    uint32_t SetWPADebugMode(unsigned mode, unsigned index) const;
    bool GetHasRedLedHeadstage() const;
};

enum Aerim40_Accel_Gyro_Select_Enum : int {};

class OVIKUSB_API CAerim40_Function : public CWirelessBaseFunction {
public:
    explicit CAerim40_Function(COvikUsb* device);
    ~CAerim40_Function() override;

    struct AudioChannels {
        int first, second, third;
    };
    struct StimulusParameters {
        int dacResolution = 0;            // bits
        int timeResolutionNs = 0;
        int voltageRangeMicroVolt = 0;
        int voltageResolutionMicroVolt = 0;
        int currentRangeNanoAmp = 0;
        int currentResolutionNanoAmp = 0;
        bool operator==(const StimulusParameters& o) const;
    };

    // Checked members, one request each.
    void GetAvailableHeadstages(unsigned maximum, unsigned* entries, unsigned& count);
    void DeselectHeadstage(int slot);
    void DeselectAllHeadstages();
#define AERIM40_SLOT_PAIR_MEMBER(Name, Command) void Name(unsigned& first, unsigned& second, int slot);
    AERIM40_SLOT_PAIR_ROWS(AERIM40_SLOT_PAIR_MEMBER)
#undef AERIM40_SLOT_PAIR_MEMBER
    void GetUserDefinedName(unsigned short serial, unsigned size, unsigned char* buffer, unsigned& received);
    void GetUserDefinedNameFromSelectedHS(unsigned size, unsigned char* buffer, unsigned& received, int slot);
    unsigned GetAnalogOutChannel(int& flag, unsigned short output);
    void SetAnalogOutChannel(int flag, unsigned short output, unsigned value);
    void GetAnalogOutFilter(int& flag, unsigned* coefficients);
    void SetAnalogOutFilter(int flag, unsigned* coefficients);
#define AERIM40_SLOT_GET(Name, Command, T) T Name(int slot);
#define AERIM40_SLOT_SET(Name, Command, T) void Name(T value, int slot);
#define AERIM40_DEVICE_GET(Name, Command, T) T Name();
#define AERIM40_DEVICE_SET(Name, Command, T) void Name(T value);
#define AERIM40_FIRMWARE_GET(Name, Base, T) T Name(int slot);
    AERIM40_SLOT_WORD_ROWS(AERIM40_SLOT_GET, AERIM40_SLOT_SET)
    AERIM40_DEVICE_WORD_ROWS(AERIM40_DEVICE_GET, AERIM40_DEVICE_SET)
    AERIM40_FIRMWARE_ROWS(AERIM40_FIRMWARE_GET)
#undef AERIM40_SLOT_GET
#undef AERIM40_SLOT_SET
#undef AERIM40_DEVICE_GET
#undef AERIM40_DEVICE_SET
#undef AERIM40_FIRMWARE_GET

    unsigned short GetHeadstageOnOff(int index);
    void SetHeadstageOnOff(unsigned short value, int index);
    void GetSelectedChannels(int size, unsigned char* mask, int& received, int index);
    void SetSelectedChannels(int size, unsigned char* mask, int index);
    // At most two settings; more raise status 22 before any request.
    void GetAudioChannels(int count, AudioChannels* channels, int& received);
    void SetAudioChannels(int count, AudioChannels* channels);
    void GetFilterConfiguration(Aerim40DacqGroupChannelEnum group, unsigned index, FilterConfiguration_t& out);
    unsigned GetFilterConfigurationIntern(Aerim40DacqGroupChannelEnum group, unsigned index,
                                          FilterConfiguration_t& out);

    // Identity texts.
    static std::string CreateTypeStringFromTypeValue(unsigned type);
    static std::string CreateIDTypeStringFromEntry(unsigned entry);

    // Stimulation capabilities and names of the headstages, read from the
    // device once per serial number and process.
    unsigned GetStimulusParameters(unsigned short serial, StimulusParameters& out);
    StimulusParameters GetStimulusParameters(unsigned short serial);
    unsigned GetStimulusParametersFromSelectedHS(int slot, StimulusParameters& out);
    StimulusParameters GetStimulusParametersFromSelectedHS(int slot);
    unsigned GetStimulusParametersCache(unsigned entry, StimulusParameters& out);
    StimulusParameters GetStimulusParametersCache(unsigned entry);
    unsigned GetUserDefinedNameCache(unsigned short serial, std::string& out);
    std::string GetUserDefinedNameCache(unsigned short serial);
    static void ClearStimulusParametersCache(unsigned short serial);
    static void ClearStimulusParametersCache();
    static void ClearUserDefinedNameCache(unsigned short serial);
    static void ClearUserDefinedNameCache();

private:
    static void AddStimulusParametersToCache(unsigned short serial, const StimulusParameters& p);
    static bool SearchStimulusParametersCache(unsigned short serial, StimulusParameters& out);
    static void AddUserDefinedNameToCache(unsigned short serial, const std::string& name);
    static bool SearchUserDefinedNameCache(unsigned short serial, std::string& out);
    StimulusParameters GetStimulusParametersFromType(unsigned type) const;
    // The slot (0-3) whose headstage has this serial, -1 for none; a failing read's code in status.
    int SlotOfSerial(unsigned short serial, uint32_t& status);
};

// One audio channel entry, passed to and from the device as it lies.
struct s_setaudio {
    uint32_t word[2];
};

// Which channels the device plays on its audio outputs; returns the status,
// never raises.
class OVIKUSB_API CRiviviAudioFunction : public COvikUsbFunction {
public:
    explicit CRiviviAudioFunction(COvikUsb* device);
    ~CRiviviAudioFunction() override;
    // Audio channels the device offers (0 when it does not know the query).
    uint32_t GetNumberOfAudioChannels(uint32_t& count) const;
    // Up to `count` entries of the group; `received` is the whole entries that came.
    uint32_t GetAudioChannels(unsigned count, s_setaudio* entries, int& received, unsigned group) const;
    uint32_t SetAudioChannels(unsigned count, s_setaudio* entries, unsigned group) const;
};

class OVIKUSB_API CRiviviDigitalDataFunction : public COvikUsbFunction {
public:
    explicit CRiviviDigitalDataFunction(COvikUsb* device);
    ~CRiviviDigitalDataFunction() override;
    // The output word; a failure goes to the owner's error policy.
    unsigned GetDigitalData();
    // Changes the bits of `mask` to those of `value`.
    void SetDigitalData(unsigned value, unsigned mask);
    // One bit (its number taken modulo 32) on or off.
    void SetDigitalData(unsigned bit, bool on);
};

// The stimulation layout of the 900x256 array device, made and deleted by
// the user; failures go to the owner's error policy.
enum StimulationLayoutConfigurationEnum : unsigned {};

class OVIKUSB_API CRIVIVI900x256Function : public COvikUsbFunction {
public:
    explicit CRIVIVI900x256Function(COvikUsb* device);
    ~CRIVIVI900x256Function() override;
    StimulationLayoutConfigurationEnum GetLayoutConfiguration();
    void SetLayoutConfiguration(StimulationLayoutConfigurationEnum configuration);
};

// The analog source of the feedback engine; its values are the device
// firmware's, the library passes them through.
enum AnalogSourceEnum : unsigned short {};

// The device's real-time feedback engine. Every member returns the request's
// status unchanged and never raises (see usblib/families/RiviviFeedback.h).
class OVIKUSB_API CRiviviFeedbackFunction : public COvikUsbFunction {
public:
    explicit CRiviviFeedbackFunction(COvikUsb* device);
    ~CRiviviFeedbackFunction() override;

#define RIVIVI_FEEDBACK_RECORD_MEMBER(Name, Command, Parameters, Fields) uint32_t Feedback##Name Parameters const;
    RIVIVI_FEEDBACK_RECORD_ROWS(RIVIVI_FEEDBACK_RECORD_MEMBER)
#undef RIVIVI_FEEDBACK_RECORD_MEMBER
    uint32_t FeedbackGetSampleTimerCount(unsigned& first, unsigned& second, unsigned char& third) const;
    uint32_t FeedbackSetFilterParameter(unsigned char n, int count, short* values) const;
    uint32_t FeedbackSetFilterParameter32(unsigned char n, int count, int* values) const;
    uint32_t FeedbackSetChannelFilter(short channel, char filter) const;
    uint32_t FeedbackSetGlobalChannelFilter(char filter, unsigned short a, unsigned short b) const;
    uint32_t FeedbackSetFilterOff() const;
    uint32_t FeedbackSetSpikeDetectorThreshold(unsigned short a, unsigned short b, unsigned short c,
                                               unsigned short d, unsigned short e, int low, int high,
                                               short f) const;
    uint32_t FeedbackSetLogic(unsigned short a, unsigned short* terms, unsigned short c, unsigned d) const;
    uint32_t FeedbackSetAnalogSource(AnalogSourceEnum source, unsigned a, unsigned b) const;

    // Real coefficients of filter n as the device's words: the filter number
    // chooses a 16-bit or 32-bit normalised form or the 30-fraction-bit
    // fixed-point form (numerator first, denominator second). 0xFFFFFFFF and
    // nothing sent for a list the form cannot take.
    uint32_t FeedbackSetIIRFilterParameter(unsigned char n, int count, double* values) const;
    // Designs the filter with mkfilter and loads numerator then denominator.
    uint32_t FeedbackSetMkFilter(unsigned char n, char* kind, double parameter, char* pass, int order,
                                 double corner1, double corner2) const;
};
