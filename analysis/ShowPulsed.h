// The core dialog "Parameters" behind the Data Parameters window: its 907 items, the values,
// units and titles of the records on the path of one data-tree node (root, group, series,
// sweep, trace, the series' amplifier state and scan parameters), which items are enabled, the
// check of every item change, and the print flags of the parameter printing. Core thread only.
#pragma once

#include <cstdint>

#include "trees/TreeNode.h"

namespace ModDialog {
struct DialogRecType;
}
namespace Puls {
struct ScanParams;
}

namespace ShowPulsed {

constexpr int32_t kItems = 907;
constexpr int32_t kFlagsBlockSize = 4096;

// The check of a listed trace's solution numbers against the open data file, which writes a
// line for a number the file lacks (unset: nothing is checked).
struct Links {
  void (*checkSolution)(const char* label, int32_t labelBound, int32_t number) = nullptr;
};
Links& links();

void InitModule();
void Reset();
bool Start();
void Stop();

ModDialog::DialogRecType& Dialog();
uint8_t* Flags();
// false with "ShowPulsed: MaxItems > FlagsBlockSize" when a dialog of that many items would
// not have a print flag for each.
bool CheckItemCount(int32_t items);

// level 0 root .. 4 trace; negative for a path of unknown level. Null records stand for
// missing ones.
void ShowParameters(TreeNode root, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace,
                    int32_t level);
void ShowCurrent();

// Each writes at most high characters and a terminating zero.
void RecordingModeName(int32_t mode, char* text, int32_t high);
void DataFormatName(int32_t format, char* text, int32_t high);
void ScanModeName(const Puls::ScanParams& scan, char* text, int32_t high);
void ScanAxisName(const Puls::ScanParams& scan, char* text, int32_t high);
double SeriesResistance(double conductance);
double SeriesTimer(TreeNode series);

bool CheckItemChange(int16_t item);  // true refuses the change
void OnActivate();
bool OnHide(bool flag);

}  // namespace ShowPulsed
