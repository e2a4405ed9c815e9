/*
 * Shifts indices by one between the two bases, stopping at the int32_t limits, and names widget
 * types from a table.
 */
#include "app/IndexConvert.h"

#include <limits>

void toLegacyIndex(int32_t& index) {
  if (index < 0)
    index = 1;
  else if (index < std::numeric_limits<int32_t>::max())
    ++index;
}

int32_t fromLegacyIndex(int32_t& index) {
  // Both 0 and 1 give 0, so a 0 comes back from toLegacyIndex as 1.
  index = index > 0 ? index - 1 : 0;
  return index;
}

int32_t legacyIndex(int32_t index) {
  // Negatives are not clamped as in toLegacyIndex: -1 gives 0, which qtIndex turns back into -1.
  return index < std::numeric_limits<int32_t>::max() ? index + 1 : index;
}

int32_t qtIndex(int32_t index) {
  return index > std::numeric_limits<int32_t>::min() ? index - 1 : index;
}

QByteArray widgetTypeName(int32_t type) {
  // The position is the enum value, so a new type needs its name at the matching place.
  static const char* const kNames[] = {
      "WidgetType::none",         "WidgetType::button",     "WidgetType::switch",
      "WidgetType::radiobutton",  "WidgetType::checkbox",   "WidgetType::multicheck",
      "WidgetType::label",        "WidgetType::framednumber", "WidgetType::framedbool",
      "WidgetType::drag",         "WidgetType::edittext",   "WidgetType::list",
      "WidgetType::viewport",     "WidgetType::expansion",  "WidgetType::menu",
      "WidgetType::tree",         "WidgetType::abstract"};
  if (type < 0 || type >= int32_t(sizeof kNames / sizeof kNames[0])) return QByteArray();
  return QByteArray(kNames[type]);
}
