#include "platform/name_swap.h"

#include <linux/fs.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace talmera {

namespace {

std::optional<NameSwapFailure> RenameAt2(const std::string& from, const std::string& to, int dirFd,
                                         unsigned flags) {
  if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), flags) == 0) return std::nullopt;
  return NameSwapFailureOf(errno, flags == RENAME_EXCHANGE);
}

}  // namespace

NameSwapFailure NameSwapFailureOf(int error, bool exchange) {
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel not the call.
  if (error == EINVAL || error == ENOSYS) {
    return {error, true, exchange ? "cannot exchange here" : "cannot rename without replacing here"};
  }
  return {error, false, std::strerror(error)};
}

std::optional<NameSwapFailure> ExchangeNames(const std::string& a, const std::string& b, int dirFd) {
  return RenameAt2(a, b, dirFd, RENAME_EXCHANGE);
}

std::optional<NameSwapFailure> RenameWithoutReplacing(const std::string& from, const std::string& to,
                                                      int dirFd) {
  return RenameAt2(from, to, dirFd, RENAME_NOREPLACE);
}

}  // namespace talmera
