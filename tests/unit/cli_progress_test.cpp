// The progress bar's line: it fits the terminal's width less one column at every width,
// giving up the rate, then the counts, before the percentage.
#include <gtest/gtest.h>

#include <string>

#include "cli/progress.h"

namespace talmera::cli {
namespace {

std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

TEST(CliProgressLineTest, FitsEveryWidth) {
  struct Case {
    int columns;
    bool counts;
    bool rate;
  };
  const Case cases[] = {
      {200, true, true},  {80, true, true},   {60, true, true},   {50, true, false},
      {40, false, false}, {30, false, false}, {20, false, false}, {8, false, false},
      {5, false, false},  {2, false, false},  {1, false, false},  {0, false, false},
  };
  for (const Case& c : cases) {
    const std::string line = ProgressBar::Line(500000, 1000000, 123456.0, c.columns);
    SCOPED_TRACE(std::to_string(c.columns) + ": " + line);
    EXPECT_LE(Characters(line), static_cast<std::size_t>(std::max(c.columns - 1, 0)));
    EXPECT_EQ(line.find("500000/1000000 records") != std::string::npos, c.counts);
    EXPECT_EQ(line.find("123456 records/s") != std::string::npos, c.rate);
    if (c.columns >= 5) {
      EXPECT_NE(line.find("50%"), std::string::npos);
    }
  }
  // The bar keeps its usual width where there is room.
  EXPECT_EQ(ProgressBar::Line(1, 2, 0, 200).find(']'), 31u);
}

}  // namespace
}  // namespace talmera::cli
