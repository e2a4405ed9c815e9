#pragma once
// The Imaging window: the form of the ratio-imaging settings (ROI backgrounds, calcium
// constants, dead time, camera trigger, the ROI trace kinds and the reload buttons). No core
// dialog bears its name, so its controls are bound to nothing: it shows its form as built.
#include "app/CoreDialog.h"

class Imaging : public CoreDialog {
    Q_OBJECT
public:
    explicit Imaging(ActionPool* program);
};
