// For the command line's end-to-end tests: what a record holds read straight from its bytes
// (the reference model's places, not the program's tables), the expected file after a
// filtered apply, and a directory's state to compare before and after a command.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "change_reference.h"
#include "temp_dir.h"

namespace talmera::clitest {

using reference::Record;
using reference::RecordBytes;

/// The AC flags in acSelected's order, as reference::AcPlaces lists their places.
inline constexpr std::string_view AcKeysStored = "ACEKLMPUV1234*";
/// The AC flags as the flag line shows them.
inline constexpr std::string_view AcKeysShown = "*ACEKLMPUV1234";

inline bool Has(const Record& r, reference::BitPlace place) {
  return (r[place.byte] & place.mask) != 0;
}

/// The AR flags set, '@' and 'A'..'Z' in that order.
inline std::string ArOf(const Record& r) {
  std::string flags;
  for (std::size_t i = 0; i < 27; ++i) {
    if (Has(r, reference::ArPlace(i))) flags += static_cast<char>('@' + i);
  }
  return flags;
}

/// The AC flags set, in the flag line's order.
inline std::string AcOf(const Record& r) {
  std::string flags;
  for (const char key : AcKeysShown) {
    if (Has(r, reference::AcPlaces[AcKeysStored.find(key)])) flags += key;
  }
  return flags;
}

/// The five settings in the list's order (clear screen, editor, hotkeys, mailbox, pause):
/// true for on, and for the mailbox: open.
inline std::array<bool, 5> SettingsOf(const Record& r) {
  return {Has(r, {373, 0x80}), Has(r, {374, 0x02}), Has(r, {371, 0x08}), !Has(r, {372, 0x08}),
          Has(r, {371, 0x20})};
}

inline std::vector<Record> RecordsOf(const std::string& file) {
  std::vector<Record> records(file.size() / RecordBytes);
  for (std::size_t n = 0; n < records.size(); ++n) {
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(n * RecordBytes), RecordBytes,
                records[n].begin());
  }
  return records;
}

/// The file after an apply of `pending` to the records `keep` selects.
inline std::string Applied(const std::string& file, const PendingChanges& pending,
                           const std::function<bool(std::size_t, const Record&)>& keep) {
  std::string out;
  std::vector<Record> records = RecordsOf(file);
  for (std::size_t n = 0; n < records.size(); ++n) {
    const Record r = keep(n, records[n]) ? reference::Changed(records[n], pending) : records[n];
    out.append(r.begin(), r.end());
  }
  return out;
}

/// Every entry under a directory with its size, mode and modification time, for checking
/// that a command touched nothing.
inline std::map<std::string, std::string> DirectoryState(const std::string& dir,
                                                         bool directoryTimes = true) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    const bool timed = directoryTimes || !S_ISDIR(st.st_mode);
    state[entry.path().string()] =
        std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
        (timed ? std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec)
               : std::string("-")) +
        " " + std::to_string(st.st_ino);
  }
  return state;
}

/// Splits CSV text into rows of fields (no field here needs quoting, and none is quoted).
inline std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line =
        text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = line.find(',', from);
      fields.push_back(
          line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(fields);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return rows;
}

}  // namespace talmera::clitest
