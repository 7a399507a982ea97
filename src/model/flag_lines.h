// The one-line pictures of the AR and AC flags, shown by the flag editors, the write
// confirmation and the command line's list.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/pending_changes.h"

namespace talmera {

/// 27 characters: '@', 'A'..'Z', each its character when its byte is 1, else '-'.
std::string ArFlagLine(const std::array<uint8_t, ArFlagCount>& arSelected);
/// 15 characters: '*', A C E K L M P U V, '/', 1 2 3 4; the asterisk is stored last.
std::string AcFlagLine(const std::array<uint8_t, AcFlagCount>& acSelected);

}  // namespace talmera
