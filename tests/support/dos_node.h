// A BBS node under a real DOS emulator: dosbox started headless on a drive C: that holds
// BBS\DATA\USERS.DAT, running the node program of tests/dos/node.asm. The node opens
// C:\BBS\DATA\USERS.DAT for reading and writing, holds it until told to go on, then reads the
// flag bytes of record NodeReadRecord (which it had not read before) and writes NodePattern at
// NodePatternOffset, both through the same handle, closes it and ends, and dosbox ends with
// it. The flag bytes it read are in FlagsRead().
//
//   DosNode node(dir.Path());                  // dir/BBS/DATA/USERS.DAT must exist
//   ASSERT_TRUE(node.WaitUntilHolding()) << node.Report();
//   ...                                        // the node holds the file open for writing
//   node.Go();
//   ASSERT_TRUE(node.WaitForEnd()) << node.Report();
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "temp_dir.h"

namespace talmera {

/// What the node writes, and where in USERS.DAT: the first bytes of record 2.
inline constexpr std::string_view NodePattern = "NODE 1 WROTE THIS RECORD";
inline constexpr std::size_t NodePatternOffset = 2 * 1567;
/// The record whose flag bytes (370-378) the node reads once told to go on.
inline constexpr std::size_t NodeReadRecord = 20;

class DosNode {
 public:
  /// Why the node cannot run here (dosbox or the assembled program missing), for a skip;
  /// nothing when it can.
  static std::optional<std::string> Unavailable();

  /// Starts dosbox with C: on `driveC`; NODE.COM, its word file NODE.GO and its report
  /// NODE.OUT are put there too.
  explicit DosNode(const std::string& driveC);
  ~DosNode();
  DosNode(const DosNode&) = delete;
  DosNode& operator=(const DosNode&) = delete;

  /// dosbox's pid (-1 when it could not be started or has ended).
  pid_t Pid() const { return pid_; }
  /// Waits until dosbox has USERS.DAT open for writing: false when it ended first or did not
  /// within `timeoutMs`.
  bool WaitUntilHolding(int timeoutMs = 60000);
  /// Tells the node to write its record and end.
  void Go() const;
  /// Waits until dosbox has ended by itself: true when it exited with 0 within `timeoutMs`.
  bool WaitForEnd(int timeoutMs = 60000);
  /// The nine flag bytes the node read (C:\NODE.FLG), empty before it read them.
  std::string FlagsRead() const;
  /// What the node reported and dosbox's own log, for a failure's message.
  std::string Report() const;

 private:
  std::string driveC_;
  std::string usersPath_;
  TempDir scratch_;  // the configuration, dosbox's home and its log
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

}  // namespace talmera
