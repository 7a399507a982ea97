#include "platform/filesystem_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace talmera {

namespace {

struct KnownFileSystem {
  uint64_t magic;  // as linux/magic.h has it
  bool keepsNoAttributes;
  bool hidesWriters;
};

/// The file systems a write must know of; any other sees its writers and keeps attributes.
constexpr std::array<KnownFileSystem, 9> KnownFileSystems = {{
    {0x4d44, true, false},      // msdos, vfat
    {0x2011BAB0, true, false},  // exfat
    {0x65735546, false, true},  // fuse, also fuseblk and virtiofs
    {0x794c7630, false, true},  // overlay
    {0x6969, false, true},      // nfs
    {0x517B, false, true},      // smb
    {0xFF534D42, false, true},  // cifs
    {0xFE534D42, false, true},  // smb2
    {0x01021997, false, true},  // 9p (v9fs)
}};

/// A field of mountinfo with its escapes (\040 for a blank, ...) undone.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

/// The value of `key=` among a mount's comma-separated options ("" when it has none).
std::string OptionValue(const std::string& options, std::string_view key) {
  std::size_t at = 0;
  while (at <= options.size()) {
    const std::size_t comma = std::min(options.find(',', at), options.size());
    const std::string_view option(options.data() + at, comma - at);
    if (option.size() > key.size() && option.substr(0, key.size()) == key &&
        option[key.size()] == '=') {
      return std::string(option.substr(key.size() + 1));
    }
    at = comma + 1;
  }
  return "";
}

/// The mount's words from its type, source and super options.
std::string Described(const std::string& type, const std::string& source,
                      const std::string& superOptions, uint64_t magic) {
  if (magic == 0x794c7630) {
    const std::string lower = OptionValue(superOptions, "lowerdir");
    const std::string upper = OptionValue(superOptions, "upperdir");
    if (lower.empty()) return type;
    return type + ", a view of " + lower + (upper.empty() ? "" : " with changes in " + upper);
  }
  if (source.empty() || source == type || source == "none") return type;
  if (magic == 0x65735546) return type + ", a view of " + source;
  const auto known = std::find_if(KnownFileSystems.begin(), KnownFileSystems.end(),
                                  [&](const KnownFileSystem& k) { return k.magic == magic; });
  if (known != KnownFileSystems.end() && known->hidesWriters) return type + ", from " + source;
  return type + " on " + source;
}

}  // namespace

FileSystemKind FileSystemOf(int fd) {
  FileSystemKind kind;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return kind;
  kind.magic = static_cast<uint64_t>(fs.f_type);
  for (const KnownFileSystem& known : KnownFileSystems) {
    if (known.magic != kind.magic) continue;
    kind.keepsNoAttributes = known.keepsNoAttributes;
    kind.hidesWriters = known.hidesWriters;
  }
  return kind;
}

std::string FileSystemName(int fd) {
  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0 ||
      (stx.stx_mask & STATX_MNT_ID) == 0) {
    return "";
  }
  const uint64_t magic = FileSystemOf(fd).magic;
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
    std::istringstream fields(line);
    uint64_t id = 0;
    if (!(fields >> id) || id != stx.stx_mnt_id) continue;
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string type;
    std::string source;
    std::string superOptions;
    fields >> type >> source >> superOptions;
    return Described(Unescaped(type), Unescaped(source), Unescaped(superOptions), magic);
  }
  return "";
}

}  // namespace talmera
