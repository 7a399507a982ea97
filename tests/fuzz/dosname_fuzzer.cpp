// DOS name realisation over a fixed temporary tree. Whatever the name, a found path exists,
// is absolute and clean, stays under the drive's directory when the drive is set, and a path
// for creating a file lies in an existing directory and agrees with the file already there.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "platform/dosname.h"

namespace {

namespace fs = std::filesystem;
using talmera::HostView;

// Aborting makes the fuzzing engine keep the input as a crash. The name is raw input without a
// closing zero byte, so its length goes in as the precision; printing still stops early at a zero
// byte inside the name.
void Require(bool condition, const char* what, std::string_view name) {
  if (condition) return;
  std::fprintf(stderr, "dosname property broken: %s (name \"%.*s\")\n", what,
               static_cast<int>(name.size()), name.data());
  std::abort();
}

/// The real file system below a fixed tree, with a fixed current directory and drive settings.
class TreeHost : public HostView {
 public:
  TreeHost(std::string cwd, std::map<char, std::string> drives)
      : cwd_(std::move(cwd)), drives_(std::move(drives)) {}
  std::optional<std::string> CurrentDirectory() const override { return cwd_; }
  // The letter is matched exactly and BuildTree's keys are upper case, so 'c' or a letter without
  // an entry gives nullopt.
  std::optional<std::string> DriveSetting(char drive) const override {
    const auto it = drives_.find(drive);
    if (it == drives_.end()) return std::nullopt;
    return it->second;
  }
  Kind KindOf(const std::string& hostPath) const override {
    return talmera::RealHost().KindOf(hostPath);
  }
  std::optional<std::string> ResolvedDirectory(const std::string& hostPath) const override {
    return talmera::RealHost().ResolvedDirectory(hostPath);
  }
  std::vector<std::string> ListDirectory(const std::string& hostPath) const override {
    return talmera::RealHost().ListDirectory(hostPath);
  }

 private:
  std::string cwd_;
  std::map<char, std::string> drives_;
};

// host stays null until BuildTree has run, and the fuzz target dereferences it unchecked.
struct Tree {
  fs::path root;
  std::string driveC;
  TreeHost* host = nullptr;
};

// BuildTree makes the first call, before it registers RemoveTree with atexit. Exit work runs in
// reverse order, so root is still alive when RemoveTree reads it.
Tree& TheTree() {
  static Tree tree;
  return tree;
}

void MakeFile(const fs::path& path) { std::ofstream(path) << "x"; }

void RemoveTree() {
  // The error_code overload keeps a failed removal from throwing during exit.
  std::error_code ignored;
  fs::remove_all(TheTree().root, ignored);
}

/// A small BBS under drive C, with names that differ only in case and a code page 437 name.
void BuildTree() {
  Tree& tree = TheTree();
  std::string pattern = (fs::temp_directory_path() / "talmera-dosname-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern must be a writable string and holds the real
  // directory's name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  tree.root = pattern;
  const fs::path c = tree.root / "C";
  fs::create_directories(c / "BBS" / "DATA");
  // DATA and data are two directories only where the file system tells case apart.
  fs::create_directories(c / "BBS" / "data");
  fs::create_directories(c / "BBS" / "MSGS" / "Local");
  fs::create_directories(c / "DOS");
  fs::create_directories(tree.root / "D" / "GAMES");
  fs::create_directories(c / "\xC3\x84RGER");  // "ÄRGER": CP437 0x8E followed by RGER
  MakeFile(c / "BBS" / "QUENDRIX.DAT");
  MakeFile(c / "BBS" / "DATA" / "USERS.DAT");
  MakeFile(c / "BBS" / "DATA" / "users.dat");
  MakeFile(c / "BBS" / "DATA" / "USERS.DA!");
  MakeFile(c / "BBS" / "data" / "Users.New");
  MakeFile(c / "DOS" / "COMMAND.COM");
  MakeFile(tree.root / "D" / "GAMES" / "file");
  tree.driveC = c.string();
  // The current directory is BBS on drive C. E points at a directory that is never made and F at a
  // relative path, so lookups also meet settings that are not a plain existing directory.
  tree.host = new TreeHost((c / "BBS").string(), {{'C', c.string()},
                                                  {'D', (tree.root / "D").string()},
                                                  {'E', (tree.root / "missing").string()},
                                                  {'F', "DATA"}});
  std::atexit(RemoveTree);
}

bool IsCleanAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  std::size_t start = 1;
  // The loop runs one step past the end so that the last part is checked too. In "/a//b" the
  // second slash closes a part of length 0 and the path is refused; a trailing slash fails the
  // same way.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string_view part(path.data() + start, i - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = i + 1;
  }
  return true;
}

bool HasDrivePrefix(std::string_view name, char drive) {
  // Adding 32 gives the ASCII lower-case letter ('C' is 67, 'c' is 99), so drive must be passed in
  // upper case.
  return name.size() >= 2 && name[1] == ':' && (name[0] == drive || name[0] == drive + 32);
}

// The slash after dir is what keeps "/t/C2/x" from counting as under "/t/C". The comparison is of
// text alone, so callers first require a path without "..".
bool Under(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

}  // namespace

// libFuzzer calls this once before the first input; all inputs then share the one tree.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildTree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 200) return 0;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const HostView& host = *TheTree().host;

  // Both lookups run before the name is judged, so refused names exercise them too.
  const auto found = talmera::FindHostPath(name, host);
  const auto forCreate = talmera::HostPathForCreate(name, host);
  if (!talmera::IsRealisableDosName(name)) {
    Require(!found && !forCreate, "an unrealisable name denotes nothing", name);
    return 0;
  }
  Require(found == talmera::FindHostPath(name, host), "the same name, the same path", name);
  // The cast matters because bytes from 0x80 up may be negative as char, which isalpha does not
  // accept.
  const bool bareDrive =
      name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) != 0;
  // back() needs a non-empty name, so this must stay behind the IsRealisableDosName check.
  const bool namesDirectory = name.back() == '\\' || name.back() == '/' || bareDrive;

  if (found) {
    Require(IsCleanAbsolute(*found), "a found path is absolute, without . or ..", name);
    Require(host.KindOf(*found) != HostView::Kind::Missing, "a found path exists", name);
    if (namesDirectory) {
      Require(host.KindOf(*found) == HostView::Kind::Directory,
              "a name ending in \\ is a directory", name);
    }
    if (HasDrivePrefix(name, 'C')) {
      Require(Under(*found, TheTree().driveC), "drive C stays under its directory", name);
    }
  }
  if (forCreate) {
    Require(!namesDirectory, "no file is created under a directory's name", name);
    Require(IsCleanAbsolute(*forCreate) && *forCreate != "/",
            "a path to create is absolute and clean", name);
    const std::string parent = fs::path(*forCreate).parent_path().string();
    Require(host.KindOf(parent) == HostView::Kind::Directory,
            "a file is created in an existing directory", name);
    if (HasDrivePrefix(name, 'C')) {
      Require(Under(*forCreate, TheTree().driveC), "drive C stays under its directory", name);
    }
    // A name such as C:\BBS\DATA\Users.Dat can match both USERS.DAT and users.dat; both lookups
    // must settle on the same one. A found directory is exempt.
    if (found && host.KindOf(*found) == HostView::Kind::File) {
      Require(*forCreate == *found, "an existing file is created over, not beside", name);
    }
  }
  return 0;
}
