/*
 * Turns journal entries and their closing markers into lines of JSON, and answers from journal
 * lines, file states and flag bytes what a later write, listing or undo needs to know. An entry's
 * head is built here, and JournalEntryText delivers the whole line in pieces. In the other
 * direction, lines pass through a cursor to a scan or to JournalEntryIdOf, which yield the
 * entries, their ids and their lengths. Ids and lengths then decide the next id and which old
 * lines a new entry pushes out. Nothing here opens a file: callers supply the lines and states and
 * store the results.
 */
#include "model/journal_entry.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "model/journal_entry_text.h"
#include "model/journal_line_decoder.h"
#include "model/journal_record_list.h"
#include "model/journal_scan.h"

namespace talmera {

namespace {

using Json = nlohmann::ordered_json;

// A filter that was not given is written as null, so its member is present in the line either way.
template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json StateJson(const FileState& state) {
  Json json;
  json["bytes"] = state.bytes;
  // A write in place has no digest of its after-state.
  if (!state.digest.empty()) json["digest"] = state.digest;
  return json;
}

}  // namespace

FlagBytes FlagBytesOf(std::span<const uint8_t, UserRecordSize> record) {
  FlagBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = record[FlagBytesOffset + i];
  return bytes;
}

bool FlagBytesDiffer(std::span<const uint8_t, UserRecordSize> a,
                     std::span<const uint8_t, UserRecordSize> b) {
  return std::memcmp(a.data() + FlagBytesOffset, b.data() + FlagBytesOffset, FlagByteCount) != 0;
}

std::string EncodeJournalEntryHead(const JournalEntry& entry) {
  Json json;
  // The id must go in first: ordered_json keeps insertion order, so the line begins {"id":N, and
  // JournalEntryIdOf can read it without parsing the rest.
  json["id"] = entry.id;
  // This is the format being written, not entry.format, which tells how the entry was read.
  json["v"] = JournalFormat;
  json["time"] = entry.time;
  json["user"] = Json{{"login", entry.user.login}, {"uid", entry.user.uid}};
  json["how"] = entry.how;
  json["changes"] = Json{{"words", entry.changeWords}, {"options", entry.changeOptions}};
  Json filters;
  filters["from"] = OrNull(entry.filters.from);
  filters["to"] = OrNull(entry.filters.to);
  filters["with_ar"] = OrNull(entry.filters.withAr);
  filters["without_ar"] = OrNull(entry.filters.withoutAr);
  filters["with_ac"] = OrNull(entry.filters.withAc);
  filters["without_ac"] = OrNull(entry.filters.withoutAc);
  json["filters"] = filters;
  json["include_sysop"] = entry.includeSysop;
  json["records_read"] = entry.recordsRead;
  json["records_changed"] = entry.recordsChanged;
  json["users_file"] = entry.usersFile;
  if (entry.usersDirectory) {
    json["users_directory"] =
        Json{{"device", entry.usersDirectory->device}, {"inode", entry.usersDirectory->inode}};
  }
  json["before"] = StateJson(entry.before);
  json["after"] = StateJson(entry.after);
  json["backup"] = OrNull(entry.backup);
  // Left out when false, because a reader gives a missing member its default.
  if (entry.inPlace) json["in_place"] = true;
  // The records, last, are one string of their codes in base64, written by JournalEntryText
  // a piece at a time.
  json["records"] = "";
  // With the library's default handler, one invalid UTF-8 byte in a path or login name would make
  // dump throw. The indent of -1 keeps the entry on one line.
  std::string head = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  head.resize(head.size() - 2);  // "}, and the string's closing quote
  return head;
}

std::string EncodeJournalEntry(const JournalEntry& entry) {
  const JournalRecordList none;
  JournalEntryText text(entry, none);
  std::string line;
  line.reserve(text.Size());
  std::string piece;
  // NextPiece also fills the piece when it returns false, so the piece is appended before the loop
  // ends.
  for (bool more = true; more;) {
    more = text.NextPiece(piece);
    line += piece;
  }
  return line;
}

int64_t RecordsAddedBy(const JournalEntry& entry) {
  // Sizes an entry does not have whole (another tool's, one written in place) say nothing.
  if (entry.before.digest.empty() || entry.after.digest.empty()) return 0;
  if (entry.before.bytes % UserRecordSize != 0 || entry.after.bytes % UserRecordSize != 0) return 0;
  // Both counts become signed before the subtraction, as unsigned values would wrap: 10 records
  // before and 8 after give -2.
  return static_cast<int64_t>(entry.after.bytes / UserRecordSize) -
         static_cast<int64_t>(entry.before.bytes / UserRecordSize);
}

// The inner pair starts with a string, so the library builds an object from it, {"done":12}, and
// not an array.
std::string EncodeJournalDone(int64_t id) { return Json{{"done", id}}.dump(); }

std::string EncodeInPlaceDone(int64_t id, const InPlaceTally& tally) {
  Json json;
  json["done"] = id;
  json["written"] = tally.written;
  json["skipped"] = tally.skipped;
  json["locked"] = tally.locked;
  json["overwritten"] = tally.overwritten;
  return json.dump();
}

std::string EncodeJournalInterrupted(int64_t id) { return Json{{"interrupted", id}}.dump(); }

std::string_view EntryStateWord(EntryState state) {
  switch (state) {
    case EntryState::Done:
      return "done";
    case EntryState::NotWritten:
      return "not written";
    case EntryState::Interrupted:
      return "interrupted";
    case EntryState::Unknown:
      // Unknown leaves the switch for the return below, as would a value outside the enum, so
      // every path yields a word.
      break;
  }
  return "unknown";
}

EntryState JudgeEntry(const JournalEntry& entry, bool doneLineSeen,
                      const std::optional<FileState>& usersFileNow) {
  if (doneLineSeen) return EntryState::Done;
  // Must precede the comparisons: an entry written in place has no after digest to match, and a
  // file still in its before-state must not turn it into NotWritten.
  if (entry.inPlace) return EntryState::Interrupted;
  if (!usersFileNow) return EntryState::Unknown;
  if (*usersFileNow == entry.after) return EntryState::Done;
  if (*usersFileNow == entry.before) return EntryState::NotWritten;
  return EntryState::Unknown;
}

std::string IsoUtcTime(int64_t unixSeconds) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  // A time whose year does not fit the tm fields gives an empty string.
  if (::gmtime_r(&time, &parts) == nullptr) return "";
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

std::variant<FlagBytes, UndoConflict> UndoFlagBytes(const JournalRecord& changed,
                                                    const FlagBytes& now) {
  FlagBytes undone{};
  UndoConflict conflict;
  bool holds = true;
  for (std::size_t i = 0; i < now.size(); ++i) {
    // The mask holds the bits the entry changed. With before 0x01 and after 0x05 it is 0x04: a
    // byte now 0x15 still has that bit and is undone to 0x11, while 0x11 has lost it and
    // conflicts, with 0x15 expected.
    const uint8_t mask = changed.before[i] ^ changed.after[i];
    // The loop runs on after a mismatch so that the conflict's expected bytes are complete.
    holds = holds && (now[i] & mask) == (changed.after[i] & mask);
    undone[i] = static_cast<uint8_t>((now[i] & ~mask) | (changed.before[i] & mask));
    conflict.expected[i] = static_cast<uint8_t>((now[i] & ~mask) | (changed.after[i] & mask));
  }
  if (holds) return undone;
  conflict.found = now;
  return conflict;
}

JournalIndex IndexJournal(std::span<const std::string> lines, JournalDetail detail) {
  JournalIndex index;
  JournalScan scan(detail, std::nullopt,
                   {[&](ScannedEntry&& scanned) {
                      index.items.push_back({std::move(scanned.entry), scanned.doneLineSeen,
                                             scanned.interruptedLineSeen});
                    },
                    [&](const JournalBadLine& bad) { index.badLines.push_back(bad); }});
  JournalLineCursor cursor = CursorOverLines(lines);
  while (cursor.NextLine()) scan.Read(cursor);
  // Only lines are at hand, so no file state is offered. The items carry just which marker lines
  // were seen.
  scan.Finish([] { return std::optional<FileState>(); });
  index.nextId = scan.NextId();
  return index;
}

JournalLineCursor CursorOverLines(std::span<const std::string> lines) {
  // Each line, then its line end.
  return JournalLineCursor([lines, at = std::size_t{0}]() mutable -> std::string_view {
    // The counter moves twice per line, even for the text and odd for its end: two lines use 0 to
    // 3, and 4 is the end.
    if (at == 2 * lines.size()) return {};
    const std::size_t n = at++;
    return n % 2 == 0 ? std::string_view(lines[n / 2]) : std::string_view("\n");
  });
}

namespace {

/// What a write needs to know of each of `lines` (each without its line end).
std::vector<JournalLineInfo> InfosOf(std::span<const std::string> lines) {
  std::vector<JournalLineInfo> infos;
  infos.reserve(lines.size());
  for (const std::string& line : lines) infos.push_back({line.size() + 1, JournalEntryIdOf(line)});
  return infos;
}

}  // namespace

// Adds to what earlier calls gathered; nothing is reset.
void JournalLineScanner::Read(JournalLineCursor& cursor) {
  while (cursor.NextLine()) {
    // The id is read before the rest of the line is skipped, while the length and whether the line
    // is torn are asked after. A torn line therefore adds neither bytes nor an id.
    const std::optional<int64_t> id = JournalEntryIdOf(cursor);
    cursor.SkipLine();
    if (cursor.Torn()) return;  // not a line: what follows the last line end
    lines_.push_back({cursor.LineBytes() + 1, id});
    // Taking the maximum keeps the next id above all those seen even if the lines are not in id
    // order.
    if (id) nextId_ = std::max(nextId_, *id + 1);
    wholeBytes_ += cursor.LineBytes() + 1;
  }
}

int64_t NextJournalId(std::span<const std::string> lines) {
  int64_t next = 1;
  for (const std::string& line : lines) {
    if (const auto id = JournalEntryIdOf(line)) next = std::max(next, *id + 1);
  }
  return next;
}

std::size_t JournalTrimStart(std::span<const std::string> lines, uint64_t appendBytes,
                             const JournalLimits& limits) {
  return JournalTrimStart(InfosOf(lines), appendBytes, limits);
}

std::size_t JournalTrimStart(std::span<const JournalLineInfo> lines, uint64_t appendBytes,
                             const JournalLimits& limits) {
  // Where each entry begins: a line with an "id" that reads as an entry.
  std::vector<std::size_t> starts;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (lines[n].entryId) starts.push_back(n);
  }
  // Sums from the end, so the cost of keeping everything from a line on is one lookup: lines of
  // 100, 20, 50 and 20 bytes give 190, 90, 70, 20, 0.
  std::vector<uint64_t> bytesFrom(lines.size() + 1, 0);  // bytes of lines n.. with line ends
  for (std::size_t n = lines.size(); n > 0; --n)
    bytesFrom[n - 1] = bytesFrom[n] + lines[n - 1].bytes;

  // One place is reserved for the new entry; the test keeps a limit of 0 from wrapping round.
  const std::size_t keepableEntries = limits.entries > 0 ? limits.entries - 1 : 0;
  if (starts.size() <= keepableEntries && bytesFrom[0] + appendBytes <= limits.bytes) return 0;
  // Keep the newest entries that fit, from the newest back; the lines before the first kept
  // entry go.
  std::size_t keepFrom = lines.size();
  // With those four lines, entries at 0 and 2, a limit of 150 bytes and 60 to append, the entry at
  // 2 fits (70 + 60) and the one at 0 does not (190 + 60), so the result is 2. If even the newest
  // does not fit, keepFrom stays at lines.size().
  for (std::size_t kept = 0; kept < starts.size(); ++kept) {
    const std::size_t start = starts[starts.size() - 1 - kept];
    // The sums only grow towards older entries, so the first that does not fit ends the search.
    if (kept + 1 > keepableEntries || bytesFrom[start] + appendBytes > limits.bytes) break;
    keepFrom = start;
  }
  return keepFrom;
}

}  // namespace talmera
