// The AR and AC flag editors, and the plan they share: a first screen with a toggle loop ended
// by Enter, the flags question, then a mode screen with a numbered choice and its confirmation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "model/pending_changes.h"
#include "screens/kit/prompts.h"
#include "screens/kit/screen_lines.h"
#include "terminal/console.h"

namespace talmera {

/// Where one flag editor differs from the other: its screens, where the toggle loop shows the
/// flag line, and how its mode confirmation treats a key other than Y or N.
struct FlagEditorScreens {
  std::span<const ScreenLine> firstScreen;
  int toggleLineColumn;
  int toggleLineRow;
  std::span<const ScreenLine> modeScreen;  // holds one LineShows::FlagLine entry
  std::string_view modeQuestion;
  OtherKeyAtConfirmation otherKeyAtModeQuestion;
};

/// A selection byte of 1 becomes 0; any other value becomes 1.
void ToggleSelection(uint8_t& selected);

/// Runs the editor to its end: toggles through `toggle` (given each upper-cased key) until
/// Enter and a Y to the flags question, then takes the mode into `mode` until a Y. On leaving,
/// a mode above 0 clears `changesWritten`. `drawLine` writes the flag line at the cursor.
void RunFlagEditor(Console& console, const FlagEditorScreens& screens,
                   const std::function<void(Console&)>& drawLine,
                   const std::function<void(uint8_t)>& toggle, FlagMode& mode,
                   uint8_t& changesWritten);

/// The AR flag editor: a toggle loop over the AR flags, then the mode screen. Returns only
/// after a confirmed mode, and then clears `changesWritten` when the mode is above 0.
void EditArFlags(Console& console, std::array<uint8_t, ArFlagCount>& arSelected, FlagMode& arMode,
                 uint8_t& changesWritten);
/// The AC flag editor, as EditArFlags over the AC flags.
void EditAcFlags(Console& console, std::array<uint8_t, AcFlagCount>& acSelected, FlagMode& acMode,
                 uint8_t& changesWritten);

}  // namespace talmera
