/*
 * Checks the one-line pictures of the selected AR and AC flags, first as strings and then as
 * written to a console. Two helpers turn flag characters into the selection arrays that the line
 * functions take, with a choice of byte value so that values other than 1 can be tried.
 */
#include "screens/kit/flag_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "model/flags.h"
#include "screen_reader.h"

namespace talmera {
namespace {

// The index is the distance from '@': '@' is 0, 'A' is 1 and 'Z' is 26. Pass only characters in
// that range, as nothing checks the index.
std::array<uint8_t, ArFlagCount> ArWith(std::string_view flags, uint8_t value = 1) {
  std::array<uint8_t, ArFlagCount> selected{};
  for (char flag : flags) selected[static_cast<std::size_t>(flag - '@')] = value;
  return selected;
}

// AC flags do not follow one another in the character set, so each is looked up in AcFlags; a
// character without an entry there selects nothing.
std::array<uint8_t, AcFlagCount> AcWith(std::string_view flags, uint8_t value = 1) {
  std::array<uint8_t, AcFlagCount> selected{};
  for (char flag : flags) {
    for (std::size_t i = 0; i < AcFlagCount; ++i) {
      if (AcFlags[i].key == flag) selected[i] = value;
    }
  }
  return selected;
}

TEST(FlagLinesTest, ArLine) {
  struct Case {
    std::array<uint8_t, ArFlagCount> selected;
    std::string line;
  };
  const Case cases[] = {
      {ArWith(""), std::string(27, '-')},
      {ArWith("@AZ"), "@A" + std::string(24, '-') + "Z"},
      {ArWith("HKMP"), "--------H--K-M--P----------"},
      {ArWith("@ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "@ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {ArWith("ABC", 2), std::string(27, '-')},  // only a byte of 1 counts as selected
      {ArWith("A", 255), std::string(27, '-')},
  };
  for (const Case& c : cases) EXPECT_EQ(ArFlagLine(c.selected), c.line);
}

TEST(FlagLinesTest, AcLineShowsTheAsteriskFirstAndTheSlashAlways) {
  struct Case {
    std::array<uint8_t, AcFlagCount> selected;
    std::string line;
  };
  const Case cases[] = {
      {AcWith(""), "----------/----"},   {AcWith("ACEKLMPUV1234*"), "*ACEKLMPUV/1234"},
      {AcWith("*"), "*---------/----"},  {AcWith("A4"), "-A--------/---4"},
      {AcWith("V1"), "---------V/1---"}, {AcWith("ACEKLMPUV1234*", 2), "----------/----"},
  };
  for (const Case& c : cases) EXPECT_EQ(AcFlagLine(c.selected), c.line);

  std::array<uint8_t, AcFlagCount> lastByteOnly{};
  // Setting the byte by index, without AcWith, ties the test to the storage order itself.
  lastByteOnly[13] = 1;
  EXPECT_EQ(AcFlagLine(lastByteOnly), "*---------/----") << "the asterisk is stored last";
}

TEST(FlagLinesTest, WritersUseTheCursorAndColourAndPositionNothing) {
  ScriptedKeys keys;
  Console console{keys};
  PrepareMenuWindow(console);
  console.SetTextColour(10);

  console.MoveCursor(5, 3);
  WriteArFlagLine(console, ArWith("B"));
  EXPECT_EQ(WindowText(console, 5, 3, 27), "--B------------------------");
  // 0x1A is text colour 10 in the low four bits and background 1 above them.
  EXPECT_EQ(WindowAttribute(console, 5, 3), 0x1A);
  // 27 characters from column 5 leave the cursor at 32; below, 15 from column 40 leave it at 55.
  EXPECT_EQ(console.CursorColumn(), 32);
  EXPECT_EQ(console.CursorRow(), 3);

  console.MoveCursor(40, 7);
  WriteAcFlagLine(console, AcWith("*3"));
  EXPECT_EQ(WindowText(console, 40, 7, 15), "*---------/--3-");
  EXPECT_EQ(WindowAttribute(console, 54, 7), 0x1A);
  EXPECT_EQ(console.CursorColumn(), 55);
  EXPECT_EQ(console.CursorRow(), 7);
  EXPECT_EQ(console.Attribute(), 0x1A);
}

}  // namespace
}  // namespace talmera
