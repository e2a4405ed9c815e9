#pragma once
// The amplifier state of each series and the amplifier settings across restarts: the channel
// table's part in the series set-up, the settings block collected before the settings file is
// written, and the control model's operations that restore each amplifier's stored values.
namespace AmplStateLinks {

void Install();

}  // namespace AmplStateLinks
