// Who runs the program, as a journal entry names the writer.
#pragma once

#include <cstdint>
#include <string>

namespace talmera {

struct ProcessUser {
  std::string login;  // the user database's name for the uid; "" when it has none
  int64_t uid = 0;
};

/// The real user of this process (who started it, also under a set-user-ID program).
ProcessUser CurrentUser();

/// Seconds since the epoch, by the system's clock.
int64_t CurrentUnixTime();

}  // namespace talmera
