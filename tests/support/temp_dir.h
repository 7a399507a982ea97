// A temporary directory tree for a test: made under /tmp (short paths, so DOS names of a few
// dozen characters can reach it) and removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talmera {

class TempDir {
 public:
  TempDir() : TempDir("/tmp") {}
  /// A temporary directory inside `parent` (a file system of a test's own).
  explicit TempDir(const std::string& parent) {
    std::string pattern = parent + "/tlm-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's absolute path, without a final slash ("" when it could not be made).
  const std::string& Path() const { return path_; }
  /// The absolute path of `relative` inside it.
  std::string operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
  }

  /// Makes the directory `relative` and its parents.
  void MakeDirs(std::string_view relative) const {
    std::filesystem::create_directories(*this / relative);
  }
  /// Writes a file (its parents made first) with these bytes.
  void WriteFile(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path file = *this / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteFile(std::string_view relative, const std::vector<uint8_t>& bytes) const {
    WriteFile(relative,
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  /// The bytes of a file ("" when it is missing).
  std::string ReadFile(std::string_view relative) const {
    std::ifstream in(*this / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  /// The bytes of a file, as a block (empty when it is missing).
  std::vector<uint8_t> ReadBytes(std::string_view relative) const {
    const std::string bytes = ReadFile(relative);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  bool Exists(std::string_view relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(*this / relative));
  }
  /// The names in a directory, sorted.
  std::vector<std::string> List(std::string_view relative = "") const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*this / relative, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

/// Changes the current directory for as long as it lives.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

/// A fresh temporary directory that is the current directory for as long as it lives; the
/// previous one is current again before the directory is removed. Path() is "" (and the
/// current directory unchanged) when it could not be made.
class ScratchCurrentDirectory {
 public:
  ScratchCurrentDirectory() {
    if (!dir_.Path().empty()) current_.emplace(dir_.Path());
  }
  const std::string& Path() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::optional<ScopedCurrentDirectory> current_;
};

}  // namespace talmera
