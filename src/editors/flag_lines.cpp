/*
 * Turns the AR and AC selections into one line each, a flag's character where selected and '-'
 * elsewhere, and writes it to the console.
 */
#include "editors/flag_lines.h"

namespace talmera {

namespace {
// Only the value 1 counts as selected.
char Shown(uint8_t selected, char flag) { return selected == 1 ? flag : '-'; }
}  // namespace

std::string ArFlagLine(const std::array<uint8_t, ArFlagCount>& arSelected) {
  std::string line;
  for (std::size_t i = 0; i < ArFlagCount; ++i) {
    // Index 0 gives '@', index 1 'A'.
    line += Shown(arSelected[i], static_cast<char>('@' + i));
  }
  return line;
}

std::string AcFlagLine(const std::array<uint8_t, AcFlagCount>& acSelected) {
  std::string line;
  // Element 13 leads the line; with the slash after element 8 it has 15 characters.
  line += Shown(acSelected[13], '*');
  for (std::size_t i = 0; i < 9; ++i) line += Shown(acSelected[i], AcFlagKeys[i]);
  line += '/';
  for (std::size_t i = 9; i < 13; ++i) line += Shown(acSelected[i], AcFlagKeys[i]);
  return line;
}

void WriteArFlagLine(Console& console, std::array<uint8_t, ArFlagCount> arSelected) {
  console.WriteText(ArFlagLine(arSelected));
}

void WriteAcFlagLine(Console& console, std::array<uint8_t, AcFlagCount> acSelected) {
  console.WriteText(AcFlagLine(acSelected));
}

}  // namespace talmera
