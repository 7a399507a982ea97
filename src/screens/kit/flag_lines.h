// The flag lines written on the screen: at the cursor, in the current colour, positioning
// nothing.
#pragma once

#include <array>
#include <cstdint>

#include "model/flag_lines.h"
#include "terminal/console.h"

namespace talmera {

inline void WriteArFlagLine(Console& console, const std::array<uint8_t, ArFlagCount>& arSelected) {
  console.WriteText(ArFlagLine(arSelected));
}

inline void WriteAcFlagLine(Console& console, const std::array<uint8_t, AcFlagCount>& acSelected) {
  console.WriteText(AcFlagLine(acSelected));
}

}  // namespace talmera
