/*
 * Runs commands through the shell for their output or their success.
 */
#include "shell_output.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace talmera {

std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  // A pipe that cannot be opened gives the same "" as a command that prints nothing.
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
    // Appending by count keeps any zero bytes in the output.
    out.append(buffer.data(), got);
  }
  return out;
}

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace talmera
