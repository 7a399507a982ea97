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

/// A failed file operation, the one shape of failure that the engine hands back: the error
/// number (the system's errno value, or one of ours above), the guarded call's site, the file
/// as the messages name it, and the reason in words. The file operations raise it with the
/// error number and site alone; the screens turn such a one into the stop below. A failure
/// that names its file (one that could not be opened or read) gives the file and the reason,
/// and the site stays 0000:0000. The engine's failures of a kind of their own (ReadFailure,
/// FileProblem, ...) are this with what tells them apart added.
struct IoFailure {
  int error = 0;
  StopSite site{};
  std::string file;
  std::string reason;
};

/// Whether an error number says the disk is full: no space, a quota, a file-size limit.
bool IsDiskFull(int error);

/// Raises the failure (throws IoFailure) for the engine's entry to catch.
[[noreturn]] void RaiseIoFailure(int errorNumber, StopSite site);

/// Gives the terminal back, writes the line and ends the program with the error number
/// (an error number outside 1..255 ends with 255).
[[noreturn]] void IoFailureStop(int errorNumber, StopSite site);

}  // namespace talmera
