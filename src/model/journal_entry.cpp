/*
 * Writes journal entries as single lines of JSON, reads them back and draws conclusions from them.
 * A line decodes to an entry, a done mark or a reason for refusal; IndexJournal joins each done
 * mark to an earlier entry, JudgeEntry tells whether a pass took effect, and UndoFlagBytes works
 * out how to reverse one record. Numbering and trimming need just the size and id of each line, so
 * they read the id from the line's first bytes where they can and parse the line otherwise.
 */
#include "model/journal_entry.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "model/journal_entry_text.h"
#include "model/journal_record_list.h"

namespace talmera {

namespace {

using Json = nlohmann::ordered_json;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, the high half first and in either letter case: "1f" gives 1 << 4 | 15
// = 31. A wrong length or a single bad digit refuses the whole text.
std::optional<FlagBytes> FlagBytesFromHex(std::string_view text) {
  FlagBytes bytes{};
  if (text.size() != 2 * bytes.size()) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

// An unset value is written as null, not left out; OptionalText and OptionalInteger read null back
// as unset.
template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json StateJson(const FileState& state) {
  Json json;
  json["bytes"] = state.bytes;
  json["digest"] = state.digest;
  return json;
}

/// A member read back, checked for its type: members that are missing keep their defaults.
class Reader {
 public:
  explicit Reader(const Json& object) : object_(object) {}

  const std::optional<std::string>& Error() const { return error_; }

  void Integer(const char* name, int64_t& into) {
    const Json* value = Find(name);
    if (value == nullptr) return;
    if (!value->is_number_integer()) return Fail(name, "a whole number");
    into = value->get<int64_t>();
  }
  void Count(const char* name, uint64_t& into) {
    const Json* value = Find(name);
    if (value == nullptr) return;
    // The JSON library stores a parsed whole number as unsigned when it has no minus sign, so this
    // test refuses negative numbers and fractions.
    if (!value->is_number_unsigned()) return Fail(name, "a count");
    into = value->get<uint64_t>();
  }
  void Text(const char* name, std::string& into) {
    const Json* value = Find(name);
    if (value == nullptr) return;
    if (!value->is_string()) return Fail(name, "a string");
    into = value->get<std::string>();
  }
  void Flag(const char* name, bool& into) {
    const Json* value = Find(name);
    if (value == nullptr) return;
    if (!value->is_boolean()) return Fail(name, "true or false");
    into = value->get<bool>();
  }
  void OptionalText(const char* name, std::optional<std::string>& into) {
    const Json* value = Find(name);
    if (value == nullptr || value->is_null()) return;
    if (!value->is_string()) return Fail(name, "a string or null");
    into = value->get<std::string>();
  }
  void OptionalInteger(const char* name, std::optional<int64_t>& into) {
    const Json* value = Find(name);
    if (value == nullptr || value->is_null()) return;
    if (!value->is_number_integer()) return Fail(name, "a whole number or null");
    into = value->get<int64_t>();
  }
  /// An object member handed to `read` as a Reader of its own.
  template <typename Read>
  void Object(const char* name, Read read) {
    const Json* value = Find(name);
    if (value == nullptr) return;
    if (!value->is_object()) return Fail(name, "an object");
    Reader inner(*value);
    read(inner);
    // The member's name goes in front of the inner error, so the message gives the full path:
    // "user.uid is not a whole number".
    if (inner.error_ && !error_) error_ = std::string(name) + "." + *inner.error_;
  }
  /// Each element of an array member, an object, handed to `read`.
  template <typename Read>
  void Objects(const char* name, Read read) {
    const Json* value = Find(name);
    if (value == nullptr) return;
    if (!value->is_array()) return Fail(name, "an array");
    // Stops at the first element that fails; its place counts from 0, as in "records[2].before is
    // not 18 hexadecimal digits".
    for (std::size_t i = 0; i < value->size() && !error_; ++i) {
      const Json& element = (*value)[i];
      if (!element.is_object()) return Fail(name, "an array of objects");
      Reader inner(element);
      read(inner);
      if (inner.error_) error_ = std::string(name) + "[" + std::to_string(i) + "]." + *inner.error_;
    }
  }
  void Texts(const char* name, std::vector<std::string>& into) {
    const Json* value = Find(name);
    if (value == nullptr) return;
    if (!value->is_array()) return Fail(name, "an array of strings");
    for (const Json& element : *value) {
      if (!element.is_string()) return Fail(name, "an array of strings");
      into.push_back(element.get<std::string>());
    }
  }
  void Bytes(const char* name, FlagBytes& into) {
    std::string text;
    Text(name, text);
    // Text leaves an empty string both for a missing member and for an empty one. The second Find
    // tells them apart: a missing member keeps its default, an empty string goes on and fails on
    // its length.
    if (error_ || Find(name) == nullptr) return;
    const auto bytes = FlagBytesFromHex(text);
    if (!bytes) return Fail(name, "18 hexadecimal digits");
    into = *bytes;
  }

 private:
  const Json* Find(const char* name) const {
    // After the first failure no member is found any more, so the remaining reads do nothing and
    // the caller can check Error once at the end.
    if (error_) return nullptr;
    const auto found = object_.find(name);
    return found == object_.end() ? nullptr : &*found;
  }
  void Fail(const char* name, const char* what) {
    if (!error_) error_ = std::string(name) + " is not " + what;
  }

  // A reference, not a copy: the JSON value must outlive the Reader.
  const Json& object_;
  std::optional<std::string> error_;
};

void ReadState(Reader& reader, FileState& state) {
  reader.Count("bytes", state.bytes);
  reader.Text("digest", state.digest);
}

}  // namespace

FlagBytes FlagBytesOf(std::span<const uint8_t, UserRecordSize> record) {
  FlagBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = record[FlagBytesOffset + i];
  return bytes;
}

// Compares the flag bytes alone; records that differ elsewhere count as equal here.
bool FlagBytesDiffer(std::span<const uint8_t, UserRecordSize> a,
                     std::span<const uint8_t, UserRecordSize> b) {
  return std::memcmp(a.data() + FlagBytesOffset, b.data() + FlagBytesOffset, FlagByteCount) != 0;
}

std::string EncodeJournalEntryHead(const JournalEntry& entry) {
  Json json;
  // The JSON type keeps members in the order they are added. The id must stay first, because
  // WrittenEntryId recognises an entry by a line that starts with it.
  json["id"] = entry.id;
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
  json["before"] = StateJson(entry.before);
  json["after"] = StateJson(entry.after);
  json["backup"] = OrNull(entry.backup);
  // The records, last, are written as the library would write them, but by JournalEntryText:
  // an entry of a large pass holds a million of them, and a JSON value for each costs the
  // pass more than its own reads and writes.
  json["records"] = Json::array();
  // Without an indent the text holds no line breaks, which keeps an entry on one line. Bytes that
  // are not valid UTF-8 are replaced, where the library's default would throw.
  std::string head = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Cutting the two closing characters leaves the records array open, so that the records and the
  // closing can be added after the head.
  head.resize(head.size() - 2);  // "]}"
  return head;
}

std::string EncodeJournalEntry(const JournalEntry& entry) {
  const JournalRecordList none;
  JournalEntryText text(entry, none);
  std::string line;
  line.reserve(text.Size());
  std::string piece;
  for (bool more = true; more;) {
    // The piece is added before the loop tests more, so the text from the call that returns false
    // is kept as well.
    more = text.NextPiece(piece);
    line += piece;
  }
  return line;
}

std::string EncodeJournalDone(int64_t id) { return Json{{"done", id}}.dump(); }

std::variant<JournalEntry, JournalDone, JournalLineError> DecodeJournalLine(std::string_view line,
                                                                            JournalDetail detail) {
  // Without records: the top level's "records" member is dropped as it is parsed.
  const Json::parser_callback_t skipRecords = [](int depth, Json::parse_event_t event,
                                                 Json& parsed) {
    // Returning false for a key drops that member. The depth test limits this to the outermost
    // object, so a member called records deeper down would stay. The entry then decodes with an
    // empty list of records.
    return !(depth == 1 && event == Json::parse_event_t::key && parsed == "records");
  };
  // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
  const Json json =
      Json::parse(line.begin(), line.end(),
                  detail == JournalDetail::WithoutRecords ? skipRecords : nullptr, false);
  if (json.is_discarded()) return JournalLineError{"not JSON"};
  if (!json.is_object()) return JournalLineError{"not a JSON object"};
  // A line with both members is read as an entry; only one without an id can be a done mark.
  if (json.contains("done") && !json.contains("id")) {
    const Json& done = json["done"];
    if (!done.is_number_integer()) return JournalLineError{"done is not a whole number"};
    return JournalDone{done.get<int64_t>()};
  }
  if (!json.contains("id")) return JournalLineError{"neither an entry (no id) nor a done line"};

  JournalEntry entry;
  Reader reader(json);
  reader.Integer("id", entry.id);
  reader.Text("time", entry.time);
  reader.Object("user", [&](Reader& user) {
    user.Text("login", entry.user.login);
    user.Integer("uid", entry.user.uid);
  });
  reader.Text("how", entry.how);
  reader.Object("changes", [&](Reader& changes) {
    changes.Texts("words", entry.changeWords);
    changes.Text("options", entry.changeOptions);
  });
  reader.Object("filters", [&](Reader& filters) {
    filters.OptionalInteger("from", entry.filters.from);
    filters.OptionalInteger("to", entry.filters.to);
    filters.OptionalText("with_ar", entry.filters.withAr);
    filters.OptionalText("without_ar", entry.filters.withoutAr);
    filters.OptionalText("with_ac", entry.filters.withAc);
    filters.OptionalText("without_ac", entry.filters.withoutAc);
  });
  reader.Flag("include_sysop", entry.includeSysop);
  reader.Integer("records_read", entry.recordsRead);
  reader.Integer("records_changed", entry.recordsChanged);
  reader.Text("users_file", entry.usersFile);
  reader.Object("before", [&](Reader& state) { ReadState(state, entry.before); });
  reader.Object("after", [&](Reader& state) { ReadState(state, entry.after); });
  reader.OptionalText("backup", entry.backup);
  reader.Objects("records", [&](Reader& record) {
    JournalRecord changed;
    record.Integer("record", changed.record);
    record.Bytes("before", changed.before);
    record.Bytes("after", changed.after);
    // A record that failed to read is added too, but the error check below then refuses the whole
    // entry.
    entry.records.push_back(changed);
  });
  if (reader.Error()) return JournalLineError{*reader.Error()};
  return entry;
}

std::string_view EntryStateWord(EntryState state) {
  switch (state) {
    case EntryState::Done:
      return "done";
    case EntryState::NotWritten:
      return "not written";
    case EntryState::Unknown:
      break;
  }
  return "unknown";
}

// A done line settles the matter without looking at the file. Otherwise the file's present state
// is compared with the two recorded ones, after first, so an entry whose before and after are
// equal counts as done. A file that matches neither, or whose state is not given, leaves the
// answer unknown.
EntryState JudgeEntry(const JournalEntry& entry, bool doneLineSeen,
                      const std::optional<FileState>& usersFileNow) {
  if (doneLineSeen) return EntryState::Done;
  if (!usersFileNow) return EntryState::Unknown;
  if (*usersFileNow == entry.after) return EntryState::Done;
  if (*usersFileNow == entry.before) return EntryState::NotWritten;
  return EntryState::Unknown;
}

// Second 0 gives "1970-01-01T00:00:00Z". A time that cannot be converted gives "", and so does one
// too long for the buffer, since strftime then returns 0.
std::string IsoUtcTime(int64_t unixSeconds) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  if (::gmtime_r(&time, &parts) == nullptr) return "";
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

// Reverses only the bits the pass changed and keeps later changes to other bits. With before 0x05
// and after 0x0C the mask is 0x09; a byte that is now 0x1C still holds 0x08 under the mask, so it
// becomes 0x14 | 0x01 = 0x15. If it were 0x14, bit 0x08 would be gone and the result a conflict
// that expected 0x1C.
std::variant<FlagBytes, UndoConflict> UndoFlagBytes(const JournalRecord& changed,
                                                    const FlagBytes& now) {
  FlagBytes undone{};
  UndoConflict conflict;
  bool holds = true;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const uint8_t mask = changed.before[i] ^ changed.after[i];
    // One byte that fails refuses the undo for the whole record, but the loop runs on so that
    // conflict.expected is filled for each byte.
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
  for (std::size_t n = 0; n < lines.size(); ++n) {
    auto decoded = DecodeJournalLine(lines[n], detail);
    if (auto* entry = std::get_if<JournalEntry>(&decoded)) {
      // The id must be read before the entry is moved into the list on the next line.
      index.nextId = std::max(index.nextId, entry->id + 1);
      index.items.push_back({std::move(*entry), false});
    } else if (const auto* done = std::get_if<JournalDone>(&decoded)) {
      // A done line marks the latest entry of its id before it.
      bool found = false;
      // Searching from the end matters when an id occurs twice: the newer entry gets the mark.
      // Line numbers in badLines count from 1.
      for (auto item = index.items.rbegin(); item != index.items.rend() && !found; ++item) {
        if (item->entry.id == done->id) item->doneLineSeen = found = true;
      }
      if (!found) index.badLines.push_back({n + 1, "a done line of no entry before it"});
    } else {
      index.badLines.push_back({n + 1, std::get<JournalLineError>(decoded).reason});
    }
  }
  return index;
}

std::optional<std::size_t> ItemNumbered(const JournalIndex& index, int64_t id) {
  const auto& items = index.items;
  const auto found = std::find_if(items.rbegin(), items.rend(),
                                  [&](const JournalItem& item) { return item.entry.id == id; });
  if (found == items.rend()) return std::nullopt;
  // Turns the reverse iterator into a forward index: with three items, a match on the newest gives
  // 3 - 1 = 2. When ids repeat, the newest item is the one found.
  return static_cast<std::size_t>(items.rend() - found) - 1;
}

namespace {

/// Enough of a line's first bytes to read the id of an entry as this program writes it.
constexpr std::size_t WrittenIdBytes = 32;

/// The id of an entry whose line begins as this program writes one, {"id":N, , read from
/// the line's first bytes; nothing when they do not begin so.
std::optional<int64_t> WrittenEntryId(std::string_view start) {
  constexpr std::string_view Start = "{\"id\":";
  if (start.substr(0, Start.size()) != Start) return std::nullopt;
  int64_t id = 0;
  const char* first = start.data() + Start.size();
  const char* last = start.data() + start.size();
  const auto [end, error] = std::from_chars(first, last, id);
  // The comma proves that the number is complete and not cut off where the kept bytes end. The
  // opening takes 6 bytes, a 64-bit number at most 20 with its sign and the comma 1, so 27 bytes
  // are enough for any id.
  if (error == std::errc{} && end != first && end < last && *end == ',') return id;
  return std::nullopt;
}

/// What a write needs to know of each of `lines` (each without its line end).
std::vector<JournalLineInfo> InfosOf(std::span<const std::string> lines) {
  std::vector<JournalLineInfo> infos;
  infos.reserve(lines.size());
  // The added 1 is the line end, so that these sizes agree with those JournalLineScanner counts.
  for (const std::string& line : lines) infos.push_back({line.size() + 1, JournalEntryIdOf(line)});
  return infos;
}

}  // namespace

std::optional<int64_t> JournalEntryIdOf(std::string_view line) {
  // The quick way looks at the beginning alone: a line that starts like an entry gives its id even
  // if the rest would not parse. Lines in another form, such as with spaces or another member
  // order, need the full decode.
  if (const auto id = WrittenEntryId(line)) return id;
  const auto decoded = DecodeJournalLine(line, JournalDetail::WithoutRecords);
  if (const auto* entry = std::get_if<JournalEntry>(&decoded)) return entry->id;
  return std::nullopt;
}

// Takes the journal in pieces that may break anywhere, even inside an id, and carries the
// unfinished line over to the next call. A line's first bytes are collected until its id can be
// read; after that the rest is only counted, so a very long entry needs little memory. If the
// quick read fails, the whole line is kept for a full decode.
void JournalLineScanner::Add(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    std::string_view part = piece.substr(0, end);
    lineBytes_ += part.size();
    if (!idRead_ && !keepingWhole_) {
      // Cannot wrap below zero: once kept_ reaches the limit, either its id is read or
      // keepingWhole_ is set, and this branch is not entered again for that line.
      const std::size_t room = WrittenIdBytes - kept_.size();
      kept_.append(part.substr(0, room));
      part.remove_prefix(std::min(room, part.size()));
      if (kept_.size() == WrittenIdBytes) {
        idRead_ = WrittenEntryId(kept_);
        keepingWhole_ = !idRead_;
        if (idRead_) kept_.clear();
      }
    }
    if (keepingWhole_) kept_.append(part);
    // A last line without a line end stays in lineBytes_ and is not yet added to lines_ or
    // wholeBytes_.
    if (end == std::string_view::npos) return;
    ++lineBytes_;
    EndLine();
    piece.remove_prefix(end + 1);
  }
}

void JournalLineScanner::EndLine() {
  // A line shorter than the limit never had its quick read, so kept_ holds all of it and is judged
  // here.
  const std::optional<int64_t> id = idRead_ ? idRead_ : JournalEntryIdOf(kept_);
  lines_.push_back({lineBytes_, id});
  if (id) nextId_ = std::max(nextId_, *id + 1);
  wholeBytes_ += lineBytes_;
  lineBytes_ = 0;
  kept_.clear();
  idRead_.reset();
  keepingWhole_ = false;
}

// Gives 1 for a journal without entries. Otherwise it is one more than the greatest id, not the
// last one, so ids out of order cannot lead to a repeat.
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

// Returns the index of the first line to keep. With limits of 3 entries and 1000 bytes, 200 bytes
// to append and one-line entries of 300, 400 and 300 bytes, two old entries may stay: the newest
// needs 300 + 200 = 500 bytes and the two newest 700 + 200 = 900, so the result is 1.
std::size_t JournalTrimStart(std::span<const JournalLineInfo> lines, uint64_t appendBytes,
                             const JournalLimits& limits) {
  // Where each entry begins: a line with an "id" that reads as an entry.
  std::vector<std::size_t> starts;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (lines[n].entryId) starts.push_back(n);
  }
  std::vector<uint64_t> bytesFrom(lines.size() + 1, 0);  // bytes of lines n.. with line ends
  // Summed from the end, so bytesFrom[n] is what stays if the cut falls at line n, done lines
  // included. The extra last slot holds 0 and makes bytesFrom[0] valid for an empty journal.
  for (std::size_t n = lines.size(); n > 0; --n)
    bytesFrom[n - 1] = bytesFrom[n] + lines[n - 1].bytes;

  // One place is reserved for the entry about to be appended; the test keeps a limit of 0 from
  // wrapping to a huge number.
  const std::size_t keepableEntries = limits.entries > 0 ? limits.entries - 1 : 0;
  if (starts.size() <= keepableEntries && bytesFrom[0] + appendBytes <= limits.bytes) return 0;
  // Keep the newest entries that fit, from the newest back; the lines before the first kept
  // entry go.
  std::size_t keepFrom = lines.size();
  for (std::size_t kept = 0; kept < starts.size(); ++kept) {
    const std::size_t start = starts[starts.size() - 1 - kept];
    // If not even the newest entry fits, keepFrom is still the number of lines and everything old
    // goes.
    if (kept + 1 > keepableEntries || bytesFrom[start] + appendBytes > limits.bytes) break;
    keepFrom = start;
  }
  return keepFrom;
}

}  // namespace talmera
