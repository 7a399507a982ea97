// The width of a line-mode terminal: a resize is noted once, and a descriptor that is no
// terminal tells no width.
#include "platform/terminal_width.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace talmera {
namespace {

TEST(TerminalWidthTest, AResizeIsNotedOnce) {
  WatchTerminalResizes();
  EXPECT_FALSE(TakeTerminalResize());
  ASSERT_EQ(std::raise(SIGWINCH), 0);
  EXPECT_TRUE(TakeTerminalResize());
  EXPECT_FALSE(TakeTerminalResize());
  (void)std::signal(SIGWINCH, SIG_DFL);
}

TEST(TerminalWidthTest, NoTerminalNoWidth) {
  const int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(IsTerminal(fd));
  EXPECT_FALSE(TerminalColumns(fd).has_value());
  ::close(fd);
}

}  // namespace
}  // namespace talmera
