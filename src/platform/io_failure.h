// I/O failures: a failed file operation is raised with its error number and site; the
// full-screen program ends at once with "Runtime error NNN at SSSS:OOOO." on standard output
// and the error number as exit code.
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

/// The site as the stop's line shows it: "0002:0001".
std::string SiteText(StopSite site);

/// The text of the stop's line, without the line end: "Runtime error 100 at 0002:0001."
std::string RuntimeErrorLine(int errorNumber, StopSite site);

/// Run before the line is written: gives the terminal back. One hook, set by the terminal.
void SetStopCleanup(void (*cleanup)());

/// A failed file operation: its error number and site. The file operations raise it; the
/// engine hands it to its caller as a value; the screens turn it into the stop below.
struct IoFailure {
  int error = 0;
  StopSite site{};
};

/// Raises the failure (throws IoFailure) for the engine's entry to catch.
[[noreturn]] void RaiseIoFailure(int errorNumber, StopSite site);

/// Gives the terminal back, writes the line and ends the program with the error number
/// (an error number outside 1..255 ends with 255).
[[noreturn]] void IoFailureStop(int errorNumber, StopSite site);

}  // namespace talmera
