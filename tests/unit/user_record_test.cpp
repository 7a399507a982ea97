/*
 * Pins down where set elements lie in a user record and that changing one leaves the rest alone.
 * Fixed tables tie elements to byte offsets and masks, and the flag tables are then cleared as a
 * whole to show which bits remain. Out-of-range elements and random records cover the limits and
 * the general rule. The tests share small builders but no state, so each can run alone.
 */
#include "model/user_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "model/flags.h"
#include "model/settings.h"

namespace talmera {
namespace {

// A uniform background makes stray changes visible: on 0x00 an extra set bit shows, on 0xFF an
// extra cleared one.
UserRecord Filled(uint8_t value) {
  UserRecord record;
  record.fill(value);
  return record;
}

// An element number means something only together with its field, so the two travel as a pair.
struct FieldElement {
  BitSetField field;
  int element;
};

/// Every element that Talmera changes, by field.
std::vector<FieldElement> ChangedElements() {
  // Gathered from the same tables the program uses, so a flag or setting added there joins the
  // random test without a change here.
  std::vector<FieldElement> all;
  for (const FlagEntry& flag : AcFlags) all.push_back({AcFlagsField, flag.element});
  for (const FlagEntry& flag : ArFlags) all.push_back({ArFlagsField, flag.element});
  for (const OnOffSetting& setting : OnOffSettings) {
    all.push_back({setting.field, setting.element});
  }
  return all;
}

// Each row is tried in both directions, and the whole record is compared, so a bit set or cleared
// in a second place fails as well. AR elements are character codes: 'Z' is 90, which is 26 past
// '@' (64), so it lies 3 bytes on from 375 at bit 2, giving byte 378 and mask 0x04.
TEST(UserRecordTest, ElementsLieAtTheHostsBytesAndMasks) {
  struct Case {
    const char* what;
    BitSetField field;
    int element;
    std::size_t byte;
    uint8_t mask;
  };
  // The AC rows index the table by position, so reordering AcFlags breaks them even if the
  // elements keep their places.
  const Case cases[] = {
      {"AC A", AcFlagsField, AcFlags[0].element, 370, 0x10},
      {"AC C", AcFlagsField, AcFlags[1].element, 370, 0x02},
      {"AC E", AcFlagsField, AcFlags[2].element, 370, 0x80},
      {"AC K", AcFlagsField, AcFlags[3].element, 371, 0x01},
      {"AC L", AcFlagsField, AcFlags[4].element, 370, 0x01},
      {"AC M", AcFlagsField, AcFlags[5].element, 371, 0x02},
      {"AC P", AcFlagsField, AcFlags[6].element, 370, 0x40},
      {"AC U", AcFlagsField, AcFlags[7].element, 370, 0x08},
      {"AC V", AcFlagsField, AcFlags[8].element, 370, 0x04},
      {"AC 1", AcFlagsField, AcFlags[9].element, 372, 0x10},
      {"AC 2", AcFlagsField, AcFlags[10].element, 372, 0x20},
      {"AC 3", AcFlagsField, AcFlags[11].element, 372, 0x40},
      {"AC 4", AcFlagsField, AcFlags[12].element, 372, 0x80},
      {"AC *", AcFlagsField, AcFlags[13].element, 370, 0x20},
      {"hotkeys", SettingWithKey('H')->field, SettingWithKey('H')->element, 371, 0x08},
      {"screen pause", SettingWithKey('S')->field, SettingWithKey('S')->element, 371, 0x20},
      {"mailbox closed", SettingWithKey('M')->field, SettingWithKey('M')->element, 372, 0x08},
      {"clear screen", SettingWithKey('C')->field, SettingWithKey('C')->element, 373, 0x80},
      {"full-screen editor", SettingWithKey('E')->field, SettingWithKey('E')->element, 374, 0x02},
      {"AR @", ArFlagsField, '@', 375, 0x01},
      {"AR A", ArFlagsField, 'A', 375, 0x02},
      {"AR G", ArFlagsField, 'G', 375, 0x80},
      {"AR H", ArFlagsField, 'H', 376, 0x01},
      {"AR P", ArFlagsField, 'P', 377, 0x01},
      {"AR X", ArFlagsField, 'X', 378, 0x01},
      {"AR Z", ArFlagsField, 'Z', 378, 0x04},
  };
  for (const Case& c : cases) {
    // The checks below carry no message of their own; the trace names the row that failed.
    SCOPED_TRACE(c.what);
    UserRecord on = Filled(0x00);
    IncludeElement(on, c.field, c.element);
    UserRecord expectedOn = Filled(0x00);
    expectedOn[c.byte] = c.mask;
    EXPECT_EQ(on, expectedOn);
    EXPECT_TRUE(HasElement(on, c.field, c.element));

    UserRecord off = Filled(0xFF);
    ExcludeElement(off, c.field, c.element);
    UserRecord expectedOff = Filled(0xFF);
    // The complement is computed as an int, so it is cut back to one byte: mask 0x10 gives 0xEF.
    expectedOff[c.byte] = static_cast<uint8_t>(~c.mask);
    EXPECT_EQ(off, expectedOff);
    EXPECT_FALSE(HasElement(off, c.field, c.element));
  }
}

TEST(UserRecordTest, ExcludingEveryFlagLeavesTheHostsBits) {
  UserRecord record = Filled(0xFF);
  for (const FlagEntry& flag : ArFlags) ExcludeElement(record, ArFlagsField, flag.element);
  EXPECT_EQ(record[375], 0x00);
  EXPECT_EQ(record[376], 0x00);
  EXPECT_EQ(record[377], 0x00);
  // X, Y and Z are bits 0 to 2 of this byte; clearing 0x07 from 0xFF leaves 0xF8.
  EXPECT_EQ(record[378], 0xF8) << "elements 91..95 belong to the host";

  for (const FlagEntry& flag : AcFlags) ExcludeElement(record, AcFlagsField, flag.element);
  EXPECT_EQ(record[370], 0x00);
  // Only K (0x01) and M (0x02) lie in this byte, while the digits 1 to 4 take the upper half of
  // the next one.
  EXPECT_EQ(record[371], 0xFC) << "hotkeys, screen pause and the host's elements stay";
  EXPECT_EQ(record[372], 0x0F) << "the mailbox and the host's elements stay";

  for (std::size_t i = 0; i < record.size(); ++i) {
    // Bytes 370 to 378 hold the flags. Bytes 373 and 374 fall in the skipped range although no
    // flag of the two tables lies there, so they are checked after the loop.
    if (i < 370 || i > 378) {
      ASSERT_EQ(record[i], 0xFF) << "byte " << i;
    }
  }
  EXPECT_EQ(record[373], 0xFF);
  EXPECT_EQ(record[374], 0xFF);
}

TEST(UserRecordTest, ElementsOutsideTheFieldChangeNothing) {
  const UserRecord before = Filled(0x5A);
  UserRecord record = before;
  // The values sit just past the edges as well as far out: AR runs from 64 to 95, so 63 and 96 are
  // its nearest misses. A missing range check would reach into a neighbouring field or, for -1000,
  // far from the flags.
  const FieldElement outside[] = {
      {AcFlagsField, -1},     {AcFlagsField, 24},  {AcFlagsField, 64},
      {OptionFlagsField, 16}, {ArFlagsField, 63},  {ArFlagsField, 96},
      {ArFlagsField, 0},      {ArFlagsField, 255}, {OptionFlagsField, -1000},
  };
  for (const FieldElement& e : outside) {
    IncludeElement(record, e.field, e.element);
    ExcludeElement(record, e.field, e.element);
    EXPECT_FALSE(HasElement(record, e.field, e.element));
  }
  EXPECT_EQ(record, before);
}

TEST(UserRecordTest, AnOperationChangesItsOneBitAndNothingElse) {
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 random(20241222);
  const std::vector<FieldElement> elements = ChangedElements();
  for (int round = 0; round < 2000; ++round) {
    UserRecord record;
    for (uint8_t& byte : record) byte = static_cast<uint8_t>(random());
    const FieldElement& e = elements[random() % elements.size()];
    const bool include = random() % 2 == 0;
    const bool wasPresent = HasElement(record, e.field, e.element);
    const UserRecord before = record;

    if (include) {
      IncludeElement(record, e.field, e.element);
    } else {
      ExcludeElement(record, e.field, e.element);
    }

    ASSERT_EQ(HasElement(record, e.field, e.element), include);
    // The element already was as asked, so the operation must leave every byte alone and there is
    // no changed bit to count.
    if (wasPresent == include) {
      ASSERT_EQ(record, before) << "a present element included, or an absent one excluded";
      continue;
    }
    int changedBits = 0;
    for (std::size_t i = 0; i < record.size(); ++i) {
      // The XOR yields an int; it is stored as uint8_t because std::popcount takes unsigned types
      // only.
      const uint8_t difference = record[i] ^ before[i];
      if (difference == 0) continue;
      ASSERT_GE(i, e.field.offset);
      ASSERT_LT(i, e.field.offset + e.field.bytes);
      changedBits += std::popcount(difference);
    }
    ASSERT_EQ(changedBits, 1);
  }
}

}  // namespace
}  // namespace talmera
