#include "update/rewrite_pass.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "screens/prompts.h"
#include "platform/cp437.h"
#include "engine/file_replace.h"
#include "update/backup.h"
#include "model/change_rules.h"
#include "update/confirm_write.h"

namespace talmera {

namespace {

constexpr uint16_t UpdateSegment = 0x0003;
constexpr StopSite OpenIdentitySite{UpdateSegment, 0x0001};
constexpr StopSite AtEndSite{UpdateSegment, 0x0002};
constexpr StopSite ReadSite{UpdateSegment, 0x0003};
constexpr StopSite WriteSite{UpdateSegment, 0x0004};
constexpr StopSite AccessSite{UpdateSegment, 0x0005};
constexpr StopSite SyncNewSite{UpdateSegment, 0x0006};
constexpr StopSite CloseUsersSite{UpdateSegment, 0x0007};
constexpr StopSite CloseNewSite{UpdateSegment, 0x0008};
constexpr StopSite ReplaceIdentitySite{UpdateSegment, 0x0009};
constexpr StopSite RenameSite{UpdateSegment, 0x000A};
constexpr StopSite SyncDirectorySite{UpdateSegment, 0x000B};
constexpr StopSite RemoveNewSite{UpdateSegment, 0x000C};

constexpr std::string_view PassTitle = "USER FILE MODIFICATION IN PROCESS";
constexpr std::string_view ProgressText = "Processing user #";
constexpr std::string_view OpenFailedText =
    "Error occured while opening USERS.DAT or USERS.NEW files";
constexpr std::string_view ChangedMeanwhileText =
    "USERS.DAT was changed by another program meanwhile; it was NOT replaced.";
constexpr std::string_view WorkFileReplacedText =
    "USERS.NEW was replaced by another program; USERS.DAT was NOT replaced.";
constexpr std::string_view LockedText =
    "USERS.DAT is being rewritten by another program; try again when it has finished.";
constexpr std::string_view PressAKey = "Press a key.";

/// A host path as the PC screen can show it; bytes that are not UTF-8 are shown as they are.
std::string Displayable(const std::string& hostPath) {
  return Utf8ToCp437(hostPath).value_or(hostPath);
}

/// "<host path>: <reason>" and a line end, for a file that could not be opened.
void WriteOpenFailure(Console& console, const RecordFile& file, int error) {
  const std::string where =
      Displayable(file.HostPath().empty() ? file.DosName() : file.HostPath());
  // One console write takes at most 255 characters: a long path goes in pieces, so that
  // neither its end nor the reason is cut off.
  for (std::size_t at = 0; at < where.size(); at += 255) {
    console.WriteText(std::string_view(where).substr(at, 255));
  }
  console.WriteText(std::string(": ") + OpenFailureReason(error));
  console.WriteLineEnd();
}

/// After a failed open: nothing stays open or locked and no work file of this pass is left
/// behind.
void ReleaseAfterFailedOpen(HostPaths& paths, UserFileLock& lock, WorkFile& work) {
  if (paths.usersFile.IsOpen()) paths.usersFile.Close(CloseUsersSite);
  if (paths.newUsersFile.IsOpen()) paths.newUsersFile.Close(CloseNewSite);
  work.Remove(RemoveNewSite);
  lock.Release();
}

/// Steps 5 and 6: every record, in file order, through one buffer.
void CopyRecords(Console& console, const RunState& run, const PendingChanges& pending,
                 HostPaths& paths) {
  const CompiledChanges changes = CompileChanges(pending);
  UserRecord record{};
  int64_t recordNumber = -1;
  while (!paths.usersFile.AtEnd(AtEndSite)) {
    ++recordNumber;
    if (recordNumber > 0) {
      WriteAt(console, 30, 12, ProgressText);
      console.WriteNumber(recordNumber);
    }
    paths.usersFile.ReadRecord(record, ReadSite);
    if (run.includeSysop == 1 || recordNumber != SysopRecordNumber) {
      changes.ApplyTo(record);
    }
    paths.newUsersFile.WriteRecord(record, WriteSite);
  }
}

/// True when the file at `usersHostPath` is still the one, with the content, that the pass
/// opened.
bool UnchangedSinceOpen(const std::string& usersHostPath, const FileIdentity& atOpen) {
  FileIdentity now;
  int error = 0;
  if (PathIdentity(usersHostPath, now, error)) return now == atOpen;
  // Removed or renamed away by someone else: that is a change too.
  if (error == ENOENT) return false;
  IoFailureStop(error, ReplaceIdentitySite);
}

/// Why the new file did not take USERS.DAT's place, and a key awaited.
void ReportNotReplaced(Console& console, std::string_view why) {
  console.SetTextColour(ErrorColour);
  WriteAt(console, 3, 14, why);
  console.SetTextColour(WhiteColour);
  WriteAt(console, 3, 16, PressAKey);
  WaitForKey(console);
}

}  // namespace

void OpenUserFiles(Console& console, uint8_t& fatalError, RecordFile& usersFile,
                   RecordFile& newUsersFile, UserFileLock& lock, WorkFile& work) {
  int usersError = usersFile.OpenExisting(UserRecordSize) ? 0 : usersFile.LastError();
  bool locked = false;
  if (usersError == 0) {
    switch (lock.Take(usersFile.Descriptor(), usersFile.HostPath())) {
      case UserFileLock::Outcome::Taken: locked = true; break;
      case UserFileLock::Outcome::Busy:
        // Another pass owns USERS.NEW now: it is neither made nor removed.
        fatalError = 1;
        console.WriteText(OpenFailedText);
        console.WriteLineEnd();
        console.WriteText(LockedText);
        console.WriteLineEnd();
        console.WriteLineEnd();
        console.WriteText(PressAKey);
        return;
      case UserFileLock::Outcome::Failed: usersError = lock.Error(); break;
    }
  }
  int newError = 0;
  if (!locked) {
    // Without the lock a USERS.NEW there may be another pass's: it is only looked at.
    if (!newUsersFile.CheckCreatable()) newError = newUsersFile.LastError();
  } else if (!newUsersFile.CreateOrEmpty(UserRecordSize)) {
    newError = newUsersFile.LastError();
  } else {
    work.Claim(newUsersFile.HostPath(), newUsersFile.Identity(OpenIdentitySite));
    // A disk without room for the whole new file is found before the first record.
    if (ReserveSpace(newUsersFile.Descriptor(), usersFile.Identity(OpenIdentitySite).size) != 0) {
      newError = ENOSPC;
    }
  }
  if (usersError == 0 && newError == 0) return;
  fatalError = 1;
  console.WriteText(OpenFailedText);
  console.WriteLineEnd();
  if (usersError != 0) WriteOpenFailure(console, usersFile, usersError);
  if (newError != 0) WriteOpenFailure(console, newUsersFile, newError);
  console.WriteLineEnd();
  console.WriteText(PressAKey);
}

void RewriteUserFile(Console& console, RunState& run, PendingChanges pending, HostPaths& paths) {
  ConfirmWrite(console, pending, run.writeConfirmed, run.includeSysop, run.makeBackup);
  if (run.writeConfirmed == 0) return;

  console.ClearWindow();
  console.SetTextColour(TitleColour);
  WriteAt(console, 22, 2, PassTitle);
  console.SetTextColour(WhiteColour);
  if (run.makeBackup == 1 && !BackupUserFile(console, paths)) return;

  run.fatalError = 0;
  // Held until this command returns: the lock on USERS.DAT and the pass's own USERS.NEW,
  // which the I/O failure stop removes should it end the program in the middle.
  UserFileLock lock;
  WorkFile work;
  OpenUserFiles(console, run.fatalError, paths.usersFile, paths.newUsersFile, lock, work);
  if (run.fatalError == 1) {
    ReleaseAfterFailedOpen(paths, lock, work);
    WaitForKey(console);
    return;
  }
  const FileIdentity atOpen = paths.usersFile.Identity(OpenIdentitySite);

  CopyRecords(console, run, pending, paths);

  // USERS.NEW is made complete on the disk, with USERS.DAT's access, before it takes the
  // name in one rename; until then USERS.DAT is the old file, afterwards the new one. A
  // USERS.DAT that is a symbolic link keeps being one: the file it leads to is replaced.
  const std::string usersHostPath = ReplaceTarget(paths.usersFile.HostPath());
  const std::string newHostPath = paths.newUsersFile.HostPath();
  CopyFileAccess(paths.usersFile.Descriptor(), paths.newUsersFile.Descriptor(), AccessSite);
  paths.newUsersFile.Sync(SyncNewSite);
  paths.usersFile.Close(CloseUsersSite);
  paths.newUsersFile.Close(CloseNewSite);
  if (!UnchangedSinceOpen(paths.usersFile.HostPath(), atOpen)) {
    work.Remove(RemoveNewSite);
    ReportNotReplaced(console, ChangedMeanwhileText);
    return;
  }
  if (!work.StillOurs()) {
    // Whatever is under the name now is not this pass's to rename or remove.
    work.Forget();
    ReportNotReplaced(console, WorkFileReplacedText);
    return;
  }
  RenameOver(newHostPath, usersHostPath, RenameSite);
  work.Forget();
  SyncDirectoryOf(usersHostPath, SyncDirectorySite);
  run.changesWritten = 1;
}

}  // namespace talmera
