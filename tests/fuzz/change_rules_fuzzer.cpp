// The change rules over random records and random pending changes, against the tests'
// independent reference of the record's bits: exactly the bits the rules name change, to the
// value the rules give; every other byte stays; applying twice equals applying once; the
// masks a pass compiles give exactly what the rules give element by element.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "change_reference.h"
#include "model/change_rules.h"

namespace {

using talmera::PendingChanges;
using talmera::UserRecord;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "change rule property broken: %s\n", what);
  std::abort();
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
  talmera::reference::Record asReference{};
  std::memcpy(asReference.data(), before.data(), before.size());
  const talmera::reference::Record expected = talmera::reference::Changed(asReference, pending);
  Require(std::memcmp(once.data(), expected.data(), once.size()) == 0,
          "exactly the named bits change, to the rules' values");
  UserRecord twice = once;
  talmera::ApplyChangeRules(twice, pending);
  Require(twice == once, "applying twice equals applying once");
  UserRecord compiled = before;
  talmera::CompileChanges(pending).ApplyTo(compiled);
  Require(compiled == once, "the compiled masks give what the rules give");
  return 0;
}
