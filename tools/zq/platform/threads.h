// Threads, a mutex and a condition variable for zq -j. Not every C++
// runtime zq is built with has std::thread, std::mutex and
// std::condition_variable (the win32 flavour of mingw-w64's has none), so
// the layer has its own, with the member functions of the standard ones:
// std::lock_guard and std::unique_lock take a Mutex. POSIX wraps the
// standard ones; Windows has a slim reader/writer lock, a condition
// variable on it and a thread of the C runtime's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace zqtool::platform {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  // The back end's lock object, in place.
  void* storage() { return storage_; }

 private:
  alignas(16) unsigned char storage_[64];
};

class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void notify_one();
  void notify_all();
  // Waits for a notification; lock (held) is let go meanwhile. May wake
  // without one.
  void wait(std::unique_lock<Mutex>& lock);
  template <typename Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  // Waits until ready() or the time is up: ready() then.
  template <typename Predicate>
  bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout, Predicate ready) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ready();
      wait_at_most(lock, left);
    }
    return true;
  }

 private:
  // Waits for a notification or for timeout; may wake earlier.
  void wait_at_most(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout);
  alignas(16) unsigned char storage_[64];
};

class Thread {
 public:
  Thread() = default;
  // Runs body in a new thread. A thread that cannot be made ends the
  // process with a message: zq has no use for a -j without its threads.
  explicit Thread(std::function<void()> body);
  ~Thread();  // joins a thread not yet joined
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool joinable() const { return impl_ != nullptr; }
  void join();

 private:
  struct Impl;
  Impl* impl_ = nullptr;
};

// The processors this process may run on; 0 when the system does not say.
unsigned hardware_threads();

// The calling thread's identity, a number no other live thread of the
// process has (the system's thread id where it has one).
uint64_t thread_id();

}  // namespace zqtool::platform
