// The changes composed so far and the run's flags: one of each, owned by the run.
#pragma once

#include <array>
#include <cstdint>

namespace talmera {

/// 0 leave the group unchanged, 1 give the selected flags, 2 remove them,
/// 3 give the selected flags and remove the group's others.
using FlagMode = int16_t;
/// 0 unchanged, 1 on (mailbox: open), 2 off (mailbox: closed).
using SwitchChoice = int16_t;

inline constexpr std::size_t ArFlagCount = 27;  // '@', 'A'..'Z'
inline constexpr std::size_t AcFlagCount = 14;  // A C E K L M P U V 1 2 3 4 *

struct PendingChanges {
  std::array<uint8_t, ArFlagCount> arSelected{};
  FlagMode arMode = 0;
  std::array<uint8_t, AcFlagCount> acSelected{};
  FlagMode acMode = 0;
  SwitchChoice clearScreen = 0;
  SwitchChoice fullScreenEditor = 0;
  SwitchChoice hotKeys = 0;
  SwitchChoice mailbox = 0;
  SwitchChoice screenPause = 0;
};

/// Each flag holds 0 or 1.
struct RunState {
  uint8_t changesWritten = 0;
  uint8_t quitRequested = 0;
  uint8_t fatalError = 0;
  uint8_t writeConfirmed = 0;
  uint8_t includeSysop = 0;
  uint8_t makeBackup = 0;
};

/// Nothing selected, every mode and choice 0, changesWritten 1, the answer flags and
/// quitRequested 0. fatalError keeps its value.
void ResetPendingChanges(PendingChanges& pending, RunState& run);

}  // namespace talmera
