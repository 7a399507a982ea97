// An independent statement of what a rewrite pass does to one user record, written from the
// record's byte and mask tables rather than from the program's element constants, so that
// tests compare the program with a second reading of the same rules.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "model/pending_changes.h"

namespace talmera::reference {

inline constexpr std::size_t RecordBytes = 1567;
using Record = std::array<uint8_t, RecordBytes>;

struct BitPlace {
  std::size_t byte;
  uint8_t mask;
};

/// The AC flags in acSelected's order: A C E K L M P U V 1 2 3 4 *.
inline constexpr std::array<BitPlace, 14> AcPlaces = {{{370, 0x10},
                                                       {370, 0x02},
                                                       {370, 0x80},
                                                       {371, 0x01},
                                                       {370, 0x01},
                                                       {371, 0x02},
                                                       {370, 0x40},
                                                       {370, 0x08},
                                                       {370, 0x04},
                                                       {372, 0x10},
                                                       {372, 0x20},
                                                       {372, 0x40},
                                                       {372, 0x80},
                                                       {370, 0x20}}};

inline BitPlace ArPlace(std::size_t i) {
  return {375 + i / 8, static_cast<uint8_t>(1u << (i % 8))};
}

inline void Put(Record& r, BitPlace place, bool set) {
  if (set) {
    r[place.byte] = static_cast<uint8_t>(r[place.byte] | place.mask);
  } else {
    r[place.byte] = static_cast<uint8_t>(r[place.byte] & ~place.mask);
  }
}

inline void Mode(Record& r, int16_t mode, BitPlace place, bool selected) {
  if (mode == 1 && selected) Put(r, place, true);
  if (mode == 2 && selected) Put(r, place, false);
  if (mode == 3) Put(r, place, selected);
}

/// A choice of 1 sets the bit when `setMeansOne`, clears it otherwise; above 1 the opposite.
inline void Switch(Record& r, int16_t choice, BitPlace place, bool setMeansOne) {
  if (choice >= 1) Put(r, place, (choice == 1) == setMeansOne);
}

/// The record as the pass writes it for a user whose record is changed.
inline Record Changed(Record r, const PendingChanges& p) {
  for (std::size_t i = 0; i < 27; ++i) Mode(r, p.arMode, ArPlace(i), p.arSelected[i] != 0);
  for (std::size_t i = 0; i < 14; ++i) Mode(r, p.acMode, AcPlaces[i], p.acSelected[i] != 0);
  Switch(r, p.clearScreen, {373, 0x80}, true);
  Switch(r, p.fullScreenEditor, {374, 0x02}, true);
  Switch(r, p.hotKeys, {371, 0x08}, true);
  Switch(r, p.mailbox, {372, 0x08}, false);  // the bit set means the mailbox is closed
  Switch(r, p.screenPause, {371, 0x20}, true);
  return r;
}

/// The whole new file: every record changed but the sysop's second one unless included.
inline std::vector<uint8_t> RewrittenFile(const std::vector<uint8_t>& file, const PendingChanges& p,
                                          bool includeSysop) {
  std::vector<uint8_t> out;
  for (std::size_t n = 0; (n + 1) * RecordBytes <= file.size(); ++n) {
    Record r{};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(n * RecordBytes), RecordBytes,
                r.begin());
    if (n != 1 || includeSysop) r = Changed(r, p);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

}  // namespace talmera::reference
