// The signal by which the system tells a pass that its read lease on USERS.DAT is being
// broken. It is set with F_SETSIG, answered by a thread of its own, and is never one of the
// signals that end the program.
#pragma once

#include <signal.h>

namespace talmera {

/// A real-time signal of its own, so that a break is queued with its descriptor.
inline int LeaseSignal() { return SIGRTMIN + 1; }

}  // namespace talmera
