// The AR and AC flags: which key names each, which element of its record field holds it, and
// the orders in which they are shown and applied. Every place that lists flags reads these.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "model/pending_changes.h"

namespace talmera {

/// One flag: the key that names it and its element in the record field.
struct FlagEntry {
  char key;
  int element;
};

/// The AR flags in the order of arSelected: '@' and 'A'..'Z', elements 64..90 (their codes).
inline constexpr std::array<FlagEntry, ArFlagCount> ArFlags = [] {
  std::array<FlagEntry, ArFlagCount> flags{};
  for (std::size_t i = 0; i < ArFlagCount; ++i) {
    flags[i] = {static_cast<char>('@' + i), static_cast<int>('@' + i)};
  }
  return flags;
}();

/// The AC flags in the order of acSelected: A C E K L M P U V 1 2 3 4, the asterisk last.
inline constexpr std::array<FlagEntry, AcFlagCount> AcFlags = {{{'A', 4},
                                                                {'C', 1},
                                                                {'E', 7},
                                                                {'K', 8},
                                                                {'L', 0},
                                                                {'M', 9},
                                                                {'P', 6},
                                                                {'U', 3},
                                                                {'V', 2},
                                                                {'1', 20},
                                                                {'2', 21},
                                                                {'3', 22},
                                                                {'4', 23},
                                                                {'*', 5}}};

/// Indexes into AcFlags as the flag line shows them: the asterisk first, then A..V; a '/'
/// goes before the entry at AcLineSlashBefore (the digits).
inline constexpr std::array<std::size_t, AcFlagCount> AcDisplayOrder = {13, 0, 1, 2, 3,  4,  5,
                                                                        6,  7, 8, 9, 10, 11, 12};
inline constexpr std::size_t AcLineSlashBefore = 10;
/// Indexes into AcFlags in the order the change rules apply them: the asterisk first.
inline constexpr std::array<std::size_t, AcFlagCount> AcApplyOrder = {13, 0, 1, 2, 3,  4,  5,
                                                                      6,  7, 8, 9, 10, 11, 12};
static_assert(AcApplyOrder == AcDisplayOrder,
              "the rules apply the AC flags in the order the flag line shows them");

/// The index of the flag that `key` names (upper-case keys only), if any.
template <std::size_t N>
constexpr std::optional<std::size_t> FlagIndex(const std::array<FlagEntry, N>& flags, char key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (flags[i].key == key) return i;
  }
  return std::nullopt;
}

}  // namespace talmera
