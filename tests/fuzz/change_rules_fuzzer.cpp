// The change rules over random records and random pending changes, against the bit table of
// the user record written out independently here: exactly the bits the rules name change, to
// the value the rules give; every other byte stays; applying twice equals applying once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "update/change_rules.h"

namespace {

using talmera::PendingChanges;
using talmera::UserRecord;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "change rule property broken: %s\n", what);
  std::abort();
}

struct Bit {
  std::size_t byte;
  uint8_t mask;
};

/// The AC flags in the order of acSelected: A C E K L M P U V 1 2 3 4 *.
constexpr std::array<Bit, 14> AcBits = {{{370, 0x10}, {370, 0x02}, {370, 0x80}, {371, 0x01},
                                         {370, 0x01}, {371, 0x02}, {370, 0x40}, {370, 0x08},
                                         {370, 0x04}, {372, 0x10}, {372, 0x20}, {372, 0x40},
                                         {372, 0x80}, {370, 0x20}}};
constexpr Bit ClearScreenBit{373, 0x80};
constexpr Bit FullScreenEditorBit{374, 0x02};
constexpr Bit HotKeysBit{371, 0x08};
constexpr Bit MailboxClosedBit{372, 0x08};
constexpr Bit ScreenPauseBit{371, 0x20};

void Put(UserRecord& record, Bit bit, bool on) {
  record[bit.byte] = static_cast<uint8_t>(on ? record[bit.byte] | bit.mask : record[bit.byte] & ~bit.mask);
}

/// Mode 1 gives the selected flags, 2 removes them, 3 makes the group exactly the selection.
void ExpectFlag(UserRecord& record, Bit bit, int16_t mode, bool selected) {
  if (mode == 1 && selected) Put(record, bit, true);
  if (mode == 2 && selected) Put(record, bit, false);
  if (mode == 3) Put(record, bit, selected);
}

/// 1 turns the setting on (the mailbox open), above 1 off (closed), 0 and below leave it.
void ExpectSwitch(UserRecord& record, Bit bit, int16_t choice, bool presentMeansOn) {
  if (choice <= 0) return;
  Put(record, bit, (choice == 1) == presentMeansOn);
}

UserRecord Expected(const UserRecord& before, const PendingChanges& pending) {
  UserRecord record = before;
  for (std::size_t i = 0; i < pending.arSelected.size(); ++i) {
    const Bit bit{375 + i / 8, static_cast<uint8_t>(1u << (i % 8))};
    ExpectFlag(record, bit, pending.arMode, pending.arSelected[i] != 0);
  }
  for (std::size_t i = 0; i < AcBits.size(); ++i) {
    ExpectFlag(record, AcBits[i], pending.acMode, pending.acSelected[i] != 0);
  }
  ExpectSwitch(record, ClearScreenBit, pending.clearScreen, true);
  ExpectSwitch(record, FullScreenEditorBit, pending.fullScreenEditor, true);
  ExpectSwitch(record, HotKeysBit, pending.hotKeys, true);
  ExpectSwitch(record, MailboxClosedBit, pending.mailbox, false);
  ExpectSwitch(record, ScreenPauseBit, pending.screenPause, true);
  return record;
}

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  /// Mostly the values the editors store, sometimes any 16-bit value.
  int16_t Choice() {
    const uint8_t b = Byte();
    if (b < 0xF0) return static_cast<int16_t>(b % 4);
    return static_cast<int16_t>(Byte() | Byte() << 8);
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input input(data, size);
  PendingChanges pending;
  for (uint8_t& selected : pending.arSelected) selected = input.Byte() % 3 == 0 ? 0 : input.Byte();
  for (uint8_t& selected : pending.acSelected) selected = input.Byte() % 3 == 0 ? 0 : input.Byte();
  pending.arMode = input.Choice();
  pending.acMode = input.Choice();
  pending.clearScreen = input.Choice();
  pending.fullScreenEditor = input.Choice();
  pending.hotKeys = input.Choice();
  pending.mailbox = input.Choice();
  pending.screenPause = input.Choice();

  // The record: the flag bytes from the input, the rest a pattern seeded by it.
  UserRecord before{};
  const uint8_t seed = input.Byte();
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 31 + seed);
  for (std::size_t i = 370; i <= 378; ++i) before[i] = input.Byte();

  UserRecord once = before;
  talmera::ApplyChangeRules(once, pending);
  const UserRecord expected = Expected(before, pending);
  Require(std::memcmp(once.data(), expected.data(), once.size()) == 0,
          "exactly the named bits change, to the rules' values");
  UserRecord twice = once;
  talmera::ApplyChangeRules(twice, pending);
  Require(twice == once, "applying twice equals applying once");
  return 0;
}
