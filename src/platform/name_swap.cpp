#include "platform/name_swap.h"

#include <linux/fs.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace talmera {

NameSwapFailure NameSwapFailureOf(int error) {
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel not the call.
  NameSwapFailure failure;
  failure.error = error;
  failure.unsupported = error == EINVAL || error == ENOSYS;
  failure.reason = failure.unsupported ? "cannot exchange here" : std::strerror(error);
  return failure;
}

std::optional<NameSwapFailure> ExchangeNames(const std::string& a, const std::string& b,
                                             int dirFd) {
  if (::renameat2(dirFd, a.c_str(), dirFd, b.c_str(), RENAME_EXCHANGE) == 0) return std::nullopt;
  return NameSwapFailureOf(errno);
}

}  // namespace talmera
