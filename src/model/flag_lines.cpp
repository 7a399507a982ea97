/*
 * Draws each flag group as a line of fixed width, so that a flag keeps its column whether or not
 * it is selected. Only a byte of exactly 1 shows the flag's key; other values show a dash.
 */
#include "model/flag_lines.h"

#include "model/flags.h"

namespace talmera {

namespace {
char Shown(uint8_t selected, char flag) { return selected == 1 ? flag : '-'; }
}  // namespace

std::string ArFlagLine(const std::array<uint8_t, ArFlagCount>& arSelected) {
  std::string line;
  for (std::size_t i = 0; i < ArFlagCount; ++i) line += Shown(arSelected[i], ArFlags[i].key);
  return line;
}

std::string AcFlagLine(const std::array<uint8_t, AcFlagCount>& acSelected) {
  std::string line;
  for (std::size_t at = 0; at < AcDisplayOrder.size(); ++at) {
    if (at == AcLineSlashBefore) line += '/';
    const std::size_t i = AcDisplayOrder[at];
    line += Shown(acSelected[i], AcFlags[i].key);
  }
  return line;
}

}  // namespace talmera
