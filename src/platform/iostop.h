// The I/O failure stop: a failed file or console operation ends the program at once with
// "Runtime error NNN at SSSS:OOOO." on standard output and the error number as exit code.
#pragma once

#include <cstdint>
#include <string>

namespace talmera {

/// Error numbers of our own, beside the system's errno values.
inline constexpr int ErrorShortRead = 100;
inline constexpr int ErrorShortWrite = 101;
inline constexpr int ErrorFileNotOpen = 103;

/// A fixed code for each guarded call site, shown as two groups of four hexadecimal digits:
/// the subsystem, then the site within it. The same in every build; the README lists them.
struct StopSite {
  uint16_t segment;
  uint16_t offset;
};

/// The text of the stop's line, without the line end: "Runtime error 100 at 0002:0001."
std::string RuntimeErrorLine(int errorNumber, StopSite site);

/// Run before the line is written: gives the terminal back. One hook, set by the terminal.
void SetStopCleanup(void (*cleanup)());

/// A clean-up of unfinished work (a half-written work file) that the stop runs before the
/// terminal's hook, the latest added first. At most WorkCleanupSlots at a time; adding the
/// same pair twice keeps one.
inline constexpr int WorkCleanupSlots = 4;
void AddStopWorkCleanup(void (*cleanup)(void* context), void* context);
/// Takes back a clean-up added before; one never added is no failure.
void RemoveStopWorkCleanup(void (*cleanup)(void* context), void* context);

/// Runs the work clean-ups, gives the terminal back, writes the line and ends the program
/// with the error number (an error number outside 1..255 ends with 255). A stop inside a
/// clean-up does not run that clean-up again.
[[noreturn]] void IoFailureStop(int errorNumber, StopSite site);

}  // namespace talmera
