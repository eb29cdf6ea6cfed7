// The thread identity that names temporary files: distinct for threads that
// run at the same time, stable within a thread, new in a forked child; on
// Linux the kernel's thread id unless the portable one is forced.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include "frame/platform.h"
#include "frame/thread_identity.h"

namespace {

TEST(ThreadIdentity, PortableIdentityIsStableAndDistinctAcrossLiveThreads) {
  constexpr int kThreads = 16;
  std::vector<uint32_t> first(kThreads), second(kThreads);
  // All threads are alive while any of them asks, so that no thread's
  // identity could be handed on to a later one.
  std::barrier all_started(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      all_started.arrive_and_wait();
      first[i] = zq::portable_thread_id();
      second[i] = zq::portable_thread_id();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(first, second);
  first.push_back(zq::portable_thread_id());
  std::sort(first.begin(), first.end());
  EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end()) << "two live threads share an identity";
}

TEST(ThreadIdentity, ForkedChildGetsAnIdentityOfItsOwn) {
  const uint32_t parent = zq::portable_thread_id();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint32_t ids[2] = {zq::portable_thread_id(), zq::portable_thread_id()};
    _exit(write(pipe_fds[1], ids, sizeof ids) == sizeof ids ? 0 : 1);
  }
  close(pipe_fds[1]);
  uint32_t ids[2] = {};
  EXPECT_EQ(read(pipe_fds[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(ids[0], parent);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(zq::portable_thread_id(), parent);
}

TEST(ThreadIdentity, FileLayerTakesTheSystemsIdentity) {
  uint32_t from_layer = 0, expected = 0;
  std::thread([&] {
    from_layer = zq::native_file_ops().thread_id();
#if defined(__linux__) && !defined(ZQ_PORTABLE_THREAD_ID)
    expected = static_cast<uint32_t>(syscall(SYS_gettid));
#else
    expected = zq::portable_thread_id();
#endif
  }).join();
  EXPECT_EQ(from_layer, expected);
}

}  // namespace

#endif
