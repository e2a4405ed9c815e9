#include "program/FirstsLinks.h"

#include "acquisition/StimLinks.h"
#include "amplifier/control/AmplChannels.h"

namespace FirstsLinks {

void Install()
{
    StimLinks::procs().amplifierDac = [](int da, double& holding, double& scale, double& offset) {
        return AmplChannels::DacEntry(da, holding, scale, offset);
    };
}

} // namespace FirstsLinks
