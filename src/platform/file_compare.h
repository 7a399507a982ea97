// Comparing two files byte for byte, by their DOS names.
#pragma once

#include <string_view>

namespace talmera {

/// True when both DOS names denote existing, distinct files (not one file under two names)
/// with the same bytes. False when either is missing or cannot be read.
bool DosFilesIdentical(std::string_view dosNameA, std::string_view dosNameB);

}  // namespace talmera
