/*
 * Turns user and group ids into names through the system's reentrant lookups, with the decimal
 * number as fallback.
 */
#include "platform/owner_names.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace talmera {

namespace {
constexpr std::size_t LookupBuffer = 16384;
}  // namespace

std::string UserName(uid_t uid) {
  std::vector<char> buffer(LookupBuffer);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown id returns 0 with `found` null, hence both tests; an entry too big for the buffer
  // gives the number too.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(LookupBuffer);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

}  // namespace talmera
