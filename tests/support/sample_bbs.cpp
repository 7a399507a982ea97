/*
 * Fills a directory with a sample board by running the make-sample-bbs tool as a child process and
 * waiting for it to finish.
 */
#include "sample_bbs.h"

#include <sys/wait.h>
#include <unistd.h>

namespace talmera {

std::string ToolDirectory() {
#ifdef TALMERA_BIN_DIR
  return TALMERA_BIN_DIR;
#else
  return "";
#endif
}

bool MakeSampleBbs(const std::string& dir, uint64_t users) {
  const std::string tool = ToolDirectory() + "/make-sample-bbs";
  const std::string count = std::to_string(users);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::execl(tool.c_str(), tool.c_str(), dir.c_str(), "--users", count.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  // A tool that cannot be started exits with 127, so it gives false like a tool that fails.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace talmera
