// The journal kept in segments: the newest entries in the journal's own file (USERS.JNL), the
// older ones in files of their own named for their first id (USERS.JNL.1001), each made by
// renaming a full USERS.JNL once. A write then costs its own entry: it appends to USERS.JNL,
// now and then renames it, and removes the oldest segments whole while the journal is over
// its limits. Pure: the names and the choices; the engine makes the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/journal_entry.h"

namespace talmera {

/// The name of the segment of the journal `journalName` whose first entry is `firstId`:
/// "USERS.JNL.1001".
std::string JournalSegmentName(std::string_view journalName, int64_t firstId);
/// The first id of the segment `name` of the journal `journalName` (ASCII case ignored), or
/// nothing when `name` is no segment of it.
std::optional<int64_t> JournalSegmentFirstId(std::string_view journalName, std::string_view name);

/// A file of the journal's directory: its name and size.
struct NamedFile {
  std::string name;
  uint64_t bytes = 0;
};
/// One segment: its name, first id and size.
struct JournalSegment {
  std::string name;
  int64_t firstId = 0;
  uint64_t bytes = 0;
  bool operator==(const JournalSegment&) const = default;
};
/// The segments of the journal `journalName` among `files`, oldest first.
std::vector<JournalSegment> JournalSegmentsAmong(std::string_view journalName,
                                                 const std::vector<NamedFile>& files);

/// How many of the oldest `segments` go so that the journal is within `limits`, USERS.JNL
/// (of `journalBytes`, its entries from `journalFirstId` up) counted and never going: the
/// entries of a segment are counted by its ids, up to the next file's first id. `nextId` is
/// one above the newest entry.
std::size_t JournalSegmentsToRemove(const std::vector<JournalSegment>& segments,
                                    uint64_t journalBytes, int64_t nextId,
                                    const JournalLimits& limits = DefaultJournalLimits);

/// Where a journal of one file too large for a segment (as an older Talmera kept it) is cut
/// into segments: the indexes into `lines` at which each begins, the first 0. Each starts
/// at an entry and holds at most a segment's entries and bytes (or one entry alone).
std::vector<std::size_t> JournalSplitPoints(std::span<const JournalLineInfo> lines,
                                            const JournalLimits& limits);
/// Whether the journal's own file of `lines` is too large to be one segment.
bool OverSegment(std::span<const JournalLineInfo> lines, uint64_t bytes,
                 const JournalLimits& limits);

}  // namespace talmera
