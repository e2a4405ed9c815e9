#pragma once
// The Imaging window: the form of the ratio-imaging settings (ROI backgrounds, calcium
// constants, dead time, camera trigger, the ROI trace kinds and the reload buttons). The
// settings and commands are the core dialog "Photometry"'s items of the same names, so the
// controls carry that dialog's keys: they show and set the same values as the Photometry
// window, and the buttons run the recompute, the ROI reload, the histogram transfer, undo
// and defaults.
#include "app/CoreDialog.h"

class Imaging : public CoreDialog {
    Q_OBJECT
public:
    explicit Imaging(ActionPool* program);
};
