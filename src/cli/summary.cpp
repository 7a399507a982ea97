// `talmera summary`: how many of the records the filters keep have each flag and setting.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/subcommands.h"
#include "model/flags.h"
#include "model/settings.h"

namespace talmera::cli {

namespace {

// Cells of a full bar: a share of 0.25 fills 10.
constexpr int BarWidth = 40;

// Slot i of each array belongs to entry i of ArFlags, AcFlags or OnOffSettings, whatever order the
// reports show them in.
struct Counts {
  int64_t records = 0;
  std::array<int64_t, ArFlagCount> ar{};
  std::array<int64_t, AcFlagCount> ac{};
  std::array<int64_t, OnOffSettings.size()> settings{};

  /// Counts the record in: each flag read straight from its bit, no set made on the way.
  void Add(const UserRecord& record) {
    // A record adds to every flag it has, so the counts of a table need not add up to `records`.
    ++records;
    for (std::size_t i = 0; i < ar.size(); ++i) {
      ar[i] += HasElement(record, ArFlagsField, ArFlags[i].element) ? 1 : 0;
    }
    for (std::size_t i = 0; i < ac.size(); ++i) {
      ac[i] += HasElement(record, AcFlagsField, AcFlags[i].element) ? 1 : 0;
    }
    for (std::size_t i = 0; i < settings.size(); ++i) {
      settings[i] += HasChoiceOne(record, OnOffSettings[i]) ? 1 : 0;
    }
  }
};

/// One row of the table: name, count, percentage of the records and a bar of it.
std::string TableRow(std::string_view name, int64_t count, int64_t records) {
  // With no records kept the share is 0, not the NaN of 0/0. For 3 of 12 it is 0.25, shown as
  // 25.0%.
  const double share =
      records == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(records);
  char numbers[96];
  (void)std::snprintf(numbers, sizeof numbers, "  %-14s %10lld %6.1f%%  ",
                      std::string(name).c_str(), static_cast<long long>(count), share * 100.0);
  // Bar fills its unused cells with blanks; the loop below strips them, so a row with a share of 0
  // ends at its "%".
  std::string row = numbers + Bar(share, BarWidth);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row + "\n";
}

std::string TableText(const Counts& counts) {
  // The widths match TableRow's: 16 is its indent of 2 plus the name's 14, and 7 is the number's 6
  // plus the percent sign. Change them together.
  char heading[96];
  (void)std::snprintf(heading, sizeof heading, "%-16s %10s %7s\n", "AR flags", "records", "%");
  std::string text = "Records: " + std::to_string(counts.records) + "\n\n" + heading;
  for (std::size_t i = 0; i < ArFlags.size(); ++i) {
    text += TableRow(std::string(1, ArFlags[i].key), counts.ar[i], counts.records);
  }
  text += "\nAC flags\n";
  // AcDisplayOrder gives indexes into AcFlags, and the same index picks key and count, so only the
  // order of the rows changes.
  for (const std::size_t i : AcDisplayOrder) {
    text += TableRow(std::string(1, AcFlags[i].key), counts.ac[i], counts.records);
  }
  text += "\nSettings\n";
  for (std::size_t i = 0; i < OnOffSettings.size(); ++i) {
    text += TableRow(OnOffSettings[i].summaryName, counts.settings[i], counts.records);
  }
  return text;
}

// Counts only, without percentages; flags and settings that no record has are listed with 0.
std::string JsonText(const Counts& counts) {
  nlohmann::ordered_json json;
  json["records"] = counts.records;
  nlohmann::ordered_json ar = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < ArFlags.size(); ++i)
    ar[std::string(1, ArFlags[i].key)] = counts.ar[i];
  nlohmann::ordered_json ac = nlohmann::ordered_json::object();
  for (const std::size_t i : AcDisplayOrder) ac[std::string(1, AcFlags[i].key)] = counts.ac[i];
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < OnOffSettings.size(); ++i) {
    settings[std::string(OnOffSettings[i].summaryName)] = counts.settings[i];
  }
  json["ar"] = ar;
  json["ac"] = ac;
  json["settings"] = settings;
  return json.dump(2) + "\n";
}

}  // namespace

Outcome RunSummary(const CommandLine& line, const DataPaths& paths) {
  Counts counts;
  const RecordTest test(line.filter);
  // Records the filter drops are not counted at all, so the percentages are shares of the records
  // kept, not of the whole file.
  const auto visit = [&](int64_t number, const UserRecord& record) {
    if (test.Keeps(number, record)) counts.Add(record);
  };
  // A failed scan returns before anything is printed, so counts from part of a file are never
  // shown.
  if (auto failure = ScanUserFile(paths.usersPath, visit)) return FromReadFailure(*failure);
  Print(line.format == OutputFormat::Json ? JsonText(counts) : TableText(counts));
  return std::nullopt;
}

}  // namespace talmera::cli
