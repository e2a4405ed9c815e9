// The two-electrode amplifier's controls in the Amplifier window: one group of widgets named by
// the control keys of the Vesk 40 items of the "Amplifier" dialog, shown only when the Vesk 40
// is the amplifier. The core sets their texts, values, lists, visibility and enabled states.
#pragma once

class QWidget;

namespace VeskPanelForm {

// The group "veskPanel" with its widgets, child of parent; option: the service widgets of
// the option file "VeskBoard.On" as well.
QWidget* Build(QWidget* parent, bool option);

}  // namespace VeskPanelForm
