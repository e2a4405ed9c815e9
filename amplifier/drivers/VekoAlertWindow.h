#pragma once
// The window of the two-electrode amplifier's alert ("Vesk40 Clamp Control"): the core dialog
// "VeskAlert" shows and hides it and drives its three mode buttons, its "Show Alert" switch
// and its three lines of text by their control keys; the window has no logic of its own.
#include "app/CoreDialog.h"

class VeskAlertWindow : public CoreDialog {
    Q_OBJECT
public:
    explicit VeskAlertWindow(ActionPool* program);
};
