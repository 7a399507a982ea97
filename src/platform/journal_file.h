// The journal beside a user file, as a file of lines: opened (or made) without following a
// link, read whole or a piece at a time, appended to one line at a time (a long one in
// pieces) with each line on the disk before the call returns, and rewritten through a work
// file of its own when old lines are dropped. What the lines say is the model's business;
// here a line is text without its line end.
//
// Writing (OpenJournalForWriting, the appends and rewrites) is for a run that holds the
// DirectoryLock of the journal's directory, so that one run at a time writes there; reading
// needs no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/io_failure.h"

namespace talmera {

class WorkFile;

/// Why the journal could not be opened, read or written: the failure's errno value (or
/// ErrorNotRegularFile) and its reason in words.
using JournalError = IoFailure;

/// The failure with the error number `error` and `reason` in words; without a reason, the one
/// OpenFailureReason gives for the number.
JournalError JournalErrorOf(int error, std::string reason);
JournalError JournalErrorOf(int error);

/// The journal's lines. A last line without its line end (a crash while it was appended) is
/// not among them; it is kept apart as `tornLine`.
struct JournalLines {
  std::vector<std::string> lines;
  std::optional<std::string> tornLine;
  uint64_t bytes = 0;  // the file's size as read
};

/// The work file through which a journal at `journalHostPath` is rewritten: beside it, its
/// name and ".tmp". A run that finds it left over (under the directory lock) may remove it.
std::string JournalWorkPath(const std::string& journalHostPath);

/// Removes the journal's work file that a dead run left (a regular file or a link of that
/// name; anything else stays). Call only while holding the DirectoryLock of its directory,
/// beside RemoveLeftovers. 0 (also when there is none), or the error number.
int RemoveJournalLeftover(const std::string& journalHostPath);
/// The same for the journal `name` of the open directory `dir`, reached through it alone.
int RemoveJournalLeftover(const DataDirectory& dir, const std::string& name);

/// A journal's bytes from an offset to its end, read a piece of about a megabyte at a time
/// by explicit offset for a reader that asks for them; only the last piece is held.
class JournalPieces {
 public:
  JournalPieces(int fd, uint64_t from);
  /// The next piece, valid until the next call; empty at the end, and after a failure.
  std::string_view Next();
  /// Why a read failed, if one did.
  const std::optional<JournalError>& Error() const { return error_; }

 private:
  int fd_;
  uint64_t offset_;
  std::unique_ptr<char[]> buffer_;
  std::optional<JournalError> error_;
};

/// Whether an open of a journal's file failed because the name holds no file of the
/// journal's (a link, a directory or another special file, or nothing any more), so that
/// a reader may pass it by.
bool NotAJournalFile(int error);

/// Removes the journal's file or segment at `hostPath`: only a regular file (a link or
/// anything else is left) whose text begins as a journal's does, with a JSON object (a user
/// file given a segment's name is left). 0, ENOENT, or the errno value (EPERM when it is
/// left for what it is).
int RemoveJournalFile(const std::string& hostPath);
/// The same for the entry `name` of the open directory `dir`, reached through it alone.
int RemoveJournalFile(const DataDirectory& dir, const std::string& name);

class JournalFile {
 public:
  JournalFile() = default;
  JournalFile(JournalFile&&) noexcept = default;
  JournalFile& operator=(JournalFile&&) noexcept = default;

  /// Every line, read by explicit offset from the start to the end, held whole: for tests
  /// and small journals only (a reader takes Pieces).
  std::variant<JournalLines, JournalError> ReadLines() const;
  /// The bytes from `from` to the end, for a reader that takes them a piece at a time.
  JournalPieces Pieces(uint64_t from = 0) const { return {fd_.Fd(), from}; }
  /// The whole file from its start to its end handed to `take` in pieces of about a
  /// megabyte, in order, read by explicit offset; nothing of it is kept here.
  std::optional<JournalError> ReadInPieces(
      const std::function<void(std::string_view piece)>& take) const;
  /// Appends `line` and a line end and has the system put it on the disk before returning.
  /// A torn last line is cut off first, so the new line starts a line of its own. Never
  /// refused for the journal's size.
  std::optional<JournalError> Append(std::string_view line);
  /// Appends `line` as Append does, but leaves it to the system when it goes to the disk: for
  /// a line whose loss in a crash loses nothing (it goes to the disk with the next line
  /// that is put there).
  std::optional<JournalError> AppendUnsynced(std::string_view line);
  /// Appends one line as Append does, its text given in pieces: `next` fills the piece it
  /// is handed (in place of what it held) and says whether more follow. Each piece is
  /// written as it comes (the last with the line end), so only one is held at a time; a
  /// failure leaves nothing of the line in the journal. Without `putOnDisk`, as
  /// AppendUnsynced.
  std::optional<JournalError> AppendInPieces(const std::function<bool(std::string& piece)>& next,
                                             bool putOnDisk = true);
  /// Replaces the whole journal by `lines` in one step: written to the work file with the
  /// access the journal is given, put on the disk, renamed over the journal, the directory
  /// synced; the journal is this new file from then on. A failure leaves the journal as it
  /// was and no work file.
  std::optional<JournalError> Rewrite(std::span<const std::string> lines);
  /// Replaces the whole journal, as Rewrite does, by its own bytes from offset `from` to
  /// offset `to` (both at the start of a line), copied by the system without passing
  /// through this program, and then, when `appended` is given, one more line in pieces as
  /// AppendInPieces takes them: old lines dropped and a new one added in one step.
  std::optional<JournalError> RewriteKeeping(
      uint64_t from, uint64_t to,
      const std::function<bool(std::string& piece)>& appended = nullptr);

  /// Cuts a torn last line off (what follows the last line end). 0, or the errno value.
  int CutTornLine();
  /// Its bytes from offset `from` to offset `to` made the file `targetName` beside it,
  /// with the journal's access, on the disk, and only where no file has that name: written
  /// to the work file and renamed without replacing. A name already taken is left as it is
  /// (the same copy made by a run that died before its end), and counts as done.
  std::optional<JournalError> CopyRangeTo(uint64_t from, uint64_t to,
                                          const std::string& targetName) const;
  /// The file's size now, or the errno value.
  std::variant<uint64_t, int> Size() const;

  const std::string& HostPath() const { return hostPath_; }
  int Fd() const { return fd_.Fd(); }
  /// The directory the journal was opened in (for writing), on a descriptor of its own, and
  /// its name there: every other file of the journal is reached through it.
  const DataDirectory& Directory() const { return dir_; }
  const std::string& Name() const { return name_; }

 private:
  friend std::variant<JournalFile, JournalError> OpenJournalForWriting(const DataDirectory&,
                                                                       const std::string&, int);
  friend std::variant<JournalFile, JournalError> OpenJournalForReading(const DataDirectory&,
                                                                       const std::string&);
  friend std::variant<JournalFile, JournalError> OpenJournalForReading(const std::string&);

  /// The journal's work file beside it (its name and ".tmp") made anew with the journal's
  /// access, filled by `fill` (0 or the error number) and put on the disk: its descriptor, the
  /// file claimed by `own`, or the failure, the work file then removed.
  std::variant<Descriptor, JournalError> FilledWorkFile(
      WorkFile& own, const std::function<int(int workFd)>& fill) const;
  std::string WorkName() const { return name_ + ".tmp"; }
  /// The rewrite both kinds share: `fill` writes the new journal's bytes into the open work
  /// file it is given and answers 0 or the error number.
  std::optional<JournalError> RewriteWith(const std::function<int(int workFd)>& fill);

  std::string hostPath_;
  DataDirectory dir_;
  std::string name_;
  Descriptor fd_;
  int modelFd_ = -1;
};

/// The journal at `journalHostPath` for reading and appending, made when missing. It gets
/// the access of the open user file `usersFd` (see GiveJournalAccess). A symbolic link (ELOOP),
/// anything but a regular file (ErrorNotRegularFile) and a file with more than one name
/// (EMLINK) are refused. `usersFd` must stay open
/// as long as the journal is written.
std::variant<JournalFile, JournalError> OpenJournalForWriting(const std::string& journalHostPath,
                                                              int usersFd);
/// The same for the journal `name` of the open directory `dir`: it and every file the
/// journal makes or removes beside it are reached through that directory alone.
std::variant<JournalFile, JournalError> OpenJournalForWriting(const DataDirectory& dir,
                                                              const std::string& name, int usersFd);

/// The existing journal at `journalHostPath` for reading only; ENOENT when there is none.
/// Links and other files are refused as OpenJournalForWriting refuses them.
std::variant<JournalFile, JournalError> OpenJournalForReading(const std::string& journalHostPath);
/// The same for the file `name` of the open directory `dir`.
std::variant<JournalFile, JournalError> OpenJournalForReading(const DataDirectory& dir,
                                                              const std::string& name);

/// Gives the open journal (or its work file) `journalFd` the access of the open user file
/// `usersFd` as CopyAccess does (owner and group where they can be given, ACLs and other
/// extended attributes, mode), so that it is never wider. Nothing, or the failure of the step
/// that failed (a part of the access this file system cannot keep is named in words).
std::optional<JournalError> GiveJournalAccess(int usersFd, int journalFd);

}  // namespace talmera
