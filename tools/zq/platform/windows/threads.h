// Threads for zq.exe. The C++ runtime of the mingw-w64 win32 flavour has no
// std::thread, std::mutex or std::condition_variable, so these stand in for
// them with the same member functions (std::lock_guard and std::unique_lock
// take Mutex): a slim reader/writer lock, a condition variable on it, and a
// thread of _beginthreadex.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace zqtool::win {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() { ::AcquireSRWLockExclusive(&lock_); }
  bool try_lock() { return ::TryAcquireSRWLockExclusive(&lock_) != 0; }
  void unlock() { ::ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void notify_one() { ::WakeConditionVariable(&cv_); }
  void notify_all() { ::WakeAllConditionVariable(&cv_); }
  void wait(std::unique_lock<Mutex>& lock) { sleep(lock, INFINITE); }
  template <typename Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  // Waits until ready() or the time is up; ready() at the end.
  template <typename Rep, typename Period, typename Predicate>
  bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::duration<Rep, Period> timeout, Predicate ready) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ready();
      sleep(lock, static_cast<DWORD>(left.count()));
    }
    return true;
  }

 private:
  void sleep(std::unique_lock<Mutex>& lock, DWORD milliseconds) {
    ::SleepConditionVariableSRW(&cv_, lock.mutex()->native(), milliseconds, 0);
  }
  CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
};

class Thread {
 public:
  Thread() = default;
  explicit Thread(std::function<void()> body);
  ~Thread();  // joins a thread not yet joined
  Thread(Thread&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool joinable() const { return handle_ != nullptr; }
  void join();

  // The processors this process may run on.
  static unsigned hardware_concurrency();

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace zqtool::win
