// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/descriptor_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quillon::tools {
namespace {

// Tries the transfers on real pipes and the wait on a real child, for success and for the errno
// that each failure leaves.
TEST(DescriptorIoTest, WholeTransfersOverAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(write_all(fds[1], std::string("abcde")));
  ::close(fds[1]);
  char two[2];
  ASSERT_TRUE(read_exactly(fds[0], two, sizeof two));
  EXPECT_EQ(std::string(two, 2), "ab");
  // Starts with text in it to show that reading appends.
  std::string rest = "so far:";
  ASSERT_TRUE(read_to_end(fds[0], &rest));
  EXPECT_EQ(rest, "so far:cde");
  // The end before the bytes asked for is told apart from an error.
  errno = EBADF;
  EXPECT_FALSE(read_exactly(fds[0], two, 1));
  EXPECT_EQ(errno, 0);
  ::close(fds[0]);
}

TEST(DescriptorIoTest, FailuresSayWhy) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  struct sigaction ignore {}, previous {};
  // With the default action, writing to a pipe without a reader would kill the test instead of
  // returning EPIPE.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  EXPECT_FALSE(write_all(fds[1], std::string("x")));
  EXPECT_EQ(errno, EPIPE);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ::close(fds[1]);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stdio buffers copied from the parent.
  if (child == 0) ::_exit(7);
  int status = 0;
  ASSERT_TRUE(wait_for_child(child, &status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // The first wait already reaped the child.
  EXPECT_FALSE(wait_for_child(child, &status));
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace quillon::tools
