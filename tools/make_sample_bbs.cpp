// Writes a sample BBS directory: QUENDRIX.DAT naming DATA\ as the data directory, and
// DATA/USERS.DAT with N users. The content is deterministic, so tests and benchmarks can use
// it as a fixture: record bytes outside the flag bytes follow a pattern that differs per record,
// and the flag bytes vary across users.
//
//   make-sample-bbs DIR [--users N] [--data-path PATH]
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/data_paths.h"
#include "model/user_record.h"

namespace {

constexpr std::size_t ConfigSize = talmera::HostConfigSize;
constexpr std::size_t RecordSize = talmera::UserRecordSize;

bool IsFlagByte(std::size_t offset) {
  return offset >= talmera::FlagBytesOffset &&
         offset < talmera::FlagBytesOffset + talmera::FlagByteCount;
}

uint8_t PatternByte(uint64_t record, std::size_t offset) {
  return static_cast<uint8_t>((record * 131 + offset * 7 + (offset >> 8) * 3 + 17) & 0xFF);
}

uint8_t FlagByte(uint64_t record, std::size_t offset) {
  // A small mixing function: every flag byte takes many values across users.
  uint64_t x = (record + 1) * 0x9E3779B97F4A7C15ull ^ (offset * 0xBF58476D1CE4E5B9ull);
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return static_cast<uint8_t>(x & 0xFF);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "make-sample-bbs: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

constexpr const char* Usage = "usage: make-sample-bbs DIR [--users N] [--data-path PATH]\n";

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  uint64_t users = 25;
  std::string dataPath = "DATA\\";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--users" && i + 1 < argc) {
      users = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--data-path" && i + 1 < argc) {
      dataPath = argv[++i];
    } else if (dir.empty() && arg.rfind('-', 0) != 0) {
      // An option it does not know is never taken for the directory to write.
      dir = arg;
    } else {
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  if (dir.empty() || dataPath.size() > 255) {
    std::fputs(Usage, stderr);
    return 2;
  }

  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return Fail(dir);
  std::vector<uint8_t> config(ConfigSize, 0);
  config[0] = static_cast<uint8_t>(dataPath.size());
  std::memcpy(config.data() + 1, dataPath.data(), dataPath.size());
  for (std::size_t i = 1 + dataPath.size(); i < ConfigSize; ++i) {
    config[i] = static_cast<uint8_t>(i * 13 & 0xFF);
  }
  if (!WriteFile(dir + "/QUENDRIX.DAT", config)) return Fail(dir + "/QUENDRIX.DAT");

  // The data directory of the default layout; another --data-path is the caller's to make.
  if (dataPath != "DATA\\") return 0;
  const std::string dataDir = dir + "/DATA";
  if (::mkdir(dataDir.c_str(), 0777) != 0 && errno != EEXIST) return Fail(dataDir);
  FILE* f = std::fopen((dataDir + "/USERS.DAT").c_str(), "wb");
  if (f == nullptr) return Fail(dataDir + "/USERS.DAT");
  std::vector<uint8_t> record(RecordSize);
  for (uint64_t n = 0; n < users; ++n) {
    for (std::size_t i = 0; i < RecordSize; ++i) {
      record[i] = IsFlagByte(i) ? FlagByte(n, i) : PatternByte(n, i);
    }
    if (std::fwrite(record.data(), 1, RecordSize, f) != RecordSize) {
      (void)std::fclose(f);  // already failing; the write error is the one reported
      return Fail(dataDir + "/USERS.DAT");
    }
  }
  if (std::fclose(f) != 0) return Fail(dataDir + "/USERS.DAT");
  return 0;
}
