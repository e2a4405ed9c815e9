#pragma once
// Gives continuous acquisition (acquisition/AcqControl) the oscilloscope: its page width and
// switches, its display filter settings, centring and fitting, and the window's slots, which
// show each page of the running sweep as it fills. Called once at start-up.
namespace AcqControlLinks {
void Install();
}
