/*
 * Checks index conversion between counting from 0 and from 1, and the names of widget types.
 */
#include <gtest/gtest.h>

#include "app/IndexConvert.h"

namespace {

TEST(IndexConvert, BothDirectionsInPlaceAndByValue) {
  struct Case {
    int32_t in, legacy, fromLegacy;
  } cases[] = {{-1, 1, 0}, {0, 1, 0}, {4, 5, 3}, {5, 6, 4}, {1, 2, 0}, {-3, 1, 0}};
  // The in-place forms clamp: -3 becomes 1 going to legacy and 0 coming back. The by-value forms
  // only add or subtract 1, so -3 gives -2 and -4.
  for (const Case& c : cases) {
    int32_t a = c.in;
    toLegacyIndex(a);
    EXPECT_EQ(a, c.legacy) << c.in;
    int32_t b = c.in;
    EXPECT_EQ(fromLegacyIndex(b), c.fromLegacy) << c.in;
    EXPECT_EQ(b, c.fromLegacy) << c.in;
    EXPECT_EQ(legacyIndex(c.in), c.in + 1);
    EXPECT_EQ(qtIndex(c.in), c.in - 1);
  }
}

TEST(IndexConvert, WidgetTypeNames) {
  EXPECT_EQ(widgetTypeName(0), QByteArray("WidgetType::none"));
  EXPECT_EQ(widgetTypeName(2), QByteArray("WidgetType::switch"));
  EXPECT_EQ(widgetTypeName(9), QByteArray("WidgetType::drag"));
  EXPECT_EQ(widgetTypeName(WidgetType::abstract), QByteArray("WidgetType::abstract"));
  // Numbers without a widget type give an empty name.
  EXPECT_TRUE(widgetTypeName(17).isEmpty());
  EXPECT_TRUE(widgetTypeName(-1).isEmpty());
}

}  // namespace
