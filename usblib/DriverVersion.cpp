#include "usblib/DriverVersion.h"

#include <cstdio>

DriverVersion_t::DriverVersion_t() = default;
DriverVersion_t::~DriverVersion_t() = default;
DriverVersion_t::DriverVersion_t(const DriverVersion_t&) = default;
DriverVersion_t& DriverVersion_t::operator=(const DriverVersion_t&) = default;

int DriverVersion_t::AddVersion(uint32_t version, uint32_t status, CFirmwareDestination destination,
                                const std::string& name)
{
    entries_.push_back({destination, name, status, version});
    index_[destination] = entries_.size() - 1;
    return 0;
}

int DriverVersion_t::GetNumEntries() const { return static_cast<int>(entries_.size()); }

const DriverVersion_t::Entry* DriverVersion_t::At(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < entries_.size() ? &entries_[index] : nullptr;
}

const DriverVersion_t::Entry* DriverVersion_t::Of(CFirmwareDestination destination) const
{
    auto it = index_.find(destination);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

uint32_t DriverVersion_t::GetDestinationCode(int index) const
{
    const Entry* e = At(index);
    return e ? e->destination : 0xFFFFFFFF;
}

std::string DriverVersion_t::GetDestinationName(int index) const { const Entry* e = At(index); return e ? e->name : std::string(); }
std::string DriverVersion_t::GetDestinationName(CFirmwareDestination d) const { const Entry* e = Of(d); return e ? e->name : std::string(); }
uint32_t DriverVersion_t::GetMajor(int index) const { const Entry* e = At(index); return e ? e->version >> 16 : 0; }
uint32_t DriverVersion_t::GetMajor(CFirmwareDestination d) const { const Entry* e = Of(d); return e ? e->version >> 16 : 0; }
uint32_t DriverVersion_t::GetMinor(int index) const { const Entry* e = At(index); return e ? e->version & 0xFFFF : 0; }
uint32_t DriverVersion_t::GetMinor(CFirmwareDestination d) const { const Entry* e = Of(d); return e ? e->version & 0xFFFF : 0; }
uint32_t DriverVersion_t::GetVersionInt(int index) const { const Entry* e = At(index); return e ? e->version : 0; }
uint32_t DriverVersion_t::GetVersionInt(CFirmwareDestination d) const { const Entry* e = Of(d); return e ? e->version : 0; }
uint32_t DriverVersion_t::GetStatus(int index) const { const Entry* e = At(index); return e ? e->status : 0xFFFFFFFF; }
uint32_t DriverVersion_t::GetStatus(CFirmwareDestination d) const { const Entry* e = Of(d); return e ? e->status : 0xFFFFFFFF; }

std::string DriverVersion_t::Text(const Entry* e)
{
    if (!e || e->status != 0)
        return "N/A";
    const uint32_t major = e->version >> 16;
    if (major >= 100)
        return std::string();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%02u", major, e->version & 0xFFFF);
    return buf;
}

std::string DriverVersion_t::GetVersionString(int index) const { return Text(At(index)); }
std::string DriverVersion_t::GetVersionString(CFirmwareDestination d) const { return Text(Of(d)); }

int DriverVersion_t::Compare(uint32_t entry, uint32_t version)
{
    const int32_t em = static_cast<int32_t>(entry >> 16), vm = static_cast<int32_t>(version >> 16);
    if (em != vm)
        return em - vm;
    // Only the sign matters: shifting the minor difference up keeps it in the high half.
    const int32_t d = static_cast<int32_t>(entry & 0xFFFF) - static_cast<int32_t>(version & 0xFFFF);
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

int DriverVersion_t::CompareVersion(int index, uint32_t version) const
{
    const Entry* e = At(index);
    return Compare(e ? e->version : 0, version);
}

int DriverVersion_t::CompareVersion(CFirmwareDestination d, uint32_t version) const
{
    const Entry* e = Of(d);
    return e ? Compare(e->version, version) : 0;
}
