#include "platform/leftovers.h"

namespace talmera {

// Not yet filled in: nothing is removed.
int RemoveLeftovers(const std::string&, const std::string&) { return 0; }

}  // namespace talmera
