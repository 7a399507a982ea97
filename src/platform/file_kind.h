// What stands under a DOS name before a file of that name is made anew.
#pragma once

#include <string_view>

namespace talmera {

/// True when the DOS name, realised as a name to create, denotes nothing yet or a regular file
/// itself; false for a symbolic link (whatever it points to), a directory, a FIFO, a device or
/// a socket, and when what is there cannot be examined.
bool DosNameFreeOrRegular(std::string_view dosName);

}  // namespace talmera
