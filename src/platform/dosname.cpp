#include "platform/dosname.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <span>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace talmera {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

/// Host path components: empty and "." ones dropped, ".." kept for the system to resolve.
std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs one step past the end, so the last component is closed off as if a slash followed it:
  // /srv/bbs gives srv and bbs.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string_view part = path.substr(start, i - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = i + 1;
  }
  return parts;
}

std::string JoinHostPath(std::span<const std::string> parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

// The root already ends in a slash; adding another would give //name.
std::string ChildPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

/// Where a DOS name starts from.
enum class Origin {
  CurrentDirectory,  // DATA\USERS.DAT
  HostRoot,          // /srv/bbs/DATA/USERS.DAT
  Drive,             // C:\BBS\DATA\USERS.DAT
  CurrentDrive,      // \BBS\DATA\USERS.DAT: the root of a drive whose letter is not known
};

struct ParsedName {
  Origin origin = Origin::CurrentDirectory;
  char drive = 0;
  std::vector<std::string> components;  // UTF-8; empty and "." dropped, ".." kept
  bool namesDirectory = false;          // ends in a separator, ".", ".." or is a bare root
};

std::optional<ParsedName> Parse(std::string_view dosName) {
  if (!IsRealisableDosName(dosName)) return std::nullopt;
  ParsedName name;
  std::string_view rest = dosName;
  const char first = rest[0];
  if (rest.size() >= 2 && rest[1] == ':' && IsAsciiLetter(first)) {
    name.origin = Origin::Drive;
    name.drive = AsciiUpper(first);
    // "C:USERS.DAT" has no current directory of drive C to be relative to: its root it is.
    rest.remove_prefix(2);
  } else if (first == '/') {
    name.origin = Origin::HostRoot;
  } else if (first == '\\') {
    name.origin = Origin::CurrentDrive;
  }
  std::string_view lastRaw;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsSeparator(rest[i])) continue;
    lastRaw = rest.substr(start, i - start);
    // A host path's bytes are the host's already; a DOS name's are code page 437.
    if (!lastRaw.empty() && lastRaw != ".") {
      name.components.push_back(name.origin == Origin::HostRoot ? std::string(lastRaw)
                                                                : Cp437ToUtf8(lastRaw));
    }
    start = i + 1;
  }
  name.namesDirectory = lastRaw.empty() || lastRaw == "." || lastRaw == "..";
  return name;
}

/// A directory reached so far, as host components, and how far ".." may take it back up.
struct Walk {
  std::vector<std::string> parts;
  // The number of leading parts that ".." may not remove: with 2 for /srv/bbs, it cannot climb to
  // /srv.
  std::size_t floor = 0;
  bool rootedAtDrive = false;  // ".." at the floor fails instead of staying at "/"
  std::string Path() const { return JoinHostPath(parts); }
};

/// The entry of `dir` that `name` denotes: the exact name first, then the first
/// case-insensitive match in byte order. A wanted directory must be one.
std::optional<std::string> MatchEntry(const HostView& host, const std::string& dir,
                                      const std::string& name, bool wantDirectory) {
  const auto fits = [&](const std::string& entry) {
    const HostView::Kind kind = host.KindOf(ChildPath(dir, entry));
    return kind == HostView::Kind::Directory || (kind == HostView::Kind::File && !wantDirectory);
  };
  // An exact match needs no listing. A plain file of this very name does not satisfy a wanted
  // directory, and the search goes on to other spellings.
  if (fits(name)) return name;
  std::vector<std::string> entries = host.ListDirectory(dir);
  // Directory order differs between hosts; sorting makes the choice repeatable, with USERS.DAT
  // before users.dat.
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (entry != name && SameIgnoringAsciiCase(entry, name) && fits(entry)) return entry;
  }
  return std::nullopt;
}

/// Walks down through directory components; false when one does not exist as a directory.
bool Descend(const HostView& host, Walk& walk, std::span<const std::string> components) {
  for (const std::string& component : components) {
    // Takes the last part off the path itself, so after a symbolic link it returns to the
    // directory holding the link, not to the parent of the link's target.
    if (component == "..") {
      if (walk.parts.size() > walk.floor) {
        walk.parts.pop_back();
      } else if (walk.rootedAtDrive) {
        return false;
      }
      continue;
    }
    const auto entry = MatchEntry(host, walk.Path(), component, true);
    if (!entry) return false;
    walk.parts.push_back(*entry);
  }
  return true;
}

/// The directory a drive setting names: a relative one counts from the current directory;
/// resolved by the system, so that every path under it is absolute and without "..".
std::optional<std::string> DriveRoot(const HostView& host, const std::string& setting) {
  if (setting[0] == '/') return host.ResolvedDirectory(setting);
  const auto cwd = host.CurrentDirectory();
  if (!cwd) return std::nullopt;
  return host.ResolvedDirectory(*cwd + "/" + setting);
}

/// The host directory that holds the name's last component (or that the name denotes, when
/// it names a directory).
std::optional<Walk> WalkToDirectory(const HostView& host, const ParsedName& name) {
  std::span<const std::string> directory = name.components;
  if (!name.namesDirectory) directory = directory.first(directory.size() - 1);

  std::vector<Walk> starts;
  const std::optional<std::string> cwd = host.CurrentDirectory();
  switch (name.origin) {
    case Origin::CurrentDirectory:
      if (!cwd) return std::nullopt;
      starts.push_back(Walk{SplitHostPath(*cwd), 0, false});
      break;
    case Origin::HostRoot:
      starts.push_back(Walk{});
      break;
    case Origin::Drive:
      if (const auto setting = host.DriveSetting(name.drive); setting && !setting->empty()) {
        const auto root = DriveRoot(host, *setting);
        if (!root) return std::nullopt;
        const auto parts = SplitHostPath(*root);
        starts.push_back(Walk{parts, parts.size(), true});
        break;
      }
      [[fallthrough]];
    case Origin::CurrentDrive: {
      if (!cwd) return std::nullopt;
      const auto parts = SplitHostPath(*cwd);
      for (std::size_t keep = parts.size() + 1; keep-- > 0;) {
        starts.push_back(
            Walk{{parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(keep)}, keep, true});
      }
      break;
    }
  }
  for (Walk& walk : starts) {
    if (Descend(host, walk, directory)) return walk;
  }
  return std::nullopt;
}

class RealHostView : public HostView {
 public:
  std::optional<std::string> CurrentDirectory() const override {
    std::string buffer(256, '\0');
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.c_str());
      // ERANGE means the path did not fit: the buffer grows from 256 to 512, 1024 and so on. Other
      // errors end the attempt.
      if (errno != ERANGE) return std::nullopt;
      buffer.resize(buffer.size() * 2);
    }
  }

  std::optional<std::string> DriveSetting(char drive) const override {
    const std::string variable = std::string("TALMERA_DRIVE_") + drive;
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  Kind KindOf(const std::string& hostPath) const override {
    struct stat st {};
    // Every failure of stat reads as missing, a directory that may not be searched included.
    if (::stat(hostPath.c_str(), &st) != 0) return Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Directory : Kind::File;
  }

  std::optional<std::string> ResolvedDirectory(const std::string& hostPath) const override {
    char* resolved = ::realpath(hostPath.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string path(resolved);
    std::free(resolved);
    if (KindOf(path) != Kind::Directory) return std::nullopt;
    return path;
  }

  std::vector<std::string> ListDirectory(const std::string& hostPath) const override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(hostPath.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.emplace_back(entryName);
    }
    ::closedir(dir);
    return names;
  }
};

}  // namespace

// The cast to unsigned char keeps code page 437 bytes from 0x80 up, negative where char is signed,
// from counting as control characters.
bool IsRealisableDosName(std::string_view dosName) {
  return !dosName.empty() && (dosName.size() <= DosNameLimit || dosName.front() == '/') &&
         std::none_of(dosName.begin(), dosName.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

const HostView& RealHost() {
  // Built at first use and shared from then on; it holds no state, so each query sees the host as
  // it is at that moment.
  static const RealHostView host;
  return host;
}

std::optional<std::string> FindHostPath(std::string_view dosName, const HostView& host) {
  const auto name = Parse(dosName);
  if (!name) return std::nullopt;
  const auto walk = WalkToDirectory(host, *name);
  if (!walk) return std::nullopt;
  if (name->namesDirectory) return walk->Path();
  const std::string dir = walk->Path();
  // A directory fits here too, so DATA without a closing separator still finds the directory DATA.
  const auto entry = MatchEntry(host, dir, name->components.back(), false);
  if (!entry) return std::nullopt;
  return ChildPath(dir, *entry);
}

std::optional<std::string> HostPathForCreate(std::string_view dosName, const HostView& host) {
  const auto name = Parse(dosName);
  if (!name || name->namesDirectory) return std::nullopt;
  const auto walk = WalkToDirectory(host, *name);
  if (!walk) return std::nullopt;
  const std::string dir = walk->Path();
  const std::string& leaf = name->components.back();
  // An existing entry in another case is taken over: creating USERS.DAT where users.dat exists
  // gives the path of users.dat, not a second file.
  const auto entry = MatchEntry(host, dir, leaf, false);
  return ChildPath(dir, entry ? *entry : AsciiUpper(leaf));
}

std::string LookedForText(std::string_view dosName, const HostView& host) {
  const auto name = Parse(dosName);
  if (!name || name->components.empty()) return std::string(dosName);
  std::string shownName = Cp437ToUtf8(dosName);
  const std::optional<std::string> cwd = host.CurrentDirectory();
  Walk walk;
  std::string note;
  switch (name->origin) {
    case Origin::CurrentDirectory:
      if (!cwd) return shownName;
      walk = Walk{SplitHostPath(*cwd), 0, false};
      break;
    case Origin::HostRoot:
      break;
    case Origin::Drive:
      if (const auto setting = host.DriveSetting(name->drive); setting && !setting->empty()) {
        const std::string variable = std::string("TALMERA_DRIVE_") + name->drive + "=" + *setting;
        const auto root = DriveRoot(host, *setting);
        if (!root) {
          return shownName + " (" + variable + " is no directory" +
                 ((*setting)[0] == '/' || !cwd ? std::string() : " in " + *cwd) + ")";
        }
        walk = Walk{SplitHostPath(*root), SplitHostPath(*root).size(), true};
        note = " (drive " + std::string(1, name->drive) + ": is " + variable + ")";
        break;
      }
      [[fallthrough]];
    case Origin::CurrentDrive: {
      // No directory from the current one upwards holds the name's directories.
      std::string directories;
      for (std::size_t i = 0; i + 1 < name->components.size(); ++i) {
        directories += (i == 0 ? "" : "\\") + name->components[i];
      }
      std::string text = shownName + " (no directory";
      if (cwd) text += " from " + *cwd + " upwards";
      text += " holds " + (directories.empty() ? std::string("it") : directories);
      if (name->origin == Origin::Drive) {
        text += "; TALMERA_DRIVE_" + std::string(1, name->drive) + " can name drive " +
                std::string(1, name->drive) + ":'s directory";
      }
      return text + ")";
    }
  }
  // The directories as far as they exist, then the rest as given.
  std::size_t at = 0;
  const std::size_t directories = name->components.size() - (name->namesDirectory ? 0 : 1);
  for (; at < directories; ++at) {
    if (Descend(host, walk, std::span(name->components).subspan(at, 1))) continue;
    // For a DOS name, the directory that is missing: the data path came from a file the
    // user may not have in mind. A host path speaks for itself.
    if (name->origin != Origin::HostRoot) {
      const std::string& missing = name->components[at];
      const std::string what = missing == ".." ? ".. leads above the drive's directory"
                                               : "no directory " + missing + " in " + walk.Path();
      if (note.empty()) {
        note = " (";
      } else {
        note.back() = ';';  // after the drive's note, within its parentheses
        note += ' ';
      }
      note += what;
      note += ')';
    }
    break;
  }
  std::vector<std::string> parts = walk.parts;
  for (std::size_t i = at; i < name->components.size(); ++i) {
    const bool leaf = i + 1 == name->components.size() && !name->namesDirectory;
    // A file of a DOS name is made in capitals; a host path is shown as it was given.
    parts.push_back(leaf && name->origin != Origin::HostRoot ? AsciiUpper(name->components[i])
                                                             : name->components[i]);
  }
  return JoinHostPath(parts) + note;
}

std::string LookedForText(std::string_view dosName) { return LookedForText(dosName, RealHost()); }

std::string LeafOf(std::string_view dosName) {
  const auto name = Parse(dosName);
  if (!name || name->namesDirectory) return "";
  return name->components.back();
}

std::optional<std::string> FindHostPath(std::string_view dosName) {
  return FindHostPath(dosName, RealHost());
}

std::optional<std::string> HostPathForCreate(std::string_view dosName) {
  return HostPathForCreate(dosName, RealHost());
}

}  // namespace talmera
