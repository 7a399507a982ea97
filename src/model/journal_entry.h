// One write on record: what the journal beside a user file keeps of it, as one line of JSON,
// the short line that marks it done after its rename, how an entry without that line is
// judged, and the undo of one of its records. Pure: the caller reads and writes the lines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/journal_line_cursor.h"
#include "model/user_record.h"

namespace talmera {

/// Bytes 370-378 of a record: the only ones a pass changes.
using FlagBytes = std::array<uint8_t, FlagByteCount>;

/// The flag bytes of a whole record.
FlagBytes FlagBytesOf(std::span<const uint8_t, UserRecordSize> record);
/// Whether two records' flag bytes differ.
bool FlagBytesDiffer(std::span<const uint8_t, UserRecordSize> a,
                     std::span<const uint8_t, UserRecordSize> b);

/// Flag bytes as the journal writes them: 18 lower-case hexadecimal digits.
std::string FlagBytesHex(const FlagBytes& bytes);

/// Who wrote: the login name and the uid.
struct JournalUser {
  std::string login;
  int64_t uid = 0;
  bool operator==(const JournalUser&) const = default;
};

/// A user file's state: its size and its 128-bit digest in hex.
struct FileState {
  uint64_t bytes = 0;
  std::string digest;
  bool operator==(const FileState&) const = default;
};

/// The filters of a pass: each empty when not given; flags as the command line names them.
struct JournalFilters {
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  std::optional<std::string> withAr;
  std::optional<std::string> withoutAr;
  std::optional<std::string> withAc;
  std::optional<std::string> withoutAc;
  bool operator==(const JournalFilters&) const = default;
};

/// One changed record: its number (from 0) and its flag bytes before and after.
struct JournalRecord {
  int64_t record = 0;
  FlagBytes before{};
  FlagBytes after{};
  bool operator==(const JournalRecord&) const = default;
};

/// The highest id an entry may have: the largest whole number every reader of JSON holds
/// exactly. A line with a higher one, or one below 1, is damaged.
inline constexpr int64_t JournalMostId = 9007199254740991;  // 2^53 - 1

/// The format an entry is written in: 1, the first (records as objects with hex digits),
/// read still; 2, records coded in one base64 string (see journal_record_code.h), written.
inline constexpr int64_t JournalFormat = 2;

/// A directory's device and inode.
struct JournalDirectory {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const JournalDirectory&) const = default;
};

/// One entry of the journal.
struct JournalEntry {
  int64_t id = 0;
  int64_t format = JournalFormat;  // as read: 1 for an entry without "v"
  std::string time;                // UTC, ISO 8601: "2026-12-24T21:50:31Z"
  JournalUser user;
  /// "screens", the apply arguments as given ("apply --ar give:V"), "restore", "undo 12".
  std::string how;
  std::vector<std::string> changeWords;  // the confirmation's lines
  std::string changeOptions;             // "--ar give:V --hotkeys on"
  JournalFilters filters;
  bool includeSysop = false;
  int64_t recordsRead = 0;
  int64_t recordsChanged = 0;
  std::string usersFile;  // the user file's host path, its directory resolved
  /// The device and inode of the user file's directory, which a replace does not change:
  /// with the file's name it finds the file however its path was spelt.
  std::optional<JournalDirectory> usersDirectory;
  FileState before;
  FileState after;
  std::optional<std::string> backup;  // the backup's path, when one was made
  /// Written in place, record by record, beside programs that keep the file open: `after`
  /// then has no digest (no single moment holds the whole after-state), and the entry is
  /// judged record by record, byte by byte.
  bool inPlace = false;
  std::vector<JournalRecord> records;
  bool operator==(const JournalEntry&) const = default;
};

/// The records the entry's write added to the user file (above 0) or took from it (below
/// 0), by its sizes before and after: a restore of a backup of another length; 0 for a pass,
/// and for an entry without both states whole (with their digests, of whole records).
int64_t RecordsAddedBy(const JournalEntry& entry);

/// The line that marks entry `id` done (its rename has happened, or for a write in place
/// every record has been written and checked), or, with `interrupted`, the line of a write in
/// place that a signal stopped after the write of a record.
struct JournalDone {
  int64_t id = 0;
  bool interrupted = false;
  bool operator==(const JournalDone&) const = default;
};

/// A line that is neither an entry nor a done line, and why.
struct JournalLineError {
  std::string reason;
};

/// The entry as one line of JSON, without the line end. Text that is not valid UTF-8 is
/// stored with U+FFFD in place of each invalid byte.
std::string EncodeJournalEntry(const JournalEntry& entry);
/// The start of that line: every member before the records' codes, up to `"records":"`.
/// The entry's records are not looked at.
std::string EncodeJournalEntryHead(const JournalEntry& entry);
/// {"done": ID}, without the line end.
std::string EncodeJournalDone(int64_t id);
/// What a write in place adds to its done line: how many records it wrote (a count: every
/// record's number is in the entry already), those it skipped because another program had
/// changed them since the read pass, those it left because their lock stayed, and those
/// another program wrote over after it.
struct InPlaceTally {
  int64_t written = 0;
  std::vector<int64_t> skipped;
  std::vector<int64_t> locked;
  std::vector<int64_t> overwritten;
};
/// {"done": ID, "written": N, "skipped": [...], "locked": [...], "overwritten": [...]},
/// without the line end.
std::string EncodeInPlaceDone(int64_t id, const InPlaceTally& tally);
/// {"interrupted": ID}, without the line end.
std::string EncodeJournalInterrupted(int64_t id);
/// One line (without its line end) read back: an entry, a done line, or what is wrong.
/// Members an entry lacks take their defaults, and members it has beyond these are ignored,
/// so that other tools may add their own; a member of the wrong type, or one of the format's
/// given twice, is an error, and so is an id or done id that is not a whole number from 1 to
/// JournalMostId, a record without its number or either of its flag bytes, a line nested
/// deeper than a few levels past the format's own and one longer than JournalLineMostBytes.
/// The line is read as it is parsed: no tree of it is built.
/// With JournalDetail::WithoutRecords the changed records are skipped unread (faster, for
/// lists of entries).
enum class JournalDetail { Whole, WithoutRecords };
std::variant<JournalEntry, JournalDone, JournalLineError> DecodeJournalLine(
    std::string_view line, JournalDetail detail = JournalDetail::Whole);

/// Where an entry stands.
enum class EntryState {
  Done,         // its done line is there, or the user file has the entry's after-state
  NotWritten,   // no done line, and the user file has the entry's before-state
  Unknown,      // no done line, and the user file has neither state
  Interrupted,  // written in place, without its done line: stopped on the way (judged
                // record by record, see record_judgement.h)
};

/// The state's word as `log` shows it: "done", "not written", "unknown".
std::string_view EntryStateWord(EntryState state);

/// An entry's state: Done when its done line was seen; Interrupted for an entry written in
/// place without it; otherwise judged from the user file's state now (nothing when the file
/// cannot be read: Unknown). The after-state is looked at first, so an entry that left the
/// file as it found it counts as done.
EntryState JudgeEntry(const JournalEntry& entry, bool doneLineSeen,
                      const std::optional<FileState>& usersFileNow);

/// The UTC time of `unixSeconds` in ISO 8601: "2026-12-24T21:50:31Z".
std::string IsoUtcTime(int64_t unixSeconds);

/// An undo that cannot go ahead in a record: one of the bits the entry changed no longer
/// holds the entry's after-value. `expected` is the record's flag bytes with the entry's
/// after-values in those bits, `found` what the record holds now.
struct UndoConflict {
  FlagBytes expected{};
  FlagBytes found{};
};

/// The undo of one record of an entry given the record's flag bytes now: when every bit the
/// entry changed still holds its after-value, those bits get their before-values back and
/// every other bit stays as it is now; otherwise a conflict and the record stays as it is.
std::variant<FlagBytes, UndoConflict> UndoFlagBytes(const JournalRecord& changed,
                                                    const FlagBytes& now);

/// The journal's bounds: after each write it holds at most this many entries and bytes.
/// Older entries are dropped whole; an entry that alone exceeds the bytes is kept alone.
struct JournalLimits {
  std::size_t entries = 1000;
  uint64_t bytes = 64ull << 20;
  /// The journal's own file is renamed to a segment before it would pass either of these
  /// (see journal_segments.h), so the oldest segment that goes holds about a tenth of it.
  std::size_t segmentEntries = 100;
  uint64_t segmentBytes = 4ull << 20;
};
inline constexpr JournalLimits DefaultJournalLimits{};

/// The journal read as entries (as JournalScan reads it): each with whether its done line was
/// seen, in file order, and the lines that are damaged (numbered from 1) with the reason.
struct JournalItem {
  JournalEntry entry;
  bool doneLineSeen = false;
  bool interruptedLineSeen = false;  // a write in place stopped by a signal
};
struct JournalBadLine {
  std::size_t lineNumber = 0;
  std::string reason;
  std::string file;  // the segment it is in; "" for the journal's own file
  bool operator==(const JournalBadLine&) const = default;
};
struct JournalIndex {
  std::vector<JournalItem> items;
  std::vector<JournalBadLine> badLines;
  /// The id for the next entry: one more than the highest seen (1 for an empty journal).
  int64_t nextId = 1;
};
JournalIndex IndexJournal(std::span<const std::string> lines,
                          JournalDetail detail = JournalDetail::Whole);

/// The id of the entry a line holds, or nothing for any other line. A line as this program
/// writes it (beginning {"id":N,) is not parsed further, so that a write need not read every
/// entry of a large journal whole; any other line is decoded.
std::optional<int64_t> JournalEntryIdOf(std::string_view line);

/// What a write needs to know of one whole line of the journal: its bytes, line end
/// included, and the id of the entry it holds (nothing for any other line).
struct JournalLineInfo {
  uint64_t bytes = 0;
  std::optional<int64_t> entryId;
  bool operator==(const JournalLineInfo&) const = default;
};

/// The journal's whole lines learnt from its bytes as a cursor reads them, each line as
/// JournalEntryIdOf reads it: by its length, and its id from its first bytes when it begins
/// as this program writes an entry; any other line is decoded as it is read for its id
/// alone. No line is kept. What follows the last line end (a torn line) is not a line.
class JournalLineScanner {
 public:
  /// Every line from the cursor's next one to the end of its bytes.
  void Read(JournalLineCursor& cursor);
  const std::vector<JournalLineInfo>& Lines() const { return lines_; }
  /// The bytes of the whole lines: where a torn line, if any, begins.
  uint64_t WholeBytes() const { return wholeBytes_; }
  /// The id for the next entry: one more than the highest seen (1 when there is none). At
  /// most JournalMostId + 1, which is no id: the journal's ids are then used up.
  int64_t NextId() const { return nextId_; }

 private:
  std::vector<JournalLineInfo> lines_;
  uint64_t wholeBytes_ = 0;
  int64_t nextId_ = 1;
};

/// A cursor over `lines` as the bytes of a journal, each line with its line end; `lines`
/// must outlive it.
JournalLineCursor CursorOverLines(std::span<const std::string> lines);

/// The id for the next entry of a journal of these lines: one more than the highest.
int64_t NextJournalId(std::span<const std::string> lines);

/// The first of `lines` to keep when `appendBytes` more (the new entry and its done line,
/// line ends included) are to follow, so that the journal stays within `limits` with the new
/// entry counted: 0 when nothing need go, lines.size() when every old entry goes. An entry
/// goes with the done line and any other lines that follow it; lines before the first entry
/// go first.
std::size_t JournalTrimStart(std::span<const std::string> lines, uint64_t appendBytes,
                             const JournalLimits& limits = DefaultJournalLimits);
std::size_t JournalTrimStart(std::span<const JournalLineInfo> lines, uint64_t appendBytes,
                             const JournalLimits& limits = DefaultJournalLimits);

}  // namespace talmera
