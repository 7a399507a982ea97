// NO_COLOR set and not empty: no colour sequence is written, on the screens (drawn in the
// terminal's own colours, the bright ones as bold, the layout as with colour) or on the
// command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

/// The colour sequences among the output's SGR sequences (ESC [ ... m): any that sets a
/// foreground or background, of 8, 16, 256 or direct colours, or puts one back to default.
std::vector<std::string> ColourSequences(const std::string& output) {
  std::vector<std::string> found;
  for (std::size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < output.size() &&
           (std::isdigit(static_cast<unsigned char>(output[end])) != 0 || output[end] == ';')) {
      ++end;
    }
    if (end >= output.size() || output[end] != 'm') continue;
    const std::string params = output.substr(at + 2, end - at - 2);
    std::size_t from = 0;
    while (from <= params.size()) {
      std::size_t semicolon = params.find(';', from);
      if (semicolon == std::string::npos) semicolon = params.size();
      const std::string param = params.substr(from, semicolon - from);
      const int value = param.empty() ? 0 : std::stoi(param);
      if ((value >= 30 && value <= 49) || (value >= 90 && value <= 107)) {
        found.push_back("ESC[" + params + "m");
        break;
      }
      from = semicolon + 1;
    }
  }
  return found;
}

/// Starts the program on the sample BBS and goes on to the main menu.
void ToMenu(PtySession& s) {
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText("Enter your choice")) << s.ScreenDump();
  s.WaitUntilStable();
}

TEST(NoColourTest, TheScreensInTheTerminalsOwnColours) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  PtySession coloured(dir.Path());
  ASSERT_NO_FATAL_FAILURE(ToMenu(coloured));
  EXPECT_FALSE(ColourSequences(coloured.Output()).empty()) << "the check finds no colour at all";

  for (const std::string value : {"1", "yes"}) {
    SCOPED_TRACE("NO_COLOR=" + value);
    PtyOptions options;
    options.env = {"NO_COLOR=" + value};
    PtySession plain(dir.Path(), options);
    ASSERT_NO_FATAL_FAILURE(ToMenu(plain));
    EXPECT_EQ(ColourSequences(plain.Output()), std::vector<std::string>{});
    bool anyBold = false;
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(plain.Row(row), coloured.Row(row)) << "row " << row;
      for (int column = 1; column <= 80; ++column) {
        const PtyCell cell = plain.Cell(column, row);
        EXPECT_EQ(cell.fg, -1) << column << "," << row;
        EXPECT_EQ(cell.bg, -1) << column << "," << row;
        EXPECT_FALSE(cell.reverse) << column << "," << row;
        // A bright colour is shown as bold.
        EXPECT_EQ(cell.bold, coloured.Cell(column, row).fg >= 8) << column << "," << row;
        anyBold = anyBold || cell.bold;
      }
    }
    EXPECT_TRUE(anyBold);
  }

  // Set but empty, it asks for nothing.
  PtyOptions empty;
  empty.env = {"NO_COLOR="};
  PtySession withColour(dir.Path(), empty);
  ASSERT_NO_FATAL_FAILURE(ToMenu(withColour));
  EXPECT_FALSE(ColourSequences(withColour.Output()).empty());
}

TEST(NoColourTest, TheCommandLineWritesNoColour) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 10001));  // big enough for the progress bar
  const std::vector<std::vector<std::string>> runs = {{"list", "--records", "0-3"},
                                                      {"summary"},
                                                      {"apply", "--ar", "give:a", "--dry-run"},
                                                      {"apply", "--hotkeys", "on", "--no-backup"},
                                                      {"--help"},
                                                      {"lsit"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    PtyOptions options;
    options.args = args;
    options.env = {"NO_COLOR=1"};
    PtySession s(dir.Path(), options);
    const auto end = s.WaitForExit(20000);
    ASSERT_TRUE(end && end->exited) << s.Output();
    EXPECT_EQ(ColourSequences(s.Output()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace talmera
