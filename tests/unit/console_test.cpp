#include "platform/console.h"

#include <gtest/gtest.h>

#include "screen_reader.h"

namespace talmera {
namespace {

TEST(ConsoleTest, StartsWholeScreenLightGreyOnBlack) {
  ScriptedKeys keys;
  Console console(keys);
  EXPECT_EQ(console.Attribute(), 7);
  EXPECT_EQ(console.WindowLeft(), 1);
  EXPECT_EQ(console.WindowBottom(), 25);
  EXPECT_EQ(console.CellAt(80, 25), (Cell{' ', 7}));
}

}  // namespace
}  // namespace talmera
