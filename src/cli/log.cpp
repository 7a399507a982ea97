// `talmera log`: the writes on record in the journal beside the user file, newest first, and
// `talmera log show ID`: one of them with the records it changed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/journal_context.h"
#include "cli/record_difference.h"
#include "cli/subcommands.h"
#include "engine/journal_reader.h"
#include "model/journal_entry.h"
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
            scanned.state,
            texts_.size(),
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

Outcome PrintList(const CommandLine& line, const ListRows& list) {
  const auto& rows = list.Rows();
  BlockPrinter out;
  if (line.format == OutputFormat::Json) {
    // As one array dumped with an indent of two, an element at a time.
    out.Add("[");
    bool first = true;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      const Json element{{"id", row->id},
                         {"time", list.Time(*row)},
                         {"user", Json{{"login", list.Login(*row)}, {"uid", row->uid}}},
                         {"how", list.How(*row)},
                         {"records_changed", row->changed},
                         {"state", EntryStateWord(row->state)}};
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
                 std::to_string(row.changed),
                 std::string(EntryStateWord(row.state)),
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

Outcome PrintEntry(const CommandLine& line, const ScannedEntry& scanned) {
  const JournalEntry& entry = scanned.entry;
  const EntryState state = scanned.state;
  const DifferenceSides sides{"before", "after"};
  int64_t highest = 0;
  for (const JournalRecord& record : entry.records) highest = std::max(highest, record.record);

  if (line.format == OutputFormat::Json) {
    Json json = Json::parse(EncodeJournalEntry(entry));
    json["state"] = EntryStateWord(state);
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
  row("Before:", std::to_string(entry.before.bytes) + " bytes, digest " +
                     EscapedForMessage(entry.before.digest));
  row("After:", std::to_string(entry.after.bytes) + " bytes, digest " +
                    EscapedForMessage(entry.after.digest));
  row("Backup:", entry.backup ? EscapedForMessage(*entry.backup) : "none");
  row("State:", std::string(EntryStateWord(state)));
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
    return PrintList(line, rows);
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
  return PrintEntry(line, *found);
}

}  // namespace talmera::cli
