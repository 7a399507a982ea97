// The word a mistyped one was most likely meant to be, for "did you mean" hints.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace talmera::cli {

/// The edits (a character inserted, removed, replaced, or two neighbours swapped) that turn
/// `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b);

/// The word of `words` that `typed` is nearest to: one it begins (at least two characters),
/// or one within an edit (two for words of five characters or more); the first of the
/// nearest when several are. Nothing when none is near.
std::optional<std::string_view> NearestWord(std::string_view typed,
                                            std::span<const std::string_view> words);

}  // namespace talmera::cli
