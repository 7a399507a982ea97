// `talmera log`: the writes on record in the journal beside the user file, newest first, and
// `talmera log show ID`: one of them with the records it changed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/record_difference.h"
#include "cli/subcommands.h"
#include "engine/journal_reader.h"
#include "model/journal_entry.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

using Json = nlohmann::ordered_json;

/// The journal as read: its host path, its entries with their states, and what was ignored.
struct LoadedJournal {
  // Filled even when there is no journal yet, since PrintEntry names this path when it reports a
  // missing entry.
  std::string hostPath;
  JournalIndex index;
  // Runs parallel to index.items: the state of items[i] is states[i], so both printers use one
  // index for the two.
  std::vector<EntryState> states;  // one per entry
};

// Writes one line to stderr. LoadJournal passes the path already escaped, so its bytes can't break
// the line.
void Warn(const std::string& text) { std::fprintf(stderr, "talmera: %s\n", text.c_str()); }

/// The user file's state now, read once and only when an entry needs it.
class StateNow {
 public:
  // Keeps the name and reads nothing: digesting the user file is put off until Get is first
  // called.
  explicit StateNow(std::string dosName) : dosName_(std::move(dosName)) {}
  // The first call digests the file and later calls return the same answer. The result is empty
  // when the file could not be digested, and the reference is good for as long as this object
  // lives.
  const std::optional<FileState>& Get() {
    if (!read_) {
      // Set before the digest is tried, so a failed read is remembered too and not repeated.
      read_ = true;
      const auto digest = DigestUserFile(dosName_);
      if (const auto* file = std::get_if<UserFileDigest>(&digest)) {
        state_ = FileState{file->bytes, file->digest};
      }
    }
    return state_;
  }

 private:
  std::string dosName_;
  // Tells "not read yet" from "read and failed", which both leave state_ empty.
  bool read_ = false;
  std::optional<FileState> state_;
};

// Reads the journal, warns about the lines it had to ignore and gives each entry its state.
// Damaged lines don't stop the command; a JournalReadFailure does.
std::variant<LoadedJournal, Failure> LoadJournal(const DataPaths& paths, JournalDetail detail) {
  LoadedJournal loaded;
  const auto read = ReadJournalOf(paths);
  if (const auto* failure = std::get_if<JournalReadFailure>(&read)) {
    return FromJournalReadFailure(*failure);
  }
  const JournalRead& journal = std::get<JournalRead>(read);
  loaded.hostPath = journal.hostPath;
  // A journal that doesn't exist is no failure: index and states stay empty, and a list then shows
  // its header row alone, or [] as JSON.
  if (!journal.exists) return loaded;  // no write on record yet
  const JournalLines& lines = journal.lines;
  const std::string shown = EscapedForMessage(loaded.hostPath);
  if (lines.tornLine) {
    Warn(shown +
         ": the last line is torn (a write was cut short while it was added) and was "
         "ignored");
  }
  // With WithoutRecords the entries can serve the list but not PrintEntry, which walks their
  // records.
  loaded.index = IndexJournal(lines.lines, detail);
  for (const JournalBadLine& bad : loaded.index.badLines) {
    Warn(shown + ": line " + std::to_string(bad.lineNumber) + " was ignored: " + bad.reason);
  }
  // An entry without its done line is judged by the state that followed it: the state the
  // next entry found, or for the last one the user file as it is now.
  StateNow now(paths.usersPath);
  const auto& items = loaded.index.items;
  // Each pass adds exactly one state, whichever branch it takes, which keeps states in step with
  // items. Items stand oldest first here; PrintList reverses them.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].doneLineSeen) {
      loaded.states.push_back(EntryState::Done);
    } else if (i + 1 < items.size()) {
      // With entries 0, 1 and 2 and no done line for 1, entry 1 is judged by the "before" state
      // that entry 2 recorded.
      loaded.states.push_back(JudgeEntry(items[i].entry, false, items[i + 1].entry.before));
    } else {
      // Reached for the last entry alone, so a journal whose last entry has its done line doesn't
      // cause the user file to be read at all.
      loaded.states.push_back(JudgeEntry(items[i].entry, false, now.Get()));
    }
  }
  return loaded;
}

// Gives "sam (1000)" for login sam and uid 1000. The login is escaped because it goes into plain
// text lines.
std::string UserText(const JournalUser& user) {
  return EscapedForMessage(user.login) + " (" + std::to_string(user.uid) + ")";
}

// The login goes in unescaped, since dump does the JSON escaping later.
Json UserJson(const JournalUser& user) { return Json{{"login", user.login}, {"uid", user.uid}}; }

// Picks the entries once, as indexes into items, then writes them as a JSON array or as a table
// with aligned columns.
Outcome PrintList(const CommandLine& line, const LoadedJournal& journal) {
  const auto& items = journal.index.items;
  std::size_t shown = items.size();
  // The parser has refused a negative limit, which this cast would turn into a huge count. A limit
  // above the number of entries shows them all.
  if (line.limit) shown = std::min<std::size_t>(shown, static_cast<std::size_t>(*line.limit));
  // Newest first.
  std::vector<std::size_t> order;
  // With 5 entries and a limit of 2 this gives the indexes 4 and 3.
  for (std::size_t k = 0; k < shown; ++k) order.push_back(items.size() - 1 - k);

  if (line.format == OutputFormat::Json) {
    // Made an array explicitly, so that no entries print as [] and not as null.
    Json list = Json::array();
    for (const std::size_t i : order) {
      const JournalEntry& entry = items[i].entry;
      list.push_back(Json{{"id", entry.id},
                          {"time", entry.time},
                          {"user", UserJson(entry.user)},
                          {"how", entry.how},
                          {"records_changed", entry.recordsChanged},
                          {"state", EntryStateWord(journal.states[i])}});
    }
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    Print(list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    return std::nullopt;
  }
  struct Row {
    std::array<std::string, 6> cells;
  };
  // The header is a row like the others, so its words count towards the column widths. The order
  // of cells here must match the rows added below and the right-aligned columns 0 and 3.
  std::vector<Row> rows = {{{"ID", "TIME", "USER", "CHANGED", "STATE", "HOW"}}};
  for (const std::size_t i : order) {
    const JournalEntry& entry = items[i].entry;
    rows.push_back(
        {{std::to_string(entry.id), EscapedForMessage(entry.time), UserText(entry.user),
          std::to_string(entry.recordsChanged), std::string(EntryStateWord(journal.states[i])),
          EscapedForMessage(entry.how)}});
  }
  std::array<std::size_t, 6> widths{};
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < widths.size(); ++c)
      widths[c] = std::max(widths[c], row.cells[c].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string out;
    // Stops before the last column, which is added below without padding, so a long HOW doesn't
    // widen the other rows.
    for (std::size_t c = 0; c + 1 < widths.size(); ++c) {
      // The id and the count right-aligned, the rest left.
      const bool right = c == 0 || c == 3;
      const std::string& cell = row.cells[c];
      out += right ? std::string(widths[c] - cell.size(), ' ') + cell : Padded(cell, widths[c]);
      out += "  ";
    }
    // An empty last cell leaves the two separating spaces at the end of the row; the loop that
    // follows takes them off.
    out += row.cells.back();
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text += out + "\n";
  }
  Print(text);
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

// Needs a journal loaded with JournalDetail::Whole, because both forms of output compare the
// records before and after the write.
Outcome PrintEntry(const CommandLine& line, const LoadedJournal& journal, int64_t id) {
  const auto index = ItemNumbered(journal.index, id);
  if (!index) {
    return Failure{ExitDataError,
                   EscapedForMessage(journal.hostPath) + ": no entry " + std::to_string(id)};
  }
  const JournalEntry& entry = journal.index.items[*index].entry;
  const EntryState state = journal.states[*index];
  const DifferenceSides sides{"before", "after"};
  // The highest record number sets the width of the number column, so that the difference lines
  // align.
  int64_t highest = 0;
  for (const JournalRecord& record : entry.records) highest = std::max(highest, record.record);

  if (line.format == OutputFormat::Json) {
    // The entry is encoded as a journal entry and parsed back, so its fields here follow that
    // encoding. The ordered JSON type keeps "state" and "changed" after them.
    Json json = Json::parse(EncodeJournalEntry(entry));
    json["state"] = EntryStateWord(state);
    Json words = Json::array();
    // The differences are worked out from the before and after images of each record, as in the
    // text form below.
    for (const JournalRecord& record : entry.records) {
      words.push_back(
          DifferenceJson(FlagDifference(record.record, record.before, record.after), sides));
    }
    json["changed"] = words;
    Print(json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    return std::nullopt;
  }
  std::string text;
  // The longest name, "Sysop's record (1):", has 19 characters, so a width of 20 leaves one space
  // before its value. A longer name needs a larger width.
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

// Relies on ParseCommandLine having checked the operands: either there are none, or they are
// "show" and a number from 1 up. That is why operands[1] exists and stoll can read it.
Outcome RunLog(const CommandLine& line, const DataPaths& paths) {
  // A list needs no entry's records; one entry shown needs its own.
  auto loaded = LoadJournal(
      paths, line.operands.empty() ? JournalDetail::WithoutRecords : JournalDetail::Whole);
  if (auto* failure = std::get_if<Failure>(&loaded)) return *failure;
  const LoadedJournal& journal = std::get<LoadedJournal>(loaded);
  if (line.operands.empty()) return PrintList(line, journal);
  return PrintEntry(line, journal, std::stoll(line.operands[1]));
}

}  // namespace talmera::cli
