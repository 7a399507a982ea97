// `talmera log`: the writes on record in the journal beside the user file, newest first, and
// `talmera log show ID`: one of them with the records it changed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/in_place_words.h"
#include "cli/journal_context.h"
#include "cli/record_difference.h"
#include "cli/subcommands.h"
#include "engine/journal_reader.h"
#include "model/journal_entry.h"
#include "model/record_judgement.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

using Json = nlohmann::ordered_json;

/// The entries a list shows, newest last: each the few fields of its row, their texts in one
/// buffer, so that a journal of millions of lines costs some 50 bytes a line.
class ListRows {
 public:
  /// Keeps at most `limit` rows, the newest.
  explicit ListRows(std::optional<std::size_t> limit) : limit_(limit) {}

  void Add(const ScannedEntry& scanned) {
    if (limit_ && *limit_ == 0) return;
    const JournalEntry& entry = scanned.entry;
    if (limit_ && rows_.size() == *limit_) {
      rows_.pop_front();
      // The texts of rows that went are dropped once they are most of the buffer.
      if (!rows_.empty() && rows_.front().textAt - base_ > texts_.size() / 2) Compact();
    }
    Row row{entry.id,
            entry.user.uid,
            entry.recordsChanged,
            RecordsAddedBy(entry),
            scanned.state,
            base_ + texts_.size(),
            static_cast<uint32_t>(entry.time.size()),
            static_cast<uint32_t>(entry.user.login.size()),
            static_cast<uint32_t>(entry.how.size())};
    texts_ += entry.time;
    texts_ += entry.user.login;
    texts_ += entry.how;
    rows_.push_back(row);
  }

  struct Row {
    int64_t id;
    int64_t uid;
    int64_t changed;
    int64_t added;  // records added, or (below 0) removed
    EntryState state;
    uint64_t textAt;
    uint32_t timeBytes;
    uint32_t loginBytes;
    uint32_t howBytes;
  };
  const std::deque<Row>& Rows() const { return rows_; }
  std::string_view Time(const Row& row) const { return Text(row.textAt, row.timeBytes); }
  std::string_view Login(const Row& row) const {
    return Text(row.textAt + row.timeBytes, row.loginBytes);
  }
  std::string_view How(const Row& row) const {
    return Text(row.textAt + row.timeBytes + row.loginBytes, row.howBytes);
  }

 private:
  std::string_view Text(uint64_t at, uint32_t bytes) const {
    return std::string_view(texts_).substr(at - base_, bytes);
  }
  void Compact() {
    const uint64_t from = rows_.front().textAt;
    texts_.erase(0, from - base_);
    base_ = from;
  }

  std::optional<std::size_t> limit_;
  std::deque<Row> rows_;
  std::string texts_;
  uint64_t base_ = 0;  // the offset texts_[0] had when nothing was dropped
};

/// The records of `entry` judged against the user file as it is now, or the failure to read
/// it.
std::variant<EntryCheck, Failure> CheckNow(const DataPaths& paths, const JournalEntry& entry) {
  const auto now = FlagBytesNow(paths.usersPath, entry.records);
  if (const auto* failure = std::get_if<ReadFailure>(&now)) return FromReadFailure(*failure);
  return CheckEntry(entry, std::get<std::vector<std::optional<FlagBytes>>>(now));
}

/// The state as the list and the entry show it: an interrupted write in place with the counts
/// of its records at after, before and a mix ("interrupted: 20 after, 1 before, 1 mixed").
std::string StateText(EntryState state, const std::optional<EntryCheck>& check) {
  std::string text(EntryStateWord(state));
  if (state != EntryState::Interrupted || !check) return text;
  return text + ": " + std::to_string(check->Count(RecordHolds::After)) + " after, " +
         std::to_string(check->Count(RecordHolds::Before)) + " before, " +
         std::to_string(check->Count(RecordHolds::Mixed)) + " mixed";
}

/// The counts of an entry's check and the records of each kind, for JSON.
Json CheckJson(const EntryCheck& check) {
  Json json;
  Json records;
  for (std::size_t k = 0; k < RecordHoldsCount; ++k) {
    const auto holds = static_cast<RecordHolds>(k);
    json[std::string(RecordHoldsWord(holds))] = check.Count(holds);
    records[std::string(RecordHoldsWord(holds))] = check.Records(holds);
  }
  json["records"] = records;
  return json;
}

/// The check of an entry's records in words: the counts, then the records of each kind but
/// those that hold its after.
std::string CheckText(const EntryCheck& check, const JournalEntry& entry) {
  static constexpr std::array<std::string_view, RecordHoldsCount> Meaning = {
      "hold its after", "hold its before", "hold a mix of both (a write cut short)",
      "hold neither (another program's values)", "are past the end of the file"};
  std::string text = "\nThe user file now, for the " + std::to_string(entry.records.size()) +
                     " records of entry " + std::to_string(entry.id) + ":\n";
  for (std::size_t k = 0; k < RecordHoldsCount; ++k) {
    const auto holds = static_cast<RecordHolds>(k);
    const std::string count = std::to_string(check.Count(holds));
    text += std::string(count.size() < 8 ? 8 - count.size() : 0, ' ') + count + "  " +
            std::string(Meaning[k]);
    if (holds != RecordHolds::After && !check.Records(holds).empty()) {
      text += ": " + NumbersText(check.Records(holds));
    }
    text += "\n";
  }
  return text;
}

/// The interrupted writes in place among the rows, judged against the user file now: each
/// entry read again whole (a list reads none of their records), its damaged lines already
/// told.
std::map<int64_t, EntryCheck> InterruptedChecks(const DataPaths& paths, const ListRows& list) {
  std::map<int64_t, EntryCheck> checks;
  for (const auto& row : list.Rows()) {
    if (row.state != EntryState::Interrupted) continue;
    std::optional<EntryCheck> check;
    (void)ScanJournal(
        paths, JournalDetail::Whole, row.id, false,
        [&](ScannedEntry&& scanned) {
          if (scanned.entry.id != row.id) return;
          auto judged = CheckNow(paths, scanned.entry);
          if (auto* found = std::get_if<EntryCheck>(&judged)) check = std::move(*found);
        },
        /*quiet=*/true);
    if (check) checks.emplace(row.id, std::move(*check));
  }
  return checks;
}

/// The records an entry changed, and those it removed or added when there are: "0, 3
/// removed".
std::string ChangedText(int64_t changed, int64_t added) {
  std::string text = std::to_string(changed);
  if (added < 0) text += ", " + std::to_string(-added) + " removed";
  if (added > 0) text += ", " + std::to_string(added) + " added";
  return text;
}

std::string UserText(std::string_view login, int64_t uid) {
  return EscapedForMessage(std::string(login)) + " (" + std::to_string(uid) + ")";
}

std::string UserText(const JournalUser& user) { return UserText(user.login, user.uid); }

/// Text handed to standard output a large block at a time.
class BlockPrinter {
 public:
  void Add(std::string_view text) {
    block_ += text;
    if (block_.size() >= (1u << 20)) Flush();
  }
  void Flush() {
    if (!block_.empty()) Print(block_);
    block_.clear();
  }

 private:
  std::string block_;
};

Outcome PrintList(const CommandLine& line, const ListRows& list,
                  const std::map<int64_t, EntryCheck>& interrupted) {
  const auto& rows = list.Rows();
  const auto checkOf = [&](const ListRows::Row& row) -> std::optional<EntryCheck> {
    const auto found = interrupted.find(row.id);
    if (found == interrupted.end()) return std::nullopt;
    return found->second;
  };
  BlockPrinter out;
  if (line.format == OutputFormat::Json) {
    // As one array dumped with an indent of two, an element at a time.
    out.Add("[");
    bool first = true;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      Json element{{"id", row->id},
                   {"time", list.Time(*row)},
                   {"user", Json{{"login", list.Login(*row)}, {"uid", row->uid}}},
                   {"how", list.How(*row)},
                   {"records_changed", row->changed},
                   {"records_removed", std::max<int64_t>(0, -row->added)},
                   {"records_added", std::max<int64_t>(0, row->added)},
                   {"state", EntryStateWord(row->state)}};
      if (const auto check = checkOf(*row)) element["records_now"] = CheckJson(*check);
      std::string text = element.dump(2, ' ', false, Json::error_handler_t::replace);
      std::string indented = first ? "\n  " : ",\n  ";
      first = false;
      for (const char c : text) {
        indented += c;
        if (c == '\n') indented += "  ";
      }
      out.Add(indented);
    }
    out.Add(rows.empty() ? "]\n" : "\n]\n");
    out.Flush();
    return std::nullopt;
  }
  using Cells = std::array<std::string, 6>;
  const auto cellsOf = [&](const ListRows::Row& row) {
    return Cells{std::to_string(row.id),
                 EscapedForMessage(std::string(list.Time(row))),
                 UserText(list.Login(row), row.uid),
                 ChangedText(row.changed, row.added),
                 StateText(row.state, checkOf(row)),
                 EscapedForMessage(std::string(list.How(row)))};
  };
  const Cells heading = {"ID", "TIME", "USER", "CHANGED", "STATE", "HOW"};
  std::array<std::size_t, 6> widths{};
  const auto widen = [&](const Cells& cells) {
    for (std::size_t c = 0; c < widths.size(); ++c)
      widths[c] = std::max(widths[c], cells[c].size());
  };
  widen(heading);
  for (const auto& row : rows) widen(cellsOf(row));
  const auto printRow = [&](const Cells& cells) {
    std::string text;
    for (std::size_t c = 0; c + 1 < widths.size(); ++c) {
      // The id and the count right-aligned, the rest left.
      const bool right = c == 0 || c == 3;
      const std::string& cell = cells[c];
      text += right ? std::string(widths[c] - cell.size(), ' ') + cell : Padded(cell, widths[c]);
      text += "  ";
    }
    text += cells.back();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out.Add(text + "\n");
  };
  printRow(heading);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) printRow(cellsOf(*row));
  out.Flush();
  return std::nullopt;
}

// Joins the filters that were given with commas, as in "records 5-, with AR AB". An end of the
// range left out stays blank, the form that --records itself takes.
std::string FiltersText(const JournalFilters& filters) {
  std::vector<std::string> parts;
  if (filters.from || filters.to) {
    parts.push_back("records " + (filters.from ? std::to_string(*filters.from) : "") + "-" +
                    (filters.to ? std::to_string(*filters.to) : ""));
  }
  if (filters.withAr) parts.push_back("with AR " + *filters.withAr);
  if (filters.withoutAr) parts.push_back("without AR " + *filters.withoutAr);
  if (filters.withAc) parts.push_back("with AC " + *filters.withAc);
  if (filters.withoutAc) parts.push_back("without AC " + *filters.withoutAc);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text.empty() ? "none" : text;
}

Outcome PrintEntry(const CommandLine& line, const DataPaths& paths, const ScannedEntry& scanned) {
  const JournalEntry& entry = scanned.entry;
  const EntryState state = scanned.state;
  std::optional<EntryCheck> check;
  if (line.check || state == EntryState::Interrupted) {
    auto checked = CheckNow(paths, entry);
    if (auto* failure = std::get_if<Failure>(&checked)) {
      if (line.check) return *failure;
    } else {
      check = std::move(std::get<EntryCheck>(checked));
    }
  }
  const DifferenceSides sides{"before", "after"};
  int64_t highest = 0;
  for (const JournalRecord& record : entry.records) highest = std::max(highest, record.record);

  if (line.format == OutputFormat::Json) {
    // The entry as the journal holds it, but its records spelt out as the first format had
    // them, for tools that read them.
    Json json = Json::parse(EncodeJournalEntryHead(entry) + "\"}");
    json["v"] = entry.format;
    Json records = Json::array();
    for (const JournalRecord& record : entry.records) {
      records.push_back(Json{{"record", record.record},
                             {"before", FlagBytesHex(record.before)},
                             {"after", FlagBytesHex(record.after)}});
    }
    json["records"] = records;
    json["records_removed"] = std::max<int64_t>(0, -RecordsAddedBy(entry));
    json["records_added"] = std::max<int64_t>(0, RecordsAddedBy(entry));
    json["state"] = EntryStateWord(state);
    if (check) json["check"] = CheckJson(*check);
    Json words = Json::array();
    for (const JournalRecord& record : entry.records) {
      words.push_back(
          DifferenceJson(FlagDifference(record.record, record.before, record.after), sides));
    }
    json["changed"] = words;
    Print(json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    return std::nullopt;
  }
  std::string text;
  const auto row = [&](std::string_view name, const std::string& value) {
    text += Padded(std::string(name), 20) + value + "\n";
  };
  row("Entry:", std::to_string(entry.id));
  row("Time:", EscapedForMessage(entry.time));
  row("User:", UserText(entry.user));
  row("How:", EscapedForMessage(entry.how));
  row("As options:", entry.changeOptions.empty() ? "none" : EscapedForMessage(entry.changeOptions));
  row("Filters:", EscapedForMessage(FiltersText(entry.filters)));
  row("Sysop's record (1):", entry.includeSysop ? "included" : "left as it was");
  row("User file:", EscapedForMessage(entry.usersFile));
  row("Records read:", std::to_string(entry.recordsRead));
  row("Records changed:", std::to_string(entry.recordsChanged));
  if (const int64_t added = RecordsAddedBy(entry); added != 0) {
    row(added < 0 ? "Records removed:" : "Records added:",
        std::to_string(added < 0 ? -added : added));
  }
  // A write in place has no moment at which the whole file holds what it read or wrote.
  const auto fileState = [](const FileState& file) {
    return std::to_string(file.bytes) + " bytes, " +
           (file.digest.empty() ? std::string("no digest (written in place)")
                                : "digest " + EscapedForMessage(file.digest));
  };
  row("Before:", fileState(entry.before));
  row("After:", fileState(entry.after));
  row("Backup:", entry.backup ? EscapedForMessage(*entry.backup) : "none");
  row("State:", StateText(state, check));
  if (!entry.changeWords.empty()) {
    text += "\n";
    for (const std::string& words : entry.changeWords) text += EscapedForMessage(words) + "\n";
  }
  if (!entry.records.empty()) {
    text += "\n";
    const std::size_t width = RecordNumberWidth(highest);
    for (const JournalRecord& record : entry.records) {
      text +=
          DifferenceLine(FlagDifference(record.record, record.before, record.after), sides, width);
    }
  }
  if (check && line.check) text += CheckText(*check, entry);
  Print(text);
  return std::nullopt;
}

}  // namespace

Outcome RunLog(const CommandLine& line, const DataPaths& paths) {
  if (line.operands.empty()) {
    // A list needs no entry's records, and keeps only the rows it shows.
    std::optional<std::size_t> limit;
    if (line.limit) limit = static_cast<std::size_t>(std::max<int64_t>(0, *line.limit));
    ListRows rows(limit);
    auto read = ScanJournal(paths, JournalDetail::WithoutRecords, std::nullopt, true,
                            [&](ScannedEntry&& scanned) { rows.Add(scanned); });
    if (auto* failure = std::get_if<Failure>(&read)) return *failure;
    return PrintList(line, rows, InterruptedChecks(paths, rows));
  }
  // One entry shown needs its own records, and no other's.
  const int64_t id = std::stoll(line.operands[1]);
  std::optional<ScannedEntry> found;
  auto read = ScanJournal(paths, JournalDetail::Whole, id, true, [&](ScannedEntry&& scanned) {
    if (scanned.entry.id == id) found = std::move(scanned);
  });
  if (auto* failure = std::get_if<Failure>(&read)) return *failure;
  if (!found) {
    return Failure{ExitDataError, EscapedForMessage(std::get<std::string>(read)) + ": no entry " +
                                      std::to_string(id)};
  }
  return PrintEntry(line, paths, *found);
}

}  // namespace talmera::cli
