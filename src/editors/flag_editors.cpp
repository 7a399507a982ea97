// Interim: the editors return at once.
#include "editors/flag_editors.h"

namespace talmera {

void EditArFlags(Console&, std::array<uint8_t, ArFlagCount>&, FlagMode&, uint8_t&) {}
void EditAcFlags(Console&, std::array<uint8_t, AcFlagCount>&, FlagMode&, uint8_t&) {}

}  // namespace talmera
