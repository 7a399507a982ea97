// A journal line decoded as it is read: the parser hands each member over as it meets it,
// and only the members of the format are kept, so no tree of a line is ever built. A line
// nested deeper than the format allows ends its reading at once. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "model/journal_entry.h"
#include "model/journal_line_cursor.h"

namespace talmera {

/// The deepest nesting of objects and arrays a line may have: the format's own is three (an
/// entry, its records, a record); a line nested deeper is damaged.
inline constexpr std::size_t JournalMostDepth = 8;

/// The most lines an entry's `changes.words` may hold (the confirmation shows nine).
inline constexpr std::size_t JournalMostWords = 64;

/// The current line of `cursor` decoded as DecodeJournalLine decodes a line, read through to
/// its end (the cursor's SkipLine is left to the caller). With JournalDetail::Whole and
/// `recordsOf`, the records are kept only when the entry's id is that one. A line longer
/// than the cursor's bound is refused as too long.
std::variant<JournalEntry, JournalDone, JournalLineError> DecodeJournalLine(
    JournalLineCursor& cursor, JournalDetail detail,
    std::optional<int64_t> recordsOf = std::nullopt);

/// The id of the entry on the current line of `cursor`, or nothing for any other line: a line
/// as this program writes it (beginning {"id":N,) is not read past its first bytes, any
/// other line is decoded without keeping any of its members but the id. The line is not
/// read to its end.
std::optional<int64_t> JournalEntryIdOf(JournalLineCursor& cursor);

}  // namespace talmera
