/*
 * Names the journal's segments, finds them among files, and decides which to drop and where to cut
 * lines into new ones. A segment's name carries the id of its first entry, and that number alone
 * gives the order and the count of entries by which old segments are removed.
 */
#include "model/journal_segments.h"

#include <algorithm>
#include <charconv>

namespace talmera {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string JournalSegmentName(std::string_view journalName, int64_t firstId) {
  return std::string(journalName) + "." + std::to_string(firstId);
}

std::optional<int64_t> JournalSegmentFirstId(std::string_view journalName, std::string_view name) {
  // Guarantees at least one character after the dot, so the reads below stay in range.
  if (name.size() <= journalName.size() + 1 || name[journalName.size()] != '.') return std::nullopt;
  if (!SameIgnoringCase(name.substr(0, journalName.size()), journalName)) return std::nullopt;
  const std::string_view digits = name.substr(journalName.size() + 1);
  if (digits.front() == '0') return std::nullopt;
  int64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Refuses trailing characters, as in "12a", and numbers too large for the type; a minus sign
  // does parse and falls to the range check below.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if (id < 1 || id > JournalMostId) return std::nullopt;
  return id;
}

std::vector<JournalSegment> JournalSegmentsAmong(std::string_view journalName,
                                                 const std::vector<NamedFile>& files) {
  std::vector<JournalSegment> segments;
  for (const NamedFile& file : files) {
    if (const auto id = JournalSegmentFirstId(journalName, file.name)) {
      segments.push_back({file.name, *id, file.bytes});
    }
  }
  // Sorted by number, as 10 would come before 9 by name; JournalSegmentsToRemove drops from the
  // front and relies on this.
  std::sort(segments.begin(), segments.end(),
            [](const JournalSegment& a, const JournalSegment& b) { return a.firstId < b.firstId; });
  return segments;
}

std::size_t JournalSegmentsToRemove(const std::vector<JournalSegment>& segments,
                                    uint64_t journalBytes, int64_t nextId,
                                    const JournalLimits& limits) {
  uint64_t bytes = journalBytes;
  for (const JournalSegment& segment : segments) bytes += segment.bytes;
  std::size_t removed = 0;
  while (removed < segments.size()) {
    // Counted from ids, not lines: with first ids 1, 101 and 201, next id 251 and a limit of 150
    // entries, 250 is over and 150 is not, so one segment goes if the bytes then fit. The floor of
    // 0 keeps a negative span from turning into a huge unsigned number.
    const auto entries =
        static_cast<uint64_t>(std::max<int64_t>(0, nextId - segments[removed].firstId));
    if (entries <= limits.entries && bytes <= limits.bytes) break;
    bytes -= segments[removed].bytes;
    ++removed;
  }
  return removed;
}

bool OverSegment(std::span<const JournalLineInfo> lines, uint64_t bytes,
                 const JournalLimits& limits) {
  std::size_t entries = 0;
  for (const JournalLineInfo& line : lines) entries += line.entryId ? 1 : 0;
  return entries > 1 && (entries > limits.segmentEntries || bytes > limits.segmentBytes);
}

std::vector<std::size_t> JournalSplitPoints(std::span<const JournalLineInfo> lines,
                                            const JournalLimits& limits) {
  std::vector<std::size_t> points = {0};
  std::size_t entries = 0;
  uint64_t bytes = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const bool entry = lines[n].entryId.has_value();
    // Cuts fall only before an entry, so its done line stays with it, even past the byte limit. An
    // entry too large by itself still gets a piece. With two entries a segment, lines entry, done,
    // entry, done, entry give points 0 and 4.
    if (entry && entries > 0 &&
        (entries + 1 > limits.segmentEntries || bytes + lines[n].bytes > limits.segmentBytes)) {
      points.push_back(n);
      entries = 0;
      bytes = 0;
    }
    entries += entry ? 1 : 0;
    bytes += lines[n].bytes;
  }
  return points;
}

}  // namespace talmera
