// A FUSE view of a directory for the tests of file systems that do not keep a file's access or
// hide other writers: bindfs mounts `from` over `onto` with the options given, for as long as
// the view lives (root, bindfs and /dev/fuse needed; Mounted() says whether it is).
#pragma once

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace talmera {

class BindfsView {
 public:
  BindfsView(const std::string& from, const std::string& onto,
             const std::vector<std::string>& options)
      : onto_(onto) {
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) return;
    std::vector<std::string> args = {"bindfs"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(from);
    args.push_back(onto);
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execvp("bindfs", argv.data());
      ::_exit(127);
    }
    int status = 0;
    mounted_ = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ~BindfsView() {
    if (mounted_) ::umount2(onto_.c_str(), MNT_DETACH);
  }
  BindfsView(const BindfsView&) = delete;
  BindfsView& operator=(const BindfsView&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string onto_;
  bool mounted_ = false;
};

}  // namespace talmera
