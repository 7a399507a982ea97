/*
 * Checks how pending changes alter the flag bytes of a user record while leaving the rest alone.
 * Hand-written cases fix the exact bits of each rule, and random records are then compared with a
 * separate reference implementation. A last test holds the compiled form of the changes to the
 * same results, so a new or altered rule has to agree in all three places.
 */
#include "model/change_rules.h"

#include <gtest/gtest.h>

#include <random>

#include "change_reference.h"

namespace talmera {
namespace {

/// The nine flag bytes 370..378 of a record whose other bytes are a pattern.
using FlagBytes = std::array<uint8_t, 9>;

// Entry i of `flags` lands in byte 370 + i. The others get a fixed pattern, so comparing whole
// records also catches a write outside the nine bytes.
UserRecord RecordWithFlags(FlagBytes flags) {
  UserRecord r{};
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 37 + 11);
  std::copy(flags.begin(), flags.end(), r.begin() + 370);
  return r;
}

struct RuleCase {
  const char* name;
  FlagBytes before;
  PendingChanges pending;
  FlagBytes after;
};

// Builds the pending changes inside a table row. The parameter is a plain function pointer, so
// only lambdas without captures fit.
PendingChanges With(void (*set)(PendingChanges&)) {
  PendingChanges p;
  set(p);
  return p;
}

// Starting from all ones shows which bits a rule clears, and from all zeros which bits it sets.
constexpr FlagBytes AllSet = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr FlagBytes AllClear = {};

TEST(ChangeRulesTest, EachRuleChangesOnlyItsBits) {
  // With nothing selected, AC 3 clears all of byte 370, two bits of 371 and the high four of 372:
  // 8 + 2 + 4 = 14, the number of AC flags.
  const RuleCase cases[] = {
      {"nothing pending", AllSet, PendingChanges{}, AllSet},
      {"AR 3 with nothing selected keeps elements 91..95",
       AllSet,
       With([](PendingChanges& p) { p.arMode = 3; }),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xF8}},
      {"AC 3 with nothing selected keeps hotkeys, pause and the unnamed",
       AllSet,
       With([](PendingChanges& p) { p.acMode = 3; }),
       {0x00, 0xFC, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"AR 1 gives @, A and Z",
       AllClear,
       With([](PendingChanges& p) {
         p.arMode = 1;
         // AR index n is bit n % 8 of byte 375 + n / 8. Z is 26, hence bit 2 of byte 378, which is
         // 0x04.
         p.arSelected[0] = p.arSelected[1] = p.arSelected[26] = 1;
       }),
       {0, 0, 0, 0, 0, 0x03, 0x00, 0x00, 0x04}},
      {"AR 2 removes G and H",
       AllSet,
       With([](PendingChanges& p) {
         p.arMode = 2;
         // G and H straddle a byte boundary: 7 is the top bit of byte 375 and 8 the lowest of 376.
         p.arSelected[7] = p.arSelected[8] = 1;
       }),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF}},
      {"AR 3 gives P and removes the rest",
       AllSet,
       With([](PendingChanges& p) {
         p.arMode = 3;
         p.arSelected[16] = 1;
       }),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0xF8}},
      {"AC 1 gives * and 4",
       AllClear,
       With([](PendingChanges& p) {
         p.acMode = 1;
         p.acSelected[13] = p.acSelected[12] = 1;
       }),
       {0x20, 0x00, 0x80, 0, 0, 0, 0, 0, 0}},
      {"AC 2 removes L, M and 1",
       AllSet,
       With([](PendingChanges& p) {
         p.acMode = 2;
         p.acSelected[4] = p.acSelected[5] = p.acSelected[9] = 1;
       }),
       {0xFE, 0xFD, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"AC 3 gives K, keeps the settings",
       {0x00, 0x28, 0x08, 0, 0, 0, 0, 0, 0},
       With([](PendingChanges& p) {
         p.acMode = 3;
         // K is bit 0x01 of byte 371, next to hotkeys (0x08) and pause (0x20), so 0x28 becomes
         // 0x29. The mailbox bit in 372 stays too.
         p.acSelected[3] = 1;
       }),
       {0x00, 0x29, 0x08, 0, 0, 0, 0, 0, 0}},
      {"a selected byte other than 1 counts",
       AllClear,
       With([](PendingChanges& p) {
         p.arMode = 1;
         p.arSelected[1] = 2;
         p.acMode = 1;
         // Even 0xFF sets one bit only, 0x10 of byte 370; the selection is a yes or no, not a
         // value to merge in.
         p.acSelected[0] = 0xFF;
       }),
       {0x10, 0, 0, 0, 0, 0x02, 0, 0, 0}},
      {"modes outside 1..3 do nothing", AllClear, With([](PendingChanges& p) {
         p.arMode = 4;
         p.acMode = -1;
         // Everything is selected, so a mode wrongly taken as valid would show.
         p.arSelected.fill(1);
         p.acSelected.fill(1);
       }),
       AllClear},
      {"settings on",
       AllClear,
       With([](PendingChanges& p) {
         p.clearScreen = p.fullScreenEditor = p.hotKeys = p.screenPause = 1;
       }),
       {0x00, 0x28, 0x00, 0x80, 0x02, 0, 0, 0, 0}},
      {"settings off, any value above 1",
       AllSet,
       With([](PendingChanges& p) {
         p.clearScreen = 2;
         p.fullScreenEditor = 3;
         p.hotKeys = 2;
         p.screenPause = 32767;
       }),
       {0xFF, 0xD7, 0xFF, 0x7F, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"choices of 0 and below leave settings alone",
       {0, 0x28, 0x08, 0x80, 0, 0, 0, 0, 0},
       With([](PendingChanges& p) {
         // Negative choices are not "off": hotkeys, pause and mailbox bits start set, and an off
         // or an open would clear them.
         p.clearScreen = -1;
         p.hotKeys = -2;
         p.mailbox = -1;
         p.screenPause = 0;
       }),
       {0, 0x28, 0x08, 0x80, 0, 0, 0, 0, 0}},
      {"mailbox open clears bit 0x08 of byte 372",
       AllSet,
       With([](PendingChanges& p) { p.mailbox = 1; }),
       {0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"mailbox closed sets it",
       AllClear,
       With([](PendingChanges& p) { p.mailbox = 2; }),
       {0, 0, 0x08, 0, 0, 0, 0, 0, 0}},
      {"hotkeys off and pause on beside AC 3",
       {0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0},
       With([](PendingChanges& p) {
         // AC 3 shares byte 371 with both settings: hotkeys clears 0x08 and pause sets 0x20, and
         // the AC rule must disturb neither.
         p.acMode = 3;
         p.hotKeys = 2;
         p.screenPause = 1;
       }),
       {0x00, 0x20, 0x00, 0, 0, 0, 0, 0, 0}},
  };
  for (const RuleCase& c : cases) {
    UserRecord record = RecordWithFlags(c.before);
    ApplyChangeRules(record, c.pending);
    EXPECT_EQ(record, RecordWithFlags(c.after)) << c.name;
  }
}

PendingChanges RandomPending(std::mt19937& rng) {
  // Modes and choices reach past both ends of their valid ranges, so values that must do nothing
  // are drawn as well.
  std::uniform_int_distribution<int> bit(0, 1), mode(-1, 4), choice(-1, 3);
  PendingChanges p;
  for (auto& b : p.arSelected) b = static_cast<uint8_t>(bit(rng));
  for (auto& b : p.acSelected) b = static_cast<uint8_t>(bit(rng));
  p.arMode = static_cast<FlagMode>(mode(rng));
  p.acMode = static_cast<FlagMode>(mode(rng));
  for (SwitchChoice* s :
       {&p.clearScreen, &p.fullScreenEditor, &p.hotKeys, &p.mailbox, &p.screenPause}) {
    *s = static_cast<SwitchChoice>(choice(rng));
  }
  return p;
}

TEST(ChangeRulesTest, AgreesWithTheByteTablesAndIsIdempotent) {
  // A fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may draw differently in another.
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 500; ++round) {
    UserRecord record;
    for (auto& b : record) b = static_cast<uint8_t>(byte(rng));
    const PendingChanges pending = RandomPending(rng);

    reference::Record expected{};
    std::copy(record.begin(), record.end(), expected.begin());
    expected = reference::Changed(expected, pending);

    UserRecord once = record;
    ApplyChangeRules(once, pending);
    ASSERT_TRUE(std::equal(once.begin(), once.end(), expected.begin())) << "round " << round;

    // Applying the same changes again must alter nothing, since the rules set or clear bits and do
    // not toggle them.
    UserRecord twice = once;
    ApplyChangeRules(twice, pending);
    ASSERT_EQ(twice, once) << "round " << round;

    // The host's bytes and the host's bits of the flag bytes never change.
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i >= 370 && i <= 378) continue;
      ASSERT_EQ(once[i], record[i]) << "byte " << i;
    }
    // Each mask is what the rules may not touch. In byte 371 they own 0x03 for AC flags and 0x28
    // for settings, together 0x2B, which leaves 0xD4. Bytes 370 and 375 to 377 belong to the rules
    // entirely and have no entry.
    constexpr std::array<std::pair<std::size_t, uint8_t>, 5> HostBits = {
        {{371, 0xD4}, {372, 0x07}, {373, 0x7F}, {374, 0xFD}, {378, 0xF8}}};
    for (const auto& [at, mask] : HostBits) {
      ASSERT_EQ(once[at] & mask, record[at] & mask) << "byte " << at;
    }
  }
}

TEST(ChangeRulesTest, CompiledMasksGiveWhatTheRulesGive) {
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 500; ++round) {
    const PendingChanges pending = RandomPending(rng);
    // Compiled once and used for eight records, so the result may depend on the pending changes
    // alone.
    const CompiledChanges compiled = CompileChanges(pending);
    // Each compiled set of changes over many records, the extremes among them.
    for (int r = 0; r < 8; ++r) {
      UserRecord record;
      // The all-zero record exposes a bit wrongly set or not set, the all-ones record one wrongly
      // cleared or not cleared; the other six are random.
      for (auto& b : record) b = static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 0xFF : byte(rng));
      UserRecord byRules = record;
      ApplyChangeRules(byRules, pending);
      UserRecord byMasks = record;
      compiled.ApplyTo(byMasks);
      ASSERT_EQ(byMasks, byRules) << "round " << round << ", record " << r;
    }
  }
  EXPECT_TRUE(CompileChanges(PendingChanges{}).ChangesNothing());
  PendingChanges one;
  // A single switch turned off is enough to count as a change.
  one.hotKeys = 2;
  EXPECT_FALSE(CompileChanges(one).ChangesNothing());
}

}  // namespace
}  // namespace talmera
