/*
 * Turns the holders of a file into one phrase; HoldersText joins what HolderText gives for each,
 * and both fall back on the same words when nothing is known.
 */
#include "engine/pass_words.h"

#include <algorithm>

namespace talmera {

namespace {
constexpr const char* Unknown = "another program";
}  // namespace

std::string HolderText(const FileHolder& holder) {
  std::string name = holder.name.empty() ? std::string(Unknown) : holder.name;
  if (holder.pid <= 0) return name;
  return name + " (pid " + std::to_string(holder.pid) + ")";
}

std::string HoldersText(const std::vector<FileHolder>& holders) {
  if (holders.empty()) return Unknown;
  const std::size_t named = std::min(holders.size(), HoldersNamed);
  std::string text;
  for (std::size_t i = 0; i < named; ++i) {
    // With 5 holders every separator is a comma, giving "A, B, C and 2 more".
    if (i > 0) text += i + 1 == named && holders.size() <= HoldersNamed ? " and " : ", ";
    text += HolderText(holders[i]);
  }
  if (holders.size() > HoldersNamed) {
    text += " and " + std::to_string(holders.size() - HoldersNamed) + " more";
  }
  return text;
}

}  // namespace talmera
