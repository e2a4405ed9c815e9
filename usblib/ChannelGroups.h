#pragma once
// Channel-group selection of the array family: which channel groups a device
// has, their sizes, sample sizes and types, and which channels of a group are
// switched on. One function object per device family; E is the family's
// enumeration of group codes (the device's own values, passed through).

#include "usblib/DacqTypes.h"
#include "usblib/OvikUsbFunction.h"

template <typename E>
class OVIKUSB_API CDacqGroupChannelSelectionTemplate : public COvikUsbFunction {
public:
    explicit CDacqGroupChannelSelectionTemplate(COvikUsb* device) : COvikUsbFunction(device) {}
    ~CDacqGroupChannelSelectionTemplate() override;

    // `selector` travels in the high byte of each request's value.
    unsigned int GetNumberOfSupportedGroups(unsigned int selector);
    E GetGroupID(unsigned int index, unsigned int selector);
    unsigned int GetGroupNumberOfChannels(E group, unsigned int selector);
    SampleSize GetGroupSampleSize(E group, unsigned int selector);
    DacqRiviviGroupTypeEnum GetGroupType(E group, unsigned int selector);
    void EnableChannelsInGroup(E group, unsigned int* channelWords, unsigned int count, unsigned int selector);
    void GetEnabledChannelsInGroup(E group, unsigned int* channelWords, unsigned int count, unsigned int* countRead,
                                   unsigned int selector);
};

extern template class CDacqGroupChannelSelectionTemplate<DacqGroupChannelEnum>;
extern template class CDacqGroupChannelSelectionTemplate<QuorlDacqGroupChannelEnum>;
extern template class CDacqGroupChannelSelectionTemplate<Aerim40DacqGroupChannelEnum>;
