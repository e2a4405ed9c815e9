#pragma once
// Function objects of the array family that a device object creates and owns:
// bound to their device, no request of their own at construction.

#include "usblib/OvikUsbFunction.h"

// Switching of the device's transformers; returns the status, never raises.
class OVIKUSB_API CTrellFunction : public COvikUsbFunction {
public:
    explicit CTrellFunction(COvikUsb* device);
    ~CTrellFunction() override;
    uint32_t SetTransformer(unsigned transformer, bool on) const;
};

class OVIKUSB_API CWirelessBaseFunction : public COvikUsbFunction {
public:
    explicit CWirelessBaseFunction(COvikUsb* device);
    ~CWirelessBaseFunction() override;
};

class OVIKUSB_API CAerimClassicFunction : public CWirelessBaseFunction {
public:
    explicit CAerimClassicFunction(COvikUsb* device);
    ~CAerimClassicFunction() override;
};

class OVIKUSB_API CAerim40_Function : public CWirelessBaseFunction {
public:
    explicit CAerim40_Function(COvikUsb* device);
    ~CAerim40_Function() override;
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

    uint32_t FeedbackSetFeedback(unsigned char a, unsigned short b, unsigned short c) const;
    uint32_t FeedbackGetSampleTimerCount(unsigned& first, unsigned& second, unsigned char& third) const;
    uint32_t FeedbackSetDigitalMapping(unsigned short a, unsigned short b, unsigned short c) const;
    uint32_t FeedbackSetFilterParameter(unsigned char n, int count, short* values) const;
    uint32_t FeedbackSetFilterParameter32(unsigned char n, int count, int* values) const;
    uint32_t FeedbackSetChannelFilter(short channel, char filter) const;
    uint32_t FeedbackSetGlobalChannelFilter(char filter, unsigned short a, unsigned short b) const;
    uint32_t FeedbackSetFilterOff() const;
    uint32_t FeedbackSetNumberOfSpikeDetectors(unsigned short count) const;
    uint32_t FeedbackSetSpikeDetectorThreshold(unsigned short a, unsigned short b, unsigned short c,
                                               unsigned short d, unsigned short e, int low, int high,
                                               short f) const;
    uint32_t FeedbackSetNumberOfRateCounter(unsigned short count) const;
    uint32_t FeedbackSetRateCounter(unsigned short a, unsigned short b, unsigned short c) const;
    uint32_t FeedbackSetNumberOfRateDetectors(unsigned short count) const;
    uint32_t FeedbackSetRateDetector(unsigned short a, unsigned short b, unsigned short c, unsigned short d,
                                     unsigned short e, unsigned f, unsigned g) const;
    uint32_t FeedbackSetNumberOfLogics(unsigned short count) const;
    uint32_t FeedbackSetLogic(unsigned short a, unsigned short* terms, unsigned short c, unsigned d) const;
    uint32_t FeedbackSetNumberOfTriggers(unsigned short count) const;
    uint32_t FeedbackSetTrigger(unsigned short a, unsigned short b, unsigned short c, unsigned short d,
                                unsigned short e) const;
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
