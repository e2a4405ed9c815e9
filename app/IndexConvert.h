// Converters between the core's 1-based indices and the Qt layer's 0-based ones, and the
// names of the widget types an Action can drive.
#pragma once

#include <QtCore/QByteArray>
#include <cstdint>

// The kind of widget an Action drives; the core's item kinds use the numbers 1 to 12.
enum class WidgetType : int32_t {
  none = 0,
  button = 1,
  switchButton = 2,
  radiobutton = 3,
  checkbox = 4,
  multicheck = 5,
  label = 6,
  framednumber = 7,
  framedbool = 8,
  drag = 9,
  edittext = 10,
  list = 11,
  viewport = 12,
  expansion = 13,
  menu = 14,
  tree = 15,
  abstract = 16,
};

// 0-based to 1-based in place; a negative index becomes 1.
void toLegacyIndex(int32_t& index);
// 1-based to 0-based in place; 0 and below become 0. Returns the new value.
int32_t fromLegacyIndex(int32_t& index);
int32_t legacyIndex(int32_t index);  // index + 1
int32_t qtIndex(int32_t index);      // index - 1

// "WidgetType::drag" and so on; empty for a value outside 0..16.
QByteArray widgetTypeName(int32_t type);
inline QByteArray widgetTypeName(WidgetType type) { return widgetTypeName(int32_t(type)); }
