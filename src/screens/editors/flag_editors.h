// The AR and AC flag editors: a toggle loop over the group's flags, then the mode screen.
// Each returns only after a confirmed mode, and then clears changesWritten when it is above 0.
#pragma once

#include <array>
#include <cstdint>

#include "model/pending_changes.h"
#include "terminal/console.h"

namespace talmera {

void EditArFlags(Console& console, std::array<uint8_t, ArFlagCount>& arSelected,
                 FlagMode& arMode, uint8_t& changesWritten);
void EditAcFlags(Console& console, std::array<uint8_t, AcFlagCount>& acSelected,
                 FlagMode& acMode, uint8_t& changesWritten);

}  // namespace talmera
