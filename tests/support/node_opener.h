// A node of the BBS that opens USERS.DAT for writing while a test holds the program stopped
// in the middle of a pass. A stopped program cannot answer the break of its read lease (the
// system would keep the opener waiting for its lease-break-time), so the node first opens
// without waiting: that open fails with EAGAIN and starts the break, which the program's
// lease thread takes up as soon as the program runs again. The node's real open then waits
// only for that answer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace talmera::node {

/// Opens `path` for writing without waiting: true when the open was refused because a lease
/// on the file is being broken (the break has begun), false when the open went through (no
/// lease was held) or failed otherwise.
inline bool StartLeaseBreak(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EAGAIN;
}

/// Opens `path` for writing and waits as a node would; the descriptor (or -1), and in
/// `waited` how long the open took.
inline int OpenForWriting(const std::string& path, std::chrono::milliseconds& waited,
                          int flags = O_WRONLY) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  return fd;
}

/// Whether /proc/locks lists a lease held by `pid`. A node that opens while the lease is
/// still held breaks it, which the program reports as an opener; a test that means to show
/// what the program does when stopped waits for this to turn false before it opens.
inline bool HoldsALease(pid_t pid) {
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string number, kind, state, mode, holder;
    fields >> number >> kind >> state >> mode >> holder;
    if (kind == "LEASE" && holder == std::to_string(pid)) return true;
  }
  return false;
}

/// A bound far above the few milliseconds an answered break takes and far below the
/// system's lease-break-time (45 s by default): an opener that waited longer was held up.
inline constexpr std::chrono::milliseconds NotHeldUp{5000};

}  // namespace talmera::node
