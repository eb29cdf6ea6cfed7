// Threads on POSIX: the standard library's, held in the layer's own types.
#include "platform/threads.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/posix/system_calls.h"

namespace zqtool::platform {

namespace {

static_assert(sizeof(std::mutex) <= 64 && alignof(std::mutex) <= 16);
static_assert(sizeof(std::condition_variable) <= 64 && alignof(std::condition_variable) <= 16);

std::mutex& standard(Mutex& m) { return *std::launder(reinterpret_cast<std::mutex*>(m.storage())); }

}  // namespace

Mutex::Mutex() { new (storage_) std::mutex; }
Mutex::~Mutex() { standard(*this).~mutex(); }
void Mutex::lock() { standard(*this).lock(); }
bool Mutex::try_lock() { return standard(*this).try_lock(); }
void Mutex::unlock() { standard(*this).unlock(); }

namespace {

std::condition_variable& standard_cv(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

}  // namespace

ConditionVariable::ConditionVariable() { new (storage_) std::condition_variable; }
ConditionVariable::~ConditionVariable() { standard_cv(storage_).~condition_variable(); }
void ConditionVariable::notify_one() { standard_cv(storage_).notify_one(); }
void ConditionVariable::notify_all() { standard_cv(storage_).notify_all(); }

// The standard condition variable waits on the std::mutex inside the Mutex,
// which the caller's lock holds: it is adopted for the wait and handed back
// still locked.
void ConditionVariable::wait(std::unique_lock<Mutex>& lock) {
  std::unique_lock<std::mutex> inner(standard(*lock.mutex()), std::adopt_lock);
  standard_cv(storage_).wait(inner);
  inner.release();
}

void ConditionVariable::wait_at_most(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> inner(standard(*lock.mutex()), std::adopt_lock);
  standard_cv(storage_).wait_for(inner, timeout);
  inner.release();
}

struct Thread::Impl {
  std::thread thread;
};

Thread::Thread(std::function<void()> body) : impl_(new Impl{std::thread(std::move(body))}) {}

Thread::~Thread() {
  if (impl_ != nullptr) join();
}

Thread::Thread(Thread&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (impl_ != nullptr) join();
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

void Thread::join() {
  impl_->thread.join();
  delete impl_;
  impl_ = nullptr;
}

unsigned hardware_threads() { return std::thread::hardware_concurrency(); }

uint64_t thread_id() {
#if ZQ_HAS_KERNEL_THREAD_ID
  // The kernel's id, as the library's writer uses for its temporary names.
  return static_cast<uint64_t>(syscall(SYS_gettid));
#else
  // Elsewhere the process id with the thread's turn in the process (1 for
  // the first to ask): apart for every thread of the process, and, as a
  // name takes the number's last five digits, for the threads of other
  // processes too, mostly (100003 leaves the process id's last five digits
  // as apart as they were), so that temporary names of killed runs seldom
  // stand in a later run's way.
  static std::atomic<uint64_t> next{1};
  thread_local const uint64_t mine = static_cast<uint64_t>(getpid()) * 100003 + next.fetch_add(1);
  return mine;
#endif
}

}  // namespace zqtool::platform
