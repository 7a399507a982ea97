/*
 * Looks up the process's real user and reads the clock.
 */
#include "platform/current_user.h"

#include <pwd.h>
#include <unistd.h>

#include <ctime>
#include <vector>

namespace talmera {

ProcessUser CurrentUser() {
  ProcessUser user;
  const uid_t uid = ::getuid();
  user.uid = static_cast<int64_t>(uid);
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A uid without an entry also returns 0, but leaves found null; login then stays empty. The name
  // points into buffer, so it is copied before returning.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    user.login = found->pw_name;
  }
  return user;
}

int64_t CurrentUnixTime() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace talmera
