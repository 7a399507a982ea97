/*
 * Finds the word a mistyped one is closest to. NearestWord lowers the typed word and first looks
 * for a word that begins with it, and only then compares edit distances from EditDistance.
 */
#include "cli/nearest.h"

#include <algorithm>
#include <vector>

#include "platform/ascii.h"

namespace talmera::cli {

// Each cell holds the edits between the first i characters of a and the first j of b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Rows of the optimal string alignment table: two back for the swap of neighbours.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // Two neighbours in reverse order cost one edit: "lsit" is 1 from "list", not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the three rows; the oldest becomes current and is overwritten.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

std::optional<std::string_view> NearestWord(std::string_view typed,
                                            std::span<const std::string_view> words) {
  const std::string lower = AsciiLower(typed);
  if (lower.empty()) return std::nullopt;
  if (lower.size() >= 2) {
    for (const std::string_view word : words) {
      if (word.substr(0, lower.size()) == lower) return word;
    }
  }
  const std::size_t allowed = lower.size() >= 5 ? 2 : 1;
  std::optional<std::string_view> nearest;
  // One above the limit, so the strict comparison below both enforces it and keeps the first of
  // equals.
  std::size_t best = allowed + 1;
  for (const std::string_view word : words) {
    const std::size_t distance = EditDistance(lower, word);
    if (distance < best) {
      best = distance;
      nearest = word;
    }
  }
  return nearest;
}

}  // namespace talmera::cli
