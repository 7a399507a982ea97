// DOS file names (C:\BBS\DATA\USERS.DAT) realised as paths on this host.
//
// `\` and `/` both separate components; the name's code page 437 bytes become UTF-8 (those of
// a host path, which begins with `/`, are taken as they are). A name
// without a drive is relative to the current directory, a name beginning with `/` is a host
// path already, and a drive name `X:\...` is looked for under the directory that
// TALMERA_DRIVE_X names or, when that is not set, under the nearest ancestor of the current
// directory (the current directory included) in which the rest of the name's directory
// exists. A relative TALMERA_DRIVE_X counts from the current directory (the BBS's main
// directory: the one Talmera was started in, or --bbs DIR), and a drive's directory is used
// as the system resolves it: absolute, without "." or "..", links followed. Every component is
// matched against what exists without regard to ASCII case: an entry of exactly the same name wins,
// otherwise the first case-insensitive match in byte order. Empty and "." components are skipped;
// ".." goes up one directory but never above a drive's root.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmera {

/// DOS keeps at most this many characters of a file name; a longer name is not cut.
inline constexpr std::size_t DosNameLimit = 79;

/// The host as the realisation of DOS names sees it. The real one reads the process's current
/// directory, its environment and the file system; tests and fuzz targets give their own.
class HostView {
 public:
  enum class Kind { Missing, File, Directory };

  virtual ~HostView() = default;
  /// The current directory as an absolute path, or nothing when it cannot be learnt.
  virtual std::optional<std::string> CurrentDirectory() const = 0;
  /// The host directory set for drive letter `drive` ('A'..'Z'), if any.
  virtual std::optional<std::string> DriveSetting(char drive) const = 0;
  /// What the host path names (links followed); anything but a directory counts as a file.
  virtual Kind KindOf(const std::string& hostPath) const = 0;
  /// The absolute host path of an existing directory as the system resolves it (no "." or
  /// "..", links followed), or nothing when it is no directory.
  virtual std::optional<std::string> ResolvedDirectory(const std::string& hostPath) const = 0;
  /// The names in a directory, without "." and ".."; empty when it cannot be read.
  virtual std::vector<std::string> ListDirectory(const std::string& hostPath) const = 0;
};

/// The running process's view: getcwd, TALMERA_DRIVE_X, stat and readdir.
const HostView& RealHost();

/// The host path of an existing file or directory that the DOS name denotes, or nothing when
/// it denotes none.
std::optional<std::string> FindHostPath(std::string_view dosName);
std::optional<std::string> FindHostPath(std::string_view dosName, const HostView& host);

/// The host path under which a file of this DOS name is to be created: the existing file's
/// path when there is one, otherwise its directory's host path and the last component in
/// capitals. Nothing when the directory does not exist or the name cannot be realised.
std::optional<std::string> HostPathForCreate(std::string_view dosName);
std::optional<std::string> HostPathForCreate(std::string_view dosName, const HostView& host);

/// Where a DOS name that denotes no file was looked for, for a message: the host path it
/// would have, its directories as far as they exist as the disk names them and the rest as
/// given, the last component in capitals as a file of that name would be made (a host path's
/// as given); for a DOS name, the directory that is missing ("/srv/bbs/DATA/USERS.DAT (no
/// directory DATA in /srv/bbs)"); and for a drive, the setting or the search that should have
/// given its directory ("C:\BBS\USERS.DAT (TALMERA_DRIVE_C=/srv/c is no directory)"). The
/// DOS name itself when it cannot denote a file at all.
std::string LookedForText(std::string_view dosName);
std::string LookedForText(std::string_view dosName, const HostView& host);

/// The last component of a DOS name as the host names it (code page 437 made UTF-8), as the
/// realisation matches it against a directory's entries; "" when the name cannot be realised
/// or names a directory.
std::string LeafOf(std::string_view dosName);

/// Whether the name can denote a file at all: not empty, at most DosNameLimit characters
/// (a host path, which begins with `/`, is no DOS name and held only to the system's limits),
/// and no control characters (DOS allows none in a name, and a NUL would cut the host path).
bool IsRealisableDosName(std::string_view dosName);

}  // namespace talmera
