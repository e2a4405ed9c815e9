#pragma once
// The front cables a user plugs as the amplifier's cable question lists them, one per line:
// "Dac-0 to Ext. Stim Input CC", "Dac-1 to Ext. Stim Input VC", "Adc-0 to V-Monitor",
// "Adc-1 to FILTER-1", "Adc-2 to FILTER-2".

#include <cstdio>
#include <sstream>
#include <string>

#include "amplifier/sim/SimKorvAmplifier.h"

namespace korv4cables {

inline SimKorvAmplifier::FrontCables AsListed(const std::string& list)
{
    SimKorvAmplifier::FrontCables c;
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        int n = -1;
        const bool da = std::sscanf(line.c_str(), "Dac-%d", &n) == 1;
        if (!da && std::sscanf(line.c_str(), "Adc-%d", &n) != 1)
            continue;
        const auto has = [&line](const char* what) { return line.find(what) != std::string::npos; };
        if (da && has("Input CC"))
            c.extStimCC = n;
        else if (da && has("Input VC"))
            c.extStimVC = n;
        else if (has("V-Monitor"))
            c.vmonAd = n;
        else if (has("FILTER-1"))
            c.filter1Ad = n;
        else if (has("FILTER-2"))
            c.filter2Ad = n;
    }
    return c;
}

}  // namespace korv4cables
