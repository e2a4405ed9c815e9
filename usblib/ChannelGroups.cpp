/*
 * Wraps the device's channel-group requests as typed member functions of a class template. Each
 * call passes the inherited device handle to one C function, hands the returned status to
 * ThrowCUsbExceptionOnError, and returns the answer cast to the caller's type where there is one.
 * No answer is kept between calls, so a query costs a request each time it is made. The bodies
 * live here rather than in the header, and the instantiations at the end provide them for the
 * three group enumerations.
 */
#include "usblib/ChannelGroups.h"

#include "usblib/RiviviUsbApi.h"

namespace {
// Group codes are the device's; negative ones are as far out of range as those of 256 and more.
uint32_t Code(int group) { return static_cast<uint32_t>(group); }
} // namespace

template <typename E>
CDacqGroupChannelSelectionTemplate<E>::~CDacqGroupChannelSelectionTemplate() = default;

template <typename E>
unsigned int CDacqGroupChannelSelectionTemplate<E>::GetNumberOfSupportedGroups(unsigned int selector)
{
    uint32_t n = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetNumberOfSupportedGroups(GetDeviceHandle(), &n, selector));
    return n;
}

template <typename E>
E CDacqGroupChannelSelectionTemplate<E>::GetGroupID(unsigned int index, unsigned int selector)
{
    uint32_t id = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetGroupID(GetDeviceHandle(), index, &id, selector));
    // The code is cast without a check against the enumerators. E has int as its fixed underlying
    // type, so a code that has no enumerator still survives and can be passed back as a group.
    return E(id);
}

template <typename E>
unsigned int CDacqGroupChannelSelectionTemplate<E>::GetGroupNumberOfChannels(E group, unsigned int selector)
{
    uint32_t n = 0;
    // A negative group wraps in the conversion: -1 goes out as 4294967295.
    ThrowCUsbExceptionOnError(RiviviUSB_GetGroupNumberOfChannels(GetDeviceHandle(), Code(group), &n, selector));
    return n;
}

template <typename E>
SampleSize CDacqGroupChannelSelectionTemplate<E>::GetGroupSampleSize(E group, unsigned int selector)
{
    uint32_t s = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetGroupSampleSize(GetDeviceHandle(), Code(group), &s, selector));
    // The caller may get a value that SampleSize does not name, so a switch over it needs a
    // default.
    return SampleSize(s);
}

template <typename E>
DacqRiviviGroupTypeEnum CDacqGroupChannelSelectionTemplate<E>::GetGroupType(E group, unsigned int selector)
{
    uint32_t t = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetGroupType(GetDeviceHandle(), Code(group), &t, selector));
    return DacqRiviviGroupTypeEnum(t);
}

template <typename E>
void CDacqGroupChannelSelectionTemplate<E>::EnableChannelsInGroup(E group, unsigned int* channelWords,
                                                                  unsigned int count, unsigned int selector)
{
    ThrowCUsbExceptionOnError(
        RiviviUSB_EnableChannelsInGroup(GetDeviceHandle(), Code(group), channelWords, count, selector));
}

template <typename E>
void CDacqGroupChannelSelectionTemplate<E>::GetEnabledChannelsInGroup(E group, unsigned int* channelWords,
                                                                      unsigned int count, unsigned int* countRead,
                                                                      unsigned int selector)
{
    ThrowCUsbExceptionOnError(RiviviUSB_GetEnabledChannelsInGroup(GetDeviceHandle(), Code(group), channelWords, count,
                                                                  countRead, selector));
}

// These must match the extern template declarations in the header. A new family needs a line in
// both places, or its users fail to link.
template class CDacqGroupChannelSelectionTemplate<DacqGroupChannelEnum>;
template class CDacqGroupChannelSelectionTemplate<QuorlDacqGroupChannelEnum>;
template class CDacqGroupChannelSelectionTemplate<Aerim40DacqGroupChannelEnum>;
