// How one record differs between two states, in list's words: the AR and AC flag lines
// before -> after, each on/off setting that changed, whether bytes outside the flags differ,
// bits of the flag bytes that nothing names, and a record that only one side has. diff, log show
// and apply --dry-run --show-records all print their records through these.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/journal_entry.h"
#include "model/user_record.h"

namespace talmera::cli {

struct RecordDifference {
  enum class Presence { Both, OnlyBefore, OnlyAfter };
  int64_t record = 0;
  Presence presence = Presence::Both;
  FlagBytes before{};
  FlagBytes after{};
  bool otherBytesDiffer = false;     // bytes outside 370-378
  bool otherFlagBitsDiffer = false;  // bits of 370-378 that no flag or setting names
};

/// The difference of two whole records (either may be missing), or nothing when they are the
/// same bytes (or both missing).
std::optional<RecordDifference> DifferenceOf(int64_t record, const UserRecord* before,
                                             const UserRecord* after);
/// The difference of a record's flag bytes alone (its other bytes taken to be the same).
RecordDifference FlagDifference(int64_t record, const FlagBytes& before, const FlagBytes& after);

/// How the two sides are named: "only in NAME".
struct DifferenceSides {
  std::string before;
  std::string after;
};

/// One line (with its line end): the record number right-aligned to `numberWidth`, then the
/// parts that differ, two spaces apart: "  12  AR ----... -> ---V...  hotkeys off -> on".
std::string DifferenceLine(const RecordDifference& difference, const DifferenceSides& sides,
                           std::size_t numberWidth);
/// The header of the CSV rows, and a record's rows: one per flag group, setting, other bytes
/// or presence that differs: "record,what,before,after".
std::string DifferenceCsvHeader();
std::string DifferenceCsvRows(const RecordDifference& difference, const DifferenceSides& sides);
/// {"record": 12, "ar": {"before": "A", "after": "AV"}, "settings": {"hotkeys": {...}},
///  "other_bytes_differ": false, "only_in": null}; the flag groups and settings that do not
/// differ are left out.
nlohmann::ordered_json DifferenceJson(const RecordDifference& difference,
                                      const DifferenceSides& sides);

/// The width of the widest of these record numbers.
std::size_t RecordNumberWidth(int64_t highestRecord);

}  // namespace talmera::cli
