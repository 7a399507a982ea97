#include "engine/journal_writer.h"

#include <cerrno>
#include <new>

#include "model/change_words.h"
#include "model/data_paths.h"
#include "model/journal_entry_text.h"
#include "model/journal_segments.h"
#include "platform/current_user.h"
#include "platform/directory_files.h"
#include "platform/file_io.h"
#include "platform/record_file.h"
#include "platform/resolved_path.h"

namespace talmera {

void JournalDraft::Add(int64_t recordNumber, const UserRecord& asRead,
                       const UserRecord& asWritten) {
  read_.Add(std::span<const uint8_t>(asRead));
  written_.Add(std::span<const uint8_t>(asWritten));
  Note(recordNumber, asRead, asWritten);
}

void JournalDraft::Note(int64_t recordNumber, const UserRecord& asRead,
                        const UserRecord& asWritten) {
  // Counted even when the flags are equal; a record that differs only in other bytes is counted
  // but not listed.
  ++added_;
  if (FlagBytesDiffer(asRead, asWritten)) {
    records_.Add(recordNumber, FlagBytesOf(asRead), FlagBytesOf(asWritten));
  }
}

FileState JournalDraft::Before() const {
  // A state given by SetBefore wins. A draft filled by Note alone needs it, since Note feeds no
  // digest and read_ would describe an empty stream.
  if (before_) return *before_;
  return {read_.Size(), DigestHex(read_.Value())};
}

FileState JournalDraft::After() const {
  if (after_) return *after_;
  return {written_.Size(), DigestHex(written_.Value())};
}

JournalContext ScreensJournalContext(const PendingChanges& pending, const RunState& run,
                                     const std::optional<std::string>& backupPath) {
  JournalContext context;
  context.how = "screens";
  context.changes = pending;
  context.includeSysop = run.includeSysop != 0;
  context.backupPath = backupPath;
  return context;
}

JournalContext RestoreJournalContext(const std::optional<std::string>& backupPath) {
  JournalContext context;
  context.how = "restore";
  context.includeSysop = true;  // every record, the sysop's too
  context.backupPath = backupPath;
  return context;
}

JournalEntry MakeJournalEntry(const JournalDraft& draft, const JournalContext& context,
                              const std::string& usersHostPath) {
  JournalEntry entry = MakeJournalEntryHead(draft, context, usersHostPath);
  entry.records = draft.ChangedRecords().ToVector();
  return entry;
}

JournalEntry MakeJournalEntryHead(const JournalDraft& draft, const JournalContext& context,
                                  const std::string& usersHostPath) {
  JournalEntry entry;
  entry.how = context.how;
  entry.changeWords = ChangeWordLines(context.changes);
  entry.changeOptions = ChangeOptions(context.changes);
  entry.filters = context.filters;
  entry.includeSysop = context.includeSysop;
  entry.recordsRead = draft.RecordsAdded();
  entry.recordsChanged = static_cast<int64_t>(draft.ChangedRecords().size());
  // The paths as one file has one of them, however the data path or a drive was spelt.
  entry.usersFile = ResolvedHostPath(usersHostPath);
  if (const auto directory = DirectoryIdentityOf(usersHostPath)) {
    entry.usersDirectory = JournalDirectory{directory->device, directory->inode};
  }
  entry.before = draft.Before();
  entry.after = draft.After();
  if (context.backupPath) entry.backup = ResolvedHostPath(*context.backupPath);
  return entry;
}

std::optional<JournalError> JournalEntryWrite::MarkDone() {
  // Lost in a crash, the done line loses nothing: the entry is then judged by its digests,
  // which say the same. So it goes to the disk with the journal's next entry.
  auto error = file_.AppendUnsynced(EncodeJournalDone(id_));
  // Only now, with the write done, does history go: a write refused before loses none.
  RemoveOldSegments();
  return error;
}

std::optional<JournalError> JournalEntryWrite::MarkDone(const InPlaceTally& tally) {
  auto error = file_.AppendUnsynced(EncodeInPlaceDone(id_, tally));
  RemoveOldSegments();
  return error;
}

std::optional<JournalError> JournalEntryWrite::MarkInterrupted() {
  return file_.Append(EncodeJournalInterrupted(id_));
}

std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(const std::string& journalHostPath,
                                                                int usersFd, JournalEntry entry,
                                                                const JournalLimits& limits) {
  return BeginJournalEntry(journalHostPath, usersFd, std::move(entry), JournalRecordList(), limits);
}

std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(
    const std::string& journalHostPath, int usersFd, JournalEntry entry,
    const JournalRecordList& moreRecords, const JournalLimits& limits) {
  DataDirectory dir;
  if (const int error = dir.Open(DirectoryOf(journalHostPath)); error != 0) {
    return JournalErrorOf(error);
  }
  return BeginJournalEntry(dir, FileNameOf(journalHostPath), usersFd, std::move(entry), moreRecords,
                           limits);
}

std::variant<JournalEntryWrite, JournalError> BeginJournalEntry(
    const DataDirectory& dir, const std::string& name, int usersFd, JournalEntry entry,
    const JournalRecordList& moreRecords, const JournalLimits& limits) {
  // Memory runs out as any other failure of the journal's write: nothing is replaced.
  try {
    return JournalEntryWrite::Begin(dir, name, usersFd, std::move(entry), moreRecords, limits);
  } catch (const std::bad_alloc&) {
    return JournalErrorOf(ENOMEM, "out of memory while its entry was written");
  }
}

namespace {

/// The segments of the journal `name` as its directory holds them now, oldest first (a
/// link under a segment's name is none of them).
std::vector<JournalSegment> SegmentsOf(const DataDirectory& dir, const std::string& name) {
  std::vector<NamedFile> files;
  for (const DirectoryFile& file : dir.RegularFiles()) files.push_back({file.name, file.size});
  return JournalSegmentsAmong(name, files);
}

/// The lines of an open journal file, read a piece at a time.
std::variant<JournalLineScanner, JournalError> LinesOf(const JournalFile& file) {
  JournalLineScanner lines;
  JournalPieces pieces = file.Pieces();
  JournalLineCursor cursor([&] { return pieces.Next(); });
  lines.Read(cursor);
  if (pieces.Error()) return *pieces.Error();
  return lines;
}

/// The first entry's id among `lines`, if any.
std::optional<int64_t> FirstIdOf(std::span<const JournalLineInfo> lines) {
  for (const JournalLineInfo& line : lines) {
    if (line.entryId) return line.entryId;
  }
  return std::nullopt;
}

std::size_t EntriesOf(std::span<const JournalLineInfo> lines) {
  std::size_t entries = 0;
  for (const JournalLineInfo& line : lines) entries += line.entryId ? 1 : 0;
  return entries;
}

/// A journal of one file too large for a segment, as an older Talmera kept it, copied into
/// segments of its own, each on the disk; the file itself is then removed. The one copy of
/// entries that stay: a run that dies meanwhile leaves the file whole, which readers take in
/// place of the segments copied from it, and the next write copies what is missing.
std::optional<JournalError> SplitIntoSegments(const JournalFile& file,
                                              const JournalLineScanner& lines,
                                              const JournalLimits& limits) {
  const auto& infos = lines.Lines();
  const std::vector<std::size_t> points = JournalSplitPoints(infos, limits);
  std::vector<uint64_t> offsets(infos.size() + 1, 0);
  for (std::size_t n = 0; n < infos.size(); ++n) offsets[n + 1] = offsets[n] + infos[n].bytes;
  for (std::size_t p = 0; p < points.size(); ++p) {
    const std::size_t end = p + 1 < points.size() ? points[p + 1] : infos.size();
    const auto firstId = FirstIdOf(std::span(infos).subspan(points[p], end - points[p]));
    if (!firstId) continue;  // lines of no entry: damaged, and not kept
    const std::string target = JournalSegmentName(file.Name(), *firstId);
    if (auto error = file.CopyRangeTo(offsets[points[p]], offsets[end], target)) return error;
  }
  if (const int error = file.Directory().Sync()) return JournalErrorOf(error);
  if (const int error = RemoveJournalFile(file.Directory(), file.Name());
      error != 0 && error != ENOENT) {
    return JournalErrorOf(error);
  }
  return std::nullopt;
}

}  // namespace

std::variant<JournalEntryWrite, JournalError> JournalEntryWrite::Begin(
    const DataDirectory& dir, const std::string& name, int usersFd, JournalEntry entry,
    const JournalRecordList& moreRecords, const JournalLimits& limits) {
  const std::vector<JournalSegment> segments = SegmentsOf(dir, name);
  auto opened = OpenJournalForWriting(dir, name, usersFd);
  if (auto* error = std::get_if<JournalError>(&opened)) return *error;
  JournalEntryWrite write;
  write.file_ = std::move(std::get<JournalFile>(opened));
  write.limits_ = limits;
  auto scanned = LinesOf(write.file_);
  if (auto* error = std::get_if<JournalError>(&scanned)) return *error;
  const JournalLineScanner& lines = std::get<JournalLineScanner>(scanned);
  const std::size_t entries = EntriesOf(lines.Lines());

  // The next id is above every id of the journal: those of its own file, or, when that has
  // no entry (new, or made again after a rotation that a kill cut short), the newest
  // segment's, whose ids are above the older ones'.
  int64_t nextId = lines.NextId();
  // A name of a segment that is a link or no regular file is none of the journal's: readers
  // leave it unread, and so does this.
  for (auto segment = segments.rbegin(); entries == 0 && segment != segments.rend(); ++segment) {
    auto newest = OpenJournalForReading(dir, segment->name);
    if (auto* error = std::get_if<JournalError>(&newest)) {
      if (NotAJournalFile(error->error)) continue;
      return *error;
    }
    auto newestLines = LinesOf(std::get<JournalFile>(newest));
    if (auto* error = std::get_if<JournalError>(&newestLines)) return *error;
    nextId = std::max(nextId, std::get<JournalLineScanner>(newestLines).NextId());
    break;
  }
  if (nextId > JournalMostId) {
    return JournalErrorOf(EOVERFLOW, "its ids are used up (an entry has the highest, " +
                                         std::to_string(JournalMostId) +
                                         "); move it aside to begin a new one");
  }

  entry.id = nextId;
  entry.time = IsoUtcTime(CurrentUnixTime());
  const ProcessUser user = CurrentUser();
  entry.user = {user.login, user.uid};
  JournalEntryText text(entry, moreRecords);
  const uint64_t appendBytes = text.Size() + 1 + EncodeJournalDone(entry.id).size() + 1;

  // A full file becomes a segment, renamed once, and a new one takes the entry.
  bool renewed = false;
  if (entries > 0 && OverSegment(lines.Lines(), lines.WholeBytes(), limits)) {
    if (auto error = SplitIntoSegments(write.file_, lines, limits)) return *error;
    renewed = true;
  } else if (entries > 0 && (entries + 1 > limits.segmentEntries ||
                             lines.WholeBytes() + appendBytes > limits.segmentBytes)) {
    if (const int error = write.file_.CutTornLine()) {
      return JournalErrorOf(error);
    }
    const std::string segment = JournalSegmentName(name, *FirstIdOf(lines.Lines()));
    if (const int error = dir.RenameWithoutReplacing(name, segment)) {
      return JournalErrorOf(error, segment + ": " + OpenFailureReason(error));
    }
    renewed = true;
  }
  if (renewed) {
    auto made = OpenJournalForWriting(dir, name, usersFd);
    if (auto* error = std::get_if<JournalError>(&made)) return *error;
    write.file_ = std::move(std::get<JournalFile>(made));
  }
  const auto textPieces = [&](std::string& piece) { return text.NextPiece(piece); };
  if (auto error = write.file_.AppendInPieces(textPieces)) return *error;
  // The new file's name is on the disk before USERS.DAT is replaced.
  if (renewed) {
    if (const int error = dir.Sync()) return JournalErrorOf(error);
  }
  write.id_ = entry.id;
  return write;
}

void JournalEntryWrite::RemoveOldSegments() const {
  const DataDirectory& dir = file_.Directory();
  const std::vector<JournalSegment> segments = SegmentsOf(dir, file_.Name());
  const auto size = file_.Size();
  if (!std::holds_alternative<uint64_t>(size)) return;
  const std::size_t going =
      JournalSegmentsToRemove(segments, std::get<uint64_t>(size), id_ + 1, limits_);
  // A removal that fails leaves the segment for the next write to remove.
  for (std::size_t n = 0; n < going; ++n) {
    (void)RemoveJournalFile(dir, segments[n].name);
  }
  if (going > 0) (void)dir.Sync();
}

}  // namespace talmera
