// The changed records of an entry as the journal's second format keeps them: one string of
// base64 over bytes that give, for each record, the gap from the record before (a varint),
// its nine flag bytes before, a mask of the bytes that differ after, and those bytes alone.
// A typical write (one flag of one byte) takes 13 bytes a record, 18 in base64. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/journal_entry.h"

namespace talmera {

/// The most bytes one record's code takes.
inline constexpr std::size_t MostRecordCodeBytes = 10 + FlagByteCount + 2 + FlagByteCount;

/// The bytes of the code of `changed`, the record before it numbered `previous` (-1 for the
/// first).
std::size_t RecordCodeBytes(const JournalRecord& changed, int64_t previous);
/// Writes that code at `out` (room for MostRecordCodeBytes) and gives the end.
uint8_t* PutRecordCode(uint8_t* out, const JournalRecord& changed, int64_t previous);
/// Records read back from their codes one after another, or nothing when the bytes are not
/// such codes.
std::optional<std::vector<JournalRecord>> RecordsOfCodes(std::string_view bytes);

/// The base64 characters (standard alphabet, padded) of `bytes` bytes.
constexpr std::size_t Base64Size(uint64_t bytes) { return 4 * ((bytes + 2) / 3); }
/// Appends the base64 of `bytes` to `out`: with padding when `last`, otherwise `bytes` must
/// be a multiple of three long.
void AppendBase64(std::string& out, std::string_view bytes, bool last);
/// The bytes of base64 `text` (padded), or nothing when it is not base64.
std::optional<std::string> FromBase64(std::string_view text);

}  // namespace talmera
